// Loading PULSE recordings: the sweep walk, the trace loader with its leak, second, Fura and
// lock-in waves, the wave note and the stimulus template wave, from a recording the library
// opened.
#pragma once

#include <cstdint>
#include <string>

#include "host/xop.h"
#include "src/heka/recording.h"
#include "src/ops/loadoptions.h"
#include "src/ops/pm_trace.h"  // FillWave

namespace pulse {

// Walks the selection of options and loads each selected sweep. dataPath names the data file
// as the user did (for notes). 0, -1 without a root, 10008-10011, or a host code.
int LoadPulseSweeps(const heka::Recording& recording, const LoadOptions& options,
                    const char* dataPath, const LockInSettings& lockIn);

// The sweep name W of sweep (g, s, w): the base name, g, s and w as "%s_%d_%d_%03d" (P, 1, 2, 3
// give P_1_2_003). The sweep's first trace is loaded under it; its other waves build on it.
std::string SweepWaveName(const char* baseName, int g, int s, int w);

// The PULSE rule of /J and /K: a single name is matched alone, else the list; names compare
// exactly. True when a sweep whose stimulation has that name (null: none) is to be loaded.
bool stimulusPasses(const LoadOptions& options, const char* name);

// Loads one sweep under the sweep name W, as the flags ask: the first trace, the leak trace,
// the lock-in waves, the second trace, the Fura traces and the stimulus template, in that
// order. The first trace's wave, or null; *failure (when given) receives why the data file
// could not be read, when that was the reason. The dialog's preview calls it again and again.
WaveRef LoadPulseTrace(const heka::Recording& recording, const char* dataPath,
                       const char* sweepName, int g, int s, int w, int32_t flags,
                       const LockInSettings& lockIn, heka::Status* failure = nullptr);

// Makes the wave of `points` values in numericType (NT_FP32 or NT_FP64, else null) and has `fill`
// write them; X from x0 by xStep in "s", the data unit its first two characters. Null when the
// wave cannot be made or filled (no wave is left then).
WaveRef MakePulseWave(const char* name, int64_t points, int numericType, int overwrite,
                      const FillWave& fill, double x0, double xStep, const char* dataUnit);

// The wave note of sweep (g, s, w); false when a record is missing or memory runs out.
bool BuildPulseWaveNote(const heka::Recording& recording, int g, int s, int w,
                        const char* dataPath, std::string* note);

// Draws the sweep's command signal into a single-precision wave. 1 when made, else 0.
int BuildPulseStimTemplate(const heka::Recording& recording, const char* name, int g, int s,
                           int w, double x0, int overwrite);

}  // namespace pulse
