// The main dialog's logic shared by its Qt and Win32 faces.
#include "app/dialog_logic.h"

#include <cstdio>

#include "app/report_log.h"
#include "platform/character_cut.h"
#include "run/messages.h"

namespace {

constexpr const char* kRecoveringPrefix = "正在恢复 ";
// The %.1f prints one decimal and %% prints a literal percent sign, so 456 per mille shows as
// 45.6%.
constexpr const char* kProgressFormat = "正在恢复被感染文件，当前检测磁盘进度 %.1f%%";

// The halves kept of a long current-file text.
constexpr std::size_t kDisplayHalf = 30;

} // namespace

std::string ShortenForDisplay(std::string_view text) {
    // Exactly 60 bytes still returns the text whole; only 61 bytes and more are cut.
    if (text.size() <= kDisplayTextLimit) {
        return std::string(text);
    }
    // A cut inside a multibyte character would show as broken glyphs: each half keeps only
    // the whole characters that fit in its 30 bytes.
    std::string shortened(platform::HeadOnCharacters(text, kDisplayHalf));
    // The result is at most 63 bytes: two halves of up to 30 bytes around the three dots.
    shortened += "...";
    shortened += platform::TailOnCharacters(text, kDisplayHalf);
    return shortened;
}

std::string DiskProgressText(std::uint32_t perMille) {
    char text[128];
    // Dividing by 10.0f turns tenths into percent: 1000 becomes 100.0, and 5 becomes 0.5.
    std::snprintf(text, sizeof text, kProgressFormat, static_cast<double>(perMille / 10.0f));
    return text;
}

std::string CurrentFileText(const ScanFileEvent& event) {
    // The prefix is added before shortening, so its bytes count towards the 60-byte limit.
    std::string text = event.recovering != 0 ? kRecoveringPrefix : "";
    text += event.path;
    return ShortenForDisplay(text);
}

StartRefusal CheckStart(int selectedIndex, std::size_t driveCount, const std::string& folder) {
    // The negative test comes first, so the cast to size_t never sees a negative index.
    if (selectedIndex < 0 || driveCount == 0 ||
        static_cast<std::size_t>(selectedIndex) >= driveCount) {
        return StartRefusal::NoDrive;
    }
    // This check is reached only with a valid drive, so a press with neither a drive nor a folder
    // reports NoDrive.
    if (folder.empty()) {
        return StartRefusal::NoFolder;
    }
    return StartRefusal::None;
}

const char* StartRefusalText(StartRefusal refusal) {
    switch (refusal) {
    case StartRefusal::NoDrive:
        return kNoDriveText;
    case StartRefusal::NoFolder:
        return kNoFolderText;
    case StartRefusal::None:
        break;
    }
    return nullptr;
}

std::string CounterText(std::uint64_t value) {
    return std::to_string(value);
}

std::vector<CounterUpdate> RecordRecoveryResult(const std::string& reportLogPath,
                                                const RecoveryResult& result, int success) {
    std::vector<CounterUpdate> counters;
    counters.push_back({IDC_INFECTED_TEXT, result.infectedCount});
    WriteReportContainerEntry(reportLogPath, result.infectedPath);
    // Exactly one of the recovered or failed counters follows the infected one, so two updates are
    // always returned.
    if (success != 0) {
        counters.push_back({IDC_RECOVERED_TEXT, result.recoveredCount});
    } else {
        counters.push_back({IDC_FAILED_TEXT, result.failedCount});
    }
    WriteReportOutcomeEntries(reportLogPath, result.recoveredPath, static_cast<int>(result.status),
                              success);
    // The reason follows the outcome entries in the log, and is written only for a failure.
    if (success == 0) {
        WriteReportReasonEntry(reportLogPath, result);
    }
    return counters;
}
