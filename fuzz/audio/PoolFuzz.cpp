// Bytes become alloc, realloc and free calls on a small pool; the heap is walked after each.
#include "audio/core/base/FixedPool.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// True when the n bytes at p all hold v. Compared with memcmp, not a byte loop: the loop ran
// after every operation over every live block and, traced for coverage, took most of an input's
// time while telling the fuzzer nothing about the pool.
bool Holds(const void* p, size_t n, unsigned char v)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return n == 0 || (b[0] == v && std::memcmp(b, b + 1, n - 1) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint64_t> region(8192); // 64 KB
    SONO::PoolState* pool = SONO::poolCreate(region.data(), region.size() * 8);
    if (!pool)
        abort();
    void* slots[16] = {};
    size_t lengths[16] = {};
    for (size_t i = 0; i + 3 <= size; i += 3) {
        uint8_t op = data[i];
        int slot = op & 15;
        size_t n = size_t(data[i + 1]) | (size_t(data[i + 2]) << 8);
        if (op & 0x80)
            n *= 3; // reach the tree bins and past the pool
        switch ((op >> 4) & 3) {
        case 0:
            if (!slots[slot]) {
                slots[slot] = SONO::poolAlloc(pool, n);
                lengths[slot] = slots[slot] ? n : 0;
                if (slots[slot])
                    std::memset(slots[slot], slot, n);
            }
            break;
        case 1:
            if (slots[slot]) {
                void* p = SONO::poolRealloc(pool, slots[slot], n);
                if (p) {
                    if (!Holds(p, n < lengths[slot] ? n : lengths[slot], static_cast<unsigned char>(slot)))
                        abort(); // a moved block keeps its bytes
                    slots[slot] = p;
                    lengths[slot] = n;
                    std::memset(p, slot, n);
                }
            }
            break;
        case 2:
            SONO::poolFree(pool, slots[slot]);
            slots[slot] = nullptr;
            lengths[slot] = 0;
            break;
        default:
            // A pointer that is not a block start must change nothing.
            if (slots[slot] && 8 * (2 + (n & 3)) <= lengths[slot])
                SONO::poolFree(pool, static_cast<char*>(slots[slot]) + 8 * (1 + (n & 3)));
            break;
        }
        if (!SONO::poolCheck(pool, nullptr, nullptr))
            abort();
        for (int s = 0; s < 16; ++s)
            if (!Holds(slots[s], lengths[s], static_cast<unsigned char>(s)))
                abort();
    }
    return 0;
}
