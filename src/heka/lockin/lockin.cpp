// The lock-in core shared by the PatchMaster and PULSE flavours.
#include "src/heka/lockin/lockin.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <type_traits>

namespace heka {

const LockInFlavour kPMLockInFlavour{Family::kPatchMaster, 3.14159265, 6.2831853, 57.29578, 114.59156};

const LockInFlavour kPulseLockInFlavour{Family::kPulse, 3.141592653589793, 6.283185307179586,
                                        57.29577951308232, 114.5915590261646};

namespace {

double square(double x) { return x * x; }

// trunc(x + 0.5) as a sample count, kept within a range where counts and their sums stay exact;
// NaN counts as 0.
int64_t roundedCount(double x) {
    constexpr double kLimit = 9007199254740992.0;  // 2^53
    double r = std::trunc(x + 0.5);
    if (std::isnan(r)) return 0;
    if (r > kLimit) return static_cast<int64_t>(kLimit);
    if (r < -kLimit) return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(r);
}

void fillNaN(const LockInResults& out, int64_t from) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int64_t i = from < 0 ? 0 : from; i < out.npts; ++i) {
        out.cm[i] = nan;
        out.gs[i] = nan;
        out.gm[i] = nan;
    }
}

// Gs, Gm, Cm of the three-element cell from A, B, b (also used for the segment averages).
struct CellValues {
    double gs, gm, cm;
};

// A, B and b after the series-resistance correction.
void correctSeriesResistance(double r, double& a, double& b, double& dc) {
    dc = dc / (r * dc + 1);
    double p = r * a + 1;
    double q = r * b;
    double m = p * p + q * q;
    double a0 = a, b0 = b;
    a = (a0 * p + q * b0) / m;
    b = (b0 * p - q * a0) / m;
}

// One cycle's three sums: sum x*S, sum x*C, sum x. Three multiply-adds per sample, no branches.
template <typename T, typename L>
inline void cycleSums(const T* x, const L* leak, int64_t n, const double* s, const double* c,
                      double& sumS, double& sumC, double& sum) {
    double as = 0, ac = 0, a = 0;
    for (int64_t i = 0; i < n; ++i) {
        double v = static_cast<double>(x[i]);
        if constexpr (!std::is_same_v<L, std::nullptr_t>) v += static_cast<double>(leak[i]);
        as += v * s[i];
        ac += v * c[i];
        a += v;
    }
    sumS = as;
    sumC = ac;
    sum = a;
}

using CycleKernel = void (*)(const LockInSamples&, const LockInSamples*, int64_t p, int64_t n,
                             const double*, const double*, double&, double&, double&);

template <typename T, typename L>
void kernel(const LockInSamples& x, const LockInSamples* leak, int64_t p, int64_t n,
            const double* s, const double* c, double& sumS, double& sumC, double& sum) {
    const T* xs;
    if constexpr (std::is_same_v<T, float>) xs = x.f32 + p; else xs = x.f64 + p;
    if constexpr (std::is_same_v<L, std::nullptr_t>) {
        cycleSums<T, std::nullptr_t>(xs, nullptr, n, s, c, sumS, sumC, sum);
    } else {
        const L* ls;
        if constexpr (std::is_same_v<L, float>) ls = leak->f32 + p; else ls = leak->f64 + p;
        cycleSums<T, L>(xs, ls, n, s, c, sumS, sumC, sum);
    }
}

CycleKernel pickKernel(const LockInSamples& x, const LockInSamples* leak) {
    bool xd = x.f32 == nullptr;
    if (leak == nullptr) return xd ? kernel<double, std::nullptr_t> : kernel<float, std::nullptr_t>;
    bool ld = leak->f32 == nullptr;
    if (xd) return ld ? kernel<double, double> : kernel<double, float>;
    return ld ? kernel<float, double> : kernel<float, float>;
}

// Reference tables: n entries, fixed storage for the usual cycles, a bigger block for long ones.
struct ReferenceTables {
    double fixedS[kLockInTableLength];
    double fixedC[kLockInTableLength];
    std::unique_ptr<double[]> big;
    int64_t bigLength = 0;
    double* s = fixedS;
    double* c = fixedC;

    bool reserve(int64_t n) {
        if (n <= kLockInTableLength) {
            s = fixedS;
            c = fixedC;
            return true;
        }
        if (n > bigLength) {
            big.reset(new (std::nothrow) double[static_cast<size_t>(n) * 2]);
            if (!big) {
                bigLength = 0;
                return false;
            }
            bigLength = n;
        }
        s = big.get();
        c = big.get() + n;
        return true;
    }
};

}  // namespace

// ---- filter models ----------------------------------------------------------------------------

StimFilterParams StimFilterModelParams(int model) {
    static constexpr StimFilterParams kModels[4] = {
        {10000, 8.2e-11, 1e-10, 1e-6},
        {10000, 2.1e-10, 4.7e-10, 4e-6},
        {16000, 5.3e-10, 1e-9, 1e-5},
        {12000, 9.3e-11, 2.2e-9, 4e-6},
    };
    return (model >= 0 && model <= 3) ? kModels[model] : kModels[0];
}

double Bessel4Phase(double x, const LockInFlavour& k) {
    double a = x / 1.432, c = x / 1.606;
    return k.degPerRad * std::atan(1.916 * a / (1 - a * a)) +
           k.degPerRad * std::atan(1.241 * c / (1 - c * c));
}

double Bessel4Gain(double x) {
    double a = x / 1.432, c = x / 1.606;
    return 1 / std::pow((square(1 - a * a) + square(1.916 * a)) * (square(1 - c * c) + square(1.241 * c)),
                        0.5);
}

double Butterworth4Phase(double x, const LockInFlavour& k) {
    double u = x / (1 - x * x);
    return k.degPerRad * std::atan(1.848 * u) + k.degPerRad * std::atan(0.765 * u);
}

double Butterworth4Gain(double x) {
    return 1 / std::pow((square(1.848 * x) + square(1 - x * x)) * (square(0.765 * x) + square(1 - x * x)),
                        0.5);
}

double StimFilterPhase(double f, const StimFilterParams& p, const LockInFlavour& k) {
    double w = k.twoPi * f;
    double l = 1 - p.r * p.r * p.c1 * p.c2 * w * w;
    return k.degPerRad * (std::atan(2 * p.r * p.c1 * w / l) + std::atan(w * p.tau));
}

double StimFilterGain(double f, const StimFilterParams& p, const LockInFlavour& k) {
    double w = k.twoPi * f;
    double l = 1 - p.r * p.r * p.c1 * p.c2 * w * w;
    return 1 / std::pow((1 + square(w * p.tau)) * (l * l + 4 * p.r * p.r * p.c1 * p.c1 * w * w), 0.5);
}

double LowPassGain(double omega, double tau) { return 1 / std::pow(1 + square(omega * tau), 0.5); }

// ---- calibration ------------------------------------------------------------------------------

LockInCalibration EstimateLockInCalibration(const LockInCalibrationInput& in,
                                            const LockInFlavour& k) {
    double f = 1 / in.cycle;
    double omega = k.twoPi / in.cycle;
    double np = in.pointsPerCycle;
    double x = in.tenMicroStage != 0 ? 1e-5 : 0.0;

    StimFilterParams model = StimFilterModelParams(in.stimFilterModel);
    double phi2 = StimFilterPhase(f, model, k);
    double g2 = StimFilterGain(f, model, k);

    // Only a corner that truncates to 0 means no filter is known; a corner that is not a
    // number has no whole value and counts as none too.
    double fc = std::trunc(in.filterFrequency);
    double phi1 = 1.0, g1 = 1.0;
    if (fc != 0 && !std::isnan(fc)) {
        double ratio = f / fc;
        if (in.filterType == 0) {
            phi1 = Bessel4Phase(ratio, k);
            g1 = Bessel4Gain(ratio);
        } else {
            phi1 = Butterworth4Phase(ratio, k);
            g1 = Butterworth4Gain(ratio);
        }
    }

    LockInCalibration cal;
    cal.phase = 360 - phi1 - phi2 - 180 / np - k.twoDegPerRad * std::atan(omega * x) -
                k.degPerRad * std::atan(omega * in.delayY);
    double lx = LowPassGain(omega, x);
    cal.attenuation = g1 * lx * lx * g2 * LowPassGain(omega, 2e-6) * std::sin(k.pi / np) / (k.pi / np);
    switch (in.lagMode) {
        case 0: cal.phase -= f / 500; break;
        case 1: cal.phase -= 3 * f / 1000; break;
        case 2: cal.phase -= f / 200; break;
        default: break;
    }
    return cal;
}

// ---- analysis ---------------------------------------------------------------------------------

double LockInPhase(double a, double b, const LockInFlavour& k) {
    double ph = k.degPerRad * std::atan(b / a);
    if (a < 0) {
        ph += 180;
    } else if (b < 0) {
        ph += 360;
    }
    while (ph >= 360) ph -= 360;
    return ph;
}

int CalcLockIn(const LockInInput& in, const LockInResults& out, LockInSummary* summary) {
    const LockInFlavour& k = *in.flavour;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    LockInSummary ignored;
    LockInSummary& found = summary ? *summary : ignored;
    found = LockInSummary{};

    if (in.hasLeak && in.leak.empty()) {
        fillNaN(out, 0);
        return kLockInLeakMissing;
    }
    const LockInSamples* leak = in.hasLeak ? &in.leak : nullptr;

    double gser = in.seriesConductance;
    if (gser < kLockInMinSeriesConductance) gser = kLockInMinSeriesConductance;  // NaN stays NaN

    LockInCalibration cal;
    if (in.externalCalibrationValid) {
        cal = in.externalCalibration;
    } else {
        cal = EstimateLockInCalibration(in.estimate, k);
    }
    found.calibrated = true;
    found.externalCalibration = in.externalCalibrationValid;
    found.calibration = cal;

    const double dt = in.sampleInterval;
    const double pointsPerCycle = std::trunc(in.cycle / dt + 0.5);
    if (!(pointsPerCycle >= 1) || pointsPerCycle > 9007199254740992.0) {
        fillNaN(out, 0);
        return kLockInBadCycle;
    }
    const int64_t n = static_cast<int64_t>(pointsPerCycle);  // N; the tables hold N entries
    const double step = k.twoPi / pointsPerCycle;
    const double omega = k.twoPi / in.cycle;
    const double wc = omega * in.cSlow;
    const int64_t skip = in.skipCycles < 0 ? 0 : in.skipCycles;
    const int64_t npts = out.npts < 0 ? 0 : out.npts;
    const bool correctRs = in.cSlowCompOn && in.rsOn;
    const double r = in.rsFraction / gser;

    int64_t available = in.samples.empty() ? 0 : in.samples.count;
    if (leak != nullptr && leak->count < available) available = leak->count;
    CycleKernel sums = in.samples.empty() ? nullptr : pickKernel(in.samples, leak);

    ReferenceTables tables;
    int64_t at = 0;  // next result entry

    for (const LockInSegment& seg : in.segments) {
        const int64_t segPts = roundedCount(seg.duration / dt);
        const int64_t start = roundedCount(seg.start / dt);

        if (seg.kind == kLockInOtherSegment) {
            int64_t c = segPts / n;
            if (c > npts) c = npts;
            int64_t written = 0;
            do {
                if (at >= npts) break;
                out.cm[at] = out.gs[at] = out.gm[at] = nan;
                ++at;
                ++written;
            } while (written < c);
            continue;
        }

        if (segPts < 0 || segPts / n < skip + 1) {
            fillNaN(out, at);
            return kLockInSegmentTooShort;
        }

        double reC = 0, imC = 0;
        if (in.cSlowCompOn) {
            double kk = wc / gser;
            double u = in.rsOn ? 1 - in.rsFraction : 1;
            imC = wc / (square(kk * u) + 1);
            reC = imC * kk * u;
        }

        double theta0 = (cal.phase + in.options.phaseShift) * kLockInRadPerDeg;
        double amp = cal.attenuation * in.amplitude;
        if (amp == 0) amp = 1;
        if (seg.kind == kLockInSquareSegment) {
            amp = (4 * amp / pointsPerCycle) / std::sin(k.pi / pointsPerCycle);
            theta0 = theta0 + k.pi / pointsPerCycle;
        }
        const double scale = 1 / amp;

        for (int64_t i = 0; i < skip && i < npts && at < npts; ++i) {
            out.cm[at] = out.gs[at] = out.gm[at] = nan;
            ++at;
        }

        const double vrev = std::isnan(in.options.reversalPotential) ? in.storedReversal
                                                                      : in.options.reversalPotential;
        const double dv = seg.level - vrev;
        const double bScale = dv == 0 ? 0.0 : (1 / pointsPerCycle) / dv;

        int64_t cycles = segPts / n - skip;
        if (cycles > npts) cycles = npts;
        int64_t p = start + skip * n;

        // The tables only when some cycle of this segment is recorded: N then fits in the samples.
        bool tablesReady = false;
        double sA = 0, sB = 0, sb = 0;
        int64_t m = 0;
        for (int64_t cyc = 0; cyc < cycles && at < npts; ++cyc, p += n) {
            if (sums == nullptr || p < 0 || p > available - n) {
                out.cm[at] = out.gs[at] = out.gm[at] = nan;
                ++at;
                continue;
            }
            if (!tablesReady) {
                if (!tables.reserve(n)) {
                    fillNaN(out, at);
                    return kLockInNoMemory;
                }
                double theta = theta0;
                for (int64_t i = 0; i < n; ++i) {
                    tables.s[i] = std::sin(theta) * scale;
                    tables.c[i] = std::cos(theta) * scale;
                    theta = theta + step;
                }
                tablesReady = true;
            }
            double xs, xc, x;
            sums(in.samples, leak, p, n, tables.s, tables.c, xs, xc, x);
            double a = (2 / pointsPerCycle) * xs;
            double b = (2 / pointsPerCycle) * xc;
            double dc = bScale * x;
            sA += a;
            sB += b;
            sb += dc;
            a += reC;
            b += imC;
            if (correctRs) correctSeriesResistance(r, a, b, dc);
            double gs = b * b / (a - dc) + a;
            out.gs[at] = gs;
            out.gm[at] = dc * gs / (gs - dc);
            out.cm[at] = (1 / omega) * gs * gs / (gs - dc) * (a - dc) / b;
            ++at;
            ++m;
        }

        // A segment with no computed cycle has no averages: it stays out of the summary.
        if (m == 0) continue;
        double mA = sA / m + reC, mB = sB / m + imC, mb = sb / m;
        if (correctRs) correctSeriesResistance(r, mA, mB, mb);
        double sGs = mB * mB / (mA - mb) + mA;
        double sGm = mb * sGs / (sGs - mb);
        double sCm = sGs * sGs * (1 / omega) / (sGs - mb) * (mA - mb) / mB;
        found.sumGs += sGs;
        found.sumGm += sGm;
        found.sumCm += sCm;
        found.segmentCount += 1;
        found.lastA = mA;
        found.lastB = mB;
        found.lastb = mb;
        found.lastPhase = LockInPhase(mA, mB, k);
        found.lastDV = dv;
    }

    fillNaN(out, at);

    if (found.segmentCount > 0) {
        found.avgGs = found.sumGs / found.segmentCount;
        found.avgGm = found.sumGm / found.segmentCount;
        found.avgCm = found.sumCm / found.segmentCount;
    } else {
        found.avgGs = found.avgGm = found.avgCm = nan;
    }
    return kLockInDone;
}

}  // namespace heka
