// What one restore by name gave: every file it wrote, with the evidence a user needs to judge
// it, or the reason it wrote none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a deleted file could not be restored. When several candidates of one name fail for
// different reasons, the report keeps the one that says most about the document (the last
// candidate's, unless a later one says less).
enum class RestoreFailure : std::uint8_t {
    None = 0,
    NoVolume,        // the device could not be read or holds no NTFS volume
    NoDeletedRecord, // no deleted record bears the name
    Encrypted,       // the file was encrypted by NTFS: its data needs its owner's key
    Damaged,         // the record, its attribute list or its data runs could not be decoded
    ReadError,       // reading the device failed or came up short
    OutsideVolume,   // the data lies, by its runs, beyond the end of the volume
    WriteFailed,     // the output file could not be created or written whole
    Declined,        // the user declined to copy a file over 100 MB
    Stopped,         // the run was stopped before the copy completed
};

// One file written whole from a deleted record.
struct RestoredFile {
    std::string path;               // the name it was created under in the output folder
    std::uint64_t recordNumber = 0; // the deleted file record it came from
    std::uint64_t size = 0;         // bytes written: the stream's whole data size
    // The clusters its data lies in (0 for data held inside the record), and how many of them
    // the volume's allocation bitmap now gives to some other file: those may have been
    // overwritten since the deletion, and their present contents are what was copied.
    std::uint64_t clusterCount = 0;
    std::uint64_t clustersNowAllocated = 0;
    // Whether the allocation bitmap could be read: without it clustersNowAllocated says
    // nothing.
    bool allocationKnown = false;
    // Carved: found by its type's structure and its size in free clusters, with no file record
    // (recordNumber says nothing); its data is the clusters from firstCluster on.
    bool carved = false;
    std::uint64_t firstCluster = 0;
    // A document carved in two pieces: the first has firstPieceClusters clusters from
    // firstCluster, the second the rest of clusterCount from secondCluster. 0 for one piece.
    std::uint64_t firstPieceClusters = 0;
    std::uint64_t secondCluster = 0;
};

struct RestoreReport {
    std::vector<RestoredFile> restored;            // in the order of the records
    RestoreFailure failure = RestoreFailure::None; // set when `restored` is empty
};
