// The lock-in as the loaders show it: the three result waves "<trace>_Cm", "_Gs", "_Gm" beside a
// trace wave, filled by the library's analysis (src/heka/lockin/lockin.h) from the trace wave's
// own samples, and the history lines of its report in each family's words.
#pragma once

#include <cstdint>

#include "host/xop.h"
#include "src/heka/lockin/lockin.h"
#include "src/heka/pm/trees.h"
#include "src/heka/pulse/trees.h"
#include "src/ops/loadoptions.h"

// The calibration line of an analysis: the stored ("External") or the estimated one.
void printLockInCalibration(const heka::LockInCalibration& calibration, heka::Family family,
                            bool external);
// What an analysis printed as it ran: its calibration once it got that far, and the result and
// Rs, Rm, Cm lines when it finished.
void printLockInReport(const heka::LockInSummary& summary, int status, heka::Family family);

// ---- the wave side, shared by both families ---------------------------------------------------
// Makes "<trace>_Cm", "<trace>_Gs", "<trace>_Gm" (double precision, npts points). A wave that
// cannot be made is left null. Returns the number made.
int MakeLockInResultWaves(const char* traceWaveName, int64_t npts, int overwrite, WaveRef waves[3]);
// The samples of a single- or double-precision wave; empty for any other wave.
heka::LockInSamples LockInWaveSamples(WaveRef wave);
// Units ("F" for Cm, "S" for Gs and Gm, "s" for x) and x scaling x0, step on the made waves.
void FinishLockInResultWaves(WaveRef waves[3], double x0, double step);
// Fills the made waves with NaN (a refused or failed analysis leaves no zeros behind).
void FillLockInResultWavesNaN(WaveRef waves[3]);

// ---- the families -----------------------------------------------------------------------------
// PatchMaster: the waves for the trace wave just loaded, filled from its samples. lockInChannel
// is the channel linked to the trace; the segments walked are those of the channel the trace's
// linkedStimChannel numbers. x0 excludes the trace's timeOffset. A trace with leak traces is
// refused with a message box. 1 when the analysis ran (whatever its status), 0 otherwise;
// *summary (when given) receives what the analysis found.
int MakePMLockInWaves(const heka::pm::Trees& trees, const heka::pm::StimulationRecord* stimulation,
                      const heka::pm::ChannelRecord* lockInChannel, const heka::pm::SweepRecord* sweep,
                      const heka::pm::TraceRecord* trace, const heka::pm::AmplifierStateBlock* amplifier,
                      const heka::pm::LockInParams* lockIn, const char* waveName, int32_t npts,
                      double x0, int overwrite, int print, const LockInSettings& settings,
                      heka::LockInSummary* summary = nullptr);

// PULSE: the waves for the trace wave of the sweep; leak samples, when the sweep has them, come
// from the wave "test_leak". 1 when the analysis ran, else 0.
int MakePulseLockInWaves(const heka::pulse::Trees& trees, const heka::pulse::PulseStimulation& stim,
                         const heka::pulse::PulseSeries& series, const heka::pulse::PulseSweep& sweep,
                         const char* traceWaveName, int64_t npts, double x0, int overwrite,
                         int print, const LockInSettings& settings);
