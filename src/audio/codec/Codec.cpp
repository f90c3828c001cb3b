// A codec object made by the registry from a description: the decoding side of a sound.
#include "audio/codec/Codec.h"
#include "audio/codec/Metadata.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/SoundFormat.h"
#include "audio/file/File.h"

#include <cstring>

namespace SONO {

namespace {

Result fileRead(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
{
    File* f = static_cast<File*>(handle);
    return f ? f->read(buffer, 1, size, read) : ERR_FILE_BAD;
}

Result fileSeek(void* handle, uint32_t position, void*)
{
    File* f = static_cast<File*>(handle);
    return f ? f->seek(position) : ERR_FILE_COULDNOTSEEK;
}

Result addTag(CodecState* s, int type, char* name, void* data, uint32_t length, int dataType, int unique)
{
    return s->codec->addMetadata(type, name, data, length, dataType, unique != 0);
}

} // namespace

Codec::Codec(SystemI* s, const CodecDescription& d) : system(s), description(d)
{
    data = this;
    soundType = d.soundType;
    state.codec = this;
    state.fileRead = fileRead;
    state.fileSeek = fileSeek;
    state.metadata = addTag;
    if (!description.getWaveFormat)
        description.getWaveFormat = &Codec::defaultGetWaveFormat;
}

void Codec::setFile(File* f)
{
    file = f;
    state.fileHandle = f;
    uint32_t size = 0;
    if (f)
        f->getSize(&size);
    state.fileSize = size;
}

Result Codec::openStart(int type)
{
    soundType = type;
    state.numSubsounds = 0;
    state.waveFormat = nullptr;
    if (!file)
        return ERR_FORMAT;
    return file->seek(0);
}

Result Codec::openHead(int type, uint8_t* head, uint32_t bytes)
{
    Result r = openStart(type);
    if (r != RESULT_OK)
        return r;
    if ((r = file->readExact(head, bytes)) != RESULT_OK)
        return r == ERR_FILE_EOF ? ERR_FORMAT : r;
    return RESULT_OK;
}

Result Codec::defaultGetWaveFormat(CodecState* s, int index, CodecWaveFormat* format)
{
    if (!s || !format || !s->waveFormat || index < 0 || (s->numSubsounds && index >= s->numSubsounds))
        return ERR_INVALID_PARAM;
    std::memcpy(format, &s->waveFormat[index], sizeof(CodecWaveFormat));
    return RESULT_OK;
}

Result Codec::getWaveFormat(int index, CodecWaveFormat* format)
{
    return description.getWaveFormat(&state, index, format);
}

Result Codec::setDecodeBuffer(uint32_t blockBytes)
{
    if (decodeBuffer)
        SONO_FREE(decodeBuffer);
    decodeBuffer = nullptr;
    decodeBlock = decodeFill = decodeOffset = 0;
    if (!blockBytes)
        return RESULT_OK;
    decodeBuffer = static_cast<uint8_t*>(SONO_CALLOC(blockBytes));
    if (!decodeBuffer)
        return ERR_MEMORY;
    decodeBlock = blockBytes;
    return RESULT_OK;
}

Result Codec::read(void* buffer, uint32_t bytes, uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!description.read)
        return ERR_UNSUPPORTED;
    Result r = RESULT_OK;
    uint32_t delivered = 0;
    if (!decodeBuffer) {
        r = description.read(&state, buffer, bytes, &delivered);
    } else {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        while (delivered < bytes) {
            if (decodeOffset == 0) {
                uint32_t got = 0;
                r = description.read(&state, decodeBuffer, decodeBlock, &got);
                decodeFill = got;
                if (r != RESULT_OK && got == 0)
                    break;
            }
            uint32_t n = bytes - delivered;
            if (n > decodeFill - decodeOffset)
                n = decodeFill - decodeOffset;
            if (n == 0)
                break;
            std::memcpy(out + delivered, decodeBuffer + decodeOffset, n);
            delivered += n;
            decodeOffset += n;
            if (decodeOffset >= decodeFill)
                decodeOffset = 0;
            if (r != RESULT_OK)
                break;
        }
    }
    if (bytesRead)
        *bytesRead = delivered;
    return r;
}

Result Codec::setPosition(int sub, uint32_t position, uint32_t unit)
{
    if (state.numSubsounds && sub >= state.numSubsounds)
        return ERR_INVALID_POSITION;
    if (!description.setPosition)
        return ERR_UNSUPPORTED;
    if (sub < 0)
        sub = subsound;
    if (!state.numSubsounds)
        sub = 0;
    CodecWaveFormat wf;
    Result r = getWaveFormat(sub, &wf);
    if (r != RESULT_OK)
        return r;
    uint32_t units = description.timeUnits;
    double freq = double(wf.frequency);
    if (units & TIMEUNIT_PCM) {
        if (unit == TIMEUNIT_PCMBYTES) {
            position = bytesToSamples(position, wf.channels, wf.format);
            unit = TIMEUNIT_PCM;
        } else if (unit == TIMEUNIT_MS) {
            position = uint32_t(double(position) / 1000.0 * freq);
            unit = TIMEUNIT_PCM;
        }
    } else if (units & TIMEUNIT_PCMBYTES) {
        if (unit == TIMEUNIT_PCM) {
            position = samplesToBytes(position, wf.channels, wf.format);
            unit = TIMEUNIT_PCMBYTES;
        } else if (unit == TIMEUNIT_MS) {
            position = samplesToBytes(uint32_t(double(position) / 1000.0 * freq), wf.channels, wf.format);
            unit = TIMEUNIT_PCMBYTES;
        }
    } else if (units & TIMEUNIT_MS) {
        if (unit == TIMEUNIT_PCMBYTES) {
            position = bytesToSamples(position, wf.channels, wf.format);
            unit = TIMEUNIT_PCM;
        }
        if (unit == TIMEUNIT_PCM) {
            position = freq > 0 ? uint32_t(double(position) / freq * 1000.0) : 0xFFFFFFFFu;
            unit = TIMEUNIT_MS;
        }
    }
    if (!(units & unit))
        return ERR_FORMAT;
    decodeOffset = 0;
    r = description.setPosition(&state, sub, position, unit);
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    subsound = sub;
    return RESULT_OK;
}

Result Codec::getPosition(uint32_t* position, uint32_t unit)
{
    if (!position)
        return ERR_INVALID_PARAM;
    if (unit == 8) {
        *position = 0;
        if (file) {
            uint32_t p = 0;
            Result r = file->tell(&p);
            if (r != RESULT_OK)
                return r;
            *position = p - dataOffset;
        }
    }
    if (!description.getPosition)
        return ERR_UNSUPPORTED;
    if (!(description.timeUnits & unit))
        return ERR_FORMAT;
    return description.getPosition(&state, position, unit);
}

Result Codec::getLength(uint32_t* length, uint32_t unit)
{
    if (!length)
        return ERR_INVALID_PARAM;
    if (unit == 8) {
        CodecWaveFormat wf;
        Result r = getWaveFormat(subsound, &wf);
        if (r == RESULT_OK)
            *length = wf.lengthBytes;
        return r;
    }
    if (!description.getLength) {
        *length = 0;
        return ERR_UNSUPPORTED;
    }
    return description.getLength(&state, length, unit);
}

Result Codec::getMusicNumChannels(int* count)
{
    return description.getMusicNumChannels ? description.getMusicNumChannels(&state, count) : ERR_FORMAT;
}

Result Codec::setMusicChannelVolume(int channel, float volume)
{
    return description.setMusicChannelVolume ? description.setMusicChannelVolume(&state, channel, volume) : ERR_FORMAT;
}

Result Codec::getMusicChannelVolume(int channel, float* volume)
{
    return description.getMusicChannelVolume ? description.getMusicChannelVolume(&state, channel, volume) : ERR_FORMAT;
}

Result Codec::getHardwareMusicChannel(ChannelReal** channel)
{
    return description.getHardwareMusicChannel ? description.getHardwareMusicChannel(&state, channel)
                                               : ERR_INVALID_HANDLE;
}

Result Codec::setMusicSpeed(float speed)
{
    return description.setMusicSpeed ? description.setMusicSpeed(&state, speed) : ERR_FORMAT;
}

Result Codec::getMusicSpeed(float* speed)
{
    return description.getMusicSpeed ? description.getMusicSpeed(&state, speed) : ERR_FORMAT;
}

Result Codec::reset()
{
    decodeOffset = 0;
    decodeFill = 0;
    if (decodeBuffer)
        std::memset(decodeBuffer, 0, decodeBlock);
    return description.reset ? description.reset(&state) : RESULT_OK;
}

Result Codec::addMetadata(int type, const char* name, const void* d, uint32_t length, int dataType, bool unique)
{
    if (!tags) {
        Result r = Metadata::create(&tags);
        if (r != RESULT_OK)
            return r;
    }
    return tags->addTag(type, name, d, length, dataType, unique);
}

Result Codec::release()
{
    if (description.close)
        description.close(&state);
    if (file) {
        file->release();
        file = nullptr;
    }
    if (ownedWaveFormat)
        SONO_FREE(ownedWaveFormat);
    if (tags)
        tags->releaseAll();
    setDecodeBuffer(0);
    if (pluginMemory)
        SONO_FREE(pluginMemory);
    removeNode();
    this->~Codec();
    SONO_FREE(this);
    return RESULT_OK;
}

} // namespace SONO
