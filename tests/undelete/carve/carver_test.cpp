// The carver on simulated attacks: documents of every type whose records other files have
// taken are carved from free clusters byte for byte, on volumes of several sector and cluster
// sizes, and nothing else is: not a damaged copy, not a size that no document has, not a type
// without a check.
#include "ntfs/ntfs_volume.h"
#include "tests/undelete/carve/carve_scene.h"
#include "undelete/carve/carver.h"

using namespace testsupport;

namespace {

struct Geometry {
    unsigned sectorSize;
    unsigned clusterSize;
};

TEST(Carver, CarvesEveryDocumentWhoseRecordIsGoneAndNothingElse) {
    if (!ToolsPresent() || CarveDocumentFolder().empty()) {
        GTEST_SKIP() << "mkntfs or the document tools are not installed";
    }
    const Geometry geometries[] = {{512, 512}, {512, 4096}, {4096, 4096}, {512, 65536}};
    for (const Geometry& g : geometries) {
        SCOPED_TRACE("sector " + std::to_string(g.sectorSize) + ", cluster " +
                     std::to_string(g.clusterSize));
        CarveScene attack(g.sectorSize, g.clusterSize);
        ASSERT_TRUE(attack.ok);
        CNTFSVolume volume(attack.scene.image);
        ASSERT_TRUE(volume.IsReady());

        Carver carver(&volume);
        std::map<std::string, std::size_t> tickets;
        for (const auto& [name, bytes] : attack.documents) {
            tickets[name] = carver.Want(name, bytes.size());
        }
        // No JPEG of this size lies anywhere; a text has no check.
        const std::size_t missing = carver.Want("missing.jpg", 3000);
        const std::size_t text = carver.Want("notes.txt", 500);
        std::uint64_t lastDone = 0;
        std::uint64_t lastTotal = 0;
        ASSERT_TRUE(carver.ReadFreeSpace([&](std::uint64_t done, std::uint64_t total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
            return true;
        }));
        EXPECT_EQ(lastDone, lastTotal);
        EXPECT_EQ(carver.Pass().bytesRead, carver.Pass().freeBytes);

        const std::string out = attack.scene.dir / "out";
        for (const auto& [name, bytes] : attack.documents) {
            SCOPED_TRACE(name);
            std::vector<RestoredFile> written;
            const CarveFailure failure = carver.Recover(tickets[name], out, name, written);
            if (name == kBrokenPng || attack.resident.count(name) != 0) {
                EXPECT_EQ(failure, CarveFailure::NotFound);
                EXPECT_TRUE(written.empty());
                continue;
            }
            EXPECT_EQ(failure, CarveFailure::None);
            ASSERT_EQ(written.size(), 1u);
            EXPECT_TRUE(written[0].carved);
            EXPECT_EQ(written[0].size, bytes.size());
            EXPECT_EQ(written[0].clusterCount, (bytes.size() + g.clusterSize - 1) / g.clusterSize);
            EXPECT_EQ(ReadFile(written[0].path), bytes);
            EXPECT_TRUE(attack.RecordReusedAndClustersFree(name, written[0].firstCluster));
        }
        std::vector<RestoredFile> none;
        EXPECT_EQ(carver.Recover(missing, out, "missing.jpg", none), CarveFailure::NotFound);
        EXPECT_EQ(carver.Recover(text, out, "notes.txt", none), CarveFailure::NoCheck);
        EXPECT_TRUE(none.empty());
        // Only the carved documents are in the output: no temporary file is left behind.
        EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(out),
                                                         std::filesystem::directory_iterator())),
                  attack.documents.size() - 1 - attack.resident.size());
        // Volumes with small records hold every document in clusters: there all are carved.
        if (g.sectorSize == 512 && g.clusterSize <= 4096) {
            EXPECT_TRUE(attack.resident.empty());
        }
    }
}

// Two documents alike in type and size are both candidates for each: both are written, as two
// deleted records of one name are.
TEST(Carver, WritesEveryCandidateThatVerifies) {
    if (!ToolsPresent() || CarveDocumentFolder().empty()) {
        GTEST_SKIP() << "mkntfs or the document tools are not installed";
    }
    Scene scene;
    ASSERT_TRUE(scene.ok);
    auto first = CarveDocumentBytes("photo.jpg");
    auto second = first;
    // Another picture of the same size: one quantization value differs.
    second[0x20] ^= 0x01;
    ASSERT_TRUE(CheckJpeg(second));
    ASSERT_TRUE(
        scene.Edit({"put", scene.Original("a.jpg", first), "/a.jpg", "put",
                    scene.Original("b.jpg", second), "/b.jpg", "rm", "/a.jpg", "rm", "/b.jpg"}));
    CNTFSVolume volume(scene.image);
    Carver carver(&volume);
    const std::size_t ticket = carver.Want("photo.jpg", first.size());
    ASSERT_TRUE(carver.ReadFreeSpace({}));
    std::vector<RestoredFile> written;
    EXPECT_EQ(carver.Recover(ticket, scene.dir / "out", "photo.jpg", written), CarveFailure::None);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(std::filesystem::path(written[1].path).filename(), "photo(1).jpg");
    std::set<std::vector<std::uint8_t>> got = {ReadFile(written[0].path),
                                               ReadFile(written[1].path)};
    EXPECT_EQ(got, (std::set<std::vector<std::uint8_t>>{first, second}));
}

} // namespace

// A ZIP and a PDF written in two pieces with a cluster of another file between them: each is
// carved whole, the join proven by its structure, and says where its two pieces lay.
TEST(Carver, JoinsADocumentInTwoPieces) {
    if (!ToolsPresent() || CarveDocumentFolder().empty()) {
        GTEST_SKIP() << "mkntfs or the document tools are not installed";
    }
    struct Case {
        const char* file;
        unsigned clusterSize;
        // Clusters in all, and in the first piece: a copy one cluster at a time keeps a small file
        // in its record at first, so the first piece of a PDF of three has two.
        std::uint64_t pieces;
        std::uint64_t firstPiece;
    };
    for (const Case& c : {Case{"streamed.xlsx", 4096, 2, 1}, Case{"pieces.pdf", 512, 3, 2}}) {
        SCOPED_TRACE(c.file);
        Scene scene(512, c.clusterSize);
        ASSERT_TRUE(scene.ok);
        const auto bytes = CarveDocumentBytes(c.file);
        ASSERT_EQ((bytes.size() + c.clusterSize - 1) / c.clusterSize, c.pieces);
        // One cluster at a time, the cluster after each piece kept by no file: allocated.
        ASSERT_TRUE(scene.Edit({"put-fragmented", scene.Original(c.file, bytes),
                                std::string("/") + c.file, "rm", std::string("/") + c.file}));
        CNTFSVolume volume(scene.image);
        Carver carver(&volume);
        const std::size_t ticket = carver.Want(c.file, bytes.size());
        // A document of that type and size that lies nowhere, in pieces or not.
        const std::size_t absent = carver.Want(c.file, bytes.size() + 1);
        ASSERT_TRUE(carver.ReadFreeSpace({}));
        std::vector<RestoredFile> written;
        EXPECT_EQ(carver.Recover(ticket, scene.dir / "out", c.file, written), CarveFailure::None);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(ReadFile(written[0].path), bytes);
        EXPECT_EQ(written[0].firstPieceClusters, c.firstPiece);
        EXPECT_EQ(written[0].clusterCount, c.pieces);
        EXPECT_GT(written[0].secondCluster, written[0].firstCluster + c.firstPiece);
        std::vector<RestoredFile> none;
        EXPECT_EQ(carver.Recover(absent, scene.dir / "out", c.file, none), CarveFailure::NotFound);
        EXPECT_TRUE(none.empty());
    }
}
