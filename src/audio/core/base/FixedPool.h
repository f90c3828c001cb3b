#pragma once
#include <cstddef>
#include <cstdint>

// Boundary-tag allocator over one caller-owned region (binned free lists, a designated
// victim, a top chunk). Links are 32-bit offsets from the region start, so the layout
// is the same on every platform; offset 0 (the state chunk) stands for null.
namespace SONO {

struct PoolState {
    uint32_t smallMap;
    uint32_t treeMap;
    uint32_t dvSize;
    uint32_t topSize;
    uint32_t leastAddr;
    uint32_t dv;
    uint32_t top;
    uint32_t trimCheck;
    uint32_t magic;
    uint32_t smallBins[66]; // 33 pairs: bin i's pseudo chunk starts at pair i
    uint32_t treeBins[32];
    uint32_t footprint;
    uint32_t maxFootprint;
    uint32_t flags;
    uint32_t segBase;
    uint32_t segSize;
    uint32_t segNext;
    uint32_t segFlags;
};
static_assert(sizeof(PoolState) == 456, "pool state layout");

struct PoolParams {
    uint32_t magic;
    uint32_t pageSize;
    uint32_t granularity;
    uint32_t mmapThreshold;
    uint32_t trimThreshold;
    uint32_t defaultFlags;
};

inline constexpr uint32_t kPoolMagic = 0x58585858u;
inline constexpr uint32_t kPoolStateChunk = 464;
inline constexpr uint32_t kPoolTopFoot = 40;
inline constexpr uint32_t kPoolMaxRequest = 0xFFFFFFC0u;

void poolInitParams();
const PoolParams& poolParams();

// Lays a pool over the caller's region, which must be 8-byte aligned and under 4 GiB long; null
// when the region is null, misaligned, too small or too large.
PoolState* poolCreate(void* region, size_t length);
void* poolAlloc(PoolState* pool, size_t n);
void poolFree(PoolState* pool, void* p);
void* poolRealloc(PoolState* pool, void* p, size_t n);
void* poolReallocOrAlloc(PoolState* pool, void* p, size_t n);

// Size of the chunk that holds p (0 when p is not an in-use block of the pool).
uint32_t poolChunkSize(PoolState* pool, const void* p);

// A region: one in-use block of the pool whose bytes one thread hands out as in-use blocks of
// the pool, cut from the region's end, without touching the pool's state: cuts need no lock,
// and a cut block is freed, resized and merged like any other. Until the region ends, the head
// word of its first chunk still gives the region's first size; nothing but the region reads it
// (its neighbour before it only clears the word's previous-in-use bit), so every change to that
// word (the cut that takes the region's start, the end) is made under the pool's lock.
struct PoolRegion {
    uint32_t start = 0;  // chunk offset of the region's first byte; 0: no region
    uint32_t remain = 0; // bytes not cut yet, from start: 0 or at least one chunk
};
// Takes a region of `bytes` (a multiple of 8, rounded up to what the pool hands out). Under the
// lock; false when the pool cannot give it.
bool poolRegionBegin(PoolState* pool, uint32_t bytes, PoolRegion* region);
// The block for n bytes from the region's end; null when it does not fit or would take the
// region's first chunk (then poolRegionTakeRest, under the lock).
void* poolRegionCut(PoolState* pool, PoolRegion* region, size_t n);
// Under the lock: the whole rest of the region as one block when it holds n bytes (a few bytes
// more than asked are left in it, as the pool leaves a remainder too small to split); else null.
void* poolRegionTakeRest(PoolState* pool, PoolRegion* region, size_t n);
// Under the lock: what is left of the region goes back to the pool, merged with its neighbours.
void poolRegionEnd(PoolState* pool, PoolRegion* region);

// Full consistency walk; on failure writes a short reason and returns false.
struct PoolWalk {
    uint32_t inUseChunks = 0;
    uint32_t freeChunks = 0;   // in bins, not counting the designated victim and top
    uint32_t inUseBytes = 0;
    uint32_t freeBytes = 0;    // bins + designated victim + top
};
bool poolCheck(PoolState* pool, PoolWalk* walk, const char** reason);

} // namespace SONO
