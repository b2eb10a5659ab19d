#include "src/pm/loadtrace.h"

#include <cmath>
#include <string>

#include "src/frame/helpers.h"
#include "src/lockin/pm_lockin.h"
#include "src/pm/loadoptions.h"
#include "src/pm/notes.h"
#include "src/pm/templates.h"
#include "src/pm/trees.h"

namespace {

void ReportLayoutFault(LayoutFault fault, const std::string& name, const pm::TraceRecord& trace) {
    switch (fault) {
        case LayoutFault::None:
            break;
        case LayoutFault::UnknownFormat:
            historyPrintf("Error in LoadPMTrace(): unknown data format.\r");
            break;
        case LayoutFault::NegativeCount:
            historyPrintf("Error in LoadPMTrace(): \"%s\" has a negative sample count (%d).\r",
                          name.c_str(), trace.dataPoints);
            break;
        case LayoutFault::BadInterleave:
            historyPrintf("Error in LoadPMTrace(): \"%s\" has invalid interleave values "
                          "(block %d bytes, skip %d bytes).\r",
                          name.c_str(), trace.interleaveSize, trace.interleaveSkip);
            break;
        case LayoutFault::BeyondEnd:
            historyPrintf("Error in LoadPMTrace(): the samples of \"%s\" lie beyond the end of the "
                          "data file.\r",
                          name.c_str());
            break;
    }
}

void PrintTemplateNames() {
    size_t start = 0;
    while (start < gTemplateNames.size()) {
        size_t end = gTemplateNames.find(';', start);
        if (end == std::string::npos) end = gTemplateNames.size();
        std::string name = gTemplateNames.substr(start, end - start);
        if (!name.empty()) historyPrintf("Stimulus Template \"%s\" loaded\r", name.c_str());
        start = end + 1;
    }
}

// Rounds to the nearest integer, halves up; 0 for what is no usable count.
int64_t PointsPerCycle(double cycle, double interval) {
    double n = std::floor(cycle / interval + 0.5);
    if (!(n >= 1) || n > 1e15) return 0;
    return static_cast<int64_t>(n);
}

// The lock-in channel is the one linked to the trace's number within its sweep.
void RunLockIn(const pm::StimulationElement& stimulation, const pm::SeriesRecord& series,
               const pm::SweepRecord& sweep, const pm::TraceRecord& trace, int traceNumber,
               const pm::AmplifierBlocks& blocks, const std::string& name, double xStart,
               int32_t flags) {
    const pm::ChannelElement* channel = pm::findStimChannel(stimulation.index, traceNumber, nullptr);
    if (!channel || !blocks.state || !blocks.lockIn) return;
    int64_t perCycle = PointsPerCycle(channel->record.sineCycle, stimulation.record.sampleInterval);
    if (perCycle == 0) return;
    auto cycles = static_cast<int32_t>(trace.dataPoints / perCycle);
    bool talk = !(flags & (kPreview | kQuiet));
    int ran = MakePMLockInWaves(&stimulation.record, &channel->record, &series, &sweep, &trace,
                                blocks.state, blocks.lockIn, name.c_str(), cycles, xStart,
                                (flags & kOverwrite) ? 1 : 0, talk ? 1 : 0);
    if (ran && talk)
        historyPrintf("LockIn \"%s_Cm\", \"%s_Gs\", \"%s_Gm\" calculated, %5d points\r",
                      name.c_str(), name.c_str(), name.c_str(), cycles);
}

}  // namespace

WaveRef LoadPMTrace(const char* dataPath, const char* baseName, int group, int series, int sweep,
                    int trace, int32_t flags) {
    DataFile file;
    if (!pm::root() || !pm::trace(group, series, sweep, trace)) return nullptr;
    // A file that cannot be opened fails only after the trace's format was judged.
    file.open(dataPath);
    return LoadPMTraceFrom(file, dataPath, baseName, group, series, sweep, trace, flags);
}

WaveRef LoadPMTraceFrom(DataFile& file, const char* dataPath, const char* baseName, int g, int s,
                        int w, int t, int32_t flags) {
    debugPrintf("LoadPMTrace: group %d series %d sweep %d trace %d flags 0x%X\r", g, s, w, t,
                static_cast<unsigned>(flags));
    const pm::RootRecord* root = pm::root();
    const pm::SeriesElement* seriesElement = pm::series(g, s);
    const pm::SweepElement* sweepElement = pm::sweep(g, s, w);
    const pm::TraceElement* traceElement = pm::trace(g, s, w, t);
    const pm::AmplifierBlocks blocks = pm::amplifierBlocks(g, s, w, t);
    if (!root || !seriesElement || !sweepElement || !traceElement || !blocks.state) return nullptr;
    const pm::SweepRecord& sweep = sweepElement->record;
    const pm::TraceRecord& trace = traceElement->record;
    const pm::StimulationElement* stimulation = pm::sweepStimulation(sweep);
    if (!stimulation) return nullptr;
    const bool swapSamples = (trace.dataKind & pm::kDataLittleEndian) == 0;

    if (BytesPerSample(trace.dataFormat) == 0) {
        historyPrintf("Error in LoadPMTrace(): unknown data format.\r");
        return nullptr;
    }
    const double xStart = (flags & kAbsoluteTime) ? sweep.time - root->startTime : 0.0;
    // The preview shows nothing in the history; its dialog reports a file it cannot read.
    const bool explain = (flags & kPreview) == 0;
    if (!file.file.isOpen()) {
        if (explain) historyPrintf("Error in LoadPMTrace(): could not open the data file.\r");
        return nullptr;
    }

    const bool lockIn = (flags & kLockIn) && stimulation->record.lockInFlag;
    const bool stimulusAllowed = (trace.dataKind & pm::kDataNoStimulus) == 0;
    WaveRef wave = nullptr;
    std::string name;
    if ((flags & kLoadData) || lockIn) {
        if (!file.signatureOk) {
            if (explain) historyPrintf("Error in LoadPMTrace(): the data file has no known signature.\r");
            return nullptr;
        }
        name = (flags & kPreview) ? std::string(baseName ? baseName : "")
                                  : TraceWaveName(baseName, g, s, w, t, trace.label);
        SampleLayout layout;
        layout.dataOffset = trace.dataOffset;
        layout.points = trace.dataPoints;
        layout.format = trace.dataFormat;
        layout.interleaveSize = trace.interleaveSize;
        layout.interleaveSkip = trace.interleaveSkip;
        if (LayoutFault fault = CheckSampleLayout(layout, int64_t(file.file.size()));
            fault != LayoutFault::None) {
            if (explain || fault == LayoutFault::UnknownFormat) ReportLayoutFault(fault, name, trace);
            return nullptr;
        }
        FileSamples samples(file.file, layout);
        char unit[9];
        copyField(unit, trace.yUnit, 8);
        wave = MakePMWave(name.c_str(), trace.dataPoints, trace.dataFormat, samples,
                          trace.dataScaler, xStart + trace.timeOffset, trace.xInterval,
                          (flags & kSubtractZero) ? trace.zeroOffset : 0.0, unit,
                          (flags & kDoublePrecision) ? NT_FP64 : NT_FP32,
                          (flags & kOverwrite) ? 1 : 0, swapSamples);
        if (!wave) return nullptr;
        if (!(flags & kPreview)) {
            std::string note;
            if (BuildTraceNote(&note, g, s, w, t, baseName, dataPath, flags & kStimTemplate))
                appendWaveNote(wave, note.c_str());
        }
        if (!(flags & (kPreview | kQuiet))) {
            hostSetStrVar("tkrLastPulseWave", name.c_str());
            historyPrintf("Raw Data \"%s\" loaded, %5d samples\r", name.c_str(), trace.dataPoints);
        }
        // An empty trace has no cycles to analyse.
        if (lockIn && stimulusAllowed && trace.dataPoints > 0)
            RunLockIn(*stimulation, seriesElement->record, sweep, trace, t, blocks, name, xStart,
                      flags);
    }
    if ((flags & kStimTemplate) && !(flags & kPreview) && stimulusAllowed &&
        trace.dataPoints > 0) {
        if (BuildStimTemplates(baseName, g, s, w, t, xStart, (flags & kOverwrite) ? 1 : 0) &&
            !(flags & kQuiet))
            PrintTemplateNames();
    }
    return wave;
}
