// The PULSE trees of one recording as a value: the .pul image (root, groups, series, sweeps)
// and the .pgf image (stimulations and their segments), their lookups, and the segment
// arithmetic of the stimulations.
//
// Both trees come through the container reader with its memory budget (src/heka/core/tree.h);
// unlike PatchMaster's readers these read their level sizes whatever level count the file
// stores. Records are unpacked (texts terminated). Trees are read once and then only looked up:
// every lookup is const and may run on several threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "src/heka/core/image.h"
#include "src/heka/core/status.h"
#include "src/heka/pulse/records.h"

namespace heka::pulse {

using SweepElement = Element<PulseSweep, 2>;
using SeriesElement = Element<PulseSeries, 1, SweepElement>;
using GroupElement = Element<PulseGroup, 0, SeriesElement>;
using SegmentElement = Element<PulseSegment, 1>;
using StimulationElement = Element<PulseStimulation, 0, SegmentElement>;

// The .pul root and the totals of its levels.
struct RootImage {
    PulseRoot record;
    int32_t groupTotal;
    int32_t seriesTotal;
    int32_t sweepTotal;
};

class Trees {
public:
    // ---- reading ------------------------------------------------------------------------------
    // A failure leaves the tree of that kind empty.
    TreeStatus readPulseBytes(std::span<const unsigned char> bytes, TreeFault* fault = nullptr);
    TreeStatus readStimBytes(std::span<const unsigned char> bytes, TreeFault* fault = nullptr);
    // From the stand-alone files; failCode (kOutOfMemory when memory ran out) with the reason.
    Status readPulse(std::string_view pulPath, int failCode = kErrOpenPul);
    Status readStim(std::string_view pgfPath, int failCode = kErrOpenPgf);

    // ---- lookups (1-based; null when out of range) ---------------------------------------
    const RootImage* root() const;  // null while there are no groups
    const RootImage& rootImage() const { return root_; }  // also of a tree without groups
    bool bigEndian() const { return pulseSwap_ != 0; }  // of the .pul tree
    const GroupElement* group(int g) const;
    const SeriesElement* series(int g, int s) const;
    const SweepElement* sweep(int g, int s, int w) const;
    int32_t stimulationTotal() const { return stimulationTotal_; }
    int32_t segmentTotal() const { return segmentTotal_; }
    const StimulationElement* stimulation(int i) const;
    const PulseSegment* segment(int i, int j) const;
    // The stimulation a sweep names, or null.
    const StimulationElement* sweepStimulation(const PulseSweep& sweep) const {
        return stimulation(sweep.stimulusIndex);
    }
    // Whether stimulation i has sine or square-wave segments to analyse.
    bool hasSineSegments(int i) const;

    std::span<const GroupElement> groups() const { return {groups_.data(), groups_.size()}; }
    std::span<const SweepElement> sweeps() const { return {sweeps_.data(), sweeps_.size()}; }
    std::span<const StimulationElement> stimulations() const {
        return {stimulations_.data(), stimulations_.size()};
    }

    // ---- segment arithmetic ---------------------------------------------------------------
    // Level of segment k of stimulation i at sweep position p in a series.
    double segmentLevel(int k, int p, int stimIndex, const PulseSeries& series) const;
    // Duration of segment k at position p, seconds; the first one less its block's offset time.
    double segmentDuration(int k, int p, int stimIndex) const;

private:
    void clearPulse();
    void clearStim();

    RootImage root_{};
    LevelArray<GroupElement> groups_;
    LevelArray<SeriesElement> series_;
    LevelArray<SweepElement> sweeps_;
    int pulseSwap_ = 0;

    unsigned char stimRoot_[kStimRootLayout.size]{};  // nothing reads it
    int32_t stimulationTotal_ = 0;
    int32_t segmentTotal_ = 0;
    LevelArray<StimulationElement> stimulations_;
    LevelArray<SegmentElement> segments_;
};

// The PatchMaster sweep orders 1 to 4; every other mode keeps the sweep's number.
int sweepOrder(int n, int count, int mode);
// Holding level of a series: its holdingPotential, negated in the modes 0 and 1.
double holding(const PulseSeries& series);
// Samples per trace of a sweep: the stimulation's totalPoints when it says so, else dataPoints.
int64_t sweepPoints(const PulseSweep& sweep, const PulseStimulation& stim);
// The sample type of a sweep's traces: its dataFormat when its dataKind says the format is valid
// (bits 0 and 3), else int16.
int sampleType(const PulseSweep& sweep);
// Whether a sweep's samples must be reversed (bit 4 of its dataKind clear).
inline bool samplesSwapped(const PulseSweep& sweep) { return (sweep.dataKind & 0x10) == 0; }

// The level count at offset 4 of a .pgf or .pul, as the probes read it (the readers never look):
// 3 is a PULSE .pgf and 4 a PatchMaster one; 4 a PULSE .pul and 5 a PatchMaster one.
Result<TreeProbe> probe(std::string_view path);

}  // namespace heka::pulse
