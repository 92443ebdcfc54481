// Debugger output: the system log (the journal) at debug priority. Like a debugger's output
// window it is out of the user's way unless looked for, so a command-line run does not print
// every report line twice.
#include "platform/debug_output.h"

#include <string>
#include <syslog.h>

namespace platform::detail {

void SystemDebugOutput(const char* text) {
    std::string_view rest(text);
    // The lines end in CR LF for the log file; the system log keeps one line per entry.
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) {
        rest.remove_suffix(1);
    }
    const std::string line(rest);
    ::syslog(LOG_USER | LOG_DEBUG, "%s", line.c_str());
}

} // namespace platform::detail
