// Win32 implementation of platform/device_access.h: a volume ("\\.\D:") or a disk opened for
// reading as the restore opens it. Reading a raw volume takes administrator rights, which the
// dialog program's manifest asks for and a command prompt may lack. The error is GetLastError's.
#include "platform/device_access.h"

#include "platform/win32/windows_api.h"

namespace platform {

DeviceProbe ProbeDevice(const std::string& device) {
    if (device.empty()) {
        return DeviceAccess::NotADevice;
    }
    const HANDLE handle =
        ::CreateFileA(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return DeviceAccess::Readable;
    }
    const DWORD error = ::GetLastError();
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return {DeviceAccess::Denied, static_cast<int>(error)};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return {DeviceAccess::NotADevice, static_cast<int>(error)};
    default:
        return {DeviceAccess::Unreadable, static_cast<int>(error)};
    }
}

DeviceAccess ProbeDeviceAccess(const std::string& device) {
    return ProbeDevice(device).access;
}

} // namespace platform
