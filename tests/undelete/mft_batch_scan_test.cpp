// The scan reads the master file table in large pieces; its candidates must be exactly those a
// load of each record alone gives, over tables in fragments, with sparse pieces, with pieces
// past the end of the volume, and with records that straddle two runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ntfs/file_record.h"
#include "ntfs/ntfs_volume.h"
#include "tests/ntfs/image_builder.h"
#include "tests/support/temp_dir.h"
#include "undelete/mft_batch_reader.h"
#include "undelete/ntfs_undel.h"

using namespace ntfs_test;

namespace {

constexpr std::uint32_t kData = 0x80;

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::vector<std::uint64_t> RecordByRecord(const CNTFSVolume& volume) {
    std::vector<std::uint64_t> found;
    const std::uint64_t total = volume.MftData()->QueryDataLength(nullptr) / volume.RecordSize();
    for (std::uint64_t n = 16; n < total; ++n) {
        CFileRecord record(&volume);
        record.SetDeletedOnly(true);
        if (record.LoadRecord(n)) {
            found.push_back(n);
        }
    }
    return found;
}

struct TableCase {
    const char* label;
    std::uint8_t sectorsPerCluster;
    std::uint64_t volumeClusters;
    std::vector<Run> layout;
    // Records placed in the table: deleted ones named after their number, a few in use.
    std::vector<std::uint64_t> deleted;
    std::vector<std::uint64_t> inUse;
    // The deleted records that lie where the table cannot be read (sparse or past the volume).
    std::set<std::uint64_t> unreadable;
};

const TableCase kCases[] = {
    {"4 KiB clusters: a sparse piece and a run past the end of the volume",
     8,
     2048,
     // 32 records, a sparse hole of 16, 1200 records, 8 past the volume, 400 more.
     {{16, 8}, {std::nullopt, 4}, {100, 300}, {100000, 2}, {600, 100}},
     {16, 17, 31, 40, 47, 48, 500, 1023, 1024, 1025, 1247, 1248, 1250, 1255, 1256, 1300, 1655},
     {18, 1022, 1257},
     {40, 47, 1248, 1250, 1255}},
    {"512-byte clusters: records straddle runs of odd lengths",
     1,
     16384,
     {{64, 41}, {3000, 1003}, {std::nullopt, 7}, {9000, 1501}, {200000, 3}, {12000, 1445}},
     // Record 20 spans the first two runs; 522 to 524 lie in the hole and 525 half in it; 1276
     // and 1277 lie (the latter half) past the volume.
     {16,   19,   20,   21,   22,   500,  522,  523,  525,  526, 1021,
      1022, 1024, 1025, 1026, 1030, 1275, 1276, 1277, 1278, 1999},
     {23, 1023},
     {522, 523, 525, 1276, 1277}},
    {"64 KiB clusters: the first piece starts inside a cluster",
     128,
     128,
     {{4, 17}, {40, 16}},
     {16, 63, 64, 1023, 1024, 1087, 1088, 1100, 2111},
     {65},
     {}},
};

TEST(MftBatchScan, CandidatesAreThoseOfARecordByRecordLoad) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        Geometry geometry;
        geometry.sectorsPerClusterByte = c.sectorsPerCluster;
        geometry.clusters = c.volumeClusters;
        geometry.mftCluster = static_cast<std::uint64_t>(*c.layout.front().lcn);
        ImageBuilder builder(geometry);
        builder.SetMftLayout(c.layout);
        for (std::uint64_t n : c.deleted) {
            builder.SetRecord(n,
                              RecordLayout(false, {StdInfo(), FileName(std::to_string(n) + ".doc"),
                                                   ResidentAttribute(kData, Text("r"))}));
        }
        for (std::uint64_t n : c.inUse) {
            builder.SetRecord(n, RecordLayout(true, {StdInfo(), FileName("used.doc")}));
        }
        MemoryImage image(builder.Build());

        CNtfsUndel engine;
        ASSERT_TRUE(engine.ScanVolume(image.Path()));
        const std::vector<std::uint64_t>& batched = engine.DeletedRecords();
        EXPECT_EQ(batched, RecordByRecord(*engine.Volume()));

        // Not a vacuous agreement: every deleted record that can be read is found, and the ones
        // in holes or past the volume are not.
        std::vector<std::uint64_t> want;
        for (std::uint64_t n : c.deleted) {
            if (c.unreadable.count(n) == 0) {
                want.push_back(n);
            }
        }
        EXPECT_EQ(batched, want);

        // The names read during the scan find the records in every kind of piece.
        testsupport::TempDir out;
        for (std::uint64_t n : want) {
            std::vector<std::string> restored;
            EXPECT_TRUE(engine.RestoreByName(out.Path(), std::to_string(n) + ".doc", restored))
                << n;
        }
    }
}

TEST(MftBatchReader, PiecesAreWholeClustersAndRecords) {
    struct Shape {
        std::uint8_t sectorsPerCluster;
        std::uint8_t recordSizeByte;
        std::uint64_t clusters;
        std::uint64_t wantPieceBytes;
    };
    // 4 KiB and 64 KiB clusters, 4 KiB records on 512-byte clusters, and 2 MiB clusters (4096
    // sectors, written as the power 12), where one piece is one cluster.
    const Shape shapes[] = {{8, 0xF6, 4096, 1u << 20},
                            {128, 0xF6, 4096, 1u << 20},
                            {1, 0xF4, 4096, 1u << 20},
                            {0xF4, 0xF6, 8, 2u << 20}};
    for (const Shape& s : shapes) {
        Geometry geometry;
        geometry.sectorsPerClusterByte = s.sectorsPerCluster;
        geometry.recordSizeByte = s.recordSizeByte;
        geometry.clusters = s.clusters;
        ImageBuilder builder(geometry);
        builder.SetMftLayout(
            {{4, std::max<std::uint64_t>(1, (64 * builder.RecordSize()) / builder.ClusterSize())}});
        MemoryImage image(builder.Build());
        CNTFSVolume volume(image.Path());
        ASSERT_TRUE(volume.IsReady());
        MftBatchReader reader(volume, 16, 64);
        EXPECT_EQ(reader.PieceBytes(), s.wantPieceBytes);
        EXPECT_EQ(reader.PieceBytes() % volume.ClusterSize(), 0u);
        EXPECT_EQ(reader.PieceBytes() % volume.RecordSize(), 0u);
        // Outside the range asked for, nothing is read.
        EXPECT_TRUE(reader.Record(15).empty());
        EXPECT_TRUE(reader.Record(64).empty());
        EXPECT_EQ(reader.Record(16).size(), volume.RecordSize());
    }
}

} // namespace
