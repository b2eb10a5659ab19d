// Loading one PatchMaster trace into a wave: its samples as the library reads them, converted,
// and the note, history lines, lock-in and templates around it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "host/xop.h"
#include "src/heka/recording.h"
#include "src/ops/loadoptions.h"

// Writes a wave's values: one of the spans is the wave's data (the other empty); false when the
// samples cannot be had.
using FillWave = std::function<bool(std::span<float>, std::span<double>)>;

// Makes the wave of `points` values in numericType (NT_FP32 or NT_FP64) and has `fill` write
// them, then sets X from xStart by xInterval in "s" and the data unit (at most 8 characters).
// Returns the wave or null (after a history line; a wave whose samples could not be had is
// killed, so none holds part of its data).
WaveRef MakePMWave(const char* name, int64_t points, int numericType, int overwrite,
                   const FillWave& fill, double xStart, double xInterval, const char* dataUnit);

// Loads trace (group, series, sweep, trace) of a PatchMaster recording, as the flags ask.
// dataPath is the data file as the user named it (for the note). Returns the raw-data wave, or
// null on failure.
WaveRef LoadPMTrace(const heka::Recording& recording, const char* dataPath, const char* baseName,
                    int group, int series, int sweep, int trace, int32_t flags,
                    const LockInSettings& lockIn);
