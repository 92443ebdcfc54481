#!/bin/sh
# Makes an NTFS image for the scan and whole-run benchmarks with mkntfs and ntfs-edit
# (libntfs-3g): FILE_COUNT small files in folders of a thousand (/dNNN/docNNNNNN.txt), then every
# file with an even number deleted, so that half the file records are candidates. The image is
# written under a temporary name and renamed when complete, so a half-made one is never reused.
# usage: make_bench_volume.sh NTFS_EDIT IMAGE SIZE CLUSTER_BYTES FILE_COUNT
set -eu
edit=$1 image=$2 size=$3 cluster=$4 count=$5
work="$image.part"
host="$image.doc"
rm -f "$work"
printf 'a small document\n' >"$host"
truncate -s "$size" "$work"
/usr/sbin/mkntfs -F -Q -q -c "$cluster" "$work" >/dev/null 2>&1
# Commands go to ntfs-edit 2,000 at a time, one per line: the whole list is far longer than a
# command line may be.
i=0
while [ $i -lt "$count" ]; do
    if [ $((i % 1000)) -eq 0 ]; then
        printf 'mkdir /d%03d\n' $((i / 1000))
    fi
    printf 'put %s /d%03d/doc%06d.txt\n' "$host" $((i / 1000)) $i
    i=$((i + 1))
done | xargs -r -L 400 "$edit" "$work"
i=0
while [ $i -lt "$count" ]; do
    printf 'rm /d%03d/doc%06d.txt\n' $((i / 1000)) $i
    i=$((i + 2))
done | xargs -r -L 400 "$edit" "$work"
rm -f "$host"
mv "$work" "$image"
