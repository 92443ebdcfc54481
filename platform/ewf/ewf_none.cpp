// Builds without libewf: E01 images are recognised but not read.
#include "platform/ewf_image.h"

namespace platform {

const bool kEwfSupported = false;

std::unique_ptr<MediaImage> OpenEwfImage(const std::string&) {
    return nullptr;
}

} // namespace platform
