// What the code page module needs from the operating system, one implementation per system:
// Unicode case mapping, conversion to GBK (code page 936) and to the process's own code page,
// the lead bytes of the system's double-byte code page, and which code page the process has.
#pragma once

#include <cstdint>
#include <string>

#include "platform/codepage.h"

namespace platform::detail {

// The simple upper-case mapping of a character beyond ASCII (itself when it has none).
char32_t SystemUpperCase(char32_t cp);

// `input`, characters as UTF-32LE, converted to GBK; a character GBK cannot represent
// becomes '?'.
std::string SystemUtf32LeToGbk(std::string input);

// `input`, characters as UTF-32LE, in the process's own code page where it is single-byte or
// the system's double-byte page; a character the page cannot represent becomes '?'.
std::string SystemUtf32LeToAnsi(std::string input);

// Whether `b` begins a two-byte character of the system's double-byte code page.
bool SystemIsLeadByte(std::uint8_t b);

// The code page the system's settings give this process.
AnsiCodePageId SystemCodePage();

} // namespace platform::detail
