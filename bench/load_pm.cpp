// Loading a large PatchMaster bundle: vlm_LoadPM/Q of every trace against the floor of any
// loader, a plain reference that reads each trace and converts it into a new float array.
//
//   bench_load_pm write FILE [TRACES POINTS]   writes a bundle of int16 traces (default
//                                              20000 x 25000: 1 GB of samples)
//   bench_load_pm reference FILE              the plain reference: malloc per trace
//   bench_load_pm reference-thp FILE          the same with one transparent-huge-page arena
//   bench_load_pm load FILE                   vlm_LoadPM/Q in this process, as velmora runs it
//   bench_load_pm [benchmark flags]           Google Benchmark runs on a small bundle
//
// bench/load_pm.sh runs the three on one file and compares time and peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/interp.h"
#include "host/runtime.h"
#include "src/frame/module.h"
#include "src/heka/pm/trees.h"
#include "src/heka/recording.h"
#include "tools/writer/pm_writer.h"

namespace {

// The bundle of `traces` int16 traces of `points` samples, every sample written.
int WriteBundle(const char* path, int64_t traces, int64_t points) {
    try {
        pmwriter::writeBigBundle(path, traces, points, traces);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_load_pm: %s\n", e.what());
        return 1;
    }
}

struct TraceSpan {
    int64_t offset, points;
    double scaler;
};

std::vector<TraceSpan> TraceSpans(const char* path) {
    std::vector<TraceSpan> spans;
    heka::Result<heka::Recording> rec = heka::open(path);
    if (!rec || rec->patchMaster() == nullptr) return spans;
    for (const heka::pm::TraceElement& t : rec->patchMaster()->pulseLevels().traces)
        spans.push_back({t.record.dataOffset, t.record.dataPoints, t.record.dataScaler});
    return spans;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The floor of any loader: read each trace, convert it into a new float array, keep it.
int Reference(const char* path, bool hugeArena) {
    auto start = std::chrono::steady_clock::now();
    std::vector<TraceSpan> spans = TraceSpans(path);
    if (spans.empty()) return 1;
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) return 1;
    size_t total = 0;
    for (const TraceSpan& s : spans) total += size_t(s.points) * sizeof(float);
    char* arena = nullptr;
    if (hugeArena) {
        void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return 1;
        madvise(p, total, MADV_HUGEPAGE);
        arena = static_cast<char*>(p);
    }
    std::vector<float*> kept;
    std::vector<int16_t> raw;
    double checksum = 0;
    size_t used = 0;
    for (const TraceSpan& s : spans) {
        raw.resize(size_t(s.points));
        if (::pread(fd, raw.data(), size_t(s.points) * 2, s.offset) != s.points * 2) return 1;
        float* out;
        if (arena) {
            out = reinterpret_cast<float*>(arena + used);
            used += size_t(s.points) * sizeof(float);
        } else {
            out = static_cast<float*>(std::malloc(size_t(s.points) * sizeof(float)));
            if (!out) return 1;
        }
        for (int64_t i = 0; i < s.points; ++i) out[i] = static_cast<float>(raw[size_t(i)] * s.scaler);
        checksum += out[s.points / 2];
        kept.push_back(out);
    }
    ::close(fd);
    std::printf("%s: %zu traces, %.3f s, peak RSS %ld MiB (checksum %g)\n",
                hugeArena ? "reference-thp" : "reference", kept.size(), Seconds(start),
                PeakRssKiB() / 1024, checksum);
    return 0;
}

int LoadInProcess(const char* path) {
    auto start = std::chrono::steady_clock::now();
    if (hostLoadModule(VelmoraModule()) != 0) return 1;
    int result = hostRunCommandLine(std::string("vlm_LoadPM/Q \"") + path + "\"");
    std::printf("load: result %d, %zu waves, %.3f s, peak RSS %ld MiB\n", result,
                hostExperiment().root->waves.size(), Seconds(start), PeakRssKiB() / 1024);
    return result == 0 ? 0 : 1;
}

// ---- Google Benchmark: a small bundle, loaded again and again ------------------------------
std::string gSmallBundle;

void BM_LoadPMQuiet(benchmark::State& state) {
    hostLoadModule(VelmoraModule());
    for (auto _ : state) {
        hostResetExperiment();
        int r = hostRunCommandLine("vlm_LoadPM/Q \"" + gSmallBundle + "\"");
        if (r != 0) state.SkipWithError("vlm_LoadPM failed");
    }
    state.SetBytesProcessed(state.iterations() * 2000 * 25000 * 2);
}
BENCHMARK(BM_LoadPMQuiet)->Unit(benchmark::kMillisecond);

void BM_LoadPMWithHistory(benchmark::State& state) {
    hostLoadModule(VelmoraModule());
    for (auto _ : state) {
        hostResetExperiment();
        int r = hostRunCommandLine("vlm_LoadPM \"" + gSmallBundle + "\"");
        if (r != 0) state.SkipWithError("vlm_LoadPM failed");
    }
    state.SetBytesProcessed(state.iterations() * 2000 * 25000 * 2);
}
BENCHMARK(BM_LoadPMWithHistory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0) {
        int64_t traces = argc > 3 ? std::atoll(argv[3]) : 20000;
        int64_t points = argc > 4 ? std::atoll(argv[4]) : 25000;
        return WriteBundle(argv[2], traces, points);
    }
    if (argc == 3 && std::strcmp(argv[1], "reference") == 0) return Reference(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "reference-thp") == 0) return Reference(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "load") == 0) return LoadInProcess(argv[2]);

    // 2000 traces of 25000 points: 100 MB of samples, 200 MB of waves per run.
    auto dir = std::filesystem::temp_directory_path() / ("velmora_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    gSmallBundle = (dir / "small.dat").string();
    if (WriteBundle(gSmallBundle.c_str(), 2000, 25000) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
