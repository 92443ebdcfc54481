// Whether this process may read a volume's device, so that the desktop program can tell a
// user without the rights before every restore from the disk fails.
#pragma once

#include <string>

namespace platform {

enum class DeviceAccess {
    Readable,   // opened for reading
    Denied,     // exists, but this process lacks the rights (EACCES, EPERM; ERROR_ACCESS_DENIED)
    Unreadable, // exists, but cannot be opened for another reason (EIO, ENXIO, EBUSY, ...)
    NotADevice, // missing, or not a path at all: no question of rights
};

// The outcome of a probe with the system's error number when it failed (0 otherwise).
struct DeviceProbe {
    DeviceProbe(DeviceAccess access = DeviceAccess::NotADevice, int error = 0) // NOLINT: implicit
        : access(access), error(error) {}
    DeviceAccess access;
    int error;
};

DeviceProbe ProbeDevice(const std::string& device);
DeviceAccess ProbeDeviceAccess(const std::string& device);

} // namespace platform
