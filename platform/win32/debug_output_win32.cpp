// Debugger output on Windows: OutputDebugStringA itself, which a debugger or a monitor of
// debug output shows.
#include "platform/debug_output.h"

#include "platform/win32/windows_api.h"

namespace platform::detail {

void SystemDebugOutput(const char* text) {
    ::OutputDebugStringA(text);
}

} // namespace platform::detail
