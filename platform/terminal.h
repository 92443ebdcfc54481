// The terminal the command-line program talks to (a console on Windows): whether a stream goes
// to one, how wide it is, and the user's request to stop a run (Ctrl-C).
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// True when `stream` writes to (or, for stdin, reads from) a terminal rather than a file or
// a pipe.
bool IsTerminal(std::FILE* stream);

// The width in columns of the terminal `stream` writes to; 0 when it does not tell.
std::size_t TerminalColumns(std::FILE* stream);

// Starts noting the terminal's resizes (once per process), so that TerminalMayHaveResized
// can answer.
void WatchTerminalResizes();
// True when the width may have changed since the last call, and on the first call. Where the
// system does not announce resizes, always true: the width is then read again every time.
bool TerminalMayHaveResized();

// Makes the terminal of `stream` obey the control sequences of a live status line ("\r",
// "ESC [K"); false when it cannot, and the line is then written plainly.
bool EnableTerminalControlSequences(std::FILE* stream);

// Asks `question` on the terminal itself, even when the standard streams are redirected, and
// returns the first characters of the line typed, empty when none comes; nothing when there
// is no terminal to ask on (then nothing is written, and `beforeAsking` is not called).
std::optional<std::string> AskOnTerminal(const std::string& question,
                                         const std::function<void()>& beforeAsking);

// Keeps the console's output in UTF-8, the encoding of the program's terminal texts, for the
// life of this object. Windows consoles otherwise show the OEM code page; other systems'
// terminals take UTF-8 already, and nothing is done there.
class Utf8TerminalOutput {
public:
    Utf8TerminalOutput();
    ~Utf8TerminalOutput();
    Utf8TerminalOutput(const Utf8TerminalOutput&) = delete;
    Utf8TerminalOutput& operator=(const Utf8TerminalOutput&) = delete;

private:
    unsigned m_previousCodePage = 0; // 0: left as it was
};

// Calls `handler` with the signal's number when the user or the system asks the program to
// stop: SIGINT (Ctrl-C) and SIGTERM. A write beyond the process's file size limit, where the
// system has one, then fails as an ordinary write instead of ending the program.
void InstallStopHandlers(void (*handler)(int));

} // namespace platform
