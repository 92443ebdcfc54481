// Per-program locations on Windows: the program's own path (GetModuleFileNameA) and the
// report logs beside it, where the administrator who ran it finds them.
#include "platform/user_paths.h"

#include "platform/codepage.h"
#include "platform/file.h"

#include "platform/win32/windows_api.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::mutex g_pathsMutex;
std::string g_moduleOverride;
std::string g_reportDirOverride;

std::string ModulePath() {
    {
        std::lock_guard<std::mutex> lock(g_pathsMutex);
        if (!g_moduleOverride.empty()) {
            return g_moduleOverride;
        }
    }
    // Starts at MAX_PATH+1 bytes and doubles; a result of 0 is failure and gives an empty string,
    // and a length that fills all but the last byte or more is taken as possibly truncated and
    // retried in a larger buffer.
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::string();
        }
        if (length < buffer.size() - 1) {
            return std::string(buffer.data(), length);
        }
        // Sizes run 261, 522, 1044, ... 16704, 33408; once the buffer has passed 32768 bytes the
        // path is given up as empty.
        if (buffer.size() > 32768) {
            return std::string(); // longer than any Windows path
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::uint32_t GetModuleFileNameA(char* out, std::uint32_t outSize) {
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    const std::string path = ModulePath();
    // Copies at most outSize-1 bytes and always terminates; a 40-byte path into outSize 16 copies
    // 15 and returns 15.
    const std::size_t n = path.size() < outSize - 1 ? path.size() : outSize - 1;
    std::memcpy(out, path.data(), n);
    out[n] = '\0';
    return static_cast<std::uint32_t>(n);
}

void SetModuleFileNameOverride(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    g_moduleOverride = path;
}

std::string UserRuntimeDirectory() {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(sizeof buffer, buffer);
    // A length of 0, which is failure, or one too large for the buffer falls back to the current
    // directory ".".
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string(".");
}

std::string ReportLogDirectory() {
    {
        std::lock_guard<std::mutex> lock(g_pathsMutex);
        if (!g_reportDirOverride.empty()) {
            return g_reportDirOverride;
        }
    }
    const std::string module = ModulePath();
    // The program's folder is everything before the last separator, found through the active code
    // page; an empty module path, or one with no separator, gives an empty string.
    const std::size_t separator = ActiveCodePage().FindLast(module, kPathSeparator);
    return separator == AnsiCodePage::npos ? std::string() : module.substr(0, separator);
}

void SetReportLogDirectoryOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    g_reportDirOverride = folder;
}

bool IsExistingDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDirectories(const std::string& folder) {
    // An empty folder is refused before any call; otherwise the result is whether
    // Directory::OpenOrCreate yields an open directory.
    return !folder.empty() && Directory::OpenOrCreate(folder).IsOpen();
}

} // namespace platform
