// The module's preferences record `PulseDialogPrefs`: 2416 bytes, little-endian, held by Igor as
// an opaque block. The load dialog owns bytes 0-1851, the X-Chart dialog bytes 1852-2415; each
// updates the record in place so the other's part is kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace prefs {

inline constexpr size_t kRecordSize = 2416;
inline constexpr int16_t kVersion = 101;   // prefsVersion, prefsRevision, xcPrefsVersion

// The load dialog's part.
inline constexpr size_t kPrefsVersion = 0;       // int16
inline constexpr size_t kPrefsRevision = 2;      // int16
inline constexpr size_t kFastPopups = 4;         // int32
inline constexpr size_t kGroupIndex = 16;        // int32 each: group, series, sweep, trace
inline constexpr size_t kSeriesIndex = 20;
inline constexpr size_t kSweepIndex = 24;
inline constexpr size_t kTraceIndex = 28;
inline constexpr size_t kRangeValue = 32;        // int32
inline constexpr size_t kOptionBits = 36;        // uint32, the LoadOptions flag bits
inline constexpr size_t kBaseName = 40;          // 260 bytes, zero-terminated
inline constexpr size_t kFileName = 300;         // 260 bytes, zero-terminated
inline constexpr size_t kStimSelection = 828;    // 256 x int32, 1-based positions, 0 ends
inline constexpr size_t kStimSelectionCount = 256;

// The X-Chart dialog's part.
inline constexpr size_t kXcPrefsVersion = 1852;  // int16
inline constexpr size_t kXcOverwrite = 1854;     // 1 byte each
inline constexpr size_t kXcLoadAll = 1859;
inline constexpr size_t kXcQuiet = 1860;
inline constexpr size_t kXcBaseName = 1864;      // 260 bytes
inline constexpr size_t kXcSuffix = 2124;        // 32 bytes
inline constexpr size_t kXcPath = 2156;          // 260 bytes

// The record's numbers, little-endian whatever the machine; both dialogs read and write them so.
inline int32_t get32(const unsigned char* record, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | record[at + size_t(i)];
    return static_cast<int32_t>(v);
}
inline int16_t get16(const unsigned char* record, size_t at) {
    return static_cast<int16_t>(record[at] | (record[at + 1] << 8));
}
inline void put32(unsigned char* record, size_t at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) record[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put16(unsigned char* record, size_t at, int16_t value) {
    record[at] = static_cast<unsigned char>(value & 0xFF);
    record[at + 1] = static_cast<unsigned char>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}

}  // namespace prefs
