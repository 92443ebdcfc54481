// Text in the system's narrow encoding (the names the file functions take and give: UTF-8 on
// Linux, the ANSI code page on Windows) for readers that expect UTF-8, such as a JSON report.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` converted from the system's narrow encoding to UTF-8; unchanged where that encoding
// is UTF-8 already or the text does not convert (the caller can then tell it is not UTF-8).
std::string SystemTextToUtf8(std::string_view text);

} // namespace platform
