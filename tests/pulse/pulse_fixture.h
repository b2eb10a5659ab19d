// Shared helpers of the PULSE tests: a scratch directory and recordings written by our writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/heka/pulse/trees.h"
#include "tests/scratch.h"
#include "tools/writer/pulse_writer.h"

namespace pulse {
using namespace heka::pulse;
}

// The PULSE trees of one recording, read fresh by every test.
class PulseTreeTest : public ::testing::Test {
protected:
    // Writes the recording and reads both of its trees into `trees`; returns the data path.
    std::string load(const pulsewriter::Recording& rec, const std::string& base = "rec") {
        std::string dat = pulsewriter::writeRecording(rec, dir.path().string(), base);
        EXPECT_FALSE(dat.empty());
        std::string stem = dat.substr(0, dat.size() - 4);
        EXPECT_TRUE(trees.readStim(stem + ".pgf").ok());
        EXPECT_TRUE(trees.readPulse(stem + ".pul").ok());
        return dat;
    }
    ScratchDir dir{"pulse"};
    pulse::Trees trees;
};

