// The signature of a .dat file and the header of a "DAT2" bundle, whose item table says where
// the trees of the recording lie inside the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "src/heka/core/layout.h"

namespace pm {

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

inline constexpr heka::Field kBundleItemFields[] = {
    {"start", 0, 4, heka::FieldType::kInt32},
    {"length", 4, 4, heka::FieldType::kInt32},
    {"extension", 8, 8, heka::FieldType::kText},
};
inline constexpr uint16_t kBundleItemSwap32[] = {0, 4};
inline constexpr heka::Layout kBundleItemLayout{"bundle item", 16, kBundleItemFields,
                                                heka::SwapList{{}, kBundleItemSwap32, {}, {}}};

// The item table is twelve blocks; converted only when isLittleEndian is 0.
inline constexpr heka::Field kBundleHeaderFields[] = {
    {"signature", 0, 8, heka::FieldType::kText},
    {"versionText", 8, 32, heka::FieldType::kText},
    {"headerTime", 40, 8, heka::FieldType::kFloat64},
    {"itemCount", 48, 4, heka::FieldType::kInt32},
    {"isLittleEndian", 52, 1, heka::FieldType::kUInt8},
    {"reserved", 53, 11, heka::FieldType::kRaw},
    {"items", 64, 16, heka::FieldType::kBlock, kBundleItemCount, 0, &kBundleItemLayout},
};
inline constexpr uint16_t kBundleHeaderSwap32[] = {48};
inline constexpr uint16_t kBundleHeaderSwap64[] = {40};
inline constexpr heka::BlockRef kBundleHeaderBlocks[] = {
    {64, &kBundleItemLayout},  {80, &kBundleItemLayout},  {96, &kBundleItemLayout},
    {112, &kBundleItemLayout}, {128, &kBundleItemLayout}, {144, &kBundleItemLayout},
    {160, &kBundleItemLayout}, {176, &kBundleItemLayout}, {192, &kBundleItemLayout},
    {208, &kBundleItemLayout}, {224, &kBundleItemLayout}, {240, &kBundleItemLayout},
};
inline constexpr heka::Layout kBundleHeaderLayout{
    "bundle header", 256, kBundleHeaderFields,
    heka::SwapList{{}, kBundleHeaderSwap32, kBundleHeaderSwap64, kBundleHeaderBlocks}};

// The header read by the most recent probe of a bundle, in the machine's byte order.
extern BundleHeader gBundleHeader;

// The name of a bundle item that holds a tree ("stimulation tree"), or "item".
const char* bundleItemName(int item);

// Probes a .dat file: 0 on success with *kind (kDatNoSignature .. kDatBundle) and *itemMask (bit
// i set when bundle item i has a non-zero start; 0 unless a bundle), -1 on failure, with the
// reader problem noted. Unless quiet, a file that cannot be opened prints
// "Error: could not open '%s'.\r" to the history.
int ProbeDataFile(const char* path, int* kind, uint32_t* itemMask, int quiet);

// The trees of a .dat that is no bundle are files beside it, the stimulation tree (pgfPath)
// telling the family: 3 levels for PULSE, 4 for PatchMaster. That level count, or -1 with the
// reader problem noted; a .pgf that does not exist is the .dat's problem: "not a bundle and no
// .pgf beside it".
int StimTreeLevelsBeside(const char* dataPath, const char* pgfPath);

// The same on the file's bytes (no history line); the file prober reads the first 256 bytes and
// calls this. Fuzzing enters here.
int ProbeDataBytes(std::span<const unsigned char> bytes, int* kind, uint32_t* itemMask);

}  // namespace pm
