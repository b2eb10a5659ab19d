// Glue between the container reader (tree.h) and the typed level arrays of trees.h: a level
// sink for any element type, and the reading of a tree kind from a path or from bytes.
#pragma once

#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "src/pm/tree.h"
#include "src/pm/trees.h"

namespace pm::detail {

inline void setAncestors(GroupElement&, const int32_t*) {}
inline void setAncestors(SeriesElement& e, const int32_t* a) { e.groupIndex = a[0]; }
inline void setAncestors(SweepElement& e, const int32_t* a) {
    e.groupIndex = a[0];
    e.seriesIndex = a[1];
}
inline void setAncestors(TraceElement& e, const int32_t* a) {
    e.groupIndex = a[0];
    e.seriesIndex = a[1];
    e.sweepIndex = a[2];
}
inline void setAncestors(StimulationElement&, const int32_t*) {}
inline void setAncestors(ChannelElement& e, const int32_t* a) { e.stimulationIndex = a[0]; }
inline void setAncestors(SegmentElement& e, const int32_t* a) {
    e.stimulationIndex = a[0];
    e.channelIndex = a[1];
}
inline void setAncestors(AmplSeriesElement&, const int32_t*) {}
inline void setAncestors(AmplStateElement& e, const int32_t* a) { e.amplSeriesIndex = a[0]; }
inline void setAncestors(SolutionElement&, const int32_t*) {}
inline void setAncestors(ChemicalElement& e, const int32_t* a) { e.solutionIndex = a[0]; }

struct NoChild {};

// One level's array and, for levels with children, the next level's array.
template <class Element, class Child = NoChild>
struct Level {
    LevelArray<Element>* elements;
    LevelArray<Child>* children;

    static bool allocate(void* context, size_t total) {
        auto* self = static_cast<Level*>(context);
        try {
            self->elements->assign(total, Element{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    static void store(void* context, size_t position, const void* record,
                      const int32_t* ancestors, int32_t index, int32_t childCount,
                      size_t firstChild, bool last) {
        auto* self = static_cast<Level*>(context);
        Element& e = (*self->elements)[position];
        std::memcpy(&e.record, record, sizeof e.record);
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

    LevelSink sink(const Layout& layout) {
        return LevelSink{&layout, &Level::allocate, &Level::store, this};
    }
};

// The item of a bundle, or the whole stand-alone file, as bytes with the tree's start.
struct TreeSource {
    FileBytes file;
    size_t start = 0;
    bool ok = false;
};
// path "x.dat" (any case): the bundle's item `item` (absent: not ok); any other extension: the
// whole file. No path, or no extension, is not ok.
TreeSource treeSource(const char* path, int item);

}  // namespace pm::detail
