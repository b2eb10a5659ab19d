#include "src/heka/xchart/recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/heka/core/paths.h"
#include "src/heka/core/tree.h"

namespace heka::xchart {
namespace {

static_assert(layoutIsSound(kXChartRootLayout));
static_assert(layoutIsSound(kXChartGroupLayout));
static_assert(layoutIsSound(kXChartTraceLayout));
HEKA_CHECK_KEPT(XChartRoot, kXChartRootLayout, xcVersion);
HEKA_CHECK_KEPT(XChartRoot, kXChartRootLayout, xcGroupCount);
HEKA_CHECK_KEPT(XChartGroup, kXChartGroupLayout, xcComments);
HEKA_CHECK_KEPT(XChartGroup, kXChartGroupLayout, xcParameters);
HEKA_CHECK_KEPT(XChartGroup, kXChartGroupLayout, xcPoints);
HEKA_CHECK_KEPT(XChartGroup, kXChartGroupLayout, xcDataStart);
HEKA_CHECK_KEPT(XChartGroup, kXChartGroupLayout, xcSampleOrder);
HEKA_CHECK_KEPT(XChartGroup, kXChartGroupLayout, xcStartTime);
HEKA_CHECK_KEPT(XChartTrace, kXChartTraceLayout, xcSource);
HEKA_CHECK_KEPT(XChartTrace, kXChartTraceLayout, xcParamName);
HEKA_CHECK_KEPT(XChartTrace, kXChartTraceLayout, xcUnit);
HEKA_CHECK_KEPT(XChartTrace, kXChartTraceLayout, xcDisplay);
HEKA_CHECK_KEPT(XChartTrace, kXChartTraceLayout, xcAutoZeroOn);
HEKA_CHECK_KEPT(XChartTrace, kXChartTraceLayout, xcAutoZero);

// The kept fields of a record copied into the reader's record, in the machine's byte order.
template <size_t N>
void unpack(const std::array<unsigned char, N>& bytes, const Layout& layout, bool swap,
            void* record) {
    unpackRecord(bytes.data(), unpackPlan(layout), swap, record);
}

// Reads a record of the file's size recordSize into a buffer of the reader's size: a longer
// record is cut, a shorter one zero-filled. False on a short read.
template <size_t N>
bool readRecord(const ReadOnlyFile& file, uint64_t offset, int64_t recordSize,
                std::array<unsigned char, N>& buffer) {
    buffer.fill(0);
    if (recordSize < 0 || offset > file.size()) return false;
    size_t want = static_cast<size_t>(std::min<uint64_t>(N, static_cast<uint64_t>(recordSize)));
    return file.readSomeAt(offset, buffer.data(), want) == want;
}

bool checkedStride(int64_t groupSize, int64_t traceSize, int64_t* stride) {
    // group record, its child count, then 17 trace records each with its child count
    int64_t traces = 0;
    if (__builtin_mul_overflow(traceSize + 4, int64_t{kXChartTraces}, &traces)) return false;
    return !__builtin_add_overflow(groupSize + 4, traces, stride);
}

// The reason of a tree that ends at byte `size` where a record needs bytes up to `need`.
std::string cutShort(uint64_t size, uint64_t need) {
    return "tree cut short at byte " + std::to_string(size) + " of at least " +
           std::to_string(need);
}

}  // namespace

std::optional<std::string> fileName(std::string_view path, std::string_view extension) {
    if (extensionOf(path).empty()) return std::nullopt;
    return withExtension(path, std::string(".") + std::string(extension));
}

double unitPrefix(const char* unit) {
    if (!unit || !*unit) return 1;
    switch (static_cast<unsigned char>(unit[0])) {
        case 'G': return 1e9;
        case 'M': return 1e6;
        case 'k': return 1e3;
        case 'm': return 1e-3;
        case 'u': case 0xB5: return 1e-6;
        case 'n': return 1e-9;
        case 'p': return 1e-12;
        case 'f': return 1e-15;
        default: return 1;
    }
}

const char* dataUnit(const char* unit) { return unitPrefix(unit) != 1 ? unit + 1 : unit; }

Result<ReadOnlyFile> Recording::openTree(std::string_view path) {
    std::optional<std::string> name = fileName(path, "tree");
    if (!name)
        return Status::failure(kErrOpenPgf,
                               std::string(path) + ": no extension to make the .tree name from");
    ReadOnlyFile tree;
    if (!tree.open(*name)) return tree.failure(kErrOpenPgf);
    return tree;
}

Result<Recording> Recording::read(ReadOnlyFile tree) {
    const std::string path = tree.path();
    auto failure = [&](const std::string& reason) {
        return Status::failure(kErrOpenPgf, path + ": " + reason);
    };
    unsigned char head[kXChartHeaderSize];
    if (tree.readSomeAt(0, head, sizeof head) != sizeof head)
        return failure(tree.size() == 0 ? std::string("is empty")
                                        : cutShort(tree.size(), kXChartHeaderSize));
    // The container header of every HEKA tree; X-Chart never looks at the level count.
    TreeHeader header;
    TreeFault fault;
    if (!readTreeHeader(head, 0, 3, &header, LevelCount::kIgnored, &fault))
        return failure(fault.kind == TreeFault::kRecordSize
                           ? "a record size of " + std::to_string(fault.found) + " bytes at byte " +
                                 std::to_string(fault.at)
                           : std::string("not a tree file"));
    std::array<unsigned char, kXChartRootSize> bytes{};
    size_t want = std::min<size_t>(kXChartRootSize, size_t(header.levelSizes[0]));
    if (tree.readSomeAt(kXChartHeaderSize, bytes.data(), want) != want)
        return failure(cutShort(tree.size(), kXChartHeaderSize + want));
    Recording rec;
    unpack(bytes, kXChartRootLayout, header.swap != 0, &rec.root_);
    rec.root_.rootSize = header.levelSizes[0];
    rec.root_.groupSize = header.levelSizes[1];
    rec.root_.traceSize = header.levelSizes[2];
    rec.swap_ = header.swap != 0;
    // The tree's name has an extension: the data file's can be formed.
    rec.dataPath_ = *fileName(tree.askedPath(), "grp");
    rec.tree_ = std::move(tree);
    rec.data_.open(rec.dataPath_);
    return rec;
}

Result<Recording> Recording::open(std::string_view path) {
    Result<ReadOnlyFile> tree = openTree(path);
    if (!tree) return tree.status();
    return read(std::move(tree).value());
}

Status Recording::dataStatus() const {
    return data_.isOpen() ? Status{} : data_.failure(kErrOpenDat);
}

std::optional<Offsets> Recording::offsets(int g) const {
    const XChartRoot& r = root_;
    if (g < 1 || r.rootSize < 0 || r.groupSize < 0 || r.traceSize < 0) return std::nullopt;
    int64_t stride = 0;
    if (!checkedStride(r.groupSize, r.traceSize, &stride)) return std::nullopt;
    int64_t skipped = 0, group = 0;
    if (__builtin_mul_overflow(stride, int64_t{g} - 1, &skipped)) return std::nullopt;
    if (__builtin_add_overflow(int64_t{r.rootSize} + 24, skipped, &group)) return std::nullopt;
    int64_t firstTrace = 0;
    if (__builtin_add_overflow(group, int64_t{r.groupSize} + 4, &firstTrace)) return std::nullopt;
    return Offsets{group, firstTrace, int64_t{r.traceSize} + 4};
}

Result<XChartGroup> Recording::group(int g) const {
    const std::string& path = tree_.path();
    std::optional<Offsets> at = offsets(g);
    if (!at)
        return Status::failure(kErrReadGroup,
                               path + ": the record sizes of its root place no group " + std::to_string(g));
    std::array<unsigned char, kXChartGroupSize> bytes;
    if (!readRecord(tree_, static_cast<uint64_t>(at->group), root_.groupSize, bytes)) {
        const uint64_t end =
            uint64_t(at->group) + uint64_t(std::min<int64_t>(kXChartGroupSize, root_.groupSize));
        return Status::failure(kErrReadGroup, path + ": group " + std::to_string(g) + ": " +
                                                  cutShort(tree_.size(), end));
    }
    XChartGroup group{};
    unpack(bytes, kXChartGroupLayout, swap_, &group);
    return group;
}

Traces Recording::traces(int g) const {
    Traces out;
    std::optional<Offsets> at = offsets(g);
    if (!at) return out;
    std::array<unsigned char, kXChartTraceSize> bytes;
    for (int i = 0; i < kXChartTraces; ++i) {
        uint64_t offset = static_cast<uint64_t>(at->firstTrace) + uint64_t(i) * uint64_t(at->traceStride);
        if (!readRecord(tree_, offset, root_.traceSize, bytes)) break;
        unpack(bytes, kXChartTraceLayout, swap_, &out.records[size_t(i)]);
        out.count = i + 1;
    }
    return out;
}

DataLayout Recording::dataLayout(const XChartGroup& group, const Traces& traces) const {
    DataLayout layout;
    const uint64_t size = data_.size();
    if (!data_.isOpen() || group.xcDataStart < 0 || uint64_t(group.xcDataStart) > size) {
        layout.end = DataLayout::End::kNoData;
        return layout;
    }
    uint64_t at = uint64_t(group.xcDataStart);
    for (int i = 0; i < kXChartTraces; ++i) {
        TraceData& trace = layout.traces[size_t(i)];
        if (!data_.readAt(at, &trace.flag, 1)) {
            layout.end = DataLayout::End::kFlagMissing;
            return layout;
        }
        ++at;
        trace.hasSamples = traces.records[size_t(i)].xcSource > 0 && trace.flag != 0;
        if (trace.hasSamples) {
            // The point count comes from the tree: never a trace the data file cannot fill.
            const int64_t points = group.xcPoints;
            if (points < 0 || static_cast<uint64_t>(points) * 4 > size - at) {
                layout.end = DataLayout::End::kSamplesMissing;
                return layout;
            }
            trace.samplesAt = int64_t(at);
            at += uint64_t(points) * 4;
        }
        layout.count = i + 1;
    }
    return layout;
}

bool Recording::readSamples(const XChartGroup& group, int64_t at, std::span<float> out) const {
    const size_t bytes = out.size() * 4;
    if (at < 0 || (bytes && !data_.readAt(uint64_t(at), out.data(), bytes))) return false;
    const bool reversed = group.xcSampleOrder != 1;
    const float nan = std::nanf("");
    for (float& sample : out) {
        uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        if (reversed) bits = __builtin_bswap32(bits);
        if (bits == kXChartGapBits) {
            sample = nan;
        } else {
            std::memcpy(&sample, &bits, sizeof bits);
        }
    }
    return true;
}

}  // namespace heka::xchart
