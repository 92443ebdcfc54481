// The machine-wide registry values the program reads, from the registry itself.
#include "platform/registry_store.h"

#include "platform/win32/windows_api.h"

#include <cstring>
#include <vector>

namespace platform {

bool RegistryReadLocalMachineString(const char* subKey, const char* valueName, char* out,
                                    std::uint32_t outSize) {
    if (out != nullptr && outSize > 0) {
        out[0] = '\0';
    }
    if (subKey == nullptr || valueName == nullptr || out == nullptr || outSize == 0) {
        return false;
    }
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    // Read into a buffer of our own with room for a terminator: a stored string need not end
    // in NUL, and the registry refuses a value that does not fit rather than cutting it.
    std::vector<char> value(outSize + 1, '\0');
    DWORD type = 0;
    DWORD size = outSize;
    const LSTATUS status = ::RegQueryValueExA(key, valueName, nullptr, &type,
                                              reinterpret_cast<BYTE*>(value.data()), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    const std::size_t length = ::strnlen(value.data(), size);
    if (length >= outSize) {
        return false;
    }
    std::memcpy(out, value.data(), length);
    out[length] = '\0';
    return true;
}

} // namespace platform
