// Byte-by-byte NTFS volume images for the reader's tests and fuzz seeds.
#include "tests/ntfs/image_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#ifdef _WIN32
#include <atomic>
#include <filesystem>
#include <fstream>
#include <process.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ntfs_test {

namespace {

// Writes little-endian, low byte first, so Put16 with 0x1234 stores 0x34 and then 0x12. Put32 and
// Put64 follow the same pattern.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) {
        b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
void Put64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
// Rounds up to the next multiple of 8, so 0x1A becomes 0x20 and 0x20 stays 0x20.
std::size_t Align8(std::size_t v) {
    return (v + 7) & ~std::size_t{7};
}

// Returns the fewest bytes that hold v unsigned, at least 1 and at most 8. For example, 0 and 14
// need 1 byte, and 0x100 needs 2.
unsigned UnsignedBytes(std::uint64_t v) {
    unsigned n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) {
        ++n;
    }
    return n;
}
// Returns the fewest bytes whose two's-complement range holds v. For example, 96 needs 1 byte, 128
// and -200 need 2, and anything outside 7 bytes gets 8.
unsigned SignedBytes(std::int64_t v) {
    for (unsigned n = 1; n < 8; ++n) {
        const std::int64_t lo = -(std::int64_t{1} << (8 * n - 1));
        const std::int64_t hi = (std::int64_t{1} << (8 * n - 1)) - 1;
        if (v >= lo && v <= hi) {
            return n;
        }
    }
    return 8;
}

} // namespace

// Each run starts with a header byte whose low nibble is the size of the length field and whose
// high nibble is the size of the offset field. The offset is the signed distance from the previous
// run's start cluster. For {{4,2},{100,14}} this gives 11 02 04, then 11 0E 60 (96 = 100 - 4),
// then the closing 00.
Bytes EncodeRuns(const std::vector<Run>& runs) {
    Bytes out;
    std::int64_t previous = 0;
    for (const Run& run : runs) {
        const unsigned l = UnsignedBytes(run.clusters);
        unsigned f = 0;
        std::int64_t delta = 0;
        // A run without a start cluster gets an offset size of 0 and leaves previous alone, so the
        // next run's delta is still measured from the last placed run.
        if (run.lcn) {
            delta = *run.lcn - previous;
            f = SignedBytes(delta);
            previous = *run.lcn;
        }
        out.push_back(static_cast<std::uint8_t>((f << 4) | l));
        for (unsigned i = 0; i < l; ++i) {
            out.push_back(static_cast<std::uint8_t>(run.clusters >> (8 * i)));
        }
        for (unsigned i = 0; i < f; ++i) {
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(delta) >> (8 * i)));
        }
    }
    out.push_back(0);
    return out;
}

// Each byte of the text becomes one UTF-16LE unit with a high byte of 0, so "a.txt" gives 10
// bytes.
Bytes Utf16(const std::string& text) {
    Bytes out;
    for (const char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// Resident attribute layout: a 0x18-byte header, then the name, then the value at the next
// multiple of 8, with the total also rounded to 8. An unnamed 0x48-byte value sits at 0x18 in 0x60
// bytes; the name "stream" (12 bytes) moves the value to 0x28.
Attribute ResidentAttribute(std::uint32_t type, const Bytes& value, const std::string& name) {
    const Bytes wideName = Utf16(name);
    const std::size_t valueOffset = Align8(0x18 + wideName.size());
    Bytes b(Align8(valueOffset + value.size()), 0);
    Put32(b, 0x00, type);
    // The header fields are the total length at 0x04, the non-resident flag at 0x08, the name
    // length in units at 0x09, the name offset at 0x0A, the value length at 0x10 and the value
    // offset at 0x14.
    Put32(b, 0x04, static_cast<std::uint32_t>(b.size()));
    b[0x08] = 0;
    b[0x09] = static_cast<std::uint8_t>(name.size());
    Put16(b, 0x0A, 0x18);
    Put32(b, 0x10, static_cast<std::uint32_t>(value.size()));
    Put16(b, 0x14, static_cast<std::uint16_t>(valueOffset));
    std::copy(wideName.begin(), wideName.end(), b.begin() + 0x18);
    std::copy(value.begin(), value.end(), b.begin() + static_cast<std::ptrdiff_t>(valueOffset));
    return {type, b};
}

// Non-resident attribute layout: a 0x40-byte header with the start and last VCN at 0x10 and 0x18,
// the runs offset at 0x20, and the allocated, data and initialised sizes at 0x28, 0x30 and 0x38.
// The name comes next and the runs start at the next multiple of 8.
Attribute NonResidentAttribute(std::uint32_t type, const Bytes& runs, std::uint64_t startVcn,
                               std::uint64_t lastVcn, std::uint64_t allocatedSize,
                               std::uint64_t dataSize, const std::string& name) {
    const Bytes wideName = Utf16(name);
    const std::size_t runsOffset = Align8(0x40 + wideName.size());
    Bytes b(Align8(runsOffset + runs.size()), 0);
    Put32(b, 0x00, type);
    Put32(b, 0x04, static_cast<std::uint32_t>(b.size()));
    b[0x08] = 1;
    b[0x09] = static_cast<std::uint8_t>(name.size());
    Put16(b, 0x0A, 0x40);
    Put64(b, 0x10, startVcn);
    Put64(b, 0x18, lastVcn);
    Put16(b, 0x20, static_cast<std::uint16_t>(runsOffset));
    Put64(b, 0x28, allocatedSize);
    Put64(b, 0x30, dataSize);
    // The initialised size is set equal to the data size.
    Put64(b, 0x38, dataSize);
    std::copy(wideName.begin(), wideName.end(), b.begin() + 0x40);
    std::copy(runs.begin(), runs.end(), b.begin() + static_cast<std::ptrdiff_t>(runsOffset));
    return {type, b};
}

// A 0x48-byte standard information value that is zero except for the file flags at 0x20, which the
// tests set to 0x0800 or 0x4000.
Attribute StdInfo(std::uint32_t fileFlags) {
    Bytes value(0x48, 0);
    Put32(value, 0x20, fileFlags);
    return ResidentAttribute(0x10, value);
}

// File name value: the parent reference at 0, the name length in units at 0x40, the namespace at
// 0x41 and the name from 0x42, so the value is 0x42 plus twice the length; every other field stays
// 0.
Attribute FileName(const std::string& name, std::uint8_t nameSpace, std::uint64_t parent) {
    const Bytes wide = Utf16(name);
    Bytes value(0x42 + wide.size(), 0);
    Put64(value, 0x00, parent);
    value[0x40] = static_cast<std::uint8_t>(name.size());
    value[0x41] = nameSpace;
    std::copy(wide.begin(), wide.end(), value.begin() + 0x42);
    return ResidentAttribute(0x30, value);
}

// A 12-byte volume information value with the major version at byte 8 and the minor version at
// byte 9.
Attribute VolumeInformation(std::uint8_t major, std::uint8_t minor) {
    Bytes value(12, 0);
    value[8] = major;
    value[9] = minor;
    return ResidentAttribute(0x70, value);
}

Attribute VolumeName(const std::string& label) {
    return ResidentAttribute(0x60, Utf16(label));
}

Bytes AttrListValue(const std::vector<AttrListEntry>& entries) {
    Bytes out;
    for (const AttrListEntry& e : entries) {
        // Each entry occupies its declared step; a step of 0 still leaves a readable block.
        Bytes b(std::max<std::size_t>(32, e.length), 0);
        // The declared length is written unchanged even when it is below 32, and the record number
        // is split into its low 32 bits at 0x10 and the next 16 bits at 0x14.
        Put32(b, 0x00, e.type);
        Put16(b, 0x04, e.length);
        Put32(b, 0x10, static_cast<std::uint32_t>(e.recordNumber));
        Put16(b, 0x14, static_cast<std::uint16_t>(e.recordNumber >> 32));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A sectors-per-cluster byte above 0x80 is read as a power of two: 0xF4 means 2^12 sectors. A
// positive record size byte counts clusters, and a negative one gives 2^-n bytes, so 0xF6 gives
// 1024.
ImageBuilder::ImageBuilder(Geometry geometry) : m_geometry(geometry) {
    std::uint64_t spc = geometry.sectorsPerClusterByte;
    if (spc > 0x80) {
        spc = std::uint64_t{1} << (256 - spc);
    }
    m_clusterSize = static_cast<std::uint32_t>(spc * geometry.sectorSize);
    const auto recordByte = static_cast<std::int8_t>(geometry.recordSizeByte);
    m_recordSize = recordByte > 0      ? static_cast<std::uint32_t>(recordByte) * m_clusterSize
                   : -recordByte <= 16 ? (std::uint32_t{1} << -recordByte)
                                       : 0;
    // A size the reader must refuse still gets laid out as 1 KB records, so that only the
    // boot sector byte is wrong.
    if (m_recordSize < 512 || m_recordSize > (1u << 16)) {
        m_recordSize = 1024;
    }
    // By default the table is one extent that holds 64 records, rounded up to whole clusters: 64
    // records of 1024 bytes fill 16 clusters of 4096.
    const std::uint64_t mftBytes = 64ull * m_recordSize;
    m_mftLayout = {{static_cast<std::int64_t>(geometry.mftCluster),
                    (mftBytes + m_clusterSize - 1) / m_clusterSize}};
}

// A number set again replaces its earlier layout and keeps its place; a new number is appended.
void ImageBuilder::SetRecord(std::uint64_t n, RecordLayout layout) {
    for (auto& [number, existing] : m_records) {
        if (number == n) {
            existing = std::move(layout);
            return;
        }
    }
    m_records.emplace_back(n, std::move(layout));
}

void ImageBuilder::SetMftLayout(std::vector<Run> extents) {
    m_mftLayout = std::move(extents);
}

// Both kinds of write are only queued here. Build applies them after the table is laid out,
// cluster writes first and then patches, each in the order given, so later writes overwrite
// earlier ones.
void ImageBuilder::WriteClusters(std::uint64_t lcn, const Bytes& bytes) {
    m_clusterWrites.emplace_back(lcn, bytes);
}

void ImageBuilder::Patch(std::uint64_t offset, const Bytes& bytes) {
    m_patches.emplace_back(offset, bytes);
}

// Describes the current table extents as record 0's data attribute, so the reader can find the
// table through its own runs. The last VCN is one below the cluster total, and both sizes cover
// whole clusters.
Attribute ImageBuilder::MftDataAttribute() const {
    std::uint64_t clusters = 0;
    for (const Run& r : m_mftLayout) {
        clusters += r.clusters;
    }
    return NonResidentAttribute(0x80, EncodeRuns(m_mftLayout), 0, clusters - 1,
                                clusters * m_clusterSize, clusters * m_clusterSize);
}

Bytes ImageBuilder::BuildRecord(const RecordLayout& layout) const {
    // Update sequence slots lie every 512 bytes, whatever the sector size.
    constexpr std::size_t kStride = 512;
    // A 1024-byte record has 2 strides, so the array holds 3 slots, the key plus one per stride.
    const std::size_t sectors = m_recordSize / kStride;
    Bytes r(m_recordSize, 0);
    std::memcpy(r.data(), layout.badMagic ? "BAAD" : "FILE", 4);
    const std::uint16_t usa = layout.updateSequenceOffset.value_or(0x30);
    Put16(r, 0x04, usa);
    Put16(r, 0x06, layout.updateSequenceCount.value_or(static_cast<std::uint16_t>(sectors + 1)));
    // Sequence number 1 at 0x10 and link count 1 at 0x12.
    Put16(r, 0x10, 1);
    Put16(r, 0x12, 1);
    // The attributes always start after a default-size array: 0x30 + 6 rounds up to 0x38 for 1024
    // bytes. An overridden first attribute offset changes only the header field, not where the
    // attributes go.
    const std::size_t first = Align8(0x30 + 2 * (sectors + 1));
    Put16(r, 0x14, layout.firstAttributeOffset.value_or(static_cast<std::uint16_t>(first)));
    Put16(r, 0x16, layout.inUse ? 1 : 0);
    Put64(r, 0x20, layout.baseRecord);
    std::size_t pos = first;
    for (const Attribute& a : layout.attributes) {
        if (pos + a.bytes.size() > r.size()) {
            throw std::runtime_error("attributes do not fit in the record");
        }
        std::copy(a.bytes.begin(), a.bytes.end(), r.begin() + static_cast<std::ptrdiff_t>(pos));
        pos += a.bytes.size();
    }
    // The 0xFFFFFFFF end marker takes 8 bytes. It is left out when asked for, or when fewer than 8
    // bytes remain, and the bytes-used field at 0x18 counts it.
    if (!layout.noEndMarker && pos + 8 <= r.size()) {
        Put32(r, pos, 0xFFFFFFFF);
        pos += 8;
    }
    Put32(r, 0x18, static_cast<std::uint32_t>(pos));
    Put32(r, 0x1C, m_recordSize);
    // Fix-up: the last two bytes of each sector move to the update sequence array and the
    // sector ends in the key.
    constexpr std::uint16_t kKey = 0x0001;
    // The fix-up runs after all content is written, so the saved tail bytes are the record's own.
    // When the array would not fit, no stride gets the key and no bytes are saved.
    if (usa + 2 * (sectors + 1) <= r.size()) {
        Put16(r, usa, kKey);
        for (std::size_t i = 0; i < sectors; ++i) {
            const std::size_t tail = (i + 1) * kStride - 2;
            r[usa + 2 + 2 * i] = r[tail];
            r[usa + 3 + 2 * i] = r[tail + 1];
            Put16(r, tail, layout.tornSector == i ? 0xBEEF : kKey);
        }
    }
    return r;
}

Bytes ImageBuilder::Build() const {
    // The boot sector fields: bytes per sector at 0x0B, sectors per cluster at 0x0D, total sectors
    // minus one at 0x28, the table's cluster at 0x30, the mirror's cluster at 0x38, and the record
    // and index block size bytes at 0x40 and 0x44.
    Bytes image(m_geometry.clusters * m_clusterSize, 0);
    // Boot sector.
    image[0] = 0xEB;
    image[1] = 0x52;
    image[2] = 0x90;
    std::memcpy(image.data() + 3, "NTFS    ", 8);
    Put16(image, 0x0B, m_geometry.sectorSize);
    image[0x0D] = m_geometry.sectorsPerClusterByte;
    image[0x15] = 0xF8;
    Put64(image, 0x28, m_geometry.clusters * (m_clusterSize / m_geometry.sectorSize) - 1);
    Put64(image, 0x30, m_geometry.mftCluster);
    Put64(image, 0x38, m_geometry.mftCluster + 1);
    image[0x40] = m_geometry.recordSizeByte;
    image[0x44] = m_geometry.indexBlockSizeByte;
    Put16(image, 0x1FE, 0xAA55);

    // The master file table as one logical byte array, then spread over its extents.
    std::uint64_t mftClusters = 0;
    for (const Run& r : m_mftLayout) {
        mftClusters += r.clusters;
    }
    Bytes mft(mftClusters * m_clusterSize, 0);
    // A record whose slot lies beyond the table's size is dropped without error; with the default
    // 64-record table, record 64 is dropped.
    auto place = [&](std::uint64_t n, const RecordLayout& layout) {
        const Bytes rec = BuildRecord(layout);
        if ((n + 1) * m_recordSize <= mft.size()) {
            std::copy(rec.begin(), rec.end(),
                      mft.begin() + static_cast<std::ptrdiff_t>(n * m_recordSize));
        }
    };
    // Records 0 and 3 get defaults, the table's own entry with its data runs and a volume record,
    // unless the test sets those numbers itself.
    bool have0 = false;
    bool have3 = false;
    for (const auto& [n, layout] : m_records) {
        have0 = have0 || n == 0;
        have3 = have3 || n == 3;
    }
    if (!have0) {
        place(0, RecordLayout{true, {StdInfo(), FileName("$MFT"), MftDataAttribute()}});
    }
    if (!have3) {
        place(3,
              RecordLayout{true,
                           {StdInfo(), FileName("$Volume"), VolumeName("Test"),
                            VolumeInformation(m_geometry.majorVersion, m_geometry.minorVersion)}});
    }
    for (const auto& [n, layout] : m_records) {
        place(n, layout);
    }
    // The table's bytes are copied extent by extent. The logical offset advances even for runs
    // without a start cluster or that do not fit in the image, so the following extents keep their
    // positions: with {{4,2},{100,14}}, logical bytes 0 to 8191 go to cluster 4 and bytes 8192
    // onwards to cluster 100.
    std::uint64_t logical = 0;
    for (const Run& r : m_mftLayout) {
        const std::uint64_t bytes = r.clusters * m_clusterSize;
        if (r.lcn) {
            const std::uint64_t at = static_cast<std::uint64_t>(*r.lcn) * m_clusterSize;
            if (at + bytes <= image.size()) {
                std::copy(mft.begin() + static_cast<std::ptrdiff_t>(logical),
                          mft.begin() + static_cast<std::ptrdiff_t>(logical + bytes),
                          image.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        logical += bytes;
    }
    for (const auto& [lcn, bytes] : m_clusterWrites) {
        const std::uint64_t at = lcn * m_clusterSize;
        if (at + bytes.size() > image.size()) {
            throw std::runtime_error("cluster write beyond the volume");
        }
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    for (const auto& [offset, bytes] : m_patches) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return image;
}

// Places the volume at startSector times sectorSize and describes it in the first partition entry
// at 0x1BE, with the type at +4, the starting sector at +8 and the sector count at +12.
Bytes WrapInMbr(const Bytes& volume, std::uint32_t startSector, std::uint8_t type,
                std::uint32_t sectorSize) {
    const std::size_t start = std::size_t{startSector} * sectorSize;
    Bytes disk(start + volume.size(), 0);
    const std::size_t e = 0x1BE;
    disk[e + 4] = type;
    Put32(disk, e + 8, startSector);
    Put32(disk, e + 12, static_cast<std::uint32_t>(volume.size() / sectorSize));
    Put16(disk, 0x1FE, 0xAA55);
    std::copy(volume.begin(), volume.end(), disk.begin() + static_cast<std::ptrdiff_t>(start));
    return disk;
}

// Builds a disk with a protective MBR entry of type 0xEE that covers everything after sector 0, a
// header at LBA 1 that points to 128 entries of 128 bytes from LBA 2, and the volume from
// firstLba. Entry numbers start at 1.
Bytes WrapInGpt(const Bytes& volume, std::uint64_t firstLba, std::uint32_t number) {
    const std::uint64_t volumeSectors = (volume.size() + 511) / 512;
    const std::uint64_t totalSectors = firstLba + volumeSectors + 34;
    Bytes disk(totalSectors * 512, 0);
    // Protective MBR.
    disk[0x1BE + 4] = 0xEE;
    Put32(disk, 0x1BE + 8, 1);
    Put32(disk, 0x1BE + 12, static_cast<std::uint32_t>(totalSectors - 1));
    Put16(disk, 0x1FE, 0xAA55);
    // Header at LBA 1, entries from LBA 2.
    std::memcpy(disk.data() + 512, "EFI PART", 8);
    Put32(disk, 512 + 0x08, 0x00010000);
    Put32(disk, 512 + 0x0C, 92);
    Put64(disk, 512 + 0x18, 1);
    Put64(disk, 512 + 0x48, 2);
    Put32(disk, 512 + 0x50, 128);
    Put32(disk, 512 + 0x54, 128);
    static const std::uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    // Entry number n is 128 bytes per entry after the start of LBA 2, so entry 1 is at byte 1024.
    const std::size_t entry = 2 * 512 + std::size_t{number - 1} * 128;
    std::memcpy(disk.data() + entry, kBasicData, 16);
    disk[entry + 16] = 1; // unique GUID, any non-zero value
    Put64(disk, entry + 0x20, firstLba);
    // The last LBA is inclusive, hence the minus one.
    Put64(disk, entry + 0x28, firstLba + volumeSectors - 1);
    std::copy(volume.begin(), volume.end(),
              disk.begin() + static_cast<std::ptrdiff_t>(firstLba * 512));
    return disk;
}

#ifdef _WIN32
// Windows has no memory-backed file with a path: the image goes to a temporary file of its own,
// removed with it.
MemoryImage::MemoryImage(const Bytes& bytes) {
    // The process id and a per-process counter keep images from parallel processes and from
    // several images in one process on separate paths.
    static std::atomic<unsigned> counter{0};
    const std::string name = "ntfs-test-image-" + std::to_string(_getpid()) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".img";
    m_path = (std::filesystem::temp_directory_path() / name).string();
    // The stream is closed when the constructor returns, so the file is complete before anything
    // opens it by path.
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("writing the image failed");
    }
}

MemoryImage::~MemoryImage() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}
#else
// The image lives in an anonymous memory file. MFD_CLOEXEC keeps the descriptor out of any program
// the tests exec, and the /proc path lets code that opens images by name read it.
MemoryImage::MemoryImage(const Bytes& bytes) {
    m_fd = memfd_create("ntfs-test-image", MFD_CLOEXEC);
    if (m_fd < 0) {
        throw std::runtime_error("memfd_create failed");
    }
    std::size_t done = 0;
    // write can accept fewer bytes than asked, so the loop continues from where the last call
    // stopped until every byte is written.
    while (done < bytes.size()) {
        const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            throw std::runtime_error("writing the image failed");
        }
        done += static_cast<std::size_t>(n);
    }
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
}

MemoryImage::~MemoryImage() {
    // Closing the descriptor releases the memory file once nothing else holds it open.
    if (m_fd >= 0) {
        close(m_fd);
    }
}
#endif

} // namespace ntfs_test
