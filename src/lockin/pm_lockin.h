// The PatchMaster flavour of the lock-in: reads the PatchMaster records into the shared core's
// inputs (src/lockin/lockin.h) and makes the "_Cm", "_Gs" and "_Gm" waves of a loaded trace.
#pragma once

#include <cstdint>
#include <vector>

#include "src/lockin/lockin.h"
#include "src/pm/records.h"

// Makes "<wave>_Cm", "<wave>_Gs", "<wave>_Gm" (npts points, double precision) for the trace wave
// just loaded and fills them from its samples. lockInChannel is the channel linked to the trace
// (its cycle, amplitude, reversal potential and skip count are used); the segments walked are
// those of the channel the trace's linkedStimChannel numbers. x0 excludes the trace's
// timeOffset. Returns 1 when the analysis ran (whatever its status), 0 otherwise.
int MakePMLockInWaves(const pm::StimulationRecord* stimulation, const pm::ChannelRecord* lockInChannel,
                      const pm::SeriesRecord* series, const pm::SweepRecord* sweep,
                      const pm::TraceRecord* trace, const pm::AmplifierStateBlock* amplifier,
                      const pm::LockInParams* lockIn, const char* waveName, int32_t npts, double x0,
                      int overwrite, int print);

// The analysis on given samples (leak: empty for none) into the Cm, Gs and Gm arrays.
int CalcPMLockIn(const pm::StimulationRecord* stimulation, const pm::ChannelRecord* lockInChannel,
                 const pm::SeriesRecord* series, const pm::SweepRecord* sweep,
                 const pm::TraceRecord* trace, const pm::AmplifierStateBlock* amplifier,
                 const pm::LockInParams* lockIn, LockInSamples samples, LockInSamples leak,
                 double* cm, double* gs, double* gm, int64_t npts, double phaseShift,
                 double reversalPotential, int print);

LockInCalibration EstimatePMLockInCalibration(const pm::StimulationRecord* stimulation,
                                              const pm::ChannelRecord* lockInChannel,
                                              const pm::AmplifierStateBlock* amplifier, int print);

// The segments of the trace's stimulation channel at this sweep's positions, as the core takes
// them. The walk ends at the channel's last segment or at the first segment whose sweep
// position exceeds the protocol's sweepCount.
std::vector<LockInSegment> PMLockInSegments(const pm::SweepRecord& sweep, const pm::TraceRecord& trace,
                                            const pm::AmplifierStateBlock* amplifier);
