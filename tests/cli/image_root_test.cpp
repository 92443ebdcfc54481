// docsalve-cli with an NTFS image as ROOT: the walk reads the volume itself. Checked against
// The Sleuth Kit (the containers `fls` lists in use) and against a run over the same files
// taken out with `icat`, on a bare volume, MBR and GPT disk images and an E01 copy, and on a
// volume whose names were made hostile.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/ntfs/tsk_oracle.h"
#include "tests/support/containers.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from file to file and do not compress to nothing.
std::string Document(const std::string& seed, std::size_t size) {
    std::string out;
    std::uint32_t x = 2166136261u;
    for (const char c : seed) {
        x = (x ^ static_cast<std::uint8_t>(c)) * 16777619u;
    }
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += static_cast<char>('a' + (x >> 16) % 26);
    }
    return out;
}

struct RunResult {
    int exitStatus = -1;
    // Container path inside the volume ("/Users/ann/report.docx.WNCRY") -> statuses in order.
    std::map<std::string, std::vector<std::string>> statuses;
    // Output path below the output folder -> its bytes.
    std::map<std::string, std::string> outputs;
};

// Runs the CLI with `args` then ROOT and OUTPUT, and gathers its results; `prefix` is cut from
// every container path.
RunResult RunCli(std::vector<std::string> args, const std::string& root, const std::string& out,
                 const std::string& prefix) {
    RunResult result;
    const std::string json = out + ".json";
    args.insert(args.end(), {"--keep-tree", "--large", "yes", "--json", json, root, out});
    result.exitStatus = RunProgram(DOCSALVE_CLI_PATH, args, out + ".txt", true);
    std::ifstream lines(json);
    std::string line;
    while (std::getline(lines, line)) {
        const auto object = nlohmann::json::parse(line);
        if (object["type"] != "result") {
            continue;
        }
        std::string container = object["container"];
        EXPECT_EQ(container.rfind(prefix, 0), 0u) << container;
        result.statuses[container.substr(prefix.size())].push_back(object["status"]);
    }
    if (fs::exists(out)) {
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_regular_file()) {
                result.outputs[fs::relative(entry.path(), out).string()] =
                    ReadAll(entry.path().string());
            }
        }
    }
    return result;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void Put(std::string& b, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        b[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// `volume` placed at sector 2048 of a disk image with an MBR (one NTFS partition) or a GPT
// (a small empty partition first, then the NTFS one as partition 2).
void WriteDisk(const std::string& volume, const std::string& disk, bool gpt) {
    const std::string bytes = ReadAll(volume);
    const std::uint64_t start = 2048;
    const std::uint64_t sectors = bytes.size() / 512;
    std::string head(start * 512, '\0');
    head[510] = '\x55';
    head[511] = '\xAA';
    if (!gpt) {
        head[446 + 4] = 0x07;
        Put(head, 446 + 8, start, 4);
        Put(head, 446 + 12, sectors, 4);
    } else {
        head[446 + 4] = '\xEE';
        Put(head, 446 + 8, 1, 4);
        Put(head, 446 + 12, 0xFFFFFFFF, 4);
        // Partition entries at LBA 2: 128 entries of 128 bytes.
        std::string entries(128 * 128, '\0');
        static const std::array<std::uint8_t, 16> kBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9,
                                                                0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6,
                                                                0xB7, 0x26, 0x99, 0xC7};
        for (int n = 0; n < 2; ++n) {
            std::copy(kBasicData.begin(), kBasicData.end(), entries.begin() + n * 128);
            entries[n * 128 + 16] = static_cast<char>(n + 1); // a unique partition GUID
        }
        Put(entries, 0 * 128 + 0x20, 64, 8);
        Put(entries, 0 * 128 + 0x28, 127, 8);
        Put(entries, 1 * 128 + 0x20, start, 8);
        Put(entries, 1 * 128 + 0x28, start + sectors - 1, 8);
        std::string header(92, '\0');
        header.replace(0, 8, "EFI PART");
        Put(header, 0x08, 0x00010000, 4);
        Put(header, 0x0C, 92, 4);
        Put(header, 0x18, 1, 8);
        Put(header, 0x20, start + sectors + 33, 8);
        Put(header, 0x28, 34, 8);
        Put(header, 0x30, start + sectors - 1, 8);
        Put(header, 0x48, 2, 8);
        Put(header, 0x50, 128, 4);
        Put(header, 0x54, 128, 4);
        Put(header, 0x58,
            Crc32(reinterpret_cast<const std::uint8_t*>(entries.data()), entries.size()), 4);
        Put(header, 0x10, Crc32(reinterpret_cast<const std::uint8_t*>(header.data()), 92), 4);
        head.replace(512, header.size(), header);
        head.replace(1024, entries.size(), entries);
    }
    WriteAll(disk, head + bytes + std::string(64 * 512, '\0'));
}

bool MakeVolume(const std::string& image, std::uint64_t bytes, const std::string& log) {
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, bytes);
    return RunProgram("/usr/sbin/mkntfs", {"-F", "-Q", "-q", "-c", "4096", image}, log, true) == 0;
}

// The volume every test here reads, made once: a tree several levels deep with containers
// for the demo key (they decrypt) and for a foreign key (their originals were deleted on the
// volume, one the way Windows deletes, one not at all), ordinary files, a RECYCLER folder,
// non-ASCII names, one name in several folders, a hard link, a compressed folder and a folder
// of 400 files whose index lies in index blocks.
class ImageRoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists("/usr/sbin/mkntfs") || !ntfs_test::RunCommand("command -v fls")) {
            return;
        }
        s_dir = std::make_unique<TempDir>();
        const TempDir& dir = *s_dir;
        s_image = dir / "volume.img";
        ASSERT_TRUE(MakeVolume(s_image, 64u << 20, dir / "mkntfs.log"));
        std::vector<std::string> edit = {s_image};
        for (const char* folder :
             {"/Users", "/Users/ann", "/Users/ann/Documents", "/Users/ann/Documents/Deep",
              "/Users/bob", "/RECYCLER", "/Big", "/Отчёты"}) {
            edit.insert(edit.end(), {"mkdir", folder});
        }
        edit.insert(edit.end(), {"mkdir-compressed", "/Packed"});
        int n = 0;
        // Deletions come last, so that no later file takes over a deleted record.
        std::vector<std::string> deletions;
        // Writes a document and its container into the volume; with `deleteHow` the document
        // itself too, deleted again that way.
        auto container = [&](const std::string& path, bool demoKey, std::size_t size,
                             const char* deleteHow = nullptr) {
            const std::string host = dir / ("doc" + std::to_string(++n));
            WriteAll(host, Document(path, size));
            ASSERT_TRUE(MakeContainer(demoKey ? DemoPublicKey() : ForeignPublicKey(), host,
                                      host + ".WNCRY"));
            edit.insert(edit.end(), {"put", host + ".WNCRY", path + ".WNCRY"});
            s_originals[path] = ReadAll(host);
            if (deleteHow != nullptr) {
                edit.insert(edit.end(), {"put", host, path});
                deletions.insert(deletions.end(), {deleteHow, path});
            }
        };
        container("/Users/ann/Documents/report.docx", true, 12345);
        container("/Users/bob/report.docx", true, 777);
        container("/Users/ann/Documents/Deep/ledger.csv", false, 9000, "rm");
        container("/Отчёты/отчёт.txt", false, 20000, "rm-windows");
        container("/Packed/plan.odt", true, 70000);
        container("/RECYCLER/old.docx", true, 100);
        container("/Big/budget.xlsx", true, 5000);
        container("/Big/lost.xls", false, 3000);
        const std::string plain = dir / "plain.txt";
        WriteAll(plain, "just a file\n");
        for (int i = 0; i < 400; ++i) {
            edit.insert(edit.end(), {"put", plain, "/Big/file-" + std::to_string(i) + ".txt"});
        }
        edit.insert(edit.end(),
                    {"put", plain, "/Users/ann/notes.txt", "link",
                     "/Users/ann/Documents/report.docx.WNCRY", "/Users/shared-report.docx.WNCRY"});
        edit.insert(edit.end(), deletions.begin(), deletions.end());
        ASSERT_EQ(RunProgram(NTFS_EDIT_PATH, edit, dir / "edit.log", true), 0)
            << ReadAll(dir / "edit.log");
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        if (!s_dir) {
            GTEST_SKIP() << "mkntfs or The Sleuth Kit is not installed";
        }
    }

    static std::unique_ptr<TempDir> s_dir;
    static std::string s_image;
    static std::map<std::string, std::string> s_originals;
};
std::unique_ptr<TempDir> ImageRoot::s_dir;
std::string ImageRoot::s_image;
std::map<std::string, std::string> ImageRoot::s_originals;

TEST_F(ImageRoot, FindsTheContainersTheSleuthKitListsInUse) {
    const auto files = ntfs_test::ListFiles(s_image, 0);
    ASSERT_TRUE(files.has_value());
    std::set<std::string> expected;
    for (const auto& file : *files) {
        const bool container =
            file.path.size() > 6 && file.path.compare(file.path.size() - 6, 6, ".WNCRY") == 0;
        if (container && file.path.rfind("RECYCLER/", 0) != 0) {
            expected.insert("/" + file.path);
        }
    }
    ASSERT_EQ(expected.size(), 8u); // the hard link is a container of its own
    const TempDir work;
    const RunResult run = RunCli({}, s_image, work / "out", s_image + ":");
    EXPECT_EQ(run.exitStatus, 1); // lost.xls has no original anywhere
    std::set<std::string> found;
    for (const auto& [container, statuses] : run.statuses) {
        found.insert(container);
    }
    EXPECT_EQ(found, expected);

    const std::map<std::string, std::vector<std::string>> want = {
        {"/Users/ann/Documents/report.docx.WNCRY", {"decrypted"}},
        {"/Users/shared-report.docx.WNCRY", {"decrypted"}},
        {"/Users/bob/report.docx.WNCRY", {"decrypted"}},
        {"/Users/ann/Documents/Deep/ledger.csv.WNCRY", {"restored"}},
        {"/Отчёты/отчёт.txt.WNCRY", {"restored"}},
        {"/Packed/plan.odt.WNCRY", {"decrypted"}},
        {"/Big/budget.xlsx.WNCRY", {"decrypted"}},
        {"/Big/lost.xls.WNCRY", {"not_recovered"}},
    };
    EXPECT_EQ(run.statuses, want);
    for (const auto& [path, bytes] : s_originals) {
        if (path.rfind("/RECYCLER", 0) == 0 || path == "/Big/lost.xls") {
            continue;
        }
        SCOPED_TRACE(path);
        EXPECT_EQ(run.outputs.at(path.substr(1)), bytes);
    }
}

TEST_F(ImageRoot, GivesWhatARunOverTheSameFilesTakenOutGives) {
    // The volume's in-use files taken out with icat into a folder tree, walked as a mounted
    // volume would be, with the deleted originals looked for on the same image.
    const TempDir work;
    const std::string tree = work / "tree";
    const auto files = ntfs_test::ListFiles(s_image, 0);
    ASSERT_TRUE(files.has_value());
    for (const auto& file : *files) {
        // The plain files of /Big give no result: taking them out would only take time.
        if (file.path.rfind("$", 0) == 0 || file.path.rfind("Big/file-", 0) == 0) {
            continue;
        }
        const auto bytes = ntfs_test::Icat(s_image, 0, file.inode);
        ASSERT_TRUE(bytes.has_value()) << file.path;
        WriteAll(tree + "/" + file.path, *bytes);
    }
    const RunResult fromImage = RunCli({}, s_image, work / "from-image", s_image + ":");
    const RunResult fromFiles = RunCli({"--device", s_image}, tree, work / "from-files", tree);
    EXPECT_EQ(fromImage.exitStatus, fromFiles.exitStatus);
    EXPECT_EQ(fromImage.statuses, fromFiles.statuses);
    EXPECT_EQ(fromImage.outputs, fromFiles.outputs);
    EXPECT_FALSE(fromImage.outputs.empty());
}

TEST_F(ImageRoot, WholeDiskImagesAndE01GiveTheSameResults) {
    const TempDir work;
    const RunResult bare = RunCli({}, s_image, work / "bare", s_image + ":");
    ASSERT_FALSE(bare.statuses.empty());
    WriteDisk(s_image, work / "mbr.img", false);
    WriteDisk(s_image, work / "gpt.img", true);
    struct Case {
        const char* label;
        std::string root;
        std::vector<std::string> options;
    };
    std::vector<Case> cases = {
        {"MBR, first NTFS partition", work / "mbr.img", {}},
        {"MBR, partition 1", work / "mbr.img", {"--partition", "1"}},
        {"GPT, partition 2", work / "gpt.img", {"--partition", "2"}},
        {"GPT, first NTFS partition", work / "gpt.img", {}},
    };
    if (ntfs_test::RunCommand("command -v ewfacquire")) {
        ASSERT_TRUE(ntfs_test::RunCommand(
            "ewfacquire -u -q -c none -S 16MiB -t " + ntfs_test::ShellQuote(work / "disk") + " " +
            ntfs_test::ShellQuote(work / "mbr.img") + " >/dev/null 2>&1"));
        // Several segment files: the image is split, and all of them are read.
        EXPECT_TRUE(fs::exists(work / "disk.E02"));
        cases.push_back({"E01 of the MBR disk", work / "disk.E01", {}});
        // A first segment whose others are gone is refused with the reason.
        fs::create_directories(work / "lone");
        fs::copy_file(work / "disk.E01", work / "lone/disk.E01");
        EXPECT_EQ(RunProgram(DOCSALVE_CLI_PATH, {work / "lone/disk.E01", work / "lone/out"},
                             work / "lone.txt", true),
                  2);
        EXPECT_NE(ReadAll(work / "lone.txt").find("segment file"), std::string::npos)
            << ReadAll(work / "lone.txt");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = work / ("out-" + std::to_string(&c - cases.data()));
        const RunResult run = RunCli(c.options, c.root, out, c.root + ":");
        EXPECT_EQ(run.exitStatus, bare.exitStatus) << ReadAll(out + ".txt");
        EXPECT_EQ(run.statuses, bare.statuses);
        EXPECT_EQ(run.outputs, bare.outputs);
    }
    // A partition that holds no NTFS volume is refused before anything is written.
    EXPECT_EQ(RunProgram(DOCSALVE_CLI_PATH,
                         {"--partition", "1", work / "gpt.img", work / "refused"}, work / "r.txt",
                         true),
              2);
    EXPECT_NE(ReadAll(work / "r.txt").find("holds no NTFS volume"), std::string::npos);
    EXPECT_FALSE(fs::exists(work / "refused"));
}

// Replaces every occurrence of `from` (UTF-16LE) in the image by `to`, of the same length;
// the number of places changed.
int PatchName(const std::string& image, const std::u16string& from, const std::u16string& to) {
    auto utf16 = [](const std::u16string& s) {
        std::string out;
        for (const char16_t c : s) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
        return out;
    };
    std::string bytes = ReadAll(image);
    const std::string a = utf16(from);
    const std::string b = utf16(to);
    int count = 0;
    for (std::size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + 1)) {
        bytes.replace(at, a.size(), b);
        ++count;
    }
    WriteAll(image, bytes);
    return count;
}

TEST(ImageRootHostile, NamesFromTheImageNeverLeadOutOfTheOutputFolder) {
    if (!fs::exists("/usr/sbin/mkntfs")) {
        GTEST_SKIP() << "mkntfs is not installed";
    }
    const TempDir work;
    const std::string image = work / "hostile.img";
    ASSERT_TRUE(MakeVolume(image, 16u << 20, work / "mkntfs.log"));
    const std::string host = work / "doc";
    WriteAll(host, Document("hostile", 3000));
    ASSERT_TRUE(MakeContainer(DemoPublicKey(), host, host + ".WNCRY"));
    // Placeholders of the hostile names' lengths, patched afterwards in both the file records
    // and the folder indexes.
    ASSERT_EQ(RunProgram(NTFS_EDIT_PATH,
                         {image, "mkdir", "/QZ", "mkdir", "/QZ/QY", "put", host + ".WNCRY",
                          "/QZ/QY/QQQQQQQQ.WNCRY", "put", host + ".WNCRY", "/QXQXQXQXQXQX.WNCRY",
                          "put", host + ".WNCRY", "/QWQW.WNCRY"},
                         work / "edit.log", true),
              0);
    EXPECT_EQ(PatchName(image, u"QZ", u".."), 2);
    EXPECT_EQ(PatchName(image, u"QY", u".."), 2);
    EXPECT_EQ(PatchName(image, u"QQQQQQQQ", u"../../x1"), 2);
    EXPECT_EQ(PatchName(image, u"QXQXQXQXQXQX", std::u16string(u"a\nb\x1b[2J\0/cde", 12)), 2);
    EXPECT_EQ(PatchName(image, u"QWQW", u"/etc"), 2);

    const std::string sandbox = work / "sandbox";
    fs::create_directories(sandbox);
    const RunResult run = RunCli({}, image, sandbox + "/out", image + ":");
    EXPECT_EQ(run.exitStatus, 0) << ReadAll(sandbox + "/out.txt");
    const std::map<std::string, std::vector<std::string>> want = {
        {"/%2E%2E/%2E%2E/..%2F..%2Fx1.WNCRY", {"decrypted"}},
        {"/a%0Ab%1B[2J%00%2Fcde.WNCRY", {"decrypted"}},
        {"/%2Fetc.WNCRY", {"decrypted"}},
    };
    EXPECT_EQ(run.statuses, want);
    // Everything written lies inside the output folder, under the escaped names.
    const std::set<std::string> outputs = [&] {
        std::set<std::string> names;
        for (const auto& [path, bytes] : run.outputs) {
            EXPECT_EQ(bytes, ReadAll(host));
            names.insert(path);
        }
        return names;
    }();
    EXPECT_EQ(outputs, (std::set<std::string>{"%2E%2E/%2E%2E/..%2F..%2Fx1", "a%0Ab%1B[2J%00%2Fcde",
                                              "%2Fetc"}));
    std::set<std::string> sandboxEntries;
    for (const auto& entry : fs::directory_iterator(sandbox)) {
        sandboxEntries.insert(entry.path().filename().string());
    }
    EXPECT_EQ(sandboxEntries, (std::set<std::string>{"out", "out.json", "out.txt"}));
    EXPECT_FALSE(fs::exists(work / "x1"));
    // What a terminal shows holds no control character.
    const std::string text = ReadAll(sandbox + "/out.txt");
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

} // namespace

namespace {

TEST(ImageRootHostile, AVolumeWhoseRootCannotBeListedIsRefused) {
    if (!fs::exists("/usr/sbin/mkntfs")) {
        GTEST_SKIP() << "mkntfs is not installed";
    }
    const TempDir work;
    const std::string image = work / "broken.img";
    ASSERT_TRUE(MakeVolume(image, 16u << 20, work / "mkntfs.log"));
    // Record 5, the root folder, loses its "FILE" magic.
    std::string bytes = ReadAll(image);
    auto le = [&](std::size_t at, int width) {
        std::uint64_t v = 0;
        for (int i = width; i-- > 0;) {
            v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
        }
        return v;
    };
    const std::uint64_t cluster = le(0x0B, 2) * le(0x0D, 1);
    const std::uint64_t record = le(0x30, 8) * cluster + 5 * 1024;
    ASSERT_EQ(bytes.substr(record, 4), "FILE");
    bytes[record] = 'X';
    WriteAll(image, bytes);
    EXPECT_EQ(RunProgram(DOCSALVE_CLI_PATH, {image, work / "out"}, work / "out.txt", true), 2);
    EXPECT_NE(ReadAll(work / "out.txt").find("root folder"), std::string::npos)
        << ReadAll(work / "out.txt");
    EXPECT_FALSE(fs::exists(work / "out"));
}

} // namespace
