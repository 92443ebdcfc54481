// The six messages by which the walk thread tells its window about a run, and their payload
// records. Every record travels by pointer in wParam and belongs to the receiver from the send
// on; TakeRecord gives it to the handler as an owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "decrypt/ransom_decryptor.h"
#include "platform/window.h"
#include "undelete/carve/carve_failure.h"
#include "undelete/restore_report.h"

constexpr std::uint32_t WM_SCAN_BEGIN = platform::WM_USER + 600;
constexpr std::uint32_t WM_SCAN_END = platform::WM_USER + 601;
constexpr std::uint32_t WM_SCAN_FILE = platform::WM_USER + 602;
constexpr std::uint32_t WM_RECOVERY_RESULT = platform::WM_USER + 603;
constexpr std::uint32_t WM_DISK_PROGRESS = platform::WM_USER + 604;
constexpr std::uint32_t WM_INFECTED_COUNT = platform::WM_USER + 605;

// Text fields hold at most kEventTextSize - 1 bytes and are always terminated.
constexpr std::size_t kEventTextSize = 1040;

struct ScanFileEvent {
    std::uint64_t scannedCount = 0;
    char path[kEventTextSize] = {};
    std::uint8_t recovering = 0; // 1: the original of the current container is being restored
};

// ScanFileEvent::recovering while the document of a container is carved from free space.
constexpr std::uint8_t kCarvingFile = 2;
// WM_DISK_PROGRESS's lParam when its value is the per mille of free space read for carving
// (0: the master file table scan's progress).
constexpr platform::LPARAM kFreeSpaceProgress = 1;

struct CounterEvent {
    std::uint64_t infectedCount = 0;
};

enum RecoveryStatus : std::uint32_t {
    NotRecovered = 0,
    Decrypted = 1,
    RestoredFromDisk = 2,
};

struct RecoveryResult {
    std::uint64_t infectedCount = 0;
    std::uint64_t recoveredCount = 0; // set on success only
    std::uint64_t failedCount = 0;    // set on failure only
    char infectedPath[kEventTextSize] = {};
    char recoveredPath[kEventTextSize] = {};
    std::uint32_t status = NotRecovered;

    // What follows extends the record for receivers that show why and how well: the fields above
    // keep their order and layout.

    // The paths whole (the fields above are cut at kEventTextSize - 1 bytes).
    std::string infectedPathWhole;
    std::string recoveredPathWhole;
    // Why the decryption gave nothing (None when decrypted) and, when the restore was tried and
    // wrote nothing, why (None otherwise).
    DecryptFailure decryptFailure = DecryptFailure::None;
    RestoreFailure restoreFailure = RestoreFailure::None;
    bool restoreTried = false;
    // The document's size as the container's header gives it, when the header could be read.
    bool originalSizeKnown = false;
    std::uint64_t originalSize = 0;
    // Evidence for the recovered file: its size, and for a file restored from the disk its file
    // record and how many of its clusters the volume now gives to other files.
    std::uint64_t recoveredSize = 0;
    std::uint64_t recordNumber = 0;
    std::uint64_t clusterCount = 0;
    std::uint64_t clustersNowAllocated = 0;
    // False when the volume's allocation bitmap could not be read: the two counts above then
    // say nothing about whether the clusters were reused.
    bool allocationKnown = false;
    // A container not recovered whose body was cut short: the plain text obtained, kept under a
    // name that is not the document's (empty when none was kept).
    std::string partialPath;
    std::uint64_t partialBytes = 0;
    // Carving, for a container neither decrypted nor restored intact: whether it was tried and,
    // when it wrote nothing, why. A carved file (status RestoredFromDisk) has no file record:
    // its evidence is its type's structure, its size and the free clusters from firstCluster on
    // (clusterCount of them) that it was read from.
    bool carveTried = false;
    CarveFailure carveFailure = CarveFailure::None;
    bool carved = false;
    std::uint64_t firstCluster = 0;
    // Carved in two pieces: clusters in the first piece, and where the second begins (0: one
    // piece).
    std::uint64_t firstPieceClusters = 0;
    std::uint64_t secondCluster = 0;
};

// Zero-fills `field` and copies at most kEventTextSize - 1 bytes of `text` into it.
void CopyEventText(char (&field)[kEventTextSize], std::string_view text);

// The handler's side of the ownership hand-over: the record of a message, or null.
template <class Record> std::unique_ptr<Record> TakeRecord(platform::WPARAM wParam) {
    return std::unique_ptr<Record>(reinterpret_cast<Record*>(wParam));
}
