#include "src/heka/core/tree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "src/heka/core/bytes.h"

namespace heka {

bool ByteCursor::read(void* out, size_t count) {
    if (count > remaining()) return false;
    if (count) std::memcpy(out, bytes_.data() + pos_, count);
    pos_ += count;
    return true;
}

bool ByteCursor::readInt32(int32_t* value, bool swap) {
    if (!read(value, 4)) return false;
    if (swap) swap4(value);
    return true;
}

int checkByteOrder(std::span<const unsigned char> bytes, size_t start, int* swap) {
    if (start > bytes.size() || bytes.size() - start < 4) return -1;
    const unsigned char* m = bytes.data() + start;
    if (std::memcmp(m, "eerT", 4) == 0) {
        *swap = 0;
        return 0;
    }
    if (std::memcmp(m, "Tree", 4) == 0) {
        *swap = 1;
        return 0;
    }
    return -1;
}

size_t readSized(void* destination, size_t fileSize, size_t count, ByteCursor& cursor,
                 size_t knownSize) {
    auto* out = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < count; ++i, out += knownSize) {
        if (fileSize > knownSize) {
            if (cursor.remaining() < fileSize) return i;
            cursor.read(out, knownSize);
            cursor.skip(fileSize - knownSize);
        } else {
            if (!cursor.read(out, fileSize)) return i;
            std::memset(out + fileSize, 0, knownSize - fileSize);
        }
    }
    return count;
}

int readTreeHeader(std::span<const unsigned char> bytes, size_t start, int levels,
                   TreeHeader* header, LevelCount check, TreeFault* fault) {
    TreeFault none;
    TreeFault& f = fault ? *fault : none;
    f = TreeFault{};
    if (levels < 1 || levels > kMaxTreeLevels) return 0;
    TreeHeader h;
    if (checkByteOrder(bytes, start, &h.swap) != 0) {
        f = {TreeFault::kNoTree, start, 0, 0};
        return 0;
    }
    ByteCursor cursor(bytes);
    cursor.seek(start + 4);
    auto cutShort = [&](size_t more) {
        f = {TreeFault::kCutShort, bytes.size(), uint64_t(cursor.position()) + more, 0};
        return 0;
    };
    if (!cursor.readInt32(&h.levelCount, h.swap)) return cutShort(4);
    // A tree of another depth is another kind of tree: its records would be misread.
    if (check == LevelCount::kChecked && h.levelCount != levels) {
        f = {TreeFault::kDepth, start + 4, uint64_t(levels), h.levelCount};
        return 0;
    }
    for (int k = 0; k < levels; ++k) {
        if (!cursor.readInt32(&h.levelSizes[k], h.swap)) return cutShort(4);
        if (h.levelSizes[k] < 0 || h.levelSizes[k] > kMaxRecordSize) {
            f = {TreeFault::kRecordSize, cursor.position() - 4, 0, h.levelSizes[k]};
            return 0;
        }
    }
    h.recordsStart = cursor.position();
    *header = h;
    return 1;
}

namespace {

// The state of one tree read; levels are numbered 1 .. L-1 below the root (index k-1 here).
struct TreeRead {
    ByteCursor cursor;
    const TreeHeader& header;
    std::span<const LevelSink> sinks;
    int levels;
    int64_t totals[kMaxTreeLevels] = {};
    size_t fill[kMaxTreeLevels] = {};
    unsigned char* scratch[kMaxTreeLevels] = {};

    TreeFault fault{};

    size_t recordSize(int k) const { return size_t(header.levelSizes[k]); }

    // False, with the bytes found to end `more` bytes short of what the tree needs from here.
    bool cutShort(uint64_t more) {
        fault = {TreeFault::kCutShort, cursor.size(), uint64_t(cursor.position()) + more, 0};
        return false;
    }
    // False, with the count `found` just read found to contradict the tree.
    bool contradiction(int64_t found) {
        fault = {TreeFault::kContradiction, cursor.position() - 4, 0, found};
        return false;
    }

    // A parent that claims n children must leave room for n records with their counts.
    bool roomFor(int k, int64_t n) {
        uint64_t each = uint64_t(recordSize(k)) + 4;
        if (uint64_t(n) <= cursor.remaining() / each) return true;
        return cutShort(uint64_t(n) * each);  // n < 2^31, each <= 2^24 + 4: no overflow
    }

    // Counting pass over n (>= 0) records of level k.
    bool count(int k, int64_t n) {
        if (!roomFor(k, n)) return false;
        if (k == levels - 1) return cursor.skip((uint64_t(recordSize(k)) + 4) * uint64_t(n));
        for (int64_t i = 0; i < n; ++i) {
            int32_t children;
            if (!cursor.skip(recordSize(k))) return cutShort(recordSize(k) + 4);
            if (!cursor.readInt32(&children, header.swap)) return cutShort(4);
            if (children < 0) return contradiction(children);
            totals[k] += children;  // bounded: every record takes at least 4 bytes
            if (!count(k + 1, children)) return false;
        }
        return true;
    }

    // Reading pass over the n children of one parent at level k.
    bool read(int k, int32_t n, int32_t* ancestors) {
        const LevelSink& sink = sinks[size_t(k - 1)];
        const Layout& layout = *sink.layout;
        bool leaf = k == levels - 1;
        for (int32_t i = 0; i < n; ++i) {
            size_t position = fill[k - 1];
            if (int64_t(position) >= totals[k - 1]) return contradiction(n);  // the passes disagree
            // A record at least the known size is used where it lies; a shorter one is
            // zero-filled in the scratch record.
            const unsigned char* record = scratch[k - 1];
            if (recordSize(k) >= layout.size) {
                if (cursor.remaining() < recordSize(k)) return cutShort(recordSize(k) + 4);
                record = cursor.bytes().data() + cursor.position();
                cursor.skip(recordSize(k));
            } else if (readSized(scratch[k - 1], recordSize(k), 1, cursor, layout.size) != 1) {
                return cutShort(recordSize(k) + 4);
            }
            int32_t children;
            if (!cursor.readInt32(&children, header.swap)) return cutShort(4);
            const bool swap = header.swap != 0;
            ++fill[k - 1];
            if (leaf) {
                sink.store(sink.context, position, record, swap, ancestors, i + 1, 0, 0,
                           i == n - 1);
                continue;
            }
            if (children < 0) return contradiction(children);
            size_t firstChild = fill[k];
            sink.store(sink.context, position, record, swap, ancestors, i + 1, children,
                       firstChild, i == n - 1);
            ancestors[k - 1] = i + 1;
            if (!read(k + 1, children, ancestors)) return false;
        }
        return true;
    }
};

}  // namespace

TreeStatus readTreeImage(std::span<const unsigned char> bytes, size_t start,
                         const TreeShape& shape, int32_t* totals, int* swapFlag,
                         TreeFault* fault) {
    TreeFault none;
    TreeFault& f = fault ? *fault : none;
    f = TreeFault{};
    const int levels = shape.levels;
    const std::span<const LevelSink> sinks = shape.sinks;
    if (levels < 2 || levels > kMaxTreeLevels || sinks.size() != size_t(levels - 1) ||
        !shape.rootLayout || !shape.rootRecord)
        return TreeStatus::kBad;
    for (const LevelSink& sink : sinks)
        if (!sink.layout || !sink.allocate || !sink.store) return TreeStatus::kBad;
    const Layout& rootLayout = *shape.rootLayout;
    int swap = 0;
    if (checkByteOrder(bytes, start, &swap) != 0) {
        f = {TreeFault::kNoTree, start, 0, 0};
        return TreeStatus::kBad;
    }
    if (swapFlag) *swapFlag = swap;
    TreeHeader header;
    if (!readTreeHeader(bytes, start, levels, &header, shape.levelCount, &f))
        return TreeStatus::kBad;

    TreeRead tree{ByteCursor(bytes), header, sinks, levels};
    tree.cursor.seek(header.recordsStart);
    // Every failure of the passes below has said where in tree.fault.
    auto bad = [&] {
        f = tree.fault;
        return TreeStatus::kBad;
    };

    std::unique_ptr<unsigned char[]> root(new (std::nothrow) unsigned char[rootLayout.size]);
    if (!root) return TreeStatus::kOutOfMemory;
    int32_t rootChildren;
    if (readSized(root.get(), tree.recordSize(0), 1, tree.cursor, rootLayout.size) != 1) {
        tree.cutShort(tree.recordSize(0) + 4);
        return bad();
    }
    if (!tree.cursor.readInt32(&rootChildren, swap)) {
        tree.cutShort(4);
        return bad();
    }
    if (rootChildren < 0) {
        tree.contradiction(rootChildren);
        return bad();
    }

    size_t recordsAt = tree.cursor.position();
    tree.totals[0] = rootChildren;
    if (!tree.count(1, rootChildren)) return bad();
    for (int k = 0; k < levels - 1; ++k)
        if (tree.totals[k] > INT32_MAX) {
            f = {TreeFault::kContradiction, recordsAt, 0, tree.totals[k]};
            return TreeStatus::kBad;
        }
    uint64_t imageBytes = 0;
    for (int k = 0; k < levels - 1; ++k)
        imageBytes += uint64_t(tree.totals[k]) * uint64_t(sinks[size_t(k)].elementSize);
    if (imageBytes > imageBudget(bytes.size())) return TreeStatus::kTooLarge;

    // Scratch records at the known sizes, then the level arrays: only now that the counts are
    // known to fit in the file and the budget.
    std::unique_ptr<unsigned char[]> scratch[kMaxTreeLevels];
    for (int k = 0; k < levels - 1; ++k) {
        scratch[k].reset(new (std::nothrow) unsigned char[sinks[size_t(k)].layout->size]);
        if (!scratch[k]) return TreeStatus::kOutOfMemory;
        tree.scratch[k] = scratch[k].get();
    }
    for (int k = 0; k < levels - 1; ++k)
        if (!sinks[size_t(k)].allocate(sinks[size_t(k)].context, size_t(tree.totals[k])))
            return TreeStatus::kOutOfMemory;

    tree.cursor.seek(recordsAt);
    int32_t ancestors[kMaxTreeLevels] = {};
    if (!tree.read(1, rootChildren, ancestors)) return bad();
    for (int k = 0; k < levels - 1; ++k)
        if (int64_t(tree.fill[k]) != tree.totals[k]) {
            f = {TreeFault::kContradiction, recordsAt, 0, int64_t(tree.fill[k])};
            return TreeStatus::kBad;
        }

    if (rootLayout.unpackedSize != 0) {
        heka::UnpackPlan plan = heka::unpackPlan(rootLayout);
        if (!plan.ok) return TreeStatus::kBad;
        heka::unpackRecord(root.get(), plan, swap != 0, shape.rootRecord);
    } else {
        if (swap) heka::swapRecord(root.get(), rootLayout);
        std::memcpy(shape.rootRecord, root.get(), rootLayout.size);
    }
    for (int k = 0; k < levels - 1; ++k) totals[k] = int32_t(tree.totals[k]);
    return TreeStatus::kRead;
}

namespace {

// What went wrong with a tree, in the file's offsets; a bundle's item says which tree it is.
std::string faultText(const TreeFault& f, const TreePlace& place, uint64_t claimedEnd) {
    const uint64_t base = place.start;
    std::string text;
    switch (f.kind) {
        case TreeFault::kNoTree:
            text = place.item < 0 ? "not a tree file" : "not a tree";
            break;
        case TreeFault::kDepth:
            text = "a tree of " + std::to_string(f.found) + " levels where " +
                   std::to_string(f.need) + " are expected";
            break;
        case TreeFault::kRecordSize:
            text = "a record size of " + std::to_string(f.found) + " bytes at byte " +
                   std::to_string(base + f.at);
            break;
        case TreeFault::kCutShort: {
            const uint64_t need = base + f.need;
            text = "tree cut short at byte " + std::to_string(base + f.at) + " of ";
            // The bundle's own word on the item's end is exact; the tree's counts give a floor.
            if (claimedEnd >= need) text += std::to_string(claimedEnd);
            else text += "at least " + std::to_string(need);
            break;
        }
        case TreeFault::kContradiction:
            text = "a count of " + std::to_string(f.found) + " at byte " +
                   std::to_string(base + f.at) + " that contradicts the tree";
            break;
        case TreeFault::kNone: text = "not a tree that can be read"; break;
    }
    return text;
}

// "stimulation tree (bundle item 2 at byte 256): " for a bundle's item, "" for a whole file.
std::string itemPrefix(const TreePlace& place) {
    if (place.item < 0) return {};
    return std::string(place.itemName) + " (bundle item " + std::to_string(place.item) +
           " at byte " + std::to_string(place.start) + "): ";
}

}  // namespace

Status readTree(const ReadOnlyFile& file, const TreePlace& place, const TreeBytesReader& read,
                int failCode) {
    const std::string& asked = file.askedPath();
    auto failure = [&](const std::string& path, const std::string& reason) {
        return Status::failure(failCode, path + ": " + reason);
    };
    if (file.size() == 0) return failure(file.path(), "is empty");
    const uint64_t length = file.size();
    const uint64_t claimedEnd = place.length > 0 ? place.start + uint64_t(place.length) : 0;
    if (place.start > length) {
        if (place.item < 0) return Status::failure(failCode);
        return failure(asked, itemPrefix(place) + "bundle cut short at byte " +
                                  std::to_string(length) + " of " +
                                  std::to_string(std::max(claimedEnd, place.start + 4)));
    }
    // Only the item's bytes are read; a length that is missing or runs past the end means "to
    // the end of the file".
    const uint64_t available = length - place.start;
    const uint64_t count = (place.length <= 0 || uint64_t(place.length) > available)
                               ? available
                               : uint64_t(place.length);
    LevelArray<unsigned char> bytes;
    TreeStatus status = TreeStatus::kRead;
    TreeFault fault{};
    try {
        bytes.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        status = TreeStatus::kOutOfMemory;
    }
    if (status == TreeStatus::kRead) {
        if (!file.readAt(place.start, bytes.data(), size_t(count)))
            return failure(file.path(), "a read failed at byte " + std::to_string(place.start));
        status = read(std::span<const unsigned char>(bytes.data(), bytes.size()), &fault);
    }
    const std::string where = itemPrefix(place);
    switch (status) {
        case TreeStatus::kRead:
            return {};
        case TreeStatus::kTooLarge: {
            const uint64_t fileBytes = bytes.size();
            const uint64_t budget = imageBudget(fileBytes) >> 20;
            Status s = failure(asked, where + "over the memory budget: the tree would take more than " +
                                          std::to_string(budget) + " MB for " +
                                          std::to_string(fileBytes) + " bytes");
            s.notices.push_back({Notice::Kind::kOverBudget, asked, {}, fileBytes, budget});
            return s;
        }
        case TreeStatus::kOutOfMemory: {
            Status s = Status::failure(kOutOfMemory, asked + ": " + where +
                                                         "out of memory while reading the tree");
            s.notices.push_back({Notice::Kind::kOutOfMemory, asked, {}, 0, 0});
            return s;
        }
        case TreeStatus::kBad:
            break;
    }
    return failure(asked, where + faultText(fault, place, claimedEnd));
}

Status readTreeFile(std::string_view path, const TreeBytesReader& read, int failCode) {
    if (path.find('.') == std::string_view::npos) return Status::failure(failCode);
    ReadOnlyFile file;
    if (!file.open(path)) return file.failure(failCode);
    return readTree(file, TreePlace{}, read, failCode);
}

Result<TreeProbe> probeTreeFile(std::string_view path, int failCode, FileProblem* problem) {
    ReadOnlyFile file;
    const bool opened = file.open(path);
    if (problem) *problem = file.problem();
    if (!opened) return file.failure(failCode);
    unsigned char head[8];
    int swap = 0;
    if (!file.readAt(0, head, sizeof head) || checkByteOrder(head, 0, &swap) != 0)
        return Status::failure(failCode, file.path() + ": " +
                                             (file.size() == 0 ? "is empty" : "not a tree file"));
    TreeProbe probe;
    std::memcpy(&probe.levels, head + 4, 4);
    if (swap) swap4(&probe.levels);
    probe.bigEndian = swap != 0;
    return probe;
}

}  // namespace heka
