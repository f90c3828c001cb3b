// Headerless samples in the caller's format (raw), and sounds whose samples the host
// supplies through the PCM read callback (user reader).
#include "audio/codec/Codec.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"

#include <algorithm>
#include <cstring>

namespace SONO {

namespace {

constexpr uint32_t kImaBlockBytes = 36; // per channel, 64 samples
constexpr uint32_t kImaBlockSamples = 64;

// True for the plain PCM formats, 8-bit to float.
bool pcmFormat(int format) { return format >= FORMAT_PCM8 && format <= FORMAT_PCMFLOAT; }

// Samples (per channel) held by a byte count, by the format's block rule.
uint64_t bytesToFrames(uint64_t bytes, int format, int channels)
{
    uint64_t samples;
    switch (format) {
    // The block formats hold 14, 64 and 28 frames in 8, 36 and 16 bytes; the compressed ones
    // (9-11) count their bytes as frames.
    case FORMAT_GCADPCM: samples = bytes * 14 / 8; break;
    case FORMAT_IMAADPCM: samples = bytes * kImaBlockSamples / kImaBlockBytes; break;
    case FORMAT_VAG: samples = bytes * 28 / 16; break;
    case 9: case 10: case 11: samples = bytes; break;
    default: samples = formatBits(format) ? bytes * 8 / uint32_t(formatBits(format)) : 0; break;
    }
    return samples / uint32_t(channels);
}

// The single wave format, from the caller's description and the data's length.
Result makeWaveFormat(CodecState* s, const CreateSoundInfo* info, uint32_t lengthBytes, int blockAlign)
{
    Codec* c = Codec::fromState(s);
    CodecWaveFormat* wf = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat)));
    if (!wf)
        return ERR_MEMORY;
    wf->format = info->format;
    wf->channels = info->numChannels;
    wf->frequency = info->defaultFrequency;
    wf->lengthBytes = lengthBytes;
    wf->lengthPcm = info->numChannels > 0 ? uint32_t(bytesToFrames(lengthBytes, info->format, info->numChannels)) : 0;
    wf->blockAlign = blockAlign;
    c->ownedWaveFormat = wf;
    s->waveFormat = wf;
    s->numSubsounds = 0;
    return RESULT_OK;
}

// Bytes of one whole frame (one whole block of every channel for IMA ADPCM): positions
// are cut to these, so a seek never lands inside a frame.
uint32_t frameBytes(int format, int channels)
{
    if (channels <= 0)
        return 1;
    if (format == FORMAT_IMAADPCM)
        return kImaBlockBytes * uint32_t(channels);
    uint32_t bits = uint32_t(formatBits(format));
    return bits ? bits / 8 * uint32_t(channels) : 1;
}

// Opens a headerless file in the format the caller describes.
Result rawOpen(CodecState* s, uint32_t mode, CreateSoundInfo* info)
{
    Codec* c = Codec::fromState(s);
    c->soundType = SOUND_TYPE_RAW;
    if (!c->file || !info)
        return ERR_FORMAT;
    Result r = c->file->seek(0);
    if (r != RESULT_OK)
        return r;
    // All of the file is the sound.
    uint32_t length = 0;
    c->file->getSize(&length);
    // A software sound must be PCM, or IMA ADPCM played compressed.
    if (mode & MODE_SOFTWARE) {
        bool ima = info->format == FORMAT_IMAADPCM && (mode & MODE_COMPRESSED);
        if (!pcmFormat(info->format) && !ima)
            return ERR_FORMAT;
    }
    // IMA ADPCM needs the system's decoder pool, and at most two channels.
    if (info->format == FORMAT_IMAADPCM) {
        if (info->numChannels > 2)
            return ERR_TOOMANYCHANNELS;
        if (!c->system->codecPool(DSPCodecPool::KIND_ADPCM, int(kImaBlockSamples)))
            return ERR_MEMORY;
    }
    return makeWaveFormat(s, info, length, int(frameBytes(info->format, info->numChannels)));
}

// Reads the data as stored; 16-bit samples are read as elements so the file can swap them.
Result rawRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    File* f = Codec::fromState(s)->file;
    uint32_t count = 0;
    Result r;
    if (s->waveFormat->format == FORMAT_PCM16) { // elements, so a big-endian file is swapped
        r = f->read(buffer, 2, size / 2, &count);
        count *= 2;
    } else {
        r = f->read(buffer, 1, size, &count);
    }
    *read = count;
    return r;
}

// Moves to a position in frames or bytes.
Result rawSetPosition(CodecState* s, int, uint32_t position, uint32_t unit)
{
    const CodecWaveFormat* wf = s->waveFormat;
    uint64_t offset = position;
    // A frame position becomes bytes at the file's ratio, cut back to a whole frame or block.
    if (unit == TIMEUNIT_PCM) {
        offset = wf->lengthPcm ? uint64_t(position) * wf->lengthBytes / wf->lengthPcm : 0;
        offset -= offset % frameBytes(wf->format, wf->channels);
    }
    return Codec::fromState(s)->file->seek(int64_t(offset));
}

// Raw data can be pointed at in memory as it is.
Result rawCanPoint(CodecState*) { return RESULT_OK; }

// A sound whose samples come from the caller; the file is only a stand-in for its length.
Result userOpen(CodecState* s, uint32_t, CreateSoundInfo* info)
{
    Codec* c = Codec::fromState(s);
    c->soundType = SOUND_TYPE_USER;
    if (!c->file || !info)
        return ERR_FORMAT;
    Result r = c->file->seek(0);
    if (r != RESULT_OK)
        return r;
    // Only plain PCM can be handed over by a callback.
    if (!pcmFormat(info->format))
        return ERR_FORMAT;
    uint32_t length = 0;
    c->file->getSize(&length);
    // A length the caller gives is the sound's own, not the file's.
    if (info->length)
        c->flags |= Codec::FLAG_OWN_LENGTH;
    return makeWaveFormat(s, info, length, info->numChannels * formatBits(info->format) / 8);
}

// The sound's PCM read callback provides the samples; what it leaves (all of it without one) is
// silence, never the memory's old contents.
Result userRead(CodecState*, void* buffer, uint32_t size, uint32_t* read)
{
    std::memset(buffer, 0, size);
    *read = size;
    return RESULT_OK;
}

// A user sound has no position of its own to move.
Result nothingToDo(CodecState*, int, uint32_t, uint32_t) { return RESULT_OK; }

// The length in frames, or in bytes for any other unit.
Result lengthOf(CodecState* s, uint32_t* length, uint32_t unit)
{
    *length = unit == TIMEUNIT_PCM ? s->waveFormat->lengthPcm : s->waveFormat->lengthBytes;
    return RESULT_OK;
}

} // namespace

// The raw codec: PCM frames or raw bytes as time units, any position allowed.
const CodecDescription* codecDescriptionRaw()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO Raw Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM | TIMEUNIT_RAWBYTES;
        w.open = rawOpen;
        w.read = rawRead;
        w.setPosition = rawSetPosition;
        w.getLength = lengthOf;
        w.canPoint = rawCanPoint;
        w.soundType = SOUND_TYPE_RAW;
        return w;
    }();
    return &d;
}

const CodecDescription* codecDescriptionUser()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO User Reader Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = userOpen;
        w.read = userRead;
        w.setPosition = nothingToDo;
        w.getLength = lengthOf;
        w.soundType = SOUND_TYPE_USER;
        return w;
    }();
    return &d;
}

} // namespace SONO
