#include "src/nwb/chunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nwb {

uint64_t chunkLengthFor(uint64_t length, size_t elementSize) {
    const uint64_t target = (uint64_t{1} << 20) / std::max<size_t>(elementSize, 1);
    return std::max<uint64_t>(1, std::min(length, target));
}

ChunkEncoder::ChunkEncoder(size_t elementSize, uint64_t chunkLength, bool deflate)
    : elementSize_(elementSize), chunkLength_(chunkLength), deflate_(deflate) {}

std::span<const std::byte> ChunkEncoder::encode(std::span<const std::byte> elements) {
    const size_t size = elementSize_ * chunkLength_;
    if (elements.size() > size) throw std::logic_error("chunk larger than the chunk shape");
    std::span<const std::byte> chunk = elements;
    if (elements.size() < size) {  // the last chunk: HDF5 stores whole chunks
        // Made only here: most series are one whole chunk, and zeroing a chunk per series showed.
        whole_.resize(size);
        std::memcpy(whole_.data(), elements.data(), elements.size());
        std::memset(whole_.data() + elements.size(), 0, size - elements.size());
        chunk = whole_;
    }
    if (!deflate_) return chunk;
    // Shuffle: byte k of every element together, as H5Z_filter_shuffle lays them out.
    std::span<const std::byte> input = chunk;
    if (elementSize_ > 1) {
        shuffled_.resize(size);
        const size_t n = chunkLength_;
        for (size_t k = 0; k < elementSize_; ++k) {
            std::byte* out = shuffled_.data() + k * n;
            const std::byte* in = chunk.data() + k;
            for (size_t i = 0; i < n; ++i) out[i] = in[i * elementSize_];
        }
        input = shuffled_;
    }
    uLongf packedSize = compressBound(static_cast<uLong>(size));
    packed_.resize(packedSize);
    if (compress2(reinterpret_cast<Bytef*>(packed_.data()), &packedSize, reinterpret_cast<const Bytef*>(input.data()),
                  static_cast<uLong>(size), kDeflateLevel) != Z_OK)
        throw std::bad_alloc();
    return std::span<const std::byte>(packed_.data(), packedSize);
}

}  // namespace nwb
