// Copying a record's unnamed data stream into a new file.
#include "ntfs/file_record.h"

#include <memory>

#include "ntfs/attr_header.h"
#include "ntfs/attr_non_resident.h"
#include "ntfs/attr_resident.h"
#include "ntfs/attr_std_info.h"
#include "ntfs/ntfs_volume.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace {

constexpr std::uint32_t kCopyBlockSize = 65536;
// Larger data is copied only when the user agrees: it may take long and fill the disk.
constexpr std::uint64_t kAskAboveSize = 100ull * 1024 * 1024;

void Notify(const char* text) {
    platform::MessageBoxA(text, "", platform::MB_OK);
}

using Outcome = CFileRecord::CopyOutcome;

// Whether the runs of `data` can give its whole stream: they decode, start the stream, cover
// every cluster up to the data size and lie inside the volume.
Outcome CheckRuns(CAttrNonResident& data, const CNTFSVolume& volume) {
    if (!data.IsDataValid() || data.StartingVcn() != 0 || volume.ClusterSize() == 0) {
        return Outcome::Damaged;
    }
    const std::uint64_t clusterSize = volume.ClusterSize();
    std::uint64_t needed = data.DataSize() / clusterSize + (data.DataSize() % clusterSize != 0);
    if (data.IsCompressed()) {
        const std::uint64_t unit = data.CompressionUnitClusters();
        if (unit == 0) {
            return Outcome::Damaged;
        }
        needed = (needed + unit - 1) / unit * unit; // whole units are read
    }
    std::uint64_t covered = 0;
    CSList<tagDataRun_Entry>& runs = data.RunList();
    for (const tagDataRun_Entry* run = runs.First(); run != nullptr && covered < needed;
         run = runs.Next()) {
        if (run->startVcn != covered) {
            return Outcome::Damaged; // a gap: the bytes there are not anywhere
        }
        if (run->lcn != tagDataRun_Entry::kSparseLcn) {
            const auto first = static_cast<std::uint64_t>(run->lcn);
            const std::uint64_t used = std::min(run->clusters, needed - covered);
            if (first > volume.ClusterCount() || used > volume.ClusterCount() - first) {
                return Outcome::OutsideVolume;
            }
        }
        covered = run->lastVcn + 1;
    }
    return covered >= needed ? Outcome::Copied : Outcome::Damaged;
}

} // namespace

CFileRecord::CopyOutcome CFileRecord::CopyUnnamedData(platform::File& file) {
    if (!file.IsOpen()) {
        Notify("File creation failed");
        return Outcome::NoFile;
    }
    auto* stdInfo = dynamic_cast<CAttr_StdInfo*>(m_attrLists[0].First());
    if (stdInfo != nullptr && stdInfo->HasEncryptedFlag()) {
        return Outcome::Encrypted;
    }
    // A regular file always has an unnamed $DATA, empty or not; a record without one (its
    // data in an extension record that could not be read, or a folder) has nothing to give.
    CAttrBase* data = FindUnnamedData();
    if (data == nullptr) {
        return Outcome::Damaged;
    }
    if (auto* runs = dynamic_cast<CAttrNonResident*>(data)) {
        if (runs->IsEncrypted()) {
            return Outcome::Encrypted;
        }
        if (m_volume == nullptr) {
            return Outcome::Damaged;
        }
        const Outcome check = CheckRuns(*runs, *m_volume);
        if (check != Outcome::Copied) {
            if (check == Outcome::OutsideVolume) {
                Notify("Read data error");
            }
            return check;
        }
    } else if (!data->IsDataValid()) {
        return Outcome::Damaged; // a resident value placed outside its attribute
    }
    const std::uint64_t size = data->QueryDataLength(nullptr);
    if (size > kAskAboveSize &&
        platform::MessageBoxA("File size exceeds 100M, do you want to continue anyway ?", "",
                              platform::MB_OKCANCEL) != platform::IDOK) {
        return Outcome::Declined;
    }
    auto buffer = std::make_unique<std::uint8_t[]>(kCopyBlockSize);
    std::uint64_t remaining = size;
    for (std::uint64_t offset = 0; offset < size; offset += kCopyBlockSize) {
        std::uint32_t got = 0;
        if (!data->ReadValueAt(offset, buffer.get(), kCopyBlockSize, &got) ||
            (got != kCopyBlockSize && got != remaining)) {
            Notify("Read data error");
            return Outcome::ReadFailed;
        }
        // A write that fails or falls short (a full disk) must not leave a truncated file that
        // counts as restored.
        if (!file.Write(buffer.get(), got)) {
            return Outcome::WriteFailed;
        }
        remaining -= got;
    }
    return Outcome::Copied;
}
