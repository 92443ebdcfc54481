// docsalve-cli as a user runs it: a tree of containers in, recovered files, JSON and exit
// status out.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>

#include "tests/support/containers.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

using namespace testsupport;

namespace {

// Report logs of the runs go to a folder of the suite's own, never to the user's.
class CliEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", m_state.Path().c_str(), 1);
        // Run through sudo, the program would write for the invoking user instead.
        ::unsetenv("SUDO_UID");
        ::unsetenv("PKEXEC_UID");
    }
    TempDir m_state;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CliEnvironment);

int RunCli(const std::vector<std::string>& args, const std::string& stdoutPath = {}) {
    return RunProgram(DOCSALVE_CLI_PATH, args, stdoutPath);
}

// The JSON Lines report: every line must parse on its own. The result lines, in order; the
// summary line, which must be the last, goes to `summary` when given.
nlohmann::json ReadJson(const std::string& path, nlohmann::json* summary = nullptr) {
    std::ifstream file(path);
    nlohmann::json results = nlohmann::json::array();
    std::string line;
    bool summarySeen = false;
    while (std::getline(file, line)) {
        EXPECT_FALSE(summarySeen) << "a line after the summary";
        const auto object = nlohmann::json::parse(line);
        if (object["type"] == "summary") {
            summarySeen = true;
            if (summary != nullptr) {
                *summary = object;
            }
        } else {
            EXPECT_EQ(object["type"], "result");
            results.push_back(object);
        }
    }
    EXPECT_TRUE(summarySeen) << path;
    return results;
}

std::string Text(const std::string& path) {
    const auto bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// A tree with containers for the demo key (two of them in a folder with a name clash in the
// output), one for the foreign key and an ordinary file.
struct CliTree {
    CliTree() {
        for (const char* folder : {"tree/docs", "tree/more", "out"}) {
            std::filesystem::create_directories(dir / folder);
        }
        Add("tree/docs/report.docx", DemoPublicKey(), 16, 7000);
        Add("tree/more/report.docx", DemoPublicKey(), 32, 3'000'000);
        Add("tree/docs/ledger.csv", ForeignPublicKey(), 16, 500);
        WriteFile(dir / "tree/docs/plain.txt", "left alone");
        WriteFile(dir / "out/report.docx", "was here first");
    }
    void Add(const std::string& rel, const std::string& key, int keyBytes, std::size_t size) {
        std::string text;
        for (std::size_t i = 0; text.size() < size; ++i) {
            text += rel + " line " + std::to_string(i) + "\n";
        }
        text.resize(size);
        originals[rel] = text;
        WriteFile(dir / rel, text);
        ASSERT_TRUE(MakeContainer(key, dir / rel, dir / (rel + ".WNCRY"), {keyBytes, -1, 0}));
        std::filesystem::remove(dir / rel);
    }
    TempDir dir;
    std::map<std::string, std::string> originals;
};

TEST(DocsalveCli, RecoversWhatItsKeysOpenAndReportsTheRest) {
    CliTree tree;
    const std::string json = tree.dir / "results.json";
    // No volume to search: the foreign container cannot come back without its key.
    WriteFile(tree.dir / "not-ntfs.img", std::string(4096, '\0'));
    EXPECT_EQ(RunCli({"--device", tree.dir / "not-ntfs.img", "--json", json, tree.dir / "tree",
                      tree.dir / "out"},
                     tree.dir / "stdout.txt"),
              1);

    const auto results = ReadJson(json);
    ASSERT_EQ(results.size(), 3u);
    std::map<std::string, std::string> statusByContainer;
    for (const auto& r : results) {
        statusByContainer[r["container"]] = r["status"];
        if (r["status"] == "decrypted") {
            const std::string output = r["output"];
            const std::string container = r["container"];
            const std::string rel = container.substr(tree.dir.Path().size() + 1,
                                                     container.size() - tree.dir.Path().size() - 7);
            EXPECT_EQ(Text(output), tree.originals[rel]) << output;
            EXPECT_EQ(r["size"], tree.originals[rel].size());
            EXPECT_EQ(r["original_size"], tree.originals[rel].size());
            EXPECT_EQ(r["size_matches_original"], true);
        } else {
            EXPECT_TRUE(r["output"].is_null());
            EXPECT_EQ(r["decrypt_failure"], "no_key_opened_it");
            EXPECT_EQ(r["restore_failure"], "no_ntfs_volume");
            EXPECT_EQ(r["original_size"], 500);
        }
    }
    EXPECT_EQ(statusByContainer[tree.dir / "tree/docs/report.docx.WNCRY"], "decrypted");
    EXPECT_EQ(statusByContainer[tree.dir / "tree/more/report.docx.WNCRY"], "decrypted");
    EXPECT_EQ(statusByContainer[tree.dir / "tree/docs/ledger.csv.WNCRY"], "not_recovered");

    // Nothing in the output folder was overwritten: both documents got numbered names.
    EXPECT_EQ(Text(tree.dir / "out/report.docx"), "was here first");
    EXPECT_TRUE(std::filesystem::exists(tree.dir / "out/report(1).docx"));
    EXPECT_TRUE(std::filesystem::exists(tree.dir / "out/report(2).docx"));
    EXPECT_FALSE(std::filesystem::exists(tree.dir / "out/plain.txt"));

    const std::string printed = Text(tree.dir / "stdout.txt");
    EXPECT_NE(printed.find("NOT RECOVERED " + tree.dir / "tree/docs/ledger.csv.WNCRY" +
                           ": not decrypted: no key opened it; not restored: no NTFS volume"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Containers: 3;"), std::string::npos) << printed;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(DocsalveCli, ReportLogListsEveryResultOfTheRun) {
    CliTree tree;
    const std::string json = tree.dir / "results.json";
    WriteFile(tree.dir / "none", std::string(4096, '\0'));
    RunCli({"--device", tree.dir / "none", "--json", json, tree.dir / "tree", tree.dir / "out"},
           tree.dir / "stdout.txt");
    const std::string printed = Text(tree.dir / "stdout.txt");
    const std::string marker = "Report log: ";
    const std::size_t at = printed.find(marker);
    ASSERT_NE(at, std::string::npos) << printed;
    const std::string logPath =
        printed.substr(at + marker.size(), printed.find('\n', at) - at - marker.size());

    // Every line carries the time prefix; the entries follow the results one for one.
    std::vector<std::string> want;
    for (const auto& r : ReadJson(json)) {
        want.push_back("被感染文件 " + r["container"].get<std::string>());
        if (r["status"] == "decrypted") {
            want.push_back("文件恢复到 " + r["output"].get<std::string>());
            want.push_back("解密恢复成功！");
        } else {
            want.push_back("恢复失败！");
            want.push_back("失败原因：解密失败（私钥无法解开文件密钥）；磁盘恢复失败（设备上没有可"
                           "读取的NTFS卷）");
        }
    }
    const auto lines = Lines(Text(logPath));
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_GE(lines[i].size(), 26u);
        EXPECT_EQ(lines[i][0], '[');
        EXPECT_EQ(lines[i].substr(11, 2), "][");
        EXPECT_EQ(lines[i][25], ']');
        EXPECT_EQ(lines[i].substr(26), want[i]);
    }
}

// `volume` as the one partition (type 0x07, from sector 2048) of an MBR disk image.
void WriteMbrDisk(const std::string& volume, const std::string& disk) {
    constexpr std::uint32_t kStartSector = 2048;
    auto bytes = ReadFile(volume);
    std::vector<std::uint8_t> image(kStartSector * 512, 0);
    const auto sectors = static_cast<std::uint32_t>(bytes.size() / 512);
    auto put32 = [&image](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    image[446 + 4] = 0x07;
    put32(446 + 8, kStartSector);
    put32(446 + 12, sectors);
    image[510] = 0x55;
    image[511] = 0xAA;
    image.insert(image.end(), bytes.begin(), bytes.end());
    WriteFile(disk, image);
}

TEST(DocsalveCli, RestoresFromTheVolumeWhatNoKeyOpens) {
    if (!std::filesystem::exists("/usr/sbin/mkntfs")) {
        GTEST_SKIP() << "mkntfs is not installed";
    }
    struct Case {
        const char* label;
        bool onDisk; // the volume inside an MBR disk image rather than bare
        std::vector<std::string> partition;
        const char* want;
    };
    const Case cases[] = {
        {"bare volume image", false, {}, "restored"},
        {"disk image: first NTFS partition", true, {}, "restored"},
        {"disk image: partition 1 by number", true, {"--partition", "1"}, "restored"},
        {"disk image: no partition 2", true, {"--partition", "2"}, "not_recovered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CliTree tree;
        const std::string image = tree.dir / "volume.img";
        WriteFile(image, std::string());
        std::filesystem::resize_file(image, 16u << 20);
        ASSERT_EQ(RunProgram("/usr/sbin/mkntfs", {"-F", "-Q", "-q", image}, tree.dir / "mkntfs.log",
                             true),
                  0);
        WriteFile(tree.dir / "ledger.csv", tree.originals["tree/docs/ledger.csv"]);
        ASSERT_EQ(
            RunProgram(NTFS_EDIT_PATH,
                       {image, "put", tree.dir / "ledger.csv", "/ledger.csv", "rm", "/ledger.csv"},
                       tree.dir / "edit.log", true),
            0);
        std::string device = image;
        if (c.onDisk) {
            device = tree.dir / "disk.img";
            WriteMbrDisk(image, device);
        }

        const std::string json = tree.dir / "results.json";
        std::vector<std::string> args = {"--device", device};
        args.insert(args.end(), c.partition.begin(), c.partition.end());
        args.insert(args.end(), {"--json", json, tree.dir / "tree", tree.dir / "out"});
        EXPECT_EQ(RunCli(args), std::string(c.want) == "restored" ? 0 : 1);
        std::map<std::string, std::string> statusByContainer;
        for (const auto& r : ReadJson(json)) {
            statusByContainer[r["container"]] = r["status"];
        }
        EXPECT_EQ(statusByContainer[tree.dir / "tree/docs/ledger.csv.WNCRY"], c.want);
        if (std::string(c.want) == "restored") {
            EXPECT_EQ(Text(tree.dir / "out/ledger.csv"), tree.originals["tree/docs/ledger.csv"]);
            // The evidence: the restored file's size is the one the container's header gives.
            for (const auto& r : ReadJson(json)) {
                if (r["status"] == "restored") {
                    EXPECT_EQ(r["size"], 500);
                    EXPECT_EQ(r["original_size"], 500);
                    EXPECT_EQ(r["size_matches_original"], true);
                    EXPECT_GE(r["record"].get<std::uint64_t>(), 16u);
                    EXPECT_TRUE(r.contains("intact"));
                }
            }
        }
    }
}

TEST(DocsalveCli, ExtraKeyRecoversEverythingAndExitsZero) {
    CliTree tree;
    const std::string json = tree.dir / "results.json";
    EXPECT_EQ(RunCli({"--same-volume", "--key", ForeignPrivateKeyBlob(), "--json", json,
                      tree.dir / "tree", tree.dir / "out/"}),
              0);
    const auto results = ReadJson(json);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) {
        EXPECT_EQ(r["status"], "decrypted");
    }
    EXPECT_EQ(Text(tree.dir / "out/ledger.csv"), tree.originals["tree/docs/ledger.csv"]);
}

TEST(DocsalveCli, TreeWithoutContainersExitsZeroAndCreatesTheOutput) {
    TempDir dir;
    std::filesystem::create_directory(dir / "tree");
    WriteFile(dir / "tree/a.txt", "a");
    EXPECT_EQ(RunCli({"--same-volume", "--json", dir / "r.json", dir / "tree", dir / "new/out"}),
              0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new/out"));
    nlohmann::json summary;
    EXPECT_TRUE(ReadJson(dir / "r.json", &summary).empty());
    EXPECT_EQ(summary["examined"], 1);
}

TEST(DocsalveCli, UsageErrorsExitTwoBeforeTouchingAnything) {
    TempDir dir;
    std::filesystem::create_directory(dir / "tree");
    WriteFile(dir / "short.keyblob", "not a key");
    const std::string rsa1024 =
        std::string(DOCSALVE_SOURCE_DIR) + "/tests/data/rsa1024-private.keyblob";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {dir / "tree"},
        {"--large", "maybe", dir / "tree", dir / "out"},
        {"--bogus", dir / "tree", dir / "out"},
        {"--partition", "0", dir / "tree", dir / "out"},
        {"--partition", "x", dir / "tree", dir / "out"},
        {dir / "missing", dir / "out"},
        {dir / "short.keyblob", dir / "out"}, // ROOT is a file
        {"--key", dir / "short.keyblob", dir / "tree", dir / "out"},
        {"--key", rsa1024, dir / "tree", dir / "out"},
        {"--key", dir / "absent.keyblob", dir / "tree", dir / "out"},
        {"--device", dir / "no-such-device", dir / "tree", dir / "out"},
        {"--same-volume", "--json", dir / "short.keyblob", dir / "tree", dir / "out"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        EXPECT_EQ(RunCli(args, dir / "stdout.txt"), 2);
    }
    // The file that --json named is untouched.
    EXPECT_EQ(Text(dir / "short.keyblob"), "not a key");
}

// Starts docsalve-cli without waiting, standard output and error to `outputPath`; `prepare`
// runs in the child before the program (to set a resource limit).
pid_t StartCli(const std::vector<std::string>& args, const std::string& outputPath,
               const std::function<void()>& prepare = nullptr) {
    std::vector<std::string> all = {DOCSALVE_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (prepare) {
            prepare();
        }
        if (std::freopen(outputPath.c_str(), "w", stdout) == nullptr) {
            ::_exit(127);
        }
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        std::freopen("/dev/null", "r", stdin);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(entry.path().string().substr(folder.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A tree with one large container, for runs that must be caught in the middle of a document.
struct LargeContainer {
    LargeContainer() {
        std::filesystem::create_directories(dir / "tree");
        WriteFile(dir / "big.bin", std::string());
        std::filesystem::resize_file(dir / "big.bin", 96u << 20);
        EXPECT_TRUE(MakeContainer(DemoPublicKey(), dir / "big.bin", dir / "tree/big.bin.WNCRY"));
        WriteFile(dir / "not-ntfs.img", std::string(4096, '\0'));
    }
    TempDir dir;
};

// Ctrl-C (or SIGTERM) in the middle of a document: the run stops, removes the unfinished file,
// writes the summary and the JSON's last line, and exits 128 plus the signal's number.
TEST(DocsalveCli, StopSignalMidDocumentStopsCleanlyAndLeavesNoTruncatedFile) {
    for (const auto& [signalNumber, name, exitStatus] :
         {std::tuple{SIGINT, "SIGINT", 130}, std::tuple{SIGTERM, "SIGTERM", 143}}) {
        SCOPED_TRACE(name);
        LargeContainer large;
        const std::string out = large.dir / "out";
        const pid_t pid = StartCli({"--device", large.dir / "not-ntfs.img", "--json",
                                    large.dir / "r.json", large.dir / "tree", out},
                                   large.dir / "output.txt");
        ASSERT_GT(pid, 0);
        // Wait until the document is being written, under its temporary name (a loaded machine
        // may take a while to get there).
        bool writing = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(out, ec)) {
                // The run's writability probe comes and goes before the walk: a file that is gone
                // by the time its size is asked for is not the document.
                const std::uintmax_t size = entry.file_size(ec);
                writing = writing || (!ec && size > 0);
            }
        }
        ASSERT_TRUE(writing) << "the decryption never started";
        // Held still while the signal is sent, so that it lands in the middle of the document
        // however fast the decryption runs.
        ::kill(pid, SIGSTOP);
        ::kill(pid, signalNumber);
        ::kill(pid, SIGCONT);
        EXPECT_EQ(WaitExit(pid), exitStatus) << Text(large.dir / "output.txt");

        EXPECT_TRUE(Entries(out).empty()); // neither big.bin nor a temporary file
        nlohmann::json summary;
        const auto results = ReadJson(large.dir / "r.json", &summary);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]["status"], "not_recovered");
        EXPECT_EQ(results[0]["decrypt_failure"], "stopped");
        EXPECT_EQ(summary["stopped_by_signal"], signalNumber);
        EXPECT_EQ(summary["exit_status"], exitStatus);
        EXPECT_NE(Text(large.dir / "output.txt").find(std::string("Stopped by ") + name),
                  std::string::npos);
    }
}

// A file size limit (ulimit -f) is a full disk for that document only: no SIGXFSZ death, no
// truncated file under its name, a reason, and the run goes on to its summary.
TEST(DocsalveCli, FileSizeLimitIsReportedAsDiskFullForThatDocument) {
    LargeContainer large;
    WriteFile(large.dir / "small.txt", "a small document\n");
    ASSERT_TRUE(MakeContainer(DemoPublicKey(), large.dir / "small.txt",
                              large.dir / "tree/small.txt.WNCRY"));
    const std::string out = large.dir / "out";
    const pid_t pid = StartCli({"--device", large.dir / "not-ntfs.img", "--json",
                                large.dir / "r.json", large.dir / "tree", out},
                               large.dir / "output.txt", [] {
                                   const rlimit limit{8u << 20, 8u << 20};
                                   ::setrlimit(RLIMIT_FSIZE, &limit);
                               });
    EXPECT_EQ(WaitExit(pid), 1);
    std::map<std::string, nlohmann::json> byName;
    for (const auto& r : ReadJson(large.dir / "r.json")) {
        byName[std::filesystem::path(r["container"].get<std::string>()).filename()] = r;
    }
    EXPECT_EQ(byName["big.bin.WNCRY"]["status"], "not_recovered");
    EXPECT_EQ(byName["big.bin.WNCRY"]["decrypt_failure"], "disk_full");
    EXPECT_EQ(byName["small.txt.WNCRY"]["status"], "decrypted");
    EXPECT_EQ(Entries(out), std::vector<std::string>{"/small.txt"});
}

// 2,000 containers of one name in 2,000 folders (a camera archive): the flat output holds 30
// and says why the rest did not fit; --keep-tree recovers every one.
TEST(DocsalveCli, ManyContainersOfOneNameNeedKeepTree) {
    TempDir dir;
    WriteFile(dir / "IMG_0001.JPG", std::string(100, 'j'));
    ASSERT_TRUE(MakeContainer(DemoPublicKey(), dir / "IMG_0001.JPG", dir / "one.WNCRY"));
    constexpr int kFolders = 2000;
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = dir / ("tree/" + std::to_string(i));
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(dir / "one.WNCRY", folder + "/IMG_0001.JPG.WNCRY");
    }
    WriteFile(dir / "not-ntfs.img", std::string(4096, '\0'));

    for (const bool keepTree : {false, true}) {
        SCOPED_TRACE(keepTree ? "--keep-tree" : "flat");
        const std::string out = dir / (keepTree ? "kept" : "flat");
        const std::string json = out + ".json";
        std::vector<std::string> args = {"--device", dir / "not-ntfs.img", "--json", json};
        if (keepTree) {
            args.push_back("--keep-tree");
        }
        args.insert(args.end(), {dir / "tree", out});
        EXPECT_EQ(RunCli(args, out + ".txt"), keepTree ? 0 : 1);
        nlohmann::json summary;
        int decrypted = 0;
        int nameLimit = 0;
        for (const auto& r : ReadJson(json, &summary)) {
            decrypted += r["status"] == "decrypted";
            if (r["decrypt_failure"] == "name_limit_reached") {
                ++nameLimit;
                EXPECT_NE(r["reason"].get<std::string>().find("--keep-tree"), std::string::npos);
            }
        }
        EXPECT_EQ(summary["examined"], kFolders);
        EXPECT_EQ(summary["containers"], kFolders);
        EXPECT_EQ(decrypted, keepTree ? kFolders : 30);
        EXPECT_EQ(nameLimit, keepTree ? 0 : kFolders - 30);
        if (keepTree) {
            EXPECT_EQ(Text(out + "/1234/IMG_0001.JPG"), std::string(100, 'j'));
        } else {
            EXPECT_EQ(Text(out + "/IMG_0001(29).JPG"), std::string(100, 'j'));
        }
    }
}

// The JSON on standard output keeps a legacy-code-page name recoverable byte for byte, and a
// --json that names an existing file (here a recovered document) is refused before the walk.
TEST(DocsalveCli, JsonKeepsNonUtf8NamesAndNeverReplacesAFile) {
    TempDir dir;
    std::filesystem::create_directories(dir / "tree");
    const std::string gbkName = "\xB1\xA8\xB8\xE6.txt"; // 报告 in GBK
    WriteFile(dir / gbkName, "quarterly");
    ASSERT_TRUE(
        MakeContainer(DemoPublicKey(), dir / gbkName, dir / ("tree/" + gbkName + ".WNCRY")));
    WriteFile(dir / "not-ntfs.img", std::string(4096, '\0'));
    const std::vector<std::string> common = {"--device", dir / "not-ntfs.img", "--json"};

    auto args = common;
    args.insert(args.end(), {"-", dir / "tree", dir / "out"});
    ASSERT_EQ(RunProgram(DOCSALVE_CLI_PATH, args, dir / "stdout.json"), 0);
    const auto results = ReadJson(dir / "stdout.json");
    ASSERT_EQ(results.size(), 1u);
    std::string bytes;
    const std::string hex = results[0]["output_hex"];
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    EXPECT_EQ(bytes, dir / ("out/" + gbkName));
    EXPECT_EQ(Text(bytes), "quarterly");
    EXPECT_TRUE(results[0].contains("container_hex"));

    args = common;
    args.insert(args.end(), {bytes, dir / "tree", dir / "out2"});
    EXPECT_EQ(RunCli(args), 2);
    EXPECT_EQ(Text(bytes), "quarterly");
    EXPECT_FALSE(std::filesystem::exists(dir / "out2"));
}

// The block device that holds `path`'s file system, or "" when there is none (an overlay).
std::string BlockDeviceOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    std::ifstream uevent("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                         std::to_string(minor(st.st_dev)) + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line.rfind("DEVNAME=", 0) == 0) {
            return "/dev/" + line.substr(8);
        }
    }
    return {};
}

TEST(DocsalveCli, RefusesAnOutputOnTheVolumeBeingRecovered) {
    TempDir dir;
    std::filesystem::create_directories(dir / "tree");
    const std::string device = BlockDeviceOf(dir.Path());
    if (device.empty() || !std::filesystem::exists(device)) {
        GTEST_SKIP() << "the temporary folder is not on a block device";
    }
    // Refused before anything is made there, however deep the new output folder lies.
    for (const char* output : {"out", "new/deeper/out"}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(RunProgram(DOCSALVE_CLI_PATH, {"--device", device, dir / "tree", dir / output},
                             dir / "o.txt", true),
                  2);
        EXPECT_NE(Text(dir / "o.txt").find("--same-volume"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
        EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    }
    EXPECT_EQ(RunCli({"--same-volume", "--device", device, dir / "tree", dir / "out"}), 0);
}

// A ROOT given as a symbolic link is followed, and an OUTPUT inside the tree is not walked: a
// second run over the same tree finds the same containers, not the first run's files.
TEST(DocsalveCli, FollowsALinkedRootAndLeavesTheOutputInsideItAlone) {
    CliTree tree;
    std::filesystem::create_directory_symlink(tree.dir / "tree", tree.dir / "linked");
    WriteFile(tree.dir / "not-ntfs.img", std::string(4096, '\0'));
    for (const char* json : {"first.json", "second.json"}) {
        SCOPED_TRACE(json);
        nlohmann::json summary;
        EXPECT_EQ(RunCli({"--same-volume", "--device", tree.dir / "not-ntfs.img", "--json",
                          tree.dir / json, tree.dir / "linked", tree.dir / "tree/docs/out"}),
                  1);
        const auto results = ReadJson(tree.dir / json, &summary);
        EXPECT_EQ(results.size(), 3u);
        EXPECT_EQ(summary["examined"], 4); // three containers and plain.txt
    }
    EXPECT_TRUE(std::filesystem::exists(tree.dir / "tree/docs/out/report(1).docx"));
}

} // namespace
