// Per-user locations on Linux.
#include "platform/user_paths.h"

#include "platform/file.h"
#include "platform/invoking_user.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Both overrides share this mutex, because a setter may change a path while another thread reads
// it.
std::mutex g_pathsMutex;
std::string g_moduleOverride;
std::string g_reportDirOverride;

// Only a non-null value that starts with '/' counts, so an empty or relative HOME or XDG variable
// is treated as unset.
bool IsAbsoluteEnv(const char* value) {
    return value != nullptr && value[0] == '/';
}

// Uses HOME when it is absolute, else the password entry of the real user id; gives an empty text
// when neither yields an absolute folder.
std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (IsAbsoluteEnv(home)) {
        return home;
    }
    // The passwd strings must fit in 16384 bytes; when an entry needs more, getpwuid_r fails and
    // the result is empty.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && IsAbsoluteEnv(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

} // namespace

// Copies the override, or else the target of /proc/self/exe, cut to outSize - 1 bytes and always
// NUL-terminated, and returns the bytes copied. For example, "/usr/bin/x" with outSize 5 gives
// "/usr" and 4.
std::uint32_t GetModuleFileNameA(char* out, std::uint32_t outSize) {
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_pathsMutex);
        path = g_moduleOverride;
    }
    if (path.empty()) {
        std::vector<char> buffer(PATH_MAX + 1);
        // readlink writes no NUL, so the length comes from its result; the spare byte of the
        // buffer is never used.
        const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (got <= 0) {
            out[0] = '\0';
            return 0;
        }
        path.assign(buffer.data(), static_cast<std::size_t>(got));
    }
    const std::size_t n = path.size() < outSize - 1 ? path.size() : outSize - 1;
    std::memcpy(out, path.data(), n);
    out[n] = '\0';
    return static_cast<std::uint32_t>(n);
}

void SetModuleFileNameOverride(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    g_moduleOverride = path;
}

// Falls back to "/tmp" when XDG_RUNTIME_DIR is missing or relative; ViewerSocketPath compares
// against exactly this text.
std::string UserRuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return IsAbsoluteEnv(runtime) ? std::string(runtime) : std::string("/tmp");
}

std::string ReportLogDirectory() {
    {
        std::lock_guard<std::mutex> lock(g_pathsMutex);
        if (!g_reportDirOverride.empty()) {
            return g_reportDirOverride;
        }
    }
    // Run through pkexec or sudo, the logs still belong in the invoking user's own folder,
    // where that user finds them, not in root's. A home folder that does not exist (system
    // users' /nonexistent) is never made; the logs then stay root's, in root's own folder.
    if (const auto user = InvokingUser();
        user && IsAbsoluteEnv(user->home.c_str()) && IsExistingDirectory(user->home)) {
        return user->home + "/.local/state/docsalve";
    }
    // Order of choice: the override, the invoking user's home, XDG_STATE_HOME, then this process's
    // home.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (IsAbsoluteEnv(state)) {
        return std::string(state) + "/docsalve";
    }
    const std::string home = HomeDirectory();
    // An empty result means no log folder is known.
    if (home.empty() || !IsExistingDirectory(home)) {
        return {};
    }
    return home + "/.local/state/docsalve";
}

void SetReportLogDirectoryOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    g_reportDirOverride = folder;
}

bool IsExistingDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const std::string& folder) {
    // An empty name gives false without trying to open anything.
    return !folder.empty() && Directory::OpenOrCreate(folder).IsOpen();
}

} // namespace platform
