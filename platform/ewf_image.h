// Expert Witness (E01) images: a disk image split into compressed segment files, read through
// libewf when the build has it. RawDevice opens such an image as it opens a raw one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Bytes of an image that is not a plain file, by absolute offset of the imaged media.
class MediaImage {
public:
    virtual ~MediaImage() = default;
    // Exactly `length` bytes at `offset`, or false.
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length) const = 0;
    [[nodiscard]] virtual std::uint64_t Size() const = 0;
    // The sector size the acquisition recorded; 0 when unknown.
    [[nodiscard]] virtual std::uint32_t SectorSize() const = 0;
};

// Whether the file starts with the signature of an E01 segment file ("EVF" 09 0D 0A FF 00).
bool IsEwfImage(const std::string& path);

// Whether this build reads E01 images (it was built with libewf).
extern const bool kEwfSupported;

// The media of the E01 image whose first segment is `path` (the other segments are found
// beside it); null when it cannot be opened or the build has no libewf.
std::unique_ptr<MediaImage> OpenEwfImage(const std::string& path);

} // namespace platform
