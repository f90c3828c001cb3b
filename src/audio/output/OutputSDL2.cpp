// The SDL2 output: SDL's audio callback pulls blocks from the mix; capture devices feed recordings.
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/FormatConverter.h"
#include "audio/output/Output.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <new>

// The device back end on Linux: an SDL2 audio device whose callback pulls the mix, and SDL2
// capture devices for recordings. Only SDL's audio subsystem is started and quit here; the
// rest of SDL is the program's.
//
// A recording's ring is as long as its sound. SDL's capture callback copies into it and
// publishes its write offset (release); the mixer reads up to that offset (acquire), so the
// bytes it reads were complete before it saw the offset. A recording without loop stops
// writing at the ring's end; with loop it wraps.
namespace SONO {

namespace {

// The output's state in pluginData: the open device, the bytes of one mix frame, and whether this
// output started SDL's audio subsystem (and so must quit it at close).
struct SDLState {
    SDL_AudioDeviceID device = 0;
    int frameBytes = 0;
    bool subsystem = false;
};

SDLState* sdl(Output* o) { return static_cast<SDLState*>(o->pluginData); }

bool startAudio() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

// SDL's audio thread asks for len bytes; they are mixed in place in the format init agreed on. A
// mix that fails plays silence rather than stale bytes.
void callback(void* user, Uint8* stream, int len)
{
    Output* o = static_cast<Output*>(user);
    SDLState* s = sdl(o);
    uint32_t frames = (s && s->frameBytes > 0) ? uint32_t(len) / uint32_t(s->frameBytes) : 0;
    if (!frames || o->mix(stream, frames) != RESULT_OK)
        std::memset(stream, 0, size_t(len)); // every SONO format is signed: 0 is silence
}

// Every query starts SDL's audio subsystem and quits it again: SDL counts the starts, so a query
// while the output is open leaves the open device alone.
Result numDrivers(Output*, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    if (!startAudio())
        return RESULT_OK; // no audio driver: the caller falls back to no sound
    int n = SDL_GetNumAudioDevices(0);
    *count = n < 0 ? 1 : n; // -1: SDL cannot list devices but has a default one
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return RESULT_OK;
}

Result driverName(Output*, int id, char* name, int len)
{
    if (!name || len <= 0)
        return ERR_INVALID_PARAM;
    name[0] = 0;
    if (!startAudio())
        return ERR_OUTPUT_INIT;
    const char* n = SDL_GetAudioDeviceName(id, 0);
    SONO_strncpy(name, n ? n : "SDL default device", len);
    name[len - 1] = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return RESULT_OK;
}

// All sample formats are taken: SDL converts whatever the device needs.
Result caps(Output*, int, uint32_t* c)
{
    if (c)
        *c |= 0xFC;
    return RESULT_OK;
}

// SDL takes any rate from 8 kHz to 192 kHz and converts it; the speaker mode offered is stereo.
Result capsEx(Output* o, int id, uint32_t* c, int* minRate, int* maxRate, int* speakerMode)
{
    caps(o, id, c);
    if (minRate)
        *minRate = 8000;
    if (maxRate)
        *maxRate = 192000;
    if (speakerMode)
        *speakerMode = 2;
    return RESULT_OK;
}

// Opens the SDL device at the asked rate, channels, format and block length (SDL's callback
// length). Driver 0 and any index SDL does not list open the default device. The state is linked
// into pluginData first, so close frees it on every failure.
Result init(Output* o, int driver, uint32_t, int* rate, int channels, int* format, int blockLength, int, void*)
{
    if (!rate || !format || blockLength <= 0 || blockLength > 0xFFFF || channels <= 0 || channels > 255)
        return ERR_INVALID_PARAM;
    SDL_AudioFormat f;
    switch (*format) {
    case 1: f = AUDIO_S8; break;
    case 2: f = AUDIO_S16SYS; break;
    case 3: // SDL has no packed 24-bit samples: the mix goes out as 32-bit
    case 4: f = AUDIO_S32SYS; break;
    case 5: f = AUDIO_F32SYS; break;
    default: return ERR_FORMAT;
    }
    void* p = SONO_CALLOC(sizeof(SDLState));
    if (!p)
        return ERR_MEMORY;
    SDLState* s = new (p) SDLState;
    o->pluginData = s;
    if (!startAudio())
        return ERR_OUTPUT_INIT;
    s->subsystem = true;
    if (*format == FORMAT_PCM24)
        *format = FORMAT_PCM32; // SDL has no packed 24-bit samples
    s->frameBytes = formatBytes(*format) * channels;

    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = *rate;
    want.format = f;
    want.channels = Uint8(channels);
    want.samples = Uint16(blockLength);
    want.callback = callback;
    want.userdata = o;
    int count = SDL_GetNumAudioDevices(0);
    const char* name = (driver > 0 && driver < count) ? SDL_GetAudioDeviceName(driver, 0) : nullptr;
    // No changes allowed: SDL converts to whatever the device takes, so blocks stay whole.
    // SDL's audio thread starts inside the open, with the opening thread's processors.
    struct Open {
        const char* name;
        SDL_AudioSpec* want;
        SDL_AudioSpec* have;
        SDL_AudioDeviceID device;
    } open{name, &want, &have, 0};
    osCallOnAllProcessors([](void* p) {
        Open* o = static_cast<Open*>(p);
        o->device = SDL_OpenAudioDevice(o->name, 0, o->want, o->have, 0);
    }, &open);
    s->device = open.device;
    if (!s->device)
        return ERR_OUTPUT_INIT;
    return RESULT_OK;
}

// Unpausing starts SDL's callbacks, and with them the mix.
Result start(Output* o)
{
    SDLState* s = sdl(o);
    if (!s || !s->device)
        return ERR_UNINITIALIZED;
    SDL_PauseAudioDevice(s->device, 0);
    return RESULT_OK;
}

Result stop(Output* o)
{
    SDLState* s = sdl(o);
    if (!s || !s->device)
        return RESULT_OK;
    SDL_PauseAudioDevice(s->device, 1);
    // The device lock is held around every callback: once taken, none runs.
    SDL_LockAudioDevice(s->device);
    SDL_UnlockAudioDevice(s->device);
    return RESULT_OK;
}

// Closing the device joins SDL's audio thread, so no callback runs after this.
Result close(Output* o)
{
    SDLState* s = sdl(o);
    if (!s)
        return RESULT_OK;
    if (s->device)
        SDL_CloseAudioDevice(s->device);
    if (s->subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s->~SDLState();
    SONO_FREE(s);
    o->pluginData = nullptr;
    return RESULT_OK;
}

// ---- recording ----

// A recording's state in RecordInfo::data, shared by SDL's capture thread and the mixer.
struct SDLRecord {
    SDL_AudioDeviceID device = 0;
    uint8_t* ring = nullptr;
    uint32_t ringBytes = 0;
    uint32_t frameBytes = 0;
    bool loop = false;
    std::atomic<uint32_t> written{0}; // bytes; the ring's end once a recording without loop is full
    std::atomic<uint32_t> readFrom{0}; // bytes; where the mixer's unread bytes begin
};

SDLRecord* record(RecordInfo* info) { return info ? static_cast<SDLRecord*>(info->data) : nullptr; }

// SDL's capture thread: the device's bytes go in at the write offset. A looping ring keeps a
// frame free before the bytes the mixer has not read: a capture that lapped the mixer would
// overwrite them as they are read, so what does not fit is dropped (an overrun).
void captureCallback(void* user, Uint8* stream, int len)
{
    SDLRecord* r = static_cast<SDLRecord*>(user);
    // Room in a looping ring: its size less one frame and the bytes not yet read.
    uint32_t at = r->written.load(std::memory_order_relaxed);
    uint32_t left = uint32_t(len);
    if (r->loop) {
        const uint32_t unread = (at + r->ringBytes - r->readFrom.load(std::memory_order_acquire)) % r->ringBytes;
        const uint32_t room = r->ringBytes - r->frameBytes - unread;
        left = left < room ? left : room;
    }
    while (left > 0) {
        if (at == r->ringBytes) {
            if (!r->loop)
                return; // full: the rest is dropped
            at = 0;
        }
        const uint32_t n = left < r->ringBytes - at ? left : r->ringBytes - at;
        std::memcpy(r->ring + at, stream, n);
        stream += n;
        left -= n;
        at += n;
        r->written.store(r->loop && at == r->ringBytes ? 0 : at, std::memory_order_release);
    }
}

// The capture devices, counted as the playback ones are.
Result recordNumDrivers(Output*, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    if (!startAudio())
        return RESULT_OK; // no audio driver: nothing to record from
    int n = SDL_GetNumAudioDevices(1);
    *count = n < 0 ? 1 : n; // -1: SDL cannot list devices but has a default one
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return RESULT_OK;
}

Result recordDriverName(Output*, int id, char* name, int len)
{
    if (!name || len <= 0)
        return ERR_INVALID_PARAM;
    name[0] = 0;
    if (!startAudio())
        return ERR_OUTPUT_INIT;
    const char* n = SDL_GetAudioDeviceName(id, 1);
    SONO_strncpy(name, n ? n : "SDL default capture device", len);
    name[len - 1] = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return RESULT_OK;
}

Result recordStop(Output*, RecordInfo* info);

// Opens the capture device at the sound's rate, channels and format, exactly: SDL may not
// convert, so what the device delivers is what the sound takes. 24-bit has no SDL format.
Result recordStart(Output*, RecordInfo* info, SoundI*, bool loop)
{
    if (!info || info->channels <= 0 || info->channels > 255 || !info->ringLength)
        // 24-bit samples and any other format SDL has no capture form for are refused.
        return ERR_INVALID_PARAM;
    SDL_AudioFormat f;
    switch (info->format) {
    case 1: f = AUDIO_U8; break; // the reader turns unsigned bytes into signed ones
    case 2: f = AUDIO_S16SYS; break;
    case 4: f = AUDIO_S32SYS; break;
    case 5: f = AUDIO_F32SYS; break;
    default: return ERR_FORMAT;
    }
    const uint64_t frameBytes = uint64_t(formatBytes(info->format)) * uint64_t(info->channels);
    const uint64_t ringBytes = frameBytes * info->ringLength;
    if (ringBytes > 0x7FFFFFFFu)
        return ERR_MEMORY;
    void* p = SONO_CALLOC(sizeof(SDLRecord));
    if (!p)
        return ERR_MEMORY;
    SDLRecord* r = new (p) SDLRecord;
    info->data = r;
    r->frameBytes = uint32_t(frameBytes);
    r->ringBytes = uint32_t(ringBytes);
    r->loop = loop;
    r->ring = static_cast<uint8_t*>(SONO_CALLOC(r->ringBytes));
    if (!r->ring) {
        recordStop(nullptr, info);
        return ERR_MEMORY;
    }
    if (!startAudio()) {
        recordStop(nullptr, info);
        return ERR_RECORD;
    }
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = info->rate;
    want.format = f;
    want.channels = Uint8(info->channels);
    want.samples = 1024;
    want.callback = captureCallback;
    want.userdata = r;
    // Driver 0 and any index SDL does not list record from the default capture device.
    const int count = SDL_GetNumAudioDevices(1);
    const char* name = (info->driver > 0 && info->driver < count) ? SDL_GetAudioDeviceName(info->driver, 1) : nullptr;
    r->device = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    // A failed open quits the subsystem start made above; recordStop then has no device to close.
    if (!r->device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        recordStop(nullptr, info);
        return ERR_RECORD;
    }
    SDL_PauseAudioDevice(r->device, 0);
    return RESULT_OK;
}

// Returns once no capture callback runs: closing the device joins SDL's thread.
Result recordStop(Output*, RecordInfo* info)
{
    SDLRecord* r = record(info);
    if (!r)
        return RESULT_OK;
    if (r->device) {
        SDL_PauseAudioDevice(r->device, 1);
        SDL_CloseAudioDevice(r->device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (r->ring)
        SONO_FREE(r->ring);
    r->~SDLRecord();
    SONO_FREE(r);
    info->data = nullptr;
    return RESULT_OK;
}

// In samples (frames) of the ring.
Result recordPosition(Output*, RecordInfo* info, uint32_t* position)
{
    SDLRecord* r = record(info);
    if (!r || !position)
        return ERR_INVALID_PARAM;
    *position = r->written.load(std::memory_order_acquire) / r->frameBytes;
    return RESULT_OK;
}

// Hands out the bytes from offset as up to two spans, the second from the ring's start.
Result recordLock(Output*, RecordInfo* info, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                  uint32_t* l2)
{
    SDLRecord* r = record(info);
    if (!r || !p1 || !p2 || !l1 || !l2 || offset >= r->ringBytes || length > r->ringBytes)
        return ERR_INVALID_PARAM;
    splitRing(r->ring, r->ringBytes, offset, length, p1, p2, l1, l2);
    return RESULT_OK;
}

// The mixer has read up to the end of the region: the capture may write there again.
Result recordUnlock(Output*, RecordInfo* info, void* p1, void* p2, uint32_t l1, uint32_t l2)
{
    SDLRecord* r = record(info);
    if (!r || !p1)
        return ERR_INVALID_PARAM;
    const uint32_t end = p2 && l2 ? l2 : uint32_t(static_cast<uint8_t*>(p1) - r->ring) + l1;
    r->readFrom.store(end % r->ringBytes, std::memory_order_release);
    return RESULT_OK;
}

// The handle is the SDL device id.
Result handle(Output* o, void** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    SDLState* s = sdl(o);
    *out = s ? reinterpret_cast<void*>(uintptr_t(s->device)) : nullptr;
    return RESULT_OK;
}

} // namespace

// The table the system reads to drive this output; built once, on first use. Not polled: SDL's
// own audio thread drives the mix through the callback.
const OutputDescription* outputDescriptionSDL2()
{
    static const OutputDescription d = [] {
        OutputDescription n;
        n.name = "SONO SDL2 Output";
        n.version = 0x10100;
        n.polling = 0;
        n.type = OUTPUT_SDL2;
        n.getNumDrivers = numDrivers;
        n.getDriverInfo = driverName;
        n.getDriverCaps = caps;
        n.getDriverCapsEx = capsEx;
        n.init = init;
        n.start = start;
        n.stop = stop;
        n.close = close;
        n.getHandle = handle;
        n.getRecordNumDrivers = recordNumDrivers;
        n.getRecordDriverInfo = recordDriverName;
        n.recordStart = recordStart;
        n.recordStop = recordStop;
        n.recordGetPosition = recordPosition;
        n.recordLock = recordLock;
        n.recordUnlock = recordUnlock;
        return n;
    }();
    return &d;
}

} // namespace SONO
