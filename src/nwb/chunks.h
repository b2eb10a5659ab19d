// The chunks of a series' data as HDF5 stores them, made outside the library's lock: padded to
// the whole chunk and, when compressed, shuffled and deflated exactly as HDF5's shuffle and gzip
// filters would, so that any reader decodes them with those filters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nwb {

// About 1 MiB of elements a chunk, never more than the data holds (at least 1).
uint64_t chunkLengthFor(uint64_t length, size_t elementSize);

inline constexpr int kDeflateLevel = 4;  // h5py's and pynwb's usual gzip level

class ChunkEncoder {
public:
    ChunkEncoder(size_t elementSize, uint64_t chunkLength, bool deflate);
    // A chunk's elements (as stored, little-endian; the last chunk may hold fewer) as the bytes
    // to store. The span lives until the next call.
    std::span<const std::byte> encode(std::span<const std::byte> elements);

private:
    size_t elementSize_;
    uint64_t chunkLength_;
    bool deflate_;
    std::vector<std::byte> whole_, shuffled_, packed_;
};

}  // namespace nwb
