// The walk thread's worker: walks a directory tree depth first, counts and announces the files
// it examines, and recovers every ransom container it meets, by decryption first and from the
// disk second, reporting each outcome to the run's window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decrypt/ransom_decryptor.h"
#include "platform/window.h"
#include "run/messages.h"
#include "undelete/ntfs_undel.h"

// Why the walk left a path out.
enum class PassedOverReason : std::uint8_t {
    PathTooLong,
    FolderNotListable,
    SymbolicLink,
    OtherFileSystem,
    SpecialFile,
};

struct PassedOverPath {
    std::string path;
    PassedOverReason reason = PassedOverReason::PathTooLong;
};

class InfectedFileScanner {
public:
    // How many passed-over paths are kept by name; all of them are counted.
    static constexpr std::size_t kPassedOverExamples = 5;

    InfectedFileScanner() = default;
    InfectedFileScanner(const InfectedFileScanner&) = delete;
    InfectedFileScanner& operator=(const InfectedFileScanner&) = delete;

    // Makes the scanner ready for a new run: window, folder and engine, counters at zero.
    void Prepare(platform::WindowHandle window, std::string folder,
                 std::shared_ptr<CNtfsUndel> runEngine);

    // Walks the tree at `root` (no trailing separator) for a whole run and returns the number of
    // files met. Ends by announcing the final count of examined files, so that the window's
    // count is the real one whatever the throttling skipped.
    std::uint64_t WalkTree(const std::string& root);

    // Walks `directory` (no trailing separator) and returns the number of files met below it.
    std::uint64_t Walk(const std::string& directory);

    // Recovered files go into the output folder under the container's folder path relative to
    // the walked root, rather than all side by side. Kept from run to run.
    void SetKeepTree(bool keep) { m_keepTree = keep; }
    // Containers that neither decrypt nor restore intact are carved from the volume's free space
    // once the walk is over, all of them in one pass over it. Kept from run to run.
    void SetCarving(bool carve) { m_carving = carve; }
    // A folder the walk leaves out (the output folder when it lies inside the tree), given as
    // the walk forms its path: the root, a separator, the names below it. Kept from run to run.
    void SetExcludedFolder(std::string path) { m_excludedFolder = std::move(path); }

    // What the walk left out in this run: a count, the containers among them, the first few.
    [[nodiscard]] std::uint64_t PassedOverCount() const { return m_passedOverCount; }
    [[nodiscard]] std::uint64_t PassedOverContainers() const { return m_passedOverContainers; }
    [[nodiscard]] const std::vector<PassedOverPath>& PassedOverExamples() const {
        return m_passedOverExamples;
    }

    // Handles one file given by its full path.
    void ExamineFile(const std::string& path);

    // Ends a walk in progress at its next entry (the program is closing, or the user stopped
    // the run); a decryption under way stops at its next chunk and leaves nothing named. Safe in
    // a signal handler: one lock-free atomic store.
    void RequestStop() { m_stopRequested.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool StopRequested() const {
        return m_stopRequested.load(std::memory_order_relaxed);
    }

    RansomDecryptor& Decryptor() { return decryptor; }

    std::uint64_t scannedCount = 0;
    std::uint64_t infectedCount = 0;
    std::uint64_t recoveredCount = 0;
    std::uint64_t failedCount = 0;
    platform::WindowHandle notifyWindow;
    std::string outputFolder;
    RansomDecryptor decryptor;
    std::shared_ptr<CNtfsUndel> engine;

private:
    void AnnounceFile(const std::string& text, std::uint8_t recovering);
    void SendResult(std::unique_ptr<RecoveryResult> result);
    // A result record for the container with the header's evidence filled in.
    std::unique_ptr<RecoveryResult> NewResult(const std::string& containerPath,
                                              const DecryptOutcome& decryption) const;
    // Reports the container as not recovered, keeping any partial plain text under a name that
    // is not the document's.
    void ReportNotRecovered(const std::string& containerPath, const std::string& folder,
                            DecryptOutcome& decryption, bool restoreTried,
                            RestoreFailure restoreFailure,
                            CarveFailure carveFailure = CarveFailure::None);
    // A container whose document is to be carved after the walk.
    struct DeferredContainer {
        std::string path;
        std::string folder;
        std::string documentName;
        DecryptOutcome decryption;
        RestoreFailure restoreFailure = RestoreFailure::None;
        bool restoredSome = false; // its restored files were reported, none of them intact
    };
    // Whether `report` holds a file that is the document: its size the container's, its
    // clusters all still free.
    static bool RestoredIntact(const RestoreReport& report, const DecryptOutcome& decryption);
    // Carves the deferred containers' documents and reports them.
    void CarveDeferred();
    void PassOver(const std::string& path, PassedOverReason reason);
    // The folder into which the recovered files of the container at `path` go; empty when it
    // cannot be made.
    std::string OutputFolderFor(const std::string& path) const;
    // Waits until the disk scan has ended; false when the walk was asked to stop meanwhile.
    bool WaitForDiskScan();

    std::atomic<bool> m_stopRequested{false};
    bool m_keepTree = false;
    bool m_carving = false;
    std::vector<DeferredContainer> m_deferred;
    std::string m_excludedFolder;
    std::string m_walkRoot;
    std::string m_lastExaminedPath;
    std::uint64_t m_lastAnnouncedCount = 0;
    std::uint64_t m_passedOverCount = 0;
    std::uint64_t m_passedOverContainers = 0;
    std::vector<PassedOverPath> m_passedOverExamples;
};
