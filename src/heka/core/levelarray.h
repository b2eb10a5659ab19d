// The storage of one tree level: a std::vector whose large arrays live on transparent huge
// pages, so that a level of a million traces (400 MB) costs few page faults and TLB misses.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace heka {

template <class T>
struct LevelAllocator {
    using value_type = T;
    static constexpr size_t kMapped = size_t(1) << 21;  // from 2 MB on: mmap, huge pages

    LevelAllocator() = default;
    template <class U>
    LevelAllocator(const LevelAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        size_t bytes = n * sizeof(T);
        if (bytes < kMapped) {
            void* p = std::calloc(n ? n : 1, sizeof(T));
            if (!p) throw std::bad_alloc();
            return static_cast<T*>(p);
        }
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, size_t n) {
        size_t bytes = n * sizeof(T);
        if (bytes < kMapped)
            std::free(p);
        else
            munmap(p, bytes);
    }

    template <class U>
    bool operator==(const LevelAllocator<U>&) const { return true; }
};

template <class T>
using LevelArray = std::vector<T, LevelAllocator<T>>;

}  // namespace heka
