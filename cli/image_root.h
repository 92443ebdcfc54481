// ROOT given as a disk image, a volume image or a block device rather than a folder: the walk
// then reads the NTFS volume on it directly, under paths of the form "disk.img:/Users/ann".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foreign_drive.h"

// Whether `root` is an image file or a block device (anything but a folder that exists).
bool IsImageRoot(const std::string& root);

class ImageRoot {
public:
    // The volume on `root` (partition `partition`, or the first NTFS one for 0), attached for
    // the walk; nothing, with `error` set, when it cannot be read as NTFS.
    static std::optional<ImageRoot> Open(const std::string& root, int partition,
                                         std::string& error);

    // The path the walk starts at: the image's path and a colon.
    [[nodiscard]] const std::string& WalkRoot() const { return m_walkRoot; }

private:
    ImageRoot(std::string walkRoot, std::shared_ptr<platform::ForeignDrive> drive)
        : m_walkRoot(walkRoot), m_attachment(std::make_unique<platform::ForeignDriveAttachment>(
                                    walkRoot, std::move(drive))) {}

    std::string m_walkRoot;
    std::unique_ptr<platform::ForeignDriveAttachment> m_attachment;
};
