// The HDF5 C API behind small owners, in one place: every id has one owner that closes it, and
// every failed call becomes an h5::Error that says what was asked and what the library answered.
//
// Calls are serialised behind one lock of ours, whether or not the library was built thread-safe
// (a thread-safe build would serialise each call itself, and threads that take its lock call by
// call spend more time handing it over than writing). Writers on several threads of one
// process, each with a file of its own, hold it over a series' metadata and let it go while
// they read and encode samples, which need no library call.
//
// Files are written to be reproducible: no object carries a modification time, and what is
// written depends only on the calls made.
#pragma once

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nwb::h5 {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Held around every call into the library, and by callers over several calls in a row;
// recursive within a thread.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// Lets the lock go, as often as this thread holds it, for work that calls no library function,
// and takes it again at the end of its scope. Harmless when the thread holds none.
class Unlock {
public:
    Unlock();
    ~Unlock();
    Unlock(const Unlock&) = delete;
    Unlock& operator=(const Unlock&) = delete;

private:
    int depth_;
};

// An owned identifier of the library (file, group, dataset, dataspace, type, property list).
class Id {
public:
    using Closer = herr_t (*)(hid_t);
    Id() = default;
    Id(hid_t id, Closer close) : id_(id), close_(close) {}
    ~Id() { reset(); }
    Id(Id&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = H5I_INVALID_HID; }
    Id& operator=(Id&& other) noexcept;
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;

    hid_t get() const { return id_; }
    explicit operator bool() const { return id_ >= 0; }
    void reset();  // closes, ignoring a failure (unwinding after an error)
    void close();  // closes; a failure throws (a file's last writes happen here)

private:
    hid_t id_ = H5I_INVALID_HID;
    Closer close_ = nullptr;
};

// Numbers as stored: little-endian in the file whatever the machine.
enum class Type : uint8_t { kInt8, kUInt8, kInt16, kUInt16, kInt32, kUInt32, kInt64, kUInt64, kFloat32, kFloat64 };
size_t sizeOf(Type type);

// One element of a TimeSeriesReferenceVectorData column: a range of a series' samples.
struct SeriesRange {
    int32_t first = 0;
    int32_t count = 0;
    std::string series;  // path of the series' group
};

// Creates path, which must not exist, or (ownTemporary) replaces the empty file the caller
// reserved under a name of its own.
Id createFile(const std::string& path, bool ownTemporary = false);
// Writes what is cached and closes the file; a failure throws.
void closeFile(Id& file);

// A file in memory only, for objects that are copied into other files; `name` need only differ
// from the other open files' names (nothing is read or written under it).
Id createScratchFile(const std::string& name);
// Copies parent/name, with everything under it, to destination/as (another file may hold it).
void copyObject(const Id& parent, std::string_view name, const Id& destination, std::string_view as);

Id createGroup(const Id& parent, std::string_view name);
Id openGroup(const Id& parent, std::string_view name);
Id openDataset(const Id& parent, std::string_view name);
void softLink(const Id& parent, std::string_view name, std::string_view target);
void removeLink(const Id& parent, std::string_view name);

// Attributes: scalars, variable-length UTF-8 text, text arrays, an object reference.
void setAttribute(const Id& object, std::string_view name, std::string_view utf8);
void setAttribute(const Id& object, std::string_view name, double value, Type type);
void setAttribute(const Id& object, std::string_view name, std::span<const std::string> utf8);
void setReferenceAttribute(const Id& object, std::string_view name, const Id& file, std::string_view target);
// A text attribute whose text a copy writes later: a null string, which takes no room in the file.
void reserveTextAttribute(const Id& object, std::string_view name);
// New values of attributes and scalar datasets that exist, in their own types.
void rewriteAttribute(const Id& object, std::string_view name, std::string_view utf8);
void rewriteAttribute(const Id& object, std::string_view name, double value, Type type);
void rewriteScalar(const Id& dataset, double value, Type type);

// Small datasets, written whole: a scalar, a scalar text, a 1-D array of numbers (`values` holds
// count elements of `type` in the machine's order), of texts, of object references, of series
// ranges. `growable` makes a text array chunked with no upper bound, as NWB keeps lists that
// later writers append to.
Id writeScalar(const Id& parent, std::string_view name, double value, Type type);
Id writeText(const Id& parent, std::string_view name, std::string_view utf8);
Id writeArray(const Id& parent, std::string_view name, Type type, const void* values, size_t count);
Id writeTexts(const Id& parent, std::string_view name, std::span<const std::string> utf8, bool growable = false);
Id writeReferences(const Id& parent, std::string_view name, const Id& file, std::span<const std::string> targets);
Id writeSeriesRanges(const Id& parent, std::string_view name, const Id& file, std::span<const SeriesRange> rows);

// A 1-D dataset of `length` elements stored in chunks of `chunkLength` (at least 1), whose
// chunks the caller writes one by one as they are ready; with `deflate`, shuffle and gzip are
// the filters, and the caller writes each chunk filtered (nwb::Chunker does both).
Id createChunked(const Id& parent, std::string_view name, Type type, uint64_t length, uint64_t chunkLength,
                 bool deflate, int level);
// Writes chunk `index` (its bytes as stored; a last chunk padded to the whole chunk).
void writeChunk(const Id& dataset, uint64_t index, uint64_t chunkLength, std::span<const std::byte> bytes);

}  // namespace nwb::h5
