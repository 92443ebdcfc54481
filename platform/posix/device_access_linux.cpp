// Linux implementation of platform/device_access.h.
#include "platform/device_access.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

DeviceProbe ProbeDevice(const std::string& device) {
    // An empty name is reported as no device without trying to open it.
    if (device.empty()) {
        return DeviceAccess::NotADevice;
    }
    // O_NONBLOCK keeps the open from waiting on a device that blocks until ready; the descriptor
    // is closed at once because only whether it opens matters.
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return DeviceAccess::Readable;
    }
    const int error = errno;
    switch (error) {
    case EACCES:
    case EPERM:
        return {DeviceAccess::Denied, error};
    // A missing path, or one running through a non-folder, counts as no device rather than an
    // unreadable one.
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return {DeviceAccess::NotADevice, error};
    default:
        return {DeviceAccess::Unreadable, error};
    }
}

DeviceAccess ProbeDeviceAccess(const std::string& device) {
    return ProbeDevice(device).access;
}

} // namespace platform
