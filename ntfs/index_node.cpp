// Index nodes and blocks of a file name index, and the in-order walk over them.
#include "ntfs/index_node.h"

#include <set>

#include "ntfs/file_record.h"
#include "platform/le_reader.h"

namespace ntfs_index {

namespace {

// $INDEX_ROOT value.
constexpr std::size_t kRootIndexedType = 0x00;
constexpr std::size_t kRootBlockSize = 0x08;
constexpr std::size_t kRootNodeHeader = 0x10;

// Node header, at the start of a node.
constexpr std::size_t kNodeEntriesOffset = 0x00; // from the node header
constexpr std::size_t kNodeEntriesEnd = 0x04;    // from the node header
constexpr std::size_t kNodeHeaderSize = 0x10;

// Index entry.
constexpr std::size_t kEntryFileReference = 0x00;
constexpr std::size_t kEntryLength = 0x08;
constexpr std::size_t kEntryKeyLength = 0x0A;
constexpr std::size_t kEntryFlags = 0x0C;
constexpr std::size_t kEntryKey = 0x10;
constexpr std::size_t kEntryMinimum = 0x10;
constexpr std::uint32_t kEntryHasSubnode = 0x01;
constexpr std::uint32_t kEntryIsLast = 0x02;

// Index block ("INDX").
constexpr std::uint32_t kIndexMagic = 0x58444E49;
constexpr std::size_t kBlockNodeHeader = 0x18;

} // namespace

std::optional<Root> DecodeRoot(std::span<const std::uint8_t> value) {
    const platform::LeReader reader(value);
    const auto type = reader.At<std::uint32_t>(kRootIndexedType);
    const auto blockSize = reader.At<std::uint32_t>(kRootBlockSize);
    // The value must hold the 0x10-byte root header and a whole 0x10-byte node header: a value of
    // 0x1F bytes is refused.
    if (!type || !blockSize || value.size() < kRootNodeHeader + kNodeHeaderSize) {
        return std::nullopt;
    }
    return Root{*type, *blockSize, value.subspan(kRootNodeHeader)};
}

bool DecodeNode(std::span<const std::uint8_t> node, std::vector<Entry>& entries) {
    const platform::LeReader header(node);
    const auto first = header.At<std::uint32_t>(kNodeEntriesOffset);
    const auto end = header.At<std::uint32_t>(kNodeEntriesEnd);
    // Both offsets count from the node header. The entries must start past that header, end inside
    // the node and not end before they start.
    if (!first || !end || *first < kNodeHeaderSize || *end > node.size() || *first > *end) {
        return false;
    }
    // The entries lie between the two offsets; nothing past the declared end is read.
    const std::span<const std::uint8_t> area = node.first(*end);
    // The loop ends only at the end entry or on a failure. Each length is at least 0x10 and at
    // most what remains of the area, so pos always moves forward and never passes the area's end.
    // Once nothing remains, the length read fails.
    std::size_t pos = *first;
    for (;;) {
        const platform::LeReader reader(area.subspan(pos));
        const auto length = reader.At<std::uint16_t>(kEntryLength);
        if (!length || *length < kEntryMinimum || *length > reader.Size()) {
            return false;
        }
        const platform::LeReader entryBytes(area.subspan(pos, *length));
        const auto flags = entryBytes.At<std::uint32_t>(kEntryFlags).value_or(0);
        Entry entry;
        entry.fileReference = entryBytes.At<std::uint64_t>(kEntryFileReference).value_or(0);
        entry.last = (flags & kEntryIsLast) != 0;
        // Key room is what follows the 0x10-byte entry header. A sub-node VCN takes the entry's
        // last 8 bytes: a 0x68-byte entry with a sub-node leaves 0x58 - 8 = 0x50 bytes for the
        // key.
        std::size_t keyRoom = *length - kEntryKey;
        if ((flags & kEntryHasSubnode) != 0) {
            if (keyRoom < 8) {
                return false;
            }
            keyRoom -= 8;
            entry.subnode = entryBytes.At<std::uint64_t>(*length - 8);
        }
        const auto keyLength = entryBytes.At<std::uint16_t>(kEntryKeyLength).value_or(0);
        // The end entry's key length is ignored, so it always comes out without a key.
        if (!entry.last && keyLength != 0) {
            if (keyLength > keyRoom) {
                return false;
            }
            entry.key = *entryBytes.Bytes(kEntryKey, keyLength);
        }
        // The end entry is kept as well, because its sub-node holds the largest keys of the node.
        entries.push_back(entry);
        if (entry.last) {
            return true;
        }
        pos += *length;
    }
}

std::optional<std::span<const std::uint8_t>> FixUpBlock(std::span<std::uint8_t> block) {
    const platform::LeReader reader(block);
    // The magic is checked first, so a block that is not an index block is never altered by a
    // fix-up.
    if (reader.At<std::uint32_t>(0) != kIndexMagic || !CFileRecord::ApplyUpdateSequence(block)) {
        return std::nullopt;
    }
    if (block.size() < kBlockNodeHeader + kNodeHeaderSize) {
        return std::nullopt;
    }
    // The node runs from block offset 0x18 to the block's end, and DecodeNode keeps within that.
    return std::span<const std::uint8_t>(block).subspan(kBlockNodeHeader);
}

namespace {

class TreeWalk {
public:
    TreeWalk(const BlockReader& readBlock, const std::function<void(const Entry&)>& visit)
        : m_readBlock(readBlock), m_visit(visit) {}

    void Node(std::span<const std::uint8_t> node, int depth) {
        std::vector<Entry> entries;
        // The entries decoded before a failure are still walked, but the walk is marked
        // incomplete.
        if (!DecodeNode(node, entries)) {
            m_complete = false;
        }
        for (const Entry& entry : entries) {
            // The sub-node is walked before the entry itself, which gives collation order.
            if (entry.subnode) {
                Block(*entry.subnode, depth + 1);
            }
            if (!entry.key.empty()) {
                m_visit(entry);
            }
        }
    }

    [[nodiscard]] bool Complete() const { return m_complete; }

private:
    void Block(std::uint64_t vcn, int depth) {
        // A block met twice is a loop (or two parents claiming one child): read it once.
        if (depth > kMaxDepth || !m_seen.insert(vcn).second) {
            m_complete = false;
            return;
        }
        std::vector<std::uint8_t> bytes;
        if (!m_readBlock(vcn, bytes)) {
            m_complete = false;
            return;
        }
        const auto node = FixUpBlock(bytes);
        if (!node) {
            m_complete = false;
            return;
        }
        Node(*node, depth);
    }

    // These are references to Walk's arguments, so a TreeWalk must not outlive the call that
    // creates it.
    const BlockReader& m_readBlock;
    const std::function<void(const Entry&)>& m_visit;
    std::set<std::uint64_t> m_seen;
    bool m_complete = true;
};

} // namespace

bool Walk(const Root& root, const BlockReader& readBlock,
          const std::function<void(const Entry&)>& visit) {
    TreeWalk walk(readBlock, visit);
    walk.Node(root.node, 0);
    return walk.Complete();
}

} // namespace ntfs_index
