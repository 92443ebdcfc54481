// Win32 implementation of platform/path_checks.h: file attributes, handles opened for their
// final path, GetDiskFreeSpaceExA and FormatMessageA.
#include "platform/path_checks.h"

#include <vector>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// "\\.\D:", "\\.\PhysicalDrive1", "\\?\Volume{...}": devices, which have no file attributes.
bool IsDevicePath(const std::string& path) {
    return path.size() > 4 && path[0] == '\\' && path[1] == '\\' &&
           (path[2] == '.' || path[2] == '?') && path[3] == '\\';
}

// Opens `path` without asking for its data, which is enough to learn what it is; folders
// need FILE_FLAG_BACKUP_SEMANTICS to be opened at all.
HANDLE OpenForQuery(const std::string& path) {
    return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::string ErrorText(DWORD error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    ::LocalFree(text);
    // The system's texts end in ".\r\n"; the callers' messages go on after them.
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' ')) {
        out.pop_back();
    }
    return out.empty() ? "error " + std::to_string(error) : out;
}

} // namespace

std::string ResolveIfSymbolicLink(const std::string& path) {
    // The system opens through links and junctions in a ROOT by itself; only the walk below
    // it passes them over.
    return path;
}

std::string CanonicalPath(const std::string& path) {
    const HANDLE handle = OpenForQuery(path);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::vector<char> buffer(MAX_PATH + 1);
    DWORD length =
        ::GetFinalPathNameByHandleA(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length =
            ::GetFinalPathNameByHandleA(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= buffer.size()) {
        return std::string();
    }
    std::string out(buffer.data(), length);
    // "\\?\D:\Users" as the user writes it: "D:\Users"; a drive's root keeps its separator.
    if (out.rfind("\\\\?\\", 0) == 0 && out.size() > 6 && out[5] == ':') {
        out.erase(0, 4);
    }
    if (out.size() > 3 && out.back() == '\\') {
        out.pop_back();
    }
    return out;
}

std::string FolderWalkProblem(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return ErrorText(::GetLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return "not a directory";
    }
    std::string pattern = path;
    if (pattern.back() != '\\' && pattern.back() != '/') {
        pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAA data{};
    const HANDLE find = ::FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return ErrorText(::GetLastError());
    }
    ::FindClose(find);
    return {};
}

bool IsFileOrDevice(const std::string& path) {
    if (IsDevicePath(path)) {
        return PathExists(path);
    }
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool PathExists(const std::string& path) {
    if (IsDevicePath(path)) {
        // Opening a volume or a disk without reading it needs no administrator rights.
        const HANDLE handle = OpenForQuery(path);
        if (handle == INVALID_HANDLE_VALUE) {
            return false;
        }
        ::CloseHandle(handle);
        return true;
    }
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool NameTaken(const std::string& path) {
    // The attributes are those of a link itself, never of what it leads to.
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CanRead(const std::string& path) {
    const HANDLE handle = ::CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(handle);
    return true;
}

std::optional<std::uint64_t> FreeSpace(const std::string& folder) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(available.QuadPart);
}

SystemError LastSystemError() {
    const DWORD error = ::GetLastError();
    return {ErrorText(error), error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD};
}

const char* RawReadRights() {
    return "administrator rights (run it from a command prompt opened with \"Run as "
           "administrator\")";
}

} // namespace platform
