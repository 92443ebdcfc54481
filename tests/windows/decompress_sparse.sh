#!/bin/sh
# Decompresses a gzip fixture into a sparse file (most of a disk image is zeros), under a
# temporary name so that a failed step leaves no image.
#
# usage: decompress_sparse.sh SOURCE.gz TARGET
set -eu
gzip -dc "$1" | cp --sparse=always /dev/stdin "$2.part"
mv "$2.part" "$2"
