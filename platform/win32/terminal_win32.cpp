// Win32 implementation of platform/terminal.h: the console's mode and screen buffer, and the
// C runtime's SIGINT, which the runtime raises on its own thread for Ctrl-C.
#include "platform/terminal.h"

#include <csignal>
#include <io.h>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

HANDLE HandleOf(std::FILE* stream) {
    const int fd = ::_fileno(stream);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

} // namespace

bool IsTerminal(std::FILE* stream) {
    // _isatty also says yes for NUL and serial ports; only a console has a console mode.
    const HANDLE handle = HandleOf(stream);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, &mode) != 0;
}

std::size_t TerminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(HandleOf(stream), &info) ||
        info.srWindow.Right < info.srWindow.Left) {
        return 0;
    }
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void WatchTerminalResizes() {
    // A console announces resizes only as input events, which this program does not read.
}

bool TerminalMayHaveResized() {
    return true; // asking the console is cheap
}

bool EnableTerminalControlSequences(std::FILE* stream) {
    // Consoles before Windows 10 do not know the sequences and refuse the mode.
    const HANDLE handle = HandleOf(stream);
    DWORD mode = 0;
    if (!::GetConsoleMode(handle, &mode)) {
        return false;
    }
    constexpr DWORD kVirtualTerminalProcessing = 0x0004; // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return (mode & kVirtualTerminalProcessing) != 0 ||
           ::SetConsoleMode(handle, mode | kVirtualTerminalProcessing) != 0;
}

std::optional<std::string> AskOnTerminal(const std::string& question,
                                         const std::function<void()>& beforeAsking) {
    // The console's own input and screen buffers, whatever the standard streams are.
    std::FILE* in = std::fopen("CONIN$", "r");
    if (in == nullptr) {
        return std::nullopt;
    }
    std::FILE* out = std::fopen("CONOUT$", "w");
    if (out == nullptr) {
        std::fclose(in);
        return std::nullopt;
    }
    beforeAsking();
    std::fputs(question.c_str(), out);
    std::fflush(out);
    char line[32] = {};
    const bool answered = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(out);
    std::fclose(in);
    return answered ? std::string(line) : std::string();
}

Utf8TerminalOutput::Utf8TerminalOutput() {
    // 0 when the program has no console; a second Ctrl-C, which ends the program at once,
    // leaves the console in UTF-8, which the shells of today take in their stride.
    const UINT current = ::GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
        m_previousCodePage = current;
    }
}

Utf8TerminalOutput::~Utf8TerminalOutput() {
    if (m_previousCodePage != 0) {
        ::SetConsoleOutputCP(m_previousCodePage);
    }
}

void InstallStopHandlers(void (*handler)(int)) {
    // Windows has no file size limit to ignore, and SIGTERM only comes from raise(); Ctrl-C
    // arrives as SIGINT, while Ctrl-Break keeps its default of ending the program at once.
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

} // namespace platform
