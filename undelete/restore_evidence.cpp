// Reasons and evidence of the restore.
#include "undelete/restore_evidence.h"

#include <algorithm>

#include "ntfs/attr_non_resident.h"
#include "ntfs/ntfs_volume.h"

namespace {

// Record 6 holds the volume's allocation bitmap as its unnamed data.
constexpr std::uint64_t kBitmapRecord = 6;
constexpr std::uint32_t kDataMask = 0x80;
// The bitmap is read in pieces of 1 MiB, so each read's length fits the 32-bit count ReadValueAt
// takes; 2.5 MiB is read as 1, 1 and 0.5 MiB.
constexpr std::uint32_t kReadPiece = 1u << 20;

// Higher ranks win in MoreTelling; None, NoVolume and NoDeletedRecord rank 0, so any failure of a
// real candidate replaces them.
int Rank(RestoreFailure failure) {
    switch (failure) {
    case RestoreFailure::Encrypted:
        return 7;
    case RestoreFailure::OutsideVolume:
        return 6;
    case RestoreFailure::ReadError:
        return 5;
    case RestoreFailure::Damaged:
        return 4;
    case RestoreFailure::Declined:
        return 3;
    case RestoreFailure::WriteFailed:
        return 2;
    case RestoreFailure::Stopped:
        return 1;
    default:
        return 0;
    }
}

} // namespace

RestoreFailure ToFailure(CFileRecord::CopyOutcome outcome) {
    using Outcome = CFileRecord::CopyOutcome;
    switch (outcome) {
    case Outcome::Copied:
        return RestoreFailure::None;
    case Outcome::NoFile:
    case Outcome::WriteFailed:
        return RestoreFailure::WriteFailed;
    case Outcome::Encrypted:
        return RestoreFailure::Encrypted;
    case Outcome::Damaged:
        return RestoreFailure::Damaged;
    case Outcome::OutsideVolume:
        return RestoreFailure::OutsideVolume;
    case Outcome::ReadFailed:
        return RestoreFailure::ReadError;
    case Outcome::Declined:
        return RestoreFailure::Declined;
    }
    // A value outside the listed outcomes is reported as damage.
    return RestoreFailure::Damaged;
}

RestoreFailure MoreTelling(RestoreFailure kept, RestoreFailure next) {
    // With >=, a tie keeps the later reason.
    return Rank(next) >= Rank(kept) ? next : kept;
}

// On any failure the bitmap is left empty, and the caller treats the allocation as unknown.
bool ReadAllocationBitmap(const CNTFSVolume& volume, std::vector<std::uint8_t>& bitmap) {
    bitmap.clear();
    CFileRecord record(&volume);
    record.SetAttrMask(kDataMask);
    if (!record.LoadRecord(kBitmapRecord) || !record.ParseAttributes()) {
        return false;
    }
    CAttrBase* data = record.FindUnnamedData();
    if (data == nullptr) {
        return false;
    }
    // One bit per cluster of the volume: a larger claim is damage, and only the bits of real
    // clusters are ever looked up.
    const std::uint64_t needed = (volume.ClusterCount() + 7) / 8;
    // The length is capped at one bit per cluster, so a damaged data length cannot make the buffer
    // grow past the volume.
    const std::uint64_t size = std::min(data->QueryDataLength(nullptr), needed);
    bitmap.resize(static_cast<std::size_t>(size));
    for (std::uint64_t offset = 0; offset < size; offset += kReadPiece) {
        const auto want =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadPiece, size - offset));
        std::uint32_t got = 0;
        // A short read fails the whole bitmap: a partial one would report clusters as free that
        // were never read.
        if (!data->ReadValueAt(offset, bitmap.data() + offset, want, &got) || got != want) {
            bitmap.clear();
            return false;
        }
    }
    return true;
}

void CollectEvidence(CAttrBase* data, const std::vector<std::uint8_t>* bitmap, RestoredFile& file) {
    file.clusterCount = 0;
    file.clustersNowAllocated = 0;
    file.allocationKnown = bitmap != nullptr;
    // Resident data has no runs, so both counts stay 0, though allocationKnown still says whether
    // the bitmap was read.
    auto* runs = dynamic_cast<CAttrNonResident*>(data);
    if (runs == nullptr) {
        return; // the data lies in the record itself
    }
    const CNTFSVolume* volume = runs->FileRecord()->Volume();
    const std::uint64_t clusterSize = volume->ClusterSize();
    if (clusterSize == 0) {
        return;
    }
    // Clusters past the data's end (allocated ahead, or the rest of a compression unit) hold
    // none of it.
    const std::uint64_t lastVcn = (runs->DataSize() + clusterSize - 1) / clusterSize;
    CSList<tagDataRun_Entry>& list = runs->RunList();
    for (const tagDataRun_Entry* run = list.First(); run != nullptr; run = list.Next()) {
        // Sparse runs have no clusters on disk, and runs that start past the data's end hold none
        // of it.
        if (run->lcn == tagDataRun_Entry::kSparseLcn || run->startVcn >= lastVcn) {
            continue;
        }
        // A run is cut at the data's end: with 4096-byte clusters and 5000 bytes of data, lastVcn
        // is 2, so a run from VCN 0 of 5 clusters counts 2.
        const std::uint64_t count = std::min(run->clusters, lastVcn - run->startVcn);
        file.clusterCount += count;
        if (bitmap == nullptr) {
            continue;
        }
        const auto first = static_cast<std::uint64_t>(run->lcn);
        // Cluster c is bit c % 8 of byte c / 8, low bit first: cluster 10 is bit 2 of byte 1.
        // Clusters beyond the bitmap count as free.
        for (std::uint64_t c = first; c < first + count; ++c) {
            const std::uint64_t byte = c / 8;
            if (byte < bitmap->size() && ((*bitmap)[byte] >> (c % 8) & 1) != 0) {
                ++file.clustersNowAllocated;
            }
        }
    }
}
