// The Lua allocator's per-thread free lists: states on four threads collecting at once, and
// blocks taken on one thread and given back on another.
#include "BlockExchange.h"
#include "core/script/ScriptInterpreterLua.h"
#include "platform/Random.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace vossik;

namespace {

using blocktest::Filled;
using blocktest::HELD;

// Block sizes of every class: each pool's smallest and largest, and the heap above them.
const size_t kSizes[] = {1, 32, 33, 64, 65, 192, 193, 736, 737, 2048, 2049, 4096, 4097, 6000};

} // namespace

TEST(LuaAllocatorThreads, FourThreadsCollectAndHandBlocksAcrossAndTheCountsComeBack)
{
    constexpr int kThreads = 4;
    int64_t before[kLuaSizeClasses];
    for (int k = 0; k < kLuaSizeClasses; ++k)
        before[k] = LuaPoolOutstanding(k);
    blocktest::OUTSTANDING outstanding;
    blocktest::EXCHANGE exchange; // blocks given back by whichever thread frees next
    std::atomic<int> failures{0};
    auto take = [&](void* p) { return p && outstanding.Take(p); };
    auto give = [&](const HELD& h) {
        outstanding.Give(h.block);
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
                // Give a few back: own blocks or ones another thread took.
                exchange.Step(held, give);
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
    for (const HELD& h : exchange.blocks)
        give(h);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(outstanding.blocks.empty());
    for (int k = 0; k < kLuaSizeClasses; ++k)
        EXPECT_EQ(LuaPoolOutstanding(k), before[k]) << k;
}
