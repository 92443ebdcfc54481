// Fuzz target: the decoding of a file name index. The input is a 16-bit length, an
// $INDEX_ROOT value of that length, and the index allocation: index blocks of the root's block
// size (4096 when it names no usable size), the block at VCN n starting at n block sizes.
#include "ntfs/index_node.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
constexpr std::uint32_t kDefaultBlockSize = 4096;
constexpr std::uint32_t kMaxBlockSize = 65536;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t rootLength = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    // Copies of exact size, so that AddressSanitizer sees any read past either.
    const std::vector<std::uint8_t> rootValue(data + 2, data + 2 + rootLength);
    const std::vector<std::uint8_t> allocation(data + 2 + rootLength, data + size);
    const auto root = ntfs_index::DecodeRoot(rootValue);
    if (!root) {
        return 0;
    }
    std::uint32_t blockSize = root->blockSize;
    if (blockSize < 512 || blockSize > kMaxBlockSize || (blockSize & (blockSize - 1)) != 0) {
        blockSize = kDefaultBlockSize;
    }
    const ntfs_index::BlockReader readBlock = [&](std::uint64_t vcn,
                                                  std::vector<std::uint8_t>& block) {
        if (vcn >= allocation.size() / blockSize) {
            return false;
        }
        const auto at = allocation.begin() + static_cast<std::ptrdiff_t>(vcn * blockSize);
        block.assign(at, at + blockSize);
        return true;
    };
    std::size_t visited = 0;
    std::size_t keyBytes = 0;
    (void)ntfs_index::Walk(*root, readBlock, [&](const ntfs_index::Entry& entry) {
        ++visited;
        for (const std::uint8_t byte : entry.key) {
            keyBytes += byte;
        }
    });
    (void)visited;
    (void)keyBytes;
    return 0;
}
