// The network's history-buffer pool: rings of 16384 frames a channel, taken and given back by units
// that keep their past output.
#include "audio/dsp/DSPPools.h"
#include "audio/core/base/SonoMemoryManager.h"

#include <cstring>

namespace SONO {

// One allocation of buffers x channels units, each one channel's ring (kUnitBytes), with a table
// that records which runs of units are lent. Sized once at system init.
Result HistoryBufferPool::init(int buffers, int channels)
{
    close();
    const int n = buffers > 0 && channels > 0 ? buffers * channels : 0;
    if (n == 0)
        return RESULT_OK;
    if (uint64_t(n) * kUnitBytes > 0x7FFFFFFFu)
        return ERR_MEMORY;
    memory = static_cast<uint8_t*>(SONO_ALLOC(uint64_t(n) * kUnitBytes));
    table = static_cast<Entry*>(SONO_CALLOC(sizeof(Entry) * size_t(n)));
    if (!memory || !table) {
        close();
        return ERR_MEMORY;
    }
    units = n;
    for (int i = 0; i < n; ++i)
        table[i].memory = memory + uint64_t(i) * kUnitBytes;
    return RESULT_OK;
}

Result HistoryBufferPool::close()
{
    if (memory)
        SONO_FREE(memory);
    if (table)
        SONO_FREE(table);
    memory = nullptr;
    table = nullptr;
    units = 0;
    return RESULT_OK;
}

Result HistoryBufferPool::alloc(float** out, int channels)
{
    if (!out || channels <= 0)
        return ERR_INVALID_PARAM;
    for (int first = 0; first + channels <= units; ++first) {
        int n = 0;
        while (n < channels && table[first + n].run == 0)
            ++n;
        if (n < channels) {
            first += n; // the run broke at first + n: start past it
            continue;
        }
        for (int i = 0; i < channels; ++i)
            table[first + i].run = channels;
        std::memset(table[first].memory, 0, size_t(channels) * kUnitBytes);
        *out = reinterpret_cast<float*>(table[first].memory);
        return RESULT_OK;
    }
    *out = static_cast<float*>(SONO_CALLOC(uint64_t(channels) * kUnitBytes));
    return *out ? RESULT_OK : ERR_MEMORY;
}

Result HistoryBufferPool::free(float* buffer)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(buffer);
    if (!p)
        return RESULT_OK;
    if (!memory || p < memory || p >= memory + uint64_t(units) * kUnitBytes) {
        SONO_FREE(p);
        return RESULT_OK;
    }
    const int first = int((p - memory) / kUnitBytes);
    const int run = table[first].run;
    if (run <= 0 || first + run > units)
        return ERR_INTERNAL;
    for (int i = 0; i < run; ++i)
        if (table[first + i].run != run)
            return ERR_INTERNAL;
    for (int i = 0; i < run; ++i)
        table[first + i].run = 0;
    return RESULT_OK;
}

uint64_t HistoryBufferPool::memoryUsed() const
{
    return memory ? uint64_t(units) * (kUnitBytes + sizeof(Entry)) : 0;
}

} // namespace SONO
