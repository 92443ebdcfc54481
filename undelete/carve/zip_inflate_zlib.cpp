// The inflater through zlib.
#include "undelete/carve/zip_inflate.h"

#include <algorithm>
#include <array>
#include <zlib.h>

#include "undelete/carve/crc32.h"

namespace {

struct InflateStream {
    z_stream stream{};
    bool open = false;
    InflateStream() { open = inflateInit2(&stream, -MAX_WBITS) == Z_OK; } // raw deflate
    ~InflateStream() {
        if (open) {
            inflateEnd(&stream);
        }
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

// zlib counts input in 32-bit pieces.
constexpr std::size_t kInputPiece = 1u << 30;

} // namespace

bool InflateAvailable() {
    return true;
}

bool InflatesTo(std::span<const std::uint8_t> compressed, std::uint64_t size, std::uint32_t crc) {
    InflateStream z;
    if (!z.open) {
        return false;
    }
    std::array<std::uint8_t, 1u << 16> out{};
    std::uint64_t produced = 0;
    std::uint32_t sum = 0;
    std::size_t fed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (z.stream.avail_in == 0 && fed < compressed.size()) {
            const std::size_t piece = std::min(kInputPiece, compressed.size() - fed);
            // zlib's input pointer is not const, but inflate only reads through it.
            z.stream.next_in = const_cast<Bytef*>(compressed.data() + fed);
            z.stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        z.stream.next_out = out.data();
        z.stream.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z.stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            return false; // a damaged stream, or one that needs more than there is
        }
        const std::size_t got = out.size() - z.stream.avail_out;
        if (got > size - produced) {
            return false;
        }
        produced += got;
        sum = Crc32(sum, std::span<const std::uint8_t>(out.data(), got));
        if (status == Z_OK && got == 0 && z.stream.avail_in == 0 && fed == compressed.size()) {
            return false; // the input ended before the stream did
        }
    }
    return produced == size && sum == crc && z.stream.avail_in == 0 && fed == compressed.size();
}
