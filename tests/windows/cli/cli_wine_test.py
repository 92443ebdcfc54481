#!/usr/bin/env python3
"""docsalve-cli.exe under Wine, end to end, on fixtures made on the host.

The runs, checked with the host's tools:
  folder  a drive letter mapped to a folder of containers: they decrypt into OUTPUT byte for
          byte, with the JSON report and the report log written;
  image   an NTFS image (mkntfs, ntfs-edit) as ROOT: the same results as the Linux CLI gives
          on the same image, path forms aside;
  raw     a drive letter mapped to a folder of containers and its raw device ("\\\\.\\X:",
          Wine's "x::") to the image that holds the deleted originals: the originals come back
          through CreateFileA of the volume, with the bytes icat reads from the image; and
          the same volume given as ROOT "\\\\.\\X:" gives the same results.
  chinese a Chinese system (code page 936, when the host has the zh_CN.UTF-8 locale): Chinese
          names decrypt from a folder and are restored from an image.

usage: cli_wine_test.py --cli EXE --host-tools DIR --host-cli PATH --source DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAILED: " + message, file=sys.stderr)
    return condition


def run(args, **kwargs):
    return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, **kwargs)


def windows_path(host_path):
    """The path Wine's drive Z: (the host's root) gives a host file."""
    return "Z:" + os.path.abspath(host_path).replace("/", "\\")


def document(seed, size):
    """Bytes that differ from file to file and do not compress to nothing."""
    x = 2166136261
    for c in seed.encode():
        x = ((x ^ c) * 16777619) & 0xFFFFFFFF
    out = bytearray()
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(ord("a") + (x >> 16) % 26)
    return bytes(out)


class Fixtures:
    """Documents, their containers and an NTFS image, made with the host's tools."""

    def __init__(self, work, tools, source):
        self.work = work
        self.make_container = os.path.join(tools, "make-container")
        self.ntfs_edit = os.path.join(tools, "ntfs-edit")
        for tool in (self.make_container, self.ntfs_edit):
            if not os.access(tool, os.X_OK):
                sys.exit("cli_wine_test: %s is missing: build the Linux tools first (the asan "
                         "preset, or set DOCSALVE_HOST_TOOLS_DIR)" % tool)
        self.demo_key = os.path.join(source, "keys", "demo-public.pem")
        self.foreign_key = os.path.join(source, "tests", "data", "foreign-public.pem")
        self.originals = {}  # path inside the tree ("Users/ann/report.docx") -> bytes
        self.count = 0

    def container(self, tree_path, size, demo_key, tree=None):
        """Writes a document and its container; the container also into `tree` when given.
        Returns the host paths of the document and of the container."""
        self.count += 1
        host = os.path.join(self.work, "doc%d" % self.count)
        data = document(tree_path, size)
        with open(host, "wb") as f:
            f.write(data)
        key = self.demo_key if demo_key else self.foreign_key
        result = run([self.make_container, key, host, host + ".WNCRY"])
        if result.returncode != 0:
            sys.exit("make-container failed: " + result.stderr.decode(errors="replace"))
        self.originals[tree_path] = data
        if tree is not None:
            target = os.path.join(tree, tree_path + ".WNCRY")
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(host + ".WNCRY", target)
        return host, host + ".WNCRY"

    def image(self, path, edits):
        with open(path, "wb") as f:
            f.truncate(32 << 20)
        result = run(["mkntfs", "-F", "-Q", "-q", "-c", "4096", path])
        if result.returncode != 0:
            sys.exit("mkntfs failed: " + result.stderr.decode(errors="replace"))
        result = run([self.ntfs_edit, path] + edits)
        if result.returncode != 0:
            sys.exit("ntfs-edit failed: " + result.stderr.decode(errors="replace"))


class Wine:
    """Runs the Windows program in the prefix the suite shares, and lends it drive letters."""

    def __init__(self, exe, work):
        # A copy of its own: the report logs go beside the program.
        self.folder = os.path.join(work, "program")
        os.makedirs(self.folder)
        self.exe = os.path.join(self.folder, "docsalve-cli.exe")
        shutil.copyfile(exe, self.exe)
        self.prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
        # A Western system (code page 1252) with UTF-8 host file names, whatever the caller's
        # locale: é is in the code page. (C.UTF-8 is on every Debian system.)
        self.env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.links = []
        # The first start makes the prefix, and with it the drive links' folder.
        if not os.path.isdir(os.path.join(self.prefix, "dosdevices")):
            status, out, err = self.run(["--version"])
            if status != 0 or not out.startswith("docsalve-cli "):
                sys.exit("cli_wine_test: docsalve-cli.exe --version under Wine: %d\n%s%s"
                         % (status, out, err))

    def run(self, args, locale=None):
        env = self.env if locale is None else dict(self.env, LANG=locale, LC_ALL=locale)
        result = run(["wine", self.exe] + args, env=env)
        return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")

    def map_drive(self, folder, device=None):
        """Maps a free letter to `folder` and, when given, its raw device to `device`; returns
        the letter. The letter is claimed by creating its link, which fails when taken."""
        dosdevices = os.path.join(self.prefix, "dosdevices")
        # W: is the dialog suite's, which may run at the same time in the same prefix.
        for letter in "defghijklmnopqrstuv":
            link = os.path.join(dosdevices, letter + ":")
            if os.path.lexists(link + ":"):
                continue
            try:
                os.symlink(folder, link)
            except FileExistsError:
                continue
            self.links.append(link)
            if device is not None:
                os.symlink(device, link + ":")
                self.links.append(link + ":")
            return letter.upper()
        sys.exit("cli_wine_test: no free drive letter in " + dosdevices)

    def unmap_all(self):
        for link in self.links:
            if os.path.lexists(link):
                os.unlink(link)
        self.links = []


def read_results(json_path, prefix):
    """The JSON report's results as {container below `prefix`, '/' separated: status} and its
    summary line."""
    statuses = {}
    summary = None
    with open(json_path, "rb") as f:
        for line in f:
            obj = json.loads(line)
            if obj["type"] == "summary":
                summary = obj
                continue
            container = obj["container"]
            check(container.startswith(prefix), "container %r not below %r" % (container, prefix))
            inner = container[len(prefix):].replace("\\", "/").lstrip("/")
            statuses[inner] = obj["status"]
    return statuses, summary


def tree_files(folder):
    """{path below folder, '/' separated: bytes} of every file."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def check_outputs(label, output, expected):
    """Every recovered document in `output` equals its original, and nothing else is there."""
    files = tree_files(output)
    check(set(files) == set(expected),
          "%s: output holds %s, expected %s" % (label, sorted(files), sorted(expected)))
    for path, data in expected.items():
        check(files.get(path) == data, "%s: %s differs from the original" % (label, path))


def fls_inode(image, path, which):
    """The inode of `path` among the files fls lists with `which` ("-u" in use, "-d"
    deleted), or None. Lines read "r/r 67-128-2:<TAB>Users/ann/report.docx"; a file deleted
    the Windows way is listed as "$OrphanFiles/ledger.csv", its record no longer in use."""
    result = run(["fls", "-r", which, "-p", image])
    orphan = "$OrphanFiles/" + os.path.basename(path)
    for line in result.stdout.decode(errors="replace").splitlines():
        head, _, name = line.partition("\t")
        if name == path or (which == "-d" and name == orphan):
            return head.split()[-1].rstrip(":")
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--host-tools", required=True)
    parser.add_argument("--host-cli", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    for program in ("wine", "mkntfs", "fls", "icat"):
        if shutil.which(program) is None and not os.path.exists("/usr/sbin/" + program):
            sys.exit("cli_wine_test: %s is not installed (scripts/install-deps)" % program)
    if not os.access(options.host_cli, os.X_OK):
        sys.exit("cli_wine_test: the Linux docsalve-cli %s is missing" % options.host_cli)

    with tempfile.TemporaryDirectory(prefix="docsalve-wine-cli-") as work:
        fixtures = Fixtures(work, options.host_tools, options.source)
        wine = Wine(options.cli, work)
        try:
            refusal_cases(wine, fixtures, work)
            folder_case(wine, fixtures, work)
            image_path = image_case(wine, fixtures, work, options.host_cli)
            raw_case(wine, fixtures, work, image_path)
            chinese_case(wine, fixtures, work)
        finally:
            wine.unmap_all()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES), file=sys.stderr)
        return 1
    print("cli_wine_test: all checks passed")
    return 0


def refusal_cases(wine, fixtures, work):
    """Checks before the walk: each refuses with exit status 2 and touches nothing."""
    tree = os.path.join(work, "refusal-tree")
    fixtures.container("refused.docx", 100, True, tree)
    existing = os.path.join(work, "existing.json")
    with open(existing, "wb") as f:
        f.write(b"keep")
    letter = wine.map_drive(tree)
    fresh = os.path.join(work, "refused-out")
    cases = [
        ("ROOT missing", [windows_path(os.path.join(work, "absent")), windows_path(fresh)],
         "cannot walk"),
        ("JSON report exists", ["--json", windows_path(existing), letter + ":\\",
                                windows_path(fresh)], "never replaces a file"),
        ("OUTPUT on the drive being recovered", [letter + ":\\", letter + ":\\new\\out"],
         "lies on the volume being recovered"),
    ]
    for label, args, message in cases:
        status, out, err = wine.run(args)
        check(status == 2, "%s: exit status %d\n%s%s" % (label, status, out, err))
        check(message in err, "%s: no \"%s\" in\n%s" % (label, message, err))
    check(not os.path.exists(fresh), "refusals: the output folder was made")
    with open(existing, "rb") as f:
        check(f.read() == b"keep", "refusals: the existing JSON report was changed")
    check(os.listdir(tree) == ["refused.docx.WNCRY"],
          "refusals: written on the drive being recovered: %s" % sorted(os.listdir(tree)))
    wine.unmap_all()


def folder_case(wine, fixtures, work):
    """A drive mapped to a folder of containers: every one decrypts, into an output folder
    inside the tree that the walk leaves alone."""
    tree = os.path.join(work, "folder-tree")
    names = {"report.docx": 12345, "Users/ann/Documents/ledger.csv": 70000,
             "Users/ann/Documents/Deep/empty.txt": 0, "Users/bob/big.bin": 3 << 20,
             "Users/bob/caf\u00e9.odt": 5000}
    expected = {}
    for name, size in names.items():
        fixtures.container(name, size, True, tree)
        expected[name] = fixtures.originals[name]
    # A container for a key the run is given with --key.
    fixtures.container("Users/ann/foreign.xls", 4000, False, tree)
    expected["Users/ann/foreign.xls"] = fixtures.originals["Users/ann/foreign.xls"]
    with open(os.path.join(tree, "Users", "notes.txt"), "wb") as f:
        f.write(b"not a container\n")
    # A container already in the output folder: were the folder walked, it would decrypt
    # there too.
    output = os.path.join(tree, "Recovered")
    os.makedirs(output)
    with open(os.path.join(tree, "report.docx.WNCRY"), "rb") as f:
        kept = f.read()
    with open(os.path.join(output, "old.docx.WNCRY"), "wb") as f:
        f.write(kept)
    letter = wine.map_drive(tree)
    json_path = os.path.join(work, "folder.json")
    key = os.path.join(os.path.dirname(fixtures.foreign_key), "foreign-private.keyblob")
    status, out, err = wine.run(["--keep-tree", "--same-volume", "--key", windows_path(key),
                                 "--json", windows_path(json_path), letter + ":\\",
                                 letter + ":\\Recovered"])
    check(status == 0, "folder: exit status %d\n%s%s" % (status, out, err))
    check_outputs("folder", output, dict(expected, **{"old.docx.WNCRY": kept}))
    statuses, summary = read_results(json_path, letter + ":")
    check(statuses == {name + ".WNCRY": "decrypted" for name in expected},
          "folder: JSON results %s" % statuses)
    check(summary is not None and summary.get("recovered") == len(expected)
          and summary.get("examined") == len(expected) + 1, "folder: JSON summary %s" % summary)
    # The report log beside the program, named in the summary, one entry per container.
    logs = [n for n in os.listdir(wine.folder) if n != "docsalve-cli.exe"]
    check(len(logs) == 1, "folder: report logs beside the program: %s" % logs)
    if logs:
        check(("Report log: " + "Z:" + wine.folder.replace("/", "\\") + "\\" + logs[0]) in out,
              "folder: the summary does not name the report log %s:\n%s" % (logs[0], out))
        with open(os.path.join(wine.folder, logs[0]), "rb") as f:
            log = f.read()
        # Names are in the ANSI code page.
        for name in expected:
            check(name.replace("/", "\\").encode("cp1252") + b".WNCRY" in log,
                  "folder: the report log does not name %s" % name)
    wine.unmap_all()


def image_edits(fixtures):
    """The image's tree: containers that decrypt, originals deleted the Windows way that are
    restored, one in a compressed folder, and one whose original is nowhere."""
    edits = []
    for folder in ("/Users", "/Users/ann", "/Users/ann/Documents", "/Users/bob"):
        edits += ["mkdir", folder]
    edits += ["mkdir-compressed", "/Packed"]
    deletions = []
    for path, size, demo, how in (("Users/ann/Documents/report.docx", 12345, True, None),
                                  ("Packed/plan.odt", 70000, True, None),
                                  ("Users/bob/caf\u00e9.odt", 5000, True, None),
                                  ("Users/ann/Documents/ledger.csv", 9000, False, "rm-windows"),
                                  ("Users/bob/budget.xlsx", 300000, False, "rm-windows"),
                                  ("Users/bob/lost.xls", 3000, False, None)):
        host, container = fixtures.container(path, size, demo)
        edits += ["put", container, "/" + path + ".WNCRY"]
        if how is not None:
            edits += ["put", host, "/" + path]
            deletions += [how, "/" + path]
    # Deletions last, so that no later file takes over a deleted record.
    return edits + deletions


IMAGE_EXPECTED = {
    "Users/ann/Documents/report.docx.WNCRY": "decrypted",
    "Packed/plan.odt.WNCRY": "decrypted",
    "Users/bob/caf\u00e9.odt.WNCRY": "decrypted",
    "Users/ann/Documents/ledger.csv.WNCRY": "restored",
    "Users/bob/budget.xlsx.WNCRY": "restored",
    "Users/bob/lost.xls.WNCRY": "not_recovered",
}


def image_case(wine, fixtures, work, host_cli):
    """An NTFS image as ROOT gives what the Linux CLI gives on it."""
    image = os.path.join(work, "volume.img")
    fixtures.image(image, image_edits(fixtures))
    win_out = os.path.join(work, "image-out-win")
    win_json = os.path.join(work, "image-win.json")
    status, out, err = wine.run(["--keep-tree", "--json", windows_path(win_json),
                                 windows_path(image), windows_path(win_out)])
    check(status == 1, "image: exit status %d (lost.xls is not recoverable)\n%s%s"
          % (status, out, err))
    linux_out = os.path.join(work, "image-out-linux")
    linux_json = os.path.join(work, "image-linux.json")
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "linux-state"))
    env.pop("SUDO_UID", None)
    env.pop("PKEXEC_UID", None)
    linux = run([host_cli, "--keep-tree", "--json", linux_json, image, linux_out], env=env)
    check(linux.returncode == status, "image: Linux exit status %d, Windows %d"
          % (linux.returncode, status))
    win_statuses, _ = read_results(win_json, windows_path(image) + ":")
    linux_statuses, _ = read_results(linux_json, image + ":")
    check(win_statuses == IMAGE_EXPECTED, "image: Windows results %s" % win_statuses)
    check(win_statuses == linux_statuses,
          "image: Windows %s, Linux %s" % (win_statuses, linux_statuses))
    expected = {p: d for p, d in fixtures.originals.items()
                if p + ".WNCRY" in IMAGE_EXPECTED and p != "Users/bob/lost.xls"}
    check_outputs("image (Windows)", win_out, expected)
    check(tree_files(win_out) == tree_files(linux_out),
          "image: the Windows and Linux outputs differ")
    return image


def raw_case(wine, fixtures, work, image):
    """A drive mapped to a folder of the containers, its raw device to the image: the deleted
    originals are read through "\\\\.\\X:"."""
    tree = os.path.join(work, "raw-tree")
    for path in IMAGE_EXPECTED:
        target = os.path.join(tree, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        inode = fls_inode(image, path, "-u")
        if inode is None:
            sys.exit("cli_wine_test: fls lists no %s in %s" % (path, image))
        data = run(["icat", image, inode]).stdout
        with open(target, "wb") as f:
            f.write(data)
    letter = wine.map_drive(tree, image)
    output = os.path.join(work, "raw-out")
    json_path = os.path.join(work, "raw.json")
    status, out, err = wine.run(["--json", windows_path(json_path), letter + ":\\",
                                 windows_path(output)])
    check(status == 1, "raw: exit status %d\n%s%s" % (status, out, err))
    check(("(volume: \\\\.\\%s:)" % letter) in err + out,
          "raw: the run does not name the volume \\\\.\\%s:\n%s%s" % (letter, out, err))
    check("cannot be looked for" not in err, "raw: the volume was not readable:\n" + err)
    statuses, _ = read_results(json_path, letter + ":")
    check(statuses == IMAGE_EXPECTED, "raw: results %s" % statuses)
    # Without --keep-tree every document lands in OUTPUT under its own name.
    files = tree_files(output)
    for path in ("Users/ann/Documents/ledger.csv", "Users/bob/budget.xlsx"):
        name = os.path.basename(path)
        inode = fls_inode(image, path, "-d")
        if not check(inode is not None, "raw: fls lists no deleted %s" % path):
            continue
        from_image = run(["icat", image, inode]).stdout
        check(from_image == fixtures.originals[path], "raw: icat's %s is not the original" % path)
        check(files.get(name) == from_image, "raw: the restored %s differs from icat's" % name)

    # The volume itself as ROOT, "\\.\X:": walked through the NTFS reader like an image.
    volume = "\\\\.\\%s:" % letter
    output = os.path.join(work, "volume-out")
    json_path = os.path.join(work, "volume.json")
    status, out, err = wine.run(["--json", windows_path(json_path), volume,
                                 windows_path(output)])
    check(status == 1, "volume ROOT: exit status %d\n%s%s" % (status, out, err))
    statuses, _ = read_results(json_path, volume + ":")
    check(statuses == IMAGE_EXPECTED, "volume ROOT: results %s" % statuses)
    check(tree_files(output) == files, "volume ROOT: the outputs differ from the folder run's")



def chinese_case(wine, fixtures, work):
    """A Chinese system (code page 936): Chinese names in a folder and in an image."""
    locales = run(["locale", "-a"]).stdout.decode(errors="replace").split()
    if "zh_CN.utf8" not in locales:
        # Without the host locale Wine cannot give the names to the host as UTF-8.
        print("cli_wine_test: the zh_CN.UTF-8 locale is not installed; the code page 936 case "
              "is left out")
        return
    tree = os.path.join(work, "chinese-tree")
    fixtures.container("\u6587\u6863/\u62a5\u544a.docx", 6000, True, tree)  # 文档/报告.docx
    letter = wine.map_drive(tree)
    output = os.path.join(work, "chinese-out")
    json_path = os.path.join(work, "chinese.json")
    status, out, err = wine.run(["--keep-tree", "--json", windows_path(json_path),
                                 letter + ":\\", windows_path(output)], locale="zh_CN.UTF-8")
    check(status == 0, "code page 936, folder: exit status %d\n%s%s" % (status, out, err))
    name = "\u6587\u6863/\u62a5\u544a.docx"
    check_outputs("code page 936, folder", output, {name: fixtures.originals[name]})
    statuses, _ = read_results(json_path, letter + ":")
    check(statuses == {name + ".WNCRY": "decrypted"}, "code page 936, folder: %s" % statuses)
    check(("\u62a5\u544a.docx.WNCRY").encode() in out.encode("latin-1"),
          "code page 936, folder: the terminal does not show the name in UTF-8:\n" + out)

    # 账本.xlsx: its container in the image, its original deleted the Windows way.
    ledger = "\u6587\u6863/\u8d26\u672c.xlsx"
    host, container = fixtures.container(ledger, 8000, False)
    image = os.path.join(work, "chinese.img")
    fixtures.image(image, ["mkdir", "/\u6587\u6863", "put", container, "/" + ledger + ".WNCRY",
                           "put", host, "/" + ledger, "rm-windows", "/" + ledger])
    output = os.path.join(work, "chinese-image-out")
    json_path = os.path.join(work, "chinese-image.json")
    status, out, err = wine.run(["--keep-tree", "--json", windows_path(json_path),
                                 windows_path(image), windows_path(output)], locale="zh_CN.UTF-8")
    check(status == 0, "code page 936, image: exit status %d\n%s%s" % (status, out, err))
    check_outputs("code page 936, image", output, {ledger: fixtures.originals[ledger]})
    statuses, _ = read_results(json_path, windows_path(image) + ":")
    check(statuses == {ledger + ".WNCRY": "restored"}, "code page 936, image: %s" % statuses)
    wine.unmap_all()


if __name__ == "__main__":
    sys.exit(main())
