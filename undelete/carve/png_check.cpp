// PNG: the signature, an IHDR chunk first, then chunks whose lengths stay inside the file and
// whose CRCs hold, up to an IEND chunk that ends exactly at the end of the file.
#include <array>
#include <cstring>

#include "undelete/carve/be_reader.h"
#include "undelete/carve/crc32.h"
#include "undelete/carve/structure_checks.h"

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A chunk: 4-byte length, 4-byte type, the data, 4-byte CRC over type and data.
constexpr std::size_t kChunkOverhead = 12;
constexpr std::size_t kChunkType = 4;
constexpr std::size_t kIhdrLength = 13;
// The format bounds a chunk's length to 2^31 - 1.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

bool IsLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool CheckPng(std::span<const std::uint8_t> file) {
    if (file.size() < kSignature.size() ||
        std::memcmp(file.data(), kSignature.data(), kSignature.size()) != 0) {
        return false;
    }
    const BeReader in(file);
    std::size_t pos = kSignature.size();
    bool first = true;
    while (true) {
        const auto length = in.At<std::uint32_t>(pos);
        if (!length || *length > kMaxChunkLength || file.size() - pos < kChunkOverhead ||
            *length > file.size() - pos - kChunkOverhead) {
            return false;
        }
        const auto type = file.subspan(pos + kChunkType, 4);
        for (std::uint8_t c : type) {
            if (!IsLetter(c)) {
                return false;
            }
        }
        const auto typeIs = [&](const char* name) {
            return std::memcmp(type.data(), name, 4) == 0;
        };
        if (first && (!typeIs("IHDR") || *length != kIhdrLength)) {
            return false;
        }
        first = false;
        const auto covered = file.subspan(pos + kChunkType, 4 + *length);
        if (in.At<std::uint32_t>(pos + 8 + *length) != Crc32(0, covered)) {
            return false;
        }
        pos += kChunkOverhead + *length;
        if (typeIs("IEND")) {
            return *length == 0 && pos == file.size();
        }
    }
}
