// The PULSE flavour of the lock-in: the shared core fed from PULSE stimulation, series and
// sweep records, with full-precision constants and PULSE's report wording.
#pragma once

#include <cstdint>

#include "src/lockin/lockin.h"
#include "src/pulse/pulse_records.h"

// The /H and /V pair of the PULSE operations (vlm_LoadPM sets it for PULSE files too).
extern LockInSettings gPulseLockInSettings;

// Makes "<trace>_Cm/_Gs/_Gm" for the trace wave of the sweep and analyses it; leak samples, when
// the sweep has them, come from the wave "test_leak". 1 when the analysis ran, else 0.
int MakePulseLockInWaves(const pulse::PulseStimulation& stim, const pulse::PulseSeries& series,
                         const pulse::PulseSweep& sweep, const char* traceWaveName, int64_t npts,
                         double x0, int overwrite, int print);

int CalcPulseLockIn(const pulse::PulseStimulation& stim, const pulse::PulseSeries& series,
                    const pulse::PulseSweep& sweep, LockInSamples samples, LockInSamples leak,
                    double* cm, double* gs, double* gm, int64_t npts, double phaseShift,
                    double reversalPotential, int print);

LockInCalibration EstimatePulseLockInCalibration(const pulse::PulseStimulation& stim,
                                                 const pulse::PulseSeries& series, int print);

// The calibration inputs of a PULSE recording (Np by the calibration ratio, the 10-us stage of
// the "862" amplifier, the delay by amplifier letter).
LockInCalibrationInput PulseCalibrationInput(const pulse::PulseStimulation& stim,
                                             const pulse::PulseSeries& series);
