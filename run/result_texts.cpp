// Reason codes and phrases, and the evidence line.
#include "run/result_texts.h"

#include <cstdio>

// Stable lowercase codes, one per failure, with an empty code for None; a value that matches no
// case falls through to "unknown".
const char* DecryptFailureCode(DecryptFailure failure) {
    switch (failure) {
    case DecryptFailure::None:
        return "";
    case DecryptFailure::NoKey:
        return "no_private_key";
    case DecryptFailure::Unreadable:
        return "container_unreadable";
    case DecryptFailure::NotContainer:
        return "not_a_container";
    case DecryptFailure::KeyNotOpened:
        return "no_key_opened_it";
    case DecryptFailure::BadKeyLength:
        return "bad_key_length";
    case DecryptFailure::NoName:
        return "no_document_name";
    case DecryptFailure::NamesTaken:
        return "name_limit_reached";
    case DecryptFailure::OutputNotWritable:
        return "output_not_writable";
    case DecryptFailure::DiskFull:
        return "disk_full";
    case DecryptFailure::BodyTruncated:
        return "body_truncated";
    case DecryptFailure::Stopped:
        return "stopped";
    case DecryptFailure::NoMemory:
        return "out_of_memory";
    }
    return "unknown";
}

// The phrase that NotRecoveredReason puts after "not decrypted: "; None gives an empty phrase.
const char* DecryptFailureText(DecryptFailure failure) {
    switch (failure) {
    case DecryptFailure::None:
        return "";
    case DecryptFailure::NoKey:
        return "no private key is loaded";
    case DecryptFailure::Unreadable:
        return "the container cannot be read";
    case DecryptFailure::NotContainer:
        return "not a container (no complete WANACRY! header)";
    case DecryptFailure::KeyNotOpened:
        return "no key opened it";
    case DecryptFailure::BadKeyLength:
        return "its file key is not 16, 24 or 32 bytes long";
    case DecryptFailure::NoName:
        return "its file name has no document name before .WNCRY";
    case DecryptFailure::NamesTaken:
        return "the document's name and its numbered forms are all taken in the output folder";
    case DecryptFailure::OutputNotWritable:
        return "the output file could not be created or written";
    case DecryptFailure::DiskFull:
        return "the output's disk is full (or a file size limit was reached)";
    case DecryptFailure::BodyTruncated:
        return "the body is shorter than the document's recorded size (truncated or unreadable)";
    case DecryptFailure::Stopped:
        return "the run was stopped";
    case DecryptFailure::NoMemory:
        return "out of memory";
    }
    return "unknown reason";
}

// WriteFailed shares the code output_not_writable with DecryptFailure::OutputNotWritable and
// CarveFailure::WriteFailed, so one code stands for that failure at each of the three steps.
const char* RestoreFailureCode(RestoreFailure failure) {
    switch (failure) {
    case RestoreFailure::None:
        return "";
    case RestoreFailure::NoVolume:
        return "no_ntfs_volume";
    case RestoreFailure::NoDeletedRecord:
        return "no_deleted_record";
    case RestoreFailure::Encrypted:
        return "data_encrypted";
    case RestoreFailure::Damaged:
        return "record_damaged";
    case RestoreFailure::ReadError:
        return "read_error";
    case RestoreFailure::OutsideVolume:
        return "clusters_outside_volume";
    case RestoreFailure::WriteFailed:
        return "output_not_writable";
    case RestoreFailure::Declined:
        return "declined";
    case RestoreFailure::Stopped:
        return "stopped";
    }
    return "unknown";
}

// The phrase that NotRecoveredReason puts after "not restored: ".
const char* RestoreFailureText(RestoreFailure failure) {
    switch (failure) {
    case RestoreFailure::None:
        return "";
    case RestoreFailure::NoVolume:
        return "no NTFS volume could be read on the device";
    case RestoreFailure::NoDeletedRecord:
        return "no deleted file record of that name";
    case RestoreFailure::Encrypted:
        return "the record's data is NTFS-encrypted and cannot be read";
    case RestoreFailure::Damaged:
        return "the record's data is damaged and cannot be decoded";
    case RestoreFailure::ReadError:
        return "reading the device failed";
    case RestoreFailure::OutsideVolume:
        return "the record's clusters lie outside the volume";
    case RestoreFailure::WriteFailed:
        return "the output file could not be created or written";
    case RestoreFailure::Declined:
        return "copying a file over 100 MB was declined";
    case RestoreFailure::Stopped:
        return "the run was stopped";
    }
    return "unknown reason";
}

// RecoveredEvidence uses this for a carved file in place of the record number, which a carved file
// does not have.
const char* const kCarvedEvidence = "carved: no file record; type structure and size verified";

const char* CarveFailureCode(CarveFailure failure) {
    switch (failure) {
    case CarveFailure::None:
        return "";
    case CarveFailure::NoCheck:
        return "type_not_carvable";
    case CarveFailure::SizeUnknown:
        return "size_unknown";
    case CarveFailure::Empty:
        return "empty_document";
    case CarveFailure::TooLarge:
        return "too_large";
    case CarveFailure::FreeSpaceUnread:
        return "free_space_unreadable";
    case CarveFailure::NotFound:
        return "not_in_free_space";
    case CarveFailure::PartlySearched:
        return "free_space_partly_searched";
    case CarveFailure::WriteFailed:
        return "output_not_writable";
    case CarveFailure::Stopped:
        return "stopped";
    }
    return "unknown";
}

// The phrase that NotRecoveredReason puts after "not carved: ".
const char* CarveFailureText(CarveFailure failure) {
    switch (failure) {
    case CarveFailure::None:
        return "";
    case CarveFailure::NoCheck:
        return "its type has no structure check (ZIP-based Office and OpenDocument files, PDF, "
               "JPEG, PNG and legacy Office files are carved)";
    case CarveFailure::SizeUnknown:
        return "the container's header, which gives the document's size, cannot be read";
    case CarveFailure::Empty:
        return "the document is empty";
    case CarveFailure::TooLarge:
        return "the document is larger than the 256 MB a candidate may have";
    case CarveFailure::FreeSpaceUnread:
        return "the volume's free space could not be read";
    case CarveFailure::NotFound:
        return "no run of free clusters holds a whole document of its type and size";
    case CarveFailure::PartlySearched:
        return "not in the free space that could be searched (some of it could not be read, or "
               "held more starts of documents than could be followed)";
    case CarveFailure::WriteFailed:
        return "the output file could not be created or written";
    case CarveFailure::Stopped:
        return "the run was stopped";
    }
    return "unknown reason";
}

// The cluster range, or the two ranges, that a carved file was read from, with both ends
// inclusive.
std::string CarvedClusters(const RecoveryResult& result) {
    char text[160];
    // The last cluster is first + count - 1, but a count of 0 gives first itself instead of one
    // below it: first 100 with count 8 gives 107, and with count 0 gives 100.
    const auto last = [](std::uint64_t first, std::uint64_t count) {
        return static_cast<unsigned long long>(first + count - (count != 0 ? 1 : 0));
    };
    // A firstPieceClusters of 0 means one piece: firstCluster 500 with clusterCount 10 gives
    // "clusters 500 to 509".
    if (result.firstPieceClusters == 0) {
        std::snprintf(text, sizeof text, "clusters %llu to %llu",
                      static_cast<unsigned long long>(result.firstCluster),
                      last(result.firstCluster, result.clusterCount));
    } else {
        // The second piece holds the total minus the first piece: first 500, firstPieceClusters 4,
        // secondCluster 900 and clusterCount 10 give "500 to 503 and 900 to 905".
        std::snprintf(text, sizeof text, "in two pieces, clusters %llu to %llu and %llu to %llu",
                      static_cast<unsigned long long>(result.firstCluster),
                      last(result.firstCluster, result.firstPieceClusters),
                      static_cast<unsigned long long>(result.secondCluster),
                      last(result.secondCluster, result.clusterCount - result.firstPieceClusters));
    }
    return text;
}

// Joins the reason of each failed step in a fixed order (decryption, restore, carving), separated
// by "; ", then notes any partial file; the result is empty when none of these applies.
std::string NotRecoveredReason(const RecoveryResult& result, bool keepTree) {
    std::string text;
    if (result.decryptFailure != DecryptFailure::None) {
        text = std::string("not decrypted: ") + DecryptFailureText(result.decryptFailure);
        // The --keep-tree hint is added only when the run did not keep the tree, since only then
        // can files of many folders compete for one name.
        if (result.decryptFailure == DecryptFailure::NamesTaken && !keepTree) {
            text += " (--keep-tree keeps each folder's files apart)";
        }
    }
    // A restore or carving reason needs both the tried flag and a failure other than None, so a
    // step that was never tried adds nothing.
    if (result.restoreTried && result.restoreFailure != RestoreFailure::None) {
        if (!text.empty()) {
            text += "; ";
        }
        text += std::string("not restored: ") + RestoreFailureText(result.restoreFailure);
        if (result.restoreFailure == RestoreFailure::WriteFailed && !keepTree) {
            text +=
                " (if the name is taken many times, --keep-tree keeps each folder's files apart)";
        }
    }
    if (result.carveTried && result.carveFailure != CarveFailure::None) {
        if (!text.empty()) {
            text += "; ";
        }
        text += std::string("not carved: ") + CarveFailureText(result.carveFailure);
    }
    // The partial file is reported with how much of the recorded size it holds, for example "
    // (4096 of 10000 bytes)".
    if (!result.partialPath.empty()) {
        char bytes[96];
        std::snprintf(bytes, sizeof bytes, " (%llu of %llu bytes)",
                      static_cast<unsigned long long>(result.partialBytes),
                      static_cast<unsigned long long>(result.originalSize));
        text += "; the decrypted start is kept as " + result.partialPath + bytes;
    }
    return text;
}

// The sizes are compared only when the container's header gave one; otherwise the answer is
// Unknown whatever recoveredSize holds.
SizeCheck CompareWithOriginalSize(const RecoveryResult& result) {
    if (!result.originalSizeKnown) {
        return SizeCheck::Unknown;
    }
    return result.recoveredSize == result.originalSize ? SizeCheck::Matches : SizeCheck::Differs;
}

// Starts with the recovered size and how it compares with the container's size; only results
// restored from the disk get cluster or record evidence after that.
std::string RecoveredEvidence(const RecoveryResult& result) {
    char text[256];
    std::string evidence;
    std::snprintf(text, sizeof text, "%llu bytes",
                  static_cast<unsigned long long>(result.recoveredSize));
    evidence = text;
    switch (CompareWithOriginalSize(result)) {
    case SizeCheck::Matches:
        evidence += ", the container's size";
        break;
    case SizeCheck::Differs:
        std::snprintf(text, sizeof text,
                      ", NOT the container's %llu bytes: another file of that name?",
                      static_cast<unsigned long long>(result.originalSize));
        evidence += text;
        break;
    case SizeCheck::Unknown:
        evidence += ", the container's size is unknown";
        break;
    }
    // The carved case is tested first because a carved result also has status RestoredFromDisk but
    // no record number to show.
    if (result.status == RestoredFromDisk && result.carved) {
        evidence +=
            std::string("; ") + kCarvedEvidence + "; " + CarvedClusters(result) + ", still free";
    } else if (result.status == RestoredFromDisk) {
        std::snprintf(text, sizeof text, "; record %llu",
                      static_cast<unsigned long long>(result.recordNumber));
        evidence += text;
        // Unknown allocation comes first, since the counts mean nothing then; the zero-count
        // branch also keeps the percentage below from dividing by zero.
        if (!result.allocationKnown) {
            evidence += ", whether its clusters were reused is unknown";
        } else if (result.clusterCount == 0) {
            evidence += ", data held in the record";
        } else if (result.clustersNowAllocated == 0) {
            std::snprintf(text, sizeof text, ", all %llu clusters still free (intact)",
                          static_cast<unsigned long long>(result.clusterCount));
            evidence += text;
        } else {
            // %.0f rounds to a whole percent: 3 of 12 clusters gives 25%.
            std::snprintf(text, sizeof text,
                          ", %llu of %llu clusters (%.0f%%) now belong to other files: possibly "
                          "overwritten",
                          static_cast<unsigned long long>(result.clustersNowAllocated),
                          static_cast<unsigned long long>(result.clusterCount),
                          100.0 * static_cast<double>(result.clustersNowAllocated) /
                              static_cast<double>(result.clusterCount));
            evidence += text;
        }
    }
    return evidence;
}
