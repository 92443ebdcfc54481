// Run as root for a user, the program writes into folders that user controls. Links the user
// plants there (to folders or files of root's) must not make it create, append to, rename or
// remove anything outside the user's own folders.
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/log_file.h"
#include "platform/user_paths.h"
#include "run/output_naming.h"
#include "tests/support/temp_dir.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string Text(const std::string& path) {
    const auto bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

struct stat LinkStat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A user's folder `home` (owned by nobody), root's folder `secret` holding one file, and the
// invoking user set to nobody, as pkexec would. Links are planted as nobody's.
class PlantedLinks : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "links are only refused to a process running as root; as any other "
                            "user the system's own permission checks keep it within its rights";
        }
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        m_uid = nobody->pw_uid;
        m_gid = nobody->pw_gid;
        ::setenv("PKEXEC_UID", std::to_string(m_uid).c_str(), 1);
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
        std::filesystem::create_directories(Home("logs"));
        std::filesystem::create_directories(Home("out"));
        std::filesystem::create_directories(Home("real"));
        for (const char* folder : {"", "logs", "out", "real"}) {
            ASSERT_EQ(::lchown(Home(folder).c_str(), m_uid, m_gid), 0);
        }
        std::filesystem::create_directories(Secret());
        WriteFile(Secret("passwd"), "root's own");
    }
    void TearDown() override { ::unsetenv("PKEXEC_UID"); }

    std::string Home(const std::string& rel) const { return m_dir / ("home/" + rel); }
    std::string Secret(const std::string& rel = "") const { return m_dir / ("secret/" + rel); }

    // A symbolic link at `at` to `target`, owned by `owner`.
    void Plant(const std::string& at, const std::string& target, uid_t owner) const {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
        ASSERT_EQ(::lchown(at.c_str(), owner, m_gid), 0);
    }
    void PlantAsUser(const std::string& at, const std::string& target) const {
        Plant(at, target, m_uid);
    }

    // root's folder holds exactly its one file, unchanged.
    void ExpectSecretUntouched() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Secret())) {
            names.push_back(entry.path().filename());
        }
        EXPECT_EQ(names, std::vector<std::string>{"passwd"});
        EXPECT_EQ(Text(Secret("passwd")), "root's own");
    }

    TempDir m_dir;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

TEST_F(PlantedLinks, ReportLogIsNeverWrittenThroughALink) {
    // The coming log's name, and its folder, planted as links into root's folder; a FIFO and a
    // second name of root's file under the names of other logs.
    PlantAsUser(Home("logs/run1.log"), Secret("passwd"));
    PlantAsUser(Home("linked-logs"), Secret());
    ASSERT_EQ(::mkfifo(Home("logs/fifo.log").c_str(), 0666), 0);
    ASSERT_EQ(::link(Secret("passwd").c_str(), Home("logs/hard.log").c_str()), 0);

    struct Case {
        const char* label;
        std::string path;
    };
    const Case cases[] = {
        {"link under the log's name", Home("logs/run1.log")},
        {"linked log folder", Home("linked-logs/run2.log")},
        {"fifo", Home("logs/fifo.log")},
        {"hard link", Home("logs/hard.log")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto log = platform::LogFile::OpenAlways(c.path);
        EXPECT_EQ(log, nullptr);
        if (log) {
            (void)log->Append("[2026-12-10][00:00:00:000]line\r\n");
        }
    }
    ASSERT_EQ(::unlink(Home("logs/hard.log").c_str()), 0);
    ExpectSecretUntouched();

    // The folder made for the logs through a linked parent is refused too.
    EXPECT_FALSE(platform::CreateDirectories(Home("linked-logs/docsalve")));
    ExpectSecretUntouched();
}

TEST_F(PlantedLinks, ReplacedFileReplacesTheLinkNotItsTarget) {
    // A report the user asked for (the CLI's --json) under a name the user made a link.
    PlantAsUser(Home("results.json"), Secret("passwd"));
    EXPECT_TRUE(platform::ReplaceFile(Home("results.json"), "[]\n"));
    EXPECT_EQ(LinkStat(Home("results.json")).st_mode & S_IFMT, S_IFREG);
    EXPECT_EQ(LinkStat(Home("results.json")).st_uid, m_uid);
    EXPECT_EQ(Text(Home("results.json")), "[]\n");
    EXPECT_FALSE(platform::ReplaceFile(Home("linked/results.json"), "[]\n"));
    PlantAsUser(Home("linked"), Secret());
    EXPECT_FALSE(platform::ReplaceFile(Home("linked/results.json"), "[]\n"));
    ExpectSecretUntouched();
    // Nothing is left beside it.
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Home(""))) {
        ++names;
    }
    EXPECT_EQ(names, 5u); // logs, out, real, results.json, linked
}

TEST_F(PlantedLinks, LogRotationMovesAndRemovesOnlyNamesInTheLogFolder) {
    // The rotation name is a link to root's file: the move replaces the link, not the file.
    WriteFile(Home("logs/run.log"), "old lines");
    PlantAsUser(Home("logs/run2.log"), Secret("passwd"));
    EXPECT_TRUE(platform::MoveLogFile(Home("logs/run.log"), Home("logs/run2.log")));
    EXPECT_EQ(LinkStat(Home("logs/run2.log")).st_mode & S_IFMT, S_IFREG);
    EXPECT_EQ(Text(Home("logs/run2.log")), "old lines");

    // Removing the rotation file when it is a link removes the link only.
    PlantAsUser(Home("logs/other2.log"), Secret("passwd"));
    EXPECT_TRUE(platform::DeleteLogFile(Home("logs/other2.log")));

    // Through a linked folder nothing is moved or removed.
    PlantAsUser(Home("linked"), Secret());
    EXPECT_FALSE(platform::DeleteLogFile(Home("linked/passwd")));
    EXPECT_FALSE(platform::MoveLogFile(Home("linked/passwd"), Home("linked/passwd2.log")));
    EXPECT_FALSE(platform::DeleteFile(Home("linked/passwd")));
    ExpectSecretUntouched();
}

TEST_F(PlantedLinks, RecoveredFilesAndFoldersStayInTheUsersFolders) {
    PlantAsUser(Home("out/report.docx"), Secret("report.docx")); // dangling, into root's folder
    PlantAsUser(Home("linked-out"), Secret());
    PlantAsUser(Home("deep"), Home("linked-out")); // a chain that ends in root's folder

    // A planted name is skipped, never written through.
    std::string path = Home("out/report.docx");
    platform::File file = CreateUniqueFile(path, kDecryptedNameLimit);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(path, Home("out/report(1).docx"));

    // Output folders reached through the user's links into root's folder are refused.
    for (const std::string& folder : {Home("linked-out"), Home("deep"), Home("linked-out/sub")}) {
        SCOPED_TRACE(folder);
        std::string inLinked = JoinOutputPath(folder, "report.docx");
        EXPECT_FALSE(CreateUniqueFile(inLinked, kDecryptedNameLimit).IsOpen());
        EXPECT_FALSE(platform::File::CreateNew(inLinked).IsOpen());
        EXPECT_FALSE(platform::CreateDirectories(folder + "/made"));
    }
    ExpectSecretUntouched();
}

TEST_F(PlantedLinks, LinksThatCannotHaveBeenPlantedAreFollowed) {
    // The user's link into a folder of their own, and root's link anywhere (an administrator's
    // /home -> /srv/home), lead where they point.
    PlantAsUser(Home("documents"), Home("real"));
    Plant(m_dir / "admin-link", Home("real"), 0);
    for (const std::string& folder : {Home("documents"), m_dir / "admin-link"}) {
        SCOPED_TRACE(folder);
        std::string path = JoinOutputPath(folder, "report.docx");
        EXPECT_TRUE(CreateUniqueFile(path, kDecryptedNameLimit).IsOpen());
        EXPECT_TRUE(platform::CreateDirectories(folder + "/sub/deeper"));
    }
    EXPECT_TRUE(std::filesystem::exists(Home("real/report.docx")));
    EXPECT_TRUE(std::filesystem::exists(Home("real/report(1).docx")));

    // Folders made below an output folder (a kept tree) follow the same rule.
    const platform::Directory out = platform::Directory::Open(Home("out"));
    ASSERT_TRUE(out.IsOpen());
    PlantAsUser(Home("out/docs"), Secret());
    EXPECT_FALSE(out.OpenOrCreateSubfolder("docs/2026").IsOpen());
    EXPECT_TRUE(out.OpenOrCreateSubfolder("tree/2026").IsOpen());
    EXPECT_FALSE(out.OpenOrCreateSubfolder("/etc").IsOpen());
    ExpectSecretUntouched();

    // What is made for the user is theirs and private: documents 0600, folders 0700.
    struct Made {
        std::string path;
        mode_t mode;
    };
    for (const Made& made : {Made{Home("real/report.docx"), 0600}, Made{Home("real/sub"), 0700},
                             Made{Home("real/sub/deeper"), 0700}}) {
        SCOPED_TRACE(made.path);
        const struct stat st = LinkStat(made.path);
        EXPECT_EQ(st.st_uid, m_uid);
        EXPECT_EQ(st.st_mode & 0777 & ~made.mode, 0u);
        EXPECT_EQ(st.st_mode & made.mode & 0700, made.mode & 0700);
    }
}

TEST(Directory, SplitsPathsAndRefusesNamesWithSeparators) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/out/report.docx", "/out", "report.docx"},
        {"/report.docx", "/", "report.docx"},
        {"report.docx", "", "report.docx"},
        {"a/b/", "a/b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto [folder, name] = platform::SplitFolderAndName(c.path);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
    }

    TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    const platform::Directory folder = platform::Directory::Open(dir.Path());
    ASSERT_TRUE(folder.IsOpen());
    for (const char* bad : {"sub/x", "..", ".", ""}) {
        SCOPED_TRACE(bad);
        platform::CreateNewResult result = platform::CreateNewResult::Created;
        EXPECT_FALSE(folder.CreateNewFile(bad, &result).IsOpen());
        EXPECT_EQ(result, platform::CreateNewResult::Failed);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "sub/x"));
    EXPECT_FALSE(platform::Directory::Open(dir / "missing").IsOpen());

    // A temporary file takes the document's name only while that name is free.
    WriteFile(dir / "report.docx", "was here first");
    WriteFile(dir / "tmp1", "new");
    EXPECT_EQ(folder.RenameNoReplace("tmp1", "report.docx"), platform::CreateNewResult::NameExists);
    EXPECT_EQ(Text(dir / "report.docx"), "was here first");
    EXPECT_EQ(Text(dir / "tmp1"), "new");
    EXPECT_EQ(folder.RenameNoReplace("tmp1", "report(1).docx"), platform::CreateNewResult::Created);
    EXPECT_FALSE(std::filesystem::exists(dir / "tmp1"));
    EXPECT_EQ(Text(dir / "report(1).docx"), "new");
    EXPECT_EQ(Text(dir / "report.docx"), "was here first");
}

} // namespace
