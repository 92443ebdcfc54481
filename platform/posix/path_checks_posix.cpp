// POSIX implementation of platform/path_checks.h.
#include "platform/path_checks.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

// The path is resolved only when it is itself a link and resolution succeeds. Otherwise it comes
// back unchanged.
std::string ResolveIfSymbolicLink(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        const auto target = std::filesystem::canonical(path, ec);
        if (!ec) {
            return target.string();
        }
    }
    return path;
}

// Any failure, such as a path that does not exist, yields an empty string.
std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(path, ec);
    return ec ? std::string() : canonical.string();
}

std::string FolderWalkProblem(const std::string& path) {
    struct stat st {};
    // errno is cleared so that a path that exists but is not a folder reports "not a directory".
    // An empty result means the folder can be both read and entered.
    errno = 0;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(path.c_str(), R_OK | X_OK) != 0) {
        return errno != 0 ? std::strerror(errno) : "not a directory";
    }
    return {};
}

bool IsFileOrDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

bool PathExists(const std::string& path) {
    // access checks against the real uid, not the effective one, so under sudo it answers for
    // root.
    return ::access(path.c_str(), F_OK) == 0;
}

// lstat is used so that a dangling link still counts as a taken name.
bool NameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool CanRead(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

std::optional<std::uint64_t> FreeSpace(const std::string& folder) {
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) {
        return std::nullopt;
    }
    // f_bavail counts blocks free to unprivileged users, and these are multiplied by the fragment
    // size to give bytes.
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

SystemError LastSystemError() {
    const int error = errno;
    // The second member is true only for EACCES and EPERM, the permission errors.
    return {std::strerror(error), error == EACCES || error == EPERM};
}

const char* RawReadRights() {
    return "root (run with sudo)";
}

} // namespace platform
