// Win32 implementation of platform/raw_device.h: CreateFileA of a volume ("\\.\C:"), a disk
// ("\\.\PhysicalDrive1") or an image file, read only, shared with the programs that use it.
// Reads name their offset in an OVERLAPPED record, so they share no file position and two
// threads may read at once.
#include "platform/raw_device.h"

#include "platform/win32/windows_api.h"

#include <winioctl.h>

namespace platform {
namespace {

using win32::ToHandle;

std::uint64_t QuerySize(HANDLE handle) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
        return static_cast<std::uint64_t>(size.QuadPart);
    }
    // A volume or a disk has no file size; the storage driver knows its length.
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    if (::DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                          &returned, nullptr) &&
        length.Length.QuadPart > 0) {
        return static_cast<std::uint64_t>(length.Length.QuadPart);
    }
    return 0;
}

std::uint32_t QueryLogicalSectorSize(HANDLE handle) {
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    if (::DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                          sizeof geometry, &returned, nullptr) &&
        geometry.BytesPerSector > 0) {
        return geometry.BytesPerSector;
    }
    return 0; // an image file
}

} // namespace

std::unique_ptr<RawDevice> RawDevice::OpenReadOnly(const std::string& path) {
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    const std::uint64_t size = QuerySize(handle);
    const std::uint32_t sectorSize = QueryLogicalSectorSize(handle);
    return std::unique_ptr<RawDevice>(new RawDevice(win32::FromHandle(handle), size, sectorSize));
}

RawDevice::~RawDevice() {
    ::CloseHandle(ToHandle(m_fd));
}

bool RawDevice::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length) const {
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint64_t position = offset + done;
        if (position < offset) {
            return false; // the offset wrapped
        }
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        if (!::ReadFile(ToHandle(m_fd), out + done, length - done, &got, &at) || got == 0) {
            return false;
        }
        done += got;
    }
    return true;
}

} // namespace platform
