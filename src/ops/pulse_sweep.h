// Loading PULSE recordings: the sweep walk, the trace loader and its wave makers, the wave note,
// the segment arithmetic and the stimulus template. The trees must be loaded (pulse_tree.h).
#pragma once

#include <cstdint>
#include <string>

#include "host/xop.h"
#include "src/frame/files.h"
#include "src/pm/loadoptions.h"
#include "src/pulse/pulse_tree.h"

namespace pulse {

// Walks the selection of options and loads each selected sweep from options.fileName, or from
// dataPath when given. 0, -1 without a loaded root, 10008-10011, or a host code.
int LoadPulseSweeps(const LoadOptions& options, const char* dataPath = nullptr);

// The sweep name W of sweep (g, s, w): the base name, g, s and w as "%s_%d_%d_%03d" (P, 1, 2, 3
// give P_1_2_003). The sweep's first trace is loaded under it; its other waves build on it.
std::string SweepWaveName(const char* baseName, int g, int s, int w);

// The PULSE rule of /J and /K: a single name is matched alone, else the list; names compare
// exactly. True when a sweep whose stimulation has that name (null: none) is to be loaded.
bool stimulusPasses(const LoadOptions& options, const char* name);

// Loads one sweep under the sweep name W, as the flags ask: the first trace, the leak trace,
// the lock-in waves, the second trace, the Fura traces and the stimulus template, in that
// order. The first trace's wave, or null. The trees stay loaded: the dialog's preview calls it
// again and again.
WaveRef LoadPulseTrace(const char* dataPath, const char* sweepName, int g, int s, int w,
                       int32_t flags);

WaveRef MakePulseWave(const char* name, int64_t points, int sampleType, const void* samples,
                      double scaler, double x0, double xStep, const char* dataUnit,
                      int numericType, int overwrite);

// Makes Fura wave k (1 to 3) from the k-th block of furaPoints floats at furaStart. 1 or 0.
int MakePulseFuraWave(const ReadOnlyFile& file, uint64_t furaStart, const char* sweepName,
                      const PulseStimulation& stim, int k, double x0);

// The wave note of sweep (g, s, w); false when a record is missing or memory runs out.
bool BuildPulseWaveNote(int g, int s, int w, const char* dataPath, std::string* note);

// The 10-character name of a recording mode, as the note shows it; PULSE's "Unknown%3d" for
// modes outside the table.
std::string recordingModeName(int mode);

// ---- segment arithmetic and stimulus template ----------------------------------------------
int pulseSweepOrder(int n, int count, int mode);
double pulseSegmentLevel(int k, int p, int stimIndex, const PulseSeries& series);
double pulseSegmentDuration(int k, int p, int stimIndex);
// Holding level of a series: its holdingPotential, negated in the modes 0 and 1.
double pulseHolding(const PulseSeries& series);
// Draws the sweep's command signal into a single-precision wave. 1 when made, else 0.
int BuildPulseStimTemplate(const char* name, const PulseSeries& series, const PulseSweep& sweep,
                           const PulseStimulation& stim, double x0, int overwrite);

// Samples per trace of a sweep: the stimulation's totalPoints when it says so, else dataPoints.
int64_t pulseSweepPoints(const PulseSweep& sweep, const PulseStimulation& stim);

}  // namespace pulse
