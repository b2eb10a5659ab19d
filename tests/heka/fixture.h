// Shared helpers of the reader library's tests: a scratch folder per test and recordings of every
// family written by our writer, with what their samples must read as.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "src/heka/recording.h"
#include "tools/writer/pm_writer.h"
#include "tools/writer/pulse_writer.h"
#include "tools/writer/xchart_writer.h"

namespace hekatest {

// A folder of its own for each test, removed after it.
class Scratch {
public:
    Scratch() {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() /
                ("velmora_heka_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The value a PatchMaster trace's raw sample reads as: the writer's encoding of it (rounded to
// the integer types, single precision for float32).
inline double storedPM(double x, int64_t format) {
    switch (format) {
        case pmwriter::kInt32Samples: return double(int32_t(std::lround(x)));
        case pmwriter::kFloat32Samples: return double(float(x));
        case pmwriter::kFloat64Samples: return x;
        default: return std::clamp(std::round(x), -32768.0, 32767.0);
    }
}

inline double number(const pmwriter::Node& node, const std::string& field) {
    const pmwriter::Value& v = node.fields.at(field);
    if (const double* d = std::get_if<double>(&v)) return *d;
    return double(std::get<int64_t>(v));
}

// The recording must open, or the test stops with its detail.
inline heka::Recording opened(const std::string& path, const heka::OpenOptions& options = {}) {
    heka::Result<heka::Recording> rec = heka::open(path, options);
    if (!rec) ADD_FAILURE() << path << ": " << rec.status().code << " " << rec.status().detail;
    return std::move(rec).value();
}

// Every trace's converted samples, in tree order.
inline std::vector<std::vector<float>> allSamples(const heka::Recording& rec) {
    std::vector<std::vector<float>> out;
    for (int g = 1; g <= rec.groupCount(); ++g)
        for (int s = 1; s <= rec.seriesCount(g); ++s)
            for (int w = 1; w <= rec.sweepCount(g, s); ++w)
                for (int t = 1; t <= rec.traceCount(g, s, w); ++t) {
                    const heka::TraceRef ref{g, s, w, t};
                    std::vector<float> samples(size_t(rec.trace(ref)->points));
                    heka::Status status = rec.read(ref, 0, samples);
                    EXPECT_TRUE(status.ok()) << g << s << w << t << " " << status.detail;
                    out.push_back(std::move(samples));
                }
    return out;
}

}  // namespace hekatest
