// X-Chart recordings: a .tree file that describes groups and their 17 traces, and a .grp file
// with the samples. The reader does not load the whole tree: it reads the root, then one group
// record and its trace records at positions computed from the record sizes in the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "src/frame/files.h"
#include "src/heka/core/layout.h"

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

// The records as the module keeps them: the fields it reads, texts terminated.
struct XChartRoot {
    int32_t rootSize;   // R, G and T of the container header
    int32_t groupSize;
    int32_t traceSize;
    char xcVersion[23];
    int16_t xcGroupCount;
};

struct XChartGroup {
    char xcComments[8][81];
    char xcParameters[9][13];
    int32_t xcPoints;
    int32_t xcDataStart;
    uint8_t xcSampleOrder;  // 1: little-endian samples
    double xcStartTime;     // seconds since 1990-01-01 00:00 local time
};

struct XChartTrace {
    int8_t xcSource;        // > 0: the trace exists
    char xcParamName[13];
    char xcUnit[13];
    int16_t xcDisplay;      // > 0: shown in X-Chart
    uint8_t xcAutoZeroOn;
    float xcAutoZero;
};

// ---- layouts: one row per row of the format's tables (offsets within each record) -----------
using XcFT = heka::FieldType;

// The root record, from offset 20 of the file.
inline constexpr heka::Field kXChartRootFields[] = {
    heka::kept({"xcVersion", 0, 22, XcFT::kText}, offsetof(XChartRoot, xcVersion)),
    {"", 22, 4, XcFT::kRaw, 3},
    {"", 34, 80, XcFT::kText},
    {"", 114, 8, XcFT::kFloat64},
    {"", 122, 102, XcFT::kText, 4},
    {"", 530, 2, XcFT::kInt16},
    heka::kept({"xcGroupCount", 532, 2, XcFT::kInt16}, offsetof(XChartRoot, xcGroupCount)),
    {"", 534, 1198, XcFT::kRaw},
};
inline constexpr uint16_t kXChartRootSwap16[] = {530, 532};
inline constexpr uint16_t kXChartRootSwap64[] = {114};
inline constexpr heka::Layout kXChartRootLayout{
    "X-Chart root", kXChartRootSize, kXChartRootFields,
    heka::SwapList{kXChartRootSwap16, {}, kXChartRootSwap64, {}}, sizeof(XChartRoot)};

inline constexpr heka::Field kXChartGroupFields[] = {
    heka::kept({"xcComments", 0, 80, XcFT::kText, 8}, offsetof(XChartGroup, xcComments)),
    {"", 640, 4, XcFT::kRaw, 8},
    {"", 672, 22, XcFT::kRaw},
    {"", 694, 32, XcFT::kRaw, 4},
    {"", 822, 4, XcFT::kRaw, 9},
    heka::kept({"xcParameters", 858, 12, XcFT::kText, 9}, offsetof(XChartGroup, xcParameters)),
    {"", 966, 102, XcFT::kText},
    {"", 1068, 4, XcFT::kInt32},
    {"", 1072, 4, XcFT::kInt32},
    heka::kept({"xcPoints", 1076, 4, XcFT::kInt32}, offsetof(XChartGroup, xcPoints)),
    heka::kept({"xcDataStart", 1080, 4, XcFT::kInt32}, offsetof(XChartGroup, xcDataStart)),
    {"", 1084, 4, XcFT::kInt32},
    {"", 1088, 1, XcFT::kUInt8},
    heka::kept({"xcSampleOrder", 1089, 1, XcFT::kUInt8}, offsetof(XChartGroup, xcSampleOrder)),
    {"", 1090, 2, XcFT::kInt16},
    heka::kept({"xcStartTime", 1092, 8, XcFT::kFloat64}, offsetof(XChartGroup, xcStartTime)),
    {"", 1100, 34, XcFT::kRaw},
};
inline constexpr uint16_t kXChartGroupSwap16[] = {1090};
inline constexpr uint16_t kXChartGroupSwap32[] = {1068, 1072, 1076, 1080, 1084};
inline constexpr uint16_t kXChartGroupSwap64[] = {1092};
inline constexpr heka::Layout kXChartGroupLayout{
    "X-Chart group", kXChartGroupSize, kXChartGroupFields,
    heka::SwapList{kXChartGroupSwap16, kXChartGroupSwap32, kXChartGroupSwap64, {}},
    sizeof(XChartGroup)};

inline constexpr heka::Field kXChartTraceFields[] = {
    heka::kept({"xcSource", 0, 1, XcFT::kInt8}, offsetof(XChartTrace, xcSource)),
    {"", 1, 21, XcFT::kRaw},
    heka::kept({"xcParamName", 22, 12, XcFT::kText}, offsetof(XChartTrace, xcParamName)),
    heka::kept({"xcUnit", 34, 12, XcFT::kText}, offsetof(XChartTrace, xcUnit)),
    {"", 46, 20, XcFT::kRaw},
    heka::kept({"xcDisplay", 66, 2, XcFT::kInt16}, offsetof(XChartTrace, xcDisplay)),
    {"", 68, 10, XcFT::kRaw},
    heka::kept({"xcAutoZeroOn", 78, 1, XcFT::kUInt8}, offsetof(XChartTrace, xcAutoZeroOn)),
    {"", 79, 1, XcFT::kUInt8},
    heka::kept({"xcAutoZero", 80, 4, XcFT::kFloat32}, offsetof(XChartTrace, xcAutoZero)),
    {"", 84, 4, XcFT::kRaw},
};
inline constexpr uint16_t kXChartTraceSwap16[] = {66};
inline constexpr uint16_t kXChartTraceSwap32[] = {80};
inline constexpr heka::Layout kXChartTraceLayout{
    "X-Chart trace", kXChartTraceSize, kXChartTraceFields,
    heka::SwapList{kXChartTraceSwap16, kXChartTraceSwap32, {}, {}}, sizeof(XChartTrace)};

// Module-wide images of the last reads.
extern XChartRoot gXCRoot;
extern XChartGroup gXCGroup;
extern XChartTrace gXCTrace[kXChartTraces];
extern int gXCTraceCount;  // trace records read by the last ReadXChartTraces
extern bool gXCSwap;       // the tree file is big-endian

// A file being read, or a block of memory standing in for one (fuzzing, tests). Closes itself.
struct XChartSource {
    ReadOnlyFile file;
    std::span<const unsigned char> memory;
    bool inMemory = false;
    uint64_t size = 0;
    uint64_t position = 0;

    XChartSource() = default;
    explicit XChartSource(std::span<const unsigned char> bytes);
    XChartSource(const XChartSource&) = delete;
    XChartSource& operator=(const XChartSource&) = delete;
    bool open(const char* path);  // read-only, through ReadOnlyFile
    bool isOpen() const { return inMemory || file.isOpen(); }
    bool seek(uint64_t offset);    // false beyond the end
    size_t read(void* destination, size_t count);  // bytes actually read
    uint64_t remaining() const { return position < size ? size - position : 0; }
};

// Forms "<path up to the last dot of its file name>.<extension>"; false when the file name has
// no dot or the result would not fit in kXChartPathMax characters.
bool XChartFileName(const char* path, const char* extension, char out[kXChartPathMax]);

// Opens the tree file of the recording that path names (any of its files); false when its name
// cannot be formed or it cannot be opened.
bool OpenXChartTree(const char* path, XChartSource& tree, char treePath[kXChartPathMax]);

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
