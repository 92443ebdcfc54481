// Output naming: joining the folder and the name, and never overwriting a file.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/codepage.h"
#include "platform/codepage_system.h"
#include "platform/file.h"
#include "platform/user_paths.h"

#include "run/output_naming.h"
#include "run/pending_output_file.h"
#include "tests/support/temp_dir.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct JoinCase {
    const char* folder;
    const char* name;
    const char* want;
};

const JoinCase kJoinCases[] = {
    {"/out", "report.docx", "/out/report.docx"},
    {"/out/", "report.docx", "/out/report.docx"},
    {"/", "report.docx", "/report.docx"},
    {"", "report.docx", "report.docx"},
    {"out", "a", "out/a"},
};

// The cases are written with '/'; on Windows the separator is '\\'.
std::string Native(std::string path) {
    std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
    return path;
}

TEST(JoinOutputPath, AddsExactlyOneSeparator) {
    for (const auto& c : kJoinCases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(JoinOutputPath(Native(c.folder), c.name), Native(c.want));
    }
}

// Existing names in the folder, the name asked for, the limit, and what must be created.
struct UniqueCase {
    const char* label;
    std::vector<std::string> existing;
    std::string subfolder; // created first, relative to the temporary folder
    std::string asked;
    int limit;
    std::string want; // empty: creation fails
};

std::vector<std::string> Numbered(const std::string& stem, const std::string& ext, int from,
                                  int to) {
    std::vector<std::string> names;
    for (int n = from; n <= to; ++n) {
        names.push_back(stem + "(" + std::to_string(n) + ")" + ext);
    }
    return names;
}

std::vector<std::string> With(std::vector<std::string> names, const std::string& extra) {
    names.push_back(extra);
    return names;
}

const std::vector<UniqueCase>& UniqueCases() {
    static const std::vector<UniqueCase> cases = {
        {"free name is used as is", {}, "out", "out/report.docx", 29, "out/report.docx"},
        {"taken name gets (1)",
         {"out/report.docx"},
         "out",
         "out/report.docx",
         29,
         "out/report(1).docx"},
        {"first free number after 28 taken",
         With(Numbered("out/report", ".docx", 1, 28), "out/report.docx"), "out", "out/report.docx",
         29, "out/report(29).docx"},
        {"limit 29 exhausted", With(Numbered("out/report", ".docx", 1, 29), "out/report.docx"),
         "out", "out/report.docx", 29, ""},
        {"limit 49 goes on to 30", With(Numbered("out/report", ".docx", 1, 29), "out/report.docx"),
         "out", "out/report.docx", 49, "out/report(30).docx"},
        {"no extension: number at the end",
         {"out/Makefile"},
         "out",
         "out/Makefile",
         29,
         "out/Makefile(1)"},
        {"dot only in the folder name",
         {"out.old/report"},
         "out.old",
         "out.old/report",
         29,
         "out.old/report(1)"},
        {"last dot of the name",
         {"out/archive.tar.gz"},
         "out",
         "out/archive.tar.gz",
         29,
         "out/archive.tar(1).gz"},
        {"a folder of that name counts as taken",
         {},
         "out/report.docx",
         "out/report.docx",
         29,
         "out/report(1).docx"},
    };
    return cases;
}

TEST(CreateUniqueFile, NeverOverwritesAndNumbersBeforeTheExtension) {
    for (const auto& c : UniqueCases()) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::filesystem::create_directories(dir / c.subfolder);
        for (const std::string& name : c.existing) {
            WriteFile(dir / name, "keep " + name);
        }
        std::string path = dir / c.asked;
        const std::string before = path;
        platform::File file = CreateUniqueFile(path, c.limit);
        if (c.want.empty()) {
            EXPECT_FALSE(file.IsOpen());
            EXPECT_EQ(path, before);
        } else {
            ASSERT_TRUE(file.IsOpen());
            EXPECT_EQ(path, dir / c.want);
            ASSERT_TRUE(file.Write("new", 3));
            EXPECT_EQ(ReadFile(path), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
        }
        for (const std::string& name : c.existing) {
            const std::string text = "keep " + name;
            EXPECT_EQ(ReadFile(dir / name), std::vector<std::uint8_t>(text.begin(), text.end()))
                << name << " was touched";
        }
    }
}

TEST(CreateUniqueFile, MissingFolderFailsAtOnce) {
    TempDir dir;
    std::string path = dir / "absent/report.docx";
    EXPECT_FALSE(CreateUniqueFile(path, 49).IsOpen());
    EXPECT_EQ(path, dir / "absent/report.docx");
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// In code page 936 the character 0xB1 0x5C ends in the byte of a backslash: a folder so named
// holds the file, which never lands beside it under a name that swallowed the character.
TEST(CreateUniqueFile, FolderEndingInATrailByteBackslashHoldsTheFile) {
#ifdef _WIN32
    // Windows takes every narrow name in the system's code page, which Wine takes from LANG.
    if (platform::detail::SystemCodePage() != platform::AnsiCodePageId::Gbk) {
        GTEST_SKIP() << "the system code page is not 936 (run with LANG=zh_CN.UTF-8)";
    }
#endif
    platform::SetActiveCodePage(platform::AnsiCodePageId::Gbk);
    TempDir dir;
    const std::string folder = dir / "\xB1\x5C";
    ASSERT_TRUE(platform::CreateDirectories(folder));
    const std::string wanted = folder + platform::kPathSeparator + "report.docx";
    std::string path = wanted;
    platform::File file = CreateUniqueFile(path, 29);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.Write("doc", 3));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(path, wanted);
    EXPECT_EQ(ReadFile(wanted).size(), 3u);
    platform::SetActiveCodePage(platform::detail::SystemCodePage());
}

// Symbolic links: a POSIX matter (on Windows, making one takes a privilege, and Wine has none).
#ifndef _WIN32
TEST(CreateUniqueFile, DanglingSymlinkIsNotFollowed) {
    TempDir dir;
    const std::string target = dir / "elsewhere.txt";
    std::filesystem::create_symlink(target, dir / "report.docx");
    std::string path = dir / "report.docx";
    platform::File file = CreateUniqueFile(path, 29);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(path, dir / "report(1).docx");
    EXPECT_FALSE(std::filesystem::exists(target));
}
#endif

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A pending file bears no document's name until it is committed, and its commit takes the first
// free numbered name without replacing anything, a dangling symbolic link included.
TEST(PendingOutputFile, CommitNeverReplacesAndDiscardLeavesNothing) {
    TempDir dir;
    WriteFile(dir / "report.docx", "first");
#ifdef _WIN32
    WriteFile(dir / "report(1).docx", "taken");
#else
    std::filesystem::create_symlink(dir / "nowhere", dir / "report(1).docx");
#endif

    PendingOutputFile pending = PendingOutputFile::Create(dir.Path());
    ASSERT_TRUE(pending.IsOpen());
    ASSERT_TRUE(pending.File().Write("second", 6));
    EXPECT_EQ(Names(dir.Path()).size(), 3u); // the temporary name, hidden, beside the two
    std::string path = dir / "report.docx";
    ASSERT_EQ(pending.Commit(path, 29), CommitResult::Committed);
    EXPECT_EQ(path, dir / "report(2).docx");
    EXPECT_FALSE(pending.Pending());
    EXPECT_EQ(ReadFile(dir / "report.docx"), std::vector<std::uint8_t>({'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(ReadFile(path).size(), 6u);
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

    // All names taken: the file stays pending, and is removed when let go.
    {
        PendingOutputFile other = PendingOutputFile::Create(dir.Path());
        std::string taken = dir / "report.docx";
        EXPECT_EQ(other.Commit(taken, 1), CommitResult::NamesTaken);
        EXPECT_EQ(taken, dir / "report.docx");
        EXPECT_TRUE(other.Pending());
    }
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"report(1).docx", "report(2).docx", "report.docx"}));

    EXPECT_FALSE(PendingOutputFile::Create(dir / "missing").IsOpen());
}

} // namespace
