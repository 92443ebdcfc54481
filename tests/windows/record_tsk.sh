#!/bin/sh
# Records what The Sleuth Kit says of an NTFS image, for the Windows suites that check the
# reader against it but cannot start its Linux programs: the output of the same fls, fsstat and
# icat commands the Linux suites run, kept in IMAGE.tsk/ beside the image.
#
# usage: record_tsk.sh IMAGE SECTOR-OFFSET
set -eu
image=$1 offset=$2
out=$image.tsk
PATH=$PATH:/usr/sbin:/sbin
rm -rf "$out.part"
mkdir -p "$out.part"
fls -r -p -F -u -o "$offset" "$image" >"$out.part/fls-$offset.txt"
fsstat -o "$offset" "$image" >"$out.part/fsstat-$offset.txt"
fls -r -p -d -o "$offset" "$image" >"$out.part/fls-deleted-$offset.txt" || true
# The unnamed $DATA (type 128) of every file listed, deleted ones included; a file icat cannot
# read gets no record.
inodes=$(sed -n 's|^[-r]/r \(\* \)*\([0-9]*\)-128-[0-9]*:.*|\2|p' \
    "$out.part/fls-$offset.txt" "$out.part/fls-deleted-$offset.txt" | sort -un)
for inode in $inodes; do
    icat -o "$offset" "$image" "$inode" >"$out.part/icat-$offset-$inode.bin" ||
        rm -f "$out.part/icat-$offset-$inode.bin"
done
rm -rf "$out"
mv "$out.part" "$out"
