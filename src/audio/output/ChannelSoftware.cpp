#include "audio/output/ChannelSoftware.h"
#include "audio/core/ChannelGroupI.h"
#include "audio/core/ChannelI.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/Sample.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/SoundGroupI.h"
#include "audio/core/SpeakerLevels.h"
#include "audio/core/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPResampler.h"
#include "audio/dsp/FormatConverter.h"

#include <cmath>
#include <cstring>

namespace SONO {

namespace {

// Copies sample bytes; where the loop end's interpolation frames are borrowed, the sound's
// own bytes come from their save area.
void copyFrames(const SampleSoftware& s, uint8_t* dest, size_t offset, size_t bytes)
{
    std::memcpy(dest, s.pcm + offset, bytes);
    if (!s.savedAt || !s.saveArea)
        return;
    const size_t at = size_t(s.savedAt - s.pcm), k = s.loopEndBytes();
    const size_t from = offset > at ? offset : at, to = offset + bytes < at + k ? offset + bytes : at + k;
    if (from < to)
        std::memcpy(dest + (from - offset), s.saveArea + (from - at), to - from);
}

} // namespace

Result ChannelSoftware::readSample(DSPState* state, float*, float* out, uint32_t length, int, int)
{
    ChannelSoftware* v = static_cast<ChannelSoftware*>(state->pluginData);
    SampleSoftware* s = v ? dynamic_cast<SampleSoftware*>(v->sound) : nullptr;
    uint8_t* dest = reinterpret_cast<uint8_t*>(out);
    if (!s || !s->pcm)
        return ERR_FILE_EOF;
    const size_t frameBytes = size_t(formatBytes(s->format)) * size_t(s->channels);
    const uint32_t total = s->length;
    const bool fits = v->loopStart + uint64_t(v->loopLength) <= total;
    // A loop of length 0 plays as no loop, so the read always moves on; a ping-pong loop
    // needs two frames to turn round.
    const bool pingPong = (v->mode & MODE_LOOP_BIDI) && v->loopLength > 1 && fits;
    const bool normal = !pingPong && (v->mode & MODE_LOOP_NORMAL) && v->loopLength > 0 && fits;
    const int64_t loopEnd = int64_t(v->loopStart) + v->loopLength;
    int64_t frame = v->readFrame;
    const uint32_t requested = length;
    Result result = RESULT_OK;
    while (length > 0) {
        const bool looping = (normal || pingPong) && v->loopCount != 0;
        if (v->direction == 0 ? frame >= total : frame < 0) {
            result = ERR_FILE_EOF;
            break;
        }
        int64_t bound; // one past the last frame of this run, in its direction
        if (v->direction == 0) {
            bound = looping && frame < loopEnd ? loopEnd : total;
            const uint32_t n = uint32_t(bound - frame < int64_t(length) ? bound - frame : length);
            copyFrames(*s, dest, size_t(frame) * frameBytes, size_t(n) * frameBytes);
            dest += size_t(n) * frameBytes;
            frame += n;
            length -= n;
            if (frame < bound || !looping || bound != loopEnd)
                continue;
            if (pingPong) { // turn round on the last frame of the loop
                v->direction = 1;
                frame = loopEnd - 2;
            } else {
                frame = v->loopStart;
            }
        } else {
            bound = looping && frame >= int64_t(v->loopStart) ? int64_t(v->loopStart) - 1 : -1;
            const uint32_t n = uint32_t(frame - bound < int64_t(length) ? frame - bound : length);
            for (uint32_t i = 0; i < n; ++i, --frame, dest += frameBytes)
                copyFrames(*s, dest, size_t(frame) * frameBytes, frameBytes);
            length -= n;
            if (frame > bound || !looping || bound != int64_t(v->loopStart) - 1)
                continue;
            v->direction = 0; // turn round on the loop's first frame
            frame = int64_t(v->loopStart) + 1;
        }
        if (v->loopCount > 0)
            --v->loopCount;
    }
    if (result == ERR_FILE_EOF && v->unit)
        v->unit->sourceFramesInBlock = int(requested - length);
    if (length > 0)
        std::memset(dest, 0, size_t(length) * frameBytes);
    v->readFrame = uint32_t(frame < 0 ? 0 : frame);
    const bool more = (normal || pingPong) && v->loopCount != 0;
    if (result == RESULT_OK && !more && (v->direction == 0 ? frame >= total : frame < 0)) {
        result = ERR_FILE_EOF; // the block is full and the sound ends with it
        if (v->unit)
            v->unit->sourceFramesInBlock = int(requested);
    }
    return result;
}

void ChannelSoftware::releaseUnit()
{
    if (!unit && !lowPass)
        return;
    // No mixer lock here: a unit's release takes the connection lock and then the mixer lock.
    if (unit)
        unit->release();
    if (lowPass)
        lowPass->release();
    unit = nullptr;
    lowPass = nullptr;
    connection = nullptr;
}

// The levels and volume the channel asked for before the connection existed.
void ChannelSoftware::applyLevels()
{
    if (!connection || !system || !sound)
        return;
    if ((mode & Channel3D::MODE_3D) && parent) {
        parent->flags |= ChannelI::FLAG_3D_CHANGED;
        parent->calculate3D();
        update3DLevels();
        return;
    }
    if (parent && parent->panMode == ChannelI::PAN_BY_SPEAKER_LEVELS && parent->haveSpeakerLevels) {
        for (int row = 0; row < system->outputChannels() && row < 8; ++row)
            setSpeakerLevels(row, parent->speakerLevels[row], sound->channels);
    } else {
        setPan(sentPanLR, sentPanFB);
    }
    updateVolume(sentVolume);
}

void ChannelSoftware::updateVolume(float volume)
{
    ChannelI* p = parent;
    if (!connection || !p)
        return;
    const ChannelGroupI* group = p->channelGroup;
    const float v = (p->flags & ChannelI::FLAG_EFFECTIVELY_MUTED) ? 0.0f : volume;
    const float L = p->attributes3D.panLevel;
    float g = p->fadeLevel * v * p->directLevel * (1.0f - L + L * p->distanceVolume) * (group ? group->effectiveVolume : 1.0f) *
              (1.0f - L + L * p->coneVolume);
    if (sound && sound->soundGroup)
        g *= sound->soundGroup->volume;
    const float d = (1.0f - p->userDirectOcclusion) * (1.0f - p->directOcclusion) * (group ? group->directGain : 1.0f);
    if (lowPass) {
        // Occlusion works through the filter: the volume keeps g.
        const float full = 22050.0f;
        const float cutoff = L * full + (1.0f - L) * full;
        if (d < 1.0f || cutoff < full) {
            lowPassCutoff = std::fmin(cutoff, d * d * full);
            lowPass->setFlag(DSPI::FLAG_BYPASS, false);
            lowPass->setParameter(0, lowPassCutoff);
        } else {
            lowPassCutoff = full;
            lowPass->setFlag(DSPI::FLAG_BYPASS, true);
        }
    } else {
        g *= d;
    }
    connection->setMix(g);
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
    if (system->initFlags() & INIT_LOWPASS_BITS) { // occlusion filtering: group target <- low-pass <- wavetable
        if ((r = system->createDSPByType(19, &lowPass)) != RESULT_OK)
            return r;
        lowPass->setFlag(DSPI::FLAG_BYPASS, true);
        lowPass->setFlag(DSPI::FLAG_ACTIVE, true);
        if ((r = lowPass->addInput(unit, nullptr)) != RESULT_OK || (r = target->addInput(lowPass, &connection)) != RESULT_OK)
            return r;
    } else if ((r = target->addInput(unit, &connection)) != RESULT_OK) {
        return r;
    }
    // The connection takes its shape when the request is applied; levels set before that
    // would be lost.
    system->flushDSPConnectionRequests(true);
    applyLevels();
    return RESULT_OK;
}

// The head keeps its levels: the new connection copies the old one before it goes.
Result ChannelSoftware::moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force)
{
    if ((from == to && !force) || !connection || !system)
        return RESULT_OK;
    DSPI* head = lowPass ? lowPass : unit;
    DSPI* oldTarget = from && from->dspTarget ? from->dspTarget : system->channelGroupTarget();
    DSPI* newTarget = to && to->dspTarget ? to->dspTarget : system->channelGroupTarget();
    if (!head || !newTarget || (oldTarget == newTarget && !force))
        return RESULT_OK;
    DSPConnectionI* moved = nullptr;
    Result r = newTarget->addInputQueued(head, false, connection, &moved);
    if (r != RESULT_OK)
        return r;
    if (oldTarget)
        oldTarget->disconnectFrom(head, connection);
    connection = moved;
    return system->flushDSPConnectionRequests(true);
}

Result ChannelSoftware::stop()
{
    releaseUnit();
    return ChannelReal::stop();
}

Result ChannelSoftware::update(uint32_t elapsedMs)
{
    updateStream();
    return ChannelRealManual3D::update(elapsedMs);
}

Result ChannelSoftware::updateStream()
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
    if (subchannel == 0)
        updateVolume(v);
    return RESULT_OK;
}

Result ChannelSoftware::setFrequency(float f)
{
    sentFrequency = f;
    if (parent) {
        const float L = parent->attributes3D.panLevel;
        f *= parent->dopplerFactor * L + (1.0f - L);
    }
    f = f < minFrequency ? minFrequency : (f > maxFrequency ? maxFrequency : f);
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
    if (!sound || !system)
        return RESULT_OK;
    int speakerMode = SPEAKERMODE_STEREO;
    system->getSpeakerMode(&speakerMode);
    const float x = (lr + 1.0f) * 0.5f;
    float mix[8] = {};
    if (sound->channels <= 1) {
        float left = 1.0f - x, right = x;
        if (speakerMode != SPEAKERMODE_STEREO_LINEAR) { // constant power
            left = std::sqrt(left);
            right = std::sqrt(right);
        }
        mix[0] = left;
        mix[1] = right;
    } else {
        const float left = x <= 0.5f ? 1.0f : 2.0f * (1.0f - x);
        const float right = x <= 0.5f ? 2.0f * x : 1.0f;
        const float two[8] = {left, right, 0, 0, 0, 0, 0, 0};
        const float all[8] = {left, right, 1, 1, left, right, left, right};
        std::memcpy(mix, sound->channels == 2 ? two : all, sizeof mix);
    }
    return setSpeakerMix(mix);
}

Result ChannelSoftware::setSpeakerMix(const float levels[8])
{
    Result r = ChannelRealManual3D::setSpeakerMix(levels);
    if (r != RESULT_OK || subchannel != 0 || !connection || !sound || !system)
        return r;
    int speakerMode = SPEAKERMODE_STEREO;
    system->getSpeakerMode(&speakerMode);
    if (speakerMode == SPEAKERMODE_MATRIX_STEREO && (mode & MODE_3D))
        speakerMode = SPEAKERMODE_STEREO;
    float matrix[8 * 16];
    int count = 0;
    calculateSpeakerLevels(levels, speakerMode, sound->channels, LAYOUT_NORMAL, matrix, &count);
    return count ? connection->setLevelsMatrix(matrix, count) : RESULT_OK;
}

Result ChannelSoftware::setSpeakerLevels(int speaker, const float* levels, int count)
{
    Result r = ChannelRealManual3D::setSpeakerLevels(speaker, levels, count);
    if (r != RESULT_OK || subchannel != 0 || !connection)
        return r;
    return connection->setLevels(speaker, levels, count);
}

Result ChannelSoftware::getSpectrum(float* values, int count, int channel, int) const
{
    if (!connection)
        return ERR_INITIALIZATION;
    const int n = 2 * count;
    if (!values || n < 128 || n > 16384 || (n & (n - 1)) || channel < 0 || !sound || channel >= sound->channels)
        return ERR_INVALID_PARAM;
    return ERR_UNSUPPORTED; // voices keep no history to analyse yet
}

Result ChannelSoftware::setPosition(uint32_t pos, uint32_t u)
{
    if (subchannel != 0)
        return RESULT_OK;
    const uint32_t before = position;
    Result r = ChannelReal::setPosition(pos, u);
    if (r != RESULT_OK || !sound)
        return r;
    uint32_t length = 0;
    sound->getLength(&length, TIMEUNIT_PCM);
    const bool looping = (mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) && loopLength > 0;
    const uint64_t last = looping ? uint64_t(loopStart) + loopLength - 1 : uint64_t(length) - 1;
    if (length == 0 || position > last) {
        position = before;
        return ERR_INVALID_POSITION;
    }
    if (!unit)
        return RESULT_OK;
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    readFrame = position;
    unit->setPosition(position);
    return RESULT_OK;
}

Result ChannelSoftware::setLoopPoints(uint32_t start, uint32_t length)
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    return ChannelRealManual3D::setLoopPoints(start, length);
}

Result ChannelSoftware::setLoopCount(int count)
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    return ChannelRealManual3D::setLoopCount(count);
}

Result ChannelSoftware::setMode(uint32_t m)
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    return ChannelRealManual3D::setMode(m);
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
