// X-Chart records: the container header's sizes, the root, the group and the 17 trace records
// of each group, as the reader keeps them, and the layouts of the file records they come from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/heka/core/layout.h"

namespace heka::xchart {

constexpr int kXChartTraces = 17;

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
using XcFT = FieldType;

// The root record, from offset 20 of the file.
inline constexpr Field kXChartRootFields[] = {
    kept({"xcVersion", 0, 22, XcFT::kText}, offsetof(XChartRoot, xcVersion)),
    {"", 22, 4, XcFT::kRaw, 3},
    {"", 34, 80, XcFT::kText},
    {"", 114, 8, XcFT::kFloat64},
    {"", 122, 102, XcFT::kText, 4},
    {"", 530, 2, XcFT::kInt16},
    kept({"xcGroupCount", 532, 2, XcFT::kInt16}, offsetof(XChartRoot, xcGroupCount)),
    {"", 534, 1198, XcFT::kRaw},
};
inline constexpr uint16_t kXChartRootSwap16[] = {530, 532};
inline constexpr uint16_t kXChartRootSwap64[] = {114};
inline constexpr Layout kXChartRootLayout{
    "X-Chart root", kXChartRootSize, kXChartRootFields,
    SwapList{kXChartRootSwap16, {}, kXChartRootSwap64, {}}, sizeof(XChartRoot)};

inline constexpr Field kXChartGroupFields[] = {
    kept({"xcComments", 0, 80, XcFT::kText, 8}, offsetof(XChartGroup, xcComments)),
    {"", 640, 4, XcFT::kRaw, 8},
    {"", 672, 22, XcFT::kRaw},
    {"", 694, 32, XcFT::kRaw, 4},
    {"", 822, 4, XcFT::kRaw, 9},
    kept({"xcParameters", 858, 12, XcFT::kText, 9}, offsetof(XChartGroup, xcParameters)),
    {"", 966, 102, XcFT::kText},
    {"", 1068, 4, XcFT::kInt32},
    {"", 1072, 4, XcFT::kInt32},
    kept({"xcPoints", 1076, 4, XcFT::kInt32}, offsetof(XChartGroup, xcPoints)),
    kept({"xcDataStart", 1080, 4, XcFT::kInt32}, offsetof(XChartGroup, xcDataStart)),
    {"", 1084, 4, XcFT::kInt32},
    {"", 1088, 1, XcFT::kUInt8},
    kept({"xcSampleOrder", 1089, 1, XcFT::kUInt8}, offsetof(XChartGroup, xcSampleOrder)),
    {"", 1090, 2, XcFT::kInt16},
    kept({"xcStartTime", 1092, 8, XcFT::kFloat64}, offsetof(XChartGroup, xcStartTime)),
    {"", 1100, 34, XcFT::kRaw},
};
inline constexpr uint16_t kXChartGroupSwap16[] = {1090};
inline constexpr uint16_t kXChartGroupSwap32[] = {1068, 1072, 1076, 1080, 1084};
inline constexpr uint16_t kXChartGroupSwap64[] = {1092};
inline constexpr Layout kXChartGroupLayout{
    "X-Chart group", kXChartGroupSize, kXChartGroupFields,
    SwapList{kXChartGroupSwap16, kXChartGroupSwap32, kXChartGroupSwap64, {}},
    sizeof(XChartGroup)};

inline constexpr Field kXChartTraceFields[] = {
    kept({"xcSource", 0, 1, XcFT::kInt8}, offsetof(XChartTrace, xcSource)),
    {"", 1, 21, XcFT::kRaw},
    kept({"xcParamName", 22, 12, XcFT::kText}, offsetof(XChartTrace, xcParamName)),
    kept({"xcUnit", 34, 12, XcFT::kText}, offsetof(XChartTrace, xcUnit)),
    {"", 46, 20, XcFT::kRaw},
    kept({"xcDisplay", 66, 2, XcFT::kInt16}, offsetof(XChartTrace, xcDisplay)),
    {"", 68, 10, XcFT::kRaw},
    kept({"xcAutoZeroOn", 78, 1, XcFT::kUInt8}, offsetof(XChartTrace, xcAutoZeroOn)),
    {"", 79, 1, XcFT::kUInt8},
    kept({"xcAutoZero", 80, 4, XcFT::kFloat32}, offsetof(XChartTrace, xcAutoZero)),
    {"", 84, 4, XcFT::kRaw},
};
inline constexpr uint16_t kXChartTraceSwap16[] = {66};
inline constexpr uint16_t kXChartTraceSwap32[] = {80};
inline constexpr Layout kXChartTraceLayout{
    "X-Chart trace", kXChartTraceSize, kXChartTraceFields,
    SwapList{kXChartTraceSwap16, kXChartTraceSwap32, {}, {}}, sizeof(XChartTrace)};

}  // namespace heka::xchart
