// Software lock-in: Cm, Gs and Gm per stimulus cycle from a sine-wave (or square-wave) recording.
//
// One implementation serves both file families. A flavour (PatchMaster or PULSE) reads its own
// records into the plain inputs below, picks its constants (LockInFlavour) and calls the shared
// core: EstimateLockInCalibration and CalcLockIn. The core computes only: it returns the arrays
// and a report of what it found, which a front-end prints in its own words.
//
// Everything is in SI units (s, V, A, F, S).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "src/heka/recording.h"  // LockInSettings: the phase shift and reversal potential

namespace heka {

// ---- flavour: constants ----------------------------------------------------------------------
// The PatchMaster flavour uses short forms of pi on purpose: its results must match the
// acquisition program's own numbers to the last printed digit.
struct LockInFlavour {
    Family family;
    double pi;
    double twoPi;
    double degPerRad;
    double twoDegPerRad;
};

inline constexpr double kLockInRadPerDeg = 0.017453292519943;  // the same in both flavours
inline constexpr double kLockInMinSeriesConductance = 1e-15;   // S
inline constexpr int kLockInTableLength = 200;                 // fixed tables; longer cycles get a bigger one

extern const LockInFlavour kPMLockInFlavour;
extern const LockInFlavour kPulseLockInFlavour;

// ---- calibration estimate -------------------------------------------------------------------
struct LockInCalibrationInput {
    double cycle = 0;            // T, s
    double pointsPerCycle = 0;   // Np for the 180/Np and sin(pi/Np)/(pi/Np) terms, not rounded
    double filterFrequency = 0;  // recording filter corner, Hz; truncated toward zero here
    int filterType = 0;          // 0 Bessel, anything else Butterworth
    int stimFilterModel = 0;     // 0..3; any other value is taken as model 0 (the fastest path)
    int tenMicroStage = 0;       // non-zero: two extra 10 us poles
    double delayY = 2e-6;        // s: 2e-6, -1.5e-6 or 0, chosen from the flavour's amplifier code
    int lagMode = 0;             // 0, 1, 2: frequency-proportional lag; others none
};

struct LockInCalibration {
    double phase = 0;        // degrees
    double attenuation = 1;  // factor
};

// Cannot fail.
LockInCalibration EstimateLockInCalibration(const LockInCalibrationInput& in,
                                            const LockInFlavour& flavour);

// Filter models (x = f/fc for the recording filters, f in Hz for the stimulus filter).
struct StimFilterParams {
    double r, c1, c2, tau;
};
StimFilterParams StimFilterModelParams(int model);  // models 0..3; others give model 0
double Bessel4Phase(double x, const LockInFlavour& k);
double Bessel4Gain(double x);
double Butterworth4Phase(double x, const LockInFlavour& k);
double Butterworth4Gain(double x);
double StimFilterPhase(double f, const StimFilterParams& p, const LockInFlavour& k);
double StimFilterGain(double f, const StimFilterParams& p, const LockInFlavour& k);
double LowPassGain(double omega, double tau);

// ---- analysis -------------------------------------------------------------------------------
enum LockInSegmentKind : uint8_t { kLockInOtherSegment = 0, kLockInSineSegment = 1, kLockInSquareSegment = 2 };

// One protocol segment evaluated at this sweep's position (the flavour's sweep order, level and
// duration rules). The flavour ends the list where its segment walk stops; both flavours stop at
// the first segment whose sweep position exceeds the protocol's sweepCount.
struct LockInSegment {
    LockInSegmentKind kind = kLockInOtherSegment;
    double level = 0;     // V of the segment (the sine rides on it)
    double duration = 0;  // s
    double start = 0;     // s from the first recorded sample: the earlier segments' durations,
                          // each taken at THIS segment's sweep position
};

// The samples of a wave: single or double precision, whichever the wave holds. Empty = none.
struct LockInSamples {
    const float* f32 = nullptr;
    const double* f64 = nullptr;
    int64_t count = 0;
    bool empty() const { return count <= 0 || (f32 == nullptr && f64 == nullptr); }
};

struct LockInInput {
    const LockInFlavour* flavour = &kPMLockInFlavour;
    double cycle = 0;              // T, s
    double sampleInterval = 0;     // dt, s
    double amplitude = 0;          // Vamp, V
    int skipCycles = 0;            // leading cycles of each sine segment not analysed; < 0 as 0
    double storedReversal = 0;     // V, used when options.reversalPotential is NaN
    LockInSettings options;        // the family's /H and /V values (never the other family's)
    double cSlow = 0;              // Cs, F
    double seriesConductance = 0;  // Gser, S
    bool cSlowCompOn = false;
    bool rsOn = false;
    double rsFraction = 0;
    bool hasLeak = false;          // leak samples accompany the data and are added sample by sample
    bool externalCalibrationValid = false;
    LockInCalibration externalCalibration;
    LockInCalibrationInput estimate;  // used when the stored calibration is not valid
    std::span<const LockInSegment> segments;
    LockInSamples samples;
    LockInSamples leak;
};

// Result arrays, one entry per stimulus cycle: npts entries each.
struct LockInResults {
    double* cm = nullptr;
    double* gs = nullptr;
    double* gm = nullptr;
    int64_t npts = 0;
};

enum : int {
    kLockInDone = 0,
    kLockInLeakMissing = 1,        // the data need leak samples and none were given
    kLockInNoMemory = 2,           // the table for a cycle longer than 200 samples could not be had
    kLockInBadCycle = -3,          // T/dt gives no whole sample per cycle: nothing can be analysed
    kLockInSegmentTooShort = -4,   // a sine segment shorter than (skip + 1) cycles stopped the walk
};

// What an analysis found, for its report: the calibration it used (once it got that far) and the
// averages of its sine segments.
struct LockInSummary {
    bool calibrated = false;           // the analysis got to its calibration
    bool externalCalibration = false;  // the stored calibration, else the estimate
    LockInCalibration calibration;
    double sumGs = 0, sumGm = 0, sumCm = 0;
    int segmentCount = 0;          // analysed sine segments (with at least one computed cycle)
    double avgGs = 0, avgGm = 0, avgCm = 0;
    // The last analysed sine segment: averaged A, B, b (S), its phase (degrees), its dV (V).
    double lastA = 0, lastB = 0, lastb = 0, lastPhase = 0, lastDV = 0;
};

// Runs the analysis and returns its status. Every entry that gets no computed value is NaN,
// whatever the status. Never reads outside samples/leak: cycles whose samples are not all
// recorded get NaN entries. *summary (when given) receives what it found.
int CalcLockIn(const LockInInput& in, const LockInResults& out, LockInSummary* summary = nullptr);

// Report phase from averaged A and B: in [0, 360) degrees.
double LockInPhase(double a, double b, const LockInFlavour& k);

// Cm, Gs and Gm of one trace as arrays: entry i lies at x0 + i * step (s from the sweep's
// time), and what the analysis found.
struct LockInResult {
    std::vector<double> cm, gs, gm;
    double x0 = 0;
    double step = 0;  // the sine cycle
    int status = kLockInDone;
    LockInSummary summary;
};

}  // namespace heka
