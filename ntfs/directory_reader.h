// CNtfsDirectoryReader: the folders of an NTFS volume read from their file name indexes, and
// their files opened by record number, as a mounted volume would list and open them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/file_record.h"

class CNTFSVolume;

class CNtfsDirectoryReader {
public:
    static constexpr std::uint64_t kRootDirectory = 5;

    struct Child {
        std::u16string name; // as stored: untrusted, any UTF-16 units
        std::uint64_t record = 0;
        bool isDirectory = false;
    };

    // Reads `volume`, which must outlive the reader. The reader keeps caches and record
    // buffers of its own: one reader serves one thread at a time.
    explicit CNtfsDirectoryReader(const CNTFSVolume& volume);
    ~CNtfsDirectoryReader();
    CNtfsDirectoryReader(const CNtfsDirectoryReader&) = delete;
    CNtfsDirectoryReader& operator=(const CNtfsDirectoryReader&) = delete;

    // The files and folders listed in the index of the folder `record`, in the index's order:
    // only entries whose record is in use and still the one the entry names (its sequence
    // number agrees), each name of a file with hard links, no DOS 8.3 names, not the folder's
    // own entry (the root lists itself as ".") and not the volume's metadata files ($MFT ...).
    // False when `record` is not a folder in use or its index root cannot be read; `complete` (may
    // be null) tells whether every part of the index could be read.
    bool List(std::uint64_t record, std::vector<Child>& children, bool* complete = nullptr);

    // The record `record` loaded with the attributes that reading its unnamed data stream needs,
    // when it is a file in use; null otherwise.
    std::unique_ptr<CFileRecord> OpenFile(std::uint64_t record);

private:
    struct RecordState {
        bool valid = false;
        bool inUse = false;
        bool directory = false;
        std::uint16_t sequence = 0;
    };
    // The header fields of record `record`, read through a cache of whole chunks of the master
    // file table: the files of one folder usually lie side by side there.
    RecordState PeekRecord(std::uint64_t record);

    const CNTFSVolume& m_volume;
    CFileRecord m_directory;
    std::uint64_t m_recordCount; // records the table holds, measured once: it walks the runs
    std::vector<std::uint8_t> m_chunk;
    std::uint64_t m_chunkFirst = ~std::uint64_t{0};
    std::uint64_t m_chunkRecords = 0;
};
