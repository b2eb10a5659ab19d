// Raw samples of the recordings, the same four types in every family: where a trace's samples
// lie in the data file (contiguous or in interleaved blocks), the check that they lie inside
// it, and the one conversion into values that every family shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "src/heka/core/files.h"

namespace heka {

// The sample types of a trace's or sweep's dataFormat byte.
enum class SampleFormat : uint8_t { kInt16, kInt32, kFloat32, kFloat64 };
int bytesPerSample(SampleFormat format);
// The format a dataFormat byte names; none for an unknown one.
std::optional<SampleFormat> sampleFormat(int code);

// out[i] = sample i * scale - subtract for n samples of the format, each byte-reversed first
// when swap.
void convertSamples(SampleFormat format, bool swap, const unsigned char* raw, size_t n, float* out,
                    double scale, double subtract);
void convertSamples(SampleFormat format, bool swap, const unsigned char* raw, size_t n, double* out,
                    double scale, double subtract);

// ---- where the samples lie --------------------------------------------------------------------

struct SampleLayout {
    int64_t dataOffset = 0;
    int64_t points = 0;
    int format = 0;              // the dataFormat byte
    int64_t interleaveSize = 0;  // bytes per block; 0 = contiguous
    int64_t interleaveSkip = 0;  // from one block's start to the next
};

enum class LayoutFault { None, UnknownFormat, NegativeCount, BadInterleave, BeyondEnd };

// Checks that every byte the layout names lies inside a file of fileSize bytes and that the
// blocks advance; nothing is read.
LayoutFault checkSampleLayout(const SampleLayout& layout, int64_t fileSize);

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

// Reads a checked layout from an open file by positioned reads. Small interleave blocks go
// through a read window of its own, so one reader serves one caller (one per thread).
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

// Samples [first, first + out.size()) of the stream, converted (scale, subtract) through a
// cache-resident chunk; false when a read fails.
bool readConverted(SampleSource& samples, SampleFormat format, bool swap, int64_t first,
                   std::span<float> out, double scale, double subtract);
bool readConverted(SampleSource& samples, SampleFormat format, bool swap, int64_t first,
                   std::span<double> out, double scale, double subtract);
// The same raw, in the machine's byte order.
bool readRawSamples(SampleSource& samples, SampleFormat format, bool swap, int64_t first,
                    std::span<std::byte> out);

}  // namespace heka
