// Record layouts as data. Every PatchMaster record has a table of its fields (offset, width,
// type) and one list of the 16-, 32- and 64-bit offsets that a big-endian tree must reverse.
// One generic routine (swapRecord) converts any record from its list, the writer for test
// recordings encodes records from the field tables, and compile-time checks tie the tables to
// the C++ structs and to each other, so a reviewer can hold each table against the file format
// line by line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pm {

enum class FieldType : uint8_t {
    kInt8,     // signed byte
    kUInt8,    // byte, bit set or flag
    kInt16,
    kUInt16,
    kInt32,
    kFloat64,
    kText,     // zero-padded, not necessarily terminated
    kRaw,      // bytes kept as they are (never converted)
    kBlock,    // an embedded block with a layout of its own
};

struct Layout;

// One field, or `count` fields of the same kind `stride` bytes apart (stride 0 = width).
struct Field {
    std::string_view name;  // the member's name; "" for parts the module does not read
    uint16_t offset;
    uint16_t width;         // bytes of one field
    FieldType type;
    uint16_t count = 1;
    uint16_t stride = 0;
    const Layout* block = nullptr;  // kBlock only
};

struct BlockRef {
    uint16_t offset;
    const Layout* layout;
};

// The byte-order conversion of one record: which offsets hold numbers of each width, and the
// embedded blocks that convert by their own lists.
struct SwapList {
    std::span<const uint16_t> s16;
    std::span<const uint16_t> s32;
    std::span<const uint16_t> s64;
    std::span<const BlockRef> blocks;
};

struct Layout {
    std::string_view name;
    uint16_t size;  // the size the module knows (and size adjustment produces)
    std::span<const Field> fields;
    SwapList swap;
};

// Reverses every listed number of a record in place (a record of layout.size bytes).
void swapRecord(void* record, const Layout& layout);

// ---- compile-time checks -------------------------------------------------------------------------
constexpr bool isNumeric(FieldType t) {
    return t == FieldType::kInt16 || t == FieldType::kUInt16 || t == FieldType::kInt32 ||
           t == FieldType::kFloat64;
}

constexpr uint16_t fieldStride(const Field& f) { return f.stride ? f.stride : f.width; }

// The field of that name (count 0 when there is none).
constexpr Field fieldNamed(const Layout& layout, std::string_view name) {
    for (const Field& f : layout.fields)
        if (f.name == name) return f;
    return Field{"", 0, 0, FieldType::kRaw, 0};
}

namespace detail {
struct Span {
    uint16_t begin, end;
};
constexpr size_t kMaxSpans = 256;

constexpr size_t spansOf(const Layout& layout, std::array<Span, kMaxSpans>& out) {
    size_t n = 0;
    for (const Field& f : layout.fields)
        for (uint16_t i = 0; i < f.count; ++i) {
            if (n == kMaxSpans) return kMaxSpans + 1;
            uint16_t b = uint16_t(f.offset + i * fieldStride(f));
            out[n++] = Span{b, uint16_t(b + f.width)};
        }
    for (size_t i = 1; i < n; ++i)  // insertion sort: small tables, compile time only
        for (size_t j = i; j > 0 && out[j].begin < out[j - 1].begin; --j) {
            Span t = out[j];
            out[j] = out[j - 1];
            out[j - 1] = t;
        }
    return n;
}

constexpr bool listed(std::span<const uint16_t> list, uint16_t offset) {
    for (uint16_t o : list)
        if (o == offset) return true;
    return false;
}

constexpr size_t numericCount(const Layout& layout, uint16_t width) {
    size_t n = 0;
    for (const Field& f : layout.fields)
        if (isNumeric(f.type) && f.width == width) n += f.count;
    return n;
}

constexpr bool listedOnce(std::span<const uint16_t> list) {
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (list[i] == list[j]) return false;
    return true;
}
}  // namespace detail

// The fields cover the record from 0 to its size without gaps or overlaps.
constexpr bool coversRecord(const Layout& layout) {
    std::array<detail::Span, detail::kMaxSpans> spans{};
    size_t n = detail::spansOf(layout, spans);
    if (n > detail::kMaxSpans) return false;
    uint16_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        if (spans[i].begin != at) return false;
        at = spans[i].end;
    }
    return at == layout.size;
}

// The swap list names exactly the numeric fields of the table, each at its width, and exactly
// its embedded blocks.
constexpr bool swapMatchesFields(const Layout& layout) {
    const SwapList& s = layout.swap;
    if (!detail::listedOnce(s.s16) || !detail::listedOnce(s.s32) || !detail::listedOnce(s.s64))
        return false;
    if (s.s16.size() != detail::numericCount(layout, 2) ||
        s.s32.size() != detail::numericCount(layout, 4) ||
        s.s64.size() != detail::numericCount(layout, 8))
        return false;
    size_t blocks = 0;
    for (const Field& f : layout.fields) {
        if (f.type == FieldType::kBlock) {
            bool found = false;
            for (const BlockRef& b : s.blocks)
                if (b.offset == f.offset && b.layout == f.block && f.block->size == f.width)
                    found = true;
            if (!found || f.count != 1) return false;
            ++blocks;
            continue;
        }
        if (!isNumeric(f.type)) continue;
        std::span<const uint16_t> list = f.width == 2 ? s.s16 : f.width == 4 ? s.s32 : s.s64;
        if (f.width != 2 && f.width != 4 && f.width != 8) return false;
        for (uint16_t i = 0; i < f.count; ++i)
            if (!detail::listed(list, uint16_t(f.offset + i * fieldStride(f)))) return false;
    }
    return blocks == s.blocks.size();
}

constexpr bool layoutIsSound(const Layout& layout) {
    return coversRecord(layout) && swapMatchesFields(layout);
}

}  // namespace pm

// Ties a struct member to its table row: same offset, same width (of one element).
#define PM_CHECK_FIELD(Record, layout, member)                                                 \
    static_assert(::pm::fieldNamed(layout, #member).count != 0 &&                              \
                      offsetof(Record, member) == ::pm::fieldNamed(layout, #member).offset &&  \
                      sizeof(Record::member) / ::pm::fieldNamed(layout, #member).count ==       \
                          ::pm::fieldNamed(layout, #member).width,                             \
                  #Record "::" #member " does not match its layout row")
