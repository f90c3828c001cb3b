// PCM WAV reader: RIFF/WAVE, a "fmt " chunk of tag 1 (8-32 bits) or 3 (32-bit float),
// chunks walked up to "data". Anything else is not this format.
#include "audio/codec/Codec.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/SoundFormat.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <cstring>

namespace SONO {

namespace {

struct WavState {
    uint32_t dataLength;
    uint32_t frameBytes;
};

WavState* wavState(CodecState* s) { return static_cast<WavState*>(s->pluginData); }

Result readExact(CodecState* s, void* buffer, uint32_t n)
{
    uint32_t got = 0;
    Result r = s->fileRead(s->fileHandle, buffer, n, &got, nullptr);
    if (r == RESULT_OK && got == n)
        return RESULT_OK;
    return r == ERR_FILE_EOF || got < n ? ERR_FILE_EOF : r;
}

Result wavOpen(CodecState* s, uint32_t, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    if (s->fileSeek(s->fileHandle, 0, nullptr) != RESULT_OK)
        return ERR_FORMAT;
    uint8_t riff[12];
    if (readExact(s, riff, 12) != RESULT_OK || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return ERR_FORMAT;

    int format = 0, channels = 0, blockAlign = 0;
    uint32_t rate = 0, bits = 0;
    bool haveFmt = false;
    uint32_t offset = 12, dataLength = 0;
    for (;;) {
        uint8_t head[8];
        if (readExact(s, head, 8) != RESULT_OK)
            return ERR_FORMAT; // no "data" chunk
        uint32_t size = vossik::LoadLE32(head + 4);
        offset += 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (size < 16)
                return ERR_FORMAT;
            uint8_t fmt[16];
            if (readExact(s, fmt, 16) != RESULT_OK)
                return ERR_FORMAT;
            uint16_t tag = vossik::LoadLE16(fmt);
            channels = vossik::LoadLE16(fmt + 2);
            rate = vossik::LoadLE32(fmt + 4);
            blockAlign = vossik::LoadLE16(fmt + 12);
            bits = vossik::LoadLE16(fmt + 14);
            if (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
                format = int(bits / 8);
            else if (tag == 3 && bits == 32)
                format = FORMAT_PCMFLOAT;
            else
                return ERR_FORMAT;
            if (channels == 0)
                return ERR_FORMAT;
            haveFmt = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFmt)
                return ERR_FORMAT;
            // A data chunk cannot hold more than the file has left: a truncated file
            // gives what is there, and a damaged size never asks for a huge sample.
            dataLength = size;
            if (s->fileSize >= offset && dataLength > s->fileSize - offset)
                dataLength = s->fileSize - offset;
            break;
        }
        uint64_t next = uint64_t(offset) + size + (size & 1);
        if (next > 0xFFFFFFFFu || s->fileSeek(s->fileHandle, uint32_t(next), nullptr) != RESULT_OK || next > s->fileSize)
            return ERR_FORMAT;
        offset = uint32_t(next);
    }

    WavState* ws = static_cast<WavState*>(SONO_CALLOC(sizeof(WavState)));
    CodecWaveFormat* wf = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat)));
    if (!ws || !wf) {
        SONO_FREE(ws);
        SONO_FREE(wf);
        return ERR_MEMORY;
    }
    ws->frameBytes = uint32_t(channels) * bits / 8;
    ws->dataLength = dataLength;
    wf->format = format;
    wf->channels = channels;
    wf->frequency = int(rate);
    wf->lengthBytes = dataLength;
    wf->lengthPcm = dataLength / ws->frameBytes;
    wf->blockAlign = blockAlign;
    s->pluginData = ws;
    c->pluginMemory = ws;
    c->ownedWaveFormat = wf;
    s->waveFormat = wf;
    s->numSubsounds = 0;
    c->dataOffset = offset;
    c->flags |= Codec::FLAG_EXACT_LENGTH;
    return RESULT_OK;
}

Result wavRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    Codec* c = Codec::fromState(s);
    uint32_t pos = 0;
    c->file->tell(&pos);
    uint32_t end = c->dataOffset + wavState(s)->dataLength;
    uint32_t room = pos < end ? end - pos : 0;
    uint32_t n = size < room ? size : room;
    uint32_t got = 0;
    Result r = n ? s->fileRead(s->fileHandle, buffer, n, &got, nullptr) : RESULT_OK;
    *read = got;
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    return got < size ? ERR_FILE_EOF : RESULT_OK;
}

Result wavSetPosition(CodecState* s, int, uint32_t position, uint32_t unit)
{
    Codec* c = Codec::fromState(s);
    uint32_t bytes = unit == 2 ? position * wavState(s)->frameBytes : position;
    return s->fileSeek(s->fileHandle, c->dataOffset + bytes, nullptr);
}

Result wavGetPosition(CodecState* s, uint32_t* position, uint32_t unit)
{
    Codec* c = Codec::fromState(s);
    uint32_t pos = 0;
    c->file->tell(&pos);
    uint32_t bytes = pos - c->dataOffset;
    *position = unit == 2 ? bytes / wavState(s)->frameBytes : bytes;
    return RESULT_OK;
}

Result wavGetLength(CodecState* s, uint32_t* length, uint32_t unit)
{
    *length = unit == 2 ? s->waveFormat->lengthPcm : s->waveFormat->lengthBytes;
    return RESULT_OK;
}

} // namespace

const CodecDescription* codecDescriptionWav()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO Wav Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM | TIMEUNIT_PCMBYTES;
        w.open = wavOpen;
        w.read = wavRead;
        w.setPosition = wavSetPosition;
        w.getPosition = wavGetPosition;
        w.getLength = wavGetLength;
        w.soundType = 20;
        w.objectSize = 272;
        return w;
    }();
    return &d;
}

} // namespace SONO
