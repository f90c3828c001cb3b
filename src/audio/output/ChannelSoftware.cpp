#include "audio/output/ChannelSoftware.h"
#include "audio/core/ChannelGroupI.h"
#include "audio/core/ChannelI.h"
#include "audio/core/OsMisc.h"
#include "audio/core/Sample.h"
#include "audio/core/SonoString.h"
#include "audio/core/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPResampler.h"
#include "audio/dsp/FormatConverter.h"

#include <cstring>

namespace SONO {

Result ChannelSoftware::readSample(DSPState* state, float*, float* out, uint32_t length, int, int)
{
    ChannelSoftware* v = static_cast<ChannelSoftware*>(state->pluginData);
    SampleSoftware* s = v ? dynamic_cast<SampleSoftware*>(v->sound) : nullptr;
    uint8_t* dest = reinterpret_cast<uint8_t*>(out);
    if (!s || !s->pcm)
        return ERR_FILE_EOF;
    size_t frameBytes = size_t(formatBytes(s->format)) * size_t(s->channels);
    uint32_t total = s->length;
    // A loop of length 0 plays as no loop, so the read always moves on.
    bool looping = (v->mode & 2) && v->loopLength > 0 && v->loopStart + v->loopLength <= total;
    while (length > 0) {
        uint32_t end = looping && v->loopCount != 0 ? v->loopStart + v->loopLength : total;
        if (v->readFrame >= end) {
            if (!(looping && v->loopCount != 0)) {
                std::memset(dest, 0, size_t(length) * frameBytes);
                return ERR_FILE_EOF;
            }
            v->readFrame = v->loopStart;
            if (v->loopCount > 0)
                --v->loopCount;
            continue;
        }
        uint32_t n = end - v->readFrame < length ? end - v->readFrame : length;
        std::memcpy(dest, s->pcm + size_t(v->readFrame) * frameBytes, size_t(n) * frameBytes);
        dest += size_t(n) * frameBytes;
        v->readFrame += n;
        length -= n;
    }
    bool ends = !(looping && v->loopCount != 0) && v->readFrame >= total;
    return ends ? ERR_FILE_EOF : RESULT_OK;
}

void ChannelSoftware::releaseUnit()
{
    if (!unit)
        return;
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    unit->release();
    unit = nullptr;
    connection = nullptr;
}

void ChannelSoftware::applyLevels()
{
    if (!connection || !system || !sound)
        return;
    int mode = 2;
    system->getSpeakerMode(&mode);
    connection->setPan(sentPanLR, system->outputChannels(), sound->channels, mode);
    connection->setMix(sentVolume);
}

Result ChannelSoftware::start()
{
    releaseUnit();
    if (!system || !sound || !dynamic_cast<SampleSoftware*>(sound))
        return ERR_FORMAT;
    DSPDescription d;
    SONO_strncpy(d.name, "SONO Wavetable Unit", 31);
    d.version = 0x10100;
    d.channels = sound->channels;
    d.format = sound->format;
    d.kind = 3;
    d.read = readSample;
    Result r = DSPResampler::create(system, d, &unit);
    if (r != RESULT_OK) {
        unit = nullptr;
        return r;
    }
    unit->state.pluginData = this;
    unit->length = sound->length;
    unit->play.loopMode = mode;
    unit->play.loopStart = int(loopStart);
    unit->play.loopLength = int(loopLength);
    unit->loopCount = loopCount;
    readFrame = position;
    unit->sourcePosition = uint64_t(position) << 32;
    unit->setFrequency(sentFrequency != 0.0f ? sentFrequency : sound->defaultFrequency);
    unit->setFinished(false);
    unit->setFlag(DSPI::FLAG_ACTIVE, !(status & STATUS_PAUSED));
    DSPI* target = system->channelGroupTarget();
    if (parent && parent->channelGroup && parent->channelGroup->dspTarget)
        target = parent->channelGroup->dspTarget;
    if (!target)
        return ERR_UNINITIALIZED;
    if ((r = target->addInput(unit, &connection)) != RESULT_OK)
        return r;
    // The connection takes its shape when the request is applied; levels set before that
    // would be lost.
    system->flushDSPConnectionRequests(true);
    applyLevels();
    return RESULT_OK;
}

Result ChannelSoftware::stop()
{
    releaseUnit();
    return ChannelReal::stop();
}

Result ChannelSoftware::update(uint32_t)
{
    if (unit) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        position = uint32_t(unit->sourcePosition >> 32);
        if (unit->getFinished())
            status &= ~STATUS_PLAYING;
    }
    return RESULT_OK;
}

Result ChannelSoftware::setPaused(bool paused)
{
    Result r = ChannelReal::setPaused(paused);
    if (unit)
        unit->setFlag(DSPI::FLAG_ACTIVE, !paused);
    return r;
}

Result ChannelSoftware::setVolume(float v)
{
    sentVolume = v;
    applyLevels();
    return RESULT_OK;
}

Result ChannelSoftware::setFrequency(float f)
{
    sentFrequency = f;
    if (unit) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        unit->setFrequency(f);
    }
    return RESULT_OK;
}

Result ChannelSoftware::setPan(float lr, float fb)
{
    sentPanLR = lr;
    sentPanFB = fb;
    applyLevels();
    return RESULT_OK;
}

Result ChannelSoftware::setPosition(uint32_t pos, uint32_t u)
{
    Result r = ChannelReal::setPosition(pos, u);
    if (r != RESULT_OK || !unit)
        return r;
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    readFrame = position;
    unit->setPosition(position);
    return RESULT_OK;
}

Result ChannelSoftware::getPosition(uint32_t* out, uint32_t u) const
{
    return ChannelReal::getPosition(out, u);
}

Result ChannelSoftware::isPlaying(bool* playing) const
{
    Result r = ChannelReal::isPlaying(playing);
    if (r == RESULT_OK && *playing && unit) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        if (unit->getFinished())
            *playing = false;
    }
    return r;
}

Result ChannelSoftware::isVirtual(bool* v) const
{
    if (!v)
        return ERR_INVALID_PARAM;
    *v = false;
    return RESULT_OK;
}

} // namespace SONO
