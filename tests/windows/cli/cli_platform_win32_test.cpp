// The Win32 side of what docsalve-cli.exe asks the platform layer, under Wine: the volume that
// holds a path (ROOT "D:\" is read through "\\.\D:"), the checks on ROOT, OUTPUT and the JSON
// report's name, names in UTF-8 for the terminal and the JSON report, and a volume in an image
// attached under a path that itself has a drive letter's colon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/device_access.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/foreign_drive.h"
#include "platform/mount_table.h"
#include "platform/path_checks.h"
#include "platform/system_text.h"
#include "platform/terminal.h"
#include "tests/support/temp_dir.h"

// Last: <windows.h> defines macros that would rewrite the layer's own declarations.
#include "platform/win32/windows_api.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

bool SameNoCase(const std::string& a, const std::string& b) {
    return platform::AnsiCodePage(platform::AnsiCodePageId::SingleByte).EqualsNoCase(a, b);
}

TEST(Win32Volumes, APathIsReadThroughTheVolumeOfItsDriveLetter) {
    const TempDir dir;
    const std::string folder = dir.Path();
    const auto mount = platform::MountContaining(folder);
    ASSERT_TRUE(mount.has_value());
    ASSERT_EQ(mount->mountPoint.size(), 3u) << mount->mountPoint;
    EXPECT_EQ(mount->mountPoint.substr(1), ":\\");
    EXPECT_TRUE(SameNoCase(mount->source, "\\\\.\\" + mount->mountPoint.substr(0, 2)))
        << mount->source;

    // The letter's case does not matter to Windows, and so not to the check either.
    std::string lower = mount->source;
    // Indices 0 to 3 hold "\\.\", so index 4 is the drive letter; OR-ing in 0x20 lowers an ASCII
    // capital, e.g. 'C' (0x43) becomes 'c' (0x63).
    lower[4] = static_cast<char>(lower[4] | 0x20);
    EXPECT_TRUE(platform::LiesOnDevice(folder, mount->source));
    EXPECT_TRUE(platform::LiesOnDevice(folder, lower));
    // Any letter other than the folder's own will do: Q, or R when the folder itself is on Q.
    const char other = mount->mountPoint[0] == 'Q' ? 'R' : 'Q';
    EXPECT_FALSE(platform::LiesOnDevice(folder, std::string("\\\\.\\") + other + ":"));
    EXPECT_FALSE(platform::LiesOnDevice(folder, ""));
    // An image file is no volume that holds the folder.
    WriteFile(dir / "disk.img", "not a volume");
    EXPECT_FALSE(platform::LiesOnDevice(folder, dir / "disk.img"));

    EXPECT_FALSE(platform::MountContaining(dir / "absent").has_value());
    bool listed = false;
    // The drive table must list the same pair of mount point and source that MountContaining gave
    // for the folder, not just some entry with that letter.
    for (const platform::MountEntry& entry : platform::ReadMountTable()) {
        listed = listed || (entry.mountPoint == mount->mountPoint && entry.source == mount->source);
    }
    EXPECT_TRUE(listed) << "the drive table lists " << mount->mountPoint;
}

TEST(Win32PathChecks, TellFoldersFilesAndMissingPathsApart) {
    const TempDir dir;
    WriteFile(dir / "disk.img", "bytes");
    const std::string missing = dir / "absent";

    EXPECT_EQ(platform::FolderWalkProblem(dir.Path()), "");
    // A trailing separator on an existing folder gives no problem either.
    EXPECT_EQ(platform::FolderWalkProblem(dir.Path() + "\\"), "");
    EXPECT_EQ(platform::FolderWalkProblem(dir / "disk.img"), "not a directory");
    // Only a nonempty problem is required for a missing path; its wording is not pinned.
    EXPECT_NE(platform::FolderWalkProblem(missing), "");

    EXPECT_TRUE(platform::IsFileOrDevice(dir / "disk.img"));
    EXPECT_FALSE(platform::IsFileOrDevice(dir.Path()));
    EXPECT_FALSE(platform::IsFileOrDevice(missing));

    EXPECT_TRUE(platform::PathExists(dir / "disk.img"));
    EXPECT_TRUE(platform::NameTaken(dir.Path()));
    EXPECT_FALSE(platform::PathExists(missing));
    EXPECT_FALSE(platform::NameTaken(missing));
    EXPECT_FALSE(platform::PathExists("\\\\.\\NoSuchVolume"));

    EXPECT_TRUE(platform::CanRead(dir / "disk.img"));
    EXPECT_FALSE(platform::CanRead(missing));
    // Read right after the failed CanRead, so it reports that failure; another platform call in
    // between could leave a different error here.
    const platform::SystemError error = platform::LastSystemError();
    EXPECT_NE(error.text, "");
    EXPECT_EQ(error.text.find('\n'), std::string::npos) << "one line: " << error.text;
    // A missing file is "not found", which the layer must keep apart from a refusal of access.
    EXPECT_FALSE(error.accessDenied);

    const auto freeBytes = platform::FreeSpace(dir.Path());
    ASSERT_TRUE(freeBytes.has_value());
    EXPECT_GT(*freeBytes, 0u);
    EXPECT_FALSE(platform::FreeSpace(missing).has_value());
}

TEST(Win32DeviceAccess, AnImageIsReadableAndAMissingVolumeIsNoDevice) {
    const TempDir dir;
    WriteFile(dir / "disk.img", "bytes");
    EXPECT_EQ(platform::ProbeDevice(dir / "disk.img").access, platform::DeviceAccess::Readable);
    const platform::DeviceProbe missing = platform::ProbeDevice(dir / "absent.img");
    EXPECT_EQ(missing.access, platform::DeviceAccess::NotADevice);
    // The probe keeps the Win32 code as well as the verdict, so callers can tell a missing file
    // from other failures.
    EXPECT_EQ(missing.error, static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(platform::ProbeDevice("").access, platform::DeviceAccess::NotADevice);
}

TEST(Win32PathChecks, CanonicalPathsLetTheOutputFolderBeFoundInsideTheTree) {
    const TempDir dir;
    ASSERT_TRUE(::CreateDirectoryA((dir / "tree").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((dir / "tree\\out").c_str(), nullptr));
    const std::string tree = platform::CanonicalPath(dir / "tree");
    ASSERT_NE(tree, "");
    // rfind with position 0 checks only for a prefix: the canonical form must not start with the
    // long-path marker.
    EXPECT_NE(tree.rfind("\\\\?\\", 0), 0u) << "without the \\\\?\\ prefix: " << tree;
    // ".." is resolved and the trailing separator dropped, so the output folder compares equal to
    // tree + "\out" as text.
    EXPECT_EQ(platform::CanonicalPath(dir / "tree\\..\\tree\\out\\"), tree + "\\out");
    // The first three characters, such as "C:\", are the drive's root.
    const std::string root = tree.substr(0, 3);
    EXPECT_EQ(platform::CanonicalPath(root), root) << "a drive's root keeps its separator";
    EXPECT_EQ(platform::CanonicalPath(dir / "absent"), "");
}

TEST(Win32Text, AnsiNamesReachTheTerminalAndTheJsonReportAsUtf8) {
    // "café" in this system's ANSI code page (é is in 1252 and in 936 alike).
    char ansi[16] = {};
    // Four wide characters with no terminator; the result counts bytes written, which is at least
    // 4 because é takes one byte in some code pages and more in others.
    const int length =
        ::WideCharToMultiByte(CP_ACP, 0, L"caf\u00e9", 4, ansi, sizeof ansi, nullptr, nullptr);
    ASSERT_GE(length, 4);
    // The byte at index 3 belongs to é and has its high bit set, so the conversion below cannot
    // pass by leaving plain ASCII as it is.
    ASSERT_NE(ansi[3] & 0x80, 0) << "not ASCII, so not UTF-8 by chance";
    EXPECT_EQ(platform::SystemTextToUtf8(std::string(ansi, length)), "caf\xC3\xA9");
    EXPECT_EQ(platform::SystemTextToUtf8("D:\\Users\\ann"), "D:\\Users\\ann");
    EXPECT_EQ(platform::SystemTextToUtf8(""), "");
}

TEST(Win32Terminal, AFileIsNoTerminal) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(platform::IsTerminal(file));
    // A stream that is no terminal reports zero columns instead of a guessed width.
    EXPECT_EQ(platform::TerminalColumns(file), 0u);
    EXPECT_FALSE(platform::EnableTerminalControlSequences(file));
    std::fclose(file);
}

// A small volume of files by path, standing in for an NTFS image.
class TableDrive : public platform::ForeignDrive {
public:
    // Serves a file's bytes from memory, as the drive's open files.
    struct Content : platform::FileContent {
        explicit Content(std::string bytes) : bytes(std::move(bytes)) {}
        bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length,
                    std::uint32_t& bytesRead) override {
            // Reads at or past the end give zero bytes and still succeed; e.g. "hello, world" (12
            // bytes) read at offset 7 with length 16 gives min(16, 5) = 5 bytes, "world".
            bytesRead = 0;
            if (offset < bytes.size()) {
                bytesRead = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(length, bytes.size() - offset));
                std::copy_n(bytes.data() + offset, bytesRead, static_cast<char*>(buffer));
            }
            return true;
        }
        std::string bytes;
    };

    bool List(const std::string& innerPath,
              std::vector<platform::DirectoryEntry>& entries) override {
        // Every requested inner path is kept, so the test can check which part of the full path
        // reached the drive.
        listed.push_back(innerPath);
        if (innerPath != "" && innerPath != "\\Users") {
            return false;
        }
        // The root lists "Users" and "\Users" lists "a.txt"; both entries start as files, and the
        // next line makes "Users" a directory only at the root.
        entries = {{".", true}, {"..", true}, {innerPath.empty() ? "Users" : "a.txt", false}};
        entries.back().isDirectory = innerPath.empty();
        return true;
    }
    std::unique_ptr<platform::FileContent> Open(const std::string& innerPath) override {
        opened.push_back(innerPath);
        // Only "\Users\a.txt" opens; any other path gives null.
        return innerPath == "\\Users\\a.txt" ? std::make_unique<Content>("hello, world") : nullptr;
    }

    std::vector<std::string> listed;
    std::vector<std::string> opened;
};

// Lists a folder through the platform layer, marking directories with a trailing backslash, or
// gives "(not listed)" when the folder cannot be opened.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    platform::DirectoryEnumeration listing;
    if (!listing.Open(folder)) {
        return {"(not listed)"};
    }
    platform::DirectoryEntry entry;
    while (listing.Next(entry)) {
        names.push_back(entry.name + (entry.isDirectory ? "\\" : ""));
    }
    return names;
}

TEST(Win32ForeignDrive, AnImageUnderADriveLetterPathIsWalkedAndRead) {
    // The image's own colon comes after the drive letter's; only the whole prefix and a
    // separator after it lead into the image.
    const TempDir dir;
    WriteFile(dir / "disk.img", "the image file itself");
    const std::string prefix = dir / "disk.img:";
    const auto drive = std::make_shared<TableDrive>();
    const platform::ForeignDriveAttachment attached(prefix, drive);

    EXPECT_EQ(Names(prefix), (std::vector<std::string>{".\\", "..\\", "Users\\"}));
    EXPECT_EQ(Names(prefix + "\\Users"), (std::vector<std::string>{".\\", "..\\", "a.txt"}));
    // The drive sees only what follows the prefix: "" for the prefix itself and "\Users" for the
    // folder under it.
    EXPECT_EQ(drive->listed, (std::vector<std::string>{"", "\\Users"}));
    // The drive refuses "\Absent", so the enumeration fails to open.
    EXPECT_EQ(Names(prefix + "\\Absent"), (std::vector<std::string>{"(not listed)"}));

    platform::File file = platform::File::OpenForReading(prefix + "\\Users\\a.txt");
    ASSERT_TRUE(file.IsOpen());
    // After seeking to 7, the 16-byte read below gets only the 5 bytes left.
    ASSERT_TRUE(file.Seek(7));
    // Moved into a file that was open on a real handle: the image's content goes with it.
    platform::File moved = platform::File::OpenForReading(dir / "disk.img");
    ASSERT_TRUE(moved.IsOpen());
    // Move-assigning over a file open on a real handle must carry the image content along, so the
    // read gets "world", not the image file's own bytes.
    moved = std::move(file);
    char buffer[16] = {};
    std::uint32_t got = 0;
    ASSERT_TRUE(moved.Read(buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "world");
    // Writing fails because the drive's content only reads.
    EXPECT_FALSE(moved.Write("x", 1)) << "an image is only read";
    EXPECT_TRUE(moved.Close());

    // Not into the image: the file itself, another stream of it, a longer name.
    drive->opened.clear();
    platform::File real = platform::File::OpenForReading(dir / "disk.img");
    ASSERT_TRUE(real.IsOpen());
    ASSERT_TRUE(real.Read(buffer, 3, got));
    EXPECT_EQ(std::string(buffer, got), "the");
    // "disk.img:x" names another stream of the real file: the prefix is not followed by a
    // separator.
    EXPECT_FALSE(platform::File::OpenForReading(prefix + "x").IsOpen());
    // "disk.img2:" merely starts with the same letters; only the whole prefix leads into the
    // image.
    EXPECT_FALSE(platform::File::OpenForReading(dir / "disk.img2:\\Users\\a.txt").IsOpen());
    // None of these opens reached the drive.
    EXPECT_TRUE(drive->opened.empty());
    EXPECT_EQ(Names(prefix + "x"), (std::vector<std::string>{"(not listed)"}));
}

} // namespace
