// What the code page module needs from the operating system, one implementation per system:
// Unicode case mapping, conversion to GBK (code page 936) and the process's code page.
#pragma once

#include <string>

#include "platform/codepage.h"

namespace platform::detail {

// The simple upper-case mapping of a character beyond ASCII (itself when it has none).
char32_t SystemUpperCase(char32_t cp);

// `input`, characters as UTF-32LE, converted to GBK; a character GBK cannot represent
// becomes '?'.
std::string SystemUtf32LeToGbk(std::string input);

// The code page the system's settings give this process.
AnsiCodePageId SystemCodePage();

} // namespace platform::detail
