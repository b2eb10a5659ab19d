// The PULSE trees in memory: the .pul image (root, groups, series, sweeps) and the .pgf image
// (stimulations and their segments), their readers, probes and lookups.
#pragma once

#include <cstdint>
#include <vector>

#include "src/pulse/pulse_records.h"

namespace pulse {

struct SeriesElement;
struct SweepElement;

struct GroupElement {
    PulseGroup record;
    int32_t index;
    int32_t childCount;
    SeriesElement* firstChild;
    GroupElement* next;
};

struct SeriesElement {
    PulseSeries record;
    int32_t groupIndex;
    int32_t index;
    int32_t childCount;
    SweepElement* firstChild;
    SeriesElement* next;
};

struct SweepElement {
    PulseSweep record;
    int32_t groupIndex;
    int32_t seriesIndex;
    int32_t index;
    SweepElement* next;
};

struct RootImage {
    PulseRoot record;
    int32_t groupTotal;
    int32_t seriesTotal;
    int32_t sweepTotal;
};

struct StimulationElement {
    PulseStimulation record;
    int32_t segmentCount;
};

// ---- module-wide images ------------------------------------------------------------------------
extern RootImage gPulseRoot;
extern std::vector<GroupElement> gGroup;
extern std::vector<SeriesElement> gSeries;
extern std::vector<SweepElement> gSweep;

extern unsigned char gPulseStimRoot[kStimRootSize];
extern int32_t stimulationTotal;
extern int32_t segmentTotal;
extern std::vector<StimulationElement> gStimulation;
extern std::vector<int32_t> gNumSegments;
extern std::vector<PulseSegment> gStimSegment;
extern std::vector<PulseSegment*> gStimPtr;

// 1 when the last probe or read met a big-endian ("Tree") PULSE tree.
extern int pulseTreeSwap;
// 1 when the samples of the sweep found last must be reversed.
extern int pulseSampleSwap;

// ---- files -------------------------------------------------------------------------------------
// 1: a three-level tree (PULSE .pgf); 2: four levels (PatchMaster .pgf); 0 otherwise.
int ProbePulseStimFile(const char* path);
// 1: four levels (PULSE .pul); 2: five (PatchMaster .pul); plus 4 when big-endian; 0 otherwise.
int ProbePulseTreeFile(const char* path);

int ReadPulseStimTree(const char* path);  // 1 or 0; the stimulation image must be empty
int ReadPulseTree(const char* path);      // 1 or 0; the .pul image must be empty
void ReleasePulseStimTree();
void ReleasePulseTree();

// ---- lookups (1-based; null when out of range) ---------------------------------------------
RootImage* root();
GroupElement* group(int g);
SeriesElement* series(int g, int s);
SweepElement* sweep(int g, int s, int w);  // also sets pulseSampleSwap
StimulationElement* stimulation(int i);
PulseSegment* segment(int i, int j);
int hasSineSegments(int i);

}  // namespace pulse
