// The objects of one NWB file as it is written: groups and datasets that know their paths, the
// marks of NWB's types (namespace, neurodata_type, object_id), series data streamed chunk by
// chunk, and the schema cached in /specifications.
//
// Object ids are UUIDs derived from a key and the object's path, so that the same recording gives
// the same file each time; two recordings differ by their key.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "src/nwb/chunks.h"
#include "src/nwb/hdf5.h"

namespace nwb {

enum class Space : uint8_t { kCore, kCommon };  // "core", "hdmf-common"

// A group or dataset of the file, with its path from the root.
struct Node {
    h5::Id id;
    std::string path;
};

// Templates of objects, kept in a file in memory, for objects of one kind to be copied from: the
// library copies an object with its attributes and children for about a third of what making
// them one by one costs. A key names what a template fixes; its copies rewrite the rest.
class TemplateShelf {
public:
    explicit TemplateShelf(std::string scratchName) : scratchName_(std::move(scratchName)) {}
    // The name under root() of key's template, or null; a template found is kept longest.
    const std::string* find(const std::string& key);
    // Whether key was asked for before this call: a template pays from its second copy on.
    bool askedBefore(const std::string& key);
    // The folder of the templates, made when first asked for.
    const Node& root();
    // A free name under root() for a template the caller makes, then hands to keep().
    std::string nextName() { return "t" + std::to_string(made_++); }
    void keep(const std::string& key, std::string name);
    void close();

private:
    static constexpr size_t kCapacity = 64;  // kinds of series a recording cycles through at most
    std::string scratchName_;
    h5::Id scratch_;
    std::optional<Node> root_;
    std::list<std::pair<std::string, std::string>> kept_;  // key and name, most recently used first
    std::unordered_set<size_t> asked_;                      // hashes: a collision only makes a template early
    uint64_t made_ = 0;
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
    // The marks of a template, whose copies each write their own object_id with setObjectId.
    void markTemplate(const h5::Id& object, std::string_view type, Space space = Space::kCore) const;
    void setObjectId(const h5::Id& copy, std::string_view path) const;
    std::string objectId(std::string_view path) const;
    TemplateShelf& templates() const { return templates_; }

    // /specifications/NAMESPACE/VERSION/SOURCE with the cached schema, and the root's .specloc.
    void writeSchema() const;
    // Writes everything still cached and closes the file; a failure throws h5::Error.
    void close();

private:
    std::string key_;
    h5::Id file_;
    Node root_;
    mutable TemplateShelf templates_;
};

// A child's path.
std::string childPath(const Node& parent, std::string_view name);

// A series' data, written chunk by chunk as its samples are read: `append` takes the next
// elements (as stored, little-endian) and writes every chunk that is complete; `finish` writes
// the last one. Encoding happens outside the library's lock.
class ChunkedData {
public:
    ChunkedData(const Node& parent, std::string_view name, h5::Type type, uint64_t length, bool compress);
    // The same for a dataset made by create() (or copied from one), still without samples.
    ChunkedData(h5::Id dataset, h5::Type type, uint64_t length, bool compress);
    static h5::Id create(const Node& parent, std::string_view name, h5::Type type, uint64_t length, bool compress);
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
    bool compress_;
    ChunkEncoder encoder_;
    std::vector<std::byte> pending_;  // a chunk's elements so far
};

}  // namespace nwb
