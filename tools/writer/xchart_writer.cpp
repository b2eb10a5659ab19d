#include "tools/writer/xchart_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr int kTraces = 17;

// Puts a number at offset in the given byte order; fields beyond a short record are left out.
template <typename T>
void put(std::vector<unsigned char>& record, size_t offset, T value, bool big) {
    if (offset + sizeof(T) > record.size()) return;
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (big) std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(record.data() + offset, bytes, sizeof(T));
}

void putText(std::vector<unsigned char>& record, size_t offset, size_t width,
             const std::string& text) {
    size_t n = std::min(width, text.size());
    if (offset + n > record.size()) n = offset < record.size() ? record.size() - offset : 0;
    std::memcpy(record.data() + offset, text.data(), n);
}

// Resize and copy rather than insert: g++ 12 at -O3 warns falsely (-Warray-bounds) here.
void append(std::vector<unsigned char>& out, const std::vector<unsigned char>& piece) {
    if (piece.empty()) return;
    size_t at = out.size();
    out.resize(at + piece.size());
    std::memcpy(out.data() + at, piece.data(), piece.size());
}

std::vector<unsigned char> count32(uint32_t n, bool big) {
    std::vector<unsigned char> bytes(4);
    put(bytes, 0, n, big);
    return bytes;
}

bool hasSamples(const XcTracePlan& t) { return t.dataFlag != 0 && t.source > 0; }

size_t groupDataSize(const XcGroupPlan& g) {
    size_t size = kTraces;
    for (const XcTracePlan& t : g.traces)
        if (hasSamples(t)) size += size_t(std::max(g.points, 0)) * 4;
    return size;
}

int32_t dataStartOf(const XcRecordingPlan& recording, size_t index) {
    const XcGroupPlan& g = recording.groups[index];
    if (g.dataStart) return *g.dataStart;
    size_t at = recording.dataLeadIn;
    for (size_t k = 0; k < index; ++k) at += groupDataSize(recording.groups[k]);
    return static_cast<int32_t>(at);
}

}  // namespace

std::vector<unsigned char> XcTreeBytes(const XcRecordingPlan& recording) {
    const bool big = recording.bigEndian;
    std::vector<unsigned char> out;
    std::vector<unsigned char> header(20, 0);
    std::memcpy(header.data(), big ? "Tree" : "eerT", 4);
    put<int32_t>(header, 4, 3, big);
    put(header, 8, recording.rootSize, big);
    put(header, 12, recording.groupSize, big);
    put(header, 16, recording.traceSize, big);
    append(out, header);

    std::vector<unsigned char> root(size_t(std::max(recording.rootSize, 0)), 0);
    putText(root, 0, 22, recording.version);
    put<int16_t>(root, 532, recording.groupCount.value_or(int16_t(recording.groups.size())), big);
    append(out, root);
    append(out, count32(uint32_t(recording.groups.size()), big));

    for (size_t gi = 0; gi < recording.groups.size(); ++gi) {
        const XcGroupPlan& g = recording.groups[gi];
        std::vector<unsigned char> rec(size_t(std::max(recording.groupSize, 0)), 0);
        for (size_t c = 0; c < g.comments.size() && c < 8; ++c) putText(rec, c * 80, 80, g.comments[c]);
        for (size_t p = 0; p < g.parameters.size() && p < 9; ++p)
            putText(rec, 858 + p * 12, 12, g.parameters[p]);
        put<int32_t>(rec, 1076, g.pointsInTree.value_or(g.points), big);
        put<int32_t>(rec, 1080, dataStartOf(recording, gi), big);
        if (rec.size() > 1089) rec[1089] = g.bigEndianSamples ? 0 : 1;
        put<double>(rec, 1092, g.startTime, big);
        append(out, rec);
        append(out, count32(kTraces, big));

        for (int i = 0; i < kTraces; ++i) {
            std::vector<unsigned char> tr(size_t(std::max(recording.traceSize, 0)), 0);
            if (size_t(i) < g.traces.size()) {
                const XcTracePlan& t = g.traces[size_t(i)];
                if (!tr.empty()) tr[0] = static_cast<unsigned char>(t.source);
                putText(tr, 22, 12, t.name);
                putText(tr, 34, 12, t.unit);
                put<int16_t>(tr, 66, t.display, big);
                if (tr.size() > 78) tr[78] = t.autoZeroOn ? 1 : 0;
                put<float>(tr, 80, t.autoZero, big);
            }
            append(out, tr);
            append(out, count32(0, big));
        }
    }
    return out;
}

std::vector<unsigned char> XcDataBytes(const XcRecordingPlan& recording) {
    std::vector<unsigned char> out(recording.dataLeadIn, 0xEE);
    for (size_t gi = 0; gi < recording.groups.size(); ++gi) {
        const XcGroupPlan& g = recording.groups[gi];
        size_t start = size_t(std::max(dataStartOf(recording, gi), 0));
        if (out.size() < start) out.resize(start, 0xEE);
        out.resize(start);
        for (int i = 0; i < kTraces; ++i) {
            const XcTracePlan* t = size_t(i) < g.traces.size() ? &g.traces[size_t(i)] : nullptr;
            out.push_back(t ? t->dataFlag : 0);
            if (!t || !hasSamples(*t)) continue;
            for (int32_t k = 0; k < g.points; ++k) {
                uint32_t bits = 0;
                if (!t->bits.empty()) {
                    bits = size_t(k) < t->bits.size() ? t->bits[size_t(k)] : 0;
                } else if (size_t(k) < t->samples.size()) {
                    bits = std::bit_cast<uint32_t>(t->samples[size_t(k)]);
                }
                std::vector<unsigned char> sample(4);
                put(sample, 0, bits, g.bigEndianSamples);
                append(out, sample);
            }
        }
    }
    return out;
}

bool WriteXcRecording(const std::string& stem, const XcRecordingPlan& recording) {
    auto write = [](const std::string& path, const std::vector<unsigned char>& bytes) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(f);
    };
    return write(stem + ".tree", XcTreeBytes(recording)) && write(stem + ".grp", XcDataBytes(recording));
}

XcTracePlan XcTrace(int8_t source, std::string name, std::string unit, int16_t display) {
    XcTracePlan t;
    t.source = source;
    t.name = std::move(name);
    t.unit = std::move(unit);
    t.display = display;
    return t;
}

XcTracePlan XcTimeTrace(int8_t source, int32_t points, double interval) {
    XcTracePlan t = XcTrace(source, "t", "s", 0);
    t.samples.resize(size_t(std::max(points, 0)));
    for (size_t k = 0; k < t.samples.size(); ++k) t.samples[k] = float(double(k) * interval);
    return t;
}

XcRecordingPlan XcDemoRecording() {
    XcRecordingPlan recording;
    recording.version = "v2.0.1 demo";
    XcGroupPlan g1;
    g1.comments = {"Demo cell 1", "bath: ringer"};
    g1.parameters = {"Imon", "Vmon", "t"};
    g1.points = 64;
    g1.startTime = 1104541200.25;  // 2025-01-01 01:00:00.25 in UTC
    XcTracePlan imon = XcTrace(1, "I-mon", "pA", 1);
    XcTracePlan vmon = XcTrace(2, "V-mon", "mV", 2);
    vmon.autoZeroOn = true;
    vmon.autoZero = -0.0125f;
    XcTracePlan time = XcTimeTrace(3, g1.points, 0.01);
    for (int k = 0; k < g1.points; ++k) {
        imon.samples.push_back(float(k % 16) * 2.5f - 20.0f);
        vmon.samples.push_back(-70.0f + float(k) * 0.5f);
    }
    vmon.samples[10] = std::bit_cast<float>(0x72FC6F6Cu);  // a gap in the recording
    g1.traces = {imon, vmon, time};
    XcGroupPlan g2 = g1;
    g2.comments = {"Demo cell 2"};
    g2.startTime += 600;
    g2.bigEndianSamples = true;
    recording.groups = {g1, g2};
    return recording;
}

XcRecordingPlan XcUnevenRecording() {
    XcRecordingPlan recording = XcDemoRecording();
    recording.version = "v2.0.1 uneven";
    XcGroupPlan& paused = recording.groups[0];
    paused.comments = {"Paused cell"};
    std::vector<float>& times = paused.traces[2].samples;
    for (size_t k = times.size() / 2; k < times.size(); ++k) times[k] += 2.5f;  // a pause of 2.5 s
    XcGroupPlan& timeless = recording.groups[1];
    timeless.comments = {"No time trace"};
    timeless.parameters.pop_back();
    timeless.traces.pop_back();
    return recording;
}

std::vector<unsigned char> XcJoinForFuzz(const std::vector<unsigned char>& tree,
                                         const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out = count32(uint32_t(tree.size()), false);
    append(out, tree);
    append(out, data);
    out.push_back(0x04);  // group 1, all traces
    return out;
}

std::vector<std::vector<unsigned char>> XcFuzzSeeds() {
    std::vector<std::vector<unsigned char>> seeds;
    XcRecordingPlan demo = XcDemoRecording();
    for (auto& g : demo.groups) g.points = 8;
    for (auto& g : demo.groups)
        for (auto& t : g.traces) t.samples.resize(8);
    seeds.push_back(XcJoinForFuzz(XcTreeBytes(demo), XcDataBytes(demo)));
    XcRecordingPlan big = demo;
    big.bigEndian = true;
    seeds.push_back(XcJoinForFuzz(XcTreeBytes(big), XcDataBytes(big)));
    XcRecordingPlan odd = demo;
    odd.traceSize = 96;
    odd.groupSize = 1140;
    seeds.push_back(XcJoinForFuzz(XcTreeBytes(odd), XcDataBytes(odd)));
    XcRecordingPlan lying = demo;
    lying.groups[0].pointsInTree = 100000;
    seeds.push_back(XcJoinForFuzz(XcTreeBytes(lying), XcDataBytes(lying)));
    // About a megabyte of samples in one group, for faults that only long groups show.
    XcRecordingPlan longGroup = XcDemoRecording();
    longGroup.groups.resize(1);
    longGroup.groups[0].points = 100000;
    longGroup.groups[0].traces[2] = XcTimeTrace(3, 100000, 0.01);
    seeds.push_back(XcJoinForFuzz(XcTreeBytes(longGroup), XcDataBytes(longGroup)));
    return seeds;
}

int XcWriteDemo(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return WriteXcRecording((std::filesystem::path(dir) / "xchart_demo").string(),
                            XcDemoRecording()) ? 0 : 1;
}

int XcWriteFuzzSeeds(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int n = 0;
    for (const auto& seed : XcFuzzSeeds()) {
        std::ofstream f(std::filesystem::path(dir) / ("xchart_seed_" + std::to_string(++n)),
                        std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
        if (!f) return 1;
    }
    return 0;
}

int XcFuzzSeedsForTarget(const std::string& target, const std::string& dir) {
    if (target != "xchart") return 0;
    return XcWriteFuzzSeeds(dir) == 0 ? 1 : -1;
}
