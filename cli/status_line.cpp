// The status line on a terminal or in a log.
#include "cli/status_line.h"

#include "cli/terminal_text.h"

#include "platform/terminal.h"

namespace {

// Terminals that do not report a size are taken to have the classic width.
constexpr std::size_t kDefaultColumns = 80;

} // namespace

StatusLineMode StatusLineModeFor(std::FILE* stream) {
    return platform::IsTerminal(stream) && platform::EnableTerminalControlSequences(stream)
               ? StatusLineMode::Live
               : StatusLineMode::Plain;
}

StatusLine::StatusLine(std::FILE* stream, StatusLineMode mode) : m_stream(stream), m_mode(mode) {
    if (m_mode == StatusLineMode::Live) {
        platform::WatchTerminalResizes();
    }
}

std::size_t StatusLine::Columns() {
    if (m_columnsOverride != 0) {
        return m_columnsOverride;
    }
    if (platform::TerminalMayHaveResized() || m_columns == 0) {
        const std::size_t columns = platform::TerminalColumns(m_stream);
        m_columns = columns > 0 ? columns : kDefaultColumns;
    }
    return m_columns;
}

void StatusLine::Show(std::string_view counters, std::string_view detail) {
    const std::string escaped = EscapeForTerminal(detail);
    if (m_mode == StatusLineMode::Plain) {
        const auto now = std::chrono::steady_clock::now();
        if (m_plainShown && now - m_lastPlain < kPlainStatusInterval) {
            return;
        }
        m_plainShown = true;
        m_lastPlain = now;
        std::fprintf(m_stream, "%.*s  %s\n", static_cast<int>(counters.size()), counters.data(),
                     escaped.c_str());
        std::fflush(m_stream);
        return;
    }
    if (m_mode != StatusLineMode::Live) {
        return;
    }
    // The last column stays free: a line that fills it makes some terminals wrap, and the
    // next update would then leave the old line behind.
    const std::size_t room = Columns() - 1;
    std::string line = FitToColumns(counters, room);
    const std::size_t used = DisplayWidth(line);
    if (used + 2 < room && !escaped.empty()) {
        line += "  ";
        line += FitToColumns(escaped, room - used - 2);
    }
    std::fprintf(m_stream, "\r\033[K%s", line.c_str());
    std::fflush(m_stream);
    m_shown = true;
}

void StatusLine::Clear() {
    if (m_mode == StatusLineMode::Live && m_shown) {
        std::fputs("\r\033[K", m_stream);
        std::fflush(m_stream);
        m_shown = false;
    }
}
