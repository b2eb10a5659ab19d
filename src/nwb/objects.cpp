#include "src/nwb/objects.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "src/nwb/digest.h"
#include "src/nwb/schema.h"

namespace nwb {

std::string childPath(const Node& parent, std::string_view name) {
    return parent.path == "/" ? "/" + std::string(name) : parent.path + "/" + std::string(name);
}

namespace {

std::string_view spaceName(Space space) { return space == Space::kCore ? "core" : "hdmf-common"; }

// A name no other open file of this process has: the library tells files apart by name.
std::string scratchName() {
    static std::atomic<uint64_t> count{0};
    return "velmora-templates-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
}

}  // namespace

const std::string* TemplateShelf::find(const std::string& key) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->first == key) {
            kept_.splice(kept_.begin(), kept_, it);
            return &kept_.front().second;
        }
    return nullptr;
}

bool TemplateShelf::askedBefore(const std::string& key) { return !asked_.insert(std::hash<std::string>{}(key)).second; }

const Node& TemplateShelf::root() {
    if (!root_) {
        scratch_ = h5::createScratchFile(scratchName_);
        root_ = Node{h5::openGroup(scratch_, "/"), "/"};
    }
    return *root_;
}

void TemplateShelf::keep(const std::string& key, std::string name) {
    if (kept_.size() == kCapacity) {
        h5::removeLink(root().id, kept_.back().second);
        kept_.pop_back();
    }
    kept_.emplace_front(key, std::move(name));
}

void TemplateShelf::close() {
    root_.reset();
    scratch_.close();
}

NwbFile::NwbFile(const std::string& path, std::string idKey, bool ownTemporary)
    : key_(std::move(idKey)), templates_(scratchName()) {
    file_ = h5::createFile(path, ownTemporary);
    root_.id = h5::openGroup(file_, "/");
    root_.path = "/";
}

Node NwbFile::group(const Node& parent, std::string_view name) const {
    return Node{h5::createGroup(parent.id, name), childPath(parent, name)};
}

Node NwbFile::typedGroup(const Node& parent, std::string_view name, std::string_view type, Space space) const {
    Node node = group(parent, name);
    markType(node.id, node.path, type, space);
    return node;
}

void NwbFile::markType(const h5::Id& object, std::string_view path, std::string_view type, Space space) const {
    h5::Lock lock;  // three attributes in a row
    h5::setAttribute(object, "namespace", spaceName(space));
    h5::setAttribute(object, "neurodata_type", type);
    h5::setAttribute(object, "object_id", objectId(path));
}

void NwbFile::markTemplate(const h5::Id& object, std::string_view type, Space space) const {
    h5::Lock lock;
    h5::setAttribute(object, "namespace", spaceName(space));
    h5::setAttribute(object, "neurodata_type", type);
    h5::reserveTextAttribute(object, "object_id");
}

void NwbFile::setObjectId(const h5::Id& copy, std::string_view path) const {
    h5::rewriteAttribute(copy, "object_id", objectId(path));
}

std::string NwbFile::objectId(std::string_view path) const { return nameUuid(key_, path); }

void NwbFile::writeSchema() const {
    Node specifications = group(root_, "specifications");
    std::string_view space, version;
    Node spaceGroup, versionGroup;
    for (const SchemaFile& f : cachedSchema()) {
        if (f.space != space) {
            space = f.space;
            version = {};
            spaceGroup = group(specifications, f.space);
        }
        if (f.version != version) {
            version = f.version;
            versionGroup = group(spaceGroup, f.version);
        }
        h5::writeText(versionGroup.id, f.source, f.json);
    }
    h5::setReferenceAttribute(root_.id, ".specloc", file_, "/specifications");
}

void NwbFile::close() {
    templates_.close();
    root_.id.close();
    h5::closeFile(file_);
}

ChunkedData::ChunkedData(const Node& parent, std::string_view name, h5::Type type, uint64_t length, bool compress)
    : ChunkedData(create(parent, name, type, length, compress), type, length, compress) {}

ChunkedData::ChunkedData(h5::Id dataset, h5::Type type, uint64_t length, bool compress)
    : dataset_(std::move(dataset)),
      elementSize_(h5::sizeOf(type)),
      length_(length),
      chunkLength_(chunkLengthFor(length, h5::sizeOf(type))),
      compress_(compress),
      encoder_(h5::sizeOf(type), chunkLength_, compress) {}

h5::Id ChunkedData::create(const Node& parent, std::string_view name, h5::Type type, uint64_t length, bool compress) {
    return h5::createChunked(parent.id, name, type, length, chunkLengthFor(length, h5::sizeOf(type)), compress,
                             kDeflateLevel);
}

void ChunkedData::append(std::span<const std::byte> elements) {
    if (elements.size() % elementSize_ != 0 ||
        written_ + (pending_.size() + elements.size()) / elementSize_ > length_)
        throw std::logic_error("more samples than the series holds");
    const size_t chunkBytes = chunkLength_ * elementSize_;
    while (!elements.empty()) {
        if (pending_.empty() && elements.size() >= chunkBytes) {  // a whole chunk: no copy
            flush(elements.first(chunkBytes));
            elements = elements.subspan(chunkBytes);
            continue;
        }
        size_t take = std::min(chunkBytes - pending_.size(), elements.size());
        pending_.insert(pending_.end(), elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(take));
        elements = elements.subspan(take);
        if (pending_.size() == chunkBytes) {
            flush(pending_);
            pending_.clear();
        }
    }
}

void ChunkedData::finish() {
    if (!pending_.empty()) {
        flush(pending_);
        pending_.clear();
    }
    if (written_ != length_) throw std::logic_error("fewer samples than the series holds");
}

void ChunkedData::flush(std::span<const std::byte> chunk) {
    std::span<const std::byte> stored;
    if (compress_) {
        h5::Unlock deflateFreely;  // deflating needs no library call
        stored = encoder_.encode(chunk);
    } else {
        stored = encoder_.encode(chunk);
    }
    h5::writeChunk(dataset_, chunksWritten_++, chunkLength_, stored);
    written_ += chunk.size() / elementSize_;
}

}  // namespace nwb
