// Scenes for the deleted-file engine's suites: NTFS images made by mkntfs and filled by
// ntfs-edit (libntfs-3g), with the originals kept on the host, and a message box provider that
// answers as it is told.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "platform/message_box.h"
#ifndef DOCSALVE_RECORDED_SCENES
#include "tests/support/subprocess.h"
#endif
#include "tests/support/temp_dir.h"
#include "undelete/ntfs_undel.h"

namespace testsupport {

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(rng());
    }
    return bytes;
}

// Recorded scenes. A Windows program cannot start mkntfs, ntfs-edit or The Sleuth Kit: the
// build runs the Linux suite first with DOCSALVE_RECORD_SCENES naming a folder, where each
// scene's images and each command's output are kept under a name made of the test and the
// step's number within it; the Windows suite (built with DOCSALVE_RECORDED_SCENES) takes them
// from there in the same order. The originals are made again by the test itself: its random
// bytes come from a seeded std::mt19937, the same on every system.
inline std::string RecordedStepName(const char* kind) {
    const auto* unit = ::testing::UnitTest::GetInstance();
    std::string test = unit->current_test_suite() != nullptr
                           ? std::string(unit->current_test_suite()->name())
                           : std::string("global");
    if (const auto* info = unit->current_test_info()) {
        test += std::string(".") + info->name();
    }
    std::replace(test.begin(), test.end(), '/', '_');
    static std::map<std::string, int> steps;
    return test + "." + kind + std::to_string(steps[test + kind]++);
}

#ifdef DOCSALVE_RECORDED_SCENES
inline std::string RecordedPath(const std::string& step) {
    return std::string(DOCSALVE_RECORDED_SCENES) + "/" + step;
}
#else
// The folder to record into, or nothing.
inline const char* RecordingFolder() {
    const char* folder = std::getenv("DOCSALVE_RECORD_SCENES");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}
#endif

// What `run` gives (a tool's output, or nothing when it failed): run and, when recording, kept;
// or, in the Windows suites, what the recording kept.
template <typename Run> std::optional<std::string> RecordedOutput(const char* kind, Run run) {
    const std::string step = RecordedStepName(kind);
#ifdef DOCSALVE_RECORDED_SCENES
    static_cast<void>(run);
    if (!std::filesystem::exists(RecordedPath(step))) {
        return std::nullopt;
    }
    const auto bytes = ReadFile(RecordedPath(step));
    return std::string(bytes.begin(), bytes.end());
#else
    std::optional<std::string> out = run();
    if (const char* folder = RecordingFolder(); folder != nullptr && out) {
        WriteFile(std::string(folder) + "/" + step, *out);
    }
    return out;
#endif
}

#ifndef DOCSALVE_RECORDED_SCENES
inline std::string ShellOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, got);
        }
        ::pclose(pipe);
    }
    return out;
}
#endif

inline std::string Capture([[maybe_unused]] const std::string& command) {
#ifdef DOCSALVE_RECORDED_SCENES
    return RecordedOutput("capture", [] { return std::optional<std::string>(); }).value_or("");
#else
    return RecordedOutput("capture", [&] { return std::optional(ShellOutput(command)); })
        .value_or("");
#endif
}

inline bool ToolsPresent() {
#ifdef DOCSALVE_RECORDED_SCENES
    return std::filesystem::exists(DOCSALVE_RECORDED_SCENES);
#else
    return std::filesystem::exists("/usr/sbin/mkntfs") || std::filesystem::exists("/sbin/mkntfs");
#endif
}

// Takes a recorded image (Windows) or keeps a copy of one (Linux, when recording); true
// unless a recorded image is missing.
inline bool ReplayOrRecordImage(const std::string& image, const char* kind) {
    const std::string step = RecordedStepName(kind);
#ifdef DOCSALVE_RECORDED_SCENES
    std::error_code ec;
    return std::filesystem::copy_file(RecordedPath(step), image,
                                      std::filesystem::copy_options::overwrite_existing, ec);
#else
    // Sparse: the recordings hold many volumes, mostly zeros.
    return RecordingFolder() == nullptr ||
           RunProgram("/bin/cp",
                      {"--sparse=always", image, std::string(RecordingFolder()) + "/" + step}) == 0;
#endif
}

// An image with the scene the suite restores from. Files are kept on the host as originals.
class Scene {
public:
    explicit Scene(unsigned sectorSize = 512, unsigned clusterSize = 4096) {
        std::filesystem::create_directories(dir / "host");
        std::filesystem::create_directories(dir / "out");
        image = dir / "volume.img";
#ifdef DOCSALVE_RECORDED_SCENES
        static_cast<void>(sectorSize);
        static_cast<void>(clusterSize);
        ok = ReplayOrRecordImage(image, "volume");
#else
        std::filesystem::resize_file((Touch(image), image), 32u << 20);
        ok = RunProgram("/usr/sbin/mkntfs",
                        {"-F", "-Q", "-q", "-s", std::to_string(sectorSize), "-c",
                         std::to_string(clusterSize), image},
                        dir / "mkntfs.log", true) == 0 &&
             ReplayOrRecordImage(image, "volume");
#endif
    }
    static const std::string& Touch(const std::string& path) {
        WriteFile(path, std::string());
        return path;
    }
    // Keeps `bytes` as the original of `name` and returns its host path.
    std::string Original(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir / ("host/" + name);
        WriteFile(path, bytes);
        originals[name] = bytes;
        return path;
    }
    bool Edit(const std::vector<std::string>& commands) {
#ifdef DOCSALVE_RECORDED_SCENES
        static_cast<void>(commands);
        return ReplayOrRecordImage(image, "edit");
#else
        std::vector<std::string> args = {image};
        args.insert(args.end(), commands.begin(), commands.end());
        return RunProgram(NTFS_EDIT_PATH, args, dir / "edit.log", true) == 0 &&
               ReplayOrRecordImage(image, "edit");
#endif
    }

    TempDir dir;
    std::string image;
    bool ok = false;
    std::map<std::string, std::vector<std::uint8_t>> originals;
};

// A message box provider that records the texts and gives the answers it is told.
class ScriptedBoxes final : public platform::MessageBoxProvider {
public:
    int Show(const std::string& text, const std::string&, std::uint32_t type) override {
        texts.push_back(text);
        if ((type & platform::kMessageBoxButtonsMask) == platform::MB_OKCANCEL) {
            return answerOk ? platform::IDOK : platform::IDCANCEL;
        }
        return platform::IDOK;
    }
    std::vector<std::string> texts;
    bool answerOk = true;
};

struct BoxesInstalled {
    explicit BoxesInstalled(std::shared_ptr<ScriptedBoxes> boxes) {
        platform::SetMessageBoxProvider(std::move(boxes));
    }
    ~BoxesInstalled() { platform::SetMessageBoxProvider(nullptr); }
};

// The records from 16 on that The Sleuth Kit sees as not in use: `ils -e` lists every record
// as "number|a|..." (allocated) or "number|f|..." (free).
inline std::set<std::uint64_t> TskFreeRecords(const std::string& image) {
    std::set<std::uint64_t> records;
    std::istringstream lines(Capture("ils -e '" + image + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos || bar == 0 ||
            !std::isdigit(static_cast<unsigned char>(line[0])) ||
            line.compare(bar, 3, "|f|") != 0) {
            continue;
        }
        const std::uint64_t record = std::stoull(line.substr(0, bar));
        if (record >= 16) {
            records.insert(record);
        }
    }
    return records;
}

// Sparse files make data over 100 MB cheap to put on a small volume.
struct LargeCase {
    const char* label;
    std::uint64_t size;
    bool answerOk;
    bool asked;
    bool restored;
};

inline void RunLargeCase(const LargeCase& c) {
    Scene scene;
    ASSERT_TRUE(scene.ok);
    WriteFile(scene.dir / "host/last", std::vector<std::uint8_t>{0x5A});
    ASSERT_TRUE(scene.Edit({"put-sparse", scene.dir / "host/last", "/large.iso",
                            std::to_string(c.size - 1), "rm", "/large.iso"}));
    auto boxes = std::make_shared<ScriptedBoxes>();
    boxes->answerOk = c.answerOk;
    BoxesInstalled installed(boxes);
    CNtfsUndel engine;
    ASSERT_TRUE(engine.ScanVolume(scene.image));
    std::vector<std::string> restored;
    engine.RestoreByName(scene.dir / "out", "large.iso", restored);
    EXPECT_EQ(boxes->texts.size(), c.asked ? 1u : 0u);
    if (c.asked && !boxes->texts.empty()) {
        EXPECT_EQ(boxes->texts[0], "File size exceeds 100M, do you want to continue anyway ?");
    }
    EXPECT_EQ(restored.size(), c.restored ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(scene.dir / "out/large.iso"), c.restored);
    if (c.restored) {
        EXPECT_EQ(std::filesystem::file_size(scene.dir / "out/large.iso"), c.size);
    }
}

inline constexpr std::uint64_t k100MB = 104857600;

} // namespace testsupport
