#pragma once
#include <cstdint>
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/api/SonoResult.h"

// The audio engine's public entry points: every call checks its handle first.
namespace SONO {

struct CreateSoundInfo;
class Channel;
class Sound;

class System {
public:
    Result release();
    Result setOutput(int type);
    Result getNumDrivers(int* count);
    Result getDriverInfo(int id, char* name, int nameLen, void* guid);
    Result getDriverCaps(int id, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode);
    Result setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler);
    Result setDSPBufferSize(uint32_t length, int count);
    Result getDSPBufferSize(uint32_t* length, int* count);
    Result setSpeakerMode(int mode);
    Result init(int maxChannels, uint32_t flags, void* extraDriverData);
    Result close();
    Result update();
    Result getVersion(uint32_t* version);
    Result getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total);
    Result createSound(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, Sound** sound);
    Result createStream(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, Sound** sound);
    Result playSound(int index, Sound* sound, bool paused, Channel* channel);

    System() = delete; // handles only
};

// A channel handle: system index, channel index and reference count in one value.
class Channel {
public:
    Channel() = default;
    explicit Channel(uint32_t h) : handle(h) {}

    Result stop();
    Result setPaused(bool paused);
    Result setVolume(float volume);
    Result setFrequency(float hz);
    Result getFrequency(float* hz);
    Result setPriority(int priority);
    Result getPosition(uint32_t* position, uint32_t unit);
    Result isPlaying(bool* playing);
    Result setMode(uint32_t mode);
    Result setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);

    uint32_t handle = 0;
};

class Sound {
public:
    Result release();
    Result getLength(uint32_t* length, uint32_t unit);
    Result getOpenState(int* state, uint32_t* percent, bool* starving);
    Result setMode(uint32_t mode);
    Result setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    Result getUserData(void** data);

    Sound() = delete; // handles only
};

Result Memory_Initialize(void* poolBuffer, int poolLength, MemoryAllocCallback alloc, MemoryReallocCallback realloc,
                         MemoryFreeCallback free, uint32_t typeMask);
Result System_Create(System** system);

} // namespace SONO
