#!/bin/sh
# Seeds for fuzz_index: the root and allocation of real folder indexes, one resident and one
# large enough for index blocks, from an image made with mkntfs and ntfs-edit, taken out with
# The Sleuth Kit's icat. usage: make_index_seeds.sh NTFS-EDIT OUT-DIR
set -eu
edit=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
truncate -s 16M "$work/v.img"
PATH="$PATH:/usr/sbin:/sbin" mkntfs -F -Q -q -c 4096 "$work/v.img" >/dev/null 2>&1
echo x >"$work/x"
set -- mkdir /big mkdir /small put "$work/x" /small/one.txt
i=0
while [ $i -lt 300 ]; do
    set -- "$@" put "$work/x" "/big/file-$i-with-a-longer-name.docx.WNCRY"
    i=$((i + 1))
done
"$edit" "$work/v.img" "$@"
for dir in big small; do
    inode=$(ifind -n "/$dir" "$work/v.img")
    icat "$work/v.img" "$inode-144" >"$work/root" 2>/dev/null || continue
    icat "$work/v.img" "$inode-160" >"$work/alloc" 2>/dev/null || : >"$work/alloc"
    python3 -c "import sys,struct; r=open(sys.argv[1],'rb').read(); a=open(sys.argv[2],'rb').read(); open(sys.argv[3],'wb').write(struct.pack('<H',len(r))+r+a)" \
        "$work/root" "$work/alloc" "$out/$dir"
done
