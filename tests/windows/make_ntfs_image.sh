#!/bin/sh
# Makes an NTFS image for a Windows suite on the build machine: mkntfs, then ntfs-edit's
# commands (if any), written under a temporary name so that a failed step leaves no image.
#
# usage: make_ntfs_image.sh IMAGE SIZE "MKNTFS-OPTIONS" NTFS-EDIT [EDIT-COMMAND ...]
set -eu
image=$1 size=$2 options=$3 edit=$4
shift 4
if [ $# -gt 0 ] && [ ! -x "$edit" ]; then
    echo "make_ntfs_image.sh: $edit is missing: build a Linux preset's ntfs-edit first" \
         "(scripts/test builds the asan one), or point DOCSALVE_HOST_TOOLS_DIR at its tools" >&2
    exit 1
fi
mkntfs=$(command -v mkntfs || echo /usr/sbin/mkntfs)
rm -f "$image.part"
truncate -s "$size" "$image.part"
# shellcheck disable=SC2086 # the options are words
"$mkntfs" -F -Q -q $options "$image.part" >/dev/null
if [ $# -gt 0 ]; then
    "$edit" "$image.part" "$@" >/dev/null
fi
mv "$image.part" "$image"
