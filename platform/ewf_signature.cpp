// Recognising an E01 segment file by its first bytes.
#include "platform/ewf_image.h"

#include <array>
#include <cstring>
#include <fstream>

namespace platform {

bool IsEwfImage(const std::string& path) {
    static constexpr std::array<unsigned char, 8> kSignature = {'E',  'V',  'F',  0x09,
                                                                0x0D, 0x0A, 0xFF, 0x00};
    std::ifstream file(path, std::ios::binary);
    std::array<char, 8> head{};
    // A file that cannot be opened, or is shorter than the eight bytes compared, fails the read
    // and counts as no E01 image.
    if (!file.read(head.data(), head.size())) {
        return false;
    }
    // Bytes past the eighth are never read.
    return std::memcmp(head.data(), kSignature.data(), kSignature.size()) == 0;
}

} // namespace platform
