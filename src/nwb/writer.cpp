#include "src/nwb/writer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <set>

#include "src/heka/lockin/lockin.h"
#include "src/nwb/digest.h"
#include "src/nwb/icephys.h"
#include "src/nwb/objects.h"
#include "src/nwb/schema.h"
#include "src/nwb/series.h"
#include "src/nwb/session.h"
#include "src/nwb/text.h"
#include "src/nwb/timezone.h"

namespace nwb {

// Samples go from the reader to the file as the machine holds them: the file stores them
// little-endian.
static_assert(std::endian::native == std::endian::little, "the writer stores samples as the machine reads them");

namespace {

constexpr double kHekaEpoch = 631152000.0;  // 1990-01-01 00:00 on the rig's clock, from 1970
// HEKA's AD converters map ±10.24 V onto the int16 range: 3.125e-4 V per step of the stored
// integer. A trace's scale (A or V per step) gives its gain in V/A or V/V.
constexpr double kAdVoltsPerStep = 3.125e-4;

// What stops a conversion: the reader's status of a recording that cannot be read, or a cancel.
struct Stop {
    heka::Status status;
};

[[noreturn]] void stopWith(int code, std::string detail) { throw Stop{heka::Status::failure(code, std::move(detail))}; }

std::string nwbUnit(const std::string& unit) {
    if (unit == "A") return "amperes";
    if (unit == "V") return "volts";
    return utf8FromCp1252(unit);
}

h5::Type storedType(heka::SampleFormat f) {
    switch (f) {
        case heka::SampleFormat::kInt16: return h5::Type::kInt16;
        case heka::SampleFormat::kInt32: return h5::Type::kInt32;
        case heka::SampleFormat::kFloat32: return h5::Type::kFloat32;
        case heka::SampleFormat::kFloat64: return h5::Type::kFloat64;
    }
    return h5::Type::kFloat64;
}

std::string clampText(heka::ClampMode m) {
    switch (m) {
        case heka::ClampMode::kVoltageClamp: return "voltage clamp";
        case heka::ClampMode::kCurrentClamp: return "current clamp";
        case heka::ClampMode::kIZero: return "I=0";
        case heka::ClampMode::kUnknown: break;
    }
    return "clamp mode unknown";
}

std::string roleText(const heka::TraceInfo& info) {
    switch (info.role) {
        case heka::TraceRole::kData: return "trace";
        case heka::TraceRole::kLeak: return "leak trace";
        case heka::TraceRole::kVirtual: return "virtual trace";
        case heka::TraceRole::kSecond: return "second trace";
        case heka::TraceRole::kFura: return "Fura trace " + std::to_string(info.furaIndex);
    }
    return "trace";
}

std::string number(double v, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// The wave note's fields as "key: value" lines, so that nothing the Igor load shows is lost.
std::string noteLines(const std::vector<heka::MetaField>& fields) {
    std::string out;
    for (const heka::MetaField& f : fields) out += utf8FromCp1252(f.key) + ": " + utf8FromCp1252(f.text) + "\n";
    if (!out.empty()) out.pop_back();
    return out;
}

std::string noteText(const std::vector<heka::MetaField>& fields, std::string_view key) {
    for (const heka::MetaField& f : fields)
        if (f.key == key) {
            if (const auto* s = std::get_if<std::string>(&f.value)) return *s;
            return f.text;
        }
    return "";
}

// The Igor wave name's suffix of a PatchMaster trace label.
std::string labelSuffix(const std::string& label) {
    if (label == "Imon-1") return "I1";
    if (label == "Imon-2") return "I2";
    if (label == "Vmon-1") return "V1";
    if (label == "Vmon-2") return "V2";
    return label;
}

std::string sweepDigits(int32_t w) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", w);
    return text;
}

// The largest step (1, 2 or 5 times a power of ten) whose whole multiples are every level of a
// command, within int16: steps and holding levels usually are (-70 mV, -80 mV + 10 mV a sweep),
// and then the command is stored as int16 with that step as its conversion, exactly and in half
// the bytes of float32. Ramps and sines are none: those are stored as float32.
std::optional<double> stimulusQuantum(const std::vector<double>& values) {
    // A command of steps holds few levels, each for a run of points: gather them once.
    constexpr size_t kMostLevels = 64;
    std::vector<double> levels;
    double top = 0;
    for (const double *p = values.data(), *end = p + values.size(); p < end;) {
        const double v = *p;
        if (!std::isfinite(v)) return std::nullopt;
        if (std::find(levels.begin(), levels.end(), v) == levels.end()) {
            if (levels.size() == kMostLevels) return std::nullopt;  // a ramp or a sine
            levels.push_back(v);
            top = std::max(top, std::fabs(v));
        }
        while (++p < end && *p == v) {
        }
    }
    if (top == 0) return 1.0;
    const double finest = top / 32767;
    for (int e = static_cast<int>(std::floor(std::log10(top))) + 1; e >= -18; --e) {
        for (double m : {5.0, 2.0, 1.0}) {
            const double q = m * std::pow(10.0, e);
            if (q < finest) return std::nullopt;
            auto whole = [q](double v) {
                const double k = v / q;
                return std::fabs(k - std::nearbyint(k)) <= 1e-9 * std::max(1.0, std::fabs(k));
            };
            if (std::all_of(levels.begin(), levels.end(), whole)) return q;
        }
    }
    return std::nullopt;
}

class Converter {
public:
    Converter(const heka::Recording& r, const NwbFile& file, const Options& options, Summary& summary)
        : r_(r), file_(file), options_(options), summary_(summary) {}

    // Everything but the identifier, which needs the input's hash.
    void writeAll(SessionFields session);

private:
    void checkCancel() const {
        if (options_.cancel && options_.cancel->load()) stopWith(kErrInterrupted, r_.path() + ": interrupted");
    }
    double sessionTime(double heka) const { return heka - r_.startTime(); }
    // A trace as it will be written: what the library says of it (with its lock-in analysis),
    // gathered before its series are written.
    struct TracePlan {
        heka::TraceRef ref;
        heka::TraceInfo info;
        std::vector<heka::MetaField> note;
        std::optional<heka::AmplifierInfo> amp;
        SeriesFields fields;  // all but the electrode
        std::string name;
        bool patch = false;
        heka::ClampMode clamp = heka::ClampMode::kUnknown;
        std::optional<heka::LockInResult> lockIn;
    };
    struct SweepPlan {
        int32_t g = 0, s = 0, w = 0;
        uint32_t sweepNumber = 0;
        std::string protocol;
        std::vector<TracePlan> traces;
        std::vector<heka::StimulusChannel> stimuli;
    };

    std::string seriesName(const heka::TraceRef& t, const heka::TraceInfo& info) const;
    std::string electrodeFor(const std::optional<heka::AmplifierInfo>& amp, const std::vector<heka::MetaField>& note);
    TracePlan planTrace(const heka::TraceRef& t, uint32_t sweepNumber, const std::string& protocol) const;
    SweepPlan planSweep(int32_t g, int32_t s, int32_t w, uint32_t sweepNumber) const;
    // Writes the sweep's series, stimuli and table rows; the row of its sweep, or -1 for none.
    int64_t writeSweep(SweepPlan& plan);
    SeriesSpan writeTrace(TracePlan& trace);
    std::map<int32_t, SeriesSpan> writeStimuli(const SweepPlan& plan, const std::map<int32_t, std::string>& electrodeOfTrace,
                                               const std::map<int32_t, heka::ClampMode>& clampOfTrace);
    void writeLockIn(const TracePlan& trace);
    void writePatchClamp();
    void writeXChart();
    void read(const heka::TraceRef& t, const heka::TraceInfo& info, uint64_t first, std::span<std::byte> out) const;
    // Times [first, first + out.size()) of an X-Chart group's time trace, as stored.
    void readTimes(const heka::TraceRef& t, uint64_t first, std::span<double> out) const;

    const heka::Recording& r_;
    const NwbFile& file_;
    const Options& options_;
    Summary& summary_;
    SessionGroups groups_;
    IcephysTables tables_;
    std::map<std::string, std::string> devices_;  // description -> path
    std::map<int32_t, std::string> electrodes_;   // amplifier channel -> path
    std::optional<Node> lockin_;
};

std::string Converter::seriesName(const heka::TraceRef& t, const heka::TraceInfo& info) const {
    const std::string gsw = "P_" + std::to_string(t.group) + "_" + std::to_string(t.series) + "_" + sweepDigits(t.sweep);
    if (r_.family() == heka::Family::kPulse) {
        switch (info.role) {
            case heka::TraceRole::kLeak: return gsw + "_leak";
            case heka::TraceRole::kSecond: return gsw + "_2nd";
            case heka::TraceRole::kFura: return gsw + "_F" + std::to_string(info.furaIndex);
            default: return gsw;
        }
    }
    // The wave's name, whatever the trace's role (its description says it).
    return gsw + "_" + std::to_string(t.trace) + "_" + objectName(labelSuffix(info.label));
}

std::string Converter::electrodeFor(const std::optional<heka::AmplifierInfo>& amp,
                                    const std::vector<heka::MetaField>& note) {
    const int32_t channel = amp ? amp->channel : 1;
    if (auto it = electrodes_.find(channel); it != electrodes_.end()) return it->second;
    const std::string family(heka::familyName(r_.family()));
    const std::string kind = amp ? utf8FromCp1252(amp->kind) : "";
    const std::string serial = amp ? utf8FromCp1252(amp->serial) : "";
    // One device per amplifier: a rig's amplifiers differ by their serial numbers.
    std::string key = serial.empty() ? "channel " + std::to_string(channel) : serial;
    std::string& devicePath = devices_[key];
    if (devicePath.empty()) {
        DeviceFields device;
        device.name = serial.empty() ? "amplifier_" + std::to_string(channel) : "amplifier_" + objectName(serial);
        device.description = "the amplifier of the " + family + " " + utf8FromCp1252(std::string(r_.version())) +
                             " recording" + (kind.empty() ? "" : ": " + kind) +
                             (serial.empty() ? "" : ", serial number " + serial);
        devicePath = writeDevice(file_, groups_, device);
    }
    ElectrodeFields e;
    e.name = "electrode_" + std::to_string(channel);
    e.devicePath = devicePath;
    e.description = "the pipette on amplifier " + std::to_string(channel) + " of the " + family + " recording";
    std::string internal = utf8FromCp1252(noteText(note, "int. Solution"));
    std::string external = utf8FromCp1252(noteText(note, "ext. Solution"));
    if (!internal.empty()) e.description += "; pipette solution: " + internal;
    if (!external.empty()) e.slice = "bath solution: " + external;
    if (amp) {
        std::string filtering;
        if (amp->bandwidth && *amp->bandwidth > 0) filtering = "bandwidth " + number(*amp->bandwidth, "%.0f") + " Hz";
        if (amp->filterFrequency && *amp->filterFrequency > 0)
            filtering += (filtering.empty() ? "" : "; ") + std::string("filter ") + number(*amp->filterFrequency, "%.0f") + " Hz";
        e.filtering = filtering;
        if (amp->seriesResistance && std::isfinite(*amp->seriesResistance))
            e.initialAccessResistance = number(*amp->seriesResistance / 1e6, "%.3f") + " MOhm";
        if (amp->sealResistance && *amp->sealResistance > 0) e.seal = number(*amp->sealResistance / 1e9, "%.3f") + " GOhm";
        if (amp->pipetteResistance && *amp->pipetteResistance > 0)
            e.resistance = number(*amp->pipetteResistance / 1e6, "%.3f") + " MOhm";
    }
    std::string path = writeElectrode(file_, groups_, e);
    electrodes_[channel] = path;
    return path;
}

void Converter::readTimes(const heka::TraceRef& t, uint64_t first, std::span<double> out) const {
    checkCancel();
    const heka::Status s = r_.read(t, static_cast<int64_t>(first), out);
    if (!s.ok())
        stopWith(s.code, s.detail.empty() ? r_.path() + ": the time trace of group " + std::to_string(t.group) + " cannot be read"
                                          : s.detail);
    if (options_.bytesRead) options_.bytesRead->fetch_add(out.size() * sizeof(float));
}

void Converter::read(const heka::TraceRef& t, const heka::TraceInfo& info, uint64_t first, std::span<std::byte> out) const {
    checkCancel();
    heka::Status s;
    if (info.gapsAreNaN) {  // gaps come back as NaN only from the converting read
        std::span<float> values(reinterpret_cast<float*>(out.data()), out.size() / sizeof(float));
        s = r_.read(t, static_cast<int64_t>(first), values);
    } else {
        s = r_.readRaw(t, static_cast<int64_t>(first), out);
    }
    if (!s.ok()) {
        std::string detail = s.detail.empty() ? r_.path() + ": the samples of trace " + std::to_string(t.trace) +
                                                    " of sweep " + std::to_string(t.sweep) + " of series " +
                                                    std::to_string(t.series) + " of group " + std::to_string(t.group) +
                                                    " cannot be read"
                                              : s.detail;
        stopWith(s.code, detail);
    }
    if (options_.bytesRead) options_.bytesRead->fetch_add(out.size());
}

Converter::TracePlan Converter::planTrace(const heka::TraceRef& t, uint32_t sweepNumber, const std::string& protocol) const {
    checkCancel();
    TracePlan p;
    p.ref = t;
    std::optional<heka::TraceInfo> found = r_.trace(t);
    if (!found)
        stopWith(heka::kErrReadTrace, r_.path() + ": trace " + std::to_string(t.trace) + " of sweep " + std::to_string(t.sweep) +
                                          " of series " + std::to_string(t.series) + " of group " + std::to_string(t.group) +
                                          " cannot be read");
    p.info = *found;
    const heka::TraceInfo& info = p.info;
    heka::Result<std::vector<heka::MetaField>> note = r_.metadata(t);
    if (note) p.note = *note;
    p.amp = r_.amplifier(t);
    const std::optional<heka::AmplifierInfo>& amp = p.amp;
    p.clamp = amp ? amp->clamp : info.clamp;
    if (p.clamp == heka::ClampMode::kUnknown) p.clamp = info.clamp;
    SeriesFields& f = p.fields;
    const std::string unit = nwbUnit(info.unit);
    // No amplifier state says the clamp: a recorded current is voltage clamp's, a voltage
    // current clamp's.
    if (p.clamp == heka::ClampMode::kUnknown && info.role == heka::TraceRole::kData) {
        if (unit == "amperes") p.clamp = heka::ClampMode::kVoltageClamp;
        if (unit == "volts") p.clamp = heka::ClampMode::kCurrentClamp;
    }
    p.patch = info.role != heka::TraceRole::kFura && (unit == "amperes" || unit == "volts");
    if (!p.patch) f.type = "TimeSeries";
    else if (p.clamp == heka::ClampMode::kVoltageClamp && unit == "amperes") f.type = "VoltageClampSeries";
    else if (p.clamp == heka::ClampMode::kCurrentClamp && unit == "volts") f.type = "CurrentClampSeries";
    else if (p.clamp == heka::ClampMode::kIZero && unit == "volts") f.type = "IZeroClampSeries";
    else f.type = "PatchClampSeries";
    f.unit = unit;
    f.conversion = info.scale;
    f.offset = info.offset;
    f.description = utf8FromCp1252(info.label) + ": " + roleText(info) + " " + std::to_string(t.trace) + " of sweep " +
                    std::to_string(t.sweep) + " of series " + std::to_string(t.series) + " of group " +
                    std::to_string(t.group) + " (" + clampText(p.clamp) + ")";
    f.comments = noteLines(p.note);
    f.startingTime = sessionTime(r_.sweepTime(t.group, t.series, t.sweep)) + info.timeOffset;
    if (!(info.interval > 0)) stopWith(heka::kErrReadTrace, r_.path() + ": " + f.description + " has no sample interval");
    f.rate = 1.0 / info.interval;
    if (p.patch) {
        f.stimulusDescription = f.type == "IZeroClampSeries" ? "N/A" : utf8FromCp1252(protocol);
        f.sweepNumber = sweepNumber;
        if (info.format == heka::SampleFormat::kInt16 && info.scale != 0) f.gain = kAdVoltsPerStep / std::fabs(info.scale);
        if (amp && f.type == "VoltageClampSeries") {
            if (amp->cFast) f.settings.push_back({"capacitance_fast", *amp->cFast, "farads"});
            if (amp->cSlow) f.settings.push_back({"capacitance_slow", *amp->cSlow, "farads"});
            if (amp->rsFraction && amp->rsOn)
                f.settings.push_back({"resistance_comp_correction", *amp->rsOn ? *amp->rsFraction * 100 : 0.0, "percent"});
            if (amp->cSlow && amp->cSlowOn && *amp->cSlowOn)
                f.settings.push_back({"whole_cell_capacitance_comp", *amp->cSlow, "farads"});
            if (amp->seriesResistance && std::isfinite(*amp->seriesResistance))
                f.settings.push_back({"whole_cell_series_resistance_comp", *amp->seriesResistance, "ohms"});
        } else if (amp && f.type == "CurrentClampSeries") {
            if (amp->clamp == heka::ClampMode::kCurrentClamp && amp->holding)
                f.settings.push_back({"bias_current", *amp->holding, ""});
        } else if (f.type == "IZeroClampSeries") {
            // The schema fixes these at 0 for I=0 and requires them.
            f.settings = {{"bias_current", 0, ""}, {"bridge_balance", 0, ""}, {"capacitance_compensation", 0, ""}};
        }
    }
    p.name = seriesName(t, info);
    if (info.role == heka::TraceRole::kData && r_.hasLockIn(t.group, t.series, t.sweep)) {
        heka::Result<heka::LockInResult> result = r_.lockIn(t, heka::LockInSettings{});
        if (result && result->status == heka::kLockInDone && !result->cm.empty() && result->step > 0)
            p.lockIn = std::move(result).value();
    }
    return p;
}

SeriesSpan Converter::writeTrace(TracePlan& p) {
    checkCancel();
    if (p.patch) p.fields.electrode = electrodeFor(p.amp, p.note);
    const Node& parent = groups_.acquisition;
    const heka::TraceRef t = p.ref;
    const heka::TraceInfo& info = p.info;
    writeSeries(file_, parent, p.name, p.fields, info.gapsAreNaN ? h5::Type::kFloat32 : storedType(info.format),
                static_cast<uint64_t>(std::max<int64_t>(info.points, 0)), options_.compress,
                [&](uint64_t first, std::span<std::byte> out) { read(t, info, first, out); });
    ++summary_.traces;
    if (p.lockIn) writeLockIn(p);
    if (!p.patch) return {};
    return {childPath(parent, p.name), info.points};
}

std::map<int32_t, SeriesSpan> Converter::writeStimuli(const SweepPlan& plan,
                                                      const std::map<int32_t, std::string>& electrodeOfTrace,
                                                      const std::map<int32_t, heka::ClampMode>& clampOfTrace) {
    std::map<int32_t, SeriesSpan> byTrace;
    if (electrodeOfTrace.empty()) return byTrace;
    const int32_t g = plan.g, s = plan.s, w = plan.w;
    const std::string& protocol = plan.protocol;
    const double sweepStart = sessionTime(r_.sweepTime(g, s, w));
    for (const heka::StimulusChannel& c : plan.stimuli) {
        checkCancel();
        auto linked = electrodeOfTrace.find(c.linkedTrace);
        // A channel that drives no recorded trace is the first trace's electrode's command.
        const std::string& electrode = linked != electrodeOfTrace.end() ? linked->second : electrodeOfTrace.begin()->second;
        if (auto clamp = clampOfTrace.find(c.linkedTrace); clamp != clampOfTrace.end() && clamp->second == heka::ClampMode::kIZero)
            continue;  // no command reaches a cell at I=0
        if (!(c.interval > 0)) continue;
        SeriesFields f;
        const bool current = c.kind == heka::ClampMode::kCurrentClamp;
        f.type = current ? "CurrentClampStimulusSeries" : "VoltageClampStimulusSeries";
        f.unit = current ? "amperes" : "volts";
        f.description = "the command of output channel " + std::to_string(c.channel) + " (DA " + std::to_string(c.dac) +
                        ") in sweep " + std::to_string(w) + " of series " + std::to_string(s) + " of group " +
                        std::to_string(g) + ", rebuilt from the stimulation protocol";
        f.comments = "protocol: " + utf8FromCp1252(protocol);
        f.stimulusDescription = utf8FromCp1252(protocol);
        f.sweepNumber = plan.sweepNumber;
        f.startingTime = sweepStart + c.start;
        f.rate = 1.0 / c.interval;
        f.electrode = electrode;
        const std::string name = r_.family() == heka::Family::kPulse
                                     ? "P_" + std::to_string(g) + "_" + std::to_string(s) + "_" + sweepDigits(w) + "_stim"
                                     : "P_" + std::to_string(g) + "_" + std::to_string(s) + "_" + sweepDigits(w) + "_" +
                                           std::to_string(c.channel) + "_DA" + std::to_string(c.dac);
        const std::vector<double>& values = c.values;
        if (std::optional<double> quantum = stimulusQuantum(values)) {
            f.conversion = *quantum;
            const double steps = 1.0 / *quantum;
            writeSeries(file_, groups_.presentation, name, f, h5::Type::kInt16, values.size(), options_.compress,
                        [&](uint64_t first, std::span<std::byte> out) {
                            int16_t* p = reinterpret_cast<int16_t*>(out.data());
                            for (size_t i = 0; i < out.size() / sizeof(int16_t); ++i) {
                                const double k = values[first + i] * steps;  // a whole number, within int16
                                p[i] = static_cast<int16_t>(k + (k < 0 ? -0.5 : 0.5));
                            }
                        });
        } else {
            writeSeries(file_, groups_.presentation, name, f, h5::Type::kFloat32, values.size(), options_.compress,
                        [&](uint64_t first, std::span<std::byte> out) {
                            float* p = reinterpret_cast<float*>(out.data());
                            for (size_t i = 0; i < out.size() / sizeof(float); ++i) p[i] = static_cast<float>(values[first + i]);
                        });
        }
        if (c.linkedTrace > 0 && linked != electrodeOfTrace.end())
            byTrace[c.linkedTrace] = {childPath(groups_.presentation, name), static_cast<int64_t>(values.size())};
    }
    return byTrace;
}

void Converter::writeLockIn(const TracePlan& trace) {
    const heka::LockInResult* result = &*trace.lockIn;
    const std::string& name = trace.name;
    const double start = trace.fields.startingTime - trace.info.timeOffset;
    if (!lockin_) {
        lockin_ = file_.typedGroup(groups_.processing, "lockin", "ProcessingModule");
        h5::setAttribute(lockin_->id, "description",
                         "Membrane capacitance (Cm), series conductance (Gs) and membrane conductance (Gm) per "
                         "stimulus cycle, from the lock-in analysis of sine-wave segments");
    }
    const struct {
        const char* suffix;
        const std::vector<double>* values;
        const char* unit;
        const char* what;
    } parts[] = {{"_Cm", &result->cm, "farads", "membrane capacitance"},
                 {"_Gs", &result->gs, "siemens", "series conductance"},
                 {"_Gm", &result->gm, "siemens", "membrane conductance"}};
    for (const auto& p : parts) {
        SeriesFields f;
        f.unit = p.unit;
        f.description = std::string(p.what) + " of " + name + ", one value per sine cycle (NaN where none)";
        f.comments = "lock-in analysis of " + name;
        f.startingTime = start + result->x0;
        f.rate = 1.0 / result->step;
        const std::vector<double>& v = *p.values;
        writeSeries(file_, *lockin_, name + p.suffix, f, h5::Type::kFloat64, v.size(), options_.compress,
                    [&](uint64_t first, std::span<std::byte> out) { std::memcpy(out.data(), v.data() + first, out.size()); });
    }
}

Converter::SweepPlan Converter::planSweep(int32_t g, int32_t s, int32_t w, uint32_t sweepNumber) const {
    SweepPlan plan;
    plan.g = g;
    plan.s = s;
    plan.w = w;
    plan.sweepNumber = sweepNumber;
    plan.protocol = r_.protocol(g, s, w);
    for (int32_t t = 1; t <= r_.traceCount(g, s, w); ++t) plan.traces.push_back(planTrace({g, s, w, t}, sweepNumber, plan.protocol));
    heka::Result<std::vector<heka::StimulusChannel>> channels = r_.stimulus(g, s, w, heka::StimulusUnits::kSI);
    if (channels) plan.stimuli = std::move(channels).value();
    return plan;
}

int64_t Converter::writeSweep(SweepPlan& plan) {
    std::map<int32_t, std::string> electrodeOf;
    std::map<int32_t, heka::ClampMode> clampOf;
    std::map<int32_t, SeriesSpan> responses;
    for (TracePlan& trace : plan.traces) {
        SeriesSpan span = writeTrace(trace);
        if (span.path.empty()) continue;
        responses[trace.ref.trace] = span;
        electrodeOf[trace.ref.trace] = trace.fields.electrode;
        clampOf[trace.ref.trace] = trace.clamp;
    }
    std::map<int32_t, SeriesSpan> stimuli = writeStimuli(plan, electrodeOf, clampOf);
    std::vector<int64_t> rows;
    for (const auto& [t, response] : responses) {
        auto stimulus = stimuli.find(t);
        rows.push_back(tables_.addRecording(electrodeOf[t], stimulus != stimuli.end() ? stimulus->second : SeriesSpan{}, response));
    }
    return rows.empty() ? -1 : tables_.addSimultaneous(rows);
}

void Converter::writePatchClamp() {
    uint32_t sweepNumber = 0;
    for (int32_t g = 1; g <= r_.groupCount(); ++g) {
        std::vector<int64_t> sequentials;
        for (int32_t s = 1; s <= r_.seriesCount(g); ++s) {
            ++summary_.series;
            std::vector<int64_t> simultaneous;
            std::string seriesProtocol;
            for (int32_t w = 1; w <= r_.sweepCount(g, s); ++w) {
                ++summary_.sweeps;
                ++sweepNumber;
                SweepPlan plan = planSweep(g, s, w, sweepNumber);
                if (seriesProtocol.empty()) seriesProtocol = plan.protocol;
                if (int64_t row = writeSweep(plan); row >= 0) simultaneous.push_back(row);
            }
            if (!simultaneous.empty()) sequentials.push_back(tables_.addSequential(simultaneous, utf8FromCp1252(seriesProtocol)));
        }
        if (!sequentials.empty()) {
            int64_t repetition = tables_.addRepetition(sequentials);
            std::string label = utf8FromCp1252(r_.groupLabel(g));
            tables_.addCondition({repetition}, label.empty() ? "group " + std::to_string(g) : label);
        }
    }
    tables_.write(file_, groups_.intracellular);
}

void Converter::writeXChart() {
    bool warned = false;
    for (int32_t g = 1; g <= r_.groupCount(); ++g) {
        ++summary_.series;
        ++summary_.sweeps;
        std::set<std::string> names;
        const double groupStart = sessionTime(r_.sweepTime(g, 1, 1));
        // A time trace that does not tick evenly gives each sample its time: the group's first
        // series holds them, the others link to them.
        const heka::TimeBase times = r_.timeBase(g).value_or(heka::TimeBase{});
        const heka::TraceRef timeRef{g, 1, 1, times.timeTrace};
        const double timeUnit = times.timeTrace > 0 ? r_.trace(timeRef).value_or(heka::TraceInfo{}).unitPrefix : 1;
        std::string timestampsOf;
        for (int32_t t = 1; t <= r_.traceCount(g, 1, 1); ++t) {
            checkCancel();
            const heka::TraceRef ref{g, 1, 1, t};
            std::optional<heka::TraceInfo> info = r_.trace(ref);
            if (!info) stopWith(heka::kErrReadTrace, r_.path() + ": trace " + std::to_string(t) + " of group " + std::to_string(g) + " cannot be read");
            heka::Result<std::vector<heka::MetaField>> note = r_.metadata(ref);
            SeriesFields f;
            f.unit = nwbUnit(info->unit);
            f.conversion = info->scale * info->unitPrefix;  // the Igor waves keep "mV" numbers as "V"
            f.description = utf8FromCp1252(info->label) + ": trace " + std::to_string(t) + " of X-Chart group " + std::to_string(g);
            f.comments = note ? noteLines(*note) : "";
            f.startingTime = groupStart + info->timeOffset;
            if (info->interval > 0) {
                f.rate = 1.0 / info->interval;
            } else if (times.timeTrace > 0) {
                f.description += "; times: those of the group's time trace t, which does not tick evenly";
                if (!timestampsOf.empty()) {
                    f.timestampsOf = timestampsOf;
                } else {
                    f.timestamps = [&](uint64_t first, std::span<double> out) {
                        readTimes(timeRef, first, out);
                        for (double& v : out) v = groupStart + v * timeUnit;
                    };
                }
            } else {
                // Without a time trace the time base is the sample number, as the Igor waves
                // have it.
                f.rate = 1.0;
                f.description += "; time base: sample numbers (the group has no time trace t)";
                if (!warned) summary_.warnings.push_back("X-Chart groups without a time trace t: their rates are 1 sample per second (sample numbers)");
                warned = true;
            }
            // The Igor wave's name (the letters and digits of the trace's), with the group.
            std::string letters;
            for (char c : info->label)
                if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) letters += c;
            std::string name = "XC_" + std::to_string(g) + "_" + letters;
            if (!names.insert(name).second) name += "_" + std::to_string(t);
            writeSeries(file_, groups_.acquisition, name, f, h5::Type::kFloat32,
                        static_cast<uint64_t>(std::max<int64_t>(info->points, 0)), options_.compress,
                        [&](uint64_t first, std::span<std::byte> out) { read(ref, *info, first, out); });
            if (f.timestamps) timestampsOf = childPath(groups_.acquisition, name);
            ++summary_.traces;
        }
    }
}

void Converter::writeAll(SessionFields session) {
    // Files on other threads take turns by whole files: HDF5 serialises its calls anyway, and
    // files that take turns sweep by sweep push each other's metadata out of the caches (a
    // third slower in all at four files). The lock is let go where no library call is made:
    // deflating chunks and reading long traces.
    h5::Lock wholeFile;
    groups_ = writeSession(file_, session);
    if (r_.family() == heka::Family::kXChart) writeXChart();
    else writePatchClamp();
    file_.writeSchema();
}

// A key for the objects' ids, from what the recording says of itself before its samples are
// read: two recordings differ in it unless their trees match to the sweep times.
std::string idKey(const heka::Recording& r) {
    Sha256 sha;
    auto add = [&](std::string_view s) {
        sha.update(s);
        sha.update(std::string_view("\0", 1));
    };
    auto addNumber = [&](double v) { add(std::string_view(reinterpret_cast<const char*>(&v), sizeof v)); };
    add(heka::familyName(r.family()));
    add(r.version());
    addNumber(static_cast<double>(r.dataBytes()));
    addNumber(r.startTime());
    for (int32_t g = 1; g <= r.groupCount(); ++g) {
        add(r.groupLabel(g));
        for (int32_t s = 1; s <= r.seriesCount(g); ++s)
            for (int32_t w = 1; w <= r.sweepCount(g, s); ++w) {
                addNumber(r.sweepTime(g, s, w));
                addNumber(r.traceCount(g, s, w));
            }
    }
    return hexText(sha.finish());
}

std::string sessionDescription(const heka::Recording& r) {
    std::string path = r.path();
    size_t slash = path.find_last_of('/');
    std::string out = std::string(heka::familyName(r.family())) + " recording " +
                      utf8FromFileSystem(slash == std::string::npos ? path : path.substr(slash + 1)) + ":";
    for (int32_t g = 1; g <= r.groupCount(); ++g) {
        std::string label = utf8FromCp1252(r.groupLabel(g));
        out += (g > 1 ? "; " : " ") + std::string("group ") + std::to_string(g) + (label.empty() ? "" : " \"" + label + "\"") +
               " (" + std::to_string(r.seriesCount(g)) + (r.seriesCount(g) == 1 ? " series)" : " series)");
    }
    if (r.groupCount() == 0) out += " no groups";
    return out;
}

// What opening met and went on from, as the sidecar's warnings.
std::string noticeText(const heka::Notice& n) {
    switch (n.kind) {
        case heka::Notice::Kind::kAmbiguousName:
            return n.path + ": no such file, and " + (n.alternatives.size() == 2 ? n.alternatives[0] + " and " + n.alternatives[1] : "several files") +
                   " could stand for it";
        case heka::Notice::Kind::kCannotOpen: return n.path + ": cannot be opened";
        case heka::Notice::Kind::kOverBudget:
            return n.path + ": not read, over the memory budget: the tree would take more than " + std::to_string(n.budgetMB) +
                   " MB for " + std::to_string(n.fileBytes) + " bytes";
        case heka::Notice::Kind::kOutOfMemory: return n.path + ": not read, out of memory";
    }
    return n.path;
}

std::string isoAtUtc(const TimeZone& zone, double utc) {
    int32_t offset = zone.offsetAtUtc(static_cast<int64_t>(std::floor(utc)));
    return isoTime(utc + offset, offset);
}

}  // namespace

heka::Result<Summary> write(const heka::Recording& recording, const std::string& path, const Options& options) {
    // Without its data file a recording would convert to a file without its samples.
    if (heka::Status data = recording.dataStatus(); !data.ok()) return data;
    Summary summary;
    for (const heka::Notice& n : recording.notices()) summary.warnings.push_back(utf8FromFileSystem(noticeText(n)));
    summary.timeZone = options.timeZone.empty() ? TimeZone::machineZoneName() : options.timeZone;
    heka::Result<TimeZone> zone = TimeZone::load(summary.timeZone);
    if (!zone) return zone.status();

    heka::Result<PendingFile> pending = PendingFile::beside(path);
    if (!pending) return pending.status();

    // The input's hash, read while the samples are converted.
    std::function<heka::Result<std::string>()> inputSha256 = options.inputSha256;
    std::future<heka::Result<std::string>> hashing;
    if (!inputSha256) {
        hashing = std::async(std::launch::async, [&] { return fileSha256(recording.path(), nullptr, options.cancel); });
        inputSha256 = [&] { return hashing.get(); };
    }
    try {
        const double local = recording.startTime() + kHekaEpoch;
        const int32_t offset = zone->offsetAtLocal(static_cast<int64_t>(std::floor(local)));
        const double created = options.creationTime
                                   ? static_cast<double>(*options.creationTime)
                                   : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        SessionFields session;
        session.sessionDescription = sessionDescription(recording);
        session.sessionStart = isoTime(local, offset);
        session.createDate = isoAtUtc(*zone, std::floor(created));
        session.experimentDescription =
            std::string(heka::familyName(recording.family())) + " " + utf8FromCp1252(std::string(recording.version()));
        session.sourceScript = "velmora convert (Velmora " VELMORA_NWB_VERSION ")";
        session.sourceScriptName = "velmora";
        NwbFile file(pending->path(), idKey(recording), true);
        Converter(recording, file, options, summary).writeAll(session);
        heka::Result<std::string> sha = inputSha256();
        if (!sha) throw Stop{sha.status()};
        summary.inputSha256 = *sha;
        h5::writeText(file.root().id, "identifier", "sha256:" + *sha);
        file.close();
    } catch (const Stop& stop) {
        if (hashing.valid()) hashing.wait();
        if (options.cancel && options.cancel->load())
            return heka::Status::failure(kErrInterrupted, recording.path() + ": interrupted");
        return stop.status;
    } catch (const h5::Error& e) {
        if (hashing.valid()) hashing.wait();
        return heka::Status::failure(kErrWrite, path + ": " + e.what());
    } catch (const std::bad_alloc&) {
        if (hashing.valid()) hashing.wait();
        return heka::Status::failure(heka::kOutOfMemory, path + ": out of memory");
    }
    if (heka::Status s = pending->commit(); !s.ok()) return s;
    return summary;
}

}  // namespace nwb
