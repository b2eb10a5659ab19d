#include "src/ops/pm_trace.h"

#include <string>

#include "src/frame/helpers.h"
#include "src/heka/core/samples.h"
#include "src/heka/pm/lockin.h"
#include "src/heka/pm/trees.h"
#include "src/ops/lockin_waves.h"
#include "src/ops/pm_notes.h"
#include "src/ops/pm_templates.h"

namespace hpm = heka::pm;

namespace {

void ReportLayoutFault(heka::LayoutFault fault, const std::string& name, const hpm::TraceRecord& trace) {
    switch (fault) {
        case heka::LayoutFault::None:
            break;
        case heka::LayoutFault::UnknownFormat:
            historyPrintf("Error in LoadPMTrace(): unknown data format.\r");
            break;
        case heka::LayoutFault::NegativeCount:
            historyPrintf("Error in LoadPMTrace(): \"%s\" has a negative sample count (%d).\r",
                          name.c_str(), trace.dataPoints);
            break;
        case heka::LayoutFault::BadInterleave:
            historyPrintf("Error in LoadPMTrace(): \"%s\" has invalid interleave values "
                          "(block %d bytes, skip %d bytes).\r",
                          name.c_str(), trace.interleaveSize, trace.interleaveSkip);
            break;
        case heka::LayoutFault::BeyondEnd:
            historyPrintf("Error in LoadPMTrace(): the samples of \"%s\" lie beyond the end of the "
                          "data file.\r",
                          name.c_str());
            break;
    }
}

void PrintTemplateNames(const std::string& names) {
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start);
        if (!name.empty()) historyPrintf("Stimulus Template \"%s\" loaded\r", name.c_str());
        start = end + 1;
    }
}

// The lock-in of the trace just loaded, when its protocol has one for it.
void RunLockIn(const hpm::Trees& trees, int g, int s, int w, int t, const std::string& name,
               double xStart, int32_t flags, const LockInSettings& lockIn) {
    const std::optional<hpm::LockInPlan> plan = hpm::lockInPlan(trees, g, s, w, t);
    if (!plan) return;
    const bool talk = !(flags & (kPreview | kQuiet));
    int ran = MakePMLockInWaves(trees, &plan->stimulation->record, &plan->channel->record,
                                &trees.sweep(g, s, w)->record, &trees.trace(g, s, w, t)->record,
                                plan->blocks.state, plan->blocks.lockIn, name.c_str(), plan->cycles,
                                xStart, (flags & kOverwrite) ? 1 : 0, talk ? 1 : 0, lockIn);
    if (ran && talk)
        historyPrintf("LockIn \"%s_Cm\", \"%s_Gs\", \"%s_Gm\" calculated, %5d points\r",
                      name.c_str(), name.c_str(), name.c_str(), plan->cycles);
}

}  // namespace

WaveRef MakePMWave(const char* name, int64_t points, int numericType, int overwrite,
                   const FillWave& fill, double xStart, double xInterval, const char* dataUnit) {
    if (numericType != NT_FP32 && numericType != NT_FP64) {
        historyPrintf("Error in MakePMWave(): numeric type should be NT_FP32 or NT_FP64.\r");
        return nullptr;
    }
    WaveRef wave = nullptr;
    if (points < 0 || hostMakeWave(&wave, name, points, numericType, overwrite) != 0 || !wave) {
        historyPrintf("Error in MakePMWave(): could not make wave.\r");
        return nullptr;
    }
    debugPrintf("MakePMWave: \"%s\", %lld points\r", name, static_cast<long long>(points));
    void* data = hostWaveData(wave);
    const auto n = static_cast<size_t>(points);
    const bool filled =
        points == 0 ||
        (numericType == NT_FP32 ? fill(std::span<float>(static_cast<float*>(data), n), {})
                                : fill({}, std::span<double>(static_cast<double*>(data), n)));
    if (!filled) {
        // A wave that holds only part of its samples would pass for data: none at all.
        hostKillWave(wave);
        historyPrintf("Error in MakePMWave(): could not read the samples of \"%s\".\r", name);
        return nullptr;
    }
    hostSetWaveScaling(wave, xStart, xInterval);
    char unit[9] = "";
    copyField(unit, dataUnit ? dataUnit : "", 8);
    hostSetWaveUnits(wave, "s", unit);
    return wave;
}

WaveRef LoadPMTrace(const heka::Recording& recording, const char* dataPath, const char* baseName,
                    int g, int s, int w, int t, int32_t flags, const LockInSettings& lockIn) {
    debugPrintf("LoadPMTrace: group %d series %d sweep %d trace %d flags 0x%X\r", g, s, w, t,
                static_cast<unsigned>(flags));
    const hpm::Trees* trees = recording.patchMaster();
    if (!trees) return nullptr;
    const hpm::RootRecord* root = trees->root();
    const hpm::SeriesElement* seriesElement = trees->series(g, s);
    const hpm::SweepElement* sweepElement = trees->sweep(g, s, w);
    const hpm::TraceElement* traceElement = trees->trace(g, s, w, t);
    const hpm::AmplifierBlocks blocks = trees->amplifierBlocks(g, s, w, t);
    if (!root || !seriesElement || !sweepElement || !traceElement || !blocks.state) return nullptr;
    const hpm::SweepRecord& sweep = sweepElement->record;
    const hpm::TraceRecord& trace = traceElement->record;
    const hpm::StimulationElement* stimulation = trees->sweepStimulation(sweep);
    if (!stimulation) return nullptr;

    if (!heka::sampleFormat(trace.dataFormat)) {
        historyPrintf("Error in LoadPMTrace(): unknown data format.\r");
        return nullptr;
    }
    const double xStart = (flags & kAbsoluteTime) ? sweep.time - root->startTime : 0.0;
    // The preview shows nothing in the history; its dialog reports a file it cannot read.
    const bool explain = (flags & kPreview) == 0;
    if (!recording.dataStatus().ok()) {
        if (explain) historyPrintf("Error in LoadPMTrace(): could not open the data file.\r");
        return nullptr;
    }

    const bool lockInAsked = (flags & kLockIn) && stimulation->record.lockInFlag;
    const bool stimulusAllowed = (trace.dataKind & hpm::kDataNoStimulus) == 0;
    WaveRef wave = nullptr;
    std::string name;
    if ((flags & kLoadData) || lockInAsked) {
        if (!recording.knownSignature()) {
            if (explain) historyPrintf("Error in LoadPMTrace(): the data file has no known signature.\r");
            return nullptr;
        }
        name = (flags & kPreview) ? std::string(baseName ? baseName : "")
                                  : TraceWaveName(baseName, g, s, w, t, trace.label);
        const heka::SampleLayout layout{trace.dataOffset, trace.dataPoints, trace.dataFormat,
                                        trace.interleaveSize, trace.interleaveSkip};
        if (heka::LayoutFault fault = heka::checkSampleLayout(layout, int64_t(recording.dataBytes()));
            fault != heka::LayoutFault::None) {
            if (explain || fault == heka::LayoutFault::UnknownFormat) ReportLayoutFault(fault, name, trace);
            return nullptr;
        }
        const heka::TraceRef ref{g, s, w, t};
        const double zero = (flags & kSubtractZero) ? trace.zeroOffset : 0.0;
        auto fill = [&](std::span<float> f, std::span<double> d) {
            return (f.empty() ? recording.read(ref, 0, d, zero) : recording.read(ref, 0, f, zero)).ok();
        };
        char unit[9];
        copyField(unit, trace.yUnit, 8);
        wave = MakePMWave(name.c_str(), trace.dataPoints,
                          (flags & kDoublePrecision) ? NT_FP64 : NT_FP32,
                          (flags & kOverwrite) ? 1 : 0, fill, xStart + trace.timeOffset,
                          trace.xInterval, unit);
        if (!wave) return nullptr;
        if (!(flags & kPreview)) {
            std::string note;
            if (BuildTraceNote(&note, recording, g, s, w, t, baseName, dataPath, flags & kStimTemplate))
                appendWaveNote(wave, note.c_str());
        }
        if (!(flags & (kPreview | kQuiet))) {
            hostSetStrVar("tkrLastPulseWave", name.c_str());
            historyPrintf("Raw Data \"%s\" loaded, %5d samples\r", name.c_str(), trace.dataPoints);
        }
        // An empty trace has no cycles to analyse.
        if (lockInAsked && stimulusAllowed && trace.dataPoints > 0)
            RunLockIn(*trees, g, s, w, t, name, xStart, flags, lockIn);
    }
    if ((flags & kStimTemplate) && !(flags & kPreview) && stimulusAllowed &&
        trace.dataPoints > 0) {
        std::string names;
        if (BuildStimTemplates(recording, baseName, g, s, w, t, xStart, (flags & kOverwrite) ? 1 : 0,
                               &names) &&
            !(flags & kQuiet))
            PrintTemplateNames(names);
    }
    return wave;
}
