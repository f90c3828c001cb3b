#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/SystemI.h"
#include "audio/dsp/FormatConverter.h"
#include "audio/output/Output.h"

#include <SDL.h>

#include <cstring>
#include <new>

// The device back end on Linux: an SDL2 audio device whose callback pulls the mix.
// Only SDL's audio subsystem is started and quit here; the rest of SDL is the program's.
namespace SONO {

namespace {

struct SDLState {
    SDL_AudioDeviceID device = 0;
    int frameBytes = 0;
    bool subsystem = false;
};

SDLState* sdl(Output* o) { return static_cast<SDLState*>(o->pluginData); }

bool startAudio() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

void callback(void* user, Uint8* stream, int len)
{
    Output* o = static_cast<Output*>(user);
    SDLState* s = sdl(o);
    uint32_t frames = (s && s->frameBytes > 0) ? uint32_t(len) / uint32_t(s->frameBytes) : 0;
    if (!frames || o->mix(stream, frames) != RESULT_OK)
        std::memset(stream, 0, size_t(len)); // every SONO format is signed: 0 is silence
}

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

Result caps(Output*, int, uint32_t* c)
{
    if (c)
        *c |= 0xFC;
    return RESULT_OK;
}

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
    if (*format == 3)
        *format = 4;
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

Result handle(Output* o, void** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    SDLState* s = sdl(o);
    *out = s ? reinterpret_cast<void*>(uintptr_t(s->device)) : nullptr;
    return RESULT_OK;
}

} // namespace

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
        return n;
    }();
    return &d;
}

} // namespace SONO
