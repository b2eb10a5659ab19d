#include "src/nwb/hdf5.h"

#include <mutex>
#include <string>
#include <vector>

namespace nwb::h5 {

namespace {

// Guards every call (see Lock); how often this thread holds it.
std::recursive_mutex gCallLock;
thread_local int tDepth = 0;

// The innermost message of the library's error stack: the one that says what went wrong.
herr_t keepInnermost(unsigned, const H5E_error2_t* error, void* data) {
    auto* text = static_cast<std::string*>(data);
    if (error->desc && *error->desc) *text = error->desc;  // walking down: the last is the innermost
    return 0;
}

[[noreturn]] void fail(std::string_view what, std::string_view name = {}) {
    std::string detail;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, keepInnermost, &detail);
    H5Eclear2(H5E_DEFAULT);
    std::string message(what);
    if (!name.empty()) message += " \"" + std::string(name) + "\"";
    if (!detail.empty()) message += ": " + detail;
    throw Error(message);
}

hid_t check(hid_t id, std::string_view what, std::string_view name = {}) {
    if (id < 0) fail(what, name);
    return id;
}

void check(herr_t status, std::string_view what, std::string_view name) {
    if (status < 0) fail(what, name);
}

// Names handed to the library: terminated copies (a view need not be).
std::string z(std::string_view name) { return std::string(name); }

// Process-wide ids that live as long as the library: the scalar space and the text type.
hid_t scalarSpace() {
    static const hid_t space = H5Screate(H5S_SCALAR);
    return space;
}

hid_t textType() {
    static const hid_t type = [] {
        hid_t t = H5Tcopy(H5T_C_S1);
        H5Tset_size(t, H5T_VARIABLE);
        H5Tset_cset(t, H5T_CSET_UTF8);
        return t;
    }();
    return type;
}

hid_t fileType(Type type) {
    switch (type) {
        case Type::kInt8: return H5T_STD_I8LE;
        case Type::kUInt8: return H5T_STD_U8LE;
        case Type::kInt16: return H5T_STD_I16LE;
        case Type::kUInt16: return H5T_STD_U16LE;
        case Type::kInt32: return H5T_STD_I32LE;
        case Type::kUInt32: return H5T_STD_U32LE;
        case Type::kInt64: return H5T_STD_I64LE;
        case Type::kUInt64: return H5T_STD_U64LE;
        case Type::kFloat32: return H5T_IEEE_F32LE;
        case Type::kFloat64: return H5T_IEEE_F64LE;
    }
    return H5T_IEEE_F64LE;
}

hid_t memoryType(Type type) {
    switch (type) {
        case Type::kInt8: return H5T_NATIVE_INT8;
        case Type::kUInt8: return H5T_NATIVE_UINT8;
        case Type::kInt16: return H5T_NATIVE_INT16;
        case Type::kUInt16: return H5T_NATIVE_UINT16;
        case Type::kInt32: return H5T_NATIVE_INT32;
        case Type::kUInt32: return H5T_NATIVE_UINT32;
        case Type::kInt64: return H5T_NATIVE_INT64;
        case Type::kUInt64: return H5T_NATIVE_UINT64;
        case Type::kFloat32: return H5T_NATIVE_FLOAT;
        case Type::kFloat64: return H5T_NATIVE_DOUBLE;
    }
    return H5T_NATIVE_DOUBLE;
}

// A number as the memory type of `type` (written without conversion: a converting write costs
// the library a buffer of its own each time).
struct Number {
    union {
        int8_t i8;
        uint8_t u8;
        int16_t i16;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        float f32;
        double f64;
    };
    Number(double value, Type type) : u64(0) {
        switch (type) {
            case Type::kInt8: i8 = static_cast<int8_t>(value); break;
            case Type::kUInt8: u8 = static_cast<uint8_t>(value); break;
            case Type::kInt16: i16 = static_cast<int16_t>(value); break;
            case Type::kUInt16: u16 = static_cast<uint16_t>(value); break;
            case Type::kInt32: i32 = static_cast<int32_t>(value); break;
            case Type::kUInt32: u32 = static_cast<uint32_t>(value); break;
            case Type::kInt64: i64 = static_cast<int64_t>(value); break;
            case Type::kUInt64: u64 = static_cast<uint64_t>(value); break;
            case Type::kFloat32: f32 = static_cast<float>(value); break;
            case Type::kFloat64: f64 = value; break;
        }
    }
};

// Creation properties without modification times, which would make every file differ.
Id untimedGroupProperties() {
    Id p(check(H5Pcreate(H5P_GROUP_CREATE), "cannot make group properties"), H5Pclose);
    check(H5Pset_obj_track_times(p.get(), 0), "cannot set group properties", {});
    return p;
}

Id untimedDatasetProperties() {
    Id p(check(H5Pcreate(H5P_DATASET_CREATE), "cannot make dataset properties"), H5Pclose);
    check(H5Pset_obj_track_times(p.get(), 0), "cannot set dataset properties", {});
    return p;
}

// Scalars and short arrays go into the dataset's object header: no separate block to allocate.
const Id& compactProperties() {
    static const Id p = [] {
        Id q = untimedDatasetProperties();
        H5Pset_layout(q.get(), H5D_COMPACT);
        return q;
    }();
    return p;
}

const Id& contiguousProperties() {
    static const Id p = untimedDatasetProperties();
    return p;
}

const Id& groupProperties() {
    static const Id p = untimedGroupProperties();
    return p;
}

// The object-header message limit leaves room for about 64 KiB of compact data.
constexpr size_t kCompactLimit = 16 * 1024;

Id space1d(uint64_t length, bool unlimited = false) {
    hsize_t dims[1] = {length};
    hsize_t max[1] = {unlimited ? H5S_UNLIMITED : length};
    return Id(check(H5Screate_simple(1, dims, max), "cannot make a dataspace"), H5Sclose);
}

Id createDataset(const Id& parent, std::string_view name, hid_t type, hid_t space, hid_t properties) {
    return Id(check(H5Dcreate2(parent.get(), z(name).c_str(), type, space, H5P_DEFAULT, properties, H5P_DEFAULT),
                    "cannot create dataset", name),
              H5Dclose);
}

hobj_ref_t reference(const Id& file, std::string_view target) {
    hobj_ref_t ref{};
    check(H5Rcreate(&ref, file.get(), z(target).c_str(), H5R_OBJECT, -1), "cannot refer to", target);
    return ref;
}

}  // namespace

Lock::Lock() {
    gCallLock.lock();
    // The library's automatic error printing is per thread in a thread-safe build; failures are
    // reported through h5::Error instead.
    if (tDepth++ == 0) {
        thread_local bool quiet = false;
        if (!quiet) {
            H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
            quiet = true;
        }
    }
}

Lock::~Lock() {
    --tDepth;
    gCallLock.unlock();
}

Unlock::Unlock() : depth_(tDepth) {
    for (int i = 0; i < depth_; ++i) gCallLock.unlock();
    tDepth = 0;
}

Unlock::~Unlock() {
    for (int i = 0; i < depth_; ++i) gCallLock.lock();
    tDepth = depth_;
}

Id& Id::operator=(Id&& other) noexcept {
    if (this != &other) {
        reset();
        id_ = other.id_;
        close_ = other.close_;
        other.id_ = H5I_INVALID_HID;
    }
    return *this;
}

void Id::reset() {
    if (id_ >= 0 && close_) {
        Lock lock;
        close_(id_);
        H5Eclear2(H5E_DEFAULT);
    }
    id_ = H5I_INVALID_HID;
}

void Id::close() {
    if (id_ < 0) return;
    Lock lock;
    hid_t id = id_;
    id_ = H5I_INVALID_HID;
    if (close_ && close_(id) < 0) fail("cannot close");
}

size_t sizeOf(Type type) {
    switch (type) {
        case Type::kInt8:
        case Type::kUInt8: return 1;
        case Type::kInt16:
        case Type::kUInt16: return 2;
        case Type::kInt32:
        case Type::kUInt32:
        case Type::kFloat32: return 4;
        case Type::kInt64:
        case Type::kUInt64:
        case Type::kFloat64: return 8;
    }
    return 8;
}

Id createFile(const std::string& path, bool ownTemporary) {
    Lock lock;
    Id access(check(H5Pcreate(H5P_FILE_ACCESS), "cannot make file properties"), H5Pclose);
    // Closing the file closes what is still open in it, so that the close is the file's last
    // write whatever the owners of its groups do later (the library never reuses an id).
    check(H5Pset_fclose_degree(access.get(), H5F_CLOSE_STRONG), "cannot set file properties", {});
    return Id(check(H5Fcreate(path.c_str(), ownTemporary ? H5F_ACC_TRUNC : H5F_ACC_EXCL, H5P_DEFAULT, access.get()), "cannot create", path),
              H5Fclose);
}

void closeFile(Id& file) {
    Lock lock;
    if (file) check(H5Fflush(file.get(), H5F_SCOPE_LOCAL), "cannot write the file's metadata", {});
    file.close();
}

Id createScratchFile(const std::string& name) {
    Lock lock;
    Id access(check(H5Pcreate(H5P_FILE_ACCESS), "cannot make file properties"), H5Pclose);
    check(H5Pset_fapl_core(access.get(), 1 << 20, 0), "cannot keep a file in memory", name);
    check(H5Pset_fclose_degree(access.get(), H5F_CLOSE_STRONG), "cannot set file properties", {});
    return Id(check(H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()), "cannot create", name), H5Fclose);
}

void copyObject(const Id& parent, std::string_view name, const Id& destination, std::string_view as) {
    Lock lock;
    check(H5Ocopy(parent.get(), z(name).c_str(), destination.get(), z(as).c_str(), H5P_DEFAULT, H5P_DEFAULT),
          "cannot copy", name);
}

Id createGroup(const Id& parent, std::string_view name) {
    Lock lock;
    return Id(check(H5Gcreate2(parent.get(), z(name).c_str(), H5P_DEFAULT, groupProperties().get(), H5P_DEFAULT),
                    "cannot create group", name),
              H5Gclose);
}

Id openGroup(const Id& parent, std::string_view name) {
    Lock lock;
    return Id(check(H5Gopen2(parent.get(), z(name).c_str(), H5P_DEFAULT), "cannot open group", name), H5Gclose);
}

Id openDataset(const Id& parent, std::string_view name) {
    Lock lock;
    return Id(check(H5Dopen2(parent.get(), z(name).c_str(), H5P_DEFAULT), "cannot open dataset", name), H5Dclose);
}

void softLink(const Id& parent, std::string_view name, std::string_view target) {
    Lock lock;
    check(H5Lcreate_soft(z(target).c_str(), parent.get(), z(name).c_str(), H5P_DEFAULT, H5P_DEFAULT),
          "cannot link", name);
}

void setAttribute(const Id& object, std::string_view name, std::string_view utf8) {
    Lock lock;
    Id a(check(H5Acreate2(object.get(), z(name).c_str(), textType(), scalarSpace(), H5P_DEFAULT, H5P_DEFAULT),
               "cannot create attribute", name),
         H5Aclose);
    std::string text(utf8);
    const char* p = text.c_str();
    check(H5Awrite(a.get(), textType(), &p), "cannot write attribute", name);
}

void setAttribute(const Id& object, std::string_view name, double value, Type type) {
    Lock lock;
    Id a(check(H5Acreate2(object.get(), z(name).c_str(), fileType(type), scalarSpace(), H5P_DEFAULT, H5P_DEFAULT),
               "cannot create attribute", name),
         H5Aclose);
    Number n(value, type);
    check(H5Awrite(a.get(), memoryType(type), &n), "cannot write attribute", name);
}

void setAttribute(const Id& object, std::string_view name, std::span<const std::string> utf8) {
    std::vector<const char*> pointers;
    for (const std::string& s : utf8) pointers.push_back(s.c_str());
    Lock lock;
    Id space = space1d(utf8.size());
    Id a(check(H5Acreate2(object.get(), z(name).c_str(), textType(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
               "cannot create attribute", name),
         H5Aclose);
    if (!pointers.empty()) check(H5Awrite(a.get(), textType(), pointers.data()), "cannot write attribute", name);
}

void setReferenceAttribute(const Id& object, std::string_view name, const Id& file, std::string_view target) {
    Lock lock;
    hobj_ref_t ref = reference(file, target);
    Id a(check(H5Acreate2(object.get(), z(name).c_str(), H5T_STD_REF_OBJ, scalarSpace(), H5P_DEFAULT, H5P_DEFAULT),
               "cannot create attribute", name),
         H5Aclose);
    check(H5Awrite(a.get(), H5T_STD_REF_OBJ, &ref), "cannot write attribute", name);
}

void reserveTextAttribute(const Id& object, std::string_view name) {
    Lock lock;
    Id a(check(H5Acreate2(object.get(), z(name).c_str(), textType(), scalarSpace(), H5P_DEFAULT, H5P_DEFAULT),
               "cannot create attribute", name),
         H5Aclose);
    const char* none = nullptr;
    check(H5Awrite(a.get(), textType(), &none), "cannot write attribute", name);
}

// The library keeps the old text of a rewritten attribute in the file, unreachable: only null
// strings (reserveTextAttribute) are rewritten.
void rewriteAttribute(const Id& object, std::string_view name, std::string_view utf8) {
    Lock lock;
    Id a(check(H5Aopen(object.get(), z(name).c_str(), H5P_DEFAULT), "cannot open attribute", name), H5Aclose);
    std::string text(utf8);
    const char* p = text.c_str();
    check(H5Awrite(a.get(), textType(), &p), "cannot write attribute", name);
}

void rewriteAttribute(const Id& object, std::string_view name, double value, Type type) {
    Lock lock;
    Id a(check(H5Aopen(object.get(), z(name).c_str(), H5P_DEFAULT), "cannot open attribute", name), H5Aclose);
    Number n(value, type);
    check(H5Awrite(a.get(), memoryType(type), &n), "cannot write attribute", name);
}

void rewriteScalar(const Id& dataset, double value, Type type) {
    Lock lock;
    Number n(value, type);
    check(H5Dwrite(dataset.get(), memoryType(type), H5S_ALL, H5S_ALL, H5P_DEFAULT, &n), "cannot write", {});
}

void removeLink(const Id& parent, std::string_view name) {
    Lock lock;
    check(H5Ldelete(parent.get(), z(name).c_str(), H5P_DEFAULT), "cannot remove", name);
}

Id writeScalar(const Id& parent, std::string_view name, double value, Type type) {
    Lock lock;
    Id d = createDataset(parent, name, fileType(type), scalarSpace(), compactProperties().get());
    Number n(value, type);
    check(H5Dwrite(d.get(), memoryType(type), H5S_ALL, H5S_ALL, H5P_DEFAULT, &n), "cannot write", name);
    return d;
}

Id writeText(const Id& parent, std::string_view name, std::string_view utf8) {
    Lock lock;
    Id d = createDataset(parent, name, textType(), scalarSpace(), compactProperties().get());
    std::string text(utf8);
    const char* p = text.c_str();
    check(H5Dwrite(d.get(), textType(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &p), "cannot write", name);
    return d;
}

Id writeArray(const Id& parent, std::string_view name, Type type, const void* values, size_t count) {
    Lock lock;
    Id space = space1d(count);
    const Id& layout = count * sizeOf(type) <= kCompactLimit ? compactProperties() : contiguousProperties();
    Id d = createDataset(parent, name, fileType(type), space.get(), layout.get());
    if (count) check(H5Dwrite(d.get(), memoryType(type), H5S_ALL, H5S_ALL, H5P_DEFAULT, values), "cannot write", name);
    return d;
}

Id writeTexts(const Id& parent, std::string_view name, std::span<const std::string> utf8, bool growable) {
    std::vector<const char*> pointers;
    for (const std::string& s : utf8) pointers.push_back(s.c_str());
    Lock lock;
    Id space = space1d(utf8.size(), growable);
    Id properties = untimedDatasetProperties();
    if (growable) {
        hsize_t chunk[1] = {1};
        check(H5Pset_chunk(properties.get(), 1, chunk), "cannot chunk", name);
    }
    Id d = createDataset(parent, name, textType(), space.get(), properties.get());
    if (!pointers.empty())
        check(H5Dwrite(d.get(), textType(), H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()), "cannot write", name);
    return d;
}

Id writeReferences(const Id& parent, std::string_view name, const Id& file, std::span<const std::string> targets) {
    Lock lock;
    std::vector<hobj_ref_t> refs;
    refs.reserve(targets.size());
    for (const std::string& t : targets) refs.push_back(reference(file, t));
    Id space = space1d(refs.size());
    Id d = createDataset(parent, name, H5T_STD_REF_OBJ, space.get(), contiguousProperties().get());
    if (!refs.empty())
        check(H5Dwrite(d.get(), H5T_STD_REF_OBJ, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()), "cannot write", name);
    return d;
}

Id writeSeriesRanges(const Id& parent, std::string_view name, const Id& file, std::span<const SeriesRange> rows) {
    struct Row {
        int32_t idx_start;
        int32_t count;
        hobj_ref_t timeseries;
    };
    Lock lock;
    std::vector<Row> data;
    data.reserve(rows.size());
    for (const SeriesRange& r : rows) data.push_back({r.first, r.count, reference(file, r.series)});
    // The layout in the file is packed, as pynwb writes it: (int32, int32, reference).
    Id fileRow(check(H5Tcreate(H5T_COMPOUND, 4 + 4 + sizeof(hobj_ref_t)), "cannot make a compound type"), H5Tclose);
    H5Tinsert(fileRow.get(), "idx_start", 0, H5T_STD_I32LE);
    H5Tinsert(fileRow.get(), "count", 4, H5T_STD_I32LE);
    H5Tinsert(fileRow.get(), "timeseries", 8, H5T_STD_REF_OBJ);
    Id memoryRow(check(H5Tcreate(H5T_COMPOUND, sizeof(Row)), "cannot make a compound type"), H5Tclose);
    H5Tinsert(memoryRow.get(), "idx_start", offsetof(Row, idx_start), H5T_NATIVE_INT32);
    H5Tinsert(memoryRow.get(), "count", offsetof(Row, count), H5T_NATIVE_INT32);
    H5Tinsert(memoryRow.get(), "timeseries", offsetof(Row, timeseries), H5T_STD_REF_OBJ);
    Id space = space1d(data.size());
    Id d = createDataset(parent, name, fileRow.get(), space.get(), contiguousProperties().get());
    if (!data.empty())
        check(H5Dwrite(d.get(), memoryRow.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data()), "cannot write", name);
    return d;
}

Id createChunked(const Id& parent, std::string_view name, Type type, uint64_t length, uint64_t chunkLength,
                 bool deflate, int level) {
    Lock lock;
    // An empty series still needs a chunk shape; it gets room to grow, which a fixed extent of 0
    // would not allow.
    Id space = space1d(length, length == 0);
    Id properties = untimedDatasetProperties();
    hsize_t chunk[1] = {chunkLength < 1 ? 1 : chunkLength};
    check(H5Pset_chunk(properties.get(), 1, chunk), "cannot chunk", name);
    if (deflate) {
        check(H5Pset_shuffle(properties.get()), "cannot shuffle", name);
        check(H5Pset_deflate(properties.get(), static_cast<unsigned>(level)), "cannot compress", name);
    }
    // Every chunk is written whole, so the library never fills one.
    check(H5Pset_fill_time(properties.get(), H5D_FILL_TIME_NEVER), "cannot set fill", name);
    return createDataset(parent, name, fileType(type), space.get(), properties.get());
}

void writeChunk(const Id& dataset, uint64_t index, uint64_t chunkLength, std::span<const std::byte> bytes) {
    Lock lock;
    hsize_t offset[1] = {index * chunkLength};
    check(H5Dwrite_chunk(dataset.get(), H5P_DEFAULT, 0, offset, bytes.size(), bytes.data()), "cannot write chunk",
          std::to_string(index));
}

}  // namespace nwb::h5
