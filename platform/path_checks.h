// What the command-line program asks about the paths it is given before a run: whether ROOT
// is a folder to walk or an image to read, whether a name is taken, how much room the output
// folder has, and why a path cannot be read, in the system's own words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// `path` itself, or, when it is a symbolic link, the canonical path it leads to (`path`
// again when that cannot be resolved).
std::string ResolveIfSymbolicLink(const std::string& path);

// The absolute path of `path` with every link resolved; empty when it cannot be told.
std::string CanonicalPath(const std::string& path);

// Why the folder `path` cannot be walked (missing, not a folder, not readable), or the empty
// string when it can.
std::string FolderWalkProblem(const std::string& path);

// True when `path` is an existing regular file or a device that holds a volume or a disk: a
// block device, or on Windows a device path such as "\\.\D:".
bool IsFileOrDevice(const std::string& path);

// True when `path` exists (a symbolic link is followed).
bool PathExists(const std::string& path);
// True when the name `path` is taken, by anything (a symbolic link is not followed).
bool NameTaken(const std::string& path);

// True when this process may read `path`. On false, LastSystemError tells why.
bool CanRead(const std::string& path);

// The bytes the output folder `folder` can still take for this user; nothing when the system
// does not tell.
std::optional<std::uint64_t> FreeSpace(const std::string& folder);

// The error of the last failed system call on this thread, as the system words it.
struct SystemError {
    std::string text;
    bool accessDenied = false; // the process lacks the rights
};
SystemError LastSystemError();

// What reading a raw volume or disk takes, for messages to a user who lacks it: "root (run
// with sudo)" or, on Windows, administrator rights.
const char* RawReadRights();

} // namespace platform
