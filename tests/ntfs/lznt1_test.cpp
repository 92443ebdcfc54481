// LZNT1 chunks: literals, back-references whose offset/length split moves with the position,
// stored chunks, short chunks padded with zeros, and malformed input refused.
#include "ntfs/lznt1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Chunk(const Bytes& body, bool compressed) {
    const auto length = static_cast<std::uint16_t>(body.size() - 1);
    Bytes out = {static_cast<std::uint8_t>(length & 0xFF),
                 static_cast<std::uint8_t>((compressed ? 0xB0 : 0x30) | (length >> 8))};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct Lznt1Case {
    const char* name;
    Bytes packed;
    std::size_t outSize;
    bool ok;
    Bytes want; // the start of the output
};

TEST(Lznt1, Table) {
    // Eight literals, then a token at position 8 (12 length bits): offset 8, length 20, which
    // overlaps what it copies.
    const Bytes overlapping =
        Chunk({0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0x01, 0x11, 0x70, 'i'}, true);
    // 20 literals, then a token at position 20, where offsets take 5 bits and lengths 11:
    // offset 20, length 5.
    Bytes far = {0x00, 'a', 'b', 'c', 'd', 'e', 'f',  'g', 'h', 0x00, 'i', 'j',
                 'k',  'l', 'm', 'n', 'o', 'p', 0x10, 'q', 'r', 's',  't'};
    const std::uint16_t token = static_cast<std::uint16_t>(((20 - 1) << 11) | (5 - 3));
    far.push_back(static_cast<std::uint8_t>(token & 0xFF));
    far.push_back(static_cast<std::uint8_t>(token >> 8));
    Bytes stored(4096, 'x');
    Bytes twoChunks = Chunk({0x00, 'a', 'b'}, true);
    const Bytes second = Chunk({0x00, 'z'}, true);
    twoChunks.insert(twoChunks.end(), second.begin(), second.end());
    Bytes wantTwo(4097, 0);
    wantTwo[0] = 'a';
    wantTwo[1] = 'b';
    wantTwo[4096] = 'z';
    const Lznt1Case cases[] = {
        {"overlapping back-reference", overlapping, 64, true,
         Text("ABCDEFGHABCDEFGHABCDEFGHABCDi")},
        {"the split moves with the position", Chunk(far, true), 64, true,
         Text("abcdefghijklmnopqrstabcde")},
        {"a stored chunk", Chunk(stored, false), 4096, true, stored},
        {"a short chunk is padded to 4096 before the next", twoChunks, 4097, true, wantTwo},
        {"a back-reference before the chunk's start",
         Chunk({0x02, 'A', 0x00, 0x10}, true),
         64,
         false,
         {}},
        {"a token as the chunk's first item", Chunk({0x01, 0x00, 0x00}, true), 64, false, {}},
        {"a chunk running past the input", Bytes{0xFF, 0xBF, 0x00, 'a'}, 64, false, {}},
        {"a stored chunk larger than the output", Chunk(stored, false), 100, false, {}},
        {"an empty input", Bytes{}, 64, true, Bytes(4, 0)},
    };
    for (const Lznt1Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.outSize, 0);
        EXPECT_EQ(lznt1::Decompress(c.packed, out), c.ok);
        if (c.ok) {
            ASSERT_GE(out.size(), c.want.size());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.want.size())),
                      c.want);
        }
    }
}

} // namespace
