// Shared by the load dialog's tests: a fresh experiment with the module loaded and preferences
// in a folder of the test's own, a headless user who drives the dialog opened from the menu,
// and the recordings the tests open, written by our writer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "host/ui/dialog_session.h"
#include "src/frame/module.h"
#include "src/frame/state.h"
#include "src/pulsedialog/pulsedialog.h"
#include "tests/loadpm/loadpm_fixture.h"
#include "tools/writer/pulse_writer.h"

namespace dlgtest {

using namespace pulsedialog;

// ---- recordings ----------------------------------------------------------------------------
// A sweep of n traces "Imon-1", "Vmon-1", ... whose samples start at `first` and rise by 1.
inline Node Sweep(int stimulation, int traces, double first, int points = 8) {
    Node sweep = SweepNode(stimulation, 1, 1000.0);
    for (int t = 0; t < traces; ++t) {
        std::vector<double> samples;
        for (int i = 0; i < points; ++i) samples.push_back(first + 100 * t + i);
        sweep.add(TraceNode(t == 0 ? "Imon-1" : "Vmon-" + std::to_string(t), samples));
    }
    return sweep;
}

inline Node Stimulation(const std::string& name) {
    return StimulationNode(name, {ChannelNode({SegmentNode(0, -0.07, 0.0004), SegmentNode(0, -0.02, 0.0004)})});
}

// Group 1 "Cell A": series 1 of three sweeps of two traces (IV), series 2 without sweeps,
// series 3 of two sweeps ("iv", then a 13-character name). Group 2 "Cell B": three sweeps of
// one trace with a 14-character name, then IV again. So the stimulus list reads IV, iv,
// Ramp_13_chars, Fourteen_chars.
inline Recording NavigationRecording() {
    Recording rec;
    rec.pulse.set("versionName", std::string("v2x90.5")).set("startTime", 1000.0);
    for (const char* name : {"IV", "iv", "Ramp_13_chars", "Fourteen_chars"}) rec.stim.add(Stimulation(name));
    Node& a = rec.pulse.add(Node{});
    a.set("label", std::string("Cell A"));
    Node& s1 = a.add(Node{});
    for (int w = 0; w < 3; ++w) s1.add(Sweep(1, 2, 10 * (w + 1)));
    a.add(Node{});  // a series without sweeps
    Node& s3 = a.add(Node{});
    s3.add(Sweep(2, 2, 500));
    s3.add(Sweep(3, 2, 600));
    Node& b = rec.pulse.add(Node{});
    b.set("label", std::string("Cell B"));
    Node& b1 = b.add(Node{});
    for (int w = 0; w < 3; ++w) b1.add(Sweep(4, 1, 700 + 10 * w));
    b.add(Node{}).add(Sweep(1, 1, 800));
    return rec;
}

// A PULSE recording: group 1 with a series of two sweeps ("IV"; the second with a second
// trace), a series without sweeps and a series of the 14-character "Fourteen_chars"; group 2
// with a sweep of "iv".
inline pulsewriter::Recording PulseRecording(bool bigEndian) {
    pulsewriter::Recording rec;
    rec.bigEndian = bigEndian;
    pulsewriter::Stimulation iv;
    iv.segments = {{0, 0, -0.07, 0.001}, {0, 0, -0.02, 0.002}};
    pulsewriter::Stimulation lower = iv;
    lower.name = "iv";
    pulsewriter::Stimulation fourteen = iv;
    fourteen.name = "Fourteen_chars";
    rec.stimulations = {iv, lower, fourteen};
    auto sweep = [](int stimulation, double first) {
        pulsewriter::Sweep w;
        w.stimulusIndex = stimulation;
        for (int i = 0; i < 30; ++i) w.trace.push_back(first + i);
        return w;
    };
    pulsewriter::Group g1;
    g1.label = "Cell P";
    pulsewriter::Series s1;
    s1.sweeps = {sweep(1, 0), sweep(1, 100)};
    for (int i = 0; i < 30; ++i) s1.sweeps[1].second.push_back(-50 - i);
    pulsewriter::Series empty;
    pulsewriter::Series s3;
    s3.sweeps = {sweep(3, 200)};
    g1.series = {s1, empty, s3};
    pulsewriter::Group g2;
    g2.label = "Cell Q";
    pulsewriter::Series s4;
    s4.sweeps = {sweep(2, 300)};
    g2.series = {s4};
    rec.groups = {g1, g2};
    return rec;
}

// ---- the fixture ---------------------------------------------------------------------------
// The headless user, who also notes every command the host executed.
struct TestUi : HeadlessUi {
    struct Executed {
        std::string text;
        int result;
    };
    std::vector<Executed> executed;
    void commandExecuted(const std::string& line, int result) override { executed.push_back({line, result}); }
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostUnloadModule();
        hostResetExperiment();
        Experiment& e = hostExperiment();
        e.igorVersion = 620;
        e.moduleName = "Velmora";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::path(VELMORA_BINARY_DIR) / "scratch" / "pulsedialog" / name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        e.prefsPath = (dir_ / "prefs").string();
        hostSetUi(&ui);
        ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
        std::fill(std::begin(moduleState().stimListSelection), std::end(moduleState().stimListSelection), 0);
    }
    void TearDown() override {
        EXPECT_FALSE(moduleState().dialog.has_value()) << "the dialog left its recording open";
        EXPECT_FALSE(moduleState().loading.has_value()) << "an operation left its recording open";
        hostSetUi(nullptr);
        hostUnloadModule();
        hostResetExperiment();
    }

    // ---- files ----
    std::string writePM(Recording rec, const std::string& base = "rec") {
        return pmwriter::writeRecording(std::move(rec), dir_.string(), base).dat;
    }
    std::string writePulse(pulsewriter::Recording rec, const std::string& base = "pulse") {
        return pulsewriter::writeRecording(std::move(rec), dir_.string(), base);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The next opening starts as on first use.
    void forgetSettings() { std::filesystem::remove_all(dir_ / "prefs"); }

    // ---- running the dialog ----
    // Opens the dialog from the menu as a person would and lets the driver act in it; a dialog
    // still open afterwards is closed by its close box. The menu command's result.
    // A driver that never ran fails the test: the checks inside it would otherwise pass unseen.
    int openDialog(std::function<void(DialogSession&)> driver) {
        auto ran = std::make_shared<bool>(false);
        ui.dialogDrivers.push_back([ran, driver = std::move(driver)](DialogSession& s) {
            *ran = true;
            driver(s);
        });
        int result = hostRunCommandLine("MenuItem 4, 1");
        EXPECT_TRUE(*ran) << "the dialog never reached its driver";
        return result;
    }
    // The next file dialog answers with this path.
    void answerFile(const std::string& file) {
        OpenFileAnswer a;
        a.path = file;
        ui.openAnswers.push_back(a);
    }

    // ---- inside a driver ----
    static const ControlState& control(DialogSession& s, int id) {
        const ControlState* c = s.dialog().control(id);
        EXPECT_NE(c, nullptr) << "control " << id;
        static const ControlState none;
        return c ? *c : none;
    }
    static std::vector<std::string> items(DialogSession& s, int id) { return control(s, id).items; }
    static int selection(DialogSession& s, int id) { return control(s, id).current; }
    static bool enabled(DialogSession& s, int id) { return control(s, id).enabled; }
    static bool checked(DialogSession& s, int id) { return control(s, id).checked; }
    static std::string text(DialogSession& s, int id) { return control(s, id).text; }
    static std::vector<int> listSelection(DialogSession& s) {
        std::vector<int> out;
        const ControlState& c = control(s, STIM_LIST);
        for (size_t i = 0; i < c.selected.size(); ++i)
            if (c.selected[i]) out.push_back(static_cast<int>(i));
        return out;
    }
    static void click(DialogSession& s, int id) {
        ActionError why;
        EXPECT_TRUE(s.userClick(id, &why)) << why.text;
    }
    static void select(DialogSession& s, int id, int position) {
        ActionError why;
        EXPECT_TRUE(s.userSelect(id, position, &why)) << why.text;
    }
    static void type(DialogSession& s, int id, const std::string& typed) {
        ActionError why;
        EXPECT_TRUE(s.userType(id, typed, &why)) << why.text;
    }
    static void drop(DialogSession& s, const std::vector<std::string>& paths) {
        ActionError why;
        EXPECT_TRUE(s.userDrop(FILE_NAME_EDIT, paths, &why)) << why.text;
    }
    static void listSelect(DialogSession& s, const std::vector<int>& positions) {
        ActionError why;
        EXPECT_TRUE(s.userListSelect(STIM_LIST, positions, &why)) << why.text;
    }
    // Opens a file with "Open File".
    void open(DialogSession& s, const std::string& file) {
        answerFile(file);
        click(s, OPEN_FILE_BUTTON);
    }
    // Group, series, sweep and trace positions, in that order (fewer: the rest untouched).
    static void choose(DialogSession& s, const std::vector<int>& positions) {
        const int combos[] = {GROUP_COMBO, SERIES_COMBO, SWEEP_COMBO, TRACE_COMBO};
        int k = 0;
        for (int p : positions) select(s, combos[k++], p);
    }

    // ---- the experiment ----
    static HostWave* wave(const std::string& name) { return hostExperiment().root->wave(name); }
    static std::vector<double> values(const HostWave* w) { return WaveValues(w); }
    static bool allNaN(const HostWave* w) {
        for (double v : values(w))
            if (v == v) return false;
        return w && w->points > 0;
    }
    static std::string strVar(const std::string& name) {
        HostStrVar* v = hostExperiment().root->strVar(name);
        if (!v) return "<none>";
        return std::string(hostHandleData(v->text) ? hostHandleData(v->text) : "", GetHandleSize(v->text));
    }
    static std::vector<std::string> waveNames() {
        std::vector<std::string> names;
        for (const auto& w : hostExperiment().root->waves) names.push_back(w->name);
        return names;
    }
    // The message boxes shown so far, as text.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const MessageBoxCall& m : ui.messageBoxes) out.push_back(m.text);
        return out;
    }

    std::filesystem::path dir_;
    TestUi ui;
};

}  // namespace dlgtest
