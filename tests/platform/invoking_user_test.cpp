// Files made for the user who started the program through pkexec or sudo belong to that user.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/file.h"
#include "platform/invoking_user.h"
#include "platform/shell_open.h"
#include "platform/user_paths.h"
#include "tests/support/temp_dir.h"

namespace {

// Sets the two variables for one test and removes them afterwards.
struct InvokedBy {
    InvokedBy(const char* pkexecUid, const char* sudoUid) {
        Set("PKEXEC_UID", pkexecUid);
        Set("SUDO_UID", sudoUid);
    }
    ~InvokedBy() {
        ::unsetenv("PKEXEC_UID");
        ::unsetenv("SUDO_UID");
    }
    static void Set(const char* name, const char* value) {
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
};

uid_t OwnerOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

TEST(InvokingUser, TakenFromPkexecThenSudoWhenRunningAsRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a process running as root acts for another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string nobodyUid = std::to_string(nobody->pw_uid);
    struct Case {
        const char* label;
        const char* pkexec;
        const char* sudo;
        bool found;
    };
    const Case cases[] = {
        {"neither", nullptr, nullptr, false},
        {"pkexec", nobodyUid.c_str(), nullptr, true},
        {"sudo", nullptr, nobodyUid.c_str(), true},
        {"pkexec wins", nobodyUid.c_str(), "0", true},
        {"root is nobody to hand to", "0", nullptr, false},
        {"not a number", "12x", nullptr, false},
        {"no such user", "3999999", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InvokedBy invoked(c.pkexec, c.sudo);
        const auto user = platform::InvokingUser();
        ASSERT_EQ(user.has_value(), c.found);
        if (user) {
            EXPECT_EQ(user->uid, nobody->pw_uid);
            EXPECT_EQ(user->home, nobody->pw_dir);
        }
    }
}

TEST(InvokingUser, NewFilesFoldersAndTheLogFolderAreTheirs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a process running as root acts for another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    testsupport::TempDir dir;
    {
        InvokedBy invoked(std::to_string(nobody->pw_uid).c_str(), nullptr);
        platform::File file = platform::File::CreateNew(dir / "recovered.docx");
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(OwnerOf(dir / "recovered.docx"), nobody->pw_uid);
        ASSERT_TRUE(platform::CreateDirectories(dir / "a/b"));
        EXPECT_EQ(OwnerOf(dir / "a"), nobody->pw_uid);
        EXPECT_EQ(OwnerOf(dir / "a/b"), nobody->pw_uid);
    }
    // The log folder is in the user's home; a home that does not exist is never made, and the
    // logs then stay in root's own folder.
    ::setenv("XDG_STATE_HOME", (dir / "root-state").c_str(), 1);
    struct Case {
        const char* user;
        bool homeExists;
    };
    for (const Case& c : {Case{"daemon", true}, Case{"nobody", false}}) {
        SCOPED_TRACE(c.user);
        const passwd* entry = ::getpwnam(c.user);
        ASSERT_NE(entry, nullptr);
        const std::string home = entry->pw_dir;
        ASSERT_EQ(platform::IsExistingDirectory(home), c.homeExists) << home;
        InvokedBy invoked(std::to_string(entry->pw_uid).c_str(), nullptr);
        EXPECT_EQ(platform::ReportLogDirectory(),
                  c.homeExists ? home + "/.local/state/docsalve" : dir / "root-state/docsalve");
    }
    ::unsetenv("XDG_STATE_HOME");
    platform::File own = platform::File::CreateNew(dir / "own.txt");
    ASSERT_TRUE(own.IsOpen());
    EXPECT_EQ(OwnerOf(dir / "own.txt"), 0u);
}

// The opener behind "详细日志" runs as the user the program works for, with that user's home
// and the session's display, never with root's rights and environment.
TEST(InvokingUser, OpenerRunsAsTheUserWithTheirEnvironment) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a process running as root acts for another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const std::string seen = dir / "seen.txt";
    const std::string opener = dir / "opener";
    testsupport::WriteFile(opener,
                           "#!/bin/sh\necho \"$(id -u) $(id -g) $HOME $DISPLAY $FROM_ROOT $1\" > " +
                               seen + "\n");
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    platform::SetShellOpenCommandOverride(opener);
    ::setenv("DISPLAY", ":42", 1);
    ::setenv("FROM_ROOT", "leaked", 1);
    {
        InvokedBy invoked(std::to_string(nobody->pw_uid).c_str(), nullptr);
        EXPECT_TRUE(platform::ShellOpenFile("/some/run.log"));
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(seen); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto bytes = testsupport::ReadFile(seen);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              std::to_string(nobody->pw_uid) + " " + std::to_string(nobody->pw_gid) + " " +
                  nobody->pw_dir + " :42  /some/run.log\n");

    // An opener that cannot be started is reported, so that the caller can show the path.
    platform::SetShellOpenCommandOverride(dir / "no-such-opener");
    EXPECT_FALSE(platform::ShellOpenFile("/some/run.log"));
    platform::SetShellOpenCommandOverride("");
    ::unsetenv("DISPLAY");
    ::unsetenv("FROM_ROOT");
}

} // namespace
