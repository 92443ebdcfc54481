// What the restore tells about each file: why one could not be restored, and, for one that
// was, how many of its clusters the volume has since given to other files.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/file_record.h"
#include "undelete/restore_report.h"

class CAttrBase;
class CNTFSVolume;

// The report's reason for a copy that did not end in Copied.
RestoreFailure ToFailure(CFileRecord::CopyOutcome outcome);

// Of two reasons for one name, the one that tells the user more about the document itself:
// that it is encrypted, lies outside the volume or could not be read says more than that the
// output could not be written, which says more than that no record bore the name. On a tie
// the later one stands.
RestoreFailure MoreTelling(RestoreFailure kept, RestoreFailure next);

// The volume's cluster allocation bitmap: the unnamed $DATA of record 6, one bit per cluster.
// False when it cannot be read whole.
bool ReadAllocationBitmap(const CNTFSVolume& volume, std::vector<std::uint8_t>& bitmap);

// Fills `file.clusterCount` with the clusters the data of `data` lies in (sparse runs and
// clusters past the data's end not counted) and, when `bitmap` is known, the number of them
// it marks allocated now.
void CollectEvidence(CAttrBase* data, const std::vector<std::uint8_t>* bitmap, RestoredFile& file);
