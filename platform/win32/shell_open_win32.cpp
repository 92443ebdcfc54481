// Opening a file with its associated program on Windows: ShellExecuteA's "open" verb.
#include "platform/shell_open.h"

#include "platform/win32/windows_api.h"

#include <shellapi.h>

namespace platform {

bool ShellOpenFile(const std::string& path) {
    // Values above 32 mean the program was started.
    const auto started = reinterpret_cast<INT_PTR>(
        ::ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return started > 32;
}

} // namespace platform
