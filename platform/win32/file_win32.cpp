// Win32 implementation of the File class: CreateFileA, ReadFile, WriteFile, SetFilePointerEx.
// A file of an attached foreign drive (a volume in an image) has no handle: it is read through
// its drive.
#include "platform/file.h"

#include "platform/win32/windows_api.h"

namespace platform {

using win32::ToHandle;

File File::OpenForReading(const std::string& path) {
    if (auto content = OpenForeignFile(path)) {
        return File(std::move(content));
    }
    // Others may go on reading, writing or even deleting the file while it is read: the walk
    // must not get in the way of the programs that own the files it examines.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return File();
    }
    // Only a plain disk file: a directory, a pipe or a device has no place among documents.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return File();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        return File();
    }
    return File(win32::FromHandle(handle));
}

bool File::Read(void* buffer, std::uint32_t length, std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (m_content) {
        return ReadContent(buffer, length, bytesRead);
    }
    if (m_fd < 0) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    while (bytesRead < length) {
        DWORD got = 0;
        if (!::ReadFile(ToHandle(m_fd), out + bytesRead, length - bytesRead, &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            break;
        }
        bytesRead += got;
    }
    return true;
}

bool File::Write(const void* buffer, std::uint32_t length) {
    if (m_fd < 0) {
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::uint32_t written = 0;
    while (written < length) {
        DWORD put = 0;
        if (!::WriteFile(ToHandle(m_fd), in + written, length - written, &put, nullptr) ||
            put == 0) {
            return false;
        }
        written += put;
    }
    return true;
}

bool File::Seek(std::uint64_t position) {
    if (m_content) {
        m_contentPosition = position;
        return true;
    }
    if (m_fd < 0 || position > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(position);
    return ::SetFilePointerEx(ToHandle(m_fd), distance, nullptr, FILE_BEGIN) != 0;
}

bool File::SetEndOfFile() {
    return m_fd >= 0 && ::SetEndOfFile(ToHandle(m_fd)) != 0;
}

bool File::Close() {
    m_content.reset();
    if (m_fd < 0) {
        return true;
    }
    HANDLE handle = ToHandle(m_fd);
    m_fd = -1;
    return ::CloseHandle(handle) != 0;
}

bool DeleteFile(const std::string& path) {
    return ::DeleteFileA(path.c_str()) != 0;
}

} // namespace platform
