// INI-file profile reading on Windows: the system's own GetPrivateProfileStringA and
// GetPrivateProfileIntA, which look a bare file name up in the Windows directory themselves.
#include "platform/profile_ini.h"

#include "platform/codepage.h"
#include "platform/file.h"

#include "platform/win32/windows_api.h"

#include <mutex>

namespace platform {
namespace {

// Guards g_windowsDirOverride, which SetWindowsDirectoryOverride writes and WindowsDirectory
// reads, possibly from different threads.
std::mutex g_windowsDirMutex;
// When non-empty, WindowsDirectory returns this instead of asking the system; setting it to an
// empty string turns that off again.
std::string g_windowsDirOverride;

// A backslash or forward slash anywhere in the name counts as a folder, so "conf\app.ini" is used
// as given while a bare "app.ini" is looked up in the Windows directory.
bool HasFolder(const std::string& fileName) {
    const AnsiCodePage& codePage = ActiveCodePage();
    return codePage.FindLast(fileName, '\\') != AnsiCodePage::npos ||
           codePage.FindLast(fileName, '/') != AnsiCodePage::npos;
}

} // namespace

std::string WindowsDirectory() {
    {
        // The lock covers only reading the override, not the system call below.
        std::lock_guard<std::mutex> lock(g_windowsDirMutex);
        if (!g_windowsDirOverride.empty()) {
            return g_windowsDirOverride;
        }
    }
    char buffer[MAX_PATH + 1] = {};
    const UINT length = ::GetWindowsDirectoryA(buffer, sizeof buffer);
    // A zero length means failure, and a length of the buffer size or more is the size the system
    // would need; both give an empty string.
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

void SetWindowsDirectoryOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_windowsDirMutex);
    g_windowsDirOverride = folder;
}

std::string ResolveProfilePath(const std::string& fileName) {
    if (HasFolder(fileName)) {
        return fileName;
    }
    std::string folder = WindowsDirectory();
    // A separator is added unless the folder already ends in one, e.g. "C:\Windows" and "app.ini"
    // give "C:\Windows\app.ini".
    if (folder.empty() || folder.back() != kPathSeparator) {
        folder += kPathSeparator;
    }
    return folder + fileName;
}

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* out, std::uint32_t outSize,
                                       const char* fileName) {
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    // A null section or key would list names instead of reading a value.
    if (section == nullptr || key == nullptr || fileName == nullptr) {
        // The system is still asked, with empty section, key and file names and a null default
        // turned into "", so a null name never reaches it.
        return ::GetPrivateProfileStringA("", "", defaultValue == nullptr ? "" : defaultValue, out,
                                          outSize, "");
    }
    const std::string path = ResolveProfilePath(fileName);
    return ::GetPrivateProfileStringA(section, key, defaultValue, out, outSize, path.c_str());
}

std::uint32_t GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                    const char* fileName) {
    if (section == nullptr || key == nullptr || fileName == nullptr) {
        // Missing names give the default back cast to unsigned, as the system's own result is, so
        // a default of -1 becomes 4294967295.
        return static_cast<std::uint32_t>(defaultValue);
    }
    const std::string path = ResolveProfilePath(fileName);
    return ::GetPrivateProfileIntA(section, key, defaultValue, path.c_str());
}

} // namespace platform
