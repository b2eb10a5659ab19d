// Loading one PatchMaster trace into a wave: reading its samples from the data file (contiguous
// or interleaved), converting them, and the note, history lines, lock-in and templates around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "host/xop.h"
#include "src/frame/files.h"
#include "src/frame/samples.h"

// ---- where the samples lie ----------------------------------------------------------------

struct SampleLayout {
    int64_t dataOffset = 0;
    int64_t points = 0;
    int format = kInt16Samples;
    int64_t interleaveSize = 0;  // bytes per block; 0 = contiguous
    int64_t interleaveSkip = 0;  // from one block's start to the next
};

enum class LayoutFault { None, UnknownFormat, NegativeCount, BadInterleave, BeyondEnd };

// Checks that every byte the layout names lies inside a file of fileSize bytes and that the
// blocks advance; nothing is read.
LayoutFault CheckSampleLayout(const SampleLayout& layout, int64_t fileSize);

// The raw sample bytes of one trace as one stream, whatever their placement in the file.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    // Copies bytes [first, first + count) of the stream to destination; false on failure.
    virtual bool read(uint64_t first, size_t count, void* destination) = 0;
};

class MemorySamples final : public SampleSource {
public:
    explicit MemorySamples(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    bool read(uint64_t first, size_t count, void* destination) override;

private:
    std::span<const unsigned char> bytes_;
};

// Reads a checked layout from an open file. Small interleave blocks go through a read window.
class FileSamples final : public SampleSource {
public:
    FileSamples(const ReadOnlyFile& file, const SampleLayout& layout);
    ~FileSamples() override;
    bool read(uint64_t first, size_t count, void* destination) override;

private:
    bool readAt(int64_t position, size_t count, unsigned char* destination);
    const ReadOnlyFile& file_;
    int64_t fileSize_;
    SampleLayout layout_;
    int64_t extentEnd_;  // one past the trace's last byte
    std::unique_ptr<unsigned char[]> window_;
    int64_t windowStart_ = 0;
    size_t windowLength_ = 0;
};

// An open data file and whether its signature is one the loader reads.
struct DataFile {
    ReadOnlyFile file;
    bool signatureOk = false;  // no "D" first byte, or one of the known signatures
    bool open(const char* path);  // false when it cannot be opened (ReadOnlyFile)
};

// ---- wave maker and trace loader ----------------------------------------------------------
// Makes the wave and fills it with sample * scaler - zero, samples byte-reversed when
// swapSamples. Returns the wave or null (after a history line).
WaveRef MakePMWave(const char* name, int64_t points, int format, SampleSource& samples,
                   double scaler, double xStart, double xInterval, double zero,
                   const char* dataUnit, int numericType, int overwrite, bool swapSamples);

// Loads trace (group, series, sweep, trace) of the loaded trees from the data file at dataPath.
// Returns the raw-data wave, or null on failure.
WaveRef LoadPMTrace(const char* dataPath, const char* baseName, int group, int series, int sweep,
                    int trace, int32_t flags);
// The same on a data file the caller keeps open across traces.
WaveRef LoadPMTraceFrom(DataFile& file, const char* dataPath, const char* baseName, int group,
                        int series, int sweep, int trace, int32_t flags);
