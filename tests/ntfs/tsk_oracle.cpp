// Running the oracles and caching the images they check.
#include "tests/ntfs/tsk_oracle.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#ifdef _WIN32
#include <fstream>
#include <iterator>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ntfs_test {
namespace {

#ifdef _WIN32
// A Windows program cannot start The Sleuth Kit's Linux programs: the build runs them on the
// images beforehand (tests/windows/record_tsk.sh) and keeps what they print beside the image.
std::optional<std::string> Recorded(const std::string& image, const std::string& name) {
    // Reads the output recorded as "<image>.tsk/<name>" in binary mode, so icat's bytes, zeros and
    // CR/LF pairs included, come back unchanged. A missing recording gives nothing, which callers
    // treat like a tool that failed.
    std::ifstream in(image + ".tsk/" + name, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

// Lists every in-use file entry recursively with full paths (-r -p -F -u) at the given sector
// offset. On Windows the offset is part of the recording's name, so checking one image at two
// offsets needs two recordings.
std::optional<std::string> FlsOutput(const std::string& image, std::uint64_t sectorOffset) {
#ifdef _WIN32
    return Recorded(image, "fls-" + std::to_string(sectorOffset) + ".txt");
#else
    return RunCommand("fls -r -p -F -u -o " + std::to_string(sectorOffset) + " " +
                      ShellQuote(image));
#endif
}

} // namespace

// Single quotes stop the shell from expanding anything inside them. Each embedded quote becomes
// '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s' and an empty string into ''.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::optional<std::string> RunCommand(const std::string& command) {
#ifdef _WIN32
    static_cast<void>(command);
    return std::nullopt;
#else
    // Tools such as mkntfs live in /usr/sbin, which a test's PATH may lack.
    const std::string full = "export PATH=\"$PATH:/usr/sbin:/sbin\"; " + command;
    // popen hands the line to /bin/sh, and the "r" mode reads only standard output, so a tool's
    // error messages go to the test's own stderr.
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    std::array<char, 65536> buffer{};
    std::size_t n = 0;
    // Reads in 64 KiB chunks until fread returns 0, so output of any length, embedded zero bytes
    // included, is kept whole.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    // A nonzero exit or a death by signal discards whatever was read, so a tool that fails halfway
    // never yields partial output.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
#endif
}

std::optional<std::vector<TskFile>> ListFiles(const std::string& image,
                                              std::uint64_t sectorOffset) {
    const auto out = FlsOutput(image, sectorOffset);
    if (!out) {
        return std::nullopt;
    }
    std::vector<TskFile> files;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line)) {
        // "r/r 43-128-1:\ttest/1.txt"; named streams carry ":name" after the path.
        const auto tab = line.find('\t');
        const auto space = line.find(' ');
        if (tab == std::string::npos || space == std::string::npos || line.rfind("r/r ", 0) != 0) {
            continue;
        }
        // The address runs from after the first space to two characters before the tab, which
        // drops its trailing colon. In "r/r 43-128-1:\ttest/1.txt" the space is at 3 and the tab
        // at 13, giving substr(4, 8) = "43-128-1".
        const std::string address = line.substr(space + 1, tab - space - 2);
        const std::string path = line.substr(tab + 1);
        // Only addresses of attribute type 128 ($DATA) are kept, and a path holding a colon names
        // a stream, so it is skipped.
        if (address.find("-128-") == std::string::npos || path.find(':') != std::string::npos) {
            continue;
        }
        // The inode is the number before the first dash, 43 in the example above.
        files.push_back({std::stoull(address.substr(0, address.find('-'))), path});
    }
    return files;
}

std::optional<std::string> Icat(const std::string& image, std::uint64_t sectorOffset,
                                std::uint64_t inode) {
#ifdef _WIN32
    return Recorded(image,
                    "icat-" + std::to_string(sectorOffset) + "-" + std::to_string(inode) + ".bin");
#else
    return RunCommand("icat -o " + std::to_string(sectorOffset) + " " + ShellQuote(image) + " " +
                      std::to_string(inode));
#endif
}

std::optional<std::map<std::string, std::string>> Fsstat(const std::string& image,
                                                         std::uint64_t sectorOffset) {
#ifdef _WIN32
    const auto out = Recorded(image, "fsstat-" + std::to_string(sectorOffset) + ".txt");
#else
    const auto out =
        RunCommand("fsstat -o " + std::to_string(sectorOffset) + " " + ShellQuote(image));
#endif
    if (!out) {
        return std::nullopt;
    }
    std::map<std::string, std::string> fields;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(": ");
        // Only the first line with a given key is kept, so a key printed again later cannot
        // overwrite the first value. Lines without ": " are skipped.
        if (colon != std::string::npos && fields.count(line.substr(0, colon)) == 0) {
            fields[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return fields;
}

std::optional<std::string> ListDeleted(const std::string& image) {
#ifdef _WIN32
    return Recorded(image, "fls-deleted-0.txt");
#else
    // There is no -o here, so the image must start with the volume itself. The text comes back
    // unparsed.
    return RunCommand("fls -r -p -d " + ShellQuote(image));
#endif
}

std::optional<std::string> CachedFile(const std::string& name,
                                      const std::string& makeCommandWithPathPlaceholder) {
    namespace fs = std::filesystem;
#ifdef _WIN32
    // Made by the build with the same tools (tests/windows/CMakeLists.txt), or not at all.
    static_cast<void>(makeCommandWithPathPlaceholder);
    // On Windows the image either sits in DOCSALVE_WIN_IMAGES already or is reported as absent;
    // nothing is made here.
    const fs::path made = fs::path(DOCSALVE_WIN_IMAGES) / name;
    std::error_code ec;
    return fs::exists(made, ec) ? std::optional<std::string>(made.string()) : std::nullopt;
#else
    const fs::path dir = fs::path(DOCSALVE_BINARY_DIR) / "tests" / "ntfs" / "images";
    std::error_code ec;
    // Errors are ignored; a directory that could not be made leaves the make command unable to
    // write its temporary file.
    fs::create_directories(dir, ec);
    const fs::path target = dir / name;
    // A file can only reach the final name through the rename below, so one already there was
    // finished by an earlier run or another process.
    if (fs::exists(target)) {
        return target.string();
    }
    // The process id keeps test processes running at the same time from writing one temporary
    // file.
    const fs::path temp = dir / (name + ".tmp" + std::to_string(getpid()));
    std::string command = makeCommandWithPathPlaceholder;
    const std::string placeholder = "{}";
    // Each "{}" becomes the quoted temporary path, so "gzip -dc src > {}" writes to
    // 'dir/name.tmp1234'.
    for (auto at = command.find(placeholder); at != std::string::npos;
         at = command.find(placeholder, at)) {
        command.replace(at, placeholder.size(), ShellQuote(temp.string()));
    }
    // The parentheses make the redirection cover the whole command, pipelines and sequences
    // included. Success is judged by exit status alone.
    if (!RunCommand("(" + command + ") >/dev/null 2>&1")) {
        fs::remove(temp, ec);
        return std::nullopt;
    }
    // Within one directory a rename replaces the target in one step, so no reader sees a
    // half-written image.
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        // If the rename failed but a copy is already in place, such as one another process made,
        // that copy is used.
        return fs::exists(target) ? std::optional<std::string>(target.string()) : std::nullopt;
    }
    return target.string();
#endif
}

std::optional<std::string> DecompressedFixture(const std::string& gzName) {
    namespace fs = std::filesystem;
#ifdef _WIN32
    // Decompressed by the build, where the fixtures are.
    return CachedFile(gzName.substr(0, gzName.size() - std::min<std::size_t>(gzName.size(), 3)),
                      "");
#else
    // Beside the repository by default; DOCSALVE_FIXTURE_DIR points elsewhere (a worktree in
    // another folder, a CI cache).
    const char* overrideDir = std::getenv("DOCSALVE_FIXTURE_DIR");
    // An empty DOCSALVE_FIXTURE_DIR counts as unset.
    const fs::path base = overrideDir != nullptr && *overrideDir != '\0'
                              ? fs::path(overrideDir)
                              : fs::path(DOCSALVE_SOURCE_DIR) / ".." / "shared" / "fixtures";
    const fs::path source = base / "windows" / gzName;
    if (!fs::exists(source)) {
        return std::nullopt;
    }
    std::string name = gzName;
    // Only a trailing ".gz" is removed, and a name that is just ".gz" keeps it, so the cache name
    // never becomes empty.
    if (name.size() > 3 && name.substr(name.size() - 3) == ".gz") {
        name.resize(name.size() - 3);
    }
    return CachedFile(name, "gzip -dc " + ShellQuote(source.string()) + " > {}");
#endif
}

} // namespace ntfs_test
