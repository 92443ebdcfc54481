// The deleted-file engine on the volumes victims have: every sector size from 512 to 4096
// bytes, clusters from 512 bytes to 64 KB, fragmented and compressed files, hard links, names
// spread over extension records, and files deleted the way Windows deletes them. Every restored
// file is compared with its original and with what The Sleuth Kit's icat reads from the image.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "ntfs/file_record.h"
#include "ntfs/ntfs_volume.h"
#include "tests/ntfs/tsk_oracle.h"
#include "tests/undelete/undelete_scene.h"

using namespace testsupport;

namespace {

struct VolumeGeometry {
    unsigned sector;
    unsigned cluster;
};

// Each sector size with its smallest cluster and a larger one; 64 KB clusters on 512- and
// 4096-byte sectors.
constexpr VolumeGeometry kGeometries[] = {
    {512, 512},   {512, 4096},   {512, 65536}, {1024, 1024},  {1024, 8192},
    {2048, 2048}, {2048, 16384}, {4096, 4096}, {4096, 32768}, {4096, 65536},
};

// NTFS compresses only on volumes with clusters of at most 4 KB.
constexpr unsigned kMaxCompressedCluster = 4096;

// Text that LZNT1 shrinks, with a run of zeros long enough to leave whole units sparse.
std::vector<std::uint8_t> CompressibleText(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    const char* words[] = {"ransom ", "note ", "document ", "quarterly report\n", "salve "};
    std::vector<std::uint8_t> out;
    while (out.size() < size) {
        const char* w = words[rng() % 5];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(size);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(size / 3),
              out.begin() + static_cast<std::ptrdiff_t>(size / 3 + 160 * 1024), 0);
    return out;
}

struct Volume {
    VolumeGeometry geometry{};
    std::unique_ptr<Scene> scene;
    std::map<std::string, std::string> deletedPath; // restore name -> its path when in use
    bool compressed = false;
};

// Files on every volume: name, size (0 means made otherwise), how they are put and deleted.
class NtfsUndelVolumes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!ToolsPresent()) {
            return;
        }
        s_volumes = new std::vector<Volume>();
        for (const VolumeGeometry& g : kGeometries) {
            s_volumes->push_back(Make(g));
        }
    }
    static void TearDownTestSuite() {
        delete s_volumes;
        s_volumes = nullptr;
    }

    static Volume Make(const VolumeGeometry& g) {
        Volume v;
        v.geometry = g;
        v.scene = std::make_unique<Scene>(g.sector, g.cluster);
        if (!v.scene->ok) {
            return v;
        }
        Scene& s = *v.scene;
        unsigned seed = g.sector * 131 + g.cluster;
        std::vector<std::string> c = {"mkdir", "/docs"};
        auto put = [&](const std::string& name, std::vector<std::uint8_t> bytes,
                       const char* how = "put", const std::string& folder = "/docs/") {
            c.insert(c.end(), {how, s.Original(name, bytes), folder + name});
            v.deletedPath[name] = folder + name;
        };
        // Resident data that crosses the record's first update sequence slot (offset 510).
        put("resident.txt", RandomBytes(600, seed++));
        put("plain.bin", RandomBytes(3 * g.cluster + 100, seed++));
        put("fragmented.bin", RandomBytes(7 * g.cluster + 1, seed++), "put-fragmented");
        // A file known by two names; the restore asks for the second.
        put("first-name.txt", RandomBytes(2 * g.cluster, seed++));
        c.insert(c.end(), {"link", "/docs/first-name.txt", "/docs/second-name.txt"});
        s.originals["second-name.txt"] = s.originals["first-name.txt"];
        v.deletedPath["second-name.txt"] = "/docs/first-name.txt";
        // So many names that they spill into extension records through an attribute list.
        put("many-names.txt", RandomBytes(5000, seed++));
        for (int i = 0; i < 100; ++i) {
            c.insert(c.end(), {"link", "/docs/many-names.txt",
                               "/docs/another name of the file number " + std::to_string(i)});
        }
        v.compressed = g.cluster <= kMaxCompressedCluster;
        if (v.compressed) {
            c.insert(c.end(), {"mkdir-compressed", "/zip"});
            put("text.txt", CompressibleText(400 * 1024 + 17, seed++), "put", "/zip/");
            // Random bytes do not compress: their units are stored as they are.
            put("random.bin", RandomBytes(70000, seed++), "put", "/zip/");
            put("small.txt", RandomBytes(200, seed++), "put", "/zip/");
        }
        // Windows-style deletion for some, libntfs-3g's own for the others.
        for (const char* windows : {"resident.txt", "first-name.txt", "many-names.txt"}) {
            c.insert(c.end(), {"rm-windows", std::string("/docs/") + windows});
        }
        for (const char* ntfs3g : {"plain.bin", "fragmented.bin"}) {
            c.insert(c.end(), {"rm", std::string("/docs/") + ntfs3g});
        }
        if (v.compressed) {
            c.insert(c.end(), {"rm-windows", "/zip/text.txt", "rm", "/zip/random.bin", "rm-windows",
                               "/zip/small.txt"});
        }
        if (!s.Edit(c)) {
            s.ok = false;
        }
        return v;
    }

    static std::vector<Volume>* s_volumes;
};

std::vector<Volume>* NtfsUndelVolumes::s_volumes = nullptr;

TEST_F(NtfsUndelVolumes, EveryDeletedFileComesBackByteForByteAsIcatReadsIt) {
    if (s_volumes == nullptr) {
        GTEST_SKIP() << "mkntfs is not installed";
    }
    BoxesInstalled boxes(std::make_shared<ScriptedBoxes>());
    for (Volume& v : *s_volumes) {
        SCOPED_TRACE("-s " + std::to_string(v.geometry.sector) + " -c " +
                     std::to_string(v.geometry.cluster));
        ASSERT_TRUE(v.scene->ok);
        CNtfsUndel engine;
        ASSERT_TRUE(engine.ScanVolume(v.scene->image));
        ASSERT_NE(engine.Volume(), nullptr);
        EXPECT_EQ(engine.Volume()->SectorSize(), v.geometry.sector);
        EXPECT_EQ(engine.Volume()->ClusterSize(), v.geometry.cluster);
        // Every candidate is a record The Sleuth Kit sees as free; extension records are not
        // candidates even when free.
        const auto free = TskFreeRecords(v.scene->image);
        for (std::uint64_t n : engine.DeletedRecords()) {
            EXPECT_TRUE(free.count(n)) << "record " << n;
        }
        for (const auto& [name, original] : v.scene->originals) {
            SCOPED_TRACE(name);
            const std::string out = v.scene->dir / ("out-" + name);
            std::filesystem::create_directories(out);
            RestoreReport report;
            ASSERT_TRUE(engine.RestoreByName(out, name, report));
            ASSERT_EQ(report.restored.size(), 1u);
            const RestoredFile& file = report.restored[0];
            EXPECT_EQ(file.size, original.size());
            const auto restored = ReadFile(file.path);
            EXPECT_TRUE(restored == original) << "restored bytes differ from the original";
            const auto icat = RecordedOutput(
                "icat", [&] { return ntfs_test::Icat(v.scene->image, 0, file.recordNumber); });
            ASSERT_TRUE(icat.has_value());
            EXPECT_TRUE(*icat == std::string(restored.begin(), restored.end()))
                << "icat reads other bytes from record " << file.recordNumber;
            if (name == "many-names.txt") {
                // Each extension record is loaded once: every name appears once, as istat
                // lists them.
                const std::string istat =
                    Capture("istat '" + v.scene->image + "' " + std::to_string(file.recordNumber));
                std::size_t names = 0;
                for (std::size_t at = istat.find("Type: $FILE_NAME"); at != std::string::npos;
                     at = istat.find("Type: $FILE_NAME", at + 1)) {
                    ++names;
                }
                CFileRecord record(engine.Volume());
                record.SetAttrMask(0x87);
                ASSERT_TRUE(record.LoadRecord(file.recordNumber) && record.ParseAttributes());
                EXPECT_EQ(static_cast<std::size_t>(record.AttrList(2).Count()), names);
                EXPECT_GE(names, 101u);
            }
        }
    }
}

TEST(NtfsUndelMbr, FoundInsideAnMbrDiskOf4096ByteSectors) {
    if (!ToolsPresent()) {
        GTEST_SKIP() << "mkntfs is not installed";
    }
    // A -s 4096 volume as partition 1 of a disk whose MBR counts 4096-byte sectors, the way
    // Windows partitions a 4Kn disk: it starts at sector 256, byte 1 MiB.
    Scene scene(4096, 4096);
    ASSERT_TRUE(scene.ok);
    const std::string host = scene.Original("fragmented.bin", RandomBytes(7 * 4096 + 1, 5));
    ASSERT_TRUE(scene.Edit({"put-fragmented", host, "/fragmented.bin", "rm", "/fragmented.bin"}));
    const auto volume = ReadFile(scene.image);
    constexpr std::uint32_t kStart = 256;
    std::vector<std::uint8_t> disk(kStart * 4096, 0);
    const auto sectors = static_cast<std::uint32_t>(volume.size() / 4096);
    disk[0x1BE + 4] = 0x07;
    for (int i = 0; i < 4; ++i) {
        disk[0x1BE + 8 + i] = static_cast<std::uint8_t>(kStart >> (8 * i));
        disk[0x1BE + 12 + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
    }
    disk[0x1FE] = 0x55;
    disk[0x1FF] = 0xAA;
    disk.insert(disk.end(), volume.begin(), volume.end());
    const std::string path = scene.dir / "disk4k.img";
    WriteFile(path, disk);
    EXPECT_NE(Capture("mmls -b 4096 '" + path + "' 2>/dev/null").find("0000000256"),
              std::string::npos)
        << "The Sleuth Kit finds the partition at sector 256";

    BoxesInstalled boxes(std::make_shared<ScriptedBoxes>());
    CNtfsUndel engine;
    ASSERT_TRUE(engine.ScanVolume(path));
    EXPECT_EQ(engine.Volume()->VolumeStart(), kStart * 4096u);
    const std::string out = scene.dir / "out-disk4k";
    std::filesystem::create_directories(out);
    RestoreReport report;
    ASSERT_TRUE(engine.RestoreByName(out, "fragmented.bin", report));
    ASSERT_EQ(report.restored.size(), 1u);
    EXPECT_TRUE(ReadFile(report.restored[0].path) == scene.originals["fragmented.bin"]);
}

// The clusters of `inode`'s unnamed $DATA as istat lists them.
std::vector<std::uint64_t> IstatClusters(const std::string& image, std::uint64_t inode) {
    std::istringstream lines(Capture("istat '" + image + "' " + std::to_string(inode)));
    std::vector<std::uint64_t> clusters;
    std::string line;
    bool inData = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Type: ", 0) == 0) {
            inData = line.find("$DATA (128-") != std::string::npos;
            continue;
        }
        std::istringstream numbers(line);
        std::uint64_t n = 0;
        while (inData && numbers >> n) {
            clusters.push_back(n);
        }
    }
    return clusters;
}

TEST(NtfsUndelEvidence, PartlyReusedClustersAreCountedFromTheAllocationBitmap) {
    if (!ToolsPresent()) {
        GTEST_SKIP() << "mkntfs is not installed";
    }
    // The deleted file's 40 clusters are freed; the next file takes 15 of them.
    Scene scene;
    ASSERT_TRUE(scene.ok);
    const std::string big = scene.Original("big.bin", RandomBytes(40 * 4096, 7));
    const std::string later = scene.Original("later.bin", RandomBytes(15 * 4096, 8));
    ASSERT_TRUE(scene.Edit({"put", big, "/big.bin", "rm", "/big.bin", "put", later, "/later.bin"}));

    BoxesInstalled boxes(std::make_shared<ScriptedBoxes>());
    CNtfsUndel engine;
    ASSERT_TRUE(engine.ScanVolume(scene.image));
    RestoreReport report;
    ASSERT_TRUE(engine.RestoreByName(scene.dir / "out", "big.bin", report));
    ASSERT_EQ(report.restored.size(), 1u);
    const RestoredFile& file = report.restored[0];

    const auto clusters = IstatClusters(scene.image, file.recordNumber);
    ASSERT_EQ(clusters.size(), 40u);
    // `blkls -a -l` lists every allocated cluster as "number|a".
    std::set<std::uint64_t> allocatedNow;
    std::istringstream lines(Capture("blkls -a -l '" + scene.image + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 2 && line.compare(line.size() - 2, 2, "|a") == 0 &&
            std::isdigit(static_cast<unsigned char>(line[0]))) {
            allocatedNow.insert(std::stoull(line));
        }
    }
    ASSERT_FALSE(allocatedNow.empty());
    std::uint64_t allocated = 0;
    for (std::uint64_t c : clusters) {
        allocated += allocatedNow.count(c);
    }
    EXPECT_TRUE(file.allocationKnown);
    EXPECT_EQ(file.clusterCount, 40u);
    EXPECT_EQ(file.clustersNowAllocated, allocated);
    EXPECT_GT(allocated, 0u) << "the scene must reuse some of the clusters";
    EXPECT_LT(allocated, 40u) << "and leave some free";
    // What was copied is what the clusters hold now, as icat reads it.
    const auto restored = ReadFile(file.path);
    const auto icat =
        RecordedOutput("icat", [&] { return ntfs_test::Icat(scene.image, 0, file.recordNumber); });
    ASSERT_TRUE(icat.has_value());
    EXPECT_TRUE(*icat == std::string(restored.begin(), restored.end()));
}

TEST(NtfsUndelFragmentedTable, RecordsInTheTablesLaterPiecesAreFound) {
    if (!ToolsPresent()) {
        GTEST_SKIP() << "mkntfs is not installed";
    }
    // The table grows in 300 one-run steps, so its runs no longer fit in record 0: the later
    // ones move to an extension record named by record 0's attribute list. The deleted file's
    // record lies beyond what record 0's own piece covers.
    Scene scene;
    ASSERT_TRUE(scene.ok);
    const std::string late = scene.Original("late.bin", RandomBytes(50000, 11));
    ASSERT_TRUE(scene.Edit({"mkdir", "/many", "fragment-mft", "/many", "300", "put", late,
                            "/late.bin", "rm", "/late.bin"}));
    const std::string table = Capture("istat '" + scene.image + "' 0");
    std::size_t dataPieces = 0;
    for (std::size_t at = table.find("Type: 128-"); at != std::string::npos;
         at = table.find("Type: 128-", at + 1)) {
        ++dataPieces;
    }
    ASSERT_GE(dataPieces, 2u) << "the scene must split the table's $DATA";

    BoxesInstalled boxes(std::make_shared<ScriptedBoxes>());
    CNtfsUndel engine;
    ASSERT_TRUE(engine.ScanVolume(scene.image));
    RestoreReport report;
    ASSERT_TRUE(engine.RestoreByName(scene.dir / "out", "late.bin", report));
    ASSERT_EQ(report.restored.size(), 1u);
    EXPECT_GT(report.restored[0].recordNumber, 2000u);
    const auto restored = ReadFile(report.restored[0].path);
    EXPECT_TRUE(restored == scene.originals["late.bin"]);
    // Every record The Sleuth Kit sees as free is examined: the count covers the whole table.
    const auto free = TskFreeRecords(scene.image);
    EXPECT_TRUE(free.count(report.restored[0].recordNumber));
    EXPECT_EQ(
        std::set<std::uint64_t>(engine.DeletedRecords().begin(), engine.DeletedRecords().end()),
        free);
}

} // namespace
