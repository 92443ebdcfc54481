// POSIX implementation of platform/system_text.h: file names are taken to be UTF-8 already,
// as in every locale in use; a name that is not stays as it is.
#include "platform/system_text.h"

namespace platform {

std::string SystemTextToUtf8(std::string_view text) {
    return std::string(text);
}

} // namespace platform
