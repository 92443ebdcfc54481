// The main dialog's shared logic, as both dialogs use it: the order of the start checks, the
// current-file and progress texts, and what a result does to the counters and the report log.
#include "app/dialog_logic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diaglog/debug_log.h"
#include "platform/codepage.h"
#include "run/messages.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(DialogLogicStart, ChecksTheDriveBeforeTheFolder) {
    struct Case {
        int selected;
        std::size_t drives;
        const char* folder;
        StartRefusal want;
    };
    // The -1 row has both no drive and an empty folder, yet gives NoDrive, which shows the drive
    // is checked first. Index 0 of 0 drives and index 2 of 2 are both out of range. Index 1 of 2
    // with an empty folder gives NoFolder.
    const Case cases[] = {
        {-1, 2, "", StartRefusal::NoDrive},   {0, 0, "out", StartRefusal::NoDrive},
        {2, 2, "out", StartRefusal::NoDrive}, {1, 2, "", StartRefusal::NoFolder},
        {0, 1, "out", StartRefusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + "/" + std::to_string(c.drives) + "/" + c.folder);
        EXPECT_EQ(CheckStart(c.selected, c.drives, c.folder), c.want);
    }
    EXPECT_STREQ(StartRefusalText(StartRefusal::NoDrive), kNoDriveText);
    EXPECT_STREQ(StartRefusalText(StartRefusal::NoFolder), kNoFolderText);
    // Only a refusal has a text; None gives nullptr.
    EXPECT_EQ(StartRefusalText(StartRefusal::None), nullptr);
}

TEST(DialogLogicTexts, ShortensBeyondSixtyBytesAndMeasuresThePrefixToo) {
    platform::SetActiveCodePage(platform::AnsiCodePageId::SingleByte);
    const std::string sixty(60, 'a');
    EXPECT_EQ(ShortenForDisplay(sixty), sixty);
    // These 61 bytes exceed the limit by one. The first 30 and last 30 bytes are kept and the
    // middle 'x' becomes "...", giving 63 bytes.
    const std::string sixtyOne = std::string(30, 'h') + "x" + std::string(30, 't');
    EXPECT_EQ(ShortenForDisplay(sixtyOne), std::string(30, 'h') + "..." + std::string(30, 't'));

    ScanFileEvent event;
    // 55 bytes alone are shown whole; after "正在恢复 " (13 bytes in UTF-8, 9 in code page
    // 936) they are not.
    std::memset(event.path, 'p', 55);
    EXPECT_EQ(CurrentFileText(event), std::string(55, 'p'));
    event.recovering = 1;
    // With the prefix added, the text is over 60 bytes in either encoding (68 or 64), so it is
    // shortened to 30 + 3 + 30 = 63 bytes, ending in the path's last 30 bytes.
    const std::string shown = CurrentFileText(event);
    EXPECT_EQ(shown.size(), 63u) << "the prefix counts toward the 60 bytes";
    EXPECT_EQ(shown.substr(shown.size() - 30), std::string(30, 'p'));

    // The largest 64-bit value is printed with all 20 digits.
    EXPECT_EQ(CounterText(18446744073709551615u), "18446744073709551615");
}

TEST(DialogLogicTexts, ProgressInTenthsOfAPercent) {
    // The argument is in tenths of a percent: 537 becomes 53.7% and 1000 becomes 100.0%. Only the
    // end of each text is compared, so the words before the number are not pinned.
    const std::string zero = DiskProgressText(0);
    const std::string whole = DiskProgressText(1000);
    const std::string part = DiskProgressText(537);
    EXPECT_EQ(zero.substr(zero.size() - 4), "0.0%");
    EXPECT_EQ(whole.substr(whole.size() - 6), "100.0%");
    EXPECT_EQ(part.substr(part.size() - 5), "53.7%");
}

TEST(DialogLogicResult, CountersAndReportLinesOfASuccessAndOfAFailure) {
    testsupport::TempDir dir;
    const std::string log = dir / "run.log";
    // Resets the debug log's state so that logging done by earlier tests cannot change what is
    // written here.
    DebugLogResetState();

    RecoveryResult decrypted;
    decrypted.infectedCount = 4;
    decrypted.recoveredCount = 3;
    decrypted.status = Decrypted;
    std::strcpy(decrypted.infectedPath, "a.docx.WNCRY");
    std::strcpy(decrypted.recoveredPath, "a.docx");
    // Returns the counter updates to show: the infected count first, then the recovered count for
    // a success or the failed count for a failure.
    const auto shown = RecordRecoveryResult(log, decrypted, 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].controlId, IDC_INFECTED_TEXT);
    EXPECT_EQ(shown[0].value, 4u);
    EXPECT_EQ(shown[1].controlId, IDC_RECOVERED_TEXT);
    EXPECT_EQ(shown[1].value, 3u);

    RecoveryResult failed;
    failed.infectedCount = 5;
    failed.failedCount = 2;
    std::strcpy(failed.infectedPath, "b.docx.WNCRY");
    const auto failedShown = RecordRecoveryResult(log, failed, 0);
    ASSERT_EQ(failedShown.size(), 2u);
    EXPECT_EQ(failedShown[1].controlId, IDC_FAILED_TEXT);
    EXPECT_EQ(failedShown[1].value, 2u);

    const auto bytes = testsupport::ReadFile(log);
    const std::string text(bytes.begin(), bytes.end());
    // Report lines end in CRLF, so counting CRLF pairs counts lines. Each search resumes two bytes
    // past the last match.
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 5u) << "three lines for the success, two for the failure:\n" << text;
    // Entries appear in the file in the order the results were recorded.
    EXPECT_LT(text.find("a.docx.WNCRY"), text.find("b.docx.WNCRY"));
}

} // namespace
