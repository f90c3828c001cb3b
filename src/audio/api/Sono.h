#pragma once
#include <cstdint>
#include "audio/api/SonoFlags.h"
#include "audio/api/SonoResult.h"

// The audio engine's public entry points: every call checks its handle first.
namespace SONO {

struct CreateSoundInfo;
class Channel;
class Sound;

// Output types (System::setOutput).
enum : int {
    OUTPUT_AUTODETECT = 0,
    OUTPUT_NOSOUND = 2,
    OUTPUT_WAVWRITER = 3,
    OUTPUT_NOSOUND_NRT = 4,
    OUTPUT_WAVWRITER_NRT = 5,
    OUTPUT_DSOUND = 6,
    OUTPUT_WINMM = 7,
    OUTPUT_WASAPI = 8,
    OUTPUT_ASIO = 9,
    OUTPUT_SDL2 = 10,
    OUTPUT_SOFTWARE = -2,
};

class System {
public:
    Result release();
    Result setOutput(int type);
    Result getNumDrivers(int* count);
    Result getDriverInfo(int id, char* name, int nameLen, void* guid);
    Result getDriverCaps(int id, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode);
    Result setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler);
    Result getSoftwareFormat(int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampler, int* bits);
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
    Result setPan(float pan);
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
    Result getDefaults(float* frequency, float* volume, float* pan, int* priority);

    Sound() = delete; // handles only
};

Result Memory_Initialize(void* poolBuffer, int poolLength, MemoryAllocCallback alloc, MemoryReallocCallback realloc,
                         MemoryFreeCallback free, uint32_t typeMask);
Result System_Create(System** system);

} // namespace SONO
