// The two generic record routines: the byte-order conversion and the unpacking of kept fields.
#include "src/heka/core/layout.h"

#include <cstring>

#include "src/heka/core/bytes.h"

namespace heka {

void swapRecord(void* record, const Layout& layout) {
    auto* bytes = static_cast<unsigned char*>(record);
    for (uint16_t o : layout.swap.s16) swap2(bytes + o);
    for (uint16_t o : layout.swap.s32) swap4(bytes + o);
    for (uint16_t o : layout.swap.s64) swap8(bytes + o);
    for (const BlockRef& b : layout.swap.blocks) swapRecord(bytes + b.offset, *b.layout);
}

namespace {

bool addSteps(const Layout& layout, size_t from, size_t to, UnpackPlan& plan) {
    for (const Field& f : layout.fields) {
        if (f.member == kNotKept) continue;
        for (uint16_t i = 0; i < f.count; ++i) {
            size_t src = from + f.offset + size_t(i) * fieldStride(f);
            size_t dst = to + f.member + size_t(i) * memberWidth(f);
            if (f.type == FieldType::kBlock) {
                if (!addSteps(*f.block, src, dst, plan)) return false;
                continue;
            }
            if (plan.count == plan.steps.size()) return false;
            plan.steps[plan.count++] = UnpackStep{uint16_t(src), uint16_t(dst), f.width,
                                                  f.type == FieldType::kText, isNumeric(f.type)};
        }
    }
    return true;
}

}  // namespace

UnpackPlan unpackPlan(const Layout& layout) {
    UnpackPlan plan;
    plan.ok = layout.unpackedSize != 0 && addSteps(layout, 0, 0, plan);
    return plan;
}

namespace {

// One number of a fixed width, reversed on the way when asked.
template <class Word>
inline void copyNumber(const unsigned char* src, unsigned char* dst, bool swap) {
    Word w;
    std::memcpy(&w, src, sizeof w);
    if (swap) {
        if constexpr (sizeof(Word) == 2) w = __builtin_bswap16(w);
        if constexpr (sizeof(Word) == 4) w = __builtin_bswap32(w);
        if constexpr (sizeof(Word) == 8) w = __builtin_bswap64(w);
    }
    std::memcpy(dst, &w, sizeof w);
}

}  // namespace

// The loaders' trees pass through here record by record: fixed-width copies, no calls.
void unpackRecord(const void* record, const UnpackPlan& plan, bool swap, void* unpacked) {
    const auto* in = static_cast<const unsigned char*>(record);
    auto* out = static_cast<unsigned char*>(unpacked);
    for (size_t k = 0; k < plan.count; ++k) {
        const UnpackStep& step = plan.steps[k];
        const unsigned char* src = in + step.from;
        unsigned char* dst = out + step.to;
        if (step.text) {
            size_t n = 0;
            while (n < step.width && src[n] != 0) {
                dst[n] = src[n];
                ++n;
            }
            for (; n <= step.width; ++n) dst[n] = 0;
            continue;
        }
        const bool reverse = swap && step.number;
        switch (step.width) {
            case 1: *dst = *src; break;
            case 2: copyNumber<uint16_t>(src, dst, reverse); break;
            case 4: copyNumber<uint32_t>(src, dst, reverse); break;
            case 8: copyNumber<uint64_t>(src, dst, reverse); break;
            default: std::memcpy(dst, src, step.width); break;
        }
    }
}

}  // namespace heka
