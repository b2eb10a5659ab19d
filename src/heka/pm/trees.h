// The PatchMaster trees of one recording as a value: the pulse, stimulation, amplifier and
// solutions trees, their lookups by 1-based numbers, the counts, the segment arithmetic of the
// stimulation tree and the amplifier blocks that apply to a trace.
//
// Each level of a tree is one array in file order (src/heka/core/image.h); records are at the
// module's known size in the machine's byte order. Trees are read once (the read* members,
// each replacing the tree of its kind; a failure leaves that kind empty) and then only looked
// up: every lookup is const, has no side effect and may run on several threads at once.
#pragma once

#include <cstdint>
#include <span>

#include "src/heka/core/image.h"
#include "src/heka/core/status.h"
#include "src/heka/pm/bundle.h"
#include "src/heka/pm/records.h"

namespace heka::pm {

using TraceElement = Element<TraceRecord, 3>;
using SweepElement = Element<SweepRecord, 2, TraceElement>;
using SeriesElement = Element<SeriesRecord, 1, SweepElement>;
using GroupElement = Element<GroupRecord, 0, SeriesElement>;

using SegmentElement = Element<SegmentRecord, 2>;
using ChannelElement = Element<ChannelRecord, 1, SegmentElement>;
using StimulationElement = Element<StimulationRecord, 0, ChannelElement>;

using AmplStateElement = Element<AmplStateRecord, 1>;
using AmplSeriesElement = Element<AmplSeriesRecord, 0, AmplStateElement>;

using ChemicalElement = Element<ChemicalRecord, 1>;
using SolutionElement = Element<SolutionRecord, 0, ChemicalElement>;

// The amplifier state block and lock-in parameter block that apply to a trace, always from the
// same record.
struct AmplifierBlocks {
    const AmplifierStateBlock* state = nullptr;
    const LockInParams* lockIn = nullptr;
};

// Level and duration of a segment at a sweep's position.
struct SegmentAtSweep {
    double level, duration;
};

class Trees {
public:
    // ---- reading ------------------------------------------------------------------------------
    // The tree of that kind from its bytes (the tree begins at `start`). A failure leaves the
    // kind empty; *fault, when given, says where a bad tree went wrong.
    TreeStatus readPulseBytes(std::span<const unsigned char> bytes, size_t start = 0,
                              TreeFault* fault = nullptr);
    TreeStatus readStimBytes(std::span<const unsigned char> bytes, size_t start = 0,
                             TreeFault* fault = nullptr);
    TreeStatus readAmplBytes(std::span<const unsigned char> bytes, size_t start = 0,
                             TreeFault* fault = nullptr);
    TreeStatus readSolutionsBytes(std::span<const unsigned char> bytes, size_t start = 0,
                                  TreeFault* fault = nullptr);
    // From a file: a stand-alone tree file (.pul, .pgf, .amp, .sol) when `place` is the whole
    // file, a bundle's item otherwise. Failure: failCode (kOutOfMemory when memory ran out)
    // with "FILE: reason" and the notices of a tree over the budget.
    Status readPulse(const ReadOnlyFile& file, const TreePlace& place, int failCode = kErrOpenPul);
    Status readStim(const ReadOnlyFile& file, const TreePlace& place, int failCode = kErrOpenPgf);
    Status readAmpl(const ReadOnlyFile& file, const TreePlace& place, int failCode = kErrOpenPul);
    Status readSolutions(const ReadOnlyFile& file, const TreePlace& place,
                         int failCode = kErrOpenPul);

    // ---- the pulse tree -------------------------------------------------------------------
    const RootRecord* root() const { return groupTotal_ > 0 ? &root_ : nullptr; }  // null without groups
    const RootRecord& rootRecord() const { return root_; }  // also of a tree without groups
    bool bigEndian() const { return pulseSwap_ != 0; }      // the pulse tree's byte order
    int32_t groupTotal() const { return groupTotal_; }
    int32_t seriesTotal() const { return seriesTotal_; }
    int32_t sweepTotal() const { return sweepTotal_; }
    int32_t traceTotal() const { return traceTotal_; }

    // 1-based; null when out of range.
    const GroupElement* group(int g) const;
    const SeriesElement* series(int g, int s) const;
    const SweepElement* sweep(int g, int s, int w) const;
    const TraceElement* trace(int g, int s, int w, int t) const;
    // 0 when the parent is missing.
    int32_t seriesCount(int g) const;
    int32_t sweepCount(int g, int s) const;
    int32_t traceCount(int g, int s, int w) const;
    // Whether the samples of a trace must be reversed (bit 0 of its dataKind clear).
    static bool samplesSwapped(const TraceRecord& trace) { return (trace.dataKind & kDataLittleEndian) == 0; }

    // The level arrays, for walks over a whole tree.
    std::span<const GroupElement> groups() const { return {groups_.data(), groups_.size()}; }
    std::span<const TraceElement> traces() const { return {traces_.data(), traces_.size()}; }

    // ---- the stimulation tree -------------------------------------------------------------
    int32_t stimulationTotal() const { return stimulationTotal_; }
    int32_t channelTotal() const { return channelTotal_; }
    int32_t segmentTotal() const { return segmentTotal_; }
    const StimulationElement* stimulation(int i) const;
    const ChannelElement* channel(int i, int c) const;
    const SegmentElement* segment(int i, int c, int k) const;
    int32_t channelCount(int i) const;
    int32_t segmentCount(int i, int c) const;
    // The protocol a sweep names (its stimulusIndex), or null.
    const StimulationElement* sweepStimulation(const SweepRecord& sweep) const;
    // The stimulus channel of a trace: the first channel of stimulation i, from 1 upward, whose
    // outputKind and linkFlag are non-zero and whose linkedTrace equals `linkedTrace`. The note
    // and the dialog pass the trace's linkedStimChannel, the lock-in the trace's number in its
    // sweep. *channelNumber (when given) receives its 1-based number. Null when there is none.
    const ChannelElement* findStimChannel(int i, int32_t linkedTrace, int* channelNumber) const;

    // Level of segment k of channel c of stimulation i at sweep position p. trace and block may
    // be null (no trace: a holding-level segment gives its stored voltage; no block: the
    // channel's holding applies). 0 when a record is missing.
    double segmentLevel(int k, int32_t position, int i, int c, const TraceRecord* trace,
                        const AmplifierStateBlock* block) const;
    // Duration of segment k at sweep position p, seconds, with the data start applied: 0 before
    // the stimulation's dataStartSegment, dataStartTime less at it. 0 when a record is missing.
    double segmentDuration(int k, int32_t position, int i, int c) const;
    // Level and duration of segment k of channel c of stimulation i in a sweep, each at the
    // sweep's position by the segment's own increment mode. False when a position lies beyond
    // the protocol's sweeps (the segments end there).
    bool segmentAtSweep(int k, int i, int c, const SweepRecord& sweep, const TraceRecord* trace,
                        const AmplifierStateBlock* block, SegmentAtSweep* out) const;

    // ---- amplifier and solutions ----------------------------------------------------------
    int32_t amplSeriesTotal() const { return amplSeriesTotal_; }
    int32_t amplStateTotal() const { return amplStateTotal_; }
    int32_t solutionTotal() const { return solutionTotal_; }
    int32_t chemicalTotal() const { return chemicalTotal_; }
    const AmplSeriesElement* amplifierSeries(int i) const;
    const AmplStateElement* amplifierState(int i, int j) const;
    // The blocks of the amplifier state numbered by the trace's amplifierIndex among the
    // children of amplifier series s, else the series record's own. Both null when the series
    // is missing.
    AmplifierBlocks amplifierBlocks(int g, int s, int w, int t) const;
    // The n-th solution (1-based), or null when there is no solutions tree or n is out of range.
    const SolutionRecord* solution(int n) const;
    std::span<const ChemicalElement> chemicals() const { return {chemicals_.data(), chemicals_.size()}; }

private:
    void clearPulse();
    void clearStim();
    void clearAmpl();
    void clearSolutions();

    RootRecord root_{};
    LevelArray<GroupElement> groups_;
    LevelArray<SeriesElement> series_;
    LevelArray<SweepElement> sweeps_;
    LevelArray<TraceElement> traces_;
    int32_t groupTotal_ = 0, seriesTotal_ = 0, sweepTotal_ = 0, traceTotal_ = 0;
    int pulseSwap_ = 0;

    StimRootRecord stimRoot_{};
    LevelArray<StimulationElement> stimulations_;
    LevelArray<ChannelElement> channels_;
    LevelArray<SegmentElement> segments_;
    int32_t stimulationTotal_ = 0, channelTotal_ = 0, segmentTotal_ = 0;

    AmplRootRecord amplRoot_{};
    LevelArray<AmplSeriesElement> amplSeries_;
    LevelArray<AmplStateElement> amplStates_;
    int32_t amplSeriesTotal_ = 0, amplStateTotal_ = 0;

    SolRootRecord solRoot_{};
    LevelArray<SolutionElement> solutions_;
    LevelArray<ChemicalElement> chemicals_;
    int32_t solutionTotal_ = 0, chemicalTotal_ = 0;
};

// ---- segment arithmetic ---------------------------------------------------------------------
// The sweep position whose values apply to sweep n of a protocol of N sweeps, by increment mode
// (0/5 increasing, 1/6 decreasing, 2/7 interleaved increasing, 3/8 interleaved decreasing, 4/9
// alternating; other modes increasing). Callers stop when the result exceeds N.
int32_t sweepOrder(int32_t sweepNumber, int32_t sweepCount, int mode);

// Formula A (modes 0..4 and out-of-range): p <= 1 gives v0, else v0 * f^(p-1) + (p-1) * d.
double incrementA(double v0, double factor, double increment, int32_t position);
// Formula B (modes 5..9): f == 1 gives v0 + (p-1) * d; else p <= 1 gives v0, else
// v0 + f^(p-2) * d.
double incrementB(double v0, double factor, double increment, int32_t position);

// The holding level a trace's stimulus starts from: the amplifier's (negated in the modes 0 and
// 1) when the block says so, else the channel's.
double holdingLevel(const ChannelRecord& channel, const AmplifierStateBlock& block,
                    const TraceRecord& trace);

}  // namespace heka::pm
