// LZNT1 chunks: a header word, then either 4096 stored bytes or groups of eight tokens, each
// group led by a flag byte (bit set: a back-reference, clear: a literal).
#include "ntfs/lznt1.h"

#include "platform/le_reader.h"

#include <algorithm>
#include <cstring>

namespace lznt1 {

namespace {

constexpr std::size_t kChunkSize = 4096;
constexpr std::uint16_t kChunkLengthMask = 0x0FFF;
constexpr std::uint16_t kChunkCompressedFlag = 0x8000;

// One compressed chunk's tokens into `out` (at most 4096 bytes); the bytes written, or -1.
std::ptrdiff_t DecompressChunk(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    const platform::LeReader reader(in);
    std::size_t at = 0;
    std::size_t written = 0;
    while (at < in.size()) {
        const std::uint8_t flags = in[at++];
        for (int bit = 0; bit < 8 && at < in.size(); ++bit) {
            if ((flags & (1u << bit)) == 0) {
                if (written >= out.size()) {
                    return -1;
                }
                out[written++] = in[at++];
                continue;
            }
            const auto token = reader.At<std::uint16_t>(at);
            if (!token || written == 0) {
                return -1;
            }
            at += 2;
            // The split between offset and length moves with the position in the chunk: the
            // further in, the more bits the offset needs.
            std::uint16_t lengthMask = 0x0FFF;
            unsigned offsetShift = 12;
            for (std::size_t p = written - 1; p >= 0x10; p >>= 1) {
                lengthMask >>= 1;
                --offsetShift;
            }
            const std::size_t length = (*token & lengthMask) + 3u;
            const std::size_t offset = (static_cast<std::size_t>(*token) >> offsetShift) + 1u;
            if (offset > written || length > out.size() - written) {
                return -1;
            }
            // Byte by byte: a reference may overlap the bytes it produces.
            for (std::size_t i = 0; i < length; ++i, ++written) {
                out[written] = out[written - offset];
            }
        }
    }
    return static_cast<std::ptrdiff_t>(written);
}

} // namespace

bool Decompress(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out) {
    const platform::LeReader reader(packed);
    std::size_t at = 0;
    std::size_t produced = 0;
    for (;;) {
        const auto header = reader.At<std::uint16_t>(at);
        if (!header || *header == 0) {
            return true;
        }
        const std::size_t length = (*header & kChunkLengthMask) + 1u;
        const auto body = reader.Bytes(at + 2, length);
        if (!body || produced >= out.size()) {
            return false;
        }
        const std::span<std::uint8_t> target =
            out.subspan(produced, std::min(kChunkSize, out.size() - produced));
        std::size_t written = 0;
        if ((*header & kChunkCompressedFlag) != 0) {
            const std::ptrdiff_t n = DecompressChunk(*body, target);
            if (n < 0) {
                return false;
            }
            written = static_cast<std::size_t>(n);
        } else {
            if (body->size() > target.size()) {
                return false;
            }
            std::memcpy(target.data(), body->data(), body->size());
            written = body->size();
        }
        // A chunk stands for 4096 bytes of the unit; what it does not give is zeros.
        std::fill(target.begin() + static_cast<std::ptrdiff_t>(written), target.end(),
                  std::uint8_t{0});
        produced += target.size();
        at += 2 + length;
    }
}

} // namespace lznt1
