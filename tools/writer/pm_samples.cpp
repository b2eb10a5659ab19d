// Ready-made PatchMaster recordings: the small test fixture, the demo, the benchmark tree and
// the fuzz seeds.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "src/heka/core/samples.h"
#include "src/heka/pm/records.h"
#include "tools/writer/pm_writer.h"

namespace pm = heka::pm;

namespace pmwriter {
namespace {

// Seconds since 1990 of 2026-03-02 10:00:00, the demo's recording day.
constexpr double kDay = 1140861600.0;

// Deterministic noise: the same fixture on every machine.
struct Noise {
    uint32_t state = 12345;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (double(state >> 8) / double(1u << 24)) - 0.5;
    }
};

struct Protocol {
    std::string name;
    double sampleInterval = 1e-4;
    int32_t sweeps = 1;
    double holding = -0.07;
    struct Seg {
        uint8_t segmentClass = pm::kSegmentConstant;
        double voltage = -0.07, duration = 0.01;
        double dvFactor = 1, dvIncrement = 0, dtFactor = 1, dtIncrement = 0;
        uint8_t vMode = 0, tMode = 0;
        int32_t voltageSource = 0;
    };
    std::vector<Seg> segments;
    bool lockIn = false;
    double sineCycle = 0, sineAmplitude = 0;
};

Node stimulationNode(const Protocol& p) {
    Node stim;
    stim.set("name", p.name)
        .set("dataStartSegment", int64_t(1))
        .set("dataStartTime", 0.0)
        .set("sampleInterval", p.sampleInterval)
        .set("sweepCount", int64_t(p.sweeps))
        .set("numLeaks", int64_t(0))
        .set("lockInFlag", int64_t(p.lockIn ? 1 : 0));
    Node& ch = stim.add(Node{});
    ch.set("linkedTrace", int64_t(1))
        .set("linkFlag", int64_t(1))
        .set("daNumber", int64_t(0))
        .set("outputKind", int64_t(pm::kOutputAnalog))
        .set("holding", p.holding)
        .set("sineCycle", p.sineCycle)
        .set("sineAmplitude", p.sineAmplitude)
        .set("lockInReversal", 0.0)
        .set("lockInSkipCycles", int64_t(p.lockIn ? 2 : 0));
    for (const Protocol::Seg& s : p.segments) {
        Node& seg = ch.add(Node{});
        seg.set("segmentClass", int64_t(s.segmentClass))
            .set("storeFlag", int64_t(1))
            .set("voltageIncMode", int64_t(s.vMode))
            .set("durationIncMode", int64_t(s.tMode))
            .set("voltage", s.voltage)
            .set("voltageSource", int64_t(s.voltageSource))
            .set("deltaVFactor", s.dvFactor)
            .set("deltaVIncrement", s.dvIncrement)
            .set("duration", s.duration)
            .set("deltaTFactor", s.dtFactor)
            .set("deltaTIncrement", s.dtIncrement);
    }
    return stim;
}

// Command voltage of protocol p at sweep position `sweep` (1-based), one value per sample.
std::vector<double> command(const Protocol& p, int sweep) {
    std::vector<double> v;
    double level = p.holding;
    for (const Protocol::Seg& s : p.segments) {
        double u = s.dvFactor == 1 && s.dvIncrement == 0
                       ? s.voltage
                       : s.voltage * std::pow(s.dvFactor, sweep - 1) + (sweep - 1) * s.dvIncrement;
        double d = s.dtFactor == 1 && s.dtIncrement == 0
                       ? s.duration
                       : s.duration * std::pow(s.dtFactor, sweep - 1) + (sweep - 1) * s.dtIncrement;
        int n = int(std::lround(d / p.sampleInterval));
        for (int i = 0; i < n; ++i) {
            double t = i * p.sampleInterval;
            switch (s.segmentClass) {
                case pm::kSegmentRamp: v.push_back(level + (u - level) * i / n); break;
                case pm::kSegmentConstSine:
                    v.push_back(u + p.sineAmplitude * std::sin(6.2831853 * t / p.sineCycle));
                    break;
                default: v.push_back(u);
            }
        }
        level = u;
    }
    return v;
}

// Membrane current of a simple cell (Rs in series with Rm || Cm) for a command, amperes.
std::vector<double> cellCurrent(const std::vector<double>& vcmd, double dt, Noise& noise) {
    const double rs = 10e6, rm = 500e6, cm = 20e-12;
    std::vector<double> i(vcmd.size());
    double vm = vcmd.empty() ? 0 : vcmd[0] * rm / (rs + rm);
    for (size_t k = 0; k < vcmd.size(); ++k) {
        double current = (vcmd[k] - vm) / rs;
        vm += dt * (current - vm / rm) / cm;
        i[k] = current + 2e-12 * noise.next();
    }
    return i;
}

Node amplifierStateNode(double holding) {
    Node state;
    state.set("amplifierState.holdingPotential", holding)
        .set("amplifierState.useAmplifierHolding", int64_t(0))
        .set("amplifierState.rsFraction", 0.7)
        .set("amplifierState.rsOn", int64_t(1))
        .set("amplifierState.cFastAmp1", 3e-12)
        .set("amplifierState.cFastAmp2", 0.5e-12)
        .set("amplifierState.vOffset", 0.002)
        .set("amplifierState.liquidJunction", 0.01)
        .set("amplifierState.filterFrequency", 2900.0)
        .set("amplifierState.amplifierKind", int64_t(0))
        .set("lockInParams.phase", 12.5)
        .set("lockInParams.extCalPhase", 10.0)
        .set("lockInParams.extCalAttenuation", 0.9)
        .set("lockInParams.extCalValid", int64_t(0));
    return state;
}

struct SeriesPlan {
    std::string label, comment;
    int stimulation;  // 1-based
    Protocol protocol;
    uint8_t currentFormat = kInt16Samples;
    uint8_t voltageFormat = kFloat32Samples;
    int32_t interleaveBlock = 0;
    bool bigEndianSamples = false;
};

// Builds a recording from plans: one group per entry of `groups`, each a list of series.
Recording build(const std::vector<std::vector<SeriesPlan>>& groups,
                const std::vector<Protocol>& protocols, bool bigEndian, int maxPoints) {
    Recording rec;
    rec.bigEndian = bigEndian;
    rec.bundleBigEndian = bigEndian;
    rec.pulse.set("versionName", std::string("v2x91 velmora demo")).set("startTime", kDay);
    for (const Protocol& p : protocols) rec.stim.add(stimulationNode(p));
    Node amp;
    Node sol;
    sol.add(Node{}).set("solutionName", std::string("K-gluconate internal")).add(Node{});
    sol.add(Node{}).set("solutionName", std::string("Ringer bath")).add(Node{});
    Noise noise;
    double clock = 0;
    int32_t traceCount = 0;
    size_t mostSeries = 0;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        Node& group = rec.pulse.add(Node{});
        group.set("label", "Cell " + std::to_string(gi + 1)).set("text", std::string("demo cell"));
        mostSeries = std::max(mostSeries, groups[gi].size());
        for (const SeriesPlan& plan : groups[gi]) {
            Node& series = group.add(Node{});
            series.set("label", plan.label)
                .set("comment", plan.comment)
                .set("time", kDay + clock)
                .set("userParamValue[0]", 1.5)
                .set("userParamName[0]", std::string("Pressure"))
                .set("userParamUnit[0]", std::string("kPa"))
                .set("amplifierState.holdingPotential", plan.protocol.holding)
                .set("amplifierState.rsFraction", 0.6)
                .set("lockInParams.phase", 8.0);
            const Protocol& p = plan.protocol;
            for (int w = 1; w <= p.sweeps; ++w) {
                Node& sweep = series.add(Node{});
                sweep.interleaveBlock = plan.interleaveBlock;
                sweep.set("label", "Sweep " + std::to_string(w))
                    .set("stimulusIndex", int64_t(plan.stimulation))
                    .set("stimSweepNumber", int64_t(w))
                    .set("time", kDay + clock)
                    .set("timer", clock)
                    .set("temperature", 22.5)
                    .set("digitalIn", int64_t(0x3))
                    .set("digitalOut", int64_t(0x10));
                clock += 2.0;
                std::vector<double> v = command(p, w);
                if (maxPoints > 0 && v.size() > size_t(maxPoints)) v.resize(size_t(maxPoints));
                std::vector<double> cur = cellCurrent(v, p.sampleInterval, noise);
                uint16_t kind = plan.bigEndianSamples ? 0 : pm::kDataLittleEndian;
                const double iScale = 1e-12 / 16;  // raw int units per ampere
                for (int t = 0; t < 2; ++t) {
                    Node& trace = sweep.add(Node{});
                    bool current = t == 0;
                    uint8_t format = current ? plan.currentFormat : plan.voltageFormat;
                    double scaler = current ? iScale : (format <= kInt32Samples ? 1e-4 : 1.0);
                    trace.set("label", std::string(current ? "Imon-1" : "Vmon-1"))
                        .set("traceCount", int64_t(++traceCount))
                        .set("dataFormat", int64_t(format))
                        .set("dataKind", int64_t(kind))
                        .set("dataScaler", scaler)
                        .set("timeOffset", 0.0)
                        .set("zeroOffset", 0.0)
                        .set("yUnit", std::string(current ? "A" : "V"))
                        .set("xInterval", p.sampleInterval)
                        .set("recordingMode", int64_t(3))
                        .set("amplifierIndex", int64_t(1))
                        .set("linkedStimChannel", int64_t(1))
                        .set("bandwidth", 2900.0)
                        .set("cSlow", 20e-12)
                        .set("seriesConductance", 1e-7)
                        .set("rsValue", 10e6)
                        .set("internalSolution", int64_t(1))
                        .set("externalSolution", int64_t(2))
                        .set("averageCount", int64_t(1));
                    const std::vector<double>& values = current ? cur : v;
                    for (double x : values) trace.samples.push_back(x / scaler);
                }
            }
        }
    }
    for (size_t s = 0; s < mostSeries; ++s) amp.add(Node{}).add(amplifierStateNode(-0.07));
    rec.amplifier = amp;
    rec.solutions = sol;
    return rec;
}

Protocol ivProtocol(int sweeps) {
    Protocol p;
    p.name = "IV";
    p.sweeps = sweeps;
    p.segments = {{pm::kSegmentConstant, -0.07, 0.01},
                  {pm::kSegmentConstant, -0.08, 0.05, 1, 0.01},
                  {pm::kSegmentConstant, -0.07, 0.02}};
    return p;
}

Protocol rampProtocol() {
    Protocol p;
    p.name = "Ramp";
    p.sweeps = 3;
    p.segments = {{pm::kSegmentConstant, -0.07, 0.01},
                  {pm::kSegmentRamp, 0.05, 0.1},
                  {pm::kSegmentConstant, -0.07, 0.01}};
    return p;
}

Protocol sineProtocol() {
    Protocol p;
    p.name = "Sine";
    p.sweeps = 2;
    p.sampleInterval = 2e-5;
    p.lockIn = true;
    p.sineCycle = 1e-3;
    p.sineAmplitude = 0.01;
    p.segments = {{pm::kSegmentConstant, -0.07, 0.005},
                  {pm::kSegmentConstSine, -0.07, 0.1}};
    return p;
}

Protocol stepDurationProtocol() {
    Protocol p;
    p.name = "Steps";
    p.sweeps = 4;
    p.segments = {{pm::kSegmentConstant, -0.07, 0.005},
                  {pm::kSegmentConstant, -0.02, 0.01, 1, 0, 1, 0.005, 0, 5},
                  {pm::kSegmentConstant, -0.07, 0.01}};
    return p;
}

}  // namespace

Recording smallRecording(bool bigEndian) {
    Protocol iv = ivProtocol(2);
    Protocol steps = stepDurationProtocol();
    steps.sweeps = 3;
    std::vector<std::vector<SeriesPlan>> groups = {
        {{"IV", "first series", 1, iv}, {"Steps", "second series", 2, steps, kInt32Samples,
                                          kFloat64Samples}}};
    return build(groups, {iv, steps}, bigEndian, 16);
}

Recording demoRecording(bool bigEndian) {
    Protocol iv = ivProtocol(10);
    Protocol ramp = rampProtocol();
    Protocol sine = sineProtocol();
    Protocol steps = stepDurationProtocol();
    std::vector<std::vector<SeriesPlan>> groups = {
        {{"IV", "steps from -80 mV by 10 mV", 1, iv},
         {"Ramp", "ramp to +50 mV", 2, ramp},
         {"Sine", "1 kHz sine for the lock-in", 3, sine}},
        {{"IV", "second cell", 1, iv, kInt32Samples, kFloat64Samples, 512, true},
         {"Steps", "longer steps each sweep", 4, steps, kFloat32Samples, kInt16Samples}},
    };
    return build(groups, {iv, ramp, sine, steps}, bigEndian, 0);
}

std::vector<unsigned char> bigPulseTreeBytes(int64_t traces, bool bigEndian) {
    constexpr int64_t kTracesPerSweep = 2, kSweepsPerSeries = 10, kSeriesPerGroup = 10;
    constexpr int64_t kPerGroup = kTracesPerSweep * kSweepsPerSeries * kSeriesPerGroup;
    const int64_t groups = (traces + kPerGroup - 1) / kPerGroup;
    // The header and root come from the generic writer; the rest repeats one record per level.
    Node root;
    root.set("versionName", std::string("bench")).set("startTime", kDay);
    root.countOverride = groups;
    std::vector<unsigned char> out = treeBytes(root, pulseLevels(), bigEndian);
    std::vector<unsigned char> group =
        recordBytes(pm::kGroupLayout, {{"label", std::string("group")}}, bigEndian);
    std::vector<unsigned char> series =
        recordBytes(pm::kSeriesLayout, {{"label", std::string("series")}}, bigEndian);
    std::vector<unsigned char> sweep =
        recordBytes(pm::kSweepLayout, {{"stimulusIndex", int64_t(1)}}, bigEndian);
    std::vector<unsigned char> trace = recordBytes(
        pm::kTraceLayout,
        {{"label", std::string("Imon-1")}, {"dataPoints", int64_t(1000)}, {"xInterval", 1e-4}},
        bigEndian);
    auto append = [&](const std::vector<unsigned char>& record, int64_t children) {
        out.insert(out.end(), record.begin(), record.end());
        unsigned char count[4];
        int32_t n = int32_t(children);
        std::memcpy(count, &n, 4);
        if (bigEndian) std::reverse(count, count + 4);
        out.insert(out.end(), count, count + 4);
    };
    auto put32 = [&](std::vector<unsigned char>& record, size_t at, int64_t value) {
        int32_t v = int32_t(value);
        std::memcpy(&record[at], &v, 4);
        if (bigEndian) std::reverse(record.begin() + long(at), record.begin() + long(at) + 4);
    };
    out.reserve(out.size() + size_t(traces) * (trace.size() + 4) * 11 / 10 + 4096);
    int64_t made = 0;
    for (int64_t g = 0; g < groups; ++g) {
        int64_t left = traces - made;
        int64_t seriesHere = std::min(kSeriesPerGroup, (left + 19) / 20);
        append(group, seriesHere);
        for (int64_t s = 0; s < seriesHere; ++s) {
            int64_t sweepsHere = std::min(kSweepsPerSeries, (traces - made + 1) / 2);
            append(series, sweepsHere);
            for (int64_t w = 0; w < sweepsHere; ++w) {
                int64_t tracesHere = std::min(kTracesPerSweep, traces - made);
                put32(sweep, 44, w + 1);
                append(sweep, tracesHere);
                for (int64_t t = 0; t < tracesHere; ++t, ++made) {
                    put32(trace, 40, made * 2000);
                    append(trace, 0);
                }
            }
        }
    }
    return out;
}

void writeBigBundle(const std::string& path, int64_t traces, int64_t points, int64_t filled) {
    constexpr int64_t kHeader = 256, kSweepsPerSeries = 500;
    const int64_t sampleBytes = traces * points * 2;
    Recording rec;
    rec.pulse.set("versionName", std::string("bench")).set("startTime", kDay);
    Node& group = rec.pulse.add(Node{});
    group.set("label", std::string("Cell"));
    for (int64_t made = 0; made < traces;) {
        Node& series = group.add(Node{});
        for (int64_t w = 0; w < kSweepsPerSeries && made < traces; ++w) {
            Node& sweep = series.add(Node{});
            sweep.set("stimulusIndex", int64_t(1)).set("stimSweepNumber", w + 1);
            for (int t = 0; t < 2 && made < traces; ++t, ++made)
                sweep.add(Node{})
                    .set("label", std::string(t == 0 ? "Imon-1" : "Vmon-1"))
                    .set("dataKind", int64_t(pm::kDataLittleEndian))
                    .set("dataFormat", int64_t(kInt16Samples))
                    .set("dataScaler", 3.125e-13)
                    .set("xInterval", 2e-5)
                    .set("yUnit", std::string("A"))
                    .set("dataPoints", points)
                    .set("dataOffset", kHeader + made * points * 2)
                    .set("linkedStimChannel", int64_t(1));
        }
    }
    Protocol bench;
    bench.name = "Bench";
    bench.sampleInterval = 2e-5;
    bench.segments = {{pm::kSegmentConstant, -0.07, 0.5}};
    rec.stim.add(stimulationNode(bench));
    const std::vector<unsigned char> pul = treeBytes(rec.pulse, pulseLevels(), false);
    const std::vector<unsigned char> pgf = treeBytes(rec.stim, stimLevels(), false);
    if (kHeader + sampleBytes + int64_t(pul.size() + pgf.size()) > INT32_MAX)
        throw std::invalid_argument("the bundle would not fit 32-bit offsets");

    std::vector<unsigned char> header(kHeader, 0);
    auto put32 = [&](size_t at, int64_t v) {
        for (int i = 0; i < 4; ++i) header[at + size_t(i)] = static_cast<unsigned char>(uint64_t(v) >> (8 * i));
    };
    std::memcpy(header.data(), "DAT2", 4);
    std::memcpy(header.data() + 8, "bench", 5);
    put32(48, 3);
    header[52] = 1;  // little-endian
    const int64_t items[3][2] = {{kHeader, sampleBytes},
                                 {kHeader + sampleBytes, int64_t(pul.size())},
                                 {kHeader + sampleBytes + int64_t(pul.size()), int64_t(pgf.size())}};
    const char* extensions[3] = {".dat", ".pul", ".pgf"};
    for (size_t i = 0; i < 3; ++i) {
        put32(64 + 16 * i, items[i][0]);
        put32(68 + 16 * i, items[i][1]);
        std::memcpy(header.data() + 72 + 16 * i, extensions[i], 4);
    }

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    // One block of noise, repeated: writing is what takes the time.
    Noise noise;
    std::vector<int16_t> chunk(size_t{1} << 20);
    for (int16_t& v : chunk) v = static_cast<int16_t>(noise.next() * 60000);
    for (int64_t left = std::min(filled, traces) * points; ok && left > 0;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, int64_t(chunk.size())));
        ok = std::fwrite(chunk.data(), 2, n, f) == n;
        left -= int64_t(n);
    }
    ok = ok && fseeko(f, static_cast<off_t>(items[1][0]), SEEK_SET) == 0;
    ok = ok && std::fwrite(pul.data(), 1, pul.size(), f) == pul.size();
    ok = ok && std::fwrite(pgf.data(), 1, pgf.size(), f) == pgf.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
}

int writeFuzzSeeds(const std::string& target, const std::string& dir) {
    if (target != "pm_tree" && target != "pm_bundle") return 0;
    try {
        std::filesystem::create_directories(dir);
        auto path = [&](const std::string& name) {
            return (std::filesystem::path(dir) / name).string();
        };
        Recording little = smallRecording(false);
        Recording big = smallRecording(true);
        big.bundleBigEndian = true;
        Recording odd = smallRecording(false);
        odd.pulseSizes = {500, 100, 1400, 120, 300};
        odd.stimSizes = {584, 260, 380, 90};
        for (Node& g : odd.pulse.children) g.children.resize(1);
        // Seeds of about a megabyte: thousands of records, where a walk that is not linear or
        // an image that is not bounded shows.
        if (target == "pm_tree") {
            int n = 0;
            for (Recording* r : {&little, &big, &odd}) {
                Images im = recordingImages(*r);
                std::string stem = "seed" + std::to_string(n++);
                writeFile(path(stem + ".pul"), im.pul);
                writeFile(path(stem + ".pgf"), im.pgf);
                writeFile(path(stem + ".amp"), im.amp);
                writeFile(path(stem + ".sol"), im.sol);
            }
            writeFile(path("large.pul"), bigPulseTreeBytes(2500, true));
            Node stim;
            const Node protocols = little.stim;
            while (stim.children.size() < 400)
                for (const Node& p : protocols.children) stim.add(p);
            writeFile(path("large.pgf"), treeBytes(stim, stimLevels(), false));
        } else {
            int n = 0;
            Recording bare = smallRecording(false);
            bare.amplifier.reset();
            bare.solutions.reset();
            Recording large = smallRecording(false);
            Node& cell = large.pulse.children[0];
            const std::vector<Node> series = cell.children;
            while (cell.children.size() < 300)
                for (const Node& s : series) cell.add(s);
            for (Recording* r : {&little, &big, &odd, &bare, &large}) {
                for (Node& g : r->pulse.children)
                    for (Node& s : g.children)
                        for (Node& w : s.children)
                            for (Node& t : w.children) t.samples.resize(std::min<size_t>(t.samples.size(), 4));
                writeFile(path("seed" + std::to_string(n++) + ".dat"), recordingImages(*r).dat);
            }
            writeFile(path("dat1.dat"), {'D', 'A', 'T', '1', 0, 0, 0, 0});
        }
    } catch (const std::exception&) {
        return -1;
    }
    return 1;
}

int writeDemo(const std::string& dir) {
    try {
        writeRecording(demoRecording(false), dir, "demo");
        writeRecording(demoRecording(true), dir, "demo_big");
        Recording files = demoRecording(false);
        files.bundle = false;
        writeRecording(files, dir, "demo_files");
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

}  // namespace pmwriter
