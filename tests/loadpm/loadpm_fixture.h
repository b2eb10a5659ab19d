// Shared by the vlm_LoadPM tests: a fresh experiment with the module loaded, a scratch folder,
// a headless user interface that records message boxes, and small recordings from the writer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/module.h"
#include "src/frame/state.h"
#include "src/heka/pm/records.h"
#include "src/ops/loadoptions.h"
#include "tools/writer/pm_writer.h"

// The module's PatchMaster rules and the library's PatchMaster records under one name.
namespace pm {
using namespace heka::pm;
}

using pmwriter::Node;
using pmwriter::Recording;

inline int64_t I(int64_t v) { return v; }

// A trace node: label, raw samples, the sample format; little-endian samples, 1e-12 A per unit,
// 10 kHz sampling, driven by stimulation channel 1.
inline Node TraceNode(const std::string& label, std::vector<double> samples, int format = 0) {
    Node n;
    n.set("label", label)
        .set("dataFormat", I(format))
        .set("dataKind", I(pm::kDataLittleEndian))
        .set("dataScaler", 1e-12)
        .set("xInterval", 1e-4)
        .set("yUnit", std::string("A"))
        .set("linkedStimChannel", I(1))
        .set("recordingMode", I(3))
        .set("bandwidth", 3000.0);
    n.samples = std::move(samples);
    return n;
}

inline Node SweepNode(int32_t stimulusIndex, int32_t stimSweepNumber, double time) {
    Node n;
    n.set("stimulusIndex", I(stimulusIndex)).set("stimSweepNumber", I(stimSweepNumber)).set("time", time);
    return n;
}

inline Node SegmentNode(int segmentClass, double voltage, double duration) {
    Node n;
    n.set("segmentClass", I(segmentClass))
        .set("storeFlag", I(1))
        .set("voltage", voltage)
        .set("duration", duration)
        .set("deltaVFactor", 1.0)
        .set("deltaTFactor", 1.0);
    return n;
}

// An analog channel linked to trace 1 driving DA0 with the given segments.
inline Node ChannelNode(std::vector<Node> segments, int linkedTrace = 1, int daNumber = 0) {
    Node n;
    n.set("linkedTrace", I(linkedTrace))
        .set("linkFlag", I(1))
        .set("outputKind", I(pm::kOutputAnalog))
        .set("daNumber", I(daNumber))
        .set("holding", -0.07);
    n.children = std::move(segments);
    return n;
}

inline Node StimulationNode(const std::string& name, std::vector<Node> channels, int sweeps = 1) {
    Node n;
    n.set("name", name).set("sampleInterval", 1e-4).set("sweepCount", I(sweeps)).set("dataStartSegment", I(1));
    n.children = std::move(channels);
    return n;
}

// One group, one series, the given sweeps; stimulation 1 "IV" (a 1 ms step to -20 mV after
// 0.5 ms at the holding level); an amplifier state block in the series record.
inline Recording OneSeries(std::vector<Node> sweeps) {
    Recording rec;
    rec.pulse.set("versionName", std::string("v2x90.5")).set("startTime", 1000.0);
    Node& group = rec.pulse.add(Node{});
    group.set("label", std::string("E-1"));
    Node& series = group.add(Node{});
    series.set("comment", std::string("first cell"))
        .set("amplifierState.rsFraction", 0.5)
        .set("amplifierState.cFastAmp1", 2e-12)
        .set("amplifierState.liquidJunction", 0.0)
        .set("amplifierState.rsOn", I(1));
    series.children = std::move(sweeps);
    rec.stim.add(StimulationNode(
        "IV", {ChannelNode({SegmentNode(0, -0.07, 0.0005), SegmentNode(0, -0.02, 0.001)})}));
    return rec;
}

// A wave's values, single or double precision; none for no wave.
inline std::vector<double> WaveValues(const HostWave* w) {
    std::vector<double> out;
    if (!w) return out;
    for (int64_t i = 0; i < w->points; ++i)
        out.push_back(w->type == NT_FP64 ? static_cast<const double*>(w->storage.data())[i]
                                         : static_cast<const float*>(w->storage.data())[i]);
    return out;
}

class LoadPMTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostUnloadModule();
        hostResetExperiment();
        hostSetUi(&ui_);
        ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora_loadpm_" + std::to_string(getpid()) + "_" + info->test_suite_name() +
                "_" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        EXPECT_FALSE(moduleState().loading) << "a tree stayed loaded";
        std::filesystem::remove_all(dir_);
        hostSetUi(nullptr);
        hostUnloadModule();
    }

    // Writes the recording; returns the path of its .dat file.
    std::string write(Recording rec, const std::string& name = "rec") {
        return pmwriter::writeRecording(std::move(rec), dir_.string(), name).dat;
    }

    // The recording as the library opens it, for the loaders called directly.
    static heka::Recording openRecording(const std::string& dat) {
        heka::Result<heka::Recording> rec = heka::open(dat);
        EXPECT_TRUE(rec) << rec.status().detail;
        return std::move(rec).value();
    }

    // Runs vlm_LoadPM with the flags on the file; the history it wrote goes to history().
    int load(const std::string& flags, const std::string& file) {
        hostExperiment().history.clear();
        ui_.messageBoxes.clear();
        std::string quoted;
        for (char c : file) {
            if (c == '\\' || c == '"') quoted += '\\';
            quoted += c;
        }
        return hostRunCommandLine("vlm_LoadPM" + flags + " \"" + quoted + "\"");
    }
    const std::string& history() const { return hostExperiment().history; }

    static HostWave* wave(const std::string& name, HostFolder* folder = nullptr) {
        return (folder ? folder : hostExperiment().root.get())->wave(name);
    }
    static std::vector<double> values(HostWave* w) { return WaveValues(w); }
    static std::string note(HostWave* w) {
        Handle h = w ? w->note : nullptr;
        return h ? std::string(hostHandleData(h), GetHandleSize(h)) : std::string();
    }
    static std::string strVar(const std::string& name, HostFolder* folder = nullptr) {
        HostStrVar* v = (folder ? folder : hostExperiment().root.get())->strVar(name);
        if (!v) return "<none>";
        return std::string(hostHandleData(v->text) ? hostHandleData(v->text) : "",
                           GetHandleSize(v->text));
    }
    static std::vector<std::string> waveNames(HostFolder* folder = nullptr) {
        std::vector<std::string> names;
        for (const auto& w : (folder ? folder : hostExperiment().root.get())->waves)
            names.push_back(w->name);
        return names;
    }

    std::filesystem::path dir_;
    HeadlessUi ui_;
};
