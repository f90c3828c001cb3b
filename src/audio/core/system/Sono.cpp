// The public entry points of the system and sound objects: each checks its handle, turns it into
// the internal object and forwards the call.
#include "audio/api/Sono.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/system/UpdateThread.h"
#include "audio/dsp/DSPI.h"

#include <new>

namespace SONO {

// Chooses the engine's memory before any system exists: a pool the caller gives (a multiple of
// 256 bytes, managed by the engine in 256-byte units), the caller's own allocation callbacks (all
// three), or neither (the system heap). typeMask selects the kinds of memory the callbacks see.
Result Memory_Initialize(void* poolBuffer, int poolLength, MemoryAllocCallback alloc, MemoryReallocCallback realloc,
                         MemoryFreeCallback free, uint32_t typeMask)
{
    if (!gGlobal->systemHead.isEmpty())
        return ERR_INITIALIZED;
    if (poolLength < 0 || poolLength % 256 != 0)
        return ERR_INVALID_PARAM;
    gGlobal->memoryTypeMask = typeMask | 0x100000;
    if (poolLength != 0) {
        if (!poolBuffer || alloc || poolLength < 256)
            return ERR_INVALID_PARAM;
        Result r = gGlobal->memory->initPool(poolBuffer, uint32_t(poolLength), 256);
        if (r == RESULT_OK)
            gGlobal->memory->setCallbacks(nullptr, nullptr, nullptr);
        return r;
    }
    if (poolBuffer)
        return ERR_INVALID_PARAM;
    if (!alloc) {
        if (realloc || free)
            return ERR_INVALID_PARAM;
        gGlobal->memory->close();
        return RESULT_OK;
    }
    if (!realloc || !free)
        return ERR_INVALID_PARAM;
    gGlobal->memory->close();
    gGlobal->memory->setCallbacks(alloc, realloc, free);
    return RESULT_OK;
}

// Makes a system with the lowest free index (1 up to kMaxSystems); the index goes into every
// channel handle of that system.
Result System_Create(System** system)
{
    if (!system)
        return ERR_INVALID_PARAM;
    *system = nullptr;
    void* p = SONO_CALLOC(sizeof(SystemI));
    if (!p)
        return ERR_MEMORY;
    SystemI* s = new (p) SystemI;
    bool used[SystemI::kMaxSystems + 1] = {};
    LinkedListNode& head = gGlobal->systemHead;
    for (LinkedListNode* n = head.next; n != &head; n = n->next)
        used[static_cast<SystemI*>(n)->index()] = true;
    // The lowest free index (1 to kMaxSystems) names the new system.
    int index = 0;
    for (int i = 1; i <= SystemI::kMaxSystems && !index; ++i)
        if (!used[i])
            index = i;
    if (!index) {
        s->~SystemI();
        SONO_FREE(s);
        return ERR_MEMORY;
    }
    s->setIndex(index);
    // The system joins the list the handles are checked against.
    s->addToTail(head);
    *system = s->handle();
    return RESULT_OK;
}

// Validates the system handle and forwards the call; an invalid handle returns its error.
#define SONO_SYSTEM_CALL(call)                           \
    UpdateThread::wait();                                \
    SystemI* s;                                          \
    Result r = SystemI::validate(this, &s);              \
    if (r != RESULT_OK)                                  \
        return r;                                        \
    return s->call

// Closes and frees the system; the thread of queued updates ends first.
Result System::release()
{
    UpdateThread::stop();
    SONO_SYSTEM_CALL(release());
}
// Output and driver queries, before or after init.
Result System::setOutput(int type) { SONO_SYSTEM_CALL(setOutput(type)); }
Result System::getNumDrivers(int* count) { SONO_SYSTEM_CALL(getNumDrivers(count)); }
Result System::getDriverInfo(int id, char* name, int len, void* guid) { SONO_SYSTEM_CALL(getDriverInfo(id, name, len, guid)); }
Result System::getDriverCaps(int id, uint32_t* caps, int* lo, int* hi, int* mode) { SONO_SYSTEM_CALL(getDriverCaps(id, caps, lo, hi, mode)); }
Result System::setSoftwareFormat(int rate, int format, int outCh, int maxIn, int resampler)
{
    SONO_SYSTEM_CALL(setSoftwareFormat(rate, format, outCh, maxIn, resampler));
}
Result System::getSoftwareFormat(int* rate, int* format, int* outCh, int* maxIn, int* resampler, int* bits)
{
    SONO_SYSTEM_CALL(getSoftwareFormat(rate, format, outCh, maxIn, resampler, bits));
}
// Mixer settings, taken before init.
Result System::setDSPBufferSize(uint32_t length, int count) { SONO_SYSTEM_CALL(setDSPBufferSize(length, count)); }
Result System::getDSPBufferSize(uint32_t* length, int* count) { SONO_SYSTEM_CALL(getDSPBufferSize(length, count)); }
Result System::setSpeakerMode(int mode) { SONO_SYSTEM_CALL(setSpeakerMode(mode)); }
Result System::init(int maxChannels, uint32_t flags, void* extra) { SONO_SYSTEM_CALL(init(maxChannels, flags, extra)); }
Result System::close()
{
    UpdateThread::stop();
    SONO_SYSTEM_CALL(close());
}
// Init, close and the per-frame update of the system behind the handle.
Result System::update() { SONO_SYSTEM_CALL(update()); }
// The queued updates wait for nothing: they run in the order queued.
Result System::updateBehind()
{
    SystemI* s;
    Result r = SystemI::validate(this, &s);
    if (r != RESULT_OK)
        return r;
    if (!s->initialised() || !s->mixesInUpdate()) {
        UpdateThread::wait();
        return s->update();
    }
    return UpdateThread::queue(s);
}
Result System::getVersion(uint32_t* version) { SONO_SYSTEM_CALL(getVersion(version)); }
Result System::getCPUUsage(float* a, float* b, float* c, float* d, float* e) { SONO_SYSTEM_CALL(getCPUUsage(a, b, c, d, e)); }
Result System::getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, uint32_t* total)
{
    if (total)
        *total = 0;
    SONO_SYSTEM_CALL(getMemoryInfo(memoryBits, eventBits, total, nullptr));
}
Result System::getDSPClock(uint32_t* high, uint32_t* low)
{
    UpdateThread::wait();
    SystemI* s;
    Result r = SystemI::validate(this, &s);
    if (r != RESULT_OK)
        return r;
    const uint64_t clock = s->mixerClock();
    if (high)
        *high = uint32_t(clock >> 32);
    if (low)
        *low = uint32_t(clock);
    return RESULT_OK;
}

// Opens a sound through the system; the handle is null on any failure.
Result System::createSound(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, Sound** sound)
{
    UpdateThread::wait();
    SystemI* s;
    Result r = SystemI::validate(this, &s);
    if (r != RESULT_OK)
        return r;
    if (!sound)
        return ERR_INVALID_PARAM;
    SoundI* si = nullptr;
    r = s->createSound(nameOrData, mode, info, &si);
    // A failed create hands back a null sound.
    *sound = si ? si->handle() : nullptr;
    return r;
}

// A stream is a sound opened with the stream bit.
Result System::createStream(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, Sound** sound)
{
    return createSound(nameOrData, mode | MODE_STREAM, info, sound);
}

// A channel handle passed in is reused only when it is a live channel of this system.
Result System::playSound(int index, Sound* sound, bool paused, Channel* channel)
{
    UpdateThread::wait();
    SystemI* s;
    Result r = SystemI::validate(this, &s);
    if (r != RESULT_OK)
        return r;
    SoundI* si = nullptr;
    if (sound && (r = SoundI::validate(sound, &si)) != RESULT_OK)
        return r;
    ChannelI* c = nullptr;
    // Index -2 reuses the channel the handle names; a handle that names none takes a free one.
    if (index == -2 && channel && channel->handle &&
        (ChannelI::validate(channel->handle, &c) != RESULT_OK || c->system != s))
        c = nullptr;
    // The system picks and starts the voice; the handle names it, or 0 on failure.
    r = s->playSound(index, si, paused, &c);
    if (channel)
        channel->handle = c ? c->handle : 0;
    return r;
}

// As playSound, with a DSP unit in place of the sound.
Result System::playDSP(int index, DSP* unit, bool paused, Channel* channel)
{
    UpdateThread::wait();
    SystemI* s;
    Result r = SystemI::validate(this, &s);
    if (r != RESULT_OK)
        return r;
    DSPI* d = nullptr;
    if (unit && (r = DSPI::validate(reinterpret_cast<DSPI*>(unit), &d)) != RESULT_OK)
        return r;
    ChannelI* c = nullptr;
    if (index == -2 && channel && channel->handle &&
        (ChannelI::validate(channel->handle, &c) != RESULT_OK || c->system != s))
        c = nullptr;
    r = s->playDSP(index, d, paused, &c);
    if (channel)
        channel->handle = c ? c->handle : 0;
    return r;
}

#undef SONO_SYSTEM_CALL

// Validates the channel handle (stopped and stolen handles are refused) and forwards the call.
#define SONO_CHANNEL_CALL(call)                          \
    UpdateThread::wait();                                \
    ChannelI* c;                                         \
    Result r = ChannelI::validate(handle, &c);           \
    if (r != RESULT_OK)                                  \
        return r;                                        \
    return c->call

// Entries whose out value is cleared before the handle is checked.
#define SONO_CHANNEL_GET(out, zero, call)                \
    if (out)                                             \
        *out = zero;                                     \
    SONO_CHANNEL_CALL(call)

// Playback controls, each forwarded to the channel behind the handle.
Result Channel::stop() { SONO_CHANNEL_CALL(stop()); }
Result Channel::setPaused(bool paused) { SONO_CHANNEL_CALL(setPaused(paused)); }
Result Channel::setVolume(float volume) { SONO_CHANNEL_CALL(setVolume(volume)); }
Result Channel::setFrequency(float hz) { SONO_CHANNEL_CALL(setFrequency(hz)); }
Result Channel::getFrequency(float* hz) { SONO_CHANNEL_GET(hz, 0.0f, getFrequency(hz)); }
Result Channel::setPan(float pan) { SONO_CHANNEL_CALL(setPan(pan)); }
Result Channel::setPriority(int priority) { SONO_CHANNEL_CALL(setPriority(priority)); }
Result Channel::setDelay(int type, uint32_t high, uint32_t low) { SONO_CHANNEL_CALL(setDelay(type, high, low)); }
// Position and play state; the out value is cleared first, so a dead handle reads 0.
Result Channel::getPosition(uint32_t* pos, uint32_t unit) { SONO_CHANNEL_GET(pos, 0u, getPosition(pos, unit)); }
Result Channel::isPlaying(bool* playing) { SONO_CHANNEL_GET(playing, false, isPlaying(playing)); }
// Mode and loop points change the playing voice as well.
Result Channel::setMode(uint32_t mode) { SONO_CHANNEL_CALL(setMode(mode)); }
Result Channel::setLoopPoints(uint32_t a, uint32_t au, uint32_t b, uint32_t bu) { SONO_CHANNEL_CALL(setLoopPoints(a, au, b, bu)); }
Result Channel::setLoopCount(int count) { SONO_CHANNEL_CALL(setLoopCount(count)); }
Result Channel::getLoopCount(int* count) { SONO_CHANNEL_GET(count, 0, getLoopCount(count)); }
Result Channel::getLoopPoints(uint32_t* a, uint32_t au, uint32_t* b, uint32_t bu)
{
    if (a)
        *a = 0;
    SONO_CHANNEL_GET(b, 0u, getLoopPoints(a, au, b, bu));
}
// The channel's state as it stands.
Result Channel::getVolume(float* volume) { SONO_CHANNEL_GET(volume, 0.0f, getVolume(volume)); }
Result Channel::getPaused(bool* paused) { SONO_CHANNEL_GET(paused, false, getPaused(paused)); }
Result Channel::isVirtual(bool* v) { SONO_CHANNEL_GET(v, false, isVirtual(v)); }
Result Channel::getMode(uint32_t* mode) { SONO_CHANNEL_GET(mode, 0u, getMode(mode)); }
Result Channel::getAudibility(float* a) { SONO_CHANNEL_GET(a, 0.0f, getAudibility(a)); }
Result Channel::setSpeakerLevels(int speaker, const float* levels, int count)
{
    SONO_CHANNEL_CALL(setSpeakerLevels(speaker, levels, count));
}
Result Channel::getSpeakerLevels(int speaker, float* levels, int count)
{
    if (levels)
        for (int i = 0; i < count && i < 16; ++i)
            levels[i] = 0.0f;
    SONO_CHANNEL_CALL(getSpeakerLevels(speaker, levels, count));
}
Result Channel::getCurrentSound(Sound** sound)
{
    if (sound)
        *sound = nullptr;
    UpdateThread::wait();
    ChannelI* c;
    Result r = ChannelI::validate(handle, &c);
    if (r != RESULT_OK)
        return r;
    SoundI* s = nullptr;
    r = c->getCurrentSound(sound ? &s : nullptr);
    if (sound && s)
        *sound = s->handle();
    return r;
}

#undef SONO_CHANNEL_CALL
#undef SONO_CHANNEL_GET

// Validates the sound handle and forwards the call.
#define SONO_SOUND_CALL(call)                            \
    UpdateThread::wait();                                \
    SoundI* s;                                           \
    Result r = SoundI::validate(this, &s);               \
    if (r != RESULT_OK)                                  \
        return r;                                        \
    return s->call

// Operations that need a sound that has finished opening.
#define SONO_READY_SOUND_CALL(call)                      \
    UpdateThread::wait();                                \
    SoundI* s;                                           \
    Result r = SoundI::validate(this, &s);               \
    if (r != RESULT_OK)                                  \
        return r;                                        \
    if (s->openState != OPENSTATE_READY && s->openState != OPENSTATE_SETPOSITION)          \
        return ERR_NOTREADY;                             \
    return s->call

Result Sound::release() { SONO_SOUND_CALL(release(true)); }
// Length, mode and loop points wait for the sound to finish opening.
Result Sound::getLength(uint32_t* length, uint32_t unit) { SONO_READY_SOUND_CALL(getLength(length, unit)); }
Result Sound::getOpenState(int* state, uint32_t* percent, bool* starving) { SONO_SOUND_CALL(getOpenState(state, percent, starving)); }
Result Sound::setMode(uint32_t mode) { SONO_READY_SOUND_CALL(setMode(mode)); }
Result Sound::setLoopPoints(uint32_t a, uint32_t au, uint32_t b, uint32_t bu) { SONO_READY_SOUND_CALL(setLoopPoints(a, au, b, bu)); }
// Any state will do for the caller's data, the state and the release.
Result Sound::getUserData(void** data) { SONO_SOUND_CALL(getUserData(data)); }
// The defaults a channel takes when it plays the sound.
Result Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    SONO_SOUND_CALL(getDefaults(frequency, volume, pan, priority));
}

Result Sound::getSystemObject(System** system)
{
    if (system)
        *system = nullptr;
    UpdateThread::wait();
    SoundI* s;
    Result r = SoundI::validate(this, &s);
    if (r != RESULT_OK)
        return r;
    SystemI* owner = nullptr;
    r = s->getSystemObject(system ? &owner : nullptr);
    if (system && owner)
        *system = owner->handle();
    return r;
}
// The points are three floats each, as the engine's vectors are laid out.
Result Sound::set3DCustomRolloff(const float* points, int count)
{
    SONO_SOUND_CALL(set3DCustomRolloff(reinterpret_cast<const Vector3*>(points), count));
}
Result Sound::get3DCustomRolloff(const float** points, int* count)
{
    if (points)
        *points = nullptr;
    if (count)
        *count = 0;
    UpdateThread::wait();
    SoundI* s;
    Result r = SoundI::validate(this, &s);
    if (r != RESULT_OK)
        return r;
    const Vector3* kept = nullptr;
    r = s->get3DCustomRolloff(&kept, count);
    if (points)
        *points = reinterpret_cast<const float*>(kept);
    return r;
}
Result Sound::getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, uint32_t* total)
{
    if (total)
        *total = 0;
    SONO_SOUND_CALL(getMemoryInfo(memoryBits, eventBits, total, nullptr));
}
Result Sound::getMusicNumChannels(int* count) { SONO_SOUND_CALL(getMusicNumChannels(count)); }
Result Sound::setMusicChannelVolume(int channel, float volume) { SONO_SOUND_CALL(setMusicChannelVolume(channel, volume)); }
Result Sound::getMusicChannelVolume(int channel, float* volume) { SONO_SOUND_CALL(getMusicChannelVolume(channel, volume)); }
Result Sound::setMusicSpeed(float speed) { SONO_SOUND_CALL(setMusicSpeed(speed)); }
Result Sound::getMusicSpeed(float* speed) { SONO_SOUND_CALL(getMusicSpeed(speed)); }

#undef SONO_SOUND_CALL
#undef SONO_READY_SOUND_CALL

} // namespace SONO
