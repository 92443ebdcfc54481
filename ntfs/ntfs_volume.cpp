// Opening a volume: boot sector, geometry, version, and record 0.
#include "ntfs/ntfs_volume.h"

#include "ntfs/attr_base.h"
#include "ntfs/attr_header.h"
#include "ntfs/attr_non_resident.h"
#include "ntfs/attr_vol_info.h"
#include "ntfs/file_record.h"
#include "platform/le_reader.h"
#include "platform/raw_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr std::uint32_t kBootSectorSize = 512;
constexpr std::size_t kOemIdOffset = 3;
constexpr char kNtfsOemId[] = "NTFS    ";
constexpr std::size_t kBytesPerSectorOffset = 0x0B;
constexpr std::size_t kSectorsPerClusterOffset = 0x0D;
constexpr std::size_t kMftClusterOffset = 0x30;
constexpr std::size_t kTotalSectorsOffset = 0x28;
constexpr std::size_t kRecordSizeOffset = 0x40;
constexpr std::size_t kIndexBlockSizeOffset = 0x44;

// Sector sizes that NTFS is formatted with.
constexpr std::uint16_t kMinSectorSize = 256;
constexpr std::uint16_t kMaxSectorSize = 4096;
// Windows formats clusters of up to 2 MB; anything larger is a damaged boot sector, and every
// non-resident attribute holds a buffer of one cluster.
constexpr std::uint32_t kMaxClusterSize = 2u * 1024 * 1024;
// The update sequence's stride: records are made of such pieces.
constexpr std::uint32_t kUpdateSequenceStride = 512;
// Update sequence and attribute offsets in a record are 16-bit.
constexpr std::uint32_t kMaxRecordSize = 64u * 1024;
// A size byte of 0 or below means 2^-v bytes; below -31 the shift leaves 32 bits.
constexpr int kMinSizeExponentByte = -31;
// Above this the sectors-per-cluster byte is an exponent: 2^(256 - v) sectors. Volumes with
// clusters of 128 KB to 2 MB are stored that way.
constexpr std::uint8_t kSectorsPerClusterExponentFrom = 0x80;

constexpr std::uint16_t kMinVersion = 0x0300;
constexpr std::uint64_t kVolumeRecord = 3;
constexpr std::uint64_t kMftRecord = 0;
constexpr std::uint32_t kVolumeRecordMask = 0x63;
constexpr std::uint32_t kMftRecordMask = 0x83;
constexpr std::uint32_t kMftDataMask = 0x80;
// Each pass over record 0's attribute list reaches at least one piece further; a real table
// needs two, and a damaged list must not keep the opening busy.
constexpr int kMaxMftPasses = 8;

bool IsPowerOfTwo(std::uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// The size rule of the record and index block size bytes. Nothing for a shift beyond 31 bits
// or a product that leaves 32 bits.
std::optional<std::uint32_t> SizeFromByte(std::uint8_t raw, std::uint32_t clusterSize) {
    const auto v = static_cast<std::int8_t>(raw);
    if (v > 0) {
        const std::uint64_t size = std::uint64_t(v) * clusterSize;
        if (size > UINT32_MAX) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(size);
    }
    if (v < kMinSizeExponentByte) {
        return std::nullopt;
    }
    return std::uint32_t{1} << -v;
}

} // namespace

CNTFSVolume::CNTFSVolume(const std::string& devicePath, int partitionNumber) {
    if (!OpenDevice(devicePath, partitionNumber)) {
        return;
    }
    {
        CFileRecord volumeRecord(this);
        volumeRecord.SetAttrMask(kVolumeRecordMask);
        if (!volumeRecord.LoadRecord(kVolumeRecord)) {
            return;
        }
        (void)volumeRecord.ParseAttributes();
        auto* info = dynamic_cast<CAttr_VolInfo*>(
            volumeRecord.AttrList((attr_header::kVolumeInformation >> 4) - 1).First());
        if (info == nullptr) {
            return;
        }
        m_version = info->VolumeVersion();
    }
    if (m_version < kMinVersion) {
        return;
    }
    m_ready = true;
    LoadMasterFileTable();
}

namespace {

// Clusters from VCN 0 that the runs of `data` cover; 0 for anything but a piece at VCN 0.
std::uint64_t CoveredClusters(CAttrBase* data) {
    auto* runs = dynamic_cast<CAttrNonResident*>(data);
    if (runs == nullptr || runs->StartingVcn() != 0) {
        return 0;
    }
    std::uint64_t covered = 0;
    CSList<tagDataRun_Entry>& list = runs->RunList();
    for (const tagDataRun_Entry* run = list.First(); run != nullptr; run = list.Next()) {
        if (run->startVcn != covered) {
            break; // a gap: nothing after it is reachable in order
        }
        covered = run->lastVcn + 1;
    }
    return covered;
}

} // namespace

void CNTFSVolume::LoadMasterFileTable() {
    // The piece of the table's $DATA at VCN 0 always lies in record 0 itself. On a volume whose
    // table grew in many fragments the later pieces lie in extension records, which are
    // themselves records of the table: they are read through the pieces known so far, and each
    // pass that reaches further may reveal more.
    auto record = std::make_unique<CFileRecord>(this);
    record->SetAttrMask(kMftDataMask);
    if (!record->LoadRecord(kMftRecord)) {
        return;
    }
    (void)record->ParseAttributes();
    CAttrBase* data = record->FindUnnamedData();
    if (data == nullptr) {
        return;
    }
    m_mftRecord = std::move(record);
    m_mftData = data;
    std::uint64_t covered = CoveredClusters(m_mftData);
    for (int pass = 0; pass < kMaxMftPasses; ++pass) {
        auto whole = std::make_unique<CFileRecord>(this);
        whole->SetAttrMask(kMftRecordMask);
        if (!whole->LoadRecord(kMftRecord)) {
            return;
        }
        (void)whole->ParseAttributes();
        if (whole->AttrList((attr_header::kAttributeList >> 4) - 1).Count() == 0) {
            return; // no attribute list: record 0's own piece is the whole table
        }
        CAttrBase* joined = whole->FindUnnamedData();
        const std::uint64_t reach = CoveredClusters(joined);
        if (joined == nullptr || reach <= covered) {
            return;
        }
        // The new record's pieces were read through the old one; they stand on their own now.
        m_mftData = joined;
        m_mftRecord = std::move(whole);
        covered = reach;
    }
}

std::uint64_t CNTFSVolume::MftRecordCount() const {
    if (m_mftData == nullptr || m_recordSize == 0) {
        return 0;
    }
    std::uint64_t bytes = std::min(m_mftData->QueryDataLength(nullptr), m_volumeSize);
    if (m_mftData->IsNonResident()) {
        const std::uint64_t clusters = CoveredClusters(m_mftData);
        if (clusters < UINT64_MAX / m_clusterSize) {
            bytes = std::min(bytes, clusters * m_clusterSize);
        }
    }
    return bytes / m_recordSize;
}

CNTFSVolume::~CNTFSVolume() {
    m_mftData = nullptr;
    m_mftRecord.reset(); // its attributes read through the device, so they go first
}

bool CNTFSVolume::ReadVolumeBytes(std::uint64_t offset, void* buffer, std::uint32_t length) const {
    if (!m_device || offset > m_volumeSize || length > m_volumeSize - offset ||
        offset > UINT64_MAX - m_volumeStart) {
        return false;
    }
    return m_device->ReadAt(m_volumeStart + offset, buffer, length);
}

bool CNTFSVolume::OpenDevice(const std::string& devicePath, int partitionNumber) {
    auto device = platform::RawDevice::OpenReadOnly(devicePath);
    if (!device) {
        return false;
    }
    const auto extent = PartitionTable::LocateVolumeExtent(*device, partitionNumber);
    if (!extent) {
        return false;
    }
    const std::uint64_t start = extent->offset;
    std::array<std::uint8_t, kBootSectorSize> boot{};
    if (!device->ReadAt(start, boot.data(), kBootSectorSize) ||
        std::memcmp(boot.data() + kOemIdOffset, kNtfsOemId, 8) != 0) {
        return false;
    }
    const platform::LeReader reader(boot);
    const std::uint16_t sectorSize = *reader.At<std::uint16_t>(kBytesPerSectorOffset);
    const std::uint8_t sectorsPerClusterByte = *reader.At<std::uint8_t>(kSectorsPerClusterOffset);
    const std::uint64_t mftCluster = *reader.At<std::uint64_t>(kMftClusterOffset);
    if (sectorSize < kMinSectorSize || sectorSize > kMaxSectorSize || !IsPowerOfTwo(sectorSize) ||
        sectorsPerClusterByte == 0) {
        return false;
    }
    std::uint64_t sectorsPerCluster = sectorsPerClusterByte;
    if (sectorsPerClusterByte > kSectorsPerClusterExponentFrom) {
        const unsigned exponent = 256u - sectorsPerClusterByte;
        if (exponent > 31) {
            return false;
        }
        sectorsPerCluster = std::uint64_t{1} << exponent;
    }
    const std::uint64_t clusterSize = sectorsPerCluster * sectorSize;
    if (clusterSize > kMaxClusterSize || !IsPowerOfTwo(clusterSize)) {
        return false;
    }
    const auto recordSize = SizeFromByte(*reader.At<std::uint8_t>(kRecordSizeOffset),
                                         static_cast<std::uint32_t>(clusterSize));
    const auto indexBlockSize = SizeFromByte(*reader.At<std::uint8_t>(kIndexBlockSizeOffset),
                                             static_cast<std::uint32_t>(clusterSize));
    // A record holds whole 512-byte strides, each ending in an update sequence slot. It may be
    // smaller than a sector: a volume formatted on 512-byte sectors and cloned to a disk with
    // 4096-byte sectors keeps its 1 KB records.
    if (!recordSize || *recordSize < kUpdateSequenceStride || *recordSize > kMaxRecordSize ||
        *recordSize % kUpdateSequenceStride != 0 || !indexBlockSize || *indexBlockSize == 0 ||
        mftCluster > UINT64_MAX / clusterSize) {
        return false;
    }
    m_sectorSize = sectorSize;
    m_clusterSize = static_cast<std::uint32_t>(clusterSize);
    m_recordSize = *recordSize;
    m_indexBlockSize = *indexBlockSize;
    m_mftOffset = mftCluster * clusterSize;
    // The volume ends where its boot sector says (its sectors, and the backup boot sector
    // after them), or sooner where its partition or the device ends.
    const std::uint64_t totalSectors = *reader.At<std::uint64_t>(kTotalSectorsOffset);
    std::uint64_t volumeSize = UINT64_MAX;
    if (totalSectors < UINT64_MAX / sectorSize) {
        volumeSize = (totalSectors + 1) * sectorSize;
    }
    if (extent->length != 0) {
        volumeSize = std::min(volumeSize, extent->length);
    }
    if (device->Size() != 0) {
        volumeSize = std::min(volumeSize, device->Size() > start ? device->Size() - start : 0);
    }
    m_volumeStart = start;
    m_volumeSize = volumeSize;
    m_device = std::move(device);
    return true;
}
