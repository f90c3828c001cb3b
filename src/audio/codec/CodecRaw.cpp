// Raw PCM and user-fed PCM: the caller's record gives format, channels and rate.
#include "audio/codec/Codec.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/SoundFormat.h"
#include "audio/file/File.h"

namespace SONO {

namespace {

Result describe(CodecState* s, const CreateSoundInfo* info, uint32_t lengthBytes, int blockAlign)
{
    Codec* c = Codec::fromState(s);
    CodecWaveFormat* wf = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat)));
    if (!wf)
        return ERR_MEMORY;
    wf->format = info->format;
    wf->channels = info->numChannels;
    wf->frequency = info->defaultFrequency;
    wf->lengthBytes = lengthBytes;
    wf->lengthPcm = info->numChannels ? bytesToSamples(lengthBytes, info->numChannels, info->format) : 0;
    wf->blockAlign = blockAlign;
    c->ownedWaveFormat = wf;
    s->waveFormat = wf;
    s->numSubsounds = 0;
    return RESULT_OK;
}

bool pcmFormat(int format) { return format >= FORMAT_PCM8 && format <= FORMAT_PCMFLOAT; }

Result rawOpen(CodecState* s, uint32_t, CreateSoundInfo* info)
{
    Result r = s->fileSeek(s->fileHandle, 0, nullptr);
    if (r != RESULT_OK)
        return r;
    if (!info || !pcmFormat(info->format))
        return ERR_FORMAT;
    return describe(s, info, s->fileSize, info->numChannels * 2);
}

Result userOpen(CodecState* s, uint32_t, CreateSoundInfo* info)
{
    Result r = s->fileSeek(s->fileHandle, 0, nullptr);
    if (r != RESULT_OK)
        return r;
    if (!info || !pcmFormat(info->format))
        return ERR_FORMAT;
    if (info->length)
        Codec::fromState(s)->flags |= Codec::FLAG_OWN_LENGTH;
    return describe(s, info, s->fileSize, info->numChannels * formatBits(info->format) / 8);
}

Result rawRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    return s->fileRead(s->fileHandle, buffer, size, read, nullptr);
}

// The sound's PCM read callback provides the samples.
Result userRead(CodecState*, void*, uint32_t size, uint32_t* read)
{
    *read = size;
    return RESULT_OK;
}

Result rawSetPosition(CodecState* s, int, uint32_t position, uint32_t unit)
{
    const CodecWaveFormat* wf = s->waveFormat;
    uint32_t bytes = unit == 2 ? samplesToBytes(position, wf->channels, wf->format) : position;
    return s->fileSeek(s->fileHandle, bytes, nullptr);
}

Result userSetPosition(CodecState*, int, uint32_t, uint32_t) { return RESULT_OK; }

Result lengthOf(CodecState* s, uint32_t* length, uint32_t unit)
{
    *length = unit == 2 ? s->waveFormat->lengthPcm : s->waveFormat->lengthBytes;
    return RESULT_OK;
}

CodecDescription make(const char* name, int type, Result (*open)(CodecState*, uint32_t, CreateSoundInfo*),
                      Result (*read)(CodecState*, void*, uint32_t, uint32_t*), Result (*seek)(CodecState*, int, uint32_t, uint32_t))
{
    CodecDescription d;
    d.name = name;
    d.version = 0x10100;
    d.timeUnits = TIMEUNIT_PCM | TIMEUNIT_PCMBYTES;
    d.open = open;
    d.read = read;
    d.setPosition = seek;
    d.getLength = lengthOf;
    d.soundType = type;
    return d;
}

} // namespace

const CodecDescription* codecDescriptionRaw()
{
    static const CodecDescription d = make("SONO Raw Codec", 16, rawOpen, rawRead, rawSetPosition);
    return &d;
}

const CodecDescription* codecDescriptionUser()
{
    static const CodecDescription d = make("SONO User Reader Codec", 19, userOpen, userRead, userSetPosition);
    return &d;
}

} // namespace SONO
