// The command line's counterpart of the dialog: receives the run's six messages on the main
// thread, keeps the counters, shows progress and one line per result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/status_line.h"
#include "platform/window.h"

class JsonReport;

struct CliResult {
    std::string container;
    std::uint32_t status = 0;
    std::string output; // empty when not recovered
    std::string reason; // why not recovered; empty when recovered
};

class CliReceiver {
public:
    // `out` receives the result lines; on a terminal the status line updates in place. Every
    // result is also entered in the report log at `reportLogPath` (none when empty).
    CliReceiver(std::FILE* out, bool interactive, std::string reportLogPath = {});

    // Every result also goes, as it arrives, into `json` (none when null). `keepTree` tells the
    // reasons whether the run already keeps each folder's files apart.
    void SetJsonReport(JsonReport* json) { m_json = json; }
    void SetKeepTree(bool keepTree) { m_keepTree = keepTree; }
    // Free bytes in the output folder before the run: a warning is printed once the documents
    // of the containers found exceed them.
    void SetFreeSpace(std::uint64_t bytes) { m_freeSpace = bytes; }
    // Sends the result lines to `out` instead; the progress goes where UseStatusLine says.
    void SetOutput(std::FILE* out) { m_out = out; }

    platform::LRESULT OnMessage(std::uint32_t message, platform::WPARAM wParam,
                                platform::LPARAM lParam);

    [[nodiscard]] bool Ended() const { return m_ended; }
    [[nodiscard]] const std::vector<CliResult>& Results() const { return m_results; }
    [[nodiscard]] std::uint64_t InfectedCount() const { return m_infected; }
    [[nodiscard]] std::uint64_t RecoveredCount() const { return m_recovered; }
    [[nodiscard]] std::uint64_t FailedCount() const { return m_failed; }
    [[nodiscard]] std::uint64_t ScannedCount() const { return m_scanned; }
    [[nodiscard]] const std::string& ReportLogPath() const { return m_reportLogPath; }

    // Clears the status line before something else is printed.
    void ClearStatus();

    // Shows the progress on `stream` in `mode` instead (standard error when standard output
    // is not the terminal, so that the results can be piped).
    void UseStatusLine(std::FILE* stream, StatusLineMode mode) { m_status = {stream, mode}; }
    [[nodiscard]] StatusLine& Status() { return m_status; }

private:
    void ShowStatus();

    std::FILE* m_out;
    bool m_interactive;
    std::string m_reportLogPath;
    bool m_ended = false;
    StatusLine m_status;
    std::uint64_t m_scanned = 0;
    std::uint64_t m_infected = 0;
    std::uint64_t m_recovered = 0;
    std::uint64_t m_failed = 0;
    std::string m_current;
    JsonReport* m_json = nullptr;
    std::uint64_t m_freeSpace = UINT64_MAX;
    std::uint64_t m_documentBytes = 0;
    std::uint64_t m_lastSizedContainer = 0;
    bool m_spaceWarned = false;
    bool m_keepTree = false;
    std::vector<CliResult> m_results;
};

const char* StatusName(std::uint32_t status);
