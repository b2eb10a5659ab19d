// Sample layouts against the file's length, and the interleaved reader on a real file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "src/heka/core/files.h"
#include "src/heka/core/samples.h"
#include "src/ops/pm_trace.h"

namespace {

using heka::FileSamples;
using heka::LayoutFault;
using heka::MemorySamples;
using heka::SampleLayout;
constexpr int kInt16Samples = 0, kFloat64Samples = 3;

LayoutFault CheckSampleLayout(const SampleLayout& layout, int64_t fileSize) {
    return heka::checkSampleLayout(layout, fileSize);
}

// The wave maker fed from a sample stream of the format, as the loaders feed it from a trace.
WaveRef MakePMWave(const char* name, int64_t points, int format, heka::SampleSource& samples,
                   double scaler, double xStart, double xInterval, double zero, const char* unit,
                   int numericType, int overwrite, bool swap) {
    const heka::SampleFormat f = heka::SampleFormat(format);
    auto fill = [&](std::span<float> out32, std::span<double> out64) {
        return out32.empty() ? heka::readConverted(samples, f, swap, 0, out64, scaler, zero)
                             : heka::readConverted(samples, f, swap, 0, out32, scaler, zero);
    };
    return ::MakePMWave(name, points, numericType, overwrite, fill, xStart, xInterval, unit);
}

TEST(SampleLayout, EveryByteMustLieInTheFile) {
    auto layout = [](int64_t offset, int64_t points, int format, int64_t size, int64_t skip) {
        SampleLayout l;
        l.dataOffset = offset;
        l.points = points;
        l.format = format;
        l.interleaveSize = size;
        l.interleaveSkip = skip;
        return l;
    };
    struct Case {
        SampleLayout layout;
        int64_t fileSize;
        LayoutFault fault;
    } cases[] = {
        {layout(100, 50, kInt16Samples, 0, 0), 200, LayoutFault::None},         // ends at the end
        {layout(100, 51, kInt16Samples, 0, 0), 200, LayoutFault::BeyondEnd},    // one sample over
        {layout(0, 25, kFloat64Samples, 0, 0), 200, LayoutFault::None},
        {layout(200, 1, kInt16Samples, 0, 0), 200, LayoutFault::BeyondEnd},
        {layout(200, 0, kInt16Samples, 0, 0), 200, LayoutFault::None},          // empty: nothing read
        {layout(0, -1, kInt16Samples, 0, 0), 200, LayoutFault::NegativeCount},
        {layout(0, 1, 4, 0, 0), 200, LayoutFault::UnknownFormat},
        // 3 blocks of 40 bytes, 60 apart: the last ends at 10 + 120 + 40 = 170.
        {layout(10, 60, kInt16Samples, 40, 60), 170, LayoutFault::None},
        {layout(10, 60, kInt16Samples, 40, 60), 169, LayoutFault::BeyondEnd},
        // A short last block: 100 bytes in blocks of 40 end at 120 + 20.
        {layout(0, 50, kInt16Samples, 40, 60), 140, LayoutFault::None},
        {layout(0, 50, kInt16Samples, 40, 60), 139, LayoutFault::BeyondEnd},
        {layout(0, 50, kInt16Samples, 40, 40), 100, LayoutFault::None},          // adjacent blocks
        {layout(0, 50, kInt16Samples, 40, 39), 1000, LayoutFault::BadInterleave},  // overlapping
        {layout(0, 50, kInt16Samples, 40, 0), 1000, LayoutFault::BadInterleave},   // standing still
        {layout(0, 50, kInt16Samples, 40, -40), 1000, LayoutFault::BadInterleave},
        {layout(0, 50, kInt16Samples, -40, 80), 1000, LayoutFault::BadInterleave},
        // One block: the skip is never taken.
        {layout(0, 20, kInt16Samples, 40, 0), 40, LayoutFault::None},
        {layout(0, 20, kInt16Samples, 40, -5), 40, LayoutFault::None},
        {layout(0, 20, kInt16Samples, 40, 0), 39, LayoutFault::BeyondEnd},
        {layout(0, 2000000000, kFloat64Samples, 1, 2147483647), 1000, LayoutFault::BeyondEnd},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSampleLayout(c.layout, c.fileSize), c.fault)
            << c.layout.dataOffset << " " << c.layout.points << " " << c.layout.interleaveSize << " "
            << c.layout.interleaveSkip << " in " << c.fileSize;
}

// Blocks of the trace at every skip, other bytes filled with 0xEE: reads of any part of the
// stream must return the trace's bytes in order, through the window and around it.
TEST(FileSamples, InterleavedStreamInAnyPieces) {
    auto path = std::filesystem::temp_directory_path() /
                ("velmora_samples_" + std::to_string(getpid()) + ".bin");
    for (int64_t block : {int64_t{6}, int64_t{4096}, int64_t{40000}}) {
        const int64_t total = 100000, skip = block * 3, offset = 7;
        std::vector<unsigned char> file(size_t(offset + (total / block + 1) * skip), 0xEE);
        std::vector<unsigned char> stream(static_cast<size_t>(total));
        for (int64_t i = 0; i < total; ++i) {
            stream[size_t(i)] = static_cast<unsigned char>((i * 7 + i / 251) & 0x7F);
            file[size_t(offset + (i / block) * skip + i % block)] = stream[size_t(i)];
        }
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        std::fclose(f);
        heka::ReadOnlyFile opened;
        ASSERT_TRUE(opened.open(path.string()));
        SampleLayout layout;
        layout.dataOffset = offset;
        layout.points = total / 2;
        layout.interleaveSize = block;
        layout.interleaveSkip = skip;
        ASSERT_EQ(CheckSampleLayout(layout, int64_t(file.size())), LayoutFault::None);
        FileSamples samples(opened, layout);
        std::vector<unsigned char> got(static_cast<size_t>(total));
        for (int64_t first = 0, piece = 1; first < total; first += piece, piece = piece * 3 + 1) {
            piece = std::min(piece, total - first);
            ASSERT_TRUE(samples.read(uint64_t(first), size_t(piece), got.data() + first));
        }
        EXPECT_EQ(got, stream) << block;
        // Past the end of the file nothing is read.
        EXPECT_FALSE(samples.read(uint64_t(total), size_t(skip * 4), got.data()));
    }
    std::filesystem::remove(path);
}

// Bytes this process has read through read-like calls so far (Linux's per-process I/O counter).
long long BytesReadSoFar() {
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return -1;
    char key[64];
    long long value = -1, rchar = -1;
    while (std::fscanf(f, "%63s %lld", key, &value) == 2)
        if (std::string(key) == "rchar:") rchar = value;
    std::fclose(f);
    return rchar;
}

// A small trace in a big file costs a read of about its own size, contiguous or in small
// interleave blocks: a loader of many short traces must not read the file many times over.
TEST(FileSamples, ASmallTraceReadsLittleMoreThanItsOwnBytes) {
    if (BytesReadSoFar() < 0) GTEST_SKIP() << "no /proc/self/io";
    auto path = std::filesystem::temp_directory_path() /
                ("velmora_small_trace_" + std::to_string(getpid()) + ".bin");
    std::vector<unsigned char> file(4 << 20, 0x11);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
    heka::ReadOnlyFile opened;
    ASSERT_TRUE(opened.open(path.string()));
    struct Case {
        int64_t interleaveSize, interleaveSkip;
    } cases[] = {{0, 0}, {40, 4000}};
    for (const Case& c : cases) {
        SampleLayout layout;
        layout.dataOffset = 1000;
        layout.points = 100;  // 200 bytes
        layout.interleaveSize = c.interleaveSize;
        layout.interleaveSkip = c.interleaveSkip;
        ASSERT_EQ(CheckSampleLayout(layout, int64_t(file.size())), LayoutFault::None);
        FileSamples samples(opened, layout);
        unsigned char got[200];
        long long before = BytesReadSoFar();
        for (int first = 0; first < 200; first += 20) ASSERT_TRUE(samples.read(first, 20, got + first));
        long long read = BytesReadSoFar() - before;
        // Contiguous: the 200 bytes; interleaved: from the first block to the end of the last.
        EXPECT_LE(read, 4 * 4000 + 40 + 4096) << c.interleaveSize;
        EXPECT_EQ(got[0], 0x11);
    }
    std::filesystem::remove(path);
}

// The wave maker on samples in memory: every format, both byte orders, both wave types.
TEST(MakePMWave, FormatsByteOrdersAndFailures) {
    std::vector<unsigned char> bytes = {0x18, 0xFC, 0xE8, 0x03};  // int16 -1000, 1000 (LE)
    MemorySamples little(bytes);
    WaveRef w = MakePMWave("mw_a", 2, kInt16Samples, little, 1e-12, 0.5, 1e-4, 1e-12, "A", NT_FP64, 1, false);
    ASSERT_NE(w, nullptr);
    auto* d = static_cast<const double*>(hostWaveData(w));
    EXPECT_DOUBLE_EQ(d[0], -1000 * 1e-12 - 1e-12);
    EXPECT_DOUBLE_EQ(d[1], 1000 * 1e-12 - 1e-12);
    EXPECT_EQ(w->xStart, 0.5);
    EXPECT_EQ(w->xStep, 1e-4);
    std::vector<unsigned char> big = {0xFC, 0x18, 0x03, 0xE8};  // the same, big-endian
    MemorySamples swapped(big);
    w = MakePMWave("mw_a", 2, kInt16Samples, swapped, 1.0, 0, 1, 0, "A", NT_FP32, 1, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(static_cast<const float*>(hostWaveData(w))[0], -1000.0f);
    EXPECT_EQ(static_cast<const float*>(hostWaveData(w))[1], 1000.0f);
    // Too few bytes: no wave is left behind.
    MemorySamples shortSamples(std::span<const unsigned char>(bytes.data(), 3));
    EXPECT_EQ(MakePMWave("mw_b", 2, kInt16Samples, shortSamples, 1, 0, 1, 0, "A", NT_FP32, 1, false), nullptr);
    EXPECT_EQ(hostFetchWave("mw_b"), nullptr);
    EXPECT_EQ(MakePMWave("mw_c", 2, kInt16Samples, little, 1, 0, 1, 0, "A", 3, 1, false), nullptr);
}

}  // namespace
