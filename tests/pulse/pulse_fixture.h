// Shared helpers of the PULSE tests: a scratch directory and recordings written by our writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/pulse/pulse_tree.h"
#include "tools/writer/pulse_writer.h"

class ScratchDir {
public:
    ScratchDir() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("velmora_pulse_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Releases both PULSE images around every test so no test sees another's trees.
class PulseTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        pulse::ReleasePulseTree();
        pulse::ReleasePulseStimTree();
    }
    void TearDown() override {
        pulse::ReleasePulseTree();
        pulse::ReleasePulseStimTree();
    }
    // Writes the recording and reads both of its trees; returns the data path.
    std::string load(const pulsewriter::Recording& rec, const std::string& base = "rec") {
        std::string dat = pulsewriter::writeRecording(rec, dir.path().string(), base);
        EXPECT_FALSE(dat.empty());
        std::string stem = dat.substr(0, dat.size() - 4);
        EXPECT_EQ(pulse::ReadPulseStimTree((stem + ".pgf").c_str()), 1);
        EXPECT_EQ(pulse::ReadPulseTree((stem + ".pul").c_str()), 1);
        return dat;
    }
    ScratchDir dir;
};

#include <unistd.h>
