#include "src/pm/tree.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "src/frame/helpers.h"

namespace pm {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

FileBytes readFileRange(const char* path, uint64_t offset, int64_t length) {
    FileBytes out;
    if (!path || !*path) return out;
    FilePtr file(std::fopen(path, "rb"));
    if (!file) return out;
    if (fseeko(file.get(), 0, SEEK_END) != 0) return out;
    off_t end = ftello(file.get());
    if (end <= 0) return out;
    out.fileLength = uint64_t(end);
    if (offset > out.fileLength) return out;
    uint64_t available = out.fileLength - offset;
    uint64_t count = (length < 0 || uint64_t(length) > available) ? available : uint64_t(length);
    if (fseeko(file.get(), off_t(offset), SEEK_SET) != 0) return out;
    try {
        out.bytes.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return out;
    }
    if (count && std::fread(out.bytes.data(), 1, size_t(count), file.get()) != count) {
        out.bytes = {};
        return out;
    }
    out.ok = true;
    return out;
}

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
                   TreeHeader* header) {
    if (levels < 1 || levels > kMaxTreeLevels) return 0;
    TreeHeader h;
    if (checkByteOrder(bytes, start, &h.swap) != 0) return 0;
    ByteCursor cursor(bytes);
    cursor.seek(start + 4);
    if (!cursor.readInt32(&h.levelCount, h.swap)) return 0;
    // A tree of another depth is another kind of tree: its records would be misread.
    if (h.levelCount != levels) return 0;
    for (int k = 0; k < levels; ++k) {
        if (!cursor.readInt32(&h.levelSizes[k], h.swap)) return 0;
        if (h.levelSizes[k] < 0 || h.levelSizes[k] > kMaxRecordSize) return 0;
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

    size_t recordSize(int k) const { return size_t(header.levelSizes[k]); }

    // A parent that claims n children must leave room for n records with their counts.
    bool roomFor(int k, int64_t n) const {
        if (n < 0) return false;
        uint64_t each = uint64_t(recordSize(k)) + 4;
        return uint64_t(n) <= cursor.remaining() / each;
    }

    // Counting pass over n records of level k.
    bool count(int k, int64_t n) {
        if (!roomFor(k, n)) return false;
        if (k == levels - 1) return cursor.skip((uint64_t(recordSize(k)) + 4) * uint64_t(n));
        for (int64_t i = 0; i < n; ++i) {
            int32_t children;
            if (!cursor.skip(recordSize(k)) || !cursor.readInt32(&children, header.swap))
                return false;
            if (children < 0) return false;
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
            if (int64_t(position) >= totals[k - 1]) return false;  // the passes disagree
            unsigned char* record = scratch[k - 1];
            int32_t children;
            if (readSized(record, recordSize(k), 1, cursor, layout.size) != 1 ||
                !cursor.readInt32(&children, header.swap))
                return false;
            if (header.swap) swapRecord(record, layout);
            ++fill[k - 1];
            if (leaf) {
                sink.store(sink.context, position, record, ancestors, i + 1, 0, 0, i == n - 1);
                continue;
            }
            if (children < 0) return false;
            size_t firstChild = fill[k];
            sink.store(sink.context, position, record, ancestors, i + 1, children, firstChild,
                       i == n - 1);
            ancestors[k - 1] = i + 1;
            if (!read(k + 1, children, ancestors)) return false;
        }
        return true;
    }
};

}  // namespace

int readTreeImage(std::span<const unsigned char> bytes, size_t start, int levels,
                  const Layout& rootLayout, void* rootRecord, std::span<const LevelSink> sinks,
                  int32_t* totals, int* swapFlag) {
    if (levels < 2 || sinks.size() != size_t(levels - 1)) return 0;
    int swap = 0;
    if (checkByteOrder(bytes, start, &swap) != 0) return 0;
    if (swapFlag) *swapFlag = swap;
    TreeHeader header;
    if (!readTreeHeader(bytes, start, levels, &header)) return 0;

    TreeRead tree{ByteCursor(bytes), header, sinks, levels};
    tree.cursor.seek(header.recordsStart);

    std::unique_ptr<unsigned char[]> root;
    try {
        root.reset(new unsigned char[rootLayout.size]);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    int32_t rootChildren;
    if (readSized(root.get(), tree.recordSize(0), 1, tree.cursor, rootLayout.size) != 1 ||
        !tree.cursor.readInt32(&rootChildren, swap) || rootChildren < 0)
        return 0;
    if (swap) swapRecord(root.get(), rootLayout);

    size_t recordsAt = tree.cursor.position();
    tree.totals[0] = rootChildren;
    if (!tree.count(1, rootChildren)) return 0;
    for (int k = 0; k < levels - 1; ++k)
        if (tree.totals[k] > INT32_MAX) return 0;
    // Records shorter in the file than in memory are zero-filled, so a hostile tree of empty
    // records could claim hundreds of bytes of image per byte of file. Real trees stay far below
    // this bound: their records are near the known sizes.
    constexpr uint64_t kImageFloor = uint64_t(64) << 20;
    constexpr uint64_t kImagePerFileByte = 16;
    constexpr uint64_t kElementBookkeeping = 64;
    uint64_t imageBytes = 0;
    for (int k = 0; k < levels - 1; ++k)
        imageBytes += uint64_t(tree.totals[k]) *
                      (uint64_t(sinks[size_t(k)].layout->size) + kElementBookkeeping);
    if (imageBytes > kImageFloor + kImagePerFileByte * uint64_t(bytes.size())) return 0;

    // Scratch records at the known sizes, then the level arrays: only now that the counts are
    // known to fit in the file.
    std::unique_ptr<unsigned char[]> scratch[kMaxTreeLevels];
    try {
        for (int k = 0; k < levels - 1; ++k) {
            scratch[k].reset(new unsigned char[sinks[size_t(k)].layout->size]);
            tree.scratch[k] = scratch[k].get();
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int k = 0; k < levels - 1; ++k)
        if (!sinks[size_t(k)].allocate(sinks[size_t(k)].context, size_t(tree.totals[k])))
            return 0;

    tree.cursor.seek(recordsAt);
    int32_t ancestors[kMaxTreeLevels] = {};
    if (!tree.read(1, rootChildren, ancestors)) return 0;
    for (int k = 0; k < levels - 1; ++k)
        if (int64_t(tree.fill[k]) != tree.totals[k]) return 0;

    std::memcpy(rootRecord, root.get(), rootLayout.size);
    for (int k = 0; k < levels - 1; ++k) totals[k] = int32_t(tree.totals[k]);
    return 1;
}

}  // namespace pm
