// One shared, unlocked pool per block size, with Boost's ordered arrays and the runs kept by
// length (see the header).
#include "core/memory/PoolRegistry.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_set>
#include <unordered_map>

namespace vossik {

namespace {

constexpr size_t kRunAlign = 16;
// Blocks of runs stop doubling at this size; a longer run still gets a block of its own size.
constexpr size_t kRunBlockCap = size_t(16) << 20;

// Made on first use and never destroyed: pooled arrays held by static owners may be returned
// while the other statics are torn down, so the pools (and their blocks) outlive them all.
std::map<uint32_t, POOLREGISTRY::POOL*>& Registry()
{
    static auto* registry = new std::map<uint32_t, POOLREGISTRY::POOL*>();
    return *registry;
}

// Bytes of a run of n blocks, rounded up to the alignment; 0 when that does not fit a size_t.
size_t RunBytes(size_t blockSize, size_t n)
{
    if (blockSize == 0 || n > (SIZE_MAX - kRunAlign) / blockSize)
        return 0;
    return (n * blockSize + kRunAlign - 1) / kRunAlign * kRunAlign;
}

} // namespace

// The kept runs of each length: the first, which holds the next one's address in its first
// bytes, and how many.
struct POOLREGISTRY::POOL::RUNLISTS {
    struct LIST {
        void* first = nullptr;
        size_t count = 0;
    };
    std::unordered_map<size_t, LIST> byLength;
};

POOLREGISTRY::POOL::POOL(uint32_t blockSize)
    : boost::pool<boost::default_user_allocator_malloc_free>(blockSize, 32), m_kept(std::make_unique<RUNLISTS>())
{
}

POOLREGISTRY::POOL::~POOL()
{
    for (const RUNBLOCK& block : m_runBlocks)
        std::free(block.start);
}

void* POOLREGISTRY::POOL::TakeRun(size_t n)
{
    const size_t bytes = RunBytes(get_requested_size(), n);
    if (n == 0 || bytes == 0)
        return nullptr;
    // A kept run of this length: the head of its list.
    RUNLISTS::LIST& kept = m_kept->byLength.try_emplace(n).first->second;
    if (kept.first) {
        void* run = kept.first;
        kept.first = *static_cast<void**>(run);
        --kept.count;
        return run;
    }
    return CutRun(bytes, n);
}

void* POOLREGISTRY::POOL::CutRun(size_t bytes, size_t n)
{
    if (size_t(m_end - m_cursor) < bytes) {
        ReserveRuns(n);
        if (size_t(m_end - m_cursor) < bytes)
            return nullptr;
    }
    void* run = m_cursor;
    m_cursor += bytes;
    ++m_runsCut;
    return run;
}

void POOLREGISTRY::POOL::GiveRun(void* run, size_t n)
{
    if (!run)
        return;
    // TakeRun made the list of this length, so this finds it and allocates nothing.
    RUNLISTS::LIST& kept = m_kept->byLength[n];
    *static_cast<void**>(run) = kept.first;
    kept.first = run;
    ++kept.count;
}

void POOLREGISTRY::POOL::KeepRuns(size_t n, size_t count)
{
    const size_t bytes = RunBytes(get_requested_size(), n);
    if (n == 0 || bytes == 0)
        return;
    RUNLISTS::LIST& kept = m_kept->byLength.try_emplace(n).first->second;
    while (kept.count < count) {
        void* run = CutRun(bytes, n);
        if (!run)
            return;
        // The first touch of a fresh page costs a fault: taken here, not in a frame of play.
        std::memset(run, 0, bytes);
        GiveRun(run, n);
    }
}

size_t POOLREGISTRY::POOL::KeptRuns(size_t n) const
{
    auto it = m_kept->byLength.find(n);
    return it == m_kept->byLength.end() ? 0 : it->second.count;
}

// A new block when the newest one has less room than n blocks: the doubling size, at least n. The
// rest of the old block stays unused.
void POOLREGISTRY::POOL::ReserveRuns(size_t n)
{
    const size_t blockSize = get_requested_size();
    const size_t bytes = RunBytes(blockSize, n);
    if (bytes == 0 || size_t(m_end - m_cursor) >= bytes)
        return;
    const size_t blocks = std::max(m_nextRunBlock, n);
    const size_t blockBytes = RunBytes(blockSize, blocks);
    void* block = blockBytes ? std::malloc(blockBytes) : nullptr;
    if (!block)
        return;
    VSK_ASSERT(Validate(), "a pool's kept runs are broken");
    m_runBlocks.push_back({static_cast<char*>(block), blockBytes});
    m_cursor = static_cast<char*>(block);
    m_end = m_cursor + blockBytes;
    if (blockBytes < kRunBlockCap)
        m_nextRunBlock = blocks * 2;
}

bool POOLREGISTRY::POOL::Validate(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (m_runBlocks.empty()) {
        if (m_cursor || m_end)
            return fail("a pool without blocks of runs has a cut end");
    } else {
        const RUNBLOCK& newest = m_runBlocks.back();
        if (m_end != newest.start + newest.bytes || m_cursor < newest.start || m_cursor > m_end)
            return fail("the cut end lies outside the newest block of runs");
    }
    const size_t blockSize = get_requested_size();
    std::unordered_set<const void*> seen;
    for (const auto& [length, list] : m_kept->byLength) {
        const size_t bytes = RunBytes(blockSize, length);
        size_t walked = 0;
        for (const void* run = list.first; run; run = *static_cast<void* const*>(run), ++walked) {
            // The set stops a circle: a run met again was given back twice.
            if (!seen.insert(run).second)
                return fail("a run is kept twice");
            const char* at = static_cast<const char*>(run);
            auto holds = [&](const RUNBLOCK& block) {
                // The newest block is cut only up to the cursor; older ones wholly or partly.
                const char* cutEnd = &block == &m_runBlocks.back() ? m_cursor : block.start + block.bytes;
                return at >= block.start && at < cutEnd && bytes <= size_t(cutEnd - at);
            };
            auto block = std::find_if(m_runBlocks.begin(), m_runBlocks.end(), holds);
            if (bytes == 0 || block == m_runBlocks.end())
                return fail("a kept run does not lie in a block of runs");
            if (size_t(at - block->start) % kRunAlign != 0)
                return fail("a kept run is off the alignment");
        }
        if (walked != list.count)
            return fail("a list of kept runs holds another number than its count");
    }
    return true;
}

POOLREGISTRY::POOL* POOLREGISTRY::GetPool(uint32_t blockSize)
{
    auto& registry = Registry();
    auto it = registry.lower_bound(blockSize);
    if (it != registry.end() && it->first == blockSize)
        return it->second;
    POOL* pool = new POOL(blockSize);
    registry.emplace_hint(it, blockSize, pool);
    return pool;
}

size_t POOLREGISTRY::PoolCount() { return Registry().size(); }

size_t POOLREGISTRY::RunsCutTotal()
{
    size_t total = 0;
    for (const auto& [size, pool] : Registry())
        total += pool->RunsCut();
    return total;
}

bool POOLREGISTRY::Validate(const char** why)
{
    for (const auto& [blockSize, pool] : Registry()) {
        if (!pool || pool->get_requested_size() != blockSize) {
            if (why)
                *why = "a pool is filed under another block size";
            return false;
        }
        if (!pool->Validate(why))
            return false;
    }
    return true;
}

} // namespace vossik
