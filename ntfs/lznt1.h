// LZNT1, the compression NTFS applies to each compression unit of a compressed stream.
#pragma once

#include <cstdint>
#include <span>

namespace lznt1 {

// Decompresses the chunks in `packed` into `out`, which is filled from its start: each chunk
// gives up to 4096 bytes, a chunk that gives fewer is followed by zeros up to the next 4096-byte
// boundary, and whatever the chunks do not reach stays as the caller left it. Stops at a zero
// chunk header or the end of `packed`. False for a malformed chunk (a back-reference before the
// chunk's start, a chunk running past `packed`) or output beyond `out`.
bool Decompress(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out);

} // namespace lznt1
