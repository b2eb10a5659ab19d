// Byte order and fixed-width texts: the two ways a record's raw bytes differ from values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace heka {

namespace detail {
// Through an integer of the width, so that a record's numbers reverse in one instruction each.
template <class Word>
inline void reverseBytes(void* value) {
    if (!value) return;
    Word w;
    std::memcpy(&w, value, sizeof w);
    if constexpr (sizeof(Word) == 2) w = __builtin_bswap16(w);
    if constexpr (sizeof(Word) == 4) w = __builtin_bswap32(w);
    if constexpr (sizeof(Word) == 8) w = __builtin_bswap64(w);
    std::memcpy(value, &w, sizeof w);
}
}  // namespace detail

// Reverse a 2-, 4- or 8-byte value in place; null does nothing.
inline void swap2(void* value) { detail::reverseBytes<uint16_t>(value); }
inline void swap4(void* value) { detail::reverseBytes<uint32_t>(value); }
inline void swap8(void* value) { detail::reverseBytes<uint64_t>(value); }

// Copies a fixed-width, possibly unterminated text field and terminates the copy.
template <size_t N>
inline void copyField(char (&out)[N], const char* field, size_t width) {
    size_t n = 0;
    while (n < width && n + 1 < N && field[n] != 0) ++n;
    std::memcpy(out, field, n);
    out[n] = 0;
}

// The same as a string: the field's bytes up to its first zero, at most `width`.
inline std::string fieldText(const char* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != 0) ++n;
    return std::string(field, n);
}
template <size_t N>
inline std::string fieldText(const char (&field)[N]) {
    return fieldText(field, N);
}

}  // namespace heka
