#include "src/pm/bundle.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "src/frame/helpers.h"
#include "src/pm/tree.h"
#include "src/pm/treeimage.h"

namespace pm {

BundleHeader gBundleHeader;

int ProbeDataBytes(std::span<const unsigned char> bytes, int* kind, uint32_t* itemMask) {
    *kind = kDatNoSignature;
    *itemMask = 0;
    if (bytes.empty()) return -1;
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "DAT", 3) != 0) return 0;
    switch (bytes[3]) {
        case '1': *kind = kDatDat1; return 0;
        case 'A': *kind = kDatData; return 0;
        case '2': break;
        default: return -1;
    }
    // A bundle too short for its header has no item table to trust.
    if (bytes.size() < sizeof(BundleHeader)) return -1;
    BundleHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.isLittleEndian == 0) swapRecord(&header, kBundleHeaderLayout);
    *kind = kDatBundle;
    gBundleHeader = header;
    for (int i = 0; i < kBundleItemCount; ++i)
        if (header.items[i].start != 0) *itemMask |= 1u << i;
    return 0;
}

int ProbeDataFile(const char* path, int* kind, uint32_t* itemMask, int quiet) {
    *kind = kDatNoSignature;
    *itemMask = 0;
    if (!path || !*path) return -1;
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe) {
        if (!quiet) historyPrintf("Error: could not open '%s'.\r", path);
        return -1;
    }
    std::fclose(probe);
    FileBytes head = readFileRange(path, 0, sizeof(BundleHeader));
    if (!head.ok) return -1;
    return ProbeDataBytes(head.bytes, kind, itemMask);
}

namespace detail {

TreeSource treeSource(const char* path, int item) {
    TreeSource source;
    if (!path || !*path) return source;
    const char* dot = std::strrchr(path, '.');
    if (!dot) return source;
    if (strcasecmp(dot, ".dat") != 0) {
        source.file = readWholeFile(path);
        source.ok = source.file.ok;
        return source;
    }
    int kind;
    uint32_t mask;
    if (ProbeDataFile(path, &kind, &mask, 1) != 0 || kind != kDatBundle) return source;
    const BundleItem& entry = gBundleHeader.items[item];
    if (entry.start <= 0) return source;
    // Only the item's bytes are read; a length that is missing or runs past the end means
    // "to the end of the file".
    source.file = readFileRange(path, uint64_t(entry.start), entry.length > 0 ? entry.length : -1);
    source.ok = source.file.ok;
    return source;
}

}  // namespace detail
}  // namespace pm
