// Counters, the live status line and the result lines of docsalve-cli.
#include "cli/cli_receiver.h"

#include "app/report_log.h"
#include "cli/json_report.h"
#include "cli/terminal_text.h"
#include "run/messages.h"
#include "run/result_texts.h"

// Gives the word shown before each result line. Every status other than Decrypted and
// RestoredFromDisk is shown as "not_recovered".
const char* StatusName(std::uint32_t status) {
    switch (status) {
    case Decrypted:
        return "decrypted";
    case RestoredFromDisk:
        return "restored";
    default:
        return "not_recovered";
    }
}

// The status line updates in place only when interactive; otherwise it starts Off until
// UseStatusLine changes it.
CliReceiver::CliReceiver(std::FILE* out, bool interactive, std::string reportLogPath)
    : m_out(out), m_interactive(interactive), m_reportLogPath(std::move(reportLogPath)),
      m_status(out, interactive ? StatusLineMode::Live : StatusLineMode::Off) {}

void CliReceiver::ClearStatus() {
    m_status.Clear();
}

void CliReceiver::ShowStatus() {
    // Joins the four counters with m_current, the latest file or progress text. snprintf cuts the
    // counters off at 159 characters rather than overflowing.
    char counters[160];
    std::snprintf(
        counters, sizeof counters, "examined %llu  containers %llu  recovered %llu  failed %llu",
        static_cast<unsigned long long>(m_scanned), static_cast<unsigned long long>(m_infected),
        static_cast<unsigned long long>(m_recovered), static_cast<unsigned long long>(m_failed));
    m_status.Show(counters, m_current);
}

platform::LRESULT CliReceiver::OnMessage(std::uint32_t message, platform::WPARAM wParam,
                                         platform::LPARAM lParam) {
    switch (message) {
    case WM_SCAN_BEGIN:
        // Only the four counters and the end flag are reset here. Results, document bytes and the
        // space warning keep whatever they already hold.
        m_scanned = m_infected = m_recovered = m_failed = 0;
        m_ended = false;
        break;
    case WM_SCAN_END:
        ClearStatus();
        m_ended = true;
        break;
    case WM_SCAN_FILE:
        if (auto event = TakeRecord<ScanFileEvent>(wParam)) {
            m_scanned = event->scannedCount;
            // The carving value is tested before the plain nonzero test, so a carving event gets
            // its own prefix instead of "restoring from disk".
            m_current = event->recovering == kCarvingFile
                            ? std::string("carving from free space: ") + event->path
                        : event->recovering ? std::string("restoring from disk: ") + event->path
                                            : std::string(event->path);
            ShowStatus();
        }
        break;
    case WM_DISK_PROGRESS: {
        char text[64];
        // wParam carries the progress in tenths of a percent: 537 is shown as "53.7%". lParam
        // picks which of the two phases is named.
        std::snprintf(text, sizeof text,
                      lParam == kFreeSpaceProgress ? "reading free space for carving: %.1f%%"
                                                   : "waiting for the disk scan: %.1f%%",
                      static_cast<double>(static_cast<std::int32_t>(wParam)) / 10.0);
        m_current = text;
        // Without a live line each progress step is printed as its own line, so a piped run still
        // shows progress.
        if (m_status.Mode() == StatusLineMode::Off) {
            std::fprintf(m_out, "%s\n", text);
        } else {
            ShowStatus();
        }
        break;
    }
    case WM_INFECTED_COUNT:
        if (auto event = TakeRecord<CounterEvent>(wParam)) {
            m_infected = event->infectedCount;
            ShowStatus();
        }
        break;
    case WM_RECOVERY_RESULT:
        if (auto result = TakeRecord<RecoveryResult>(wParam)) {
            // Success is read from the int32 that lParam points to. A null lParam counts as a
            // failure.
            const bool success = lParam != 0 && *reinterpret_cast<const std::int32_t*>(lParam) != 0;
            if (success) {
                // The counts are copied from the result's own totals rather than incremented here,
                // so each message brings the running figure.
                m_recovered = result->recoveredCount;
            } else {
                m_failed = result->failedCount;
            }
            m_infected = result->infectedCount;
            // One container may give several results; its size counts once.
            if (result->originalSizeKnown && result->infectedCount != m_lastSizedContainer) {
                m_lastSizedContainer = result->infectedCount;
                m_documentBytes += result->originalSize;
            }
            const std::string reason =
                success ? std::string() : NotRecoveredReason(*result, m_keepTree);
            // Every result gets its main log entries. A failure adds its reason, and a carved
            // success adds the carved entry.
            if (!m_reportLogPath.empty()) {
                WriteReportEntries(m_reportLogPath, result->infectedPathWhole.c_str(),
                                   result->recoveredPathWhole.c_str(),
                                   static_cast<int>(result->status), success ? 1 : 0);
                if (!success) {
                    WriteReportReasonEntry(m_reportLogPath, *result);
                } else if (result->carved) {
                    WriteReportCarvedEntry(m_reportLogPath, *result);
                }
            }
            if (m_json != nullptr) {
                m_json->AddResult(*result, m_keepTree);
            }
            // The live line is cleared first so that the result line does not mix with it, and it
            // is redrawn at the end.
            ClearStatus();
            // Names come from the volume: escaped, they can neither drive the terminal nor
            // split the line.
            if (success) {
                std::fprintf(m_out, "%-13s %s -> %s (%s)\n", StatusName(result->status),
                             EscapeForTerminal(result->infectedPathWhole).c_str(),
                             EscapeForTerminal(result->recoveredPathWhole).c_str(),
                             EscapeForTerminal(RecoveredEvidence(*result)).c_str());
            } else {
                std::fprintf(m_out, "%-13s %s: %s\n", "NOT RECOVERED",
                             EscapeForTerminal(result->infectedPathWhole).c_str(),
                             EscapeForTerminal(reason).c_str());
            }
            // The warning is printed once. m_freeSpace starts at UINT64_MAX, so without
            // SetFreeSpace it never fires. The figures are shifted by 20 into whole MiB: 150 MiB
            // needed against 100 MiB free.
            if (!m_spaceWarned && m_documentBytes > m_freeSpace) {
                m_spaceWarned = true;
                std::fprintf(stderr,
                             "docsalve-cli: warning: the documents of the containers found so far "
                             "need %llu MB, more than the %llu MB that were free in the output "
                             "folder; later documents may not fit\n",
                             static_cast<unsigned long long>(m_documentBytes >> 20),
                             static_cast<unsigned long long>(m_freeSpace >> 20));
            }
            // Flushing makes each result line appear as it happens even when the output is a pipe
            // or a file.
            std::fflush(m_out);
            // The output path is kept only on success and the reason only on failure, matching
            // CliResult's fields.
            m_results.push_back({result->infectedPathWhole, result->status,
                                 success ? result->recoveredPathWhole : std::string(), reason});
            ShowStatus();
        }
        break;
    default:
        break;
    }
    // Every message, handled or not, returns 0.
    return 0;
}
