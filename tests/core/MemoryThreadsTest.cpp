#include "core/GenString.h"
#include "core/MemoryManager.h"
#include "core/PooledAlloc.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace vossik;

namespace {
// Every block handed out; one going out twice is caught on insertion.
struct OUTSTANDING {
    std::mutex mutex;
    std::set<void*> blocks;
    bool Take(void* p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.insert(p).second;
    }
    void Give(void* p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        blocks.erase(p);
    }
};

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
} // namespace

TEST(MemoryThreads, PooledAllocAndMemoryManagerFromFourThreads)
{
    MEMORYMANAGER manager(512, 32, 32);
    OUTSTANDING outstanding;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            SeedRandom(uint32_t(100 + t));
            std::vector<HELD> pooled, blocks;
            for (int i = 0; i < 4000; ++i) {
                const unsigned char fill = static_cast<unsigned char>(t * 64 + i % 64);
                const size_t size = size_t(1 + Random15() % 100);
                void* p = PooledAlloc(size);
                if (!p || !outstanding.Take(p))
                    ++failures;
                std::memset(p, fill, size);
                pooled.push_back({p, size, fill});
                if (void* b = manager.Alloc()) {
                    if (!outstanding.Take(b))
                        ++failures;
                    std::memset(b, fill, 512);
                    blocks.push_back({b, 512, fill});
                }
                GENSTRING text;
                text.Format("thread %d pass %d", t, i);
                if (text.Length() < 14)
                    ++failures;
                // Return some, oldest or newest first, checking their contents.
                for (auto* list : {&pooled, &blocks}) {
                    while (list->size() > size_t(Random15() % 12)) {
                        const size_t k = Random15() % 2 ? 0 : list->size() - 1;
                        HELD h = (*list)[k];
                        list->erase(list->begin() + long(k));
                        if (!Filled(h))
                            ++failures;
                        outstanding.Give(h.block);
                        if (list == &pooled) {
                            PooledFree(h.size, h.block);
                        } else {
                            manager.Dealloc(h.block);
                            if (h.block)
                                ++failures;
                        }
                    }
                }
            }
            for (HELD& h : pooled) {
                outstanding.Give(h.block);
                PooledFree(h.size, h.block);
            }
            for (HELD& h : blocks) {
                outstanding.Give(h.block);
                manager.Dealloc(h.block);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(manager.Objects(), 0);
    EXPECT_TRUE(outstanding.blocks.empty());
}
