// ZIP: the local header at the start, the end-of-central-directory record ending exactly at the
// end (after its comment), a central directory that fills the space before it, every entry's
// local header and data inside the file without overlapping another's, and every entry's data
// inflating to its recorded size and CRC-32.
#include <algorithm>
#include <vector>

#include "platform/le_reader.h"
#include "undelete/carve/crc32.h"
#include "undelete/carve/structure_checks.h"
#include "undelete/carve/zip_inflate.h"

namespace {

constexpr std::uint32_t kLocalHeaderMagic = 0x04034B50;  // "PK\3\4"
constexpr std::uint32_t kCentralEntryMagic = 0x02014B50; // "PK\1\2"
constexpr std::uint32_t kEndRecordMagic = 0x06054B50;    // "PK\5\6"

// End of central directory record.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kEndDiskNumber = 4;
constexpr std::size_t kEndDirectoryDisk = 6;
constexpr std::size_t kEndEntriesHere = 8;
constexpr std::size_t kEndEntriesTotal = 10;
constexpr std::size_t kEndDirectorySize = 12;
constexpr std::size_t kEndDirectoryOffset = 16;
constexpr std::size_t kEndCommentLength = 20;
constexpr std::size_t kMaxComment = 0xFFFF;

// Central directory entry.
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kCentralFlags = 8;
constexpr std::size_t kCentralMethod = 10;
constexpr std::size_t kCentralCrc = 16;
constexpr std::size_t kCentralCompressed = 20;
constexpr std::size_t kCentralUncompressed = 24;
constexpr std::size_t kCentralNameLength = 28;
constexpr std::size_t kCentralExtraLength = 30;
constexpr std::size_t kCentralCommentLength = 32;
constexpr std::size_t kCentralLocalOffset = 42;

// Local file header.
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalExtraLength = 28;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
// ZIP64 marks its fields with all ones; documents of this size are not carved.
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

struct Entry {
    std::uint64_t headerStart;
    std::uint64_t dataEnd;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t size;
};

} // namespace

std::optional<std::size_t> FindZipEndRecord(std::span<const std::uint8_t> bytes) {
    const platform::LeReader in(bytes);
    if (bytes.size() < kEndRecordSize) {
        return std::nullopt;
    }
    const std::size_t last = bytes.size() - kEndRecordSize;
    const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
    for (std::size_t pos = last + 1; pos-- > first;) {
        if (in.At<std::uint32_t>(pos) == kEndRecordMagic &&
            in.At<std::uint16_t>(pos + kEndCommentLength) == last - pos) {
            return pos;
        }
    }
    return std::nullopt;
}

bool CheckZip(std::span<const std::uint8_t> file) {
    const platform::LeReader in(file);
    if (in.At<std::uint32_t>(0) != kLocalHeaderMagic || !InflateAvailable()) {
        return false;
    }
    const auto end = FindZipEndRecord(file);
    if (!end) {
        return false;
    }
    const auto disk = in.At<std::uint16_t>(*end + kEndDiskNumber);
    const auto directoryDisk = in.At<std::uint16_t>(*end + kEndDirectoryDisk);
    const auto entriesHere = in.At<std::uint16_t>(*end + kEndEntriesHere);
    const auto entriesTotal = in.At<std::uint16_t>(*end + kEndEntriesTotal);
    const auto directorySize = in.At<std::uint32_t>(*end + kEndDirectorySize);
    const auto directoryOffset = in.At<std::uint32_t>(*end + kEndDirectoryOffset);
    if (disk != 0 || directoryDisk != 0 || entriesHere != entriesTotal || *entriesTotal == 0 ||
        *directorySize == kZip64Marker || *directoryOffset == kZip64Marker) {
        return false;
    }
    // The directory fills the space before the end record exactly.
    if (*directoryOffset > *end || *directorySize != *end - *directoryOffset) {
        return false;
    }
    // Every entry takes at least a central record's bytes, so the count is bounded by the file.
    std::vector<Entry> entries;
    entries.reserve(std::min<std::size_t>(*entriesTotal, *directorySize / kCentralSize));
    std::size_t pos = *directoryOffset;
    for (std::uint32_t i = 0; i < *entriesTotal; ++i) {
        if (in.At<std::uint32_t>(pos) != kCentralEntryMagic || *end - pos < kCentralSize) {
            return false;
        }
        const auto flags = *in.At<std::uint16_t>(pos + kCentralFlags);
        const auto method = *in.At<std::uint16_t>(pos + kCentralMethod);
        const auto crc = *in.At<std::uint32_t>(pos + kCentralCrc);
        const auto compressed = *in.At<std::uint32_t>(pos + kCentralCompressed);
        const auto uncompressed = *in.At<std::uint32_t>(pos + kCentralUncompressed);
        const std::size_t nameLength = *in.At<std::uint16_t>(pos + kCentralNameLength);
        const std::size_t recordLength = kCentralSize + nameLength +
                                         *in.At<std::uint16_t>(pos + kCentralExtraLength) +
                                         *in.At<std::uint16_t>(pos + kCentralCommentLength);
        const auto local = *in.At<std::uint32_t>(pos + kCentralLocalOffset);
        if (recordLength > *end - pos || (flags & kFlagEncrypted) != 0 ||
            (method != kMethodStored && method != kMethodDeflated) || compressed == kZip64Marker ||
            uncompressed == kZip64Marker || local == kZip64Marker || local >= *directoryOffset) {
            return false;
        }
        // The local header names the same file, and header and data lie before the directory.
        const auto name = in.Bytes(pos + kCentralSize, nameLength);
        if (in.At<std::uint32_t>(local) != kLocalHeaderMagic) {
            return false;
        }
        const auto localName = in.At<std::uint16_t>(local + kLocalNameLength);
        const auto localExtra = in.At<std::uint16_t>(local + kLocalExtraLength);
        if (!localName || !localExtra || *localName != nameLength) {
            return false;
        }
        const std::uint64_t dataStart =
            std::uint64_t{local} + kLocalSize + *localName + *localExtra;
        const std::uint64_t dataEnd = dataStart + compressed;
        const auto localNameBytes = in.Bytes(local + kLocalSize, nameLength);
        if (dataEnd > *directoryOffset || !name || !localNameBytes ||
            !std::equal(name->begin(), name->end(), localNameBytes->begin()) ||
            (method == kMethodStored && compressed != uncompressed)) {
            return false;
        }
        entries.push_back({local, dataEnd, method, crc, uncompressed});
        pos += recordLength;
    }
    if (pos != *end) {
        return false;
    }
    // Entries must not share bytes: with overlaps, a small file could make the check inflate
    // the same data again for every entry. One of them begins the file.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.headerStart < b.headerStart; });
    if (entries.front().headerStart != 0) {
        return false;
    }
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].headerStart < entries[i - 1].dataEnd) {
            return false;
        }
    }
    for (const Entry& entry : entries) {
        const std::uint16_t localName = *in.At<std::uint16_t>(entry.headerStart + kLocalNameLength);
        const std::uint16_t localExtra =
            *in.At<std::uint16_t>(entry.headerStart + kLocalExtraLength);
        const std::uint64_t dataStart = entry.headerStart + kLocalSize + localName + localExtra;
        const auto data = file.subspan(static_cast<std::size_t>(dataStart),
                                       static_cast<std::size_t>(entry.dataEnd - dataStart));
        if (entry.method == kMethodStored) {
            if (Crc32(0, data) != entry.crc) {
                return false;
            }
        } else if (!InflatesTo(data, entry.size, entry.crc)) {
            return false;
        }
    }
    return true;
}
