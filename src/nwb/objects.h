// The objects of one NWB file as it is written: groups and datasets that know their paths, the
// marks of NWB's types (namespace, neurodata_type, object_id), series data streamed chunk by
// chunk, and the schema cached in /specifications.
//
// Object ids are UUIDs derived from a key and the object's path, so that the same recording gives
// the same file each time; two recordings differ by their key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "src/nwb/chunks.h"
#include "src/nwb/hdf5.h"

namespace nwb {

enum class Space : uint8_t { kCore, kCommon };  // "core", "hdmf-common"

// A group or dataset of the file, with its path from the root.
struct Node {
    h5::Id id;
    std::string path;
};

class NwbFile {
public:
    // Creates path, which must not exist unless it is the caller's own empty temporary.
    NwbFile(const std::string& path, std::string idKey, bool ownTemporary = false);
    NwbFile(const NwbFile&) = delete;
    NwbFile& operator=(const NwbFile&) = delete;

    const Node& root() const { return root_; }
    const h5::Id& file() const { return file_; }

    Node group(const Node& parent, std::string_view name) const;
    // A group of an NWB type: its namespace, neurodata_type and object_id attributes.
    Node typedGroup(const Node& parent, std::string_view name, std::string_view type, Space space = Space::kCore) const;
    // The same marks on an object already made (a dataset, the root).
    void markType(const h5::Id& object, std::string_view path, std::string_view type, Space space = Space::kCore) const;
    std::string objectId(std::string_view path) const;

    // /specifications/NAMESPACE/VERSION/SOURCE with the cached schema, and the root's .specloc.
    void writeSchema() const;
    // Writes everything still cached and closes the file; a failure throws h5::Error.
    void close();

private:
    std::string key_;
    h5::Id file_;
    Node root_;
};

// A child's path.
std::string childPath(const Node& parent, std::string_view name);

// A series' data, written chunk by chunk as its samples are read: `append` takes the next
// elements (as stored, little-endian) and writes every chunk that is complete; `finish` writes
// the last one. Encoding happens outside the library's lock.
class ChunkedData {
public:
    ChunkedData(const Node& parent, std::string_view name, h5::Type type, uint64_t length, bool compress);
    void append(std::span<const std::byte> elements);
    void finish();
    const h5::Id& dataset() const { return dataset_; }
    uint64_t chunkLength() const { return chunkLength_; }

private:
    void flush(std::span<const std::byte> chunk);
    h5::Id dataset_;
    size_t elementSize_;
    uint64_t length_, chunkLength_;
    uint64_t written_ = 0, chunksWritten_ = 0;
    ChunkEncoder encoder_;
    std::vector<std::byte> pending_;  // a chunk's elements so far
};

}  // namespace nwb
