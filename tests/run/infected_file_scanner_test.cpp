// The walk and the triage of containers, seen through the messages a window receives.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <thread>

#include "platform/codepage.h"
#include "platform/codepage_system.h"
#include "platform/user_paths.h"
#include "run/infected_file_scanner.h"
#include "run/result_texts.h"
#include "tests/run/run_fixtures.h"
#include "tests/support/containers.h"
#include "tests/support/temp_dir.h"

using namespace testsupport;

namespace {

// Every test starts its clock far from the previous test's, so that the process-wide time of
// the last announcement never hides a test's first file.
std::uint32_t FreshTick() {
    static std::uint32_t next = 1'000'000;
    next += 1'000'000;
    return next;
}

// The scanner runs on the test's thread, which also owns the window: sends are direct calls.
struct ScannerRig {
    explicit ScannerRig(std::shared_ptr<CNtfsUndel> engine = nullptr) {
        std::filesystem::create_directory(dir / "tree");
        std::filesystem::create_directory(dir / "out");
        scanner.Prepare(window.Handle(), dir / "out", std::move(engine));
    }
    std::uint64_t Walk() { return scanner.Walk(dir / "tree"); }

    TempDir dir;
    RecordingWindow window;
    InfectedFileScanner scanner;
};

void MakeDocumentContainer(const std::string& folder, const std::string& name,
                           const std::string& publicKey, const std::string& text) {
    WriteFile(folder + "/" + name, text);
    ASSERT_TRUE(MakeContainer(publicKey, folder + "/" + name, folder + "/" + name + ".WNCRY"));
    // The C library's remove takes the name in the ANSI code page on Windows too; MinGW's
    // std::filesystem reads narrow names as UTF-8.
    std::remove((folder + "/" + name).c_str());
}

TEST(InfectedFileScanner, CountsFilesAndSkipsWhatItMust) {
    ManualClock clock(FreshTick());
    ScannerRig rig;
    const std::string tree = rig.dir / "tree";
    std::filesystem::create_directories(tree + "/my.docs");
    std::filesystem::create_directories(tree + "/RECYCLER/deep");
    std::filesystem::create_directories(tree + "/$Recycle.Bin");
    WriteFile(tree + "/a.txt", "a");
    WriteFile(tree + "/Makefile", "no dot: met but not examined");
    WriteFile(tree + "/my.docs/Makefile", "the dot of the folder counts");
    WriteFile(tree + "/RECYCLER/deep/b.txt", "skipped with its folder");
    WriteFile(tree + "/recycler", "skipped in any letter case");
    WriteFile(tree + "/$Recycle.Bin/c.txt", "walked");
#ifndef _WIN32 // links need a privilege on Windows, and it has no named pipes in folders
    std::filesystem::create_symlink(tree + "/my.docs", tree + "/link-to-dir");
    std::filesystem::create_symlink(tree + "/a.txt", tree + "/link.txt");
    ASSERT_EQ(::mkfifo((tree + "/pipe.docx.WNCRY").c_str(), 0600), 0); // would block a reader
#endif

    EXPECT_EQ(rig.Walk(), 4u); // a.txt, Makefile, my.docs/Makefile, $Recycle.Bin/c.txt
    EXPECT_EQ(rig.scanner.scannedCount, 3u);
    EXPECT_EQ(rig.scanner.infectedCount, 0u);
    for (const auto& r : rig.window.messages) {
        EXPECT_EQ(r.message, WM_SCAN_FILE); // no container: nothing but announcements
    }
}

TEST(InfectedFileScanner, AnnouncesAtMostOncePerFiftyMilliseconds) {
    struct Step {
        std::uint32_t advanceBefore;
        bool announced;
    };
    const Step steps[] = {{0, true}, {0, false}, {50, false}, {1, true}, {51, true}, {10, false}};
    ManualClock clock(FreshTick());
    ScannerRig rig;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        clock.Advance(steps[i].advanceBefore);
        rig.window.messages.clear();
        rig.scanner.ExamineFile(rig.dir / ("tree/f" + std::to_string(i) + ".txt"));
        EXPECT_EQ(rig.window.messages.size(), steps[i].announced ? 1u : 0u) << "step " << i;
        if (steps[i].announced && !rig.window.messages.empty()) {
            EXPECT_EQ(rig.window.messages[0].scan.scannedCount, i + 1);
            EXPECT_EQ(rig.window.messages[0].scan.recovering, 0);
        }
    }
    EXPECT_EQ(rig.scanner.scannedCount, std::size(steps));
}

TEST(InfectedFileScanner, ThrottleSurvivesTheTickWrapping) {
    ManualClock clock(0xFFFFFFF0u);
    ScannerRig rig;
    rig.scanner.ExamineFile(rig.dir / "tree/a.txt");
    clock.Advance(0x40); // wraps to 0x30: 64 ms later
    rig.scanner.ExamineFile(rig.dir / "tree/b.txt");
    EXPECT_EQ(rig.window.messages.size(), 2u);
}

TEST(InfectedFileScanner, DecryptedContainerIsOneCountAndOneResult) {
    ManualClock clock(FreshTick());
    auto engine = std::make_shared<ScriptedEngine>();
    engine->SetProgress(425); // a decryption never waits for the disk scan
    ScannerRig rig(engine);
    MakeDocumentContainer(rig.dir / "tree", "report.docx", DemoPublicKey(), "the report");

    rig.Walk();
    ASSERT_EQ(rig.window.Kinds(),
              (std::vector<std::uint32_t>{WM_SCAN_FILE, WM_INFECTED_COUNT, WM_RECOVERY_RESULT}));
    const auto& result = rig.window.messages[2].result;
    EXPECT_EQ(result.status, Decrypted);
    EXPECT_EQ(rig.window.messages[2].successFlag, 1);
    EXPECT_EQ(result.infectedCount, 1u);
    EXPECT_EQ(result.recoveredCount, 1u);
    EXPECT_EQ(result.failedCount, 0u);
    EXPECT_STREQ(result.infectedPath, (rig.dir / "tree/report.docx.WNCRY").c_str());
    EXPECT_STREQ(result.recoveredPath, (rig.dir / "out/report.docx").c_str());
    EXPECT_TRUE(engine->restoreRequests.empty());
}

TEST(InfectedFileScanner, WaitsForTheDiskScanThenReportsEveryRestoredFile) {
    ManualClock clock(FreshTick());
    auto engine = std::make_shared<ScriptedEngine>();
    engine->copiesToRestore = 2;
    engine->SetProgress(425);
    int sleeps = 0;
    clock.OnSleep([&] {
        ++sleeps;
        engine->SetProgress(sleeps == 1 ? 700 : -1);
    });
    ScannerRig rig(engine);
    MakeDocumentContainer(rig.dir / "tree", "report.docx", ForeignPublicKey(), "secret");

    rig.Walk();
    ASSERT_EQ(rig.window.Kinds(),
              (std::vector<std::uint32_t>{WM_SCAN_FILE, WM_INFECTED_COUNT, WM_DISK_PROGRESS,
                                          WM_DISK_PROGRESS, WM_SCAN_FILE, WM_RECOVERY_RESULT,
                                          WM_RECOVERY_RESULT}));
    const auto& m = rig.window.messages;
    EXPECT_EQ(m[2].value, 425u); // the value read before each pause
    EXPECT_EQ(m[3].value, 700u);
    EXPECT_EQ(m[4].scan.recovering, 1);
    EXPECT_STREQ(m[4].scan.path, "report.docx");
    EXPECT_EQ(engine->restoreRequests, std::vector<std::string>{"report.docx"});
    for (int i = 0; i < 2; ++i) {
        const auto& result = m[5 + i].result;
        EXPECT_EQ(result.status, RestoredFromDisk);
        EXPECT_EQ(m[5 + i].successFlag, 1);
        EXPECT_EQ(result.infectedCount, 1u);
        EXPECT_EQ(result.recoveredCount, static_cast<std::uint64_t>(i + 1));
        EXPECT_STREQ(result.infectedPath, (rig.dir / "tree/report.docx.WNCRY").c_str());
    }
    EXPECT_STREQ(m[5].result.recoveredPath, (rig.dir / "out/report.docx").c_str());
    EXPECT_STREQ(m[6].result.recoveredPath, (rig.dir / "out/report(1).docx").c_str());

    // Once the scan has ended, later containers go straight to the restore.
    rig.window.messages.clear();
    MakeDocumentContainer(rig.dir / "tree", "other.txt", ForeignPublicKey(), "more");
    clock.Advance(1000);
    rig.scanner.ExamineFile(rig.dir / "tree/other.txt.WNCRY");
    EXPECT_EQ(rig.window.Kinds(),
              (std::vector<std::uint32_t>{WM_SCAN_FILE, WM_INFECTED_COUNT, WM_SCAN_FILE,
                                          WM_RECOVERY_RESULT, WM_RECOVERY_RESULT}));
    EXPECT_EQ(rig.window.messages.back().result.recoveredCount, 4u);
}

TEST(InfectedFileScanner, FailuresAreCountedAndReported) {
    struct Case {
        const char* label;
        bool withEngine;
        std::vector<std::uint32_t> kinds;
    };
    const Case cases[] = {
        {"no engine: failed at once", false, {WM_INFECTED_COUNT, WM_RECOVERY_RESULT}},
        {"engine restores nothing", true, {WM_INFECTED_COUNT, WM_SCAN_FILE, WM_RECOVERY_RESULT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ManualClock clock(FreshTick());
        auto engine = std::make_shared<ScriptedEngine>();
        engine->SetProgress(-1);
        ScannerRig rig(c.withEngine ? engine : nullptr);
        MakeDocumentContainer(rig.dir / "tree", "a.docx", ForeignPublicKey(), "x");
        MakeDocumentContainer(rig.dir / "tree", "b.docx", ForeignPublicKey(), "y");
        rig.scanner.ExamineFile(rig.dir / "tree/a.docx.WNCRY");
        rig.window.messages.clear();
        rig.scanner.ExamineFile(rig.dir / "tree/b.docx.WNCRY"); // within 50 ms: not announced
        ASSERT_EQ(rig.window.Kinds(), c.kinds);
        const auto& last = rig.window.messages.back();
        EXPECT_EQ(last.result.status, NotRecovered);
        EXPECT_EQ(last.successFlag, 0);
        EXPECT_EQ(last.result.infectedCount, 2u);
        EXPECT_EQ(last.result.failedCount, 2u);
        EXPECT_EQ(last.result.recoveredCount, 0u);
        EXPECT_STREQ(last.result.recoveredPath, "");
    }
}

TEST(InfectedFileScanner, LowerCaseExtensionIsAContainerRestoredFromTheDisk) {
    ManualClock clock(FreshTick());
    auto engine = std::make_shared<ScriptedEngine>();
    engine->SetProgress(-1);
    engine->copiesToRestore = 1;
    ScannerRig rig(engine);
    WriteFile(rig.dir / "tree/report.docx", "doc");
    ASSERT_TRUE(MakeContainer(DemoPublicKey(), rig.dir / "tree/report.docx",
                              rig.dir / "tree/report.docx.wncry"));
    std::filesystem::remove(rig.dir / "tree/report.docx");

    rig.Walk();
    // The decryption looks for the marker in capitals and so leaves this one to the restore.
    EXPECT_EQ(engine->restoreRequests, std::vector<std::string>{"report.docx"});
    EXPECT_EQ(rig.window.messages.back().result.status, RestoredFromDisk);
}

TEST(InfectedFileScanner, GbkNamesKeepTheirTrailBytes) {
#ifdef _WIN32
    // Windows takes every narrow name in the system's code page, which Wine takes from LANG.
    if (platform::detail::SystemCodePage() != platform::AnsiCodePageId::Gbk) {
        GTEST_SKIP() << "the system code page is not 936 (run with LANG=zh_CN.UTF-8)";
    }
#endif
    // 0xB1 0x5C is one GBK character whose trail byte is a backslash.
    platform::SetActiveCodePage(platform::AnsiCodePageId::Gbk);
    ManualClock clock(FreshTick());
    auto engine = std::make_shared<ScriptedEngine>();
    engine->SetProgress(-1);
    ScannerRig rig(engine);
    const std::string folder = rig.dir / "tree/\xB1\x5C";
    ASSERT_TRUE(platform::CreateDirectories(folder));
    MakeDocumentContainer(folder, "\xB1\x5C.txt", DemoPublicKey(), "decrypts");
    MakeDocumentContainer(folder, "\xB1\x5C\xB1\x5C.doc", ForeignPublicKey(), "restored");

    rig.Walk();
    platform::SetActiveCodePage(platform::AnsiCodePageId::Utf8);
    EXPECT_EQ(ReadFile(rig.dir / "out/\xB1\x5C.txt").size(), 8u);
    EXPECT_EQ(engine->restoreRequests, std::vector<std::string>{"\xB1\x5C\xB1\x5C.doc"});
}

// Windows' ANSI file functions stop at 260 bytes, far below the run's 1040-byte text fields.
#ifndef _WIN32
TEST(InfectedFileScanner, PathsBeyondTheTextLimitAreSkipped) {
    ManualClock clock(FreshTick());
    ScannerRig rig;
    std::string deep = rig.dir / "tree";
    while (deep.size() < 900) {
        deep += "/" + std::string(100, 'd');
        std::filesystem::create_directory(deep);
    }
    const std::string fits = deep + "/" + std::string(1039 - deep.size() - 1 - 4, 'f') + ".txt";
    const std::string tooLong = deep + "/" + std::string(1040 - deep.size() - 1 - 4, 'g') + ".txt";
    ASSERT_EQ(fits.size(), 1039u);
    WriteFile(fits, "fits");
    WriteFile(tooLong, "skipped");

    EXPECT_EQ(rig.Walk(), 1u);
    ASSERT_EQ(rig.window.messages.size(), 1u);
    EXPECT_STREQ(rig.window.messages[0].scan.path, fits.c_str());
    EXPECT_EQ(rig.scanner.PassedOverCount(), 1u);
    ASSERT_EQ(rig.scanner.PassedOverExamples().size(), 1u);
    EXPECT_EQ(rig.scanner.PassedOverExamples()[0].path, tooLong);
    EXPECT_EQ(rig.scanner.PassedOverExamples()[0].reason, PassedOverReason::PathTooLong);
}
#endif

template <class Restored> constexpr bool kReportsAllocation = requires(Restored file) {
    file.allocationKnown;
};

// The restore's evidence reaches the result: each file's size against the container's, its
// record, and how many of its clusters now belong to other files.
TEST(InfectedFileScanner, RestoredFilesCarryTheirEvidence) {
    ManualClock clock(FreshTick());
    auto engine = std::make_shared<ScriptedEngine>();
    engine->SetProgress(-1);
    engine->copiesToRestore = 2;
    engine->evidence = {{"", 41, 6, 2, 0}, {"", 97, 9, 3, 1}};
    ScannerRig rig(engine);
    MakeDocumentContainer(rig.dir / "tree", "report.docx", ForeignPublicKey(), "secret");

    rig.Walk();
    std::vector<RecoveryResult> results;
    for (const auto& r : rig.window.messages) {
        if (r.message == WM_RECOVERY_RESULT) {
            results.push_back(r.result);
        }
    }
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        EXPECT_EQ(result.status, RestoredFromDisk);
        EXPECT_EQ(result.decryptFailure, DecryptFailure::KeyNotOpened);
        EXPECT_TRUE(result.originalSizeKnown);
        EXPECT_EQ(result.originalSize, 6u); // "secret"
        EXPECT_EQ(result.infectedPathWhole, rig.dir / "tree/report.docx.WNCRY");
    }
    EXPECT_EQ(results[0].recoveredPathWhole, rig.dir / "out/report.docx");
    EXPECT_EQ(results[0].recordNumber, 41u);
    EXPECT_EQ(CompareWithOriginalSize(results[0]), SizeCheck::Matches);
    EXPECT_EQ(results[1].recoveredPathWhole, rig.dir / "out/report(1).docx");
    EXPECT_EQ(results[1].recordNumber, 97u);
    EXPECT_EQ(results[1].clustersNowAllocated, 1u);
    EXPECT_NE(RecoveredEvidence(results[1]).find("NOT the container's 6 bytes"), std::string::npos);
    EXPECT_EQ(CompareWithOriginalSize(results[1]), SizeCheck::Differs);
    // Cluster counts are claimed only when the restore read the allocation bitmap.
    if (!kReportsAllocation<RestoredFile>) {
        EXPECT_FALSE(results[0].allocationKnown);
        EXPECT_NE(RecoveredEvidence(results[0]).find("whether its clusters were reused is unknown"),
                  std::string::npos);
        return;
    }
    EXPECT_NE(RecoveredEvidence(results[0]).find("all 2 clusters still free"), std::string::npos);
    EXPECT_NE(RecoveredEvidence(results[1]).find("1 of 3 clusters (33%)"), std::string::npos)
        << RecoveredEvidence(results[1]);
}

// A container not recovered says why, for both ways of recovering it; a body cut short leaves
// its decrypted start under a name that is not the document's.
TEST(InfectedFileScanner, NotRecoveredCarriesBothReasonsAndThePartialText) {
    ManualClock clock(FreshTick());
    auto engine = std::make_shared<ScriptedEngine>();
    engine->SetProgress(-1);
    engine->failure = RestoreFailure::Encrypted;
    ScannerRig rig(engine);
    const std::string tree = rig.dir / "tree";
    WriteFile(tree + "/notes.txt", std::string(5000, 'n'));
    ASSERT_TRUE(MakeContainer(DemoPublicKey(), tree + "/notes.txt", tree + "/notes.txt.WNCRY",
                              {16, 9000, 0}));
    std::filesystem::remove(tree + "/notes.txt");

    rig.Walk();
    const auto& last = rig.window.messages.back();
    ASSERT_EQ(last.message, WM_RECOVERY_RESULT);
    const RecoveryResult& result = last.result;
    EXPECT_EQ(result.status, NotRecovered);
    EXPECT_EQ(last.successFlag, 0);
    EXPECT_EQ(result.decryptFailure, DecryptFailure::BodyTruncated);
    EXPECT_TRUE(result.restoreTried);
    EXPECT_EQ(result.restoreFailure, RestoreFailure::Encrypted);
    EXPECT_EQ(result.partialPath, rig.dir / "out/notes.txt.partial");
    EXPECT_EQ(result.partialBytes, 5008u);
    EXPECT_EQ(ReadFile(result.partialPath).size(), 5008u);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "out/notes.txt"));
    const std::string reason = NotRecoveredReason(result, false);
    EXPECT_NE(reason.find("not decrypted: the body is shorter"), std::string::npos) << reason;
    EXPECT_NE(reason.find("not restored: the record's data is NTFS-encrypted"), std::string::npos)
        << reason;
}

// What the walk passes over is counted, containers among it included; the output folder inside
// the tree is left out; the final announcement carries the real count.
TEST(InfectedFileScanner, CountsWhatItPassesOverAndAnnouncesTheFinalCount) {
    ManualClock clock(FreshTick());
    ScannerRig rig;
    const std::string tree = rig.dir / "tree";
    std::filesystem::create_directories(tree + "/out-inside");
    WriteFile(tree + "/out-inside/old.docx.WNCRY", "never looked at");
    for (int i = 0; i < 3; ++i) {
        WriteFile(tree + "/f" + std::to_string(i) + ".txt", "x");
    }
#ifndef _WIN32 // links need a privilege on Windows, and it has no named pipes in folders
    std::filesystem::create_symlink(tree + "/f0.txt", tree + "/link.docx.WNCRY");
    ASSERT_EQ(::mkfifo((tree + "/pipe.txt").c_str(), 0600), 0);
    const std::uint64_t passedOver = 2;
    const std::uint64_t passedOverContainers = 1;
#else
    const std::uint64_t passedOver = 0;
    const std::uint64_t passedOverContainers = 0;
#endif
    rig.scanner.SetExcludedFolder(rig.dir / "tree/out-inside"); // in the walk's own form

    EXPECT_EQ(rig.scanner.WalkTree(tree), 3u);
    EXPECT_EQ(rig.scanner.PassedOverCount(), passedOver);
    EXPECT_EQ(rig.scanner.PassedOverContainers(), passedOverContainers);
    EXPECT_EQ(rig.scanner.infectedCount, 0u);
    // Three files within one tick: the first is announced as it comes, the count at the end.
    ASSERT_EQ(rig.window.messages.size(), 2u);
    EXPECT_EQ(rig.window.messages.back().scan.scannedCount, 3u);
}

TEST(InfectedFileScanner, KeepTreeRecoversIntoTheContainersFolderPath) {
    ManualClock clock(FreshTick());
    auto engine = std::make_shared<ScriptedEngine>();
    engine->SetProgress(-1);
    engine->copiesToRestore = 1;
    ScannerRig rig(engine);
    const std::string tree = rig.dir / "tree";
    std::filesystem::create_directories(tree + "/a/b");
    std::filesystem::create_directories(tree + "/c");
    MakeDocumentContainer(tree + "/a/b", "IMG_0001.JPG", DemoPublicKey(), "photo one");
    MakeDocumentContainer(tree + "/c", "IMG_0001.JPG", ForeignPublicKey(), "photo two");
    MakeDocumentContainer(tree, "IMG_0001.JPG", DemoPublicKey(), "photo three");
    rig.scanner.SetKeepTree(true);

    rig.scanner.WalkTree(tree);
    EXPECT_EQ(ReadFile(rig.dir / "out/a/b/IMG_0001.JPG").size(), 9u);
    EXPECT_EQ(ReadFile(rig.dir / "out/IMG_0001.JPG").size(), 11u);
    EXPECT_EQ(engine->restoreFolders, std::vector<std::string>{rig.dir / "out/c"});
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "out/c/IMG_0001.JPG"));
    EXPECT_EQ(rig.scanner.recoveredCount, 3u);
}

// The walk's wait between progress reports ends when the scan does. Real clock: a wait that
// missed the end would last ten minutes, far beyond the generous deadline checked here.
TEST(DiskScanWait, TheEndOfTheScanCutsTheWaitShort) {
    constexpr std::uint32_t kTenMinutes = 600'000;
    ScriptedEngine engine;
    engine.SetProgress(425);
    auto waited = std::async(std::launch::async, [&] { engine.WaitForScanEnd(kTenMinutes); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it start waiting
    engine.SetProgress(-1);
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready);

    // Once the scan has ended, a wait does not sleep at all; nor after a real scan that failed
    // to open its volume.
    auto again = std::async(std::launch::async, [&] { engine.WaitForScanEnd(kTenMinutes); });
    EXPECT_EQ(again.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    CNtfsUndel real;
    EXPECT_FALSE(real.ScanVolume("/nonexistent/volume.img"));
    auto afterFailure = std::async(std::launch::async, [&] { real.WaitForScanEnd(kTenMinutes); });
    EXPECT_EQ(afterFailure.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

TEST(CopyEventText, CutsAt1039BytesAndTerminates) {
    for (std::size_t length : {0u, 1038u, 1039u, 1040u, 5000u}) {
        ScanFileEvent event;
        std::memset(event.path, 'z', sizeof event.path);
        CopyEventText(event.path, std::string(length, 'p'));
        const std::size_t kept = std::min<std::size_t>(length, 1039);
        EXPECT_EQ(std::strlen(event.path), kept) << length;
        EXPECT_EQ(event.path[1039], '\0');
    }
}

} // namespace
