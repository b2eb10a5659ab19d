// A fresh experiment for every test, with preferences in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/runner.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "host/xop.h"

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostResetExperiment();
        Experiment& e = hostExperiment();
        e.historySink = nullptr;
        e.ticks = nullptr;
        e.igorVersion = 620;
        e.moduleName = "Velmora";
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-host-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        e.prefsPath = (dir_ / "prefs").string();
        hostSetUi(&ui_);
    }
    void TearDown() override {
        hostSetUi(nullptr);
        hostResetExperiment();
        std::filesystem::remove_all(dir_);
    }
    static std::string text(Handle h) {
        return h ? std::string(hostHandleData(h) ? hostHandleData(h) : "", GetHandleSize(h)) : "";
    }
    static std::string strVar(const char* name) {
        HostStrVar* v = hostExperiment().current->strVar(name);
        return v ? text(v->text) : "<missing>";
    }
    std::filesystem::path dir_;
    HeadlessUi ui_;
};

// A session driven by command lines, as a person types them.
class CommandTest : public HostTest {
protected:
    // Runs a command line; its error (or its warnings) in `message`.
    int run(const std::string& line) {
        message.clear();
        return hostRunCommandLine(line, &message);
    }
    // The history a command line writes; the line must succeed.
    std::string wrote(const std::string& line) {
        hostExperiment().history.clear();
        EXPECT_EQ(run(line), 0) << line << ": " << message;
        return hostExperiment().history;
    }
    // A numeric variable of the current folder; -12345 when there is none.
    static double num(const char* name) {
        double* v = hostExperiment().current->numVar(name);
        return v ? *v : -12345;
    }
    // A command line fails with code, and its message names what was wrong.
    void expectFailure(const std::string& line, int code, const std::string& inMessage) {
        EXPECT_EQ(run(line), code) << line;
        EXPECT_NE(message.find(inMessage), std::string::npos) << line << ": " << message;
    }
    struct Failure {
        std::string line;
        int code;
        std::string inMessage;
    };
    // Each line, after prefix, fails so.
    void expectFailures(const std::string& prefix, std::initializer_list<Failure> cases) {
        for (const Failure& f : cases) expectFailure(prefix + f.line, f.code, f.inMessage);
    }
    std::string message;
};
