// docsalve-cli: one recovery run from the command line.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/report_log.h"
#include "cli/cli_info.h"
#include "cli/cli_options.h"
#include "cli/cli_receiver.h"
#include "cli/image_root.h"
#include "cli/json_report.h"
#include "cli/terminal_message_box.h"
#include "ntfs/ntfs_volume.h"
#include "platform/crypto.h"
#include "platform/file.h"
#include "platform/mount_table.h"
#include "platform/path_checks.h"
#include "platform/system_text.h"
#include "platform/terminal.h"
#include "platform/user_paths.h"
#include "platform/window.h"
#include "run/pending_output_file.h"
#include "run/recovery_job.h"

namespace {

constexpr int kExitAllRecovered = 0;
constexpr int kExitSomeNotRecovered = 1;
constexpr int kExitUsage = 2;
// The shell's convention for a program ended by a signal: 128 plus its number.
constexpr int kExitSignalBase = 128;

// The signal that asked the run to stop, 0 while none has.
volatile std::sig_atomic_t g_stopSignal = 0;
// The walk to stop at once from the handler (a lock-free atomic store), so that a document being
// decrypted stops at its next chunk rather than when the main loop next looks.
std::atomic<InfectedFileScanner*> g_walkToStop{nullptr};
static_assert(std::atomic<InfectedFileScanner*>::is_always_lock_free);

extern "C" void OnStopSignal(int signalNumber) {
    g_stopSignal = signalNumber;
    if (InfectedFileScanner* walk = g_walkToStop.load()) {
        walk->RequestStop();
    }
    // A second Ctrl-C ends the program at once: the temporary file of a document being
    // written is all that can be left, and it never bears the document's name.
    std::signal(signalNumber, SIG_DFL);
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

bool IsSeparator(char c) {
    return c == '/' || c == platform::kPathSeparator;
}

// The tree's root without trailing separators ("/" stays the file system root; on Windows a
// drive's root "D:\" becomes "D:", below which the walk forms "D:\Users").
std::string NormalizeRoot(std::string root) {
    while (root.size() > 1 && IsSeparator(root.back())) {
        root.pop_back();
    }
    return root == "/" ? std::string() : root;
}

// Why the deleted originals cannot be looked for on `device`, or the empty string when they
// can. Told before the walk, so that a run without rights does not fail every restore in
// silence.
std::string DiskSearchProblem(const std::string& device, int partition, const std::string& root) {
    if (device.empty()) {
        return "no device holds " + root + "; name the volume or its image with --device";
    }
    if (!platform::CanRead(device)) {
        const platform::SystemError error = platform::LastSystemError();
        std::string text = "cannot read " + device + ": " + error.text;
        if (error.accessDenied) {
            text += std::string("; reading a raw volume needs ") + platform::RawReadRights() +
                    ", or give an image of the volume with --device";
        }
        return text;
    }
    if (!CNTFSVolume(device, partition).IsReady()) {
        return device + (partition != 0 ? " partition " + std::to_string(partition) : "") +
               " holds no NTFS volume that can be read";
    }
    return {};
}

// `path` when it exists, else the nearest of its folders that does ("." for a relative path
// none of whose folders exists): where a new folder `path` would be made.
std::string NearestExistingFolder(std::string path) {
    while (!platform::PathExists(path)) {
        std::string folder = platform::SplitFolderAndName(path).first;
        if (folder.empty()) {
            return ".";
        }
        if (folder == path) {
            return path; // the root of a file system that cannot be examined
        }
        path = std::move(folder);
    }
    return path;
}

void RefuseOutputOnRecoveredVolume(const std::string& output, const std::string& device) {
    std::fprintf(stderr,
                 "docsalve-cli: %s lies on the volume being recovered (%s): writing there can "
                 "overwrite the deleted originals. Choose an output folder on another drive, or "
                 "give --same-volume to accept the risk.\n",
                 output.c_str(), device.c_str());
}

// `inner` (canonical) below `outer` (canonical): the part after `outer`, with its leading
// separator; empty otherwise.
std::string PathBelow(const std::string& outer, const std::string& inner) {
    const std::string prefix =
        !outer.empty() && IsSeparator(outer.back()) ? outer : outer + platform::kPathSeparator;
    if (inner.size() > prefix.size() && inner.compare(0, prefix.size(), prefix) == 0) {
        return platform::kPathSeparator + inner.substr(prefix.size());
    }
    return {};
}

const char* PassedOverText(PassedOverReason reason) {
    switch (reason) {
    case PassedOverReason::PathTooLong:
        return "path too long";
    case PassedOverReason::FolderNotListable:
        return "folder cannot be listed";
    case PassedOverReason::SymbolicLink:
        return "symbolic link";
    case PassedOverReason::OtherFileSystem:
        return "other file system";
    case PassedOverReason::SpecialFile:
        return "special file";
    }
    return "passed over";
}

int Run(const CliOptions& options) {
    // A ROOT given as a symbolic link to a folder is followed, that one link only: the walk
    // itself never follows a link.
    const std::string rootArgument = platform::ResolveIfSymbolicLink(options.root);
    // An image file or a block device is read as the volume itself, without a mount: the
    // walk starts at "IMAGE:" and the deleted originals are looked for on the same volume.
    std::optional<ImageRoot> image;
    if (IsImageRoot(rootArgument)) {
        if (!options.device.empty()) {
            std::fprintf(stderr,
                         "docsalve-cli: --device is for a folder ROOT; %s is read as the "
                         "volume itself\n",
                         options.root.c_str());
            return kExitUsage;
        }
        std::string error;
        image = ImageRoot::Open(options.root, options.partition, error);
        if (!image) {
            std::fprintf(stderr, "docsalve-cli: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    const std::string root = image ? image->WalkRoot() : NormalizeRoot(rootArgument);
    if (const std::string problem =
            image ? std::string() : platform::FolderWalkProblem(rootArgument);
        !problem.empty()) {
        std::fprintf(stderr, "docsalve-cli: cannot walk %s: %s\n", options.root.c_str(),
                     problem.c_str());
        return kExitUsage;
    }
    if (!options.device.empty() && !platform::PathExists(options.device)) {
        std::fprintf(stderr, "docsalve-cli: the device %s does not exist\n",
                     options.device.c_str());
        return kExitUsage;
    }

    CliReceiver receiver(stdout, platform::IsTerminal(stdout), NewReportLogPath());
    receiver.SetKeepTree(options.keepTree);
    platform::MessageWindow window(
        [&receiver](std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
            return receiver.OnMessage(message, wParam, lParam);
        });

    // The job is declared after the window so that it ends first and never sends to a window
    // that is gone.
    RecoveryJob job;
    RansomDecryptor& decryptor = job.Scanner().Decryptor();
    for (const std::string& keyPath : options.keys) {
        std::vector<std::uint8_t> blob;
        if (!ReadWholeFile(keyPath, blob)) {
            std::fprintf(stderr, "docsalve-cli: cannot read the key file %s\n", keyPath.c_str());
            return kExitUsage;
        }
        const std::string problem = platform::CheckPrivateKeyBlob2048(blob);
        if (!problem.empty() || !decryptor.AddKey(blob)) {
            std::fprintf(stderr, "docsalve-cli: %s is not a usable 2048-bit PRIVATEKEYBLOB: %s\n",
                         keyPath.c_str(), problem.empty() ? "import failed" : problem.c_str());
            return kExitUsage;
        }
    }
    if (!decryptor.KeyReady()) {
        std::fprintf(stderr, "docsalve-cli: warning: no private key is usable; no container can "
                             "be decrypted\n");
    }

    std::string device = image ? options.root : options.device;
    if (device.empty()) {
        if (auto mount = platform::MountContaining(rootArgument)) {
            device = mount->source;
        }
    }

    // A JSON report that would replace a file is refused before anything is created.
    if (options.jsonPath != "-" && !options.jsonPath.empty() &&
        platform::NameTaken(options.jsonPath)) {
        std::fprintf(stderr, "docsalve-cli: %s exists; the JSON report never replaces a file\n",
                     options.jsonPath.c_str());
        return kExitUsage;
    }

    // Making the output folder is a write already: on the volume being recovered its record or
    // its index could take the place of a deleted original's, so the volume is checked first,
    // on the folder the output folder would be made in.
    if (!options.sameVolume &&
        platform::LiesOnDevice(NearestExistingFolder(options.output), device)) {
        RefuseOutputOnRecoveredVolume(options.output, device);
        return kExitUsage;
    }
    // Created only once everything else is known to be in order, and tried rather than
    // guessed: a folder may look writable and still refuse a file. Run as root for a user, a
    // link that user planted on the way is not followed, and new folders are theirs.
    if (!platform::CreateDirectories(options.output)) {
        std::fprintf(stderr, "docsalve-cli: cannot create the output folder %s\n",
                     options.output.c_str());
        return kExitUsage;
    }
    if (PendingOutputFile probe = PendingOutputFile::Create(options.output); !probe.IsOpen()) {
        std::fprintf(stderr, "docsalve-cli: cannot write into the output folder %s: %s\n",
                     options.output.c_str(), platform::LastSystemError().text.c_str());
        return kExitUsage;
    }
    if (platform::LiesOnDevice(options.output, device) && !options.sameVolume) {
        RefuseOutputOnRecoveredVolume(options.output, device);
        return kExitUsage;
    }
    // The JSON report is created once the other checks have passed, and never over a file.
    JsonReport json;
    if (!options.jsonPath.empty()) {
        std::string error;
        if (!json.Open(options.jsonPath, error)) {
            std::fprintf(stderr, "docsalve-cli: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    // With the JSON on standard output, the human-readable lines go to standard error.
    std::FILE* const text = json.ToStdout() ? stderr : stdout;
    receiver.SetOutput(text);
    // The progress and the notices go with the results on a terminal; otherwise to standard
    // error, so that the results can be piped.
    std::FILE* const notices = platform::IsTerminal(text) ? text : stderr;
    receiver.UseStatusLine(notices, StatusLineModeFor(notices));
    receiver.SetJsonReport(json.IsOpen() ? &json : nullptr);

    // The output folder inside the tree is left out of the walk.
    const std::string rootCanonical = platform::CanonicalPath(rootArgument);
    const std::string outputCanonical = platform::CanonicalPath(options.output);
    if (!outputCanonical.empty() && !image) {
        const std::string below = PathBelow(rootCanonical, outputCanonical);
        if (!below.empty()) {
            job.Scanner().SetExcludedFolder(root + below);
        }
    }
    job.Scanner().SetKeepTree(options.keepTree);
    job.Scanner().SetCarving(options.carve);

    std::fprintf(notices, "Walking %s into %s (volume: %s)\n",
                 platform::SystemTextToUtf8(rootArgument).c_str(),
                 platform::SystemTextToUtf8(options.output).c_str(),
                 device.empty() ? "unknown" : platform::SystemTextToUtf8(device).c_str());
    if (const auto freeBytes = platform::FreeSpace(options.output)) {
        std::fprintf(notices, "Free space in the output folder: %llu MB\n",
                     static_cast<unsigned long long>(*freeBytes >> 20));
        receiver.SetFreeSpace(*freeBytes);
    }
    std::fflush(notices);
    if (const std::string problem = DiskSearchProblem(device, options.partition, rootArgument);
        !problem.empty()) {
        std::fprintf(stderr,
                     "docsalve-cli: deleted originals cannot be looked for: %s. Containers that "
                     "no key opens will be reported as not recovered.\n",
                     problem.c_str());
    }

    job.SetEngineFactory([partition = options.partition] {
        auto engine = std::make_shared<CNtfsUndel>();
        engine->SetPartition(partition);
        return engine;
    });

    LargeFileAnswer large = options.large.value_or(
        platform::IsTerminal(stdin) ? LargeFileAnswer::Ask : LargeFileAnswer::Yes);
    platform::SetMessageBoxProvider(std::make_shared<TerminalMessageBox>(large, &receiver));

    g_walkToStop.store(&job.Scanner());
    platform::InstallStopHandlers(OnStopSignal);
    if (!job.Start(root.empty() ? std::string(1, '/') : root, options.output, window.Handle(),
                   device)) {
        std::fprintf(stderr, "docsalve-cli: the run could not be started\n");
        return kExitUsage;
    }
    bool stopping = false;
    while (!receiver.Ended()) {
        window.WaitAndDispatch(std::chrono::milliseconds(100));
        if (g_stopSignal != 0 && !stopping) {
            stopping = true;
            receiver.ClearStatus();
            std::fprintf(stderr, "docsalve-cli: stopping: the current file is finished or "
                                 "removed (press Ctrl-C again to quit at once)\n");
            job.Scanner().RequestStop();
            if (job.engine) {
                job.engine->stopRequested.store(1, std::memory_order_relaxed);
            }
        }
    }
    platform::SetMessageBoxProvider(nullptr);
    g_walkToStop.store(nullptr);

    const InfectedFileScanner& scanner = job.Scanner();
    const int stopSignal = g_stopSignal;
    std::fprintf(text,
                 "Examined %llu files. Containers: %llu; files recovered: %llu; containers not "
                 "recovered: %llu.\n",
                 static_cast<unsigned long long>(receiver.ScannedCount()),
                 static_cast<unsigned long long>(receiver.InfectedCount()),
                 static_cast<unsigned long long>(receiver.RecoveredCount()),
                 static_cast<unsigned long long>(receiver.FailedCount()));
    nlohmann::json passedOver = nlohmann::json::array();
    if (scanner.PassedOverCount() > 0) {
        std::fprintf(text, "Passed over %llu paths (%llu of them containers), among them:\n",
                     static_cast<unsigned long long>(scanner.PassedOverCount()),
                     static_cast<unsigned long long>(scanner.PassedOverContainers()));
        for (const PassedOverPath& path : scanner.PassedOverExamples()) {
            std::fprintf(text, "  %s (%s)\n", platform::SystemTextToUtf8(path.path).c_str(),
                         PassedOverText(path.reason));
            nlohmann::json entry = {{"reason", PassedOverText(path.reason)}};
            PutPath(entry, "path", path.path);
            passedOver.push_back(entry);
        }
    }
    if (stopSignal != 0) {
        std::fprintf(text, "Stopped by %s before the walk was complete.\n",
                     stopSignal == SIGINT ? "SIGINT" : "SIGTERM");
    }
    if (!receiver.Results().empty()) {
        std::fprintf(text, "Report log: %s\n",
                     platform::SystemTextToUtf8(receiver.ReportLogPath()).c_str());
    }

    int status = receiver.FailedCount() == 0 && scanner.PassedOverContainers() == 0
                     ? kExitAllRecovered
                     : kExitSomeNotRecovered;
    if (stopSignal != 0) {
        status = kExitSignalBase + stopSignal;
    }
    if (json.IsOpen()) {
        json.AddSummary({{"examined", receiver.ScannedCount()},
                         {"containers", receiver.InfectedCount()},
                         {"recovered", receiver.RecoveredCount()},
                         {"not_recovered", receiver.FailedCount()},
                         {"passed_over", scanner.PassedOverCount()},
                         {"passed_over_containers", scanner.PassedOverContainers()},
                         {"passed_over_examples", passedOver},
                         {"stopped_by_signal",
                          stopSignal != 0 ? nlohmann::json(stopSignal) : nlohmann::json(nullptr)},
                         {"exit_status", status}});
        if (!json.Healthy()) {
            std::fprintf(stderr, "docsalve-cli: the JSON report %s could not be written whole\n",
                         options.jsonPath.c_str());
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    switch (FindCliInfoRequest(argc, argv)) {
    case CliInfoRequest::Help:
        std::fputs(CliHelpText().c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kExitUsage;
    case CliInfoRequest::Version:
        std::fputs(CliVersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kExitUsage;
    case CliInfoRequest::None:
        break;
    }
    std::string error;
    auto options = ParseCliOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "docsalve-cli: %s\n\n%s", error.c_str(), kCliUsage);
        return kExitUsage;
    }
    const platform::Utf8TerminalOutput utf8Output;
    try {
        return Run(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "docsalve-cli: %s\n", e.what());
        return kExitUsage;
    }
}
