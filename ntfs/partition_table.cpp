// MBR and GPT partition tables, read only as far as needed to find a volume.
#include "ntfs/partition_table.h"

#include "platform/le_reader.h"
#include "platform/raw_device.h"

#include <array>
#include <cstring>

namespace {

// An MBR sector holds four 16-byte entries from kMbrEntriesOffset; each entry's start and count
// are in sectors of the size MbrSectorSize settles on, not necessarily 512.
constexpr std::uint32_t kMbrSectorSize = 512;
constexpr std::size_t kMbrEntriesOffset = 0x1BE;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::size_t kMbrEntryTypeOffset = 4;
constexpr std::size_t kMbrEntryStartOffset = 8;
constexpr std::size_t kMbrEntryCountOffset = 12;
constexpr std::size_t kBootSignatureOffset = 0x1FE;
constexpr std::uint16_t kBootSignature = 0xAA55;
constexpr std::uint8_t kGptProtectiveType = 0xEE;
// A chain of extended boot records longer than this is a loop on a damaged disk.
constexpr int kMaxLogicalPartitions = 128;

// Only the 8 bytes from offset 3 are compared, trailing spaces included; the string's terminator
// is never read.
constexpr std::size_t kOemIdOffset = 3;
constexpr char kNtfsOemId[] = "NTFS    ";
constexpr std::size_t kBootBytesPerSectorOffset = 0x0B;
// Logical sector sizes an image's MBR may count in, the usual ones first.
constexpr std::uint32_t kLogicalSectorSizes[] = {512, 4096, 1024, 2048};

// Compared as 8 bytes at the start of the header block, without the terminator.
constexpr char kGptSignature[] = "EFI PART";
constexpr std::size_t kGptEntriesLbaOffset = 0x48;
constexpr std::size_t kGptEntryCountOffset = 0x50;
constexpr std::size_t kGptEntrySizeOffset = 0x54;
constexpr std::size_t kGptEntryFirstLbaOffset = 0x20;
constexpr std::size_t kGptEntryLastLbaOffset = 0x28;
constexpr std::size_t kGptTypeGuidSize = 16;
// The usual table has 128 entries of 128 bytes; these bounds keep a damaged header from asking
// for an absurd read.
constexpr std::uint32_t kMaxGptEntries = 1024;
constexpr std::uint32_t kMinGptEntrySize = 128;
constexpr std::uint32_t kMaxGptEntrySize = 4096;

bool IsExtendedType(std::uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// Always reads 512 bytes at a byte offset, whatever the device's sector size; callers scale LBAs
// themselves.
bool ReadSector(const platform::RawDevice& device, std::uint64_t offset,
                std::array<std::uint8_t, kMbrSectorSize>& sector) {
    return device.ReadAt(offset, sector.data(), kMbrSectorSize);
}

bool HasBootSignature(const std::array<std::uint8_t, kMbrSectorSize>& sector) {
    return platform::LeReader(sector).At<std::uint16_t>(kBootSignatureOffset) == kBootSignature;
}

// False when the product leaves 64 bits; every LBA-to-byte conversion goes through it so a damaged
// table cannot wrap an offset.
bool Multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    return !__builtin_mul_overflow(a, b, &out);
}

// Walks the chain of extended boot records: in each, the first entry is a logical partition placed
// relative to that record's own LBA, and the second links to the next record relative to the
// extended partition's start. The chain ends at a missing signature, a non-extended link, a zero
// link or kMaxLogicalPartitions records.
void ReadLogicalPartitions(const platform::RawDevice& device, std::uint64_t extendedStart,
                           std::uint32_t sectorSize, std::vector<PartitionTable::Entry>& out) {
    std::uint64_t ebrLba = extendedStart;
    std::array<std::uint8_t, kMbrSectorSize> sector{};
    for (int i = 0; i < kMaxLogicalPartitions; ++i) {
        std::uint64_t ebrOffset = 0;
        if (!Multiply(ebrLba, sectorSize, ebrOffset) || !ReadSector(device, ebrOffset, sector) ||
            !HasBootSignature(sector)) {
            return;
        }
        const platform::LeReader reader(sector);
        const std::size_t first = kMbrEntriesOffset;
        const std::size_t second = kMbrEntriesOffset + kMbrEntrySize;
        const auto type = *reader.At<std::uint8_t>(first + kMbrEntryTypeOffset);
        const auto start = *reader.At<std::uint32_t>(first + kMbrEntryStartOffset);
        const auto count = *reader.At<std::uint32_t>(first + kMbrEntryCountOffset);
        std::uint64_t offset = 0;
        // Example: extendedStart 2048, record at 2048 whose first entry starts at 63 gives a
        // partition at (2048 + 63) × 512 = 1081344 bytes on 512-byte sectors.
        if (type != 0 && count != 0 && Multiply(ebrLba + start, sectorSize, offset)) {
            // Logical partitions are numbered from 5 in chain order, after the four primary slots.
            out.push_back({5 + i, offset, std::uint64_t{count} * sectorSize, type, false});
        }
        const auto next = *reader.At<std::uint32_t>(second + kMbrEntryStartOffset);
        if (!IsExtendedType(*reader.At<std::uint8_t>(second + kMbrEntryTypeOffset)) || next == 0) {
            return;
        }
        ebrLba = extendedStart + next; // links are relative to the extended partition's start
    }
}

// Tries block sizes 512 and 4096 for the header in block 1. A header whose signature matches but
// whose bounds fail ends the search with false; the other block size is not tried.
bool ReadGpt(const platform::RawDevice& device, std::vector<PartitionTable::Entry>& out) {
    // The header sits in logical block 1, whose size is 512 or 4096 bytes.
    for (const std::uint32_t blockSize : {512u, 4096u}) {
        std::array<std::uint8_t, kMbrSectorSize> header{};
        if (!ReadSector(device, blockSize, header) ||
            std::memcmp(header.data(), kGptSignature, 8) != 0) {
            continue;
        }
        const platform::LeReader reader(header);
        const std::uint64_t entriesLba = *reader.At<std::uint64_t>(kGptEntriesLbaOffset);
        const std::uint32_t count = *reader.At<std::uint32_t>(kGptEntryCountOffset);
        const std::uint32_t entrySize = *reader.At<std::uint32_t>(kGptEntrySizeOffset);
        std::uint64_t tableOffset = 0;
        if (count == 0 || count > kMaxGptEntries || entrySize < kMinGptEntrySize ||
            entrySize > kMaxGptEntrySize || !Multiply(entriesLba, blockSize, tableOffset)) {
            return false;
        }
        std::vector<std::uint8_t> table(std::size_t{count} * entrySize);
        if (!device.ReadAt(tableOffset, table.data(), static_cast<std::uint32_t>(table.size()))) {
            return false;
        }
        const platform::LeReader tableReader(table);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = std::size_t{i} * entrySize;
            const auto guid = *tableReader.Bytes(at, kGptTypeGuidSize);
            // An entry whose type bytes are all zero is skipped as unused.
            bool unused = true;
            for (const std::uint8_t b : guid) {
                unused = unused && b == 0;
            }
            const std::uint64_t firstLba =
                *tableReader.At<std::uint64_t>(at + kGptEntryFirstLbaOffset);
            const std::uint64_t lastLba =
                *tableReader.At<std::uint64_t>(at + kGptEntryLastLbaOffset);
            std::uint64_t offset = 0;
            std::uint64_t length = 0;
            // Example: firstLba 2048, lastLba 4095 on 512-byte blocks gives offset 1048576 and
            // length 2048 × 512 = 1048576; an inverted range is skipped.
            if (unused || lastLba < firstLba || !Multiply(firstLba, blockSize, offset) ||
                !Multiply(lastLba - firstLba + 1, blockSize, length)) {
                continue;
            }
            // Numbered by table slot, so skipped entries leave gaps: slot index 2 is partition 3
            // even when slots 0 and 1 were unused. The MBR type is 0 for GPT entries.
            out.push_back({static_cast<int>(i) + 1, offset, length, 0, true});
        }
        return true;
    }
    return false;
}

} // namespace

bool PartitionTable::HasNtfsBootSector(const platform::RawDevice& device, std::uint64_t offset) {
    std::array<std::uint8_t, kMbrSectorSize> sector{};
    return ReadSector(device, offset, sector) &&
           std::memcmp(sector.data() + kOemIdOffset, kNtfsOemId, 8) == 0;
}

// The device's own logical sector size wins when it reports one. Otherwise each candidate size is
// tried against all four primary entries before the next size: a size whose NTFS boot sector
// states that same size is returned at once, else the first size that found any NTFS boot sector,
// else 512.
std::uint32_t PartitionTable::MbrSectorSize(const platform::RawDevice& device) {
    if (device.LogicalSectorSize() != 0) {
        return device.LogicalSectorSize();
    }
    std::array<std::uint8_t, kMbrSectorSize> mbr{};
    if (!ReadSector(device, 0, mbr) || !HasBootSignature(mbr)) {
        return kMbrSectorSize;
    }
    const platform::LeReader reader(mbr);
    // Where no boot sector agrees (a volume cloned onto a disk of another sector size), the
    // first size at which an NTFS boot sector is found at all.
    std::uint32_t found = 0;
    for (const std::uint32_t sectorSize : kLogicalSectorSizes) {
        for (int i = 0; i < 4; ++i) {
            const std::size_t at = kMbrEntriesOffset + std::size_t(i) * kMbrEntrySize;
            const auto start = *reader.At<std::uint32_t>(at + kMbrEntryStartOffset);
            std::array<std::uint8_t, kMbrSectorSize> boot{};
            std::uint64_t offset = 0;
            if (start == 0 || !Multiply(start, sectorSize, offset) ||
                !ReadSector(device, offset, boot) ||
                std::memcmp(boot.data() + kOemIdOffset, kNtfsOemId, 8) != 0) {
                continue;
            }
            if (platform::LeReader(boot).At<std::uint16_t>(kBootBytesPerSectorOffset) ==
                sectorSize) {
                return sectorSize;
            }
            // Keeps the earliest candidate only, so 512 is preferred over a later size that also
            // finds a boot sector.
            found = found != 0 ? found : sectorSize;
        }
    }
    return found != 0 ? found : kMbrSectorSize;
}

// A sector 0 that carries the boot signature but is itself an NTFS boot sector is a bare volume,
// so no table is read from it.
std::vector<PartitionTable::Entry>
PartitionTable::ReadPartitions(const platform::RawDevice& device) {
    std::vector<Entry> out;
    std::array<std::uint8_t, kMbrSectorSize> mbr{};
    if (!ReadSector(device, 0, mbr) || !HasBootSignature(mbr) ||
        std::memcmp(mbr.data() + kOemIdOffset, kNtfsOemId, 8) == 0) {
        return out; // no table, or a volume boot sector rather than a master boot record
    }
    const platform::LeReader reader(mbr);
    const std::uint32_t sectorSize = MbrSectorSize(device);
    bool protectiveGpt = false;
    for (int i = 0; i < 4; ++i) {
        const std::size_t at = kMbrEntriesOffset + std::size_t(i) * kMbrEntrySize;
        const auto type = *reader.At<std::uint8_t>(at + kMbrEntryTypeOffset);
        const auto start = *reader.At<std::uint32_t>(at + kMbrEntryStartOffset);
        const auto count = *reader.At<std::uint32_t>(at + kMbrEntryCountOffset);
        // Noted even when its count is zero, since the GPT decision does not depend on the entry
        // being usable.
        if (type == kGptProtectiveType) {
            protectiveGpt = true;
        }
        if (type == 0 || count == 0) {
            continue;
        }
        // Primary entries are numbered by slot, 1 to 4, including extended containers, which
        // LocateVolumeExtent skips for kFirstNtfs.
        out.push_back({i + 1, std::uint64_t{start} * sectorSize, std::uint64_t{count} * sectorSize,
                       type, false});
    }
    if (protectiveGpt) {
        // With a protective entry the GPT list replaces the MBR entries entirely, and a failed GPT
        // read yields no partitions rather than the MBR ones.
        std::vector<Entry> gpt;
        if (ReadGpt(device, gpt)) {
            return gpt;
        }
        return {};
    }
    // A copy, because ReadLogicalPartitions appends to `out`, which would invalidate iterators
    // over it.
    const std::vector<Entry> primaries = out;
    for (const Entry& entry : primaries) {
        if (IsExtendedType(entry.mbrType)) {
            // Converts the byte offset back to an LBA with the same sector size it was scaled by.
            ReadLogicalPartitions(device, entry.offset / sectorSize, sectorSize, out);
            break; // an MBR has at most one extended partition
        }
    }
    return out;
}

std::optional<PartitionTable::Extent>
PartitionTable::LocateVolumeExtent(const platform::RawDevice& device, int partitionNumber) {
    // The bare-volume check runs only for kFirstNtfs; an explicit partition number always goes
    // through the table.
    if (partitionNumber == kFirstNtfs && HasNtfsBootSector(device, 0)) {
        // Length 0 means no known bound; CNTFSVolume::OpenDevice then limits the volume by its
        // boot sector and the device size alone.
        return Extent{0, 0};
    }
    for (const Entry& entry : ReadPartitions(device)) {
        if (partitionNumber == kFirstNtfs) {
            // The first non-extended entry, in table order, whose start holds an NTFS boot sector
            // is taken.
            if (!IsExtendedType(entry.mbrType) && HasNtfsBootSector(device, entry.offset)) {
                return Extent{entry.offset, entry.length};
            }
        } else if (entry.number == partitionNumber) {
            return Extent{entry.offset, entry.length};
        }
    }
    return std::nullopt;
}

// The same lookup as LocateVolumeExtent, keeping only the start offset.
std::optional<std::uint64_t> PartitionTable::LocateVolume(const platform::RawDevice& device,
                                                          int partitionNumber) {
    const auto extent = LocateVolumeExtent(device, partitionNumber);
    if (!extent) {
        return std::nullopt;
    }
    return extent->offset;
}
