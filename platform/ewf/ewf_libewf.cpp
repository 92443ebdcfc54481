// E01 images through libewf. One handle per image object: the scan and the walk each open
// their own, and a mutex keeps the reads of one handle apart.
#include "platform/ewf_image.h"

#include <array>
#include <libewf.h>
#include <mutex>

namespace platform {

const bool kEwfSupported = true;

namespace {

class EwfImage : public MediaImage {
public:
    explicit EwfImage(libewf_handle_t* handle) : m_handle(handle) {
        size64_t size = 0;
        if (libewf_handle_get_media_size(m_handle, &size, nullptr) == 1) {
            m_size = size;
        }
        uint32_t sector = 0;
        if (libewf_handle_get_bytes_per_sector(m_handle, &sector, nullptr) == 1) {
            m_sectorSize = sector;
        }
    }
    ~EwfImage() override {
        libewf_handle_close(m_handle, nullptr);
        libewf_handle_free(&m_handle, nullptr);
    }
    EwfImage(const EwfImage&) = delete;
    EwfImage& operator=(const EwfImage&) = delete;

    bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length) const override {
        if (offset > m_size || length > m_size - offset) {
            return false;
        }
        const std::lock_guard lock(m_mutex);
        auto* out = static_cast<unsigned char*>(buffer);
        std::uint32_t done = 0;
        while (done < length) {
            const ssize_t got = libewf_handle_read_random(
                m_handle, out + done, length - done, static_cast<off64_t>(offset + done), nullptr);
            if (got <= 0) {
                return false;
            }
            done += static_cast<std::uint32_t>(got);
        }
        return true;
    }
    [[nodiscard]] std::uint64_t Size() const override { return m_size; }
    [[nodiscard]] std::uint32_t SectorSize() const override { return m_sectorSize; }

private:
    libewf_handle_t* m_handle;
    std::uint64_t m_size = 0;
    std::uint32_t m_sectorSize = 0;
    mutable std::mutex m_mutex;
};

} // namespace

std::unique_ptr<MediaImage> OpenEwfImage(const std::string& path) {
    char** filenames = nullptr;
    int count = 0;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &filenames, &count,
                    nullptr) != 1) {
        return nullptr;
    }
    libewf_handle_t* handle = nullptr;
    std::unique_ptr<MediaImage> image;
    if (libewf_handle_initialize(&handle, nullptr) == 1) {
        if (libewf_handle_open(handle, filenames, count, LIBEWF_OPEN_READ, nullptr) == 1) {
            image = std::make_unique<EwfImage>(handle);
            // libewf opens an image whose later segment files are missing and fails only when
            // their chunks are read: such an image is refused at once, before a walk over half
            // a volume could pass for a whole one. The last sector lies in the last segment.
            std::array<unsigned char, 512> last{};
            if (libewf_handle_segment_files_corrupted(handle, nullptr) == 1 ||
                image->Size() < last.size() ||
                !image->ReadAt(image->Size() - last.size(), last.data(), last.size())) {
                image.reset();
            }
        } else {
            libewf_handle_free(&handle, nullptr);
        }
    }
    libewf_glob_free(filenames, count, nullptr);
    return image;
}

} // namespace platform
