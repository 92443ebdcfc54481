// A whole run of docsalve-cli beside The Sleuth Kit's ils on the same image, in one run: the
// walk of a folder of containers that no key opens, the scan of the volume, and the restore of
// each container's deleted original, against ils listing the volume's deleted records. The
// image holds 40,000 files of which 20,000 are deleted; the folder holds 1 or 2,000
// containers, each named after a deleted file. The image is made on first use and kept in the
// build folder.
//
//   build/default/bench/whole_run_bench
#include "bench/bench_support.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr long kFiles = 40000;

struct Scene {
    std::string image;
    std::filesystem::path folder;
    bool ok = false;

    Scene() {
        image = bench::ImageDir() + "/run-4k-40000.img";
        folder = std::filesystem::temp_directory_path() /
                 ("docsalve-run-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        if (!bench::EnsureVolume(image, "256M", 4096, kFiles)) {
            return;
        }
        // One container made with a key the program does not hold, copied under each name.
        std::ofstream(folder / "doc.txt") << "a small document\n";
        ok = bench::RunQuietly({MAKE_CONTAINER_PATH,
                                std::string(DOCSALVE_SOURCE_DIR) + "/tests/data/foreign-public.pem",
                                (folder / "doc.txt").string(), (folder / "container").string()});
    }
    ~Scene() { std::filesystem::remove_all(folder); }

    // A folder of `count` containers, named after deleted files (the even numbers).
    std::filesystem::path Containers(int count) {
        const std::filesystem::path root = folder / ("root-" + std::to_string(count));
        if (!std::filesystem::exists(root)) {
            std::filesystem::create_directories(root);
            char name[64];
            for (int i = 0; i < count; ++i) {
                std::snprintf(name, sizeof name, "doc%06d.txt.WNCRY", 2 * i);
                std::filesystem::copy_file(folder / "container", root / name);
            }
        }
        return root;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_Cli(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("the image or the container could not be made");
        return;
    }
    const auto count = static_cast<int>(state.range(0));
    const std::filesystem::path root = scene.Containers(count);
    const std::filesystem::path out = scene.folder / "out";
    const std::vector<std::string> argv = {
        DOCSALVE_CLI_PATH, "--device", scene.image, "--large", "yes", root.string(), out.string()};
    // One untimed run: the image in the page cache, and a check that every container restores.
    if (!bench::RunQuietly(argv)) {
        state.SkipWithError("the run did not recover every container");
        return;
    }
    std::filesystem::remove_all(out);
    for (auto _ : state) {
        bench::RunQuietly(argv);
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
    }
}

void BM_Ils(benchmark::State& state) {
    Scene& scene = TheScene();
    const std::vector<std::string> argv = {"/usr/bin/ils", scene.image};
    if (!scene.ok || !bench::RunQuietly(argv)) {
        state.SkipWithError("ils failed");
        return;
    }
    for (auto _ : state) {
        bench::RunQuietly(argv);
    }
}

BENCHMARK(BM_Cli)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ils)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ndocsalve-cli / ils, wall clock, same run:\n");
    for (const char* count : {"1", "2000"}) {
        reporter.PrintRatio(std::string("CLI run, ") + count + " container(s) to restore",
                            std::string("BM_Cli/") + count, "BM_Ils");
    }
    benchmark::Shutdown();
    return 0;
}
