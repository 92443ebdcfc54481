#!/bin/sh
# Makes an NTFS image for the carving benchmark with mkntfs and ntfs-edit (libntfs-3g): a volume
# of SIZE whose free space, about all of it, holds what deleted files left there: one large file
# of random bytes, and COPIES copies of each document that tests/undelete/carve/make_documents.py
# makes, all deleted. Written under a temporary name and renamed when complete.
# usage: make_carve_volume.sh NTFS_EDIT IMAGE SIZE FILLER_MB COPIES
set -eu
edit=$1 image=$2 size=$3 filler=$4 copies=$5
here=$(dirname "$0")
work="$image.part"
docs="$image.docs"
rm -rf "$work" "$docs"
python3 "$here/../tests/undelete/carve/make_documents.py" "$docs" 2>/dev/null
head -c "${filler}M" /dev/urandom >"$docs/filler.bin"
truncate -s "$size" "$work"
/usr/sbin/mkntfs -F -Q -q -c 4096 "$work" >/dev/null 2>&1
"$edit" "$work" mkdir /d put "$docs/filler.bin" /d/filler.bin
i=0
while [ $i -lt "$copies" ]; do
    for f in "$docs"/*; do
        [ "$(basename "$f")" = filler.bin ] && continue
        printf 'put %s /d/%d-%s\n' "$f" $i "$(basename "$f")"
    done
    i=$((i + 1))
done | xargs -r -L 2000 "$edit" "$work"
"$edit" "$work" rm /d/filler.bin
for f in "$docs"/*; do
    [ "$(basename "$f")" = filler.bin ] && continue
    i=0
    while [ $i -lt "$copies" ]; do
        printf 'rm /d/%d-%s\n' $i "$(basename "$f")"
        i=$((i + 1))
    done
done | xargs -r -L 2000 "$edit" "$work"
rm -rf "$docs"
mv "$work" "$image"
