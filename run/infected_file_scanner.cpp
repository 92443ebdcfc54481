// The walk, the triage of each container and the messages that report them.
#include "run/infected_file_scanner.h"

#include <vector>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/output_folder.h"
#include "run/messages.h"
#include "run/output_naming.h"

namespace {

// The time of the last throttled announcement, for the whole process: the first file of a new
// run is announced only when the interval has passed since the previous run's last one.
std::atomic<std::uint32_t> g_lastScanFileTick{0};

// Announcements are synchronous and make the walk wait for the window to redraw, so files in
// between are only counted.
constexpr std::uint32_t kScanFileIntervalMs = 50;
// While the disk scan runs, its progress is reported once a second; the wait ends as soon as the
// scan does rather than at the end of its second.
constexpr std::uint32_t kDiskScanPollMs = 1000;
// The engine's progress value once the disk scan has finished; WaitForDiskScan loops until it
// reads this.
constexpr std::int32_t kScanEnded = -1;

// Sends a record and hands it over; when the window is gone the record comes back and is freed.
template <class Record>
void SendRecord(const platform::WindowHandle& window, std::uint32_t message,
                std::unique_ptr<Record> record, platform::LPARAM lParam = 0) {
    // Ownership passes to the window only when SendMessageA reports the message handled; for a
    // null or closed window, or one destroyed before handling, it returns false and the record is
    // deleted here.
    Record* raw = record.release();
    if (!platform::SendMessageA(window, message, reinterpret_cast<platform::WPARAM>(raw), lParam)) {
        delete raw;
    }
}

} // namespace

void InfectedFileScanner::Prepare(platform::WindowHandle window, std::string folder,
                                  std::shared_ptr<CNtfsUndel> runEngine) {
    notifyWindow = std::move(window);
    outputFolder = std::move(folder);
    // Counters and the passed-over and deferred lists are per run; keep-tree, carving, the
    // excluded folder and the process-wide announcement tick all survive.
    scannedCount = infectedCount = recoveredCount = failedCount = 0;
    engine = std::move(runEngine);
    m_stopRequested.store(false, std::memory_order_relaxed);
    m_lastAnnouncedCount = 0;
    m_passedOverCount = m_passedOverContainers = 0;
    m_passedOverExamples.clear();
    m_deferred.clear();
}

std::uint64_t InfectedFileScanner::WalkTree(const std::string& root) {
    // Walk compares each unlistable folder with this root, and OutputFolderFor measures relative
    // paths from it, so it is set before walking.
    m_walkRoot = root;
    m_lastExaminedPath.clear();
    const std::uint64_t count = Walk(root);
    // Carving runs once, after the whole tree, over every container deferred by ExamineFile.
    if (!m_deferred.empty()) {
        CarveDeferred();
    }
    // Sent only when files were examined since the last announcement: with 1000 announced and 1003
    // scanned, 1003 goes out with the last path.
    if (notifyWindow && scannedCount != m_lastAnnouncedCount) {
        AnnounceFile(m_lastExaminedPath, 0);
    }
    return count;
}

void InfectedFileScanner::PassOver(const std::string& path, PassedOverReason reason) {
    ++m_passedOverCount;
    const auto& codePage = platform::ActiveCodePage();
    // A path counts as a container when its text from the last dot equals .WNCRY in any case; an
    // unlistable folder never counts, whatever its name.
    const std::size_t dot = codePage.FindLast(path, '.');
    if (reason != PassedOverReason::FolderNotListable && dot != platform::AnsiCodePage::npos &&
        codePage.EqualsNoCase(std::string_view(path).substr(dot), ".WNCRY")) {
        ++m_passedOverContainers;
    }
    // Every pass-over is counted, but only the first five are kept with their reason.
    if (m_passedOverExamples.size() < kPassedOverExamples) {
        m_passedOverExamples.push_back({path, reason});
    }
}

std::uint64_t InfectedFileScanner::Walk(const std::string& directory) {
    platform::DirectoryEnumeration listing;
    // An empty directory opens the filesystem root as a lone separator, and its children's paths
    // then begin with that separator.
    if (!listing.Open(directory.empty() ? std::string(1, platform::kPathSeparator) : directory)) {
        // The root's own failure is the caller's to report; a folder below it is counted.
        if (directory != m_walkRoot) {
            PassOver(directory, PassedOverReason::FolderNotListable);
        }
        return 0;
    }
    const auto& codePage = platform::ActiveCodePage();
    std::uint64_t count = 0;
    platform::DirectoryEntry entry;
    // The stop flag is checked before each entry, so a stop ends this level and, through the
    // returns, every level above it.
    while (!m_stopRequested.load(std::memory_order_relaxed) && listing.Next(entry)) {
        // RECYCLER, in any case, is left out without being counted as passed over.
        if (entry.name == "." || entry.name == ".." ||
            codePage.EqualsNoCase(entry.name, "RECYCLER")) {
            continue;
        }
        // Paths that do not fit the run's 1040-byte text fields are skipped whole.
        if (directory.size() + 1 + entry.name.size() > platform::kMaxWalkPathBytes) {
            PassOver(directory + platform::kPathSeparator + entry.name,
                     PassedOverReason::PathTooLong);
            continue;
        }
        std::string path = directory + platform::kPathSeparator + entry.name;
        // Links, other filesystems and special files are recorded with their reason and neither
        // entered nor examined.
        switch (entry.passedOver) {
        case platform::PassedOver::SymbolicLink:
            PassOver(path, PassedOverReason::SymbolicLink);
            continue;
        case platform::PassedOver::OtherFileSystem:
            PassOver(path, PassedOverReason::OtherFileSystem);
            continue;
        case platform::PassedOver::SpecialFile:
            PassOver(path, PassedOverReason::SpecialFile);
            continue;
        case platform::PassedOver::No:
            break;
        }
        if (entry.isDirectory) {
            // The output folder inside the tree holds what this run writes, never containers.
            if (!m_excludedFolder.empty() && path == m_excludedFolder) {
                continue;
            }
            // Adds the files of the whole subtree; an unlistable subfolder adds 0.
            count += Walk(path);
        } else {
            // Every file counts here, even one that ExamineFile ignores for lacking an extension.
            ++count;
            ExamineFile(path);
        }
    }
    return count;
}

void InfectedFileScanner::AnnounceFile(const std::string& text, std::uint8_t recovering) {
    // Recorded before sending, so WalkTree's final announcement is skipped when this one already
    // carried the current count.
    m_lastAnnouncedCount = scannedCount;
    auto event = std::make_unique<ScanFileEvent>();
    event->scannedCount = scannedCount;
    CopyEventText(event->path, text);
    event->recovering = recovering;
    SendRecord(notifyWindow, WM_SCAN_FILE, std::move(event));
}

std::unique_ptr<RecoveryResult>
InfectedFileScanner::NewResult(const std::string& containerPath,
                               const DecryptOutcome& decryption) const {
    auto result = std::make_unique<RecoveryResult>();
    result->infectedPathWhole = containerPath;
    result->decryptFailure = decryption.failure;
    result->originalSizeKnown = decryption.headerRead;
    result->originalSize = decryption.originalSize;
    return result;
}

void InfectedFileScanner::SendResult(std::unique_ptr<RecoveryResult> result) {
    // A success carries the recovered count and a zero failure count, a failure the reverse.
    const bool success = result->status != NotRecovered;
    result->infectedCount = infectedCount;
    result->recoveredCount = success ? recoveredCount : 0;
    result->failedCount = success ? 0 : failedCount;
    CopyEventText(result->infectedPath, result->infectedPathWhole);
    CopyEventText(result->recoveredPath, result->recoveredPathWhole);
    // The flag lives in this frame and is passed by address, which holds because the send returns
    // only after the window has handled it or given up.
    std::int32_t successFlag = success ? 1 : 0;
    SendRecord(notifyWindow, WM_RECOVERY_RESULT, std::move(result),
               reinterpret_cast<platform::LPARAM>(&successFlag));
}

void InfectedFileScanner::ReportNotRecovered(const std::string& containerPath,
                                             const std::string& folder, DecryptOutcome& decryption,
                                             bool restoreTried, RestoreFailure restoreFailure,
                                             CarveFailure carveFailure) {
    auto result = NewResult(containerPath, decryption);
    result->restoreTried = restoreTried;
    result->restoreFailure = restoreFailure;
    result->carveTried = carveFailure != CarveFailure::None;
    result->carveFailure = carveFailure;
    // Partial plain text is kept only when the decryptor left some pending and there is a folder
    // to write it in; it is named after the document with .partial appended, within
    // kDecryptedNameLimit.
    if (decryption.partial.Pending() && !folder.empty()) {
        // The first pages of a text or the top of a photo are worth having, under a name that
        // nobody takes for the whole document.
        std::string partialPath =
            JoinOutputPath(folder, DocumentNameFromContainerPath(containerPath) + ".partial");
        // Only a committed file is reported, with the number of body bytes the decryption
        // produced.
        if (decryption.partial.Commit(partialPath, kDecryptedNameLimit) ==
            CommitResult::Committed) {
            result->partialPath = std::move(partialPath);
            result->partialBytes = decryption.bodyBytes;
        }
    }
    // Counted before sending, so the record's failedCount includes this container.
    ++failedCount;
    result->status = NotRecovered;
    SendResult(std::move(result));
}

std::string InfectedFileScanner::OutputFolderFor(const std::string& path) const {
    if (!m_keepTree) {
        return outputFolder;
    }
    const auto& codePage = platform::ActiveCodePage();
    const std::size_t separator = codePage.FindLast(path, platform::kPathSeparator);
    // With root C:\data, C:\data\x.WNCRY has its last separator at index 7, not past the root, so
    // it uses the output folder itself.
    if (separator == platform::AnsiCodePage::npos || separator <= m_walkRoot.size()) {
        return outputFolder;
    }
    // For C:\data\a\b\x.WNCRY the last separator is at 11, so the relative part is the 3 bytes
    // from index 8, a\b, created under the output folder.
    const std::string relative =
        path.substr(m_walkRoot.size() + 1, separator - m_walkRoot.size() - 1);
    if (!platform::MakeSubfolders(outputFolder, relative)) {
        // An empty result tells ExamineFile that nothing can be written for this container.
        return {};
    }
    return JoinOutputPath(outputFolder, relative);
}

bool InfectedFileScanner::WaitForDiskScan() {
    // Read with acquire ordering; the loop leaves as soon as it reads kScanEnded and checks the
    // stop flag on every other pass.
    std::int32_t value = engine->progress.load(std::memory_order_acquire);
    while (value != kScanEnded) {
        if (m_stopRequested.load(std::memory_order_relaxed)) {
            return false; // the scan's results are not complete: they must not be read
        }
        // Each pass waits up to a second for the end, then reports the progress value read before
        // that wait.
        engine->WaitForScanEnd(kDiskScanPollMs);
        platform::SendMessageA(notifyWindow, WM_DISK_PROGRESS, static_cast<platform::WPARAM>(value),
                               0);
        value = engine->progress.load(std::memory_order_acquire);
    }
    return true;
}

void InfectedFileScanner::ExamineFile(const std::string& path) {
    const auto& codePage = platform::ActiveCodePage();
    std::size_t dot = codePage.FindLast(path, '.');
    // With no dot, or a dot at the very start, there is no extension: the file is neither counted
    // in scannedCount nor examined.
    if (dot == platform::AnsiCodePage::npos || dot == 0) {
        return;
    }
    const std::string_view extension = std::string_view(path).substr(dot);
    const std::string stem = path.substr(0, dot);

    // Counting and announcing happen only when there is a window to report to.
    if (notifyWindow) {
        ++scannedCount;
        m_lastExaminedPath = path;
        // Unsigned subtraction keeps the interval right across tick wraparound; last 1000 and now
        // 1051 gives 51 > 50 and announces, while 1050 does not.
        if (platform::GetTickCount() - g_lastScanFileTick.load(std::memory_order_relaxed) >
            kScanFileIntervalMs) {
            g_lastScanFileTick.store(platform::GetTickCount(), std::memory_order_relaxed);
            AnnounceFile(path, 0);
        }
    }

    if (!codePage.EqualsNoCase(extension, ".WNCRY")) {
        return;
    }
    // Every container, whatever its outcome, is counted, and the new total is sent before recovery
    // is tried.
    ++infectedCount;
    auto counter = std::make_unique<CounterEvent>();
    counter->infectedCount = infectedCount;
    SendRecord(notifyWindow, WM_INFECTED_COUNT, std::move(counter));

    const std::string folder = OutputFolderFor(path);
    DecryptOutcome decryption;
    // With no writable folder, decryption is not attempted and fails as OutputNotWritable; the
    // disk restore below then fails as WriteFailed.
    if (folder.empty()) {
        decryption.failure = DecryptFailure::OutputNotWritable;
    } else {
        decryption = decryptor.Decrypt(path, folder, &m_stopRequested);
    }
    // A named output file means decryption succeeded, and the disk is not consulted.
    if (!decryption.path.empty()) {
        ++recoveredCount;
        auto result = NewResult(path, decryption);
        result->status = Decrypted;
        result->recoveredPathWhole = decryption.path;
        result->recoveredSize = decryption.bodyBytes;
        SendResult(std::move(result));
        return;
    }
    // A stopped decryption is reported with no restore tried.
    if (decryption.failure == DecryptFailure::Stopped) {
        ReportNotRecovered(path, folder, decryption, false, RestoreFailure::None);
        return;
    }

    if (!engine) {
        ReportNotRecovered(path, folder, decryption, true, RestoreFailure::NoVolume);
        return;
    }

    // Restoring by name reads the scan's results, so each container past decryption waits here for
    // the scan to end.
    if (!WaitForDiskScan()) {
        ReportNotRecovered(path, folder, decryption, true, RestoreFailure::Stopped);
        return;
    }

    std::size_t separator = codePage.FindLast(stem, platform::kPathSeparator);
    // The container's path without .WNCRY and without its folder is the name restored from the
    // disk.
    const std::string bareName =
        separator == platform::AnsiCodePage::npos ? stem : stem.substr(separator + 1);
    AnnounceFile(bareName, 1);

    RestoreReport report;
    if (!folder.empty()) {
        engine->RestoreByName(folder, bareName, report);
    } else {
        report.failure = RestoreFailure::WriteFailed;
    }
    // An engine that restored nothing yet named no failure is reported as having found no deleted
    // record.
    const RestoreFailure restoreFailure =
        report.failure == RestoreFailure::None ? RestoreFailure::NoDeletedRecord : report.failure;
    // Carving is skipped when it is off, when nothing can be written, when the run stopped, or
    // when a restored file is already the intact document.
    const bool carve = m_carving && !folder.empty() && restoreFailure != RestoreFailure::Stopped &&
                       !RestoredIntact(report, decryption);
    if (report.restored.empty()) {
        if (carve) {
            // With nothing restored and carving due, the container is reported later by
            // CarveDeferred rather than now.
            m_deferred.push_back({path, folder, bareName, std::move(decryption), restoreFailure});
            return;
        }
        ReportNotRecovered(path, folder, decryption, true, restoreFailure);
        return;
    }
    // Each restored file is its own success record, so one container may add several to
    // recoveredCount.
    for (const RestoredFile& written : report.restored) {
        ++recoveredCount;
        auto result = NewResult(path, decryption);
        result->status = RestoredFromDisk;
        result->restoreTried = true;
        result->recoveredPathWhole = written.path;
        result->recoveredSize = written.size;
        result->recordNumber = written.recordNumber;
        result->clusterCount = written.clusterCount;
        result->clustersNowAllocated = written.clustersNowAllocated;
        result->allocationKnown = written.allocationKnown;
        SendResult(std::move(result));
    }
    // Deferred with no restore failure, since its restored files have already been reported.
    if (carve) {
        m_deferred.push_back(
            {path, folder, bareName, std::move(decryption), RestoreFailure::None, true});
    }
}
