// Audio CD: one subsound per track, 16-bit stereo at 44100 Hz, read straight from the CD
// file, which holds one track at a time.
#include "audio/codec/Codec.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/CddaDevice.h"
#include "audio/file/CddaFile.h"
#include "audio/core/sounds/SoundFormat.h"

#include <cstdio>

namespace SONO {

namespace {

constexpr int kBytesPerSample = 4; // 16-bit stereo

// Opens a drive's audio CD: one subsound per track.
Result cddaOpen(CodecState* s, uint32_t, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    c->soundType = SOUND_TYPE_CDDA;
    s->numSubsounds = 0;
    s->waveFormat = nullptr;
    const char* name = nullptr;
    // Only a name that is a CD drive, opened as a CD file, will do.
    if (!c->file || c->file->getName(&name) != RESULT_OK || !osCddaIsDeviceName(name, false))
        return ERR_FORMAT;
    CddaFile* cd = dynamic_cast<CddaFile*>(c->file);
    if (!cd)
        return ERR_FORMAT;
    // A disc without audio tracks is refused.
    const int tracks = cd->trackCount();
    if (tracks <= 0)
        return ERR_CDDA_NOAUDIO;
    CodecWaveFormat* wf = static_cast<CodecWaveFormat*>(SONO_CALLOC(uint32_t(tracks) * sizeof(CodecWaveFormat)));
    if (!wf)
        return ERR_MEMORY;
    c->pluginMemory = wf;
    // Every track: "Track n", 16-bit stereo at 44100 Hz, its length from the table of contents.
    for (int i = 0; i < tracks; ++i) {
        std::snprintf(wf[i].name, sizeof wf[i].name, "Track %d", i + 1);
        wf[i].format = FORMAT_PCM16;
        wf[i].channels = 2;
        wf[i].frequency = 44100;
        cd->trackLength(i, &wf[i].lengthBytes);
        wf[i].lengthPcm = wf[i].lengthBytes / kBytesPerSample;
        wf[i].blockAlign = kBytesPerSample;
    }
    s->waveFormat = wf;
    s->numSubsounds = tracks;
    return RESULT_OK;
}

Result cddaClose(CodecState*) { return RESULT_OK; } // the formats go with the codec's memory

// Reads the current track's bytes.
Result cddaRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    Codec* c = Codec::fromState(s);
    uint32_t got = 0;
    // The CD file gives raw 16-bit stereo samples of the current track.
    Result r = c->file->read(buffer, 1, size, &got);
    *read = got;
    return r;
}

// Moves to a frame of a track, opening that track when it is not the current one.
Result cddaSetPosition(CodecState* s, int subsound, uint32_t position, uint32_t)
{
    Codec* c = Codec::fromState(s);
    CddaFile* cd = dynamic_cast<CddaFile*>(c->file);
    if (!cd || subsound < 0 || subsound >= s->numSubsounds)
        return ERR_INVALID_POSITION;
    // Another track is opened on the drive first.
    if (subsound != c->subsound) {
        Result r = cd->openTrack(subsound);
        if (r != RESULT_OK)
            return r;
    }
    // Frames to bytes within the track.
    return c->file->seek(int64_t(position) * kBytesPerSample);
}

} // namespace

// The codec's table: PCM time, tracks as subsounds.
const CodecDescription* codecDescriptionCDDA()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO CDDA Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = cddaOpen;
        w.close = cddaClose;
        w.read = cddaRead;
        w.setPosition = cddaSetPosition;
        w.soundType = SOUND_TYPE_CDDA;
        return w;
    }();
    return &d;
}

} // namespace SONO
