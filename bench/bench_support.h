// What the side-by-side benchmarks share: NTFS images made once and kept in the build folder,
// running a peer tool quietly as a child process, the bytes this process has read, and a
// reporter that prints each of our times as a ratio of the peer's from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

inline std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

inline double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Processor time (user and system) this process has used so far: on a machine shared with
// other work it inflates far less than wall-clock time does.
inline double ProcessorSecondsOfSelf() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Runs `argv` with its output thrown away; true when it exits with status 0. With
// `processorSeconds`, adds the child's processor time (user and system) to it.
inline bool RunQuietly(const std::vector<std::string>& argv, double* processorSeconds = nullptr) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return false;
    }
    if (processorSeconds != nullptr) {
        *processorSeconds += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An image of `size` bytes with `cluster`-byte clusters and `files` files, half of them deleted
// (bench/make_bench_volume.sh), made on first use in the build folder and kept. Making one of
// 200,000 files takes minutes; it runs at low priority. False when it cannot be made.
inline bool EnsureVolume(const std::string& image, const std::string& size, std::uint32_t cluster,
                         long files) {
    if (std::filesystem::exists(image)) {
        return true;
    }
    std::filesystem::create_directories(std::filesystem::path(image).parent_path());
    std::fprintf(stderr, "making %s (once) ...\n", image.c_str());
    const std::string command =
        "nice -n 10 sh " + Quote(std::string(DOCSALVE_SOURCE_DIR) + "/bench/make_bench_volume.sh") +
        " " + Quote(NTFS_EDIT_PATH) + " " + Quote(image) + " " + size + " " +
        std::to_string(cluster) + " " + std::to_string(files);
    return std::system(command.c_str()) == 0 && std::filesystem::exists(image);
}

inline std::string ImageDir() {
    return DOCSALVE_BENCH_IMAGE_DIR;
}

// Bytes this process has read through read(2) and its kind so far, page cache included.
inline std::uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

// Prints what the console reporter prints, keeps each benchmark's mean wall-clock time per
// iteration by its name and arguments (without the iteration count and time type), and at the
// end prints ours / peer for each pair that was named.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                const auto& name = run.run_name;
                const std::string key =
                    name.function_name + (name.args.empty() ? "" : "/" + name.args);
                m_seconds[key] = run.real_accumulated_time / static_cast<double>(run.iterations);
                if (const auto it = run.counters.find(kProcessorMs); it != run.counters.end()) {
                    m_processorMs[key] = it->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const std::string& label, const std::string& ours, const std::string& peer) {
        const auto a = m_seconds.find(ours);
        const auto b = m_seconds.find(peer);
        if (a == m_seconds.end() || b == m_seconds.end() || b->second <= 0) {
            std::printf("%-44s (not measured)\n", label.c_str());
            return;
        }
        std::printf("%-44s ours %9.1f ms   peer %9.1f ms   ratio %.2fx\n", label.c_str(),
                    a->second * 1e3, b->second * 1e3, a->second / b->second);
        const auto p = m_processorMs.find(ours);
        const auto q = m_processorMs.find(peer);
        if (p != m_processorMs.end() && q != m_processorMs.end() && q->second > 0) {
            std::printf("%-44s ours %9.1f ms   peer %9.1f ms   ratio %.2fx (processor time)\n", "",
                        p->second, q->second, p->second / q->second);
        }
    }

    // The counter a benchmark sets to its mean processor time per iteration, in milliseconds,
    // to have it compared too.
    static constexpr const char* kProcessorMs = "processor_ms";

private:
    std::map<std::string, double> m_seconds;
    std::map<std::string, double> m_processorMs;
};

} // namespace bench
