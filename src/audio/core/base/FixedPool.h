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

// region must be 8-byte aligned; null when the region is too small or too large.
PoolState* poolCreate(void* region, size_t length);
void* poolAlloc(PoolState* pool, size_t n);
void poolFree(PoolState* pool, void* p);
void* poolRealloc(PoolState* pool, void* p, size_t n);
void* poolReallocOrAlloc(PoolState* pool, void* p, size_t n);

// Size of the chunk that holds p (0 when p is not an in-use block of the pool).
uint32_t poolChunkSize(PoolState* pool, const void* p);

// Full consistency walk; on failure writes a short reason and returns false.
struct PoolWalk {
    uint32_t inUseChunks = 0;
    uint32_t freeChunks = 0;   // in bins, not counting the designated victim and top
    uint32_t inUseBytes = 0;
    uint32_t freeBytes = 0;    // bins + designated victim + top
};
bool poolCheck(PoolState* pool, PoolWalk* walk, const char** reason);

} // namespace SONO
