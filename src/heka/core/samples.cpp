#include "src/heka/core/samples.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "src/heka/core/bytes.h"

namespace heka {
namespace {

// Interleave blocks below this size are served from one larger read.
constexpr size_t kWindowBytes = 256 * 1024;
constexpr size_t kSmallBlock = 16 * 1024;
// Samples pass through a cache-resident chunk on their way out.
constexpr size_t kChunkBytes = 32 * 1024;

template <class Raw>
inline Raw reverse(Raw value) {
    if constexpr (sizeof(Raw) == 2) {
        uint16_t u;
        std::memcpy(&u, &value, 2);
        u = __builtin_bswap16(u);
        std::memcpy(&value, &u, 2);
    } else if constexpr (sizeof(Raw) == 4) {
        uint32_t u;
        std::memcpy(&u, &value, 4);
        u = __builtin_bswap32(u);
        std::memcpy(&value, &u, 4);
    } else {
        uint64_t u;
        std::memcpy(&u, &value, 8);
        u = __builtin_bswap64(u);
        std::memcpy(&value, &u, 8);
    }
    return value;
}

// The conversion is the loaders' inner loop: have g++ vectorise it at -O2 as clang does.
#if defined(__GNUC__) && !defined(__clang__)
#define HEKA_VECTORISE __attribute__((optimize("tree-vectorize")))
#else
#define HEKA_VECTORISE
#endif

template <class Raw, class Out, bool kSwap>
HEKA_VECTORISE void convertRun(const unsigned char* raw, size_t n, Out* out, double scale,
                               double subtract) {
    for (size_t i = 0; i < n; ++i) {
        Raw v;
        std::memcpy(&v, raw + i * sizeof(Raw), sizeof(Raw));
        if constexpr (kSwap) v = reverse(v);
        out[i] = static_cast<Out>(static_cast<double>(v) * scale - subtract);
    }
}

template <class Out>
void convert(SampleFormat format, bool swap, const unsigned char* raw, size_t n, Out* out,
             double scale, double subtract) {
    switch (format) {
        case SampleFormat::kInt16:
            swap ? convertRun<int16_t, Out, true>(raw, n, out, scale, subtract)
                 : convertRun<int16_t, Out, false>(raw, n, out, scale, subtract);
            break;
        case SampleFormat::kInt32:
            swap ? convertRun<int32_t, Out, true>(raw, n, out, scale, subtract)
                 : convertRun<int32_t, Out, false>(raw, n, out, scale, subtract);
            break;
        case SampleFormat::kFloat32:
            swap ? convertRun<float, Out, true>(raw, n, out, scale, subtract)
                 : convertRun<float, Out, false>(raw, n, out, scale, subtract);
            break;
        case SampleFormat::kFloat64:
            swap ? convertRun<double, Out, true>(raw, n, out, scale, subtract)
                 : convertRun<double, Out, false>(raw, n, out, scale, subtract);
            break;
    }
}

template <class Out>
bool readConvertedAs(SampleSource& samples, SampleFormat format, bool swap, int64_t first,
                     std::span<Out> out, double scale, double subtract) {
    const auto bytes = static_cast<size_t>(bytesPerSample(format));
    if (first < 0) return false;
    alignas(64) unsigned char chunk[kChunkBytes];
    const size_t perChunk = kChunkBytes / bytes;
    for (size_t done = 0; done < out.size();) {
        const size_t n = std::min(out.size() - done, perChunk);
        if (!samples.read((uint64_t(first) + done) * bytes, n * bytes, chunk)) return false;
        convert(format, swap, chunk, n, out.data() + done, scale, subtract);
        done += n;
    }
    return true;
}

// One past the trace's last byte, for a layout that checkSampleLayout accepted.
int64_t sampleExtentEnd(const SampleLayout& layout) {
    const auto format = sampleFormat(layout.format);
    const int64_t total = layout.points * (format ? bytesPerSample(*format) : 0);
    const int64_t size = layout.interleaveSize;
    if (size <= 0 || total <= size) return layout.dataOffset + total;
    const int64_t blocks = (total + size - 1) / size;
    return layout.dataOffset + (blocks - 1) * layout.interleaveSkip + (total - (blocks - 1) * size);
}

}  // namespace

int bytesPerSample(SampleFormat format) {
    switch (format) {
        case SampleFormat::kInt16: return 2;
        case SampleFormat::kInt32: return 4;
        case SampleFormat::kFloat32: return 4;
        case SampleFormat::kFloat64: return 8;
    }
    return 0;
}

std::optional<SampleFormat> sampleFormat(int code) {
    if (code < 0 || code > 3) return std::nullopt;
    return SampleFormat(code);
}

void convertSamples(SampleFormat format, bool swap, const unsigned char* raw, size_t n, float* out,
                    double scale, double subtract) {
    convert(format, swap, raw, n, out, scale, subtract);
}

void convertSamples(SampleFormat format, bool swap, const unsigned char* raw, size_t n, double* out,
                    double scale, double subtract) {
    convert(format, swap, raw, n, out, scale, subtract);
}

LayoutFault checkSampleLayout(const SampleLayout& layout, int64_t fileSize) {
    const auto format = sampleFormat(layout.format);
    if (!format) return LayoutFault::UnknownFormat;
    const int bytes = bytesPerSample(*format);
    if (layout.points < 0) return LayoutFault::NegativeCount;
    if (layout.points == 0) return LayoutFault::None;
    if (layout.dataOffset < 0 || layout.dataOffset >= fileSize) return LayoutFault::BeyondEnd;
    const int64_t available = fileSize - layout.dataOffset;
    // Counts come from 32-bit fields, so the total cannot overflow; an oversized one is caught
    // by the bound below before anything is allocated.
    const int64_t total = layout.points * bytes;
    if (layout.interleaveSize == 0) return total <= available ? LayoutFault::None
                                                              : LayoutFault::BeyondEnd;
    const int64_t size = layout.interleaveSize;
    const int64_t skip = layout.interleaveSkip;
    if (size < 0) return LayoutFault::BadInterleave;
    const int64_t blocks = (total + size - 1) / size;
    // One block never moves by the skip.
    if (blocks == 1) return total <= available ? LayoutFault::None : LayoutFault::BeyondEnd;
    // Blocks that stand still, go backwards or overlap would read the same bytes twice and pass
    // them off as further samples.
    if (skip < size) return LayoutFault::BadInterleave;
    if (blocks - 1 > available / skip) return LayoutFault::BeyondEnd;
    const int64_t lastStart = (blocks - 1) * skip;
    const int64_t lastLength = total - (blocks - 1) * size;
    return lastStart + lastLength <= available ? LayoutFault::None : LayoutFault::BeyondEnd;
}

bool MemorySamples::read(uint64_t first, size_t count, void* destination) {
    if (first > bytes_.size() || count > bytes_.size() - first) return false;
    std::memcpy(destination, bytes_.data() + first, count);
    return true;
}

FileSamples::FileSamples(const ReadOnlyFile& file, const SampleLayout& layout)
    : file_(file), fileSize_(int64_t(file.size())), layout_(layout),
      extentEnd_(std::min(fileSize_, sampleExtentEnd(layout))) {}

FileSamples::~FileSamples() = default;

bool FileSamples::readAt(int64_t position, size_t count, unsigned char* destination) {
    if (position < 0 || position > fileSize_ || static_cast<int64_t>(count) > fileSize_ - position)
        return false;
    if (count >= kSmallBlock) return file_.readAt(uint64_t(position), destination, count);
    if (position < windowStart_ ||
        position + static_cast<int64_t>(count) > windowStart_ + static_cast<int64_t>(windowLength_)) {
        if (!window_) {
            window_.reset(new (std::nothrow) unsigned char[kWindowBytes]);
            if (!window_) return file_.readAt(uint64_t(position), destination, count);
        }
        // The window never reaches past the trace: a small trace must not cost a large read.
        int64_t end = std::max(extentEnd_, position + static_cast<int64_t>(count));
        size_t length = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(kWindowBytes), end - position));
        if (!file_.readAt(uint64_t(position), window_.get(), length)) {
            windowLength_ = 0;
            return false;
        }
        windowStart_ = position;
        windowLength_ = length;
    }
    std::memcpy(destination, window_.get() + (position - windowStart_), count);
    return true;
}

bool FileSamples::read(uint64_t first, size_t count, void* destination) {
    auto* out = static_cast<unsigned char*>(destination);
    if (layout_.interleaveSize <= 0)
        return readAt(layout_.dataOffset + static_cast<int64_t>(first), count, out);
    const auto size = static_cast<uint64_t>(layout_.interleaveSize);
    while (count > 0) {
        uint64_t block = first / size;
        uint64_t within = first % size;
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, size - within));
        int64_t position = layout_.dataOffset +
                           static_cast<int64_t>(block) * layout_.interleaveSkip +
                           static_cast<int64_t>(within);
        if (!readAt(position, n, out)) return false;
        out += n;
        first += n;
        count -= n;
    }
    return true;
}

bool readConverted(SampleSource& samples, SampleFormat format, bool swap, int64_t first,
                   std::span<float> out, double scale, double subtract) {
    return readConvertedAs(samples, format, swap, first, out, scale, subtract);
}

bool readConverted(SampleSource& samples, SampleFormat format, bool swap, int64_t first,
                   std::span<double> out, double scale, double subtract) {
    return readConvertedAs(samples, format, swap, first, out, scale, subtract);
}

bool readRawSamples(SampleSource& samples, SampleFormat format, bool swap, int64_t first,
                    std::span<std::byte> out) {
    const auto bytes = static_cast<size_t>(bytesPerSample(format));
    if (first < 0 || out.size() % bytes != 0) return false;
    if (!samples.read(uint64_t(first) * bytes, out.size(), out.data())) return false;
    if (swap && bytes > 1) {
        for (size_t at = 0; at < out.size(); at += bytes) {
            if (bytes == 2) swap2(out.data() + at);
            else if (bytes == 4) swap4(out.data() + at);
            else swap8(out.data() + at);
        }
    }
    return true;
}

}  // namespace heka
