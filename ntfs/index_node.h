// Decoding of a file name index ($I30): the root node kept in $INDEX_ROOT, the index blocks of
// $INDEX_ALLOCATION with their update sequence, and the walk of the tree in collation order.
// Everything here works on bytes handed to it, so that it can be tested and fuzzed without a
// volume; where the blocks come from is the caller's business.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace ntfs_index {

// One entry of an index node.
struct Entry {
    std::uint64_t fileReference = 0;      // record number (low 48 bits) and sequence number
    std::span<const std::uint8_t> key;    // a file name value for $I30; empty for the end entry
    std::optional<std::uint64_t> subnode; // VCN of the index block below this entry
    bool last = false;                    // the end entry, which has no key of its own
};

// What the index root value says about the index.
struct Root {
    std::uint32_t indexedType = 0;      // 0x30 for a file name index
    std::uint32_t blockSize = 0;        // bytes per index block
    std::span<const std::uint8_t> node; // the root node, from its node header to the value's end
};

// The root node and block size from an $INDEX_ROOT value; nothing when the value is too short.
std::optional<Root> DecodeRoot(std::span<const std::uint8_t> value);

// The entries of one node, in order, up to and including the end entry. `node` starts at the
// node header. An entry that would reach past the node's entries, or whose length would not
// move the walk on, ends the node; false then (the entries before it are kept).
bool DecodeNode(std::span<const std::uint8_t> node, std::vector<Entry>& entries);

// Checks an index block's magic "INDX" and undoes its update sequence in place; then gives its
// node (from the node header on). Nothing for a block that is not an index block, a torn write
// or a node header that does not fit.
std::optional<std::span<const std::uint8_t>> FixUpBlock(std::span<std::uint8_t> block);

// Where the index blocks come from: `block` is filled with the block at `vcn`, of the index's
// block size. False when there is no such block (not in use, out of range, unreadable).
using BlockReader = std::function<bool(std::uint64_t vcn, std::vector<std::uint8_t>& block)>;

// How deep the walk descends at most: a B+ tree of file names is a few levels deep even for
// millions of entries, so anything deeper is a loop or damage.
constexpr int kMaxDepth = 32;

// Calls `visit` for every keyed entry of the tree, in collation order: each sub-node before the
// entry that points to it. Each block is read at most once, so a block that points back into
// the tree cannot loop the walk. Returns false when some part of the tree could not be read or
// decoded; what could be read is still visited.
bool Walk(const Root& root, const BlockReader& readBlock,
          const std::function<void(const Entry&)>& visit);

} // namespace ntfs_index
