// Compound files (legacy Office): the header, a file size that is the header plus whole
// sectors and needs exactly the FAT sectors the header counts, a FAT whose every entry points
// inside the file (and none past its end in use), and the DIFAT, directory and mini FAT chains
// that stay inside the file and end.
#include <array>
#include <cstring>
#include <vector>

#include "platform/le_reader.h"
#include "undelete/carve/structure_checks.h"

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kMajorVersion = 0x1A;
constexpr std::size_t kByteOrder = 0x1C;
constexpr std::size_t kSectorShift = 0x1E;
constexpr std::size_t kMiniSectorShift = 0x20;
constexpr std::size_t kFatSectorCount = 0x2C;
constexpr std::size_t kFirstDirectorySector = 0x30;
constexpr std::size_t kFirstMiniFatSector = 0x3C;
constexpr std::size_t kMiniFatSectorCount = 0x40;
constexpr std::size_t kFirstDifatSector = 0x44;
constexpr std::size_t kDifatSectorCount = 0x48;
constexpr std::size_t kHeaderDifat = 0x4C;
constexpr std::size_t kHeaderDifatEntries = 109;

constexpr std::uint16_t kLittleEndianMark = 0xFFFE;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;

struct Header {
    std::uint32_t sectorSize;
    std::uint32_t fatSectors;
    std::uint32_t firstDirectory;
    std::uint32_t firstMiniFat;
    std::uint32_t miniFatSectors;
    std::uint32_t firstDifat;
    std::uint32_t difatSectors;
};

std::optional<Header> ReadHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize ||
        std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0) {
        return std::nullopt;
    }
    const platform::LeReader in(bytes);
    const auto major = *in.At<std::uint16_t>(kMajorVersion);
    const auto shift = *in.At<std::uint16_t>(kSectorShift);
    if (in.At<std::uint16_t>(kByteOrder) != kLittleEndianMark ||
        in.At<std::uint16_t>(kMiniSectorShift) != 6 ||
        !((major == 3 && shift == 9) || (major == 4 && shift == 12))) {
        return std::nullopt;
    }
    Header h{};
    h.sectorSize = 1u << shift;
    h.fatSectors = *in.At<std::uint32_t>(kFatSectorCount);
    h.firstDirectory = *in.At<std::uint32_t>(kFirstDirectorySector);
    h.firstMiniFat = *in.At<std::uint32_t>(kFirstMiniFatSector);
    h.miniFatSectors = *in.At<std::uint32_t>(kMiniFatSectorCount);
    h.firstDifat = *in.At<std::uint32_t>(kFirstDifatSector);
    h.difatSectors = *in.At<std::uint32_t>(kDifatSectorCount);
    if (h.fatSectors == 0 || h.fatSectors > kMaxRegular) {
        return std::nullopt;
    }
    return h;
}

// Follows a chain from `first` through `fat`; true when it stays inside and ends within
// `limit` steps (a longer chain loops).
bool ChainEnds(const std::vector<std::uint32_t>& fat, std::uint32_t first, std::uint64_t limit) {
    std::uint32_t sector = first;
    for (std::uint64_t steps = 0; steps <= limit; ++steps) {
        if (sector == kEndOfChain) {
            return true;
        }
        if (sector >= fat.size()) {
            return false;
        }
        sector = fat[sector];
    }
    return false;
}

} // namespace

bool CfbSizeRange(std::span<const std::uint8_t> header, std::uint64_t& least,
                  std::uint64_t& greatest) {
    const auto h = ReadHeader(header);
    if (!h) {
        return false;
    }
    // Each FAT sector maps sectorSize / 4 sectors; the header takes one sector's place.
    const std::uint64_t perFatSector = h->sectorSize / 4;
    least = (std::uint64_t{h->fatSectors - 1} * perFatSector + 1 + 1) * h->sectorSize;
    greatest = (std::uint64_t{h->fatSectors} * perFatSector + 1) * h->sectorSize;
    return true;
}

bool CheckCfb(std::span<const std::uint8_t> file) {
    const auto h = ReadHeader(file);
    std::uint64_t least = 0;
    std::uint64_t greatest = 0;
    if (!h || !CfbSizeRange(file, least, greatest) || file.size() < least ||
        file.size() > greatest || file.size() % h->sectorSize != 0) {
        return false;
    }
    const platform::LeReader in(file);
    const std::uint64_t sectorCount = file.size() / h->sectorSize - 1;
    const auto sectorOffset = [&](std::uint32_t sector) {
        return (std::uint64_t{sector} + 1) * h->sectorSize;
    };
    // The FAT sectors' numbers: 109 in the header, the rest in the DIFAT chain, whose sectors
    // each end with the number of the next one.
    std::vector<std::uint32_t> fatSectors;
    fatSectors.reserve(h->fatSectors);
    for (std::size_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < h->fatSectors; ++i) {
        fatSectors.push_back(*in.At<std::uint32_t>(kHeaderDifat + 4 * i));
    }
    std::uint32_t difat = h->firstDifat;
    const std::size_t perDifat = h->sectorSize / 4 - 1;
    // A DIFAT chain that loops would otherwise be followed for as many steps as the header
    // claims: each of its sectors must be a sector of the file, and it ends once the FAT
    // sectors are all named.
    if (h->difatSectors > sectorCount) {
        return false;
    }
    for (std::uint32_t n = 0; n < h->difatSectors && fatSectors.size() < h->fatSectors; ++n) {
        if (difat >= sectorCount) {
            return false;
        }
        const std::uint64_t base = sectorOffset(difat);
        for (std::size_t i = 0; i < perDifat && fatSectors.size() < h->fatSectors; ++i) {
            fatSectors.push_back(*in.At<std::uint32_t>(static_cast<std::size_t>(base + 4 * i)));
        }
        difat = *in.At<std::uint32_t>(static_cast<std::size_t>(base + 4 * perDifat));
    }
    if (fatSectors.size() != h->fatSectors ||
        (h->difatSectors != 0 && difat != kEndOfChain && difat != kFreeSector)) {
        return false;
    }
    std::vector<std::uint32_t> fat;
    fat.reserve(static_cast<std::size_t>(sectorCount));
    for (std::uint32_t fatSector : fatSectors) {
        if (fatSector >= sectorCount) {
            return false;
        }
        const std::uint64_t base = sectorOffset(fatSector);
        for (std::uint32_t i = 0; i < h->sectorSize / 4; ++i) {
            const std::uint32_t entry =
                *in.At<std::uint32_t>(static_cast<std::size_t>(base + 4 * i));
            if (fat.size() < sectorCount) {
                // Inside the file: a sector number inside it, or one of the marks.
                if (entry >= sectorCount && entry != kEndOfChain && entry != kFreeSector &&
                    entry != kFatSector && entry != kDifatSector) {
                    return false;
                }
                fat.push_back(entry);
            } else if (entry != kFreeSector) {
                return false; // a sector past the end in use: the file is longer than this
            }
        }
    }
    // The last sector holds something: otherwise the file would be shorter.
    if (fat.back() == kFreeSector) {
        return false;
    }
    for (std::uint32_t fatSector : fatSectors) {
        if (fat[fatSector] != kFatSector) {
            return false;
        }
    }
    if (!ChainEnds(fat, h->firstDirectory, sectorCount)) {
        return false;
    }
    return h->miniFatSectors == 0 || ChainEnds(fat, h->firstMiniFat, sectorCount);
}
