// A level sink for any element type: the glue between the container reader (tree.h) and the
// typed level arrays of an image. Each element type has a setAncestors(element, ancestors)
// beside it, in its own namespace (found by argument-dependent lookup).
#pragma once

#include <cstring>
#include <span>
#include <new>
#include <type_traits>

#include "src/heka/core/layout.h"
#include "src/pm/levelarray.h"
#include "src/pm/tree.h"

namespace pm {

struct NoChild {};

// One level's array and, for levels with children, the next level's array. A record kept whole
// is copied as it is; an unpacked one through its layout.
template <class Element, class Child = NoChild>
struct Level {
    LevelArray<Element>* elements;
    LevelArray<Child>* children;
    const Layout* layout = nullptr;
    heka::UnpackPlan plan{};

    static bool allocate(void* context, size_t total) {
        auto* self = static_cast<Level*>(context);
        try {
            self->elements->assign(total, Element{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    static void store(void* context, size_t position, const void* record, bool swap,
                      const int32_t* ancestors, int32_t index, int32_t childCount,
                      size_t firstChild, bool last) {
        auto* self = static_cast<Level*>(context);
        Element& e = (*self->elements)[position];
        if (self->plan.ok) {
            heka::unpackRecord(record, self->plan, swap, &e.record);
        } else {
            std::memcpy(&e.record, record, sizeof e.record);
            if (swap) heka::swapRecord(&e.record, *self->layout);
        }
        setAncestors(e, ancestors);
        e.index = index;
        e.next = last ? nullptr : &e + 1;
        if constexpr (!std::is_same_v<Child, NoChild>) {
            e.childCount = childCount;
            e.firstChild = childCount > 0 ? self->children->data() + firstChild : nullptr;
        } else {
            (void)childCount;
            (void)firstChild;
        }
    }

    LevelSink sink(const Layout& recordLayout) {
        layout = &recordLayout;
        const size_t kept = recordLayout.unpackedSize ? recordLayout.unpackedSize : recordLayout.size;
        // The record the layout describes is the one the element holds.
        if (kept != sizeof(Element::record)) return LevelSink{};
        if (recordLayout.unpackedSize != 0) {
            plan = heka::unpackPlan(recordLayout);
            if (!plan.ok) return LevelSink{};
        }
        return LevelSink{&recordLayout, sizeof(Element), &Level::allocate, &Level::store, this};
    }
};

// readTreeImage into an image: its totals on success; on failure the kind is released (and
// *fault, when given, says where the tree went wrong).
template <size_t N>
TreeStatus readImage(std::span<const unsigned char> bytes, size_t start, const TreeShape& shape,
                     int32_t* const (&totals)[N], int* swapFlag, void (*release)(),
                     TreeFault* fault) {
    int32_t counted[N];
    TreeStatus status = readTreeImage(bytes, start, shape, counted, swapFlag, fault);
    if (status != TreeStatus::kRead) {
        release();
        return status;
    }
    for (size_t k = 0; k < N; ++k) *totals[k] = counted[k];
    return status;
}

}  // namespace pm
