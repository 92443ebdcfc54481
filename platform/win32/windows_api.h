// The Windows API for the Win32 side of the platform layer. Include it after every other
// header: <windows.h> defines macros (MB_OK, IDOK, WM_USER, DeleteFile, ...) that would
// rewrite the layer's own declarations of the same names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// platform::DeleteFile is the layer's own function, not the macro for DeleteFileA.
#undef DeleteFile

#include "platform/file.h"

namespace platform::win32 {

inline HANDLE ToHandle(NativeFile file) {
    return reinterpret_cast<HANDLE>(file);
}

inline NativeFile FromHandle(HANDLE handle) {
    return reinterpret_cast<NativeFile>(handle);
}

} // namespace platform::win32
