// docsalve-cli as Linux tools behave: --help and --version, results on standard output and
// everything else on standard error, names from the volume escaped; and, run through sudo,
// nothing written through a link the invoking user planted.
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/containers.h"
#include "tests/support/temp_dir.h"

using namespace testsupport;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Text(const std::string& path) {
    const auto bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// Runs docsalve-cli in `workDir` with its two output streams caught apart, its input empty and
// its report logs in `workDir`/state.
Outcome RunCli(const TempDir& workDir, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(DOCSALVE_CLI_PATH)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const std::string outPath = workDir / "stdout.txt";
    const std::string errPath = workDir / "stderr.txt";
    const std::string state = workDir / "state";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::freopen(outPath.c_str(), "w", stdout) == nullptr ||
            std::freopen(errPath.c_str(), "w", stderr) == nullptr ||
            std::freopen("/dev/null", "r", stdin) == nullptr ||
            ::chdir(workDir.Path().c_str()) != 0) {
            ::_exit(127);
        }
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    outcome.out = Text(outPath);
    outcome.err = Text(errPath);
    return outcome;
}

TEST(CliConventions, HelpAndVersionGoToStandardOutputAndExitZero) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* printed;
    };
    const Case cases[] = {
        {{"--help"}, "usage: docsalve-cli"},
        {{"-h"}, "--version"},
        {{"/tree", "--help", "/out"}, "docsalve-cli(1)"},
        {{"--version"}, "docsalve-cli 1.0.0.6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome run = RunCli(dir, c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // A usage error says so on standard error only.
    const Outcome bad = RunCli(dir, {"--bogus"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("unknown option --bogus"), std::string::npos) << bad.err;
}

TEST(CliConventions, PipedResultsCarryEscapedNamesAndNothingElse) {
    TempDir dir;
    std::filesystem::create_directories(dir / "tree");
    // A name that would clear the screen, one with a newline, and one that is not UTF-8.
    const std::vector<std::string> names = {"a\x1b[2Jb.txt", "two\nlines.txt", "caf\xe9.txt"};
    for (const std::string& name : names) {
        WriteFile(dir / "doc", "contents of " + name);
        ASSERT_TRUE(MakeContainer(DemoPublicKey(), dir / "doc", dir / ("tree/" + name + ".WNCRY")));
    }
    // A device that exists but holds no NTFS volume: the run goes on without the disk search.
    WriteFile(dir / "not-ntfs", std::string(4096, '\0'));
    const Outcome run = RunCli(dir, {"--device", dir / "not-ntfs", dir / "tree", dir / "out"});
    EXPECT_EQ(run.status, 0) << run.err;

    // Standard output: one result line per container and the summary, no escape character and
    // no carriage return; the progress and the notices went to standard error.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.out.find("Walking"), std::string::npos);
    EXPECT_NE(run.err.find("Walking"), std::string::npos) << run.err;
    std::size_t decryptedLines = 0;
    for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        decryptedLines += run.out.compare(start, 9, "decrypted") == 0 ? 1 : 0;
    }
    EXPECT_EQ(decryptedLines, names.size()) << run.out;
    for (const char* shown :
         {"a\\e[2Jb.txt.WNCRY", "two\\nlines.txt.WNCRY", "caf\\xE9.txt.WNCRY"}) {
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
    }
    // The files themselves keep their names.
    for (const std::string& name : names) {
        EXPECT_EQ(Text(dir / ("out/" + name)), "contents of " + name);
    }
}

// Run through sudo by nobody, whose folder `home` holds links planted into root's `secret`.
TEST(CliConventions, RunForAUserWritesNothingThroughTheirLinks) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "links are only refused to a run as root for another user; as that "
                        "user the system's own permission checks apply";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    for (const char* folder : {"home/out", "tree", "secret"}) {
        std::filesystem::create_directories(dir / folder);
    }
    for (const char* folder : {"home", "home/out"}) {
        ASSERT_EQ(::chown((dir / folder).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    WriteFile(dir / "doc", "recovered text");
    ASSERT_TRUE(MakeContainer(DemoPublicKey(), dir / "doc", dir / "tree/report.docx.WNCRY"));
    auto plant = [&](const std::string& at, const std::string& target) {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
        ASSERT_EQ(::lchown(at.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    };
    plant(dir / "home/linked", dir / "secret");
    plant(dir / "home/out/report.docx", dir / "secret/report.docx");

    WriteFile(dir / "none", std::string(4096, '\0'));
    ::setenv("SUDO_UID", std::to_string(nobody->pw_uid).c_str(), 1);
    const Outcome refused =
        RunCli(dir, {"--device", dir / "none", dir / "tree", dir / "home/linked"});
    const Outcome deeper =
        RunCli(dir, {"--device", dir / "none", dir / "tree", dir / "home/linked/new"});
    const Outcome run = RunCli(dir, {"--device", dir / "none", dir / "tree", dir / "home/out"});
    ::unsetenv("SUDO_UID");

    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(deeper.status, 2) << deeper.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "secret"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Text(dir / "home/out/report(1).docx"), "recovered text");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "home/out/report(1).docx").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

} // namespace
