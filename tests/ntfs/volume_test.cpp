// Opening volumes: boot sector geometry (sane and absurd), version, record 0, and finding the
// volume on MBR and GPT disks.
#include "ntfs/attr_base.h"
#include "platform/raw_device.h"
#include "tests/ntfs/test_volume.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ntfs_test;

// One row of the geometry table; the four sizes are checked only when ready is true. patchAt0x0B
// overwrites the bytes from offset 0x0B: the two-byte little-endian sector size, then the
// sectors-per-cluster byte at 0x0D. So {0x00, 0x02, 0x08} means 512-byte sectors and 8 sectors per
// cluster.
struct GeometryCase {
    const char* name;
    Geometry geometry;
    Bytes patchAt0x0B; // raw bytes over the sector size field onwards, when not empty
    bool ready;
    std::uint16_t sectorSize;
    std::uint32_t clusterSize;
    std::uint32_t recordSize;
    std::uint32_t indexBlockSize;
};

// Builds a geometry from raw boot-sector bytes. The defaults give 256 clusters of 512-byte sectors
// with the MFT at cluster 4, so with 8 sectors per cluster the expected MftOffset is 4 × 4096 =
// 16384.
Geometry G(std::uint8_t spc, std::uint8_t record, std::uint8_t index, std::uint64_t clusters = 256,
           std::uint16_t sector = 512) {
    Geometry g;
    g.sectorsPerClusterByte = spc;
    g.recordSizeByte = record;
    g.indexBlockSizeByte = index;
    g.clusters = clusters;
    g.sectorSize = sector;
    g.mftCluster = 4;
    return g;
}

TEST(VolumeGeometry, Table) {
    // A sectors-per-cluster byte of 0xF4 is read as the exponent −12: 2^12 sectors of 512 bytes is
    // 2 MiB, the 2 << 20 expected below. In this row index byte 0xF4 gives 4096 and record byte
    // 0xF6 gives 2^10 = 1024.
    Geometry twoMeg = G(0xF4, 0xF6, 0xF4, 8);
    twoMeg.mftCluster = 1;
    // Worked sizes for the other rows: record byte 1 means one cluster, 4096 bytes. As record or
    // index bytes, 0x80 is −128 and 0xE0 is −32, both below −31. 0x20 is 32 clusters of 4096, 128
    // KiB, and 0xF8 is 2^8 = 256 bytes. Patch {0x01, 0x02, 0x08} is sector size 513, and
    // sectors-per-cluster byte 0xE0 asks for 2^32 sectors.
    const GeometryCase cases[] = {
        {"usual 4 KB clusters", G(8, 0xF6, 1), {}, true, 512, 4096, 1024, 4096},
        {"2 MB clusters stored as an exponent", twoMeg, {}, true, 512, 2 << 20, 1024, 4096},
        {"0x80 is still a plain count: 64 KB clusters",
         G(0x80, 0xF6, 0xF4, 16),
         {},
         true,
         512,
         65536,
         1024,
         4096},
        {"record size in clusters", G(8, 1, 1), {}, true, 512, 4096, 4096, 4096},
        {"index block by exponent", G(8, 0xF6, 0xF6), {}, true, 512, 4096, 1024, 1024},
        {"4 KB sectors", G(1, 0xF4, 1, 256, 4096), {}, true, 4096, 4096, 4096, 4096},
        {"sectors per cluster 0", G(8, 0xF6, 1), {0x00, 0x02, 0x00}, false, 0, 0, 0, 0},
        {"sector size 0", G(8, 0xF6, 1), {0x00, 0x00, 0x08}, false, 0, 0, 0, 0},
        {"sector size not a power of two", G(8, 0xF6, 1), {0x01, 0x02, 0x08}, false, 0, 0, 0, 0},
        {"record size byte below -31", G(8, 0x80, 1), {}, false, 0, 0, 0, 0},
        {"index size byte below -31", G(8, 0xF6, 0xE0), {}, false, 0, 0, 0, 0},
        {"record larger than 64 KB", G(8, 0x20, 1), {}, false, 0, 0, 0, 0},
        {"1 KB records on 4 KB sectors (a clone onto a 4Kn disk)",
         G(1, 0xF6, 1, 256, 4096),
         {},
         true,
         4096,
         4096,
         1024,
         4096},
        {"record smaller than an update sequence stride", G(8, 0xF8, 1), {}, false, 0, 0, 0, 0},
        {"cluster exponent beyond 2 MB", G(8, 0xF6, 1), {0x00, 0x02, 0xE0}, false, 0, 0, 0, 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder builder(c.geometry);
        if (!c.patchAt0x0B.empty()) {
            builder.Patch(0x0B, c.patchAt0x0B);
        }
        Bytes image;
        try {
            image = builder.Build();
        } catch (const std::exception&) {
            // The geometry is too odd for the builder to lay records out; a bare boot sector
            // still tells whether the volume refuses it.
            image.assign(1 << 20, 0);
            Bytes boot = ImageBuilder(G(8, 0xF6, 1)).Build();
            std::copy(boot.begin(), boot.begin() + 512, image.begin());
            image[0x0D] = c.geometry.sectorsPerClusterByte;
            image[0x40] = c.geometry.recordSizeByte;
            image[0x44] = c.geometry.indexBlockSizeByte;
        }
        auto opened = OpenImage(image);
        EXPECT_EQ(opened.volume->IsReady(), c.ready);
        if (c.ready) {
            EXPECT_EQ(opened.volume->SectorSize(), c.sectorSize);
            EXPECT_EQ(opened.volume->ClusterSize(), c.clusterSize);
            EXPECT_EQ(opened.volume->RecordSize(), c.recordSize);
            EXPECT_EQ(opened.volume->IndexBlockSize(), c.indexBlockSize);
            // The MFT must start mftCluster whole clusters in, so a wrong cluster size also shows
            // up here.
            EXPECT_EQ(opened.volume->MftOffset(), c.geometry.mftCluster * c.clusterSize);
            // 0x0301 packs major version 3 and minor 1 into one value, as the version 1.2 case
            // below reads back 0x0102.
            EXPECT_EQ(opened.volume->Version(), 0x0301);
            EXPECT_NE(opened.volume->MftData(), nullptr);
        }
    }
}

TEST(VolumeOpen, RefusalsAndPartialStates) {
    {
        SCOPED_TRACE("not NTFS");
        ImageBuilder builder;
        // Overwrites the eight-byte name at offset 3, where an NTFS boot sector names its file
        // system, so the sector no longer claims NTFS.
        builder.Patch(3, {'E', 'X', 'F', 'A', 'T', ' ', ' ', ' '});
        auto opened = OpenImage(builder.Build());
        EXPECT_FALSE(opened.volume->IsReady());
        EXPECT_EQ(opened.volume->Device(), nullptr) << "the device is closed again";
    }
    {
        SCOPED_TRACE("version 1.2");
        Geometry g;
        g.majorVersion = 1;
        g.minorVersion = 2;
        // An unsupported version refuses the volume but keeps the device open and the version
        // readable, unlike the non-NTFS case, where the device is closed again.
        auto opened = OpenImage(ImageBuilder(g).Build());
        EXPECT_FALSE(opened.volume->IsReady());
        EXPECT_NE(opened.volume->Device(), nullptr);
        EXPECT_EQ(opened.volume->Version(), 0x0102);
    }
    {
        SCOPED_TRACE("record 3 torn");
        ImageBuilder builder;
        // Record 3 carries the volume information here. Tearing sector 1 of it leaves the version
        // unread (0) and the volume refused.
        RecordLayout layout{true, {StdInfo(), VolumeInformation(3, 1)}};
        layout.tornSector = 1;
        builder.SetRecord(3, layout);
        auto opened = OpenImage(builder.Build());
        EXPECT_FALSE(opened.volume->IsReady());
        EXPECT_EQ(opened.volume->Version(), 0);
    }
    {
        SCOPED_TRACE("record 0 without $DATA");
        ImageBuilder builder;
        // With record 0 lacking $DATA, or unreadable in the next case, the volume is still ready:
        // readiness does not depend on record 0, which only leaves MftData and MftRecord null.
        builder.SetRecord(0, RecordLayout{true, {StdInfo(), FileName("$MFT")}});
        auto opened = OpenImage(builder.Build());
        EXPECT_TRUE(opened.volume->IsReady());
        EXPECT_EQ(opened.volume->MftData(), nullptr);
        EXPECT_EQ(opened.volume->MftRecord(), nullptr);
    }
    {
        SCOPED_TRACE("record 0 unreadable");
        ImageBuilder builder;
        RecordLayout layout{true, {StdInfo()}};
        layout.badMagic = true;
        builder.SetRecord(0, layout);
        auto opened = OpenImage(builder.Build());
        EXPECT_TRUE(opened.volume->IsReady());
        EXPECT_EQ(opened.volume->MftData(), nullptr);
        EXPECT_EQ(opened.volume->MftRecord(), nullptr);
    }
    {
        SCOPED_TRACE("missing path");
        // Opened by a path that does not exist, the volume reports not ready rather than failing
        // the test.
        CNTFSVolume volume("/nonexistent/ntfs/image");
        EXPECT_FALSE(volume.IsReady());
    }
    {
        SCOPED_TRACE("device shorter than a boot sector");
        // 100 bytes is shorter than a 512-byte boot sector.
        auto opened = OpenImage(Bytes(100, 0));
        EXPECT_FALSE(opened.volume->IsReady());
    }
}

// Partition 0 asks the volume to find the first NTFS partition itself. A nonzero value names an
// entry, counted from 1 as the rows show (MBR entry 1 at sector 128, GPT entry 3).
struct PartitionCase {
    const char* name;
    Bytes disk;
    int partition;
    bool ready;
    std::uint64_t volumeStart;
};

TEST(VolumePartitions, Table) {
    const Bytes volume = ImageBuilder().Build();
    const Bytes volume4k = ImageBuilder(G(1, 0xF6, 1, 256, 4096)).Build();
    // The volume at sector 2048 first becomes entry 1. A second copy is then appended and entry 2
    // is pointed at it.
    Bytes twoPartitions = WrapInMbr(volume, 2048);
    {
        // Partition 1: a small FAT-typed area before the NTFS volume, which becomes partition 2.
        twoPartitions.resize(twoPartitions.size() + volume.size());
        std::copy(volume.begin(), volume.end(),
                  twoPartitions.end() - static_cast<std::ptrdiff_t>(volume.size()));
        const std::uint32_t secondStart =
            static_cast<std::uint32_t>((twoPartitions.size() - volume.size()) / 512);
        // 0x1BE and 0x1CE are the first two 16-byte MBR partition entries. In each, byte 4 is the
        // type, bytes 8 to 11 the start sector and bytes 12 to 15 the sector count, little-endian.
        const std::size_t e1 = 0x1BE, e2 = 0x1CE;
        // Entry 1 gets a FAT type and its first sector is zeroed, so neither its type nor its
        // content says NTFS.
        twoPartitions[e1 + 4] = 0x0B;
        std::memset(twoPartitions.data() + 2048 * 512, 0, 512); // partition 1 is not NTFS
        twoPartitions[e2 + 4] = 0x07;
        for (int i = 0; i < 4; ++i) {
            twoPartitions[e2 + 8 + i] = static_cast<std::uint8_t>(secondStart >> (8 * i));
            twoPartitions[e2 + 12 + i] =
                static_cast<std::uint8_t>((volume.size() / 512) >> (8 * i));
        }
    }
    // Byte offset of the appended copy, which auto-detection must report as VolumeStart.
    const std::uint64_t secondOffset = twoPartitions.size() - volume.size();
    // Row offsets: 128 × 512 = 65536 and 256 × 4096 = 1048576. The 0x83 row shows detection reads
    // boot sectors, not type bytes. The last row shows the MBR counts in the disk's 4096-byte
    // sectors even when the volume inside uses 512-byte ones.
    const PartitionCase cases[] = {
        {"bare volume", volume, 0, true, 0},
        {"MBR, first NTFS partition", WrapInMbr(volume, 128), 0, true, 65536},
        {"MBR, partition named", WrapInMbr(volume, 128), 1, true, 65536},
        {"MBR, no such partition", WrapInMbr(volume, 128), 2, false, 0},
        {"MBR, partition type is not consulted", WrapInMbr(volume, 63, 0x83), 0, true, 63 * 512},
        {"GPT, first NTFS partition", WrapInGpt(volume, 2048), 0, true, 2048 * 512},
        {"GPT, third entry", WrapInGpt(volume, 40, 3), 0, true, 40 * 512},
        {"GPT, named third entry", WrapInGpt(volume, 40, 3), 3, true, 40 * 512},
        {"GPT, empty entry named", WrapInGpt(volume, 40, 3), 1, false, 0},
        {"MBR, second partition is the NTFS one", twoPartitions, 0, true, secondOffset},
        {"MBR, named non-NTFS partition", twoPartitions, 1, false, 0},
        {"bare volume with a partition number", volume, 1, false, 0},
        {"MBR counting 4096-byte sectors", WrapInMbr(volume4k, 256, 0x07, 4096), 0, true,
         256 * 4096},
        {"MBR counting 4096-byte sectors, partition named", WrapInMbr(volume4k, 256, 0x07, 4096), 1,
         true, 256 * 4096},
        {"512-byte volume on a disk of 4096-byte sectors", WrapInMbr(volume, 256, 0x07, 4096), 0,
         true, 256 * 4096},
    };
    for (const PartitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = OpenImage(c.disk, c.partition);
        EXPECT_EQ(opened.volume->IsReady(), c.ready);
        if (c.ready) {
            EXPECT_EQ(opened.volume->VolumeStart(), c.volumeStart);
            // Loading record 3 shows reads are shifted by VolumeStart, not only that a boot sector
            // was found.
            CFileRecord record(opened.volume.get());
            EXPECT_TRUE(record.LoadRecord(3));
        }
    }
}

TEST(VolumePartitions, NoReadPassesTheEndOfThePartition) {
    // The partition table gives the volume half the clusters its boot sector claims; the other
    // half belongs to whatever follows. Clusters there are outside the volume.
    ImageBuilder builder;
    // Cluster 200 lies past the 128 clusters the partition allows, yet its bytes exist on the disk
    // image, so only the partition bound can refuse a read there.
    builder.WriteClusters(200, Bytes(4096, 0x5A));
    Bytes disk = WrapInMbr(builder.Build(), 128);
    // 1024 sectors of 512 bytes is 512 KiB, which is 128 clusters of 4096, half the builder's 256.
    const std::uint32_t halfSectors = 128 * 8;
    for (int i = 0; i < 4; ++i) {
        disk[0x1BE + 12 + i] = static_cast<std::uint8_t>(halfSectors >> (8 * i));
    }
    auto opened = OpenImage(disk);
    ASSERT_TRUE(opened.volume->IsReady());
    // Size and cluster count follow the partition entry, not the boot sector's larger count.
    EXPECT_EQ(opened.volume->VolumeSize(), halfSectors * 512u);
    EXPECT_EQ(opened.volume->ClusterCount(), 128u);
    std::uint8_t byte = 0;
    EXPECT_TRUE(opened.volume->ReadVolumeBytes(127 * 4096, &byte, 1));
    EXPECT_FALSE(opened.volume->ReadVolumeBytes(200 * 4096, &byte, 1));
    // A two-byte read starting on the last byte crosses the end and fails whole; no partial read
    // is done.
    EXPECT_FALSE(opened.volume->ReadVolumeBytes(halfSectors * 512 - 1, &byte, 2));
}

TEST(RawDevice, ReadsExactlyOrFails) {
    Bytes bytes(10000);
    // i × 13 truncated to a byte varies from position to position, so a read from the wrong offset
    // shows up as a mismatch.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13);
    }
    MemoryImage image(bytes);
    auto device = platform::RawDevice::OpenReadOnly(image.Path());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Size(), bytes.size());
    std::uint8_t buffer[200];
    // 9800 + 200 ends exactly at the 10000-byte end, which must still succeed.
    ASSERT_TRUE(device->ReadAt(9800, buffer, 200));
    EXPECT_TRUE(std::equal(buffer, buffer + 200, bytes.begin() + 9800));
    EXPECT_FALSE(device->ReadAt(9801, buffer, 200)) << "a short read is a failure";
    // Offset plus length overflows 64 bits here; the read must fail instead of wrapping to a small
    // offset.
    EXPECT_FALSE(device->ReadAt(~0ull - 10, buffer, 20));
    // A zero-length read succeeds.
    EXPECT_TRUE(device->ReadAt(123, buffer, 0));
    EXPECT_EQ(platform::RawDevice::OpenReadOnly("/nonexistent"), nullptr);
    // A directory can be opened by path, so this checks the device refuses anything that is not a
    // readable file or device.
    EXPECT_EQ(platform::RawDevice::OpenReadOnly("/tmp"), nullptr) << "a directory is no device";
}

} // namespace
