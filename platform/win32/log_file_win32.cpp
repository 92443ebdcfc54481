// Log file operations over Win32 handles: CreateFileA with OPEN_ALWAYS and the archive
// attribute, GetFileSizeEx, appends at the end, DeleteFileA, MoveFileExA.
#include "platform/log_file.h"

#include "platform/file.h"

#include "platform/win32/windows_api.h"

namespace platform {

using win32::ToHandle;

std::unique_ptr<LogFile> LogFile::OpenAlways(const std::string& path) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write go to the end of the file, so
    // a line from another process that appends at the same moment is never overwritten.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<LogFile>(Key{}, win32::FromHandle(handle));
}

LogFile::~LogFile() {
    ::CloseHandle(ToHandle(m_fd));
}

std::optional<std::uint64_t> LogFile::Size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(ToHandle(m_fd), &size) || size.QuadPart < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool LogFile::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD wrote = 0;
        if (!::WriteFile(ToHandle(m_fd), bytes.data(), piece, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        bytes.remove_prefix(wrote);
    }
    return true;
}

bool DeleteLogFile(const std::string& path) {
    // A read-only rotation file would otherwise stay for ever.
    (void)::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileA(path.c_str()) != 0;
}

bool MoveLogFile(const std::string& from, const std::string& to) {
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace platform
