// Record layouts as data, one table type for the three file families. Every record has a table
// of its fields (offset, width, type), one row per row of the format's table, and one list of
// the 16-, 32- and 64-bit offsets that a record written in the other byte order must reverse.
// One generic routine converts any record from its list (swapRecord); compile-time checks tie
// each table to its record struct and to its swap list, so a reviewer holds a table against the
// format line by line.
//
// Two ways of keeping a record: PatchMaster keeps it whole, in a packed struct that mirrors the
// file (the field's offset is the member's offset); PULSE and X-Chart keep only the fields they
// read, each in the member its row names (`member`), texts terminated (unpackRecord).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace heka {

enum class FieldType : uint8_t {
    kInt8,     // signed byte
    kUInt8,    // byte, bit set or flag
    kInt16,
    kUInt16,
    kInt32,
    kFloat32,
    kFloat64,
    kText,     // zero-padded, not necessarily terminated
    kRaw,      // bytes kept as they are (never converted)
    kBlock,    // an embedded block with a layout of its own
};

struct Layout;

constexpr uint16_t kNotKept = 0xFFFF;

// One field, or `count` fields of the same kind `stride` bytes apart (stride 0 = width).
struct Field {
    std::string_view name;  // the member's name; "" for parts the module does not read
    uint16_t offset;
    uint16_t width;         // bytes of one field
    FieldType type;
    uint16_t count = 1;
    uint16_t stride = 0;
    const Layout* block = nullptr;  // kBlock only
    uint16_t member = kNotKept;     // unpacked records: the member's offset
};

// A row of an unpacked record: the field lands in the member at `member`.
constexpr Field kept(Field field, size_t member) {
    field.member = uint16_t(member);
    return field;
}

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
    uint16_t unpackedSize = 0;  // unpacked records: the size of the struct; 0 = kept whole
};

// Reverses every listed number of a record in place (a record of layout.size bytes).
void swapRecord(void* record, const Layout& layout);

// The kept fields of an unpacked layout, flattened (blocks and repeated fields expanded): what
// unpacking one record does, worked out once for a whole level.
struct UnpackStep {
    uint16_t from;   // offset in the file record
    uint16_t to;     // offset in the unpacked record
    uint16_t width;  // bytes in the file
    bool text;       // copied up to its first zero byte, terminated
    bool number;     // reversed in a record of the other byte order
};
struct UnpackPlan {
    std::array<UnpackStep, 96> steps{};
    size_t count = 0;
    bool ok = false;  // false: not an unpacked layout, or too many kept fields
};
UnpackPlan unpackPlan(const Layout& layout);

// Copies the kept fields of a record (layout.size bytes, in the file's byte order) into the
// unpacked record (layout.unpackedSize bytes): texts up to their first zero byte and
// terminated, numbers reversed when `swap`, everything else as it is.
void unpackRecord(const void* record, const UnpackPlan& plan, bool swap, void* unpacked);

// ---- compile-time checks -------------------------------------------------------------------------
constexpr bool isNumeric(FieldType t) {
    return t == FieldType::kInt16 || t == FieldType::kUInt16 || t == FieldType::kInt32 ||
           t == FieldType::kFloat32 || t == FieldType::kFloat64;
}

constexpr uint16_t fieldStride(const Field& f) { return f.stride ? f.stride : f.width; }

// Bytes one element of a kept field takes in the unpacked record: a text its terminator more.
constexpr size_t memberWidth(const Field& f) {
    if (f.type == FieldType::kText) return size_t(f.width) + 1;
    if (f.type == FieldType::kBlock) return f.block->unpackedSize;
    return f.width;
}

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

constexpr bool widthFits(const Field& f) {
    switch (f.type) {
        case FieldType::kInt8:
        case FieldType::kUInt8: return f.width == 1;
        case FieldType::kInt16:
        case FieldType::kUInt16: return f.width == 2;
        case FieldType::kInt32:
        case FieldType::kFloat32: return f.width == 4;
        case FieldType::kFloat64: return f.width == 8;
        default: return true;
    }
}
}  // namespace detail

// The fields cover the record from 0 to its size without gaps or overlaps, and every number has
// the width of its type.
constexpr bool coversRecord(const Layout& layout) {
    for (const Field& f : layout.fields)
        if (!detail::widthFits(f)) return false;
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
            for (uint16_t i = 0; i < f.count; ++i) {
                bool found = false;
                for (const BlockRef& b : s.blocks)
                    if (b.offset == f.offset + i * fieldStride(f) && b.layout == f.block &&
                        f.block->size == f.width)
                        found = true;
                if (!found) return false;
            }
            blocks += f.count;
            continue;
        }
        if (!isNumeric(f.type)) continue;
        std::span<const uint16_t> list = f.width == 2 ? s.s16 : f.width == 4 ? s.s32 : s.s64;
        for (uint16_t i = 0; i < f.count; ++i)
            if (!detail::listed(list, uint16_t(f.offset + i * fieldStride(f)))) return false;
    }
    return blocks == s.blocks.size();
}

// Unpacked records: only named rows are kept, every kept row lands inside the struct, kept
// elements do not overlap, and a kept block is unpacked itself.
constexpr bool membersFit(const Layout& layout) {
    if (layout.unpackedSize == 0) {
        for (const Field& f : layout.fields)
            if (f.member != kNotKept) return false;
        return true;
    }
    for (const Field& f : layout.fields) {
        if (f.member == kNotKept) continue;
        if (f.name.empty()) return false;
        if (f.type == FieldType::kBlock && f.block->unpackedSize == 0) return false;
        if (f.member + memberWidth(f) * f.count > layout.unpackedSize) return false;
        for (const Field& g : layout.fields) {
            if (&g == &f || g.member == kNotKept) continue;
            bool apart = g.member >= f.member + memberWidth(f) * f.count ||
                         f.member >= g.member + memberWidth(g) * g.count;
            if (!apart) return false;
        }
    }
    return true;
}

constexpr bool layoutIsSound(const Layout& layout) {
    return coversRecord(layout) && swapMatchesFields(layout) && membersFit(layout);
}

}  // namespace heka

// Ties a member of a record kept whole to its table row: same offset, same width (of one
// element).
#define HEKA_CHECK_FIELD(Record, layout, name)                                                 \
    static_assert(::heka::fieldNamed(layout, #name).count != 0 &&                              \
                      offsetof(Record, name) == ::heka::fieldNamed(layout, #name).offset &&  \
                      sizeof(Record::name) / ::heka::fieldNamed(layout, #name).count ==       \
                          ::heka::fieldNamed(layout, #name).width,                             \
                  #Record "::" #name " does not match its layout row")

// Ties a member of an unpacked record to its table row: the row of that name lands there and
// the member has the room of all its elements.
#define HEKA_CHECK_KEPT(Record, layout, name)                                                  \
    static_assert(::heka::fieldNamed(layout, #name).count != 0 &&                              \
                      offsetof(Record, name) == ::heka::fieldNamed(layout, #name).member &&  \
                      sizeof(Record::name) ==                                                  \
                          ::heka::memberWidth(::heka::fieldNamed(layout, #name)) *             \
                              ::heka::fieldNamed(layout, #name).count,                        \
                  #Record "::" #name " does not match its layout row")
