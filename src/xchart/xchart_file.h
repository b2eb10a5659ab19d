// X-Chart recordings: a .tree file that describes groups and their 17 traces, and a .grp file
// with the samples. The reader does not load the whole tree: it reads the root, then one group
// record and its trace records at positions computed from the record sizes in the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

constexpr int kXChartTraces = 17;
constexpr size_t kXChartPathMax = 260;

// Sizes the module knows; the file's own sizes (R, G, T) may differ: longer records are cut,
// shorter ones zero-filled.
constexpr size_t kXChartHeaderSize = 20;
constexpr size_t kXChartRootSize = 1732;
constexpr size_t kXChartGroupSize = 1134;
constexpr size_t kXChartTraceSize = 88;
// The 0x72FC6F6C sample marks a gap in the recording.
constexpr uint32_t kXChartGapBits = 0x72FC6F6Cu;

struct XChartRoot {
    char magic[4];
    int32_t rootSize;   // R
    int32_t groupSize;  // G
    int32_t traceSize;  // T
    char xcVersion[22];
    int16_t xcGroupCount;
};

struct XChartGroup {
    char xcComments[8][80];
    char xcParameters[9][12];
    int32_t xcPoints;
    int32_t xcDataStart;
    uint8_t xcSampleOrder;  // 1: little-endian samples
    double xcStartTime;     // seconds since 1990-01-01 00:00 local time
};

struct XChartTrace {
    int8_t xcSource;        // > 0: the trace exists
    char xcParamName[12];
    char xcUnit[12];
    int16_t xcDisplay;      // > 0: shown in X-Chart
    uint8_t xcAutoZeroOn;
    float xcAutoZero;
};

// Module-wide images of the last reads.
extern XChartRoot gXCRoot;
extern XChartGroup gXCGroup;
extern XChartTrace gXCTrace[kXChartTraces];
extern int gXCTraceCount;  // trace records read by the last ReadXChartTraces
extern bool gXCSwap;       // the tree file is big-endian

// A file being read, or a block of memory standing in for one (fuzzing, tests). Closes itself.
struct XChartSource {
    std::FILE* file = nullptr;
    std::span<const unsigned char> memory;
    bool inMemory = false;
    uint64_t size = 0;
    uint64_t position = 0;

    XChartSource() = default;
    explicit XChartSource(std::span<const unsigned char> bytes);
    XChartSource(const XChartSource&) = delete;
    XChartSource& operator=(const XChartSource&) = delete;
    ~XChartSource();
    bool open(const char* path);  // read-only
    bool isOpen() const { return inMemory || file != nullptr; }
    bool seek(uint64_t offset);    // false beyond the end
    size_t read(void* destination, size_t count);  // bytes actually read
    uint64_t remaining() const { return position < size ? size - position : 0; }
};

// Forms "<path up to the last dot of its file name>.<extension>"; false when the file name has
// no dot or the result would not fit in kXChartPathMax characters.
bool XChartFileName(const char* path, const char* extension, char out[kXChartPathMax]);

// Offsets of group g (1-based) from the sizes of the root read last; false when they cannot be
// formed (bad sizes, g < 1, overflow).
struct XChartOffsets {
    int64_t group = 0;
    int64_t firstTrace = 0;
    int64_t traceStride = 0;
};
bool XChartGroupOffsets(int g, XChartOffsets* offsets);

// Readers from an open source; each converts the fields it uses to the machine's order.
bool ReadXChartRootFrom(XChartSource& tree);                 // sets gXCRoot and gXCSwap
bool ReadXChartGroupFrom(XChartSource& tree, int g);         // sets gXCGroup
int ReadXChartTracesFrom(XChartSource& tree, int g);         // sets gXCTrace; count read

// The group count of the recording, or 0 when the tree cannot be read. With a buffer of at
// least 22 bytes it receives "X-Chart <version>\r". Prints nothing.
int ReadXChartRoot(const char* path, char* text, size_t size);
// The same read for the operation, reporting the tree path or the failure in the history.
int LoadXChartRoot(const char* path);
int LoadXChartRootFrom(XChartSource& tree, const char* treePath);
// Reads group g, publishes its start time and prints the group summary; 1 when read.
int ReadXChartGroup(const char* path, int g);
// Appends the description of group g to text, each piece only when text stays within room.
int DescribeXChartGroup(const char* path, std::string* text, size_t room, int g);
int DescribeXChartGroupFrom(XChartSource& tree, std::string* text, size_t room, int g);
// Reads the trace records of group g from an open tree file; the number read.
int ReadXChartTraces(XChartSource& tree, int g);

// The standard library's fixed-form local time of 1990-01-01 00:00 local + whole seconds,
// e.g. "Mon Jan  1 00:00:00 1990\n"; with or without the final newline.
void XChartAscTime(double seconds, bool newline, char out[32]);

// Data unit of a unit text: a one-letter decimal prefix is dropped.
const char* XChartDataUnit(const char* unit);
// "<base or XC>_<letters and digits of the trace name>[_<suffix>]".
std::string MakeXChartWaveName(const char* baseName, const char* paramName, const char* suffix);
