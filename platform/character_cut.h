// Cutting text to a number of bytes without splitting a character of the ANSI code page: a
// cut that falls inside a multibyte character leaves the whole character out.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/codepage.h"

namespace platform {

// The longest beginning of `text` of at most `maxBytes` bytes that ends on a character
// boundary.
[[nodiscard]] std::string_view HeadOnCharacters(std::string_view text, std::size_t maxBytes,
                                                const AnsiCodePage& codePage = ActiveCodePage());

// The longest end of `text` of at most `maxBytes` bytes that starts on a character boundary.
[[nodiscard]] std::string_view TailOnCharacters(std::string_view text, std::size_t maxBytes,
                                                const AnsiCodePage& codePage = ActiveCodePage());

} // namespace platform
