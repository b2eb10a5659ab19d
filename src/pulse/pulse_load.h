// Loading PULSE recordings: the sweep walk, the trace loader and its wave makers, the wave note,
// the segment arithmetic and the stimulus template. The trees must be loaded (pulse_tree.h).
#pragma once

#include <cstdint>
#include <string>

#include "host/xop.h"
#include "src/pm/loadoptions.h"
#include "src/pulse/pulse_tree.h"

namespace pulse {

// Sample types of a sweep's dataFormat.
enum : int { kSampleInt16 = 0, kSampleInt32 = 1, kSampleFloat32 = 2, kSampleFloat64 = 3 };

// Walks the selection of options and loads each selected sweep from options.fileName, or from
// dataPath when given. 0, -1 without a loaded root, 10008-10011, or a host code.
int LoadPulseSweeps(const LoadOptions& options, const char* dataPath = nullptr);

// Loads one sweep under the sweep name W; the first trace's wave, or null.
WaveRef LoadPulseTrace(const char* dataPath, const char* sweepName, int g, int s, int w,
                       int32_t flags);

WaveRef MakePulseWave(const char* name, int64_t points, int sampleType, const void* samples,
                      double scaler, double x0, double xStep, const char* dataUnit,
                      int numericType, int overwrite);

// Reads k-th Fura trace from the file's current position. 1 or 0.
class InputFile;
int MakePulseFuraWave(InputFile& file, const char* sweepName, const PulseStimulation& stim,
                      int k, double x0);

// The wave note of sweep (g, s, w); false when a record is missing or memory runs out.
bool BuildPulseWaveNote(int g, int s, int w, const char* dataPath, std::string* note);

// The 10-character name of a recording mode, as the note shows it.
std::string RecordingModeName(int mode);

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
