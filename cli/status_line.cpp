// The status line on a terminal or in a log.
#include "cli/status_line.h"

#include "cli/terminal_text.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Terminals that do not report a size are taken to have the classic width.
constexpr std::size_t kDefaultColumns = 80;

// Set by SIGWINCH: the width is read again before the next update.
std::atomic<bool> g_resized{true};

extern "C" void OnWindowResize(int) {
    g_resized.store(true, std::memory_order_relaxed);
}

void WatchResizes() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = OnWindowResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return ::sigaction(SIGWINCH, &action, nullptr) == 0;
    }();
    (void)installed;
}

} // namespace

StatusLineMode StatusLineModeFor(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0 ? StatusLineMode::Live : StatusLineMode::Plain;
}

StatusLine::StatusLine(std::FILE* stream, StatusLineMode mode) : m_stream(stream), m_mode(mode) {
    if (m_mode == StatusLineMode::Live) {
        WatchResizes();
    }
}

std::size_t StatusLine::Columns() {
    if (m_columnsOverride != 0) {
        return m_columnsOverride;
    }
    if (g_resized.exchange(false, std::memory_order_relaxed) || m_columns == 0) {
        winsize size{};
        m_columns = ::ioctl(::fileno(m_stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0
                        ? size.ws_col
                        : kDefaultColumns;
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
