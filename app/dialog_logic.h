// What the main dialog does that is neither drawing nor the operating system: its control ids
// and texts, the order of the start checks, the current-file and progress texts, and what a
// run's result does to the counters and the report log. The Qt dialog and the Win32 dialog
// both build on it, so that the two faces of the program behave alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RecoveryResult;
struct ScanFileEvent;

// Control ids of the main dialog.
constexpr int IDC_FOLDER_EDIT = 1001;
constexpr int IDC_START_BUTTON = 1002;
constexpr int IDC_REPORT_LOG_BUTTON = 1004;
constexpr int IDC_DRIVE_COMBO = 1005;
constexpr int IDC_SCANNED_TEXT = 1006;
constexpr int IDC_CURRENT_FILE_TEXT = 1007;
constexpr int IDC_INFECTED_TEXT = 1008;
constexpr int IDC_RECOVERED_TEXT = 1009;
constexpr int IDC_FAILED_TEXT = 1010;
constexpr int IDC_BROWSE_BUTTON = 1011;

// The About entry's command.
constexpr unsigned IDM_ABOUTBOX = 0x10;

// Caption of every box the dialog shows.
inline constexpr const char* kBoxCaption = "勒索文档Halvorn恢复工具";
inline constexpr const char* kWindowTitle = "Mendora";
inline constexpr const char* kNoDriveText = "请选择 扫描驱动器";
inline constexpr const char* kNoFolderText = "请填写 修复文件保存路径";
inline constexpr const char* kInvalidFolderText = "无效的目录，请重新选择";
inline constexpr const char* kSameDriveText =
    "建议您不要把恢复的文件保存在扫描目标盘中，您确认要继续么？";
inline constexpr const char* kScanEndText = "扫描恢复完成";
inline constexpr const char* kPickerTitle = "请选择恢复文件保存的目录：";
inline constexpr const char* kAboutEntryText = "关于 Docsalve(&A)...";

// A current-file text longer than this many bytes is shown as its first and last halves.
constexpr std::size_t kDisplayTextLimit = 60;

// `text` whole when it is 60 bytes or fewer, else its first 30 bytes, "..." and its last 30
// bytes, each half less the part of a multibyte character that the cut would split.
std::string ShortenForDisplay(std::string_view text);

// "正在恢复被感染文件，当前检测磁盘进度 %.1f%%" for a progress in tenths of a percent.
std::string DiskProgressText(std::uint32_t perMille);

// The text of the current-file control for a scan event: the path, after "正在恢复 " while
// the original of a container is being restored, shortened as a whole.
std::string CurrentFileText(const ScanFileEvent& event);

// What a press of the start button meets first, in the order the checks are made.
enum class StartRefusal {
    None,     // the run may start
    NoDrive,  // no item selected, or no item listed
    NoFolder, // the output folder's text is empty
};
StartRefusal CheckStart(int selectedIndex, std::size_t driveCount, const std::string& folder);
// The box text of a refusal (null for None).
const char* StartRefusalText(StartRefusal refusal);

// A counter as the dialog shows it: the whole 64-bit value in decimal, without separators.
std::string CounterText(std::uint64_t value);

struct CounterUpdate {
    int controlId;
    std::uint64_t value;
};

// Writes the report-log entries of `result` (the container, then its outcome, then for a
// failure why) and returns the counters to show: the infected count, then the recovered count
// on success (`success` non-zero) or the failed count on failure.
std::vector<CounterUpdate> RecordRecoveryResult(const std::string& reportLogPath,
                                                const RecoveryResult& result, int success);
