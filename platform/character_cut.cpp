// Cuts on character boundaries.
#include "platform/character_cut.h"

namespace platform {

std::string_view HeadOnCharacters(std::string_view text, std::size_t maxBytes,
                                  const AnsiCodePage& codePage) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + codePage.CharLength(text, end);
        if (next > maxBytes) {
            break;
        }
        end = next;
    }
    return text.substr(0, end);
}

std::string_view TailOnCharacters(std::string_view text, std::size_t maxBytes,
                                  const AnsiCodePage& codePage) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // In a double-byte code page a trail byte can look like a lead byte, so character starts
    // are only known walking from the beginning.
    std::size_t start = 0;
    while (start < text.size() && text.size() - start > maxBytes) {
        start += codePage.CharLength(text, start);
    }
    return text.substr(start);
}

} // namespace platform
