// Builds without a hardware AES path: the table-driven engine does all the work.
#include "decrypt/aes_hardware.h"

namespace aes_hardware {

bool Available() {
    return false;
}

void DecryptBlock(const std::uint32_t*, int, const std::uint8_t*, std::uint8_t*) {}

void DecryptCbc(const std::uint32_t*, int, const std::uint8_t*, std::uint8_t*, std::size_t,
                std::uint8_t*) {}

} // namespace aes_hardware
