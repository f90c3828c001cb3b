// One shared, unlocked pool per block size. Users take and return arrays of n chunks in one piece
// (ordered_malloc(n) / ordered_free(p, n)) on one thread at a time.
#include "core/PoolRegistry.h"

#include <map>

namespace vossik {

namespace {
// Made on first use and never destroyed: pooled arrays held by static owners may be returned
// while the other statics are torn down, so the pools (and their blocks) outlive them all.
std::map<uint32_t, POOLREGISTRY::POOL*>& Registry()
{
    static auto* registry = new std::map<uint32_t, POOLREGISTRY::POOL*>();
    return *registry;
}
} // namespace

POOLREGISTRY::POOL* POOLREGISTRY::GetPool(uint32_t blockSize)
{
    auto& registry = Registry();
    auto it = registry.lower_bound(blockSize);
    if (it != registry.end() && it->first == blockSize)
        return it->second;
    POOL* pool = new POOL(blockSize, 32);
    registry.emplace_hint(it, blockSize, pool);
    return pool;
}

size_t POOLREGISTRY::PoolCount() { return Registry().size(); }

} // namespace vossik
