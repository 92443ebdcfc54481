#!/bin/sh
# Installs the build into a staging folder (DESTDIR) with a prefix other than the configured
# one, as a package build does, and runs what was installed: the wrapper must name the
# program under the prefix given at install time, and the installed programs must start.
# usage: install_test.sh BUILD_DIR
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/opt/docsalve-staged
fail() {
    echo "install test: $*" >&2
    exit 1
}

DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >"$stage/install.log" 2>&1 ||
    { cat "$stage/install.log" >&2; fail "cmake --install failed"; }
root="$stage$prefix"
for file in bin/docsalve bin/docsalve-cli bin/hv-debug-view libexec/docsalve/docsalve \
    share/man/man1/docsalve-cli.1 share/polkit-1/actions/org.docsalve.pkexec.policy \
    share/applications/docsalve.desktop share/icons/hicolor/scalable/apps/docsalve.svg; do
    [ -e "$root/$file" ] || fail "$file was not installed"
done
for program in bin/docsalve bin/docsalve-cli bin/hv-debug-view libexec/docsalve/docsalve; do
    [ -x "$root/$program" ] || fail "$program is not executable"
done

# The install-time prefix, not the configured one, in the wrapper and the polkit action.
program="$prefix/libexec/docsalve/docsalve"
grep -qxF "program='$program'" "$root/bin/docsalve" || fail "the wrapper does not run $program"
grep -qF ">$program</annotate>" "$root/share/polkit-1/actions/org.docsalve.pkexec.policy" ||
    fail "the polkit action does not name $program"

# The staged wrapper runs the staged program with the caller's rights.
version=$(DOCSALVE_NO_PKEXEC=1 "$root/bin/docsalve" --version) || fail "the wrapper failed"
[ "$version" = "docsalve 1.0.0.6" ] || fail "the wrapper's program said: $version"
# Asked by a user who is not root, --version needs no rights and so no pkexec (which would
# ask for a password): here a pkexec that fails stands in, and an id that says uid 1000.
mkdir "$stage/fakebin"
printf '#!/bin/sh\nexit 99\n' >"$stage/fakebin/pkexec"
printf '#!/bin/sh\necho 1000\n' >"$stage/fakebin/id"
chmod +x "$stage/fakebin/pkexec" "$stage/fakebin/id"
version=$(PATH="$stage/fakebin:$PATH" "$root/bin/docsalve" --version) ||
    fail "the wrapper ran pkexec for --version"
[ "$version" = "docsalve 1.0.0.6" ] || fail "the wrapper's program said: $version"

# The installed CLI: its version, its help, and a run over a tree without containers.
[ "$("$root/bin/docsalve-cli" --version)" = "docsalve-cli 1.0.0.6" ] || fail "docsalve-cli --version"
"$root/bin/docsalve-cli" --help | grep -q "^usage: docsalve-cli" || fail "docsalve-cli --help"
mkdir "$stage/tree"
echo "not encrypted" >"$stage/tree/a.txt"
head -c 4096 /dev/zero >"$stage/not-ntfs"
XDG_STATE_HOME="$stage/state" "$root/bin/docsalve-cli" --device "$stage/not-ntfs" \
    "$stage/tree" "$stage/out" >"$stage/run.txt" 2>&1 || { cat "$stage/run.txt" >&2; fail "docsalve-cli run"; }
grep -q "Containers: 0;" "$stage/run.txt" || fail "docsalve-cli printed no summary"
[ -d "$stage/out" ] || fail "docsalve-cli made no output folder"
echo "install test: $root passed"
