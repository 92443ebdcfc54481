#!/usr/bin/env bash
# The Windows program end to end under Wine, as a victim on a Chinese Windows uses it: the
# dialog opens on a virtual display, the drive W: is a folder of containers (two for the
# program's own key, one for a foreign key) and its raw volume "\\.\W:" is an NTFS image in which
# the foreign container's original was deleted the Windows way. The run decrypts the first two,
# restores the third from the raw volume, writes the report log, and the About box opens from
# the system menu with the product's texts.
#
# usage: dialog_run.sh SOURCE-DIR WINDOWS-BUILD-DIR HOST-TOOLS-DIR
set -euo pipefail
source_dir=$1
bin=$2
tools=$3
for tool in "$tools/make-container" "$tools/ntfs-edit"; do
    [ -x "$tool" ] || { echo "missing host tool $tool (build a Linux preset first)" >&2; exit 1; }
done

work="$bin/tests/windows/dialog-run"
rm -rf "$work"
mkdir -p "$work/drive/docs/子目录" "$work/recovered"
export WINEPREFIX="${WINEPREFIX:-$bin/wineprefix}" WINEDEBUG=-all
# Code page 936, as on a Chinese Windows: the dialog's texts and the report log are in it.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8

printf 'The first document.\n' >"$work/report.txt"
head -c 100000 /dev/urandom >"$work/photo.jpg"
head -c 30000 /dev/urandom >"$work/other.bin"
"$tools/make-container" "$source_dir/keys/demo-public.pem" "$work/report.txt" \
    "$work/drive/docs/report.txt.WNCRY"
"$tools/make-container" --key-bytes 32 "$source_dir/keys/demo-public.pem" "$work/photo.jpg" \
    "$work/drive/docs/子目录/照片.jpg.WNCRY"
"$tools/make-container" "$source_dir/tests/data/foreign-public.pem" "$work/other.bin" \
    "$work/drive/docs/other.bin.WNCRY"

# The volume behind the drive: the foreign container's original, deleted as Windows deletes.
truncate -s 16M "$work/volume.img"
mkntfs -q -F -f -s 512 -c 4096 "$work/volume.img" >/dev/null 2>&1
"$tools/ntfs-edit" "$work/volume.img" mkdir /docs put "$work/other.bin" /docs/other.bin \
    rm-windows /docs/other.bin

[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
ln -sfn "$work/drive" "$WINEPREFIX/dosdevices/w:"
ln -sfn "$work/volume.img" "$WINEPREFIX/dosdevices/w::"
trap 'rm -f "$WINEPREFIX/dosdevices/w:" "$WINEPREFIX/dosdevices/w::"' EXIT

log_dir="$bin/app/win32"
touch "$work/started"
output="Z:$(printf '%s' "$work/recovered" | tr / '\\')"
picture="Z:$(printf '%s' "$work/dialog.bmp" | tr / '\\')"
# The prefix's wine server and its desktop process belong to whoever started them: this run must
# start its own with the virtual display, and end them before the display goes (the other suites,
# which need no display, would otherwise find a desktop whose display is gone). CTest runs this
# suite alone for that reason.
run_dialog() {
    wineserver -w
    timeout 180 xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
        wine "$1/app/win32/docsalve.exe" &
        program=$!
        wine "$1/app/win32/dialog-driver.exe" W: "$2" "$3" >"$4/driver.out"
        status=$?
        wait $program
        wineserver -w
        exit $status
    ' _ "$bin" "$output" "$picture" "$work" 2>"$work/wine.err" || echo "dialog session ended with status $?" >&2
    iconv -f GBK -t UTF-8 "$work/driver.out" | tr -d '\r' | tee "$work/driver.txt"
}
run_dialog
# Once, on a loaded machine, a first session under a new Wine server counted nothing at all
# (not reproduced since, in tens of sessions). One more session then, saying so, with what Wine
# printed; a program that does not recover the drive fails both.
if ! grep -qx 'box=扫描恢复完成' "$work/driver.txt" ||
    ! grep -qx 'scanned=3 infected=3 recovered=3 failed=0' "$work/driver.txt"; then
    echo "the first dialog session did not recover the drive; Wine said:" >&2
    tail -n 20 "$work/wine.err" >&2
    rm -rf "$work/recovered" && mkdir "$work/recovered"
    touch "$work/started"
    run_dialog
fi

grep -qx 'box=扫描恢复完成' "$work/driver.txt"
grep -qx 'scanned=3 infected=3 recovered=3 failed=0' "$work/driver.txt"
grep -q '^about=Docsalve，1.0 版$' "$work/driver.txt"
cmp "$work/report.txt" "$work/recovered/report.txt"
cmp "$work/photo.jpg" "$work/recovered/照片.jpg"
cmp "$work/other.bin" "$work/recovered/other.bin"
[ "$(find "$work/recovered" -type f | wc -l)" -eq 3 ]

# The run's report log, beside the program: one entry per container.
log=$(find "$log_dir" -maxdepth 1 -name '*.log' -newer "$work/started" | head -1)
[ -n "$log" ] || { echo "no report log written in $log_dir" >&2; exit 1; }
iconv -f GBK -t UTF-8 "$log" >"$work/report-log.txt"
[ "$(grep -c '被感染文件' "$work/report-log.txt")" -eq 3 ]
[ "$(grep -c '解密恢复成功！' "$work/report-log.txt")" -eq 2 ]
[ "$(grep -c '从磁盘恢复成功！' "$work/report-log.txt")" -eq 1 ]
echo "dialog run under Wine: 2 decrypted, 1 restored from \\\\.\\W:, report log $(basename "$log")"
