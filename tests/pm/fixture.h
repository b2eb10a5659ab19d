// Shared helpers of the PatchMaster reader tests: a scratch folder per test and the small
// writer fixture in memory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/pm/trees.h"
#include "tools/writer/pm_writer.h"

namespace pmtest {

inline std::filesystem::path scratchDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "scratch" / "pm" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Every test starts and ends with all four trees released.
class PMTest : public testing::Test {
protected:
    void SetUp() override { pm::ReleasePMTrees(); }
    void TearDown() override { pm::ReleasePMTrees(); }
};

inline bool loadPulse(const std::vector<unsigned char>& bytes) {
    return pm::ReadPMPulseTreeBytes(bytes, 0) == 1;
}

}  // namespace pmtest
