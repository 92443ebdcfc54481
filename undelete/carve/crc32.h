// CRC-32 as ZIP and PNG use it (the reflected polynomial 0xEDB88320), computed in pieces.
#pragma once

#include <cstdint>
#include <span>

// Continues `crc` (0 for a start) over `bytes`.
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);
