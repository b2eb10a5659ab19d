// hekawrite: writes the project's own HEKA-format recordings (the demo, fuzz seeds, benchmark
// trees). Each file family adds its subcommands to kCommands and its seed writer to kSeeders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/writer/host_command_seeds.h"
#include "tools/writer/pm_lockin_fixture.h"
#include "tools/writer/pm_load_seeds.h"
#include "tools/writer/pm_writer.h"
#include "tools/writer/pulse_writer.h"
#include "tools/writer/xchart_writer.h"

namespace {

struct Command {
    const char* name;
    const char* usage;
    int argCount;                       // arguments after the name
    int (*run)(char** args);
};

// Writers of fuzz seeds: 1 when the target is theirs, 0 when not, -1 on failure.
using SeedWriter = int (*)(const std::string& target, const std::string& dir);
const SeedWriter kSeeders[] = {
    &pmwriter::writeFuzzSeeds,
    &pmwriter::writeLoadFuzzSeeds,
    &pulsewriter::writeFuzzSeeds,
    &pmwriter::writeLockInFuzzSeeds,
    &XcFuzzSeedsForTarget,
    &writeHostCommandFuzzSeeds,
};

int runFuzzSeeds(char** args) {
    for (SeedWriter write : kSeeders) {
        int r = write(args[0], args[1]);
        if (r == 1) return 0;
        if (r < 0) {
            std::fprintf(stderr, "hekawrite: cannot write seeds into %s\n", args[1]);
            return 1;
        }
    }
    std::fprintf(stderr, "hekawrite: no seeds for fuzz target '%s'\n", args[0]);
    return 1;
}

int runDemoPM(char** args) {
    if (pmwriter::writeDemo(args[0]) != 0) {
        std::fprintf(stderr, "hekawrite: cannot write the demo into %s\n", args[0]);
        return 1;
    }
    std::printf("wrote %s/demo.dat, demo_big.dat and demo_files.dat (+ .pul .pgf .amp .sol)\n",
                args[0]);
    return 0;
}

int runDemoXChart(char** args) {
    if (XcWriteDemo(args[0]) != 0) {
        std::fprintf(stderr, "hekawrite: cannot write the X-Chart demo into %s\n", args[0]);
        return 1;
    }
    std::printf("wrote %s/xchart_demo.tree and xchart_demo.grp\n", args[0]);
    return 0;
}

int runBenchPM(char** args) {
    char* end = nullptr;
    long long traces = std::strtoll(args[0], &end, 10);
    if (!end || *end || traces < 0) {
        std::fprintf(stderr, "hekawrite: bad trace count '%s'\n", args[0]);
        return 1;
    }
    try {
        pmwriter::writeFile(args[1], pmwriter::bigPulseTreeBytes(traces));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hekawrite: %s\n", e.what());
        return 1;
    }
    return 0;
}

int runDemoPulse(char** args) {
    if (pulsewriter::writeDemo(args[0]) != 0) {
        std::fprintf(stderr, "hekawrite: cannot write the PULSE demo into %s\n", args[0]);
        return 1;
    }
    std::printf("wrote %s/demo_pulse.dat (big-endian) and demo_pulse_le.dat (+ .pgf .pul)\n",
                args[0]);
    return 0;
}

int runScalePulse(char** args) {
    if (pulsewriter::writeScaleCases(args[0]) != 0) {
        std::fprintf(stderr, "hekawrite: cannot write the PULSE scale cases into %s\n", args[0]);
        return 1;
    }
    std::printf("wrote %s/empty_series.dat, one_point.dat and zero_records.dat (+ .pgf .pul)\n",
                args[0]);
    return 0;
}

// Recordings the Python tests need beside the demos: a bundle whose traces are all stored alike
// (so that neo gets the file's integers), one of little-endian interleaved traces (no views of
// the file), an X-Chart recording with big-endian trees and one whose time traces do not tick
// evenly or are missing.
int runPythonCases(char** args) {
    const std::string dir = args[0];
    try {
        std::filesystem::create_directories(dir);
        pmwriter::writeBigBundle(dir + "/uniform.dat", 8, 1000, 8);
        pmwriter::writeRecording(pmwriter::interleavedRecording(), dir, "interleaved");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hekawrite: %s\n", e.what());
        return 1;
    }
    XcRecordingPlan big = XcDemoRecording();
    big.bigEndian = true;
    if (!WriteXcRecording(dir + "/xchart_big", big)) {
        std::fprintf(stderr, "hekawrite: cannot write %s/xchart_big.tree\n", dir.c_str());
        return 1;
    }
    if (!WriteXcRecording(dir + "/xchart_uneven", XcUnevenRecording())) {
        std::fprintf(stderr, "hekawrite: cannot write %s/xchart_uneven.tree\n", dir.c_str());
        return 1;
    }
    std::printf("wrote %s/uniform.dat, interleaved.dat, xchart_big.tree and xchart_uneven.tree (+ .grp)\n",
                dir.c_str());
    return 0;
}

const Command kCommands[] = {
    {"demo-pm", "demo-pm DIR            PatchMaster demo recordings (bundles and separate files)",
     1, &runDemoPM},
    {"demo-xchart", "demo-xchart DIR        X-Chart demo recording (tree and data file)", 1,
     &runDemoXChart},
    {"bench-pm", "bench-pm TRACES FILE   a .pul tree of that many traces", 2, &runBenchPM},
    {"demo-pulse", "demo-pulse DIR         PULSE demo recordings in both byte orders", 1,
     &runDemoPulse},
    {"scale-pulse", "scale-pulse DIR        PULSE trees of many tiny records (timing cases)", 1,
     &runScalePulse},
    {"python-cases", "python-cases DIR       recordings of the Python tests beside the demos", 1,
     &runPythonCases},
    {"fuzz-seeds", "fuzz-seeds TARGET DIR  seed files for fuzz target fuzz_TARGET", 2,
     &runFuzzSeeds},
};

int usage() {
    std::fprintf(stderr, "usage: hekawrite COMMAND ...\n");
    for (const Command& c : kCommands) std::fprintf(stderr, "  hekawrite %s\n", c.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        if (argc - 2 != c.argCount) return usage();
        return c.run(argv + 2);
    }
    return usage();
}
