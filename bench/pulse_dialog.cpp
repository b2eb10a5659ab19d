// The load dialog's speed: opening a 1 GB bundle of 20,000 traces against reading its trees
// alone, each reaction to a selector, step or check box (panes, command, enabling, and the
// preview of a 25,000-point trace) headless, and the stimulus-list fill against the sweeps.
//
//   build/bench/bench_pulse_dialog --benchmark_min_time=1 --benchmark_repetitions=3
//
// Opening should cost at most 1.5 x the tree read (BM_OpenInDialog / BM_ReadTreesAlone), every
// reaction at most 5 ms, and the list fill time per sweep should stay flat from 10,000 to
// 1,000,000 sweeps. The bundle's samples are mostly a hole of the file: only the traces the
// reactions preview hold data.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "host/ui/dialog_session.h"
#include "src/frame/module.h"
#include "src/frame/state.h"
#include "src/heka/pm/trees.h"
#include "src/heka/recording.h"
#include "src/pulsedialog/family.h"
#include "src/pulsedialog/pulsedialog.h"
#include "src/resources/pulse_dialog_template.h"
#include "tools/writer/pm_writer.h"
#include "tools/writer/pulse_writer.h"

namespace {

using namespace pulsedialog;

constexpr int64_t kTraces = 20000, kPoints = 25000;

// Written once per run, removed at its end.
struct BenchFiles {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora_bench_dialog_" + std::to_string(::getpid()));
    std::string bundle;
    BenchFiles() {
        std::filesystem::create_directories(dir);
        bundle = (dir / "big.dat").string();
        pmwriter::writeBigBundle(bundle, kTraces, kPoints, 16);
    }
    ~BenchFiles() { std::filesystem::remove_all(dir); }
};
BenchFiles& files() {
    static BenchFiles f;
    return f;
}

// A host with the module loaded, no preferences, and the preview wave in a graph.
void startHost() {
    static HeadlessUi ui;
    static bool started = false;
    if (started) return;
    started = true;
    hostSetUi(&ui);
    Experiment& e = hostExperiment();
    e.igorVersion = 620;
    e.prefsPath = (files().dir / "prefs").string();
    hostLoadModule(VelmoraModule());
    hostExecute("Make/O PulsePMPreviewWave=NaN; Display/K=1/N=Gbench PulsePMPreviewWave");
}

// The dialog as the launcher runs it, with no file remembered.
struct OpenDialog {
    PulseDialogState state{};
    DialogSession session{kPulseDialogTemplate, nullptr, PulseDialogProc, reinterpret_cast<intptr_t>(&state)};
    OpenDialog() {
        startHost();
        session.start();
    }
    ~OpenDialog() {
        session.userClose();
        session.finish();
        CloseDialogFile(&state);
    }
    void drop(const std::string& path) {
        dlgSendMessage(&session.dialog(), WM_OPEN_DROPPED_FILE, reinterpret_cast<uintptr_t>(path.c_str()), 0);
    }
    // Shows a recording opened here, as an opening of its file would.
    void show(heka::Result<heka::Recording> opened) {
        if (!opened) return;
        moduleState().dialog = std::move(*opened);
        state.openFamily = familyOf(*moduleState().dialog);
    }
};

int64_t openTraces() {
    const std::optional<heka::Recording>& open = moduleState().dialog;
    return open && open->patchMaster() ? open->patchMaster()->traceTotal() : 0;
}

// What the dialog reads of a bundle, and nothing more.
void BM_ReadTreesAlone(benchmark::State& state) {
    const std::string& path = files().bundle;
    std::optional<heka::Result<heka::Recording>> opened;
    for (auto _ : state) {
        opened.emplace(heka::open(path, heka::OpenOptions{.matchTreeFamilies = true}));
        if (!*opened) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(opened->ok());
        state.PauseTiming();
        opened.reset();
        state.ResumeTiming();
    }
}

// A drop of the bundle: the trees, the group selector, the stimulus list, the panes, the
// enabling, the command and the preview.
void BM_OpenInDialog(benchmark::State& state) {
    OpenDialog dialog;
    for (auto _ : state) {
        dialog.drop(files().bundle);
        if (openTraces() != kTraces) state.SkipWithError("not opened");
        state.PauseTiming();
        CloseDialogFile(&dialog.state);
        state.ResumeTiming();
    }
}

// One reaction of the dialog to the user, on the open bundle with trace (1, 1, 1, 1) chosen.
enum Reaction { kGroup, kSeries, kSweep, kTrace, kNextSweep, kNextTrace, kLockIn, kOverwrite, kFastPopups };

void BM_Reaction(benchmark::State& state) {
    OpenDialog dialog;
    dialog.drop(files().bundle);
    DialogSession& s = dialog.session;
    auto choose = [&](int g, int se, int w, int t) {
        s.userSelect(GROUP_COMBO, g, nullptr);
        s.userSelect(SERIES_COMBO, se, nullptr);
        s.userSelect(SWEEP_COMBO, w, nullptr);
        s.userSelect(TRACE_COMBO, t, nullptr);
    };
    choose(1, 1, 1, 1);
    const Reaction what = static_cast<Reaction>(state.range(0));
    bool forth = true;
    for (auto _ : state) {
        bool ok = true;
        switch (what) {
            case kGroup: ok = s.userSelect(GROUP_COMBO, forth ? 0 : 1, nullptr); break;
            case kSeries: ok = s.userSelect(SERIES_COMBO, forth ? 2 : 1, nullptr); break;
            case kSweep: ok = s.userSelect(SWEEP_COMBO, forth ? 2 : 1, nullptr); break;
            case kTrace: ok = s.userSelect(TRACE_COMBO, forth ? 2 : 1, nullptr); break;
            case kNextSweep: ok = s.userClick(forth ? NEXT_SWEEP_BUTTON : PREV_SWEEP_BUTTON, nullptr); break;
            case kNextTrace: ok = s.userClick(forth ? NEXT_TRACE_BUTTON : PREV_TRACE_BUTTON, nullptr); break;
            case kLockIn: ok = s.userClick(LOCKIN_CHECK, nullptr); break;
            case kOverwrite: ok = s.userClick(OVERWRITE_CHECK, nullptr); break;
            case kFastPopups: ok = s.userClick(FAST_POPUPS_CHECK, nullptr); break;
        }
        if (!ok) state.SkipWithError("the action was refused");
        forth = !forth;
    }
    // The steps and the trace choice preview a whole trace.
    if (what == kTrace || what == kNextSweep || what == kNextTrace) {
        WaveRef preview = hostFetchWave(kPreviewWaveName);
        if (!preview || hostWavePoints(preview) != kPoints) state.SkipWithError("no trace previewed");
    }
}

// The stimulus list over `sweeps` sweeps of one protocol.
void BM_FillPMStimulusList(benchmark::State& state) {
    const int64_t traces = state.range(0) * 2;
    pmwriter::Node stim;
    stim.add(pmwriter::Node{}).set("name", std::string("Bench"));
    const std::string stem = (files().dir / ("pmlist" + std::to_string(traces))).string();
    pmwriter::writeFile(stem + ".dat", {'D', 'A', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    pmwriter::writeFile(stem + ".pgf", pmwriter::treeBytes(stim, pmwriter::stimLevels(), false));
    pmwriter::writeFile(stem + ".pul", pmwriter::bigPulseTreeBytes(traces));
    OpenDialog dialog;
    dialog.show(heka::open(stem + ".dat"));
    if (openTraces() != traces) state.SkipWithError("not opened");
    for (auto _ : state)
        if (!FillStimulusList(&dialog.state)) state.SkipWithError("walk stopped");
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_FillPulseStimulusList(benchmark::State& state) {
    const int64_t sweeps = state.range(0);
    pulsewriter::Recording rec;
    rec.bigEndian = false;
    rec.stimulations.resize(1);
    pulsewriter::Group group;
    for (int64_t made = 0; made < sweeps;) {
        pulsewriter::Series series;
        for (int w = 0; w < 100 && made < sweeps; ++w, ++made) series.sweeps.emplace_back();
        group.series.push_back(std::move(series));
    }
    rec.groups.push_back(std::move(group));
    const std::string dat = pulsewriter::writeRecording(rec, files().dir.string(), "list" + std::to_string(sweeps));
    OpenDialog dialog;
    dialog.show(heka::open(dat, heka::OpenOptions{.pulseBeside = true}));  // the trees alone
    if (!moduleState().dialog) state.SkipWithError("not opened");
    for (auto _ : state)
        if (!FillStimulusList(&dialog.state)) state.SkipWithError("walk stopped");
    state.SetItemsProcessed(int64_t(state.iterations()) * sweeps);
}

BENCHMARK(BM_ReadTreesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenInDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reaction)
    ->ArgName("reaction")
    ->DenseRange(kGroup, kFastPopups)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillPMStimulusList)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPulseStimulusList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
