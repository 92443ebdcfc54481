// Folder listings and file reads through CNtfsDrive, the way the walk reaches an unmounted
// volume: on the Windows-formatted fixtures (checked against The Sleuth Kit and ntfs-3g's
// lister) and on mkntfs volumes of every sector and cluster size with folders whose index
// lies in index blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "ntfs/ntfs_drive.h"
#include "platform/codepage.h"
#include "tests/ntfs/tsk_oracle.h"

using namespace ntfs_test;
namespace fs = std::filesystem;

namespace {

// Every file below `folder` with its content, read through the drive as the walk would.
void ReadTree(CNtfsDrive& drive, const std::string& folder,
              std::map<std::string, std::string>& files) {
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(drive.List(folder, entries)) << folder;
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, ".");
    EXPECT_EQ(entries[1].name, "..");
    for (std::size_t i = 2; i < entries.size(); ++i) {
        const std::string path = folder + "/" + entries[i].name;
        if (entries[i].isDirectory) {
            ReadTree(drive, path, files);
            continue;
        }
        auto content = drive.Open(path);
        ASSERT_NE(content, nullptr) << path;
        std::string bytes;
        std::vector<char> buffer(100000);
        for (;;) {
            std::uint32_t got = 0;
            ASSERT_TRUE(content->ReadAt(bytes.size(), buffer.data(),
                                        static_cast<std::uint32_t>(buffer.size()), got));
            if (got == 0) {
                break;
            }
            bytes.append(buffer.data(), got);
        }
        files[path] = bytes;
    }
}

TEST(NtfsDrive, WindowsVolumeListsWhatTheSleuthKitListsInUse) {
    const auto image = DecompressedFixture("ntfs-lastaccess.raw.gz");
    if (!image) {
        GTEST_SKIP() << "fixture ntfs-lastaccess.raw.gz not found";
    }
    const auto listed = ListFiles(*image, 128);
    ASSERT_TRUE(listed.has_value());
    std::map<std::string, std::string> expected;
    for (const TskFile& file : *listed) {
        // The metadata files are no folder's files; $RECYCLE.BIN is an ordinary folder.
        if (file.inode >= 16 && file.path.rfind("$Extend/", 0) != 0) {
            const auto bytes = Icat(*image, 128, file.inode);
            ASSERT_TRUE(bytes.has_value());
            expected["/" + file.path] = *bytes;
        }
    }
    CNtfsDrive drive(*image, 0);
    ASSERT_TRUE(drive.IsReady());
    std::map<std::string, std::string> files;
    ReadTree(drive, "", files);
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(files.count("/test/1.txt"));
    EXPECT_EQ(files.size(), 4u);
}

TEST(NtfsDrive, TwoMegabyteClusterWindowsVolumeListsWhatNtfs3gLists) {
    const auto image = DecompressedFixture("ntfs-2m.raw.gz");
    if (!image) {
        GTEST_SKIP() << "fixture ntfs-2m.raw.gz not found";
    }
    CNtfsDrive drive(*image, 0);
    ASSERT_TRUE(drive.IsReady());
    std::map<std::string, std::string> files;
    ReadTree(drive, "", files);
    // `ntfsls -R` on the volume lists these two files and nothing else outside the metadata.
    std::set<std::string> names;
    for (const auto& [path, bytes] : files) {
        names.insert(path);
        EXPECT_FALSE(bytes.empty()) << path;
    }
    EXPECT_EQ(names, (std::set<std::string>{"/System Volume Information/IndexerVolumeGuid",
                                            "/System Volume Information/WPSettings.dat"}));
}

TEST(NtfsDrive, EverySectorAndClusterSizeWithLargeFolders) {
#ifdef _WIN32
    // The images are made by the build; their names are compared as ntfs-edit wrote them, in
    // UTF-8, whatever the system's code page.
    platform::SetActiveCodePage(platform::AnsiCodePageId::Utf8);
#else
    if (!fs::exists("/usr/sbin/mkntfs")) {
        GTEST_SKIP() << "mkntfs is not installed";
    }
#endif
    struct Geometry {
        const char* sector;
        const char* cluster;
        const char* size;
        bool fragmentMft; // the table in many runs, record 0 continued in extension records
    };
    const Geometry geometries[] = {
        {"512", "512", "32M", false},      {"512", "4096", "32M", false},
        {"4096", "4096", "32M", false},    {"4096", "65536", "64M", false},
        {"512", "2097152", "512M", false}, {"512", "4096", "64M", true},
    };
#ifndef _WIN32
    const std::string dir = std::string(DOCSALVE_BINARY_DIR) + "/tests/ntfs/images";
    fs::create_directories(dir);
    const std::string host = dir + "/drive-content.txt";
    std::ofstream(host) << "a file listed from a large folder\n";
#else
    const std::string host = "unused: the build made the images";
#endif
    for (const Geometry& g : geometries) {
        const std::string label =
            std::string(g.sector) + "-" + g.cluster + (g.fragmentMft ? "-fragmented" : "");
        SCOPED_TRACE(label);
        // 300 files in one folder and 40 in a folder below it: both indexes need index blocks.
        std::string edit = g.fragmentMft ? "mkdir /frag fragment-mft /frag 300 " : "";
        edit += "mkdir /many mkdir /many/below";
        std::map<std::string, std::string> expected;
        for (int i = 0; i < 300; ++i) {
            const std::string path = "/many/document-" + std::to_string(i) + ".docx.WNCRY";
            edit += " put " + ShellQuote(host) + " " + path;
            expected[path] = "a file listed from a large folder\n";
        }
        for (int i = 0; i < 40; ++i) {
            const std::string path = "/many/below/Ärger-" + std::to_string(i) + ".txt";
            edit += " put " + ShellQuote(host) + " " + ShellQuote(path);
            expected[path] = "a file listed from a large folder\n";
        }
        const auto image =
            CachedFile("drive-" + label + ".img",
                       "truncate -s " + std::string(g.size) + " {} && mkntfs -F -Q -q -s " +
                           g.sector + " -c " + g.cluster + " {} >/dev/null 2>&1 && " +
                           ShellQuote(NTFS_EDIT_PATH) + " {} " + edit);
        ASSERT_TRUE(image.has_value());
        CNtfsDrive drive(*image, 0);
        ASSERT_TRUE(drive.IsReady());
        std::map<std::string, std::string> files;
        ReadTree(drive, "", files);
        // The empty files that grew the table are not part of the comparison.
        std::erase_if(files, [](const auto& file) { return file.first.rfind("/frag/", 0) == 0; });
        EXPECT_EQ(files, expected);
    }
}

TEST(NtfsDrive, PathsThatNameNothingOpenNothing) {
    const auto image = DecompressedFixture("ntfs-lastaccess.raw.gz");
    if (!image) {
        GTEST_SKIP() << "fixture ntfs-lastaccess.raw.gz not found";
    }
    CNtfsDrive drive(*image, 0);
    ASSERT_TRUE(drive.IsReady());
    std::vector<platform::DirectoryEntry> entries;
    for (const char* path : {"/nothing", "/test/1.txt", "/test/1.txt/below", "/$MFT"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(drive.List(path, entries));
    }
    for (const char* path : {"/nothing", "/test", "", "/$MFT", "/test/../test/1.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(drive.Open(path), nullptr);
    }
    EXPECT_NE(drive.Open("/test/1.txt"), nullptr);
    EXPECT_FALSE(CNtfsDrive("/nonexistent.img", 0).IsReady());
}

} // namespace
