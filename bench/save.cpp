// Saving a large experiment as a packed experiment against `cp` of a file of the same size on
// the same disk, measured in one run. A save to a new file is timed against cp, which leaves
// its data to the system's write-back as the save does; a save over an existing file flushes to
// the disk before it takes the old one's place, and is timed against cp followed by sync.
//
//   bench_save [--dir DIR] [--gib N] [--rounds N]     (DIR defaults to the working directory)
//
// Prints the medians and ratios; exits 1 when either save costs more than 1.5 times its cp.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/save.h"
#include "host/save/igorformat.h"
#include "host/save/output.h"

namespace {

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run(const std::string& command) {
    int rc = std::system(command.c_str());
    if (rc != 0) std::fprintf(stderr, "bench_save: \"%s\" failed\n", command.c_str());
    return rc;
}

std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = ".";
    double gib = 2;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--gib")) gib = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    }
    const size_t waveBytes = 4u << 20;  // 1 Mi single-precision points, a long sweep
    const size_t waveCount = static_cast<size_t>(gib * (1u << 30)) / waveBytes;
    const size_t total = waveCount * waveBytes;

    // The experiment: series folders of waves with notes, as a large load leaves them.
    int failures = 0;
    std::vector<std::unique_ptr<float[]>> data;
    std::vector<std::string> names, folderNames;
    FolderToSave root;
    root.name = "root";
    root.variables.strings = {{"S_HekaStimString", "ramp;"}};
    const size_t perFolder = 32;
    for (size_t f = 0; f * perFolder < waveCount; ++f) folderNames.push_back("grp1srs" + std::to_string(f + 1));
    for (size_t i = 0; i < waveCount; ++i) names.push_back("Pulse_1_" + std::to_string(i / perFolder + 1) + "_" + std::to_string(i % perFolder + 1) + "_1");
    root.folders.resize(folderNames.size());
    std::string note = "Sweep: 1;\rTrace: 1;\rFILENAME:e1.dat;";
    for (size_t i = 0; i < waveCount; ++i) {
        auto& folder = root.folders[i / perFolder];
        folder.name = folderNames[i / perFolder];
        data.emplace_back(new float[waveBytes / 4]);
        float* p = data.back().get();
        for (size_t k = 0; k < waveBytes / 4; ++k) p[k] = static_cast<float>(k + i) * 1e-12f;
        WaveToSave w;
        w.name = names[i];
        w.points = static_cast<int64_t>(waveBytes / 4);
        w.data = p;
        w.xStep = 2e-5;
        w.xUnits = "s";
        w.dataUnits = "A";
        w.note = note;
        folder.waves.push_back(w);
    }

    std::string source = dir + "/bench_save_source.bin", copy = dir + "/bench_save_copy.bin",
                pxp = dir + "/bench_save.pxp";
    {
        FILE* f = std::fopen(source.c_str(), "wb");
        if (!f) {
            std::perror(source.c_str());
            return 2;
        }
        for (const auto& d : data) std::fwrite(d.get(), 1, waveBytes, f);
        std::fclose(f);
    }
    std::printf("experiment: %zu waves, %.2f GiB, in %s\n", waveCount, total / double(1u << 30), dir.c_str());

    std::vector<double> cpTimes, cpSyncTimes, newTimes, replaceTimes;
    auto timeSave = [&](std::vector<double>& times, bool replace) {
        if (replace) {
            FILE* f = std::fopen(pxp.c_str(), "wb");
            if (f) std::fclose(f);
        }
        ::sync();
        auto t = std::chrono::steady_clock::now();
        std::string why;
        if (saveExperimentTree(root, "", pxp, &why) != 0) {
            std::fprintf(stderr, "bench_save: %s\n", why.c_str());
            ++failures;
        }
        times.push_back(seconds(t));
        ::unlink(pxp.c_str());
        ::sync();
    };
    for (int r = 0; r < rounds; ++r) {
        ::sync();  // every measurement starts with a clean page cache writeback state
        auto t = std::chrono::steady_clock::now();
        failures += run("cp " + shellQuoted(source) + " " + shellQuoted(copy)) != 0;
        cpTimes.push_back(seconds(t));
        ::unlink(copy.c_str());
        ::sync();

        t = std::chrono::steady_clock::now();
        failures += run("cp " + shellQuoted(source) + " " + shellQuoted(copy) + " && sync " + shellQuoted(copy)) != 0;
        cpSyncTimes.push_back(seconds(t));
        ::unlink(copy.c_str());
        ::sync();

        timeSave(newTimes, false);
        timeSave(replaceTimes, true);
        std::printf("round %d: cp %.3f s, save to a new file %.3f s; cp+sync %.3f s, save over a file %.3f s\n",
                    r + 1, cpTimes.back(), newTimes.back(), cpSyncTimes.back(), replaceTimes.back());
    }
    ::unlink(source.c_str());

    double cp = median(cpTimes), cpSync = median(cpSyncTimes), fresh = median(newTimes),
           replace = median(replaceTimes);
    auto rate = [&](double t) { return total / t / (1 << 20); };
    std::printf("median: cp %.3f s (%.0f MiB/s), save to a new .pxp %.3f s (%.0f MiB/s)\n", cp, rate(cp),
                fresh, rate(fresh));
    std::printf("median: cp+sync %.3f s (%.0f MiB/s), save over a .pxp %.3f s (%.0f MiB/s)\n", cpSync,
                rate(cpSync), replace, rate(replace));
    std::printf("new save / cp = %.2f, replacing save / (cp+sync) = %.2f (limits 1.50)\n", fresh / cp,
                replace / cpSync);
    if (failures) return 2;
    return fresh / cp > 1.5 || replace / cpSync > 1.5 ? 1 : 0;
}
