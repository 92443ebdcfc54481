// POSIX implementation of platform/terminal.h: isatty, TIOCGWINSZ, SIGWINCH and sigaction.
#include "platform/terminal.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

// Set by SIGWINCH: the width is read again before the next update.
std::atomic<bool> g_resized{true};

extern "C" void OnWindowResize(int) {
    g_resized.store(true, std::memory_order_relaxed);
}

} // namespace

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

std::size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    return ::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void WatchTerminalResizes() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = OnWindowResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return ::sigaction(SIGWINCH, &action, nullptr) == 0;
    }();
    (void)installed;
}

bool TerminalMayHaveResized() {
    return g_resized.exchange(false, std::memory_order_relaxed);
}

bool EnableTerminalControlSequences(std::FILE*) {
    return true; // every terminal emulator in use understands them
}

std::optional<std::string> AskOnTerminal(const std::string& question,
                                         const std::function<void()>& beforeAsking) {
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (tty == nullptr) {
        return std::nullopt;
    }
    beforeAsking();
    std::fputs(question.c_str(), tty);
    std::fflush(tty);
    char line[32] = {};
    const bool answered = std::fgets(line, sizeof line, tty) != nullptr;
    std::fclose(tty);
    return answered ? std::string(line) : std::string();
}

Utf8TerminalOutput::Utf8TerminalOutput() = default;
Utf8TerminalOutput::~Utf8TerminalOutput() = default;

void InstallStopHandlers(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A file size limit must be an ordinary failed write, reported for that one document,
    // not the end of the run.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace platform
