#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

class ChannelReal;
class MemoryTracker;
class SystemI;

// The voices of one output.
class ChannelPool {
public:
    enum : uint32_t { VOICE_ALLOCATED = 0x10, VOICE_START_PENDING = 0x100, VOICE_FREE = 0x80, VOICE_RESERVED = 0x1000 };

    Result init(SystemI* system, void* output, int count);
    Result setChannel(int index, ChannelReal* voice);
    Result allocateChannel(ChannelReal** out, int index, int wanted, int* found, bool allowReserved = false);
    void freeChannel(ChannelReal* voice);
    Result release(); // closes the voices and frees them with the array
    Result getMemoryUsedImpl(MemoryTracker* tracker) const; // the pool's arrays (channels' type)
    int count() const { return count_; }
    int used() const;
    ChannelReal* voice(int i) const { return (i >= 0 && i < count_) ? voices_[i] : nullptr; }

private:
    int count_ = 0;
    SystemI* system_ = nullptr;
    void* output_ = nullptr;
    ChannelReal** voices_ = nullptr;
    uint32_t* flags_ = nullptr;
};

} // namespace SONO
