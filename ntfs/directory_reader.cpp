// Folder listings from $INDEX_ROOT, $INDEX_ALLOCATION and $BITMAP of the "$I30" index.
#include "ntfs/directory_reader.h"

#include <algorithm>

#include "ntfs/attr_header.h"
#include "ntfs/attr_non_resident.h"
#include "ntfs/attr_resident.h"
#include "ntfs/file_name.h"
#include "ntfs/index_node.h"
#include "ntfs/ntfs_volume.h"
#include "platform/le_reader.h"

namespace {

// Attribute header: where the attribute's name lies.
constexpr std::size_t kAttrNameOffset = 0x0A;

// File record header.
constexpr std::uint32_t kFileMagic = 0x454C4946; // "FILE"
// Offsets in a file record's header that PeekRecord reads straight from the cached chunk; the
// sequence field is matched against the top 16 bits of an index entry's file reference.
constexpr std::size_t kRecordSequence = 0x10;
constexpr std::size_t kRecordFlags = 0x16;
constexpr std::size_t kRecordBase = 0x20;
constexpr std::uint16_t kInUse = 0x0001;
constexpr std::uint16_t kIsDirectory = 0x0002;

// File name value (the key of an $I30 entry).
constexpr std::size_t kKeyNameLength = 0x40;
constexpr std::size_t kKeyNamespace = 0x41;
// The name starts here as little-endian UTF-16 units, counted by the byte at kKeyNameLength: a
// 5-unit name spans bytes 0x42 to 0x4B.
constexpr std::size_t kKeyName = 0x42;

// Records below this one are the volume's own metadata ($MFT, $Bitmap, $Extend ...), which no
// mounted volume lists among a folder's files.
constexpr std::uint64_t kFirstUserRecord = 16;

// A file reference keeps the record number in its low 48 bits and the sequence number in its top
// 16: reference 0x0003000000000024 is record 0x24 with sequence 3.
constexpr std::uint64_t kRecordNumberMask = (std::uint64_t{1} << 48) - 1;
constexpr unsigned kSequenceShift = 48;

// Records read at once when a record's header is looked at.
constexpr std::uint64_t kChunkRecords = 64;
// A folder's index bitmap names one bit per index block; more than this is not a real folder.
constexpr std::uint64_t kMaxBitmapBytes = 16u << 20;
// Index blocks are whole sectors of 512 to 64 KB.
constexpr std::uint32_t kMinBlockSize = 512;
constexpr std::uint32_t kMaxBlockSize = 65536;
// VCNs of index blocks count 512-byte units when a cluster is larger than a block.
constexpr unsigned kSmallVcnShift = 9;

// The bit an attribute type takes in a record's attribute mask, from the same (type >> 4) - 1
// index that picks the record's attribute list: type 0x10 gives bit 0 and 0x80 gives bit 7.
constexpr std::uint32_t kMaskBit(std::uint32_t type) {
    return 1u << ((type >> 4) - 1);
}
// ParseAttributes builds only the attributes whose bit is set here, so a listing builds the
// attribute list and the three index attributes and skips the rest.
constexpr std::uint32_t kDirectoryMask =
    kMaskBit(attr_header::kAttributeList) | kMaskBit(attr_header::kIndexRoot) |
    kMaskBit(attr_header::kIndexAllocation) | kMaskBit(attr_header::kBitmap);
// The attributes that reading a file's unnamed data stream needs; OpenFile sets this mask before
// it parses.
constexpr std::uint32_t kFileMask = kMaskBit(attr_header::kStandardInformation) |
                                    kMaskBit(attr_header::kAttributeList) |
                                    kMaskBit(attr_header::kData);

// Compares the attribute's name, four UTF-16 units at the offset the header stores, with "$I30". A
// name offset that runs past the header gives an empty optional, which never equals a unit, so the
// name fails to match.
bool IsI30(const CAttrBase& attribute) {
    static constexpr char16_t kName[] = u"$I30";
    const platform::LeReader header(attribute.GetHeader());
    if (attribute.NameLength() != 4) {
        return false;
    }
    const auto offset = header.At<std::uint16_t>(kAttrNameOffset);
    if (!offset) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (header.At<std::uint16_t>(*offset + 2 * i) != static_cast<std::uint16_t>(kName[i])) {
            return false;
        }
    }
    return true;
}

// The first $I30 attribute of `type` in the record, or null. Several pieces of one allocation are
// gathered by JoinedAllocation instead.
CAttrBase* FindI30(CFileRecord& record, std::uint32_t type) {
    CSList<CAttrBase>& list = record.AttrList((type >> 4) - 1);
    for (CAttrBase* attribute = list.First(); attribute != nullptr; attribute = list.Next()) {
        if (IsI30(*attribute)) {
            return attribute;
        }
    }
    return nullptr;
}

// The $I30 allocation with the pieces an attribute list put in other records joined on.
CAttrNonResident* JoinedAllocation(CFileRecord& record) {
    std::vector<CAttrNonResident*> pieces;
    CSList<CAttrBase>& list = record.AttrList((attr_header::kIndexAllocation >> 4) - 1);
    for (CAttrBase* attribute = list.First(); attribute != nullptr; attribute = list.Next()) {
        // A resident $INDEX_ALLOCATION fails the cast and is left out, since blocks are read only
        // through data runs.
        if (auto* piece = dynamic_cast<CAttrNonResident*>(attribute); piece && IsI30(*piece)) {
            pieces.push_back(piece);
        }
    }
    // Pieces gathered in the order VCN 40, VCN 0 become 0, 40, and piece 40 is appended only if
    // piece 0 ends at VCN 39.
    std::sort(pieces.begin(), pieces.end(),
              [](auto* a, auto* b) { return a->StartingVcn() < b->StartingVcn(); });
    // Without the piece at VCN 0 no block can be placed, and readBlock then rejects every block.
    if (pieces.empty() || pieces.front()->StartingVcn() != 0) {
        return nullptr;
    }
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (!pieces.front()->AppendExtent(*pieces[i])) {
            break; // what follows a gap cannot be placed; reads beyond it fail
        }
    }
    return pieces.front();
}

// The whole $I30 bitmap; empty when there is none or it cannot be read.
std::vector<std::uint8_t> ReadBitmap(CFileRecord& record) {
    CAttrBase* bitmap = FindI30(record, attr_header::kBitmap);
    std::vector<std::uint8_t> bytes;
    if (bitmap == nullptr || !bitmap->IsDataValid()) {
        return bytes;
    }
    // Each bit stands for one index block, so the 16 MB limit allows 134217728 blocks.
    const std::uint64_t size = bitmap->QueryDataLength(nullptr);
    if (size == 0 || size > kMaxBitmapBytes) {
        return bytes;
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::uint32_t got = 0;
    // A short read leaves the bitmap empty, and readBlock then treats every block as not in use.
    if (!bitmap->ReadValueAt(0, bytes.data(), static_cast<std::uint32_t>(size), &got) ||
        got != size) {
        bytes.clear();
    }
    return bytes;
}

} // namespace

CNtfsDirectoryReader::CNtfsDirectoryReader(const CNTFSVolume& volume)
    : m_volume(volume), m_directory(&volume), m_recordCount(volume.MftRecordCount()) {}

CNtfsDirectoryReader::~CNtfsDirectoryReader() = default;

// On a cache miss a whole chunk of records is read through the MFT's data attribute. Later lookups
// in the same chunk cost no I/O.
CNtfsDirectoryReader::RecordState CNtfsDirectoryReader::PeekRecord(std::uint64_t record) {
    RecordState state;
    const std::uint32_t recordSize = m_volume.RecordSize();
    if (recordSize == 0 || record >= m_recordCount) {
        return state;
    }
    // Record 130 loads records 128 to 191. If the table holds only 150 records, the chunk is
    // records 128 to 149, 22 in all.
    if (record < m_chunkFirst || record - m_chunkFirst >= m_chunkRecords) {
        m_chunkFirst = record - record % kChunkRecords;
        m_chunkRecords = std::min(kChunkRecords, m_recordCount - m_chunkFirst);
        m_chunk.assign(static_cast<std::size_t>(m_chunkRecords) * recordSize, 0);
        std::uint32_t got = 0;
        CAttrBase* mft = m_volume.MftData();
        if (mft == nullptr ||
            !mft->ReadValueAt(m_chunkFirst * recordSize, m_chunk.data(),
                              static_cast<std::uint32_t>(m_chunk.size()), &got) ||
            got != m_chunk.size()) {
            // A failed read leaves the cache empty, so the next lookup tries to read the chunk
            // again.
            m_chunkFirst = ~std::uint64_t{0};
            m_chunkRecords = 0;
            return state;
        }
    }
    // The header fields lie in the first sector, before any place the update sequence covers.
    const platform::LeReader reader(std::span<const std::uint8_t>(m_chunk).subspan(
        static_cast<std::size_t>((record - m_chunkFirst) * recordSize), recordSize));
    const auto flags = reader.At<std::uint16_t>(kRecordFlags).value_or(0);
    // A record counts as valid when it carries the FILE magic and its base reference is zero,
    // which makes it a base record. value_or(1) makes a base field that cannot be read count as an
    // extension.
    state.valid = reader.At<std::uint32_t>(0) == kFileMagic &&
                  (reader.At<std::uint64_t>(kRecordBase).value_or(1) & kRecordNumberMask) == 0;
    state.inUse = (flags & kInUse) != 0;
    state.directory = (flags & kIsDirectory) != 0;
    state.sequence = reader.At<std::uint16_t>(kRecordSequence).value_or(0);
    return state;
}

bool CNtfsDirectoryReader::List(std::uint64_t record, std::vector<Child>& children,
                                bool* complete) {
    if (complete != nullptr) {
        *complete = false;
    }
    // The mask has to be in place before ParseAttributes. LoadRecord also drops the attributes of
    // the folder listed before, so the pieces are joined afresh for each call.
    m_directory.SetAttrMask(kDirectoryMask);
    // A nonzero base record marks an extension record, which holds no index root of its own.
    if (!m_directory.LoadRecord(record) || (m_directory.Flags() & kInUse) == 0 ||
        (m_directory.Flags() & kIsDirectory) == 0 || m_directory.BaseRecord() != 0 ||
        !m_directory.ParseAttributes()) {
        return false;
    }
    auto* rootAttribute =
        dynamic_cast<CAttrResident*>(FindI30(m_directory, attr_header::kIndexRoot));
    if (rootAttribute == nullptr || !rootAttribute->IsDataValid()) {
        return false;
    }
    const auto root = ntfs_index::DecodeRoot(rootAttribute->Value());
    if (!root || root->indexedType != attr_header::kFileName) {
        return false;
    }

    CAttrNonResident* allocation = JoinedAllocation(m_directory);
    const std::vector<std::uint8_t> bitmap = ReadBitmap(m_directory);
    const std::uint32_t blockSize = root->blockSize;
    const bool blockSizeSane = blockSize >= kMinBlockSize && blockSize <= kMaxBlockSize &&
                               (blockSize & (blockSize - 1)) == 0;
    // When a cluster is no larger than a block, VCNs count clusters: 4 KB clusters give shift 12,
    // and VCN 8 becomes offset 32768, block 8 of 4 KB blocks. Larger clusters count 512-byte
    // units: VCN 16 becomes offset 8192, block 2.
    const unsigned vcnShift = [&] {
        if (m_volume.ClusterSize() <= blockSize) {
            unsigned shift = 0;
            while ((std::uint64_t{1} << shift) < m_volume.ClusterSize()) {
                ++shift;
            }
            return shift;
        }
        return kSmallVcnShift;
    }();
    const ntfs_index::BlockReader readBlock = [&](std::uint64_t vcn,
                                                  std::vector<std::uint8_t>& block) {
        // The shift would overflow for a VCN above this bound, so such a VCN is refused.
        if (allocation == nullptr || !blockSizeSane || vcn > (UINT64_MAX >> vcnShift)) {
            return false;
        }
        const std::uint64_t offset = vcn << vcnShift;
        const std::uint64_t index = offset / blockSize;
        // A block the bitmap does not mark in use holds stale entries of deleted files.
        if (offset % blockSize != 0 || index / 8 >= bitmap.size() ||
            (bitmap[static_cast<std::size_t>(index / 8)] & (1u << (index % 8))) == 0) {
            return false;
        }
        block.assign(blockSize, 0);
        std::uint32_t got = 0;
        return allocation->ReadValueAt(offset, block.data(), blockSize, &got) && got == blockSize;
    };

    // Walk returns false when any block could not be read. The entries already found are still
    // returned, and `complete` reports the gap.
    const bool whole = ntfs_index::Walk(*root, readBlock, [&](const ntfs_index::Entry& entry) {
        const platform::LeReader key(entry.key);
        const auto units = key.At<std::uint8_t>(kKeyNameLength).value_or(0);
        const auto nameSpace = key.At<std::uint8_t>(kKeyNamespace).value_or(0);
        const auto nameBytes = key.Bytes(kKeyName, std::size_t{units} * 2);
        const std::uint64_t child = entry.fileReference & kRecordNumberMask;
        const auto sequence = static_cast<std::uint16_t>(entry.fileReference >> kSequenceShift);
        // Skipped: empty or truncated names, DOS 8.3 names, the folder's own entry, and metadata
        // records.
        if (units == 0 || !nameBytes || nameSpace == CFileName::kDosNamespace || child == record ||
            child < kFirstUserRecord) {
            return;
        }
        const RecordState state = PeekRecord(child);
        // An entry whose record was freed, or reused for another file, names nothing now.
        if (!state.valid || !state.inUse || (sequence != 0 && sequence != state.sequence)) {
            return;
        }
        Child out;
        out.record = child;
        out.isDirectory = state.directory;
        out.name.resize(units);
        // Each unit is put together from two little-endian bytes, with no check of the UTF-16.
        for (std::size_t i = 0; i < units; ++i) {
            out.name[i] =
                static_cast<char16_t>((*nameBytes)[2 * i] | ((*nameBytes)[2 * i + 1] << 8));
        }
        children.push_back(std::move(out));
    });
    if (complete != nullptr) {
        *complete = whole;
    }
    return true;
}

// The caller owns the record it gets back. Folders and extension records are refused, so only a
// base record of a file in use is opened.
std::unique_ptr<CFileRecord> CNtfsDirectoryReader::OpenFile(std::uint64_t record) {
    auto file = std::make_unique<CFileRecord>(&m_volume);
    file->SetAttrMask(kFileMask);
    if (!file->LoadRecord(record) || (file->Flags() & kInUse) == 0 ||
        (file->Flags() & kIsDirectory) != 0 || file->BaseRecord() != 0 ||
        !file->ParseAttributes()) {
        return nullptr;
    }
    return file;
}
