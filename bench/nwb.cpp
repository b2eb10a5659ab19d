// What an NWB file costs to write, part by part: a whole series of a few samples (the per-series
// cost that a recording of many short traces pays), the HDF5 objects it is made of (a scalar
// dataset, an attribute: the library's own floor), the samples streamed into chunks (the
// per-byte cost, against a plain write of the same bytes) and the compressed chunks.
//
//   bench_nwb [benchmark flags]      (bench/convert_nwb.sh measures the whole conversion)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "src/nwb/objects.h"
#include "src/nwb/series.h"

namespace {

namespace fs = std::filesystem;

std::string scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("velmora_bench_nwb_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::remove(dir / name);
    return (dir / name).string();
}

nwb::SampleReader ramp() {
    return [](uint64_t first, std::span<std::byte> out) {
        for (size_t i = 0; i < out.size() / 2; ++i) {
            int16_t v = static_cast<int16_t>((first + i) * 7);
            std::memcpy(out.data() + 2 * i, &v, 2);
        }
    };
}

nwb::SeriesFields clampFields() {
    nwb::SeriesFields f;
    f.type = "VoltageClampSeries";
    f.description = "Imon-1: trace 1 of sweep 1 of series 1 of group 1 (voltage clamp)";
    f.comments = std::string(800, 'n');  // about a wave note
    f.stimulusDescription = "IV";
    f.unit = "amperes";
    f.conversion = 3.125e-13;
    f.rate = 50000;
    f.sweepNumber = 1;
    f.gain = 1e9;
    f.electrode = "/electrode";
    f.settings = {{"capacitance_fast", 0, "farads"}, {"capacitance_slow", 0, "farads"},
                  {"resistance_comp_correction", 0, "percent"}};
    return f;
}

// A voltage-clamp series as the converter writes it, of a few samples: series per second.
void BM_ShortSeries(benchmark::State& state) {
    std::string path = scratch("short.nwb");
    auto file = std::make_unique<nwb::NwbFile>(path, "bench");
    nwb::Node parent = file->group(file->root(), "acquisition");
    const nwb::SeriesFields f = clampFields();
    int64_t n = 0;
    for (auto _ : state) nwb::writeSeries(*file, parent, "s" + std::to_string(n++), f, nwb::h5::Type::kInt16, 16, false, ramp());
    state.SetItemsProcessed(n);
    parent.id.reset();
    file->close();
    fs::remove(path);
}
BENCHMARK(BM_ShortSeries)->Unit(benchmark::kMicrosecond);

// The library's floor: one scalar dataset, one text attribute.
void BM_Hdf5ScalarDataset(benchmark::State& state) {
    std::string path = scratch("scalar.nwb");
    auto file = std::make_unique<nwb::NwbFile>(path, "bench");
    nwb::Node parent = file->group(file->root(), "g");
    int64_t n = 0;
    for (auto _ : state) nwb::h5::writeScalar(parent.id, "d" + std::to_string(n++), 1.5, nwb::h5::Type::kFloat32);
    state.SetItemsProcessed(n);
    parent.id.reset();
    file->close();
    fs::remove(path);
}
BENCHMARK(BM_Hdf5ScalarDataset)->Unit(benchmark::kMicrosecond);

void BM_Hdf5TextAttribute(benchmark::State& state) {
    std::string path = scratch("attribute.nwb");
    auto file = std::make_unique<nwb::NwbFile>(path, "bench");
    nwb::Node parent = file->group(file->root(), "g");
    int64_t n = 0;
    nwb::Node holder;
    for (auto _ : state) {
        if (n % 16 == 0) holder = file->group(parent, "h" + std::to_string(n));
        nwb::h5::setAttribute(holder.id, "a" + std::to_string(n++ % 16), "VoltageClampSeries");
    }
    state.SetItemsProcessed(n);
    holder.id.reset();
    parent.id.reset();
    file->close();
    fs::remove(path);
}
BENCHMARK(BM_Hdf5TextAttribute)->Unit(benchmark::kMicrosecond);

// Samples streamed into one series of 64 Mi int16 samples (128 MiB), against writing the same
// bytes to a file with write(2).
void BM_StreamedSamples(benchmark::State& state) {
    const bool compress = state.range(0) != 0;
    const uint64_t samples = uint64_t{64} << 20;
    std::string path = scratch("stream.nwb");
    for (auto _ : state) {
        fs::remove(path);
        nwb::NwbFile file(path, "bench");
        nwb::writeSeries(file, file.root(), "s", clampFields(), nwb::h5::Type::kInt16, samples, compress, ramp());
        file.close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(samples) * 2);
    fs::remove(path);
}
BENCHMARK(BM_StreamedSamples)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
    const size_t bytes = size_t{128} << 20;
    std::vector<std::byte> block(1 << 20);
    ramp()(0, block);
    std::string path = scratch("plain.bin");
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (size_t done = 0; done < bytes; done += block.size())
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    fs::remove(path);
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
