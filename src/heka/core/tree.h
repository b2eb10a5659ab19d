// The tree container shared by every HEKA tree file: magic ("eerT" little-endian, "Tree"
// big-endian), level count, level sizes, then the records depth first, each followed by the
// 32-bit count of its children. The PatchMaster and PULSE trees (src/heka/pm, src/heka/pulse)
// and the X-Chart header build on these primitives.
//
// Nothing read from a file is trusted: every size, count and offset is checked against the
// bytes there are before it is used, so a bad file fails instead of crashing, and no allocation
// is larger than the file can describe (a record and its child count take at least 4 bytes, so
// a level can never hold more than length / 4 records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "src/heka/core/files.h"
#include "src/heka/core/layout.h"
#include "src/heka/core/levelarray.h"
#include "src/heka/core/status.h"

namespace heka {

constexpr int32_t kTreeMagic = 0x54726565;  // "eerT" when written little-endian
constexpr int kMaxTreeLevels = 8;
// No HEKA record comes near this; a larger level size is a broken file. (Records that exist are
// also checked against the bytes that are left.)
constexpr int32_t kMaxRecordSize = 1 << 24;

// A bounded cursor over bytes: every read and skip fails rather than leave them.
class ByteCursor {
public:
    explicit ByteCursor(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    size_t position() const { return pos_; }
    size_t remaining() const { return bytes_.size() - pos_; }
    size_t size() const { return bytes_.size(); }
    bool seek(uint64_t position) {
        if (position > bytes_.size()) return false;
        pos_ = size_t(position);
        return true;
    }
    bool skip(uint64_t count) {
        if (count > remaining()) return false;
        pos_ += size_t(count);
        return true;
    }
    bool read(void* out, size_t count);  // all or nothing
    bool readInt32(int32_t* value, bool swap);
    std::span<const unsigned char> bytes() const { return bytes_; }

private:
    std::span<const unsigned char> bytes_;
    size_t pos_ = 0;
};

// Byte-order check: -1 when there are no four bytes at start or they are no magic; otherwise 0
// with *swap set (1 for "Tree", 0 for "eerT").
int checkByteOrder(std::span<const unsigned char> bytes, size_t start, int* swap);

// Record read with size adjustment: `count` records of fileSize bytes each into destination
// records knownSize bytes apart: a longer file record is cut (the surplus skipped), a shorter
// one is zero-filled. Returns the number of records read; it stops at the first short read.
size_t readSized(void* destination, size_t fileSize, size_t count, ByteCursor& cursor,
                 size_t knownSize);

// The container header of one tree.
struct TreeHeader {
    int swap = 0;
    int32_t levelCount = 0;
    int32_t levelSizes[kMaxTreeLevels] = {};
    size_t recordsStart = 0;  // offset of the root record
};

// Whether a reader compares the stored level count with the levels it knows. The PULSE readers
// do not: they read their level sizes whatever the count says, and files rely on it.
enum class LevelCount { kChecked, kIgnored };

// Where a tree read went wrong, in offsets into the bytes it was given, for the message that
// names the file.
struct TreeFault {
    enum Kind : uint8_t {
        kNone,
        kNoTree,         // no magic at `at`
        kDepth,          // `found` levels where `need` were expected
        kRecordSize,     // a level size of `found` bytes at `at`
        kCutShort,       // the bytes end at `at`; the tree needs at least `need`
        kContradiction,  // a count at `at` (`found`) that contradicts the tree
    };
    Kind kind = kNone;
    uint64_t at = 0;
    uint64_t need = 0;
    int64_t found = 0;
};

// Reads magic, level count and `levels` level sizes at `start`. Fails (0) on no magic, a level
// count other than `levels` (when checked), a negative size or one above kMaxRecordSize; 1 on
// success. On failure *fault (when given) says where.
int readTreeHeader(std::span<const unsigned char> bytes, size_t start, int levels,
                   TreeHeader* header, LevelCount check = LevelCount::kChecked,
                   TreeFault* fault = nullptr);

// One level below the root as a reader fills it: the destination array, the size of one of its
// elements, and what to do with each record.
struct LevelSink {
    const Layout* layout = nullptr;  // known size and byte-order conversion
    size_t elementSize = 0;          // bytes of one element of the image, for the budget
    // Makes room for `total` zero-filled elements; false when memory runs out.
    bool (*allocate)(void* context, size_t total) = nullptr;
    // Stores element `position` (0-based in the level's array) from its size-adjusted record,
    // in the file's byte order (`swap`: the other one), and its bookkeeping. Parents are stored
    // before their children.
    void (*store)(void* context, size_t position, const void* record, bool swap,
                  const int32_t* ancestors, int32_t index, int32_t childCount, size_t firstChild,
                  bool last) = nullptr;
    void* context = nullptr;
};

// How a tree read ended.
enum class TreeStatus {
    kRead,
    kBad,          // no tree, or one that contradicts itself or its file
    kTooLarge,     // its image would pass the budget (below)
    kOutOfMemory,  // within the budget, but memory ran out
};

// What a reader asks of readTreeImage: the tree's depth (root included), the root's layout and
// buffer, and one sink for each level below the root.
struct TreeShape {
    int levels = 0;
    LevelCount levelCount = LevelCount::kChecked;
    const Layout* rootLayout = nullptr;
    void* rootRecord = nullptr;
    std::span<const LevelSink> sinks;
};

// Records shorter in the file than in memory are zero-filled, so a hostile tree of empty
// records could claim hundreds of bytes of image per byte of file. Real trees stay far below
// this bound: their records are near the known sizes.
constexpr uint64_t kImageFloor = uint64_t(64) << 20;
constexpr uint64_t kImagePerFileByte = 16;
constexpr uint64_t imageBudget(uint64_t fileBytes) {
    return kImageFloor + kImagePerFileByte * fileBytes;
}

// Reads a whole tree at `start`: header, root into rootRecord (size-adjusted to its layout),
// then the counting pass, the budget check, the allocation of every level and the reading pass.
// totals[k] receives the number of records of level k + 1. On anything but kRead nothing is
// stored (the caller frees what allocate made). `swapFlag`, when given, receives the tree's byte
// order as soon as the magic is read; `fault`, when given, where a kBad tree went wrong. Time
// and memory are linear in the file's bytes.
TreeStatus readTreeImage(std::span<const unsigned char> bytes, size_t start,
                         const TreeShape& shape, int32_t* totals, int* swapFlag,
                         TreeFault* fault = nullptr);

// ---- trees in files ---------------------------------------------------------------------------

// Where a tree lies in its file: the whole file, or an item of a bundle.
struct TreePlace {
    int item = -1;               // the bundle item, or -1 for a whole file
    std::string_view itemName;   // "stimulation tree", for the detail of a failure
    uint64_t start = 0;          // of the item in the file
    int64_t length = 0;          // the item's length as its bundle says; <= 0: to the end
};

// Parses the bytes of one tree (they begin with it) into the caller's image.
using TreeBytesReader = std::function<TreeStatus(std::span<const unsigned char>, TreeFault*)>;

// Reads the tree at `place` of an open file with `read`. Failures: failCode (kOutOfMemory when
// memory ran out) with "FILE: reason", the reason naming the bundle item and where the tree went
// wrong; a tree over the budget and memory that ran out come with their notices.
Status readTree(const ReadOnlyFile& file, const TreePlace& place, const TreeBytesReader& read,
                int failCode);
// The same for a stand-alone tree file, opened here.
Status readTreeFile(std::string_view path, const TreeBytesReader& read, int failCode);

// The magic and level count at the start of a tree file, for the probes that tell the families
// apart.
struct TreeProbe {
    int32_t levels = 0;
    bool bigEndian = false;
};
// failCode with the reason when the file cannot be opened or holds no tree; `problem`, when
// given, receives what the open found (kNone when it opened).
Result<TreeProbe> probeTreeFile(std::string_view path, int failCode,
                                FileProblem* problem = nullptr);

}  // namespace heka
