// PULSE tests that go through the host: a fresh experiment with the module loaded, a scratch
// directory, recordings from the writer, and accessors for what a load left behind.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "src/frame/module.h"
#include "src/frame/state.h"
#include "src/heka/pulse/trees.h"
#include "tools/writer/pulse_writer.h"

namespace pulse {
using namespace heka::pulse;
}

class PulseHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostUnloadModule();
        hostResetExperiment();
        hostSetUi(&ui);
        ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("velmora_pulse_" + std::to_string(getpid()) + "_" + std::string(info->test_suite_name()) + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        hostSetUi(nullptr);
        hostUnloadModule();
    }

    std::string write(const pulsewriter::Recording& rec, const std::string& base = "rec") {
        std::string dat = pulsewriter::writeRecording(rec, dir.string(), base);
        EXPECT_FALSE(dat.empty());
        return dat;
    }
    static std::string quoted(const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            if (c == '\\' || c == '"') q += '\\';
            q += c;
        }
        return q + "\"";
    }
    // Runs "<op><flags> <file>" with a fresh history.
    int run(const std::string& op, const std::string& flags, const std::string& file) {
        hostExperiment().history.clear();
        return hostRunCommandLine(op + flags + " " + quoted(file));
    }
    int loadPulse(const std::string& flags, const std::string& file) {
        return run("vlm_LoadPulse", flags, file);
    }
    int loadPulseNew(const std::string& flags, const std::string& file) {
        return run("vlm_LoadPulseNew", flags, file);
    }
    const std::string& history() const { return hostExperiment().history; }

    static HostWave* wave(const std::string& name) { return hostExperiment().root->wave(name); }
    static HostWave* waveIn(const std::string& folder, const std::string& name) {
        HostFolder* f = hostResolveFolder(folder);
        return f ? f->wave(name) : nullptr;
    }
    static std::vector<double> values(HostWave* w) {
        std::vector<double> v;
        if (w == nullptr) return v;
        for (int64_t i = 0; i < w->points; ++i)
            v.push_back(w->type == NT_FP64 ? static_cast<const double*>(w->storage.data())[i]
                                           : double(static_cast<const float*>(w->storage.data())[i]));
        return v;
    }
    static std::string note(HostWave* w) {
        Handle h = w ? w->note : nullptr;
        return h ? std::string(hostHandleData(h), GetHandleSize(h)) : std::string();
    }
    static std::string strVar(const std::string& name) {
        HostStrVar* v = hostExperiment().root->strVar(name);
        if (!v) return "<none>";
        return std::string(hostHandleData(v->text) ? hostHandleData(v->text) : "",
                           GetHandleSize(v->text));
    }
    bool historyHas(const std::string& text) const {
        return history().find(text) != std::string::npos;
    }

    HeadlessUi ui;
    std::filesystem::path dir;
};
