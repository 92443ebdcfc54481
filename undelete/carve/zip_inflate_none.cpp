// The inflater of a build without zlib: none.
#include "undelete/carve/zip_inflate.h"

bool InflateAvailable() {
    return false;
}

bool InflatesTo(std::span<const std::uint8_t>, std::uint64_t, std::uint32_t) {
    return false;
}
