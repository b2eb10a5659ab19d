// A folder of its own for each use, removed after it: under the system's temporary folder, named
// by the test area, the process, the test and a count, so that tests run in parallel never meet.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

class ScratchDir {
public:
    explicit ScratchDir(std::string_view area) {
        static int counter = 0;
        std::string name = "velmora_" + std::string(area) + "_" + std::to_string(::getpid());
        if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
            name += "_" + std::string(info->test_suite_name()) + "_" + info->name();
        name += "_" + std::to_string(counter++);
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
