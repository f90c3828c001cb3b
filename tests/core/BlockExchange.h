#pragma once
// Blocks handed between threads by the allocator thread tests: the set of blocks out, each
// block filled with a byte its taker wrote, and an exchange where one thread leaves blocks for
// whichever thread gives back next.
#include "platform/Random.h"

#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

namespace blocktest {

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

inline bool Filled(const HELD& h)
{
    const auto* p = static_cast<const unsigned char*>(h.block);
    for (size_t i = 0; i < h.size; ++i)
        if (p[i] != h.fill)
            return false;
    return true;
}

struct EXCHANGE {
    // After a thread took a block (the last of held): one time in three it goes to the exchange;
    // then up to three blocks, another thread's from the exchange or the thread's own, go to give.
    // Draws from the calling thread's random sequence.
    template <class GIVE>
    void Step(std::vector<HELD>& held, GIVE&& give)
    {
        if (vossik::Random15() % 3 == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            blocks.push_back(held.back());
            held.pop_back();
        }
        for (int k = int(vossik::Random15() % 4); k > 0; --k) {
            HELD h{};
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!blocks.empty() && (held.empty() || vossik::Random15() % 2)) {
                    h = blocks.back();
                    blocks.pop_back();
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
    }

    std::mutex mutex;
    std::vector<HELD> blocks; // left by one thread for another
};

} // namespace blocktest
