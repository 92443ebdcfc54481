#!/usr/bin/env bash
# What Windows sees of docsalve.exe before it runs it: a 32-bit program whose manifest asks for
# administrator rights (reading a raw volume needs them) and the common controls 6, with its
# dialogs, icon, bitmap, About string and version in Chinese (Simplified), language 2052.
#
# usage: program_resources.sh DOCSALVE.EXE
set -euo pipefail
program=$1
rc=$(mktemp)
trap 'rm -f "$rc"' EXIT

i686-w64-mingw32-objdump -f "$program" | grep -q 'file format pei-i386'
i686-w64-mingw32-windres -i "$program" -O rc >"$rc"

fail=0
expect() {
    if ! grep -qF -- "$1" "$rc"; then
        echo "docsalve.exe lacks: $1" >&2
        fail=1
    fi
}
expect 'LANGUAGE 4, 2'
expect '100 DIALOGEX 0, 0, 170, 62'
expect '102 DIALOGEX 0, 0, 305, 178'
expect 'FONT 9, "MS Shell Dlg"'
expect '128 14 /* RT_GROUP_ICON */'
expect '"IDB_BITMAP1" 2 /* RT_BITMAP */'
expect '101, L"\x5173\x4e8e Docsalve(&A)..."'
expect 'FILEVERSION 1, 0, 0, 6'
expect 'PRODUCTVERSION 1, 0, 0, 6'
expect 'VALUE "Translation", 0x804, 1200'
expect 'level=""requireAdministrator""'
expect 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""'
exit $fail
