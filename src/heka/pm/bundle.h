// The signature of a .dat file and the header of a "DAT2" bundle, whose item table says where
// the trees of the recording lie inside the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "src/heka/core/files.h"
#include "src/heka/core/layout.h"
#include "src/heka/core/status.h"
#include "src/heka/core/tree.h"

namespace heka::pm {

// kind values of a .dat file's signature.
enum : int {
    kDatNoSignature = 0,  // no "DAT" signature: trees are separate files
    kDatData = 2,         // "DATA"
    kDatDat1 = 4,         // "DAT1"
    kDatBundle = 8,       // "DAT2": header and item table follow
};

// Items of the bundle's table that hold trees.
enum : int {
    kBundleItemPulse = 1,
    kBundleItemStim = 2,
    kBundleItemAmpl = 3,
    kBundleItemSolutions = 4,
    kBundleItemCount = 12,
};

#pragma pack(push, 1)
struct BundleItem {  // 16
    int32_t start;        // offset from the file's start; 0 = item absent
    int32_t length;
    char extension[8];    // such as ".pul", zero-padded
};

struct BundleHeader {  // 256
    char signature[8];    // "DAT2" and four more bytes
    char versionText[32];
    double headerTime;
    int32_t itemCount;    // not trusted: all twelve items are always read
    uint8_t isLittleEndian;  // 0: the header's numbers are big-endian
    uint8_t reserved[11];
    BundleItem items[kBundleItemCount];
};
#pragma pack(pop)
static_assert(sizeof(BundleHeader) == 256 && sizeof(BundleItem) == 16);

inline constexpr Field kBundleItemFields[] = {
    {"start", 0, 4, FieldType::kInt32},
    {"length", 4, 4, FieldType::kInt32},
    {"extension", 8, 8, FieldType::kText},
};
inline constexpr uint16_t kBundleItemSwap32[] = {0, 4};
inline constexpr Layout kBundleItemLayout{"bundle item", 16, kBundleItemFields,
                                                SwapList{{}, kBundleItemSwap32, {}, {}}};

// The item table is twelve blocks; converted only when isLittleEndian is 0.
inline constexpr Field kBundleHeaderFields[] = {
    {"signature", 0, 8, FieldType::kText},
    {"versionText", 8, 32, FieldType::kText},
    {"headerTime", 40, 8, FieldType::kFloat64},
    {"itemCount", 48, 4, FieldType::kInt32},
    {"isLittleEndian", 52, 1, FieldType::kUInt8},
    {"reserved", 53, 11, FieldType::kRaw},
    {"items", 64, 16, FieldType::kBlock, kBundleItemCount, 0, &kBundleItemLayout},
};
inline constexpr uint16_t kBundleHeaderSwap32[] = {48};
inline constexpr uint16_t kBundleHeaderSwap64[] = {40};
inline constexpr BlockRef kBundleHeaderBlocks[] = {
    {64, &kBundleItemLayout},  {80, &kBundleItemLayout},  {96, &kBundleItemLayout},
    {112, &kBundleItemLayout}, {128, &kBundleItemLayout}, {144, &kBundleItemLayout},
    {160, &kBundleItemLayout}, {176, &kBundleItemLayout}, {192, &kBundleItemLayout},
    {208, &kBundleItemLayout}, {224, &kBundleItemLayout}, {240, &kBundleItemLayout},
};
inline constexpr Layout kBundleHeaderLayout{
    "bundle header", 256, kBundleHeaderFields,
    SwapList{{}, kBundleHeaderSwap32, kBundleHeaderSwap64, kBundleHeaderBlocks}};

// What the probe of a .dat file found: its kind, the items of a bundle (bit i set when item i
// has a non-zero start; 0 unless a bundle) and a bundle's header in the machine's byte order.
struct DataProbe {
    int kind = kDatNoSignature;
    uint32_t itemMask = 0;
    BundleHeader header{};
};

// The name of a bundle item that holds a tree ("stimulation tree"), or "item".
const char* bundleItemName(int item);

// Probes the first bytes of a .dat file (at most the header's 256): 0 with *probe, -1 when they
// are empty, a "DAT" signature the module does not know, or a bundle cut short.
int probeDataBytes(std::span<const unsigned char> bytes, DataProbe* probe);

// Opens the .dat file at path into `file` and probes it. Failure: kErrOpenDat with the reason;
// a file that cannot be opened comes with a kCannotOpen notice (the operations print it).
Result<DataProbe> probeDataFile(std::string_view path, ReadOnlyFile& file);

// Where tree `item` lies in a bundle; failCode with the reason when the bundle holds none.
Result<TreePlace> bundleTreePlace(const DataProbe& probe, std::string_view path, int item,
                                  int failCode);

// The trees of a .dat that is no bundle are files beside it, the stimulation tree (pgfPath)
// telling the family: 3 levels for PULSE, 4 for PatchMaster. That level count, or kErrOpenPgf
// with the reason; a .pgf that does not exist is the .dat's problem: "not a bundle and no .pgf
// beside it".
Result<int32_t> stimTreeLevelsBeside(std::string_view dataPath, std::string_view pgfPath);

}  // namespace heka::pm
