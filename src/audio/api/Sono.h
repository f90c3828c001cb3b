#pragma once
#include <cstdint>
#include "audio/api/SonoFlags.h"
#include "audio/api/SonoResult.h"
#include "audio/api/SonoReverb.h"

// The audio engine's public entry points: every call checks its handle first.
namespace SONO {

struct CreateSoundInfo;
class Channel;
class ChannelGroup;
class DSP;
class Reverb;
class Sound;

// File access the caller hands to System::setFileSystem; 'handle' is the caller's own.
using FileOpenCallback = Result (*)(const char* name, int unicode, uint32_t* size, void** handle, void** user);
using FileCloseCallback = Result (*)(void* handle, void* user);
using FileReadCallback = Result (*)(void* handle, void* buffer, uint32_t size, uint32_t* read, void* user);
using FileSeekCallback = Result (*)(void* handle, uint32_t pos, void* user);
using FileAsyncReadCallback = Result (*)(void* info, void* user);
using FileAsyncCancelCallback = Result (*)(void* handle, void* user);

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
    // A non-real-time output's update, queued to run behind the caller on a thread of the
    // engine's; every other entry point waits for the queued updates first (any other output
    // updates in the call, as update does).
    Result updateBehind();
    Result getVersion(uint32_t* version);
    Result getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total);
    // The bytes the system holds (its channels, groups, sounds, units, reverbs, pools and
    // outputs) under the memory types (MEMBITS_*) the mask selects; eventBits counts nothing here.
    Result getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, uint32_t* total);
    // The mixer's clock: the frames mixed since init, as two 32-bit halves.
    Result getDSPClock(uint32_t* high, uint32_t* low);
    Result createSound(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, Sound** sound);
    Result createStream(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, Sound** sound);
    Result playSound(int index, Sound* sound, bool paused, Channel* channel);
    // Plays a DSP unit as a channel's sound: its output, read at the channel's frequency (the
    // unit's default frequency to start with). Stopped when the unit is released.
    Result playDSP(int index, DSP* unit, bool paused, Channel* channel);
    Result setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read, FileSeekCallback seek,
                         FileAsyncReadCallback asyncRead, FileAsyncCancelCallback asyncCancel, int blockAlign);
    Result createChannelGroup(const char* name, ChannelGroup** group);
    Result createDSPByType(int type, DSP** unit);
    // A positioned reverb zone (Reverb), and the ambient reverb that the zones around listener 0
    // blend into at each update. Zones are heard only while the ambient environment is not -1;
    // outside every zone the ambient properties alone apply. A voice sends into the ambient
    // reverb from its start once the ambient reverb has its unit (the first update after the
    // ambient properties are set).
    Result createReverb(Reverb** reverb);
    Result setReverbAmbientProperties(const ReverbProperties* properties);
    Result set3DNumListeners(int count);
    // Position, velocity and orientation, three floats each; any may be null to keep the stored
    // value.
    Result set3DListenerAttributes(int listener, const float* position, const float* velocity, const float* forward,
                                   const float* up);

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
    // Type 1 the start, 2 the end, 3 the pause, each at a mixer clock (System::getDSPClock) as
    // two 32-bit halves; type 0 a delay at the end in ms (high).
    Result setDelay(int type, uint32_t high, uint32_t low);
    Result getPosition(uint32_t* position, uint32_t unit);
    Result isPlaying(bool* playing);
    Result setMode(uint32_t mode);
    Result setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    Result setChannelGroup(ChannelGroup* group);
    Result set3DAttributes(const float* position, const float* velocity);
    Result set3DMinMaxDistance(float minDistance, float maxDistance);
    Result getDSPHead(DSP** unit); // the unit the channel's sound enters the network through; out null on failure
    // Puts a unit between the channel's head and its sound, for as long as the channel plays
    // (also across moves between real and virtual voices).
    Result addDSP(DSP* unit);
    // Getters clear their out value first, so a dead handle reads 0.
    Result getVolume(float* volume);
    Result getPaused(bool* paused);
    Result isVirtual(bool* isVirtual);
    Result getMode(uint32_t* mode);
    // Loop points in ms, PCM samples or bytes (the end inclusive); either out may be null.
    Result getLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit);
    Result setLoopCount(int count); // -1 for ever
    Result getLoopCount(int* count);
    // How loud the channel is heard (volume, group, 3D attenuation, occlusion and fades): what
    // decides which channels get real voices.
    Result getAudibility(float* audibility);
    Result getCurrentSound(Sound** sound);
    Result getCurrentDSP(DSP** unit); // the unit playDSP plays on the channel, else null
    // One speaker's levels by input channel (count 1 to 16).
    Result setSpeakerLevels(int speaker, const float* levels, int count);
    Result getSpeakerLevels(int speaker, float* levels, int count);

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
    Result getSystemObject(System** system);
    // A custom rolloff: count points of three floats each (distance, volume, unused), distances
    // rising, volumes 0 to 1; used with MODE_CUSTOM_ROLLOFF. The points are kept by address: they
    // must outlive every channel that plays the sound.
    Result set3DCustomRolloff(const float* points, int count);
    Result get3DCustomRolloff(const float** points, int* count);
    // The bytes the sound holds under the memory types (MEMBITS_*) the mask selects; eventBits
    // counts nothing in this engine.
    Result getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, uint32_t* total);
    // Tracker songs: music channels, their volumes and the speed (0.01 to 100); other sounds
    // answer ERR_FORMAT.
    Result getMusicNumChannels(int* count);
    Result setMusicChannelVolume(int channel, float volume);
    Result getMusicChannelVolume(int channel, float* volume);
    Result setMusicSpeed(float speed);
    Result getMusicSpeed(float* speed);

    Sound() = delete; // handles only
};

Result Memory_Initialize(void* poolBuffer, int poolLength, MemoryAllocCallback alloc, MemoryReallocCallback realloc,
                         MemoryFreeCallback free, uint32_t typeMask);
Result System_Create(System** system);

class ChannelGroup {
public:
    Result release();
    Result setVolume(float volume);
    Result setPaused(bool paused);
    Result setMute(bool mute);
    Result getPaused(bool* paused); // the group's own pause, not its parents'

    ChannelGroup() = delete; // handles only
};

// A reverb zone: full strength within minDistance of its position, fading out to maxDistance.
// The caller releases it, before or after the system closes.
class Reverb {
public:
    Result release();
    Result set3DAttributes(const float* position, float minDistance, float maxDistance);
    Result setProperties(const ReverbProperties* properties);
    Result getProperties(ReverbProperties* properties);
    Result setActive(bool active);
    Result get3DAttributes(float* position, float* minDistance, float* maxDistance); // any out may be null
    Result getActive(bool* active);

    Reverb() = delete; // handles only
};

// An effect unit of the mixing network.
class DSP {
public:
    Result release();
    Result addInput(DSP* target);
    Result disconnectFrom(DSP* target);
    Result getInput(int index, DSP** unit); // the index-th input unit; out null on failure
    Result setParameter(int index, float value);
    Result getParameter(int index, float* value); // out cleared
    Result getType(int* type);                    // the built-in type number; out cleared
    Result setActive(bool active);
    Result setBypass(bool bypass);
    Result getActive(bool* active); // out cleared
    Result getBypass(bool* bypass); // out cleared
    Result getSystemObject(System** system);
    Result getNumParameters(int* count);
    // A parameter's name and label (16 characters each), its description cut to descriptionLength
    // characters with the terminator, and its range; any out may be null.
    Result getParameterInfo(int index, char* name, char* label, char* description, int descriptionLength, float* min,
                            float* max);
    // The unit's name (32 characters), version, channel count (0: its input's) and configuration
    // dialog size; any out may be null.
    Result getInfo(char* name, uint32_t* version, int* channels, int* configWidth, int* configHeight);
    // A rate kept with the unit for its owner (Hz); the unit does not read it.
    Result setTargetFrequency(int frequency);
    Result getTargetFrequency(int* frequency);
    Result setUserData(void* data);
    Result getUserData(void** data);
    // What a channel takes when it plays the unit (playDSP): frequency, volume 0..1, pan -1..1,
    // priority 0..256 (clamped).
    Result setDefaults(float frequency, float volume, float pan, int priority);
    Result getDefaults(float* frequency, float* volume, float* pan, int* priority); // any out may be null
    Result reset(); // clears the effect's state (its delay lines, filters); ERR_UNSUPPORTED without

    DSP() = delete; // handles only
};

} // namespace SONO

// The text of a result code; "Unknown error" for a code without one.
const char* SONO_ErrorString(int result);
