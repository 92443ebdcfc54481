// The walk's last step when carving is on: the documents of the containers that neither
// decrypted nor restored intact, carved from the volume's free space in one pass for all, and
// their results.
#include <algorithm>

#include "platform/clock.h"
#include "run/infected_file_scanner.h"
#include "undelete/carve/carver.h"

namespace {

// The share of free space read is reported about once a second, as the disk scan's is.
constexpr std::uint32_t kProgressIntervalMs = 1000;

} // namespace

bool InfectedFileScanner::RestoredIntact(const RestoreReport& report,
                                         const DecryptOutcome& decryption) {
    return std::any_of(report.restored.begin(), report.restored.end(),
                       [&](const RestoredFile& file) {
                           return file.allocationKnown && file.clustersNowAllocated == 0 &&
                                  decryption.headerRead && file.size == decryption.originalSize;
                       });
}

void InfectedFileScanner::CarveDeferred() {
    std::vector<DeferredContainer> deferred = std::move(m_deferred);
    m_deferred.clear();

    Carver carver(engine ? engine->Volume() : nullptr);
    constexpr std::size_t kNoTicket = static_cast<std::size_t>(-1);
    std::vector<std::size_t> tickets;
    bool anyWanted = false;
    for (const DeferredContainer& container : deferred) {
        if (!container.decryption.headerRead) {
            tickets.push_back(kNoTicket); // without the header there is no size to look for
            continue;
        }
        tickets.push_back(carver.Want(container.documentName, container.decryption.originalSize));
        anyWanted = true;
    }
    if (anyWanted && !StopRequested()) {
        std::uint32_t lastReport = platform::GetTickCount();
        carver.ReadFreeSpace([&](std::uint64_t done, std::uint64_t total) {
            if (StopRequested()) {
                return false;
            }
            const std::uint32_t now = platform::GetTickCount();
            if (now - lastReport >= kProgressIntervalMs) {
                lastReport = now;
                const auto perMille =
                    static_cast<std::int32_t>(total == 0 ? 1000 : done * 1000 / total);
                platform::SendMessageA(notifyWindow, WM_DISK_PROGRESS,
                                       static_cast<platform::WPARAM>(perMille), kFreeSpaceProgress);
            }
            return true;
        });
    }

    for (std::size_t i = 0; i < deferred.size(); ++i) {
        DeferredContainer& container = deferred[i];
        CarveFailure failure = CarveFailure::SizeUnknown;
        std::vector<RestoredFile> written;
        if (StopRequested()) {
            failure = CarveFailure::Stopped;
        } else if (tickets[i] != kNoTicket) {
            AnnounceFile(container.documentName, kCarvingFile);
            failure = carver.Recover(tickets[i], container.folder, container.documentName, written);
        }
        for (const RestoredFile& file : written) {
            ++recoveredCount;
            auto result = NewResult(container.path, container.decryption);
            result->status = RestoredFromDisk;
            result->restoreTried = true;
            result->restoreFailure = container.restoreFailure;
            result->carveTried = true;
            result->carved = true;
            result->recoveredPathWhole = file.path;
            result->recoveredSize = file.size;
            result->firstCluster = file.firstCluster;
            result->firstPieceClusters = file.firstPieceClusters;
            result->secondCluster = file.secondCluster;
            result->clusterCount = file.clusterCount;
            result->clustersNowAllocated = file.clustersNowAllocated;
            result->allocationKnown = file.allocationKnown;
            SendResult(std::move(result));
        }
        // A container whose restored files were reported already has its outcome; one with
        // nothing at all is reported as not recovered, with each step's reason.
        if (written.empty() && !container.restoredSome) {
            ReportNotRecovered(container.path, container.folder, container.decryption, true,
                               container.restoreFailure, failure);
        }
    }
}
