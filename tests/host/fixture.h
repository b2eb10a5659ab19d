// A fresh experiment for every test, with preferences in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
