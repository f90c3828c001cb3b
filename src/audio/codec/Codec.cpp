// A codec object made by the registry from a description: the decoding side of a sound.
#include "audio/codec/Codec.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/codec/Metadata.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/file/File.h"

#include <cstring>

namespace SONO {

namespace {

// The callbacks a codec's plugin state reads and seeks its file through; the handle is the File.
// The plugin's read: bytes from the codec's file.
Result fileRead(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
{
    File* f = static_cast<File*>(handle);
    return f ? f->read(buffer, 1, size, read) : ERR_FILE_BAD;
}

// The plugin's seek: an absolute byte position in the codec's file.
Result fileSeek(void* handle, uint32_t position, void*)
{
    File* f = static_cast<File*>(handle);
    return f ? f->seek(position) : ERR_FILE_COULDNOTSEEK;
}

// The plugin's tag report, added to the codec's metadata.
Result addTag(CodecState* s, int type, char* name, void* data, uint32_t length, int dataType, int unique)
{
    return s->codec->addMetadata(type, name, data, length, dataType, unique != 0);
}

} // namespace

// A codec starts with the engine's file callbacks in its plugin state and the default wave-format
// query when its description has none.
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

// Gives the codec its file; the size is kept for the plugin.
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

// Copies the plugin's wave-format record of a subsound (index 0 without subsounds).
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

// Reads decoded bytes. With a block buffer each block is decoded whole and handed out in as many
// reads as the caller needs; the first error ends the read with what was delivered.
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
            // The next block is decoded once the last is handed out whole.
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

// Seeks a subsound (the current one for a negative index). The position is converted into a unit
// the plugin takes (frames, bytes or ms, in that preference) through the subsound's format; a
// unit it cannot take is refused. The block buffer is dropped, and the end of the file is no
// error.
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
    // Frames when the plugin takes them, else bytes, else milliseconds.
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

// Raw bytes answer the file's place from the data's start without asking the plugin, which has
// nothing to add to it.
Result Codec::getPosition(uint32_t* position, uint32_t unit)
{
    if (!position)
        return ERR_INVALID_PARAM;
    if (unit == TIMEUNIT_RAWBYTES) {
        *position = 0;
        if (file) {
            uint32_t p = 0;
            Result r = file->tell(&p);
            if (r != RESULT_OK)
                return r;
            *position = p - dataOffset;
        }
        return RESULT_OK;
    }
    if (!description.getPosition)
        return ERR_UNSUPPORTED;
    if (!(description.timeUnits & unit))
        return ERR_FORMAT;
    return description.getPosition(&state, position, unit);
}

// Raw bytes: the data's byte length from the wave format.
Result Codec::getLength(uint32_t* length, uint32_t unit)
{
    if (!length)
        return ERR_INVALID_PARAM;
    if (unit == TIMEUNIT_RAWBYTES) {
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

// One music channel's volume, or ERR_FORMAT when the codec plays no song.
Result Codec::getMusicChannelVolume(int channel, float* volume)
{
    return description.getMusicChannelVolume ? description.getMusicChannelVolume(&state, channel, volume) : ERR_FORMAT;
}

// The real voice behind one of a song's voices, for the music codecs.
Result Codec::getHardwareMusicChannel(ChannelReal** channel)
{
    return description.getHardwareMusicChannel ? description.getHardwareMusicChannel(&state, channel)
                                               : ERR_INVALID_HANDLE;
}

// A song's playing speed; other codecs refuse.
Result Codec::setMusicSpeed(float speed)
{
    return description.setMusicSpeed ? description.setMusicSpeed(&state, speed) : ERR_FORMAT;
}

// The song's speed, or ERR_FORMAT when the codec plays no song.
Result Codec::getMusicSpeed(float* speed)
{
    return description.getMusicSpeed ? description.getMusicSpeed(&state, speed) : ERR_FORMAT;
}

// Back to the start of decoding: the block buffer emptied and the plugin's own reset.
Result Codec::reset()
{
    decodeOffset = 0;
    decodeFill = 0;
    if (decodeBuffer)
        std::memset(decodeBuffer, 0, decodeBlock);
    return description.reset ? description.reset(&state) : RESULT_OK;
}

// Tags are kept in the codec's metadata list, made on first use.
Result Codec::addMetadata(int type, const char* name, const void* d, uint32_t length, int dataType, bool unique)
{
    if (!tags) {
        Result r = Metadata::create(&tags);
        if (r != RESULT_OK)
            return r;
    }
    return tags->addTag(type, name, d, length, dataType, unique);
}

Result Codec::getMemoryUsed(MemoryTracker* tracker)
{
    if (!tracker)
        return ERR_INVALID_PARAM;
    tracker->add(false, MEMBITS_CODEC, description.objectSize > sizeof(Codec) ? description.objectSize : uint32_t(sizeof(Codec)));
    if (decodeBuffer)
        tracker->add(false, MEMBITS_CODEC, decodeBlock);
    if (file)
        file->getMemoryUsed(tracker);
    if (description.getMemoryUsed) {
        description.getMemoryUsed(&state, nullptr); // a decoder counting once per pass starts a new one
        return description.getMemoryUsed(&state, tracker);
    }
    return RESULT_OK;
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
