// Carving documents whose file record is gone: each document is looked for by the type its name
// gives and the size its container records, among the starts and ends that one pass over the
// volume's free clusters finds; a candidate is written only when its type's structure check
// confirms it is whole and ends exactly there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "undelete/carve/carve_failure.h"
#include "undelete/carve/free_space_pass.h"
#include "undelete/restore_report.h"

class CNTFSVolume;

class Carver {
public:
    // A candidate is read whole into memory to be checked; larger documents are not carved.
    static constexpr std::uint64_t kMaxDocumentSize = 256ull << 20;
    // Joins of two pieces checked whole for one document, at most: each costs a read and a
    // check of the whole document, and a volume of many starts could offer any number.
    static constexpr std::size_t kMaxJoinsTried = 64;

    explicit Carver(const CNTFSVolume* volume) : m_volume(volume) {}

    // Registers a document to look for and returns its ticket; when it cannot be carved at all
    // (no check for its type, no size, too large) the ticket's failure says so at once.
    std::size_t Want(const std::string& documentName, std::uint64_t size);

    // The one pass over free space for every document registered. False when it could not run.
    bool ReadFreeSpace(const FreeSpaceProgress& progress);
    [[nodiscard]] const FreeSpaceResult& Pass() const { return m_pass; }

    // Writes into `folder`, under `name` or a numbered form of it, every candidate of the
    // ticket's document that passes its structure check, each with its evidence; returns why
    // none was written when none was.
    CarveFailure Recover(std::size_t ticket, const std::string& folder, const std::string& name,
                         std::vector<RestoredFile>& written);

private:
    struct Ticket {
        std::size_t wanted = 0;
        CarveFailure failure = CarveFailure::None;
    };

    // Writes `bytes` as a verified document; false when it could not be written whole.
    bool Write(const std::vector<std::uint8_t>& bytes, const std::string& folder,
               const std::string& name, RestoredFile& file);
    // The document of `wanted` in two pieces of free space, each start of its type joined to
    // each end found for its size; every join whose whole structure checks is written.
    CarveFailure RecoverTwoPieces(std::size_t wanted, const std::string& folder,
                                  const std::string& name, std::vector<RestoredFile>& written);
    // Free clusters from `cluster` on, counting up to `limit`.
    std::uint64_t FreeRunForward(std::uint64_t cluster, std::uint64_t limit) const;
    // Free clusters before `cluster` (exclusive) back to the run's start, up to `limit`.
    std::uint64_t FreeRunBackward(std::uint64_t cluster, std::uint64_t limit) const;

    const CNTFSVolume* m_volume;
    std::vector<std::uint8_t> m_bitmap;
    std::vector<CarveWanted> m_wanted;
    std::vector<Ticket> m_tickets;
    FreeSpaceResult m_pass;
    bool m_passRun = false;
    // Candidates whose check failed, by position in the pass's list: never read again.
    std::vector<bool> m_rejected;
};
