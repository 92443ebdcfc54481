// Opening an image or device ROOT.
#include "cli/image_root.h"

#include <cerrno>

#include "ntfs/ntfs_drive.h"
#include "platform/path_checks.h"
#include "platform/raw_device.h"

bool IsImageRoot(const std::string& root) {
    return platform::IsFileOrDevice(root);
}

// Checks run in order, each failure setting `error` and returning nothing: E01 support, opening
// the path read-only, an NTFS volume at the partition, and a readable root folder. Only after all
// of them pass is the drive attached.
std::optional<ImageRoot> ImageRoot::Open(const std::string& root, int partition,
                                         std::string& error) {
    // Tested before the open, so a build without E01 support names that cause rather than a
    // generic read error.
    if (platform::IsEwfImage(root) && !platform::kEwfSupported) {
        error = root + " is an E01 (Expert Witness) image, and this build of docsalve-cli was made "
                       "without libewf: convert it to a raw image (for example with ewfexport) "
                       "or use a build with E01 support";
        return std::nullopt;
    }
    const bool ewf = platform::IsEwfImage(root);
    errno = 0;
    if (!platform::RawDevice::OpenReadOnly(root)) {
        // For an E01 image, a failed open is put down to its segment files, without the system
        // error text.
        if (ewf) {
            error = root + " is an E01 image that cannot be opened: a segment file (.E02, ...) "
                           "is missing or damaged";
            return std::nullopt;
        }
        const platform::SystemError cause = platform::LastSystemError();
        error = "cannot read " + root + ": " + cause.text;
        if (cause.accessDenied) {
            error += std::string("; reading a device needs ") + platform::RawReadRights();
        }
        return std::nullopt;
    }
    auto drive = std::make_shared<CNtfsDrive>(root, partition);
    if (!drive->IsReady()) {
        error = root + (partition != 0 ? " partition " + std::to_string(partition) : "") +
                " holds no NTFS volume that can be read";
        return std::nullopt;
    }
    // A walk that cannot list the root would end at once and look like a volume without
    // containers.
    if (std::vector<platform::DirectoryEntry> entries; !drive->List("", entries)) {
        error = "the root folder of the NTFS volume on " + root + " cannot be read";
        return std::nullopt;
    }
    // For example, "disk.img" becomes the walk root "disk.img:", below which paths such as
    // "disk.img:/Users/ann" are formed.
    return ImageRoot(root + ":", std::move(drive));
}
