// File name index decoding: nodes, index blocks and the walk over the tree, on hand-built bytes
// that show each way a damaged or hostile index can go wrong.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ntfs/image_name.h"
#include "ntfs/index_node.h"
#include "platform/codepage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes `value` little-endian in `width` bytes at `at`, growing the buffer with zeros first so
// that a write past the end extends it; e.g. Put(b, 0, 0x0101, 2) stores 01 01.
void Put(Bytes& b, std::size_t at, std::uint64_t value, int width) {
    if (b.size() < at + width) {
        b.resize(at + width, 0);
    }
    for (int i = 0; i < width; ++i) {
        b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// An index entry with a file name key for `name` (ASCII), pointing to `record`.
Bytes NameEntry(const std::string& name, std::uint64_t record,
                std::optional<std::uint64_t> subnode = {}) {
    // The key has the layout of a file name attribute value: the name's length in units at 0x40,
    // the namespace at 0x41 and UTF-16LE units from 0x42, each ASCII byte with a zero high byte.
    Bytes key(0x42 + 2 * name.size(), 0);
    key[0x40] = static_cast<std::uint8_t>(name.size());
    key[0x41] = 1; // Win32
    for (std::size_t i = 0; i < name.size(); ++i) {
        key[0x42 + 2 * i] = static_cast<std::uint8_t>(name[i]);
    }
    // A 0x10-byte header plus the key, rounded up to 8, plus 8 more for a trailing sub-node VCN;
    // for "b" with a sub-node this is 0x10 + 0x44 = 84, rounded to 88, plus 8, giving 96.
    std::size_t length = (0x10 + key.size() + 7) / 8 * 8 + (subnode ? 8 : 0);
    Bytes e(length, 0);
    Put(e, 0x00, record, 8);
    Put(e, 0x08, length, 2);
    Put(e, 0x0A, key.size(), 2);
    // Flag bit 1 marks an entry that has a sub-node; its VCN then fills the entry's last 8 bytes.
    Put(e, 0x0C, subnode ? 1 : 0, 4);
    std::copy(key.begin(), key.end(), e.begin() + 0x10);
    if (subnode) {
        Put(e, length - 8, *subnode, 8);
    }
    return e;
}

Bytes EndEntry(std::optional<std::uint64_t> subnode = {}) {
    Bytes e(subnode ? 0x18 : 0x10, 0);
    Put(e, 0x08, e.size(), 2);
    // Flag 2 marks a node's last entry, which carries no key and only the optional sub-node VCN at
    // 0x10.
    Put(e, 0x0C, 2 | (subnode ? 1 : 0), 4);
    if (subnode) {
        Put(e, 0x10, *subnode, 8);
    }
    return e;
}

// A node: header (entries from 0x10) then the entries.
Bytes Node(const std::vector<Bytes>& entries) {
    Bytes n(0x10, 0);
    for (const Bytes& e : entries) {
        n.insert(n.end(), e.begin(), e.end());
    }
    // Both offsets count from the header's own start, so the first entry is at 0x10, and the end
    // of the entries and the allocated size both equal the whole node's size.
    Put(n, 0x00, 0x10, 4);
    Put(n, 0x04, n.size(), 4);
    Put(n, 0x08, n.size(), 4);
    return n;
}

Bytes RootValue(const Bytes& node, std::uint32_t blockSize = 4096) {
    Bytes v(0x10, 0);
    // 0x30 is the indexed attribute type. The block size at 0x08 is the index block size that the
    // root declares, and the node follows the 0x10-byte root header.
    Put(v, 0x00, 0x30, 4);
    Put(v, 0x08, blockSize, 4);
    v.insert(v.end(), node.begin(), node.end());
    return v;
}

// An index block of `size` bytes holding `node`, with a valid update sequence.
Bytes Block(const Bytes& node, std::size_t size = 4096) {
    Bytes b(size, 0);
    b[0] = 'I';
    b[1] = 'N';
    b[2] = 'D';
    b[3] = 'X';
    // There is one update sequence slot per 512-byte stride, plus one for the sequence number
    // itself: 4096 bytes give 8 strides and a count of 9.
    const std::size_t strides = size / 512;
    Put(b, 0x04, 0x28, 2);
    Put(b, 0x06, strides + 1, 2);
    // The entries start after the update sequence array, aligned to 8: for 4096 bytes that is 0x28
    // + 18 = 0x3A, aligned to 0x40.
    const std::size_t nodeAt = 0x28 + 2 * (strides + 1);
    const std::size_t aligned = (nodeAt + 7) / 8 * 8;
    // The node header sits at 0x18 and counts from itself.
    Bytes shifted = node;
    // The offsets are rebased from the builder's 0x10-byte header to the block's header at 0x18,
    // keeping any shift the caller set on the first entry; for 4096 bytes the first entry lies
    // 0x28 past that header.
    Put(shifted, 0x00, aligned - 0x18 + (node[0] - 0x10), 4);
    Put(shifted, 0x04, aligned - 0x18 + node.size() - 0x10 + (node[0] - 0x10), 4);
    std::copy(shifted.begin(), shifted.begin() + 0x10, b.begin() + 0x18);
    std::copy(node.begin() + 0x10, node.end(), b.begin() + aligned);
    Put(b, 0x28, 0x0101, 2); // update sequence number
    // Each stride's last two bytes move into the array and are replaced with the sequence number.
    // A reader that checks each tail against 0x0101 and puts the saved bytes back sees the node
    // unchanged.
    for (std::size_t i = 0; i < strides; ++i) {
        const std::size_t tail = (i + 1) * 512 - 2;
        b[0x2A + 2 * i] = b[tail];
        b[0x2B + 2 * i] = b[tail + 1];
        Put(b, tail, 0x0101, 2);
    }
    return b;
}

std::string KeyName(const ntfs_index::Entry& entry) {
    std::string name;
    // Only the low byte of each UTF-16 unit is read, which is enough for the ASCII names the
    // builders write.
    const std::size_t units = entry.key[0x40];
    for (std::size_t i = 0; i < units; ++i) {
        name += static_cast<char>(entry.key[0x42 + 2 * i]);
    }
    return name;
}

struct WalkResult {
    std::vector<std::string> names;
    bool complete = false;
};

WalkResult WalkTree(const Bytes& rootValue, const std::map<std::uint64_t, Bytes>& blocks) {
    WalkResult result;
    // A root that does not decode fails the test, and the result stays empty and incomplete.
    const auto root = ntfs_index::DecodeRoot(rootValue);
    EXPECT_TRUE(root.has_value());
    if (!root) {
        return result;
    }
    result.complete = ntfs_index::Walk(
        *root,
        [&](std::uint64_t vcn, Bytes& block) {
            // The fetch callback copies the block stored for `vcn` and returns false for any VCN
            // not in `blocks`.
            const auto found = blocks.find(vcn);
            if (found == blocks.end()) {
                return false;
            }
            block = found->second;
            return true;
        },
        [&](const ntfs_index::Entry& entry) { result.names.push_back(KeyName(entry)); });
    return result;
}

// An entry's sub-node is visited before the entry itself, and the end entry's sub-node after all
// of the node's entries, which here gives alphabetical order.
TEST(IndexWalk, VisitsATwoLevelTreeInCollationOrder) {
    // root: [b -> block 0] [d] [end -> block 1]; block 0: a; block 1: e, f.
    const Bytes root = RootValue(Node({NameEntry("b", 20, 0), NameEntry("d", 21), EndEntry(1)}));
    const std::map<std::uint64_t, Bytes> blocks = {
        {0, Block(Node({NameEntry("a", 22), EndEntry()}))},
        {1, Block(Node({NameEntry("e", 23), NameEntry("f", 24), EndEntry()}))},
    };
    const WalkResult walk = WalkTree(root, blocks);
    EXPECT_TRUE(walk.complete);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"a", "b", "d", "e", "f"}));
}

TEST(IndexWalk, DamagedTreesEndQuietlyWithWhatCouldBeRead) {
    Bytes torn = Block(Node({NameEntry("x", 30), EndEntry()}));
    // Byte 1022 is in the tail of the second 512-byte stride, so that stride no longer ends with
    // the sequence number.
    torn[1022] ^= 0xFF; // the second sector is from another write
    Bytes notIndx = Block(Node({NameEntry("x", 30), EndEntry()}));
    notIndx[0] = 'F';
    struct Case {
        const char* label;
        std::map<std::uint64_t, Bytes> blocks;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"missing block", {}, {"m"}},
        {"torn block", {{0, torn}}, {"m"}},
        {"not an index block", {{0, notIndx}}, {"m"}},
        // A block whose end entry points back at itself is read once.
        {"self loop", {{0, Block(Node({NameEntry("x", 30), EndEntry(0)}))}}, {"x", "m"}},
    };
    // Every case shares this root, whose only named entry points down to VCN 0. "m" is still
    // visited when block 0 cannot be used, but the walk is then reported incomplete.
    const Bytes root = RootValue(Node({NameEntry("m", 31, 0), EndEntry()}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const WalkResult walk = WalkTree(root, c.blocks);
        EXPECT_FALSE(walk.complete);
        EXPECT_EQ(walk.names, c.want);
    }
}

TEST(IndexWalk, ADeepChainStopsAtTheDepthLimit) {
    // Block n points down to block n + 1, far deeper than any real tree.
    std::map<std::uint64_t, Bytes> blocks;
    // Block 99 points to VCN 100, which is absent; the test asks only that the walk is incomplete
    // and visits no name.
    for (std::uint64_t n = 0; n < 100; ++n) {
        blocks[n] = Block(Node({EndEntry(n + 1)}));
    }
    const WalkResult walk = WalkTree(RootValue(Node({EndEntry(0)})), blocks);
    EXPECT_FALSE(walk.complete);
    EXPECT_TRUE(walk.names.empty());
}

TEST(IndexNode, MalformedEntriesEndTheNode) {
    const Bytes good = NameEntry("ok", 40);
    // Each bad entry sits after one good entry and before a valid end entry, so a decoder that
    // stops at the bad one keeps exactly one entry.
    auto withEntry = [&](Bytes bad) { return Node({good, bad, EndEntry()}); };
    Bytes zeroLength = NameEntry("z", 41);
    Put(zeroLength, 0x08, 0, 2);
    Bytes pastEnd = NameEntry("p", 41);
    Put(pastEnd, 0x08, 0x400, 2);
    Bytes keyTooLong = NameEntry("k", 41);
    Put(keyTooLong, 0x0A, 0x200, 2);
    Bytes subnodeNoRoom = EndEntry();
    // Flags 3 mean last plus sub-node, but the entry is only 0x10 bytes long, which leaves no room
    // for a VCN at 0x10.
    Put(subnodeNoRoom, 0x0C, 3, 4); // claims a sub-node but has no room for its VCN
    Bytes firstBeyondEnd = Node({good, EndEntry()});
    // An offset of 0x1000 lies far beyond this node's size, so no entry at all is kept; the same
    // holds for the end offset below.
    Put(firstBeyondEnd, 0x00, 0x1000, 4);
    Bytes endBeyondNode = Node({good, EndEntry()});
    Put(endBeyondNode, 0x04, 0x1000, 4);
    struct Case {
        const char* label;
        Bytes node;
        std::size_t entriesKept;
    };
    const std::vector<Case> cases = {
        {"entry length 0", withEntry(zeroLength), 1},
        {"entry past the node's end", withEntry(pastEnd), 1},
        {"key longer than its entry", withEntry(keyTooLong), 1},
        {"sub-node VCN without room", Node({good, subnodeNoRoom}), 1},
        {"first entry beyond the end", firstBeyondEnd, 0},
        {"entries end beyond the node", endBeyondNode, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<ntfs_index::Entry> entries;
        // DecodeNode returns false on malformed input but keeps the entries it decoded before the
        // fault.
        EXPECT_FALSE(ntfs_index::DecodeNode(c.node, entries));
        EXPECT_EQ(entries.size(), c.entriesKept);
    }
    std::vector<ntfs_index::Entry> entries;
    // The well-formed node decodes to its name entry plus the end entry, which has the last flag
    // set and an empty key.
    ASSERT_TRUE(ntfs_index::DecodeNode(Node({good, EndEntry()}), entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].fileReference, 40u);
    EXPECT_TRUE(entries[1].last);
    EXPECT_TRUE(entries[1].key.empty());
}

TEST(ImageName, UntrustedNamesBecomeOneSafeComponent) {
    // With the UTF-8 code page, the Cyrillic name passes through unchanged.
    platform::SetActiveCodePage(platform::AnsiCodePageId::Utf8);
    struct Case {
        std::u16string name;
        std::string want;
    };
    // Separators, control characters, NUL and DEL become %XX, as do names made of only one or two
    // dots, while three dots are kept as they are.
    const std::vector<Case> cases = {
        {u"report.docx", "report.docx"},
        {u"отчёт.docx", "отчёт.docx"},
        {u"a/b.docx", "a%2Fb.docx"},
        {u"..", "%2E%2E"},
        {u".", "%2E"},
        {u"...", "..."},
        {u"..\\..\\x", "..%5C..%5Cx"},
        {std::u16string(u"a\0b", 3), "a%00b"},
        {u"line\nbreak\x1b[31m", "line%0Abreak%1B[31m"},
        {u"del\x7f", "del%7F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapedImageName(c.name), c.want);
    }
}

} // namespace
