// Wave storage. Loading thousands of medium-sized waves is the common case, so those are carved
// from large huge-page arenas by bumping a pointer: fresh anonymous pages are already zero and a
// 2 MiB page fault covers many waves. An arena is unmapped when its last block dies; space of a
// dead block is not reused before that (waves are rarely killed one by one in a long session).
// Blocks are made and freed from several threads when the Python module hands them to numpy
// arrays: gMutex guards the arenas.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "host/runtime.h"

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kSmallLimit = size_t{64} << 10;   // below: calloc
constexpr size_t kArenaLimit = size_t{4} << 20;    // below: carved from an arena
constexpr size_t kArenaSize = size_t{64} << 20;
constexpr size_t kAlign = 64;

struct Arena {
    char* base = nullptr;
    size_t size = 0;
    size_t used = 0;
    size_t live = 0;  // blocks carved from it that are still alive
};

std::mutex gMutex;  // guards gCurrentArena, every Arena and gStats
Arena* gCurrentArena = nullptr;
WaveStorageStats gStats;

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// A mapping aligned to the huge-page size, so that the kernel can back it with huge pages.
void* mapAligned(size_t bytes) {
    size_t span = bytes + kHugePage;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start) munmap(p, aligned - start);
    uintptr_t end = aligned + bytes;
    uintptr_t spanEnd = start + span;
    if (spanEnd > end) munmap(reinterpret_cast<void*>(end), spanEnd - end);
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void releaseArena(Arena* arena) {
    munmap(arena->base, arena->size);
    --gStats.liveArenas;
    gStats.arenaBytes -= arena->size;
    if (gCurrentArena == arena) gCurrentArena = nullptr;
    delete arena;
}

void* carve(size_t bytes, Arena** owner) {
    size_t need = roundUp(bytes, kAlign);
    if (!gCurrentArena || gCurrentArena->size - gCurrentArena->used < need) {
        auto* arena = new (std::nothrow) Arena;
        if (!arena) return nullptr;
        arena->base = static_cast<char*>(mapAligned(kArenaSize));
        if (!arena->base) {
            delete arena;
            return nullptr;
        }
        arena->size = kArenaSize;
        ++gStats.liveArenas;
        gStats.arenaBytes += kArenaSize;
        // The full old arena stays until its last block dies; with no live blocks it goes now.
        Arena* old = gCurrentArena;
        gCurrentArena = arena;
        if (old && old->live == 0) releaseArena(old);
    }
    Arena* arena = gCurrentArena;
    void* p = arena->base + arena->used;
    arena->used += need;
    ++arena->live;
    *owner = arena;
    return p;
}

}  // namespace

WaveStorageStats hostWaveStorageStats() {
    std::lock_guard lock(gMutex);
    return gStats;
}

WaveStorage::~WaveStorage() { release(); }

void WaveStorage::release() {
    if (arena_) {
        std::lock_guard lock(gMutex);
        auto* arena = static_cast<Arena*>(arena_);
        if (--arena->live == 0) {
            if (arena == gCurrentArena) {
                // Still the arena new blocks come from: start it over with zeroed pages.
                madvise(arena->base, arena->used, MADV_DONTNEED);
                arena->used = 0;
            } else {
                releaseArena(arena);
            }
        }
    } else if (mapped_) {
        munmap(data_, mapped_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
    arena_ = nullptr;
}

bool WaveStorage::allocate(size_t bytes) {
    void* p = nullptr;
    size_t mapped = 0;
    Arena* arena = nullptr;
    if (bytes < kSmallLimit) {
        p = std::calloc(bytes ? bytes : 1, 1);
    } else if (bytes < kArenaLimit) {
        std::lock_guard lock(gMutex);
        p = carve(bytes, &arena);
    } else {
        mapped = roundUp(bytes, kHugePage);
        p = mapAligned(mapped);
    }
    if (!p) return false;
    release();
    data_ = p;
    size_ = bytes;
    mapped_ = mapped;
    arena_ = arena;
    return true;
}
