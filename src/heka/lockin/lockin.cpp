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

namespace {

// One run of the analysis: what its segments share, the next entry to write and what it found.
// Each segment writes its entries in order: NaN for a segment that is not analysed and for the
// skipped cycles, values for the analysed ones.
class Analysis {
public:
    Analysis(const LockInInput& in, const LockInResults& out, LockInSummary& found,
             double pointsPerCycle)
        : in_(in),
          k_(*in.flavour),
          out_(out),
          found_(found),
          leak_(in.hasLeak ? &in.leak : nullptr),
          pointsPerCycle_(pointsPerCycle),
          n_(static_cast<int64_t>(pointsPerCycle)),
          step_(k_.twoPi / pointsPerCycle),
          omega_(k_.twoPi / in.cycle),
          skip_(in.skipCycles < 0 ? 0 : in.skipCycles),
          npts_(out.npts < 0 ? 0 : out.npts),
          // NaN stays NaN
          gser_(in.seriesConductance < kLockInMinSeriesConductance ? kLockInMinSeriesConductance
                                                                   : in.seriesConductance),
          correctRs_(in.cSlowCompOn && in.rsOn),
          r_(in.rsFraction / gser_) {
        available_ = in.samples.empty() ? 0 : in.samples.count;
        if (leak_ != nullptr && leak_->count < available_) available_ = leak_->count;
        sums_ = in.samples.empty() ? nullptr : pickKernel(in.samples, leak_);
    }

    // The segments in order; the status of the first that stops the walk, else kLockInDone.
    int walk() {
        for (const LockInSegment& seg : in_.segments) {
            if (seg.kind == kLockInOtherSegment) {
                otherSegment(seg);
                continue;
            }
            if (int status = analysedSegment(seg); status != kLockInDone) {
                fillNaN(out_, at_);
                return status;
            }
        }
        fillNaN(out_, at_);
        return kLockInDone;
    }

    // The averages over the analysed segments (NaN without any).
    void average() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (found_.segmentCount > 0) {
            found_.avgGs = found_.sumGs / found_.segmentCount;
            found_.avgGm = found_.sumGm / found_.segmentCount;
            found_.avgCm = found_.sumCm / found_.segmentCount;
        } else {
            found_.avgGs = found_.avgGm = found_.avgCm = nan;
        }
    }

private:
    bool full() const { return at_ >= npts_; }
    void nanEntry() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        out_.cm[at_] = out_.gs[at_] = out_.gm[at_] = nan;
        ++at_;
    }

    // A segment that is not analysed takes one NaN entry per whole cycle, and at least one.
    void otherSegment(const LockInSegment& seg) {
        int64_t c = roundedCount(seg.duration / in_.sampleInterval) / n_;
        if (c > npts_) c = npts_;
        int64_t written = 0;
        do {
            if (full()) break;
            nanEntry();
            ++written;
        } while (written < c);
    }

    // The admittance the slow-capacitance compensation removed (zero while it is off).
    void slowCompensation(double* reC, double* imC) const {
        *reC = 0;
        *imC = 0;
        if (!in_.cSlowCompOn) return;
        const double wc = omega_ * in_.cSlow;
        double kk = wc / gser_;
        double u = in_.rsOn ? 1 - in_.rsFraction : 1;
        *imC = wc / (square(kk * u) + 1);
        *reC = *imC * kk * u;
    }

    // The reference waves of a segment: sine and cosine at its phase, scaled by 1 / amplitude
    // (a square wave by its fundamental's). False when their tables cannot be had.
    bool referenceTables(const LockInSegment& seg) {
        const LockInCalibration& cal = found_.calibration;
        double theta0 = (cal.phase + in_.options.phaseShift) * kLockInRadPerDeg;
        double amp = cal.attenuation * in_.amplitude;
        if (amp == 0) amp = 1;
        if (seg.kind == kLockInSquareSegment) {
            amp = (4 * amp / pointsPerCycle_) / std::sin(k_.pi / pointsPerCycle_);
            theta0 = theta0 + k_.pi / pointsPerCycle_;
        }
        const double scale = 1 / amp;
        if (!tables_.reserve(n_)) return false;
        double theta = theta0;
        for (int64_t i = 0; i < n_; ++i) {
            tables_.s[i] = std::sin(theta) * scale;
            tables_.c[i] = std::cos(theta) * scale;
            theta = theta + step_;
        }
        return true;
    }

    int analysedSegment(const LockInSegment& seg) {
        const double dt = in_.sampleInterval;
        const int64_t segPts = roundedCount(seg.duration / dt);
        const int64_t start = roundedCount(seg.start / dt);
        if (segPts < 0 || segPts / n_ < skip_ + 1) return kLockInSegmentTooShort;

        double reC, imC;
        slowCompensation(&reC, &imC);
        for (int64_t i = 0; i < skip_ && i < npts_ && !full(); ++i) nanEntry();

        const double vrev = std::isnan(in_.options.reversalPotential) ? in_.storedReversal
                                                                       : in_.options.reversalPotential;
        const double dv = seg.level - vrev;
        const double bScale = dv == 0 ? 0.0 : (1 / pointsPerCycle_) / dv;

        int64_t cycles = segPts / n_ - skip_;
        if (cycles > npts_) cycles = npts_;
        int64_t p = start + skip_ * n_;

        // The tables only when some cycle of this segment is recorded: N then fits in the samples.
        bool tablesReady = false;
        double sA = 0, sB = 0, sb = 0;
        int64_t m = 0;
        for (int64_t cyc = 0; cyc < cycles && !full(); ++cyc, p += n_) {
            if (sums_ == nullptr || p < 0 || p > available_ - n_) {
                nanEntry();
                continue;
            }
            if (!tablesReady) {
                if (!referenceTables(seg)) return kLockInNoMemory;
                tablesReady = true;
            }
            double xs, xc, x;
            sums_(in_.samples, leak_, p, n_, tables_.s, tables_.c, xs, xc, x);
            double a = (2 / pointsPerCycle_) * xs;
            double b = (2 / pointsPerCycle_) * xc;
            double dc = bScale * x;
            sA += a;
            sB += b;
            sb += dc;
            cycleValues(a + reC, b + imC, dc);
            ++m;
        }
        // A segment with no computed cycle has no averages: it stays out of the summary.
        if (m > 0) summarise(sA / m + reC, sB / m + imC, sb / m, dv);
        return kLockInDone;
    }

    // Gs, Gm and Cm of one cycle from its compensated A, B and b.
    void cycleValues(double a, double b, double dc) {
        if (correctRs_) correctSeriesResistance(r_, a, b, dc);
        double gs = b * b / (a - dc) + a;
        out_.gs[at_] = gs;
        out_.gm[at_] = dc * gs / (gs - dc);
        out_.cm[at_] = (1 / omega_) * gs * gs / (gs - dc) * (a - dc) / b;
        ++at_;
    }

    // A segment's values from its averaged A, B and b into the summary.
    void summarise(double mA, double mB, double mb, double dv) {
        if (correctRs_) correctSeriesResistance(r_, mA, mB, mb);
        double sGs = mB * mB / (mA - mb) + mA;
        double sGm = mb * sGs / (sGs - mb);
        double sCm = sGs * sGs * (1 / omega_) / (sGs - mb) * (mA - mb) / mB;
        found_.sumGs += sGs;
        found_.sumGm += sGm;
        found_.sumCm += sCm;
        found_.segmentCount += 1;
        found_.lastA = mA;
        found_.lastB = mB;
        found_.lastb = mb;
        found_.lastPhase = LockInPhase(mA, mB, k_);
        found_.lastDV = dv;
    }

    const LockInInput& in_;
    const LockInFlavour& k_;
    const LockInResults& out_;
    LockInSummary& found_;
    const LockInSamples* leak_;
    const double pointsPerCycle_;  // N as a number; the tables hold N entries
    const int64_t n_;
    const double step_;
    const double omega_;
    const int64_t skip_;
    const int64_t npts_;
    const double gser_;
    const bool correctRs_;
    const double r_;
    int64_t available_ = 0;
    CycleKernel sums_ = nullptr;
    ReferenceTables tables_;
    int64_t at_ = 0;  // next result entry
};

}  // namespace

int CalcLockIn(const LockInInput& in, const LockInResults& out, LockInSummary* summary) {
    LockInSummary ignored;
    LockInSummary& found = summary ? *summary : ignored;
    found = LockInSummary{};

    if (in.hasLeak && in.leak.empty()) {
        fillNaN(out, 0);
        return kLockInLeakMissing;
    }
    found.calibrated = true;
    found.externalCalibration = in.externalCalibrationValid;
    found.calibration = in.externalCalibrationValid ? in.externalCalibration
                                                    : EstimateLockInCalibration(in.estimate, *in.flavour);

    const double pointsPerCycle = std::trunc(in.cycle / in.sampleInterval + 0.5);
    if (!(pointsPerCycle >= 1) || pointsPerCycle > 9007199254740992.0) {
        fillNaN(out, 0);
        return kLockInBadCycle;
    }
    Analysis analysis(in, out, found, pointsPerCycle);
    const int status = analysis.walk();
    if (status == kLockInDone) analysis.average();
    return status;
}

}  // namespace heka
