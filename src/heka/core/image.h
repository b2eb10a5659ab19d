// A tree in memory: one array per level in file order, each element its record and its place in
// the tree, and the level sink that fills such an array from the container reader (tree.h).
// The children of one parent are contiguous, so child j of a parent is firstChild + (j - 1): a
// lookup is index arithmetic and every walk over a tree is linear.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

#include "src/heka/core/layout.h"
#include "src/heka/core/levelarray.h"
#include "src/heka/core/tree.h"

namespace heka {

// One record of a level below the root and its bookkeeping:
//   ancestors   the 1-based positions of its ancestors below the root (a trace: its group's,
//               series' and sweep's)
//   index       its 1-based position among its siblings
//   childCount  its number of children (levels with a Child)
//   firstChild  its first child in the next level's array, null when it has none
//   next        its next sibling, null for the last
template <class Record, size_t Depth, class Child = void>
struct Element {
    Record record;
    std::array<int32_t, Depth> ancestors;
    int32_t index;
    int32_t childCount;
    const Child* firstChild;
    const Element* next;
};

template <class Record, size_t Depth>
struct Element<Record, Depth, void> {
    Record record;
    std::array<int32_t, Depth> ancestors;
    int32_t index;
    const Element* next;
};

// The child type of an element (void for the last level).
template <class E>
struct ChildOf;
template <class Record, size_t Depth, class Child>
struct ChildOf<Element<Record, Depth, Child>> {
    using type = Child;
};

// One level's array and, for levels with children, the next level's array. A record kept whole
// is copied as it is; an unpacked one through its layout.
template <class E>
struct Level {
    using Child = typename ChildOf<E>::type;
    // The last level has no children: its array type is a stand-in, never used.
    using Children = LevelArray<std::conditional_t<std::is_void_v<Child>, char, Child>>;
    LevelArray<E>* elements;
    Children* children = nullptr;
    const Layout* layout = nullptr;
    UnpackPlan plan{};

    static bool allocate(void* context, size_t total) {
        auto* self = static_cast<Level*>(context);
        try {
            self->elements->assign(total, E{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    static void store(void* context, size_t position, const void* record, bool swap,
                      const int32_t* ancestors, int32_t index, int32_t childCount,
                      size_t firstChild, bool last) {
        auto* self = static_cast<Level*>(context);
        E& e = (*self->elements)[position];
        if (self->plan.ok) {
            unpackRecord(record, self->plan, swap, &e.record);
        } else {
            std::memcpy(&e.record, record, sizeof e.record);
            if (swap) swapRecord(&e.record, *self->layout);
        }
        for (size_t k = 0; k < e.ancestors.size(); ++k) e.ancestors[k] = ancestors[k];
        e.index = index;
        e.next = last ? nullptr : &e + 1;
        if constexpr (!std::is_void_v<Child>) {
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
        if (kept != sizeof(E::record)) return LevelSink{};
        if (recordLayout.unpackedSize != 0) {
            plan = unpackPlan(recordLayout);
            if (!plan.ok) return LevelSink{};
        }
        return LevelSink{&recordLayout, sizeof(E), &Level::allocate, &Level::store, this};
    }
};

// Child j (1-based) of a parent, or null.
template <class E>
const typename ChildOf<E>::type* childOf(const E* parent, int j) {
    if (!parent || j <= 0 || j > parent->childCount) return nullptr;
    return parent->firstChild + (j - 1);
}

// Element i (1-based) of a level, or null.
template <class E>
const E* elementOf(const LevelArray<E>& level, int32_t total, int i) {
    if (i <= 0 || i > total || level.empty()) return nullptr;
    return &level[size_t(i - 1)];
}

// readTreeImage into levels: their totals on success; on failure every level is emptied (and
// *fault, when given, says where the tree went wrong).
template <size_t N, class Clear>
TreeStatus readImage(std::span<const unsigned char> bytes, size_t start, const TreeShape& shape,
                     int32_t* const (&totals)[N], int* swapFlag, Clear clear, TreeFault* fault) {
    int32_t counted[N];
    TreeStatus status = readTreeImage(bytes, start, shape, counted, swapFlag, fault);
    if (status != TreeStatus::kRead) {
        clear();
        return status;
    }
    for (size_t k = 0; k < N; ++k) *totals[k] = counted[k];
    return status;
}

}  // namespace heka
