// Inflating a ZIP entry to check it, behind a small interface: a build without zlib has no
// inflater, and then ZIP-based documents are simply not carved.
#pragma once

#include <cstdint>
#include <span>

// Whether this build can inflate.
bool InflateAvailable();

// Whether the raw deflate stream `compressed` ends exactly at its last byte and inflates to
// exactly `size` bytes whose CRC-32 is `crc`. Output is produced in pieces and never kept, and
// inflating stops as soon as it exceeds `size`. False too when no inflater is built.
bool InflatesTo(std::span<const std::uint8_t> compressed, std::uint64_t size, std::uint32_t crc);
