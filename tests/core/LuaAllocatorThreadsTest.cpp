// The Lua allocator's per-thread free lists: states on four threads collecting at once, and
// blocks taken on one thread and given back on another.
#include "core/script/ScriptInterpreterLua.h"
#include "platform/Random.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace vossik;

namespace {

struct HELD {
    void* block;
    size_t size;
    unsigned char fill;
};

bool Filled(const HELD& h)
{
    const auto* p = static_cast<const unsigned char*>(h.block);
    for (size_t i = 0; i < h.size; ++i)
        if (p[i] != h.fill)
            return false;
    return true;
}

// Block sizes of every class: each pool's smallest and largest, and the heap above them.
const size_t kSizes[] = {1, 32, 33, 64, 65, 192, 193, 736, 737, 2048, 2049, 4096, 4097, 6000};

} // namespace

TEST(LuaAllocatorThreads, FourThreadsCollectAndHandBlocksAcrossAndTheCountsComeBack)
{
    constexpr int kThreads = 4;
    int64_t before[kLuaSizeClasses];
    for (int k = 0; k < kLuaSizeClasses; ++k)
        before[k] = LuaPoolOutstanding(k);
    std::mutex mutex;
    std::set<void*> outstanding; // a block handed out twice is caught on insertion
    std::vector<HELD> exchange;  // blocks given back by whichever thread frees next
    std::atomic<int> failures{0};
    auto take = [&](void* p) {
        std::lock_guard<std::mutex> lock(mutex);
        return p && outstanding.insert(p).second;
    };
    auto give = [&](const HELD& h) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            outstanding.erase(h.block);
        }
        if (!Filled(h))
            ++failures;
        LuaPoolAlloc(nullptr, h.block, h.size, 0);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SeedRandom(uint32_t(700 + t));
            // A state of its own, whose collector frees through this thread's lists.
            lua_State* L = lua_newstate(&LuaPoolAlloc, nullptr);
            luaL_openlibs(L);
            if (luaL_dostring(L, "local t = {} for i = 1, 20000 do t[i % 300] = { i, string.rep('x', i % 5000) } end "
                                 "collectgarbage() return #t") != 0)
                ++failures;
            std::vector<HELD> held;
            for (int i = 0; i < 3000; ++i) {
                const unsigned char fill = static_cast<unsigned char>(t * 64 + i % 64);
                const size_t size = kSizes[Random15() % (sizeof kSizes / sizeof kSizes[0])];
                void* p = LuaPoolAlloc(nullptr, nullptr, 0, size);
                if (!take(p)) {
                    ++failures;
                    continue;
                }
                std::memset(p, fill, size);
                held.push_back({p, size, fill});
                if (Random15() % 3 == 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    exchange.push_back(held.back());
                    held.pop_back();
                }
                // Give a few back: own blocks or ones another thread took.
                for (int k = int(Random15() % 4); k > 0; --k) {
                    HELD h{};
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        if (!exchange.empty() && (held.empty() || Random15() % 2)) {
                            h = exchange.back();
                            exchange.pop_back();
                        }
                    }
                    if (!h.block && !held.empty()) {
                        h = held.back();
                        held.pop_back();
                    }
                    if (!h.block)
                        break;
                    give(h);
                }
                if (i % 500 == 0 && luaL_dostring(L, "local s = {} for i = 1, 200 do s[i] = tostring(i) .. 'y' end") != 0)
                    ++failures;
            }
            for (const HELD& h : held)
                give(h);
            lua_close(L);
        });
    }
    for (auto& th : threads)
        th.join();
    for (const HELD& h : exchange)
        give(h);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(outstanding.empty());
    for (int k = 0; k < kLuaSizeClasses; ++k)
        EXPECT_EQ(LuaPoolOutstanding(k), before[k]) << k;
}
