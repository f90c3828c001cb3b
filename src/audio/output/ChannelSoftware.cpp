// Voice of the software mixer: its embedded wavetable unit reads the sample in place (a sample kept
// compressed is decoded by a unit borrowed from the system's pool instead) and feeds the voice's
// head, through a low-pass unit when the system filters occlusion; the head's connection into the
// channel group's target carries the levels set from the channel's volume, pan and 3D state.
#include "audio/output/ChannelSoftware.h"
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/channels/SpeakerLevels.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/Globals.h"
#include "audio/dsp/DSPCodec.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPFFT.h"
#include "audio/dsp/DSPResampler.h"
#include "audio/dsp/FormatConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace SONO {

namespace {

// Cuts every connection of a unit at once (no request queued); the unit stays, inactive.
void cutOut(SystemI* system, DSPI* unit)
{
    if (!system) {
        unit->disconnectAllInternal(true, true);
        return;
    }
    system->flushDSPConnectionRequests(true);
    // Connection lock, then mixer lock, as a unit's release takes them.
    CriticalSectionLock lock(system->connectionLock());
    CriticalSectionLock mixer(system->mixerLock());
    unit->disconnectAllInternal(true, true);
    unit->setFlag(DSPI::FLAG_ACTIVE, false);
}

} // namespace

// Takes the voice's units out of the mix graph: the wavetable detached, the head and low-pass cut
// from every connection, a borrowed decoder returned to its pool. Main thread; the units
// themselves stay the voice's (except the decoder) for the next start.
void ChannelSoftware::releaseUnit()
{
    // No mixer lock here: detaching takes the connection lock and then the mixer lock.
    if (waveTable)
        waveTable->detach();
    if (embeddedHead.system)
        cutOut(system, &embeddedHead);
    if (lowPass)
        cutOut(system, lowPass);
    if (decoder) {
        // Finished now and cut out; its pool lends it again once the mixer has let go.
        decoder->setFinished(true, true);
        cutOut(system, decoder);
        decoder->setFlag(DSPI::FLAG_FINISHED, true);
        decoder->pool->giveBack(decoder);
        decoder = nullptr;
    }
    waveTable = nullptr;
    connection = nullptr;
}

// Borrows a decoder unit for a sound kept compressed: the pool of the sound's decoder kind lends
// one, it opens the sound, and the voice's play state (loop mode, points, count, frequency and
// position) is copied onto it under the mixer lock, as the mixer may already read the unit.
Result ChannelSoftware::takeDecoder()
{
    const int kind = SystemI::decoderKind(sound);
    if (kind <= 0)
        return ERR_FORMAT;
    DSPCodecPool* pool = system->existingCodecPool(kind);
    DSPCodec* d = nullptr;
    Result r = pool ? pool->alloc(&d) : ERR_CHANNEL_ALLOC;
    if (r != RESULT_OK)
        return r;
    if ((r = d->startSound(sound)) != RESULT_OK) {
        pool->giveBack(d);
        return r;
    }
    decoder = d;
    {
        CriticalSectionLock lock(system->mixerLock());
        d->play.startClock = d->play.stopClock = d->play.pauseClock = 0;
        copyPlayState();
        d->play.loopCountValue = loopCount;
        ++d->play.loopCountChange;
        d->setFrequency(sentFrequency != 0.0f ? sentFrequency : sound->defaultFrequency);
        d->setPosition(position);
    }
    // Paused voices start with an inactive unit, so the mixer skips it until unpaused.
    d->setFinished(false);
    d->setFlag(DSPI::FLAG_ACTIVE, !(status & STATUS_PAUSED));
    return RESULT_OK;
}

void ChannelSoftware::copyPlayState()
{
    if (!decoder)
        return;
    decoder->play.loopMode = mode;
    decoder->play.loopStart = int(loopStart);
    decoder->play.loopLength = int(loopLength);
}

// Makes the voice's own units once, at system init: the head every path ends in, the low-pass
// unit (type 19) when the system filters occlusion, and the embedded wavetable.
Result ChannelSoftware::init(int index, SystemI* s, void* out)
{
    Result r = ChannelRealManual3D::init(index, s, out);
    if (r != RESULT_OK)
        return r;
    DSPDescription head;
    SONO_strncpy(head.name, "SONO Channel DSPHead Unit", 31);
    head.version = 0x10100;
    head.kind = 0;
    embeddedHead.system = s;
    if ((r = embeddedHead.alloc(&head)) != RESULT_OK)
        return r;
    if (s && (s->initFlags() & INIT_LOWPASS_BITS)) { // occlusion filtering
        if ((r = s->createDSPByType(DSP_TYPE_LOWPASS_SIMPLE, &lowPass)) != RESULT_OK)
            return r;
        lowPass->setFlag(DSPI::FLAG_BYPASS, true);
    }
    r = embeddedWaveTable.allocWaveTable(s, 1);
    embeddedWaveTable.state.pluginData = this;
    // The voice may play backwards: the lowest frequency is the highest negated.
    minFrequency = -maxFrequency;
    return r;
}

// Stops the voice and frees what init made; the embedded units are members and are not freed.
Result ChannelSoftware::close()
{
    Result r = stop();
    embeddedWaveTable.detach();
    if (lowPass)
        lowPass->release();
    lowPass = nullptr;
    if (embeddedHead.ownBuffer)
        SONO_FREE(embeddedHead.ownBuffer);
    embeddedHead.ownBuffer = nullptr;
    embeddedHead.freeHistory();
    embeddedWaveTable.voice = nullptr;
    embeddedWaveTable.sample = nullptr;
    return r;
}

// The levels and volume the channel asked for before the connection existed.
void ChannelSoftware::applyLevels()
{
    if (!connection || !system || !(sound || dsp))
        return;
    if ((mode & Channel3D::MODE_3D) && parent) {
        parent->flags |= ChannelI::FLAG_3D_CHANGED;
        parent->calculate3D();
        update3DLevels();
        return;
    }
    if (parent && parent->panMode == ChannelI::PAN_BY_SPEAKER_LEVELS && parent->haveSpeakerLevels) {
        for (int row = 0; row < system->outputChannels() && row < 8; ++row)
            setSpeakerLevels(row, parent->speakerLevels[row], inputChannels());
    } else if (parent && parent->panMode == ChannelI::PAN_BY_SPEAKER_MIX) {
        setSpeakerMix(parent->attributes3D.speakerMix);
    } else {
        setPan(sentPanLR, sentPanFB);
    }
    updateVolume(sentVolume);
    updateReverbSends(sentVolume);
}

// Sets the head connection's volume from the channel's state. The gain multiplies the channel's
// fade, volume, direct level, group volume and sound-group volume with its 3D distance and cone
// attenuation, each weighed by the pan level (0 leaves them out, 1 applies them fully).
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
    // d: the direct path's occlusion, from the user, the geometry and the group.
    const float d = (1.0f - p->userDirectOcclusion) * (1.0f - p->directOcclusion) * (group ? group->directGain : 1.0f);
    if (lowPass) {
        // Occlusion works through the filter: the volume keeps g.
        const float full = 22050.0f;
        const float k = d * p->lowPassGain;
        float c = full;
        if (system && (system->initFlags() & INIT_HEAD_LOWPASS)) {
            // Sounds behind the listener lose their highs: the angle folded to 0..180.
            const float a = angle > 180.0f ? 360.0f - angle : angle;
            const float lo = system->headMinAngle() / 2.0f, hi = system->headMaxAngle() / 2.0f;
            const float f = system->headCutoff();
            if (a > lo)
                c = a >= hi ? f : f + (full - f) * (1.0f - (a - lo) / (hi - lo));
        }
        // The 3D pan level blends the head cutoff in; the occlusion's squared gain caps the cutoff, so
        // stronger occlusion dulls the sound further. A filter that would pass everything is bypassed.
        const float cutoff = L * c + (1.0f - L) * full;
        if (k < 1.0f || cutoff < full) {
            lowPassCutoff = std::fmin(cutoff, k * k * full);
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

// The unit the voice's head feeds: its channel group's target, else the system's.
DSPI* ChannelSoftware::groupTarget() const
{
    if (parent && parent->channelGroup && parent->channelGroup->dspTarget)
        return parent->channelGroup->dspTarget;
    return system ? system->channelGroupTarget() : nullptr;
}

// A sound plays backwards as well as forwards; a played unit only forwards (allocForDSP).
Result ChannelSoftware::alloc()
{
    minFrequency = -maxFrequency;
    return ChannelRealManual3D::alloc();
}

// Builds the voice's path for the sound now set: a decoder or the embedded wavetable as source,
// the low-pass when there is one, the head, and the head's connection into the channel group's
// target (the system's master group when the group has none). Then the reverb sends, and the
// levels the channel asked for before the connection existed. A played DSP unit gets its own path
// (startDSP).
Result ChannelSoftware::start()
{
    releaseUnit();
    if (system && dsp && !sound)
        return startDSP();
    if (!system || !sound || !dynamic_cast<SampleSoftware*>(sound))
        return ERR_FORMAT;
    Result r = RESULT_OK;
    DSPI* source = nullptr;
    if (sound->mode & MODE_COMPRESSED) {
        if ((r = takeDecoder()) != RESULT_OK)
            return r;
        source = decoder;
    } else {
        waveTable = &embeddedWaveTable;
        waveTable->bind(this, static_cast<SampleSoftware*>(sound));
        // The wavetable's position is fixed point: frames in the high 32 bits, fraction in the low.
        waveTable->position = uint64_t(position) << 32;
        waveTable->setFrequency(sentFrequency != 0.0f ? sentFrequency : sound->defaultFrequency);
        waveTable->setFlag(DSPI::FLAG_ACTIVE, !(status & STATUS_PAUSED));
        source = waveTable;
    }
    // A start delayed to a mixer clock waits in the unit until the clock is reached.
    if (parent)
        setDelay(1, parent->startClock);
    return connectChain(source);
}

Result ChannelSoftware::connectChain(DSPI* source)
{
    DSPI* target = groupTarget();
    if (!target)
        return ERR_UNINITIALIZED;
    // group target <- head <- (low-pass <-) source
    Result r = RESULT_OK;
    DSPI* head = &embeddedHead;
    head->setFlag(DSPI::FLAG_ACTIVE, true);
    if (lowPass) {
        lowPass->reset(); // no filter history from the last sound
        lowPass->setFlag(DSPI::FLAG_BYPASS, true);
        lowPass->setFlag(DSPI::FLAG_ACTIVE, true);
        lowPassCutoff = 22050.0f;
        if ((r = lowPass->addInput(source, nullptr)) != RESULT_OK || (r = head->addInput(lowPass, nullptr)) != RESULT_OK)
            return r;
    } else if ((r = head->addInput(source, nullptr)) != RESULT_OK) {
        return r;
    }
    if ((r = target->addInput(head, &connection)) != RESULT_OK)
        return r;
    // The source feeds the reverbs: the decoder for a compressed sound, the resampler for a
    // played unit, else the wavetable.
    if ((r = connectReverbSends(source)) != RESULT_OK)
        return r;
    // The connection takes its shape when the request is applied; levels set before that
    // would be lost.
    system->flushDSPConnectionRequests(true);
    applyLevels();
    return RESULT_OK;
}

// The resampler made for the play reads the unit at the channel's frequency; a paused voice
// keeps both inactive until it is unpaused.
Result ChannelSoftware::allocForDSP(DSPI* unit)
{
    Result r = ChannelRealManual3D::alloc();
    if (r != RESULT_OK)
        return r;
    if (!system || !unit)
        return ERR_INVALID_PARAM;
    if (!resampler) {
        DSPResamplerMultiInput* made = nullptr;
        if ((r = DSPResamplerMultiInput::create(system, &made)) != RESULT_OK)
            return r;
        SONO_strncpy(made->description.name, "SONO Resampler Unit", 31);
        made->description.version = 0x10100;
        resampler = made;
    }
    resampler->description.userData = this;
    const DSPI* target = groupTarget();
    resampler->setTargetFrequency(target ? int(target->defaultFrequency) : system->sampleRate());
    // A unit's output has no past to play backwards into.
    minFrequency = 0.0f;
    resampler->play.loopMode = mode;
    resampler->play.loopStart = int(loopStart);
    resampler->play.loopLength = int(loopLength);
    resampler->length = -1;
    resampler->setFlag(DSPI::FLAG_ACTIVE, false);
    unit->setFlag(DSPI::FLAG_ACTIVE, false);
    resampler->setFinished(false);
    return RESULT_OK;
}

Result ChannelSoftware::startDSP()
{
    if (!resampler)
        return ERR_INTERNAL;
    Result r = resampler->connectSource(dsp);
    if (r != RESULT_OK)
        return r;
    resampler->setFinished(false);
    const float f = sentFrequency != 0.0f ? sentFrequency : dsp->defaultFrequency;
    resampler->setFrequency(f < minFrequency ? minFrequency : (f > maxFrequency ? maxFrequency : f));
    const bool running = !(status & STATUS_PAUSED);
    resampler->setFlag(DSPI::FLAG_ACTIVE, running);
    dsp->setFlag(DSPI::FLAG_ACTIVE, running);
    if (parent)
        setDelay(1, parent->startClock);
    return connectChain(resampler);
}

// The head keeps its levels: the new connection copies the old one before it goes.
// Moves the head from the old group's target to the new one through the queued connection
// requests, so the mixer never sees the head in both or in neither.
Result ChannelSoftware::moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force)
{
    if ((from == to && !force) || !connection || !system)
        return RESULT_OK;
    DSPI* head = &embeddedHead;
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

// A played unit's resampler goes with the play: released, the unit is cut from it.
Result ChannelSoftware::stop()
{
    removeReverbSends();
    releaseUnit();
    if (resampler) {
        resampler->setFinished(true, true);
        resampler->release();
        resampler = nullptr;
    }
    return ChannelReal::stop();
}

// The frame the mixer reached and whether the source finished, read under the mixer lock.
Result ChannelSoftware::update(uint32_t elapsedMs)
{
    updateStream();
    return ChannelRealManual3D::update(elapsedMs);
}

// The decoder's source position is fixed point like the wavetable's: frames in the high 32 bits.
Result ChannelSoftware::updateStream()
{
    if (decoder) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        position = uint32_t(decoder->sourcePosition >> 32);
        if (decoder->getFinished())
            status &= ~STATUS_PLAYING;
    }
    if (waveTable) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        position = waveTable->currentFrame();
        if (waveTable->getFinished())
            status &= ~STATUS_PLAYING;
    }
    if (resampler) { // its frames count from the last seek (getPosition)
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        if (resampler->getFinished())
            status &= ~STATUS_PLAYING;
    }
    return RESULT_OK;
}

// A paused voice keeps its units connected but inactive: the mixer skips them and their position
// stays.
Result ChannelSoftware::setPaused(bool paused)
{
    Result r = ChannelReal::setPaused(paused);
    if (waveTable)
        waveTable->setFlag(DSPI::FLAG_ACTIVE, !paused);
    if (decoder)
        decoder->setFlag(DSPI::FLAG_ACTIVE, !paused);
    if (resampler) {
        resampler->setFlag(DSPI::FLAG_ACTIVE, !paused);
        if (dsp)
            dsp->setFlag(DSPI::FLAG_ACTIVE, !paused);
    }
    return r;
}

// Only the first subchannel of a multi-voice channel drives the shared connection.
Result ChannelSoftware::setVolume(float v)
{
    sentVolume = v;
    if (subchannel == 0) {
        updateVolume(v);
        updateReverbSends(v);
    }
    return RESULT_OK;
}

// The channel's volume again, through this voice's own gain rule.
Result ChannelSoftware::reapplyVolume()
{
    if (!parent)
        return RESULT_OK;
    return setVolume((parent->flags & ChannelI::FLAG_EFFECTIVELY_MUTED) ? 0.0f : parent->volume);
}

// The 3D Doppler factor applies as far as the pan level says; the result is clamped to the
// voice's range (negative plays backwards).
Result ChannelSoftware::setFrequency(float f)
{
    sentFrequency = f;
    if (parent) {
        const float L = parent->attributes3D.panLevel;
        f *= parent->dopplerFactor * L + (1.0f - L);
    }
    f = f < minFrequency ? minFrequency : (f > maxFrequency ? maxFrequency : f);
    if (waveTable || decoder || resampler) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        if (waveTable)
            waveTable->setFrequency(f);
        if (decoder)
            decoder->setFrequency(f);
        if (resampler)
            resampler->setFrequency(f);
    }
    return RESULT_OK;
}

Result ChannelSoftware::setDelay(int type, uint64_t clock)
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    if (DSPResampler* player = decoder ? static_cast<DSPResampler*>(decoder) : resampler) {
        uint64_t* clocks[] = {&player->play.startClock, &player->play.stopClock, &player->play.pauseClock};
        if (type >= 1 && type <= 3)
            *clocks[type - 1] = clock;
    }
    if (!waveTable)
        return RESULT_OK;
    switch (type) {
    case 1: waveTable->startClock = clock; break;
    case 2: waveTable->stopClock = clock; break;
    case 3: waveTable->pauseClock = clock; break;
    default: break;
    }
    return RESULT_OK;
}

// Pans a mono sound by constant power (square roots of the linear share), or linearly for tracker
// voices. A multichannel sound balances: the side panned away from fades to 0, the other stays 1.
// A true stereo pair feeds front left and right only; other layouts spread to every speaker.
Result ChannelSoftware::setPan(float lr, float fb)
{
    sentPanLR = lr;
    sentPanFB = fb;
    if (!(sound || dsp) || !system)
        return RESULT_OK;
    const int inputs = inputChannels();
    const int layout = sound ? layoutOfSpeakerWord(sound->channelLayout) : LAYOUT_NORMAL;
    int speakerMode = SPEAKERMODE_STEREO;
    system->getSpeakerMode(&speakerMode);
    if (parent && parent->speakerMode == SPEAKERMODE_STEREO_LINEAR) // tracker voices pan linearly
        speakerMode = SPEAKERMODE_STEREO_LINEAR;
    const float x = (lr + 1.0f) * 0.5f;
    float mix[8] = {};
    if (inputs <= 1) {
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
        const bool pair = inputs == 2 && layout != LAYOUT_ALL_MONO;
        std::memcpy(mix, pair ? two : all, sizeof mix);
    }
    return setSpeakerMix(mix);
}

// Turns per-speaker levels into the connection's matrix of outputs by input channels, for the
// system's speaker mode. 3D voices in matrix stereo and song voices use plain stereo; a channel
// with an input mix scales each input column.
Result ChannelSoftware::setSpeakerMix(const float levels[8])
{
    Result r = ChannelRealManual3D::setSpeakerMix(levels);
    if (r != RESULT_OK || subchannel != 0 || !connection || !(sound || dsp) || !system)
        return r;
    const int channels = inputChannels();
    int speakerMode = SPEAKERMODE_STEREO;
    system->getSpeakerMode(&speakerMode);
    if (speakerMode == SPEAKERMODE_MATRIX_STEREO && (mode & MODE_3D))
        speakerMode = SPEAKERMODE_STEREO;
    if (parent && parent->speakerMode == SPEAKERMODE_STEREO_LINEAR) // a song's voice: its network is stereo
        speakerMode = SPEAKERMODE_STEREO;
    float matrix[8 * 16];
    int count = 0;
    calculateSpeakerLevels(levels, speakerMode, sound ? inputsOfSpeakerWord(sound->channels, sound->channelLayout) : channels,
                           sound ? layoutOfSpeakerWord(sound->channelLayout) : LAYOUT_NORMAL, matrix, &count);
    if (parent && (parent->flags & ChannelI::FLAG_INPUT_MIX))
        for (int row = 0; row < 8; ++row)
            for (int in = 0; in < count && in < 16; ++in)
                matrix[row * count + in] *= parent->inputMix[in];
    if (count)
        return connection->setLevelsMatrix(matrix, count);
    // No speaker layout for this many inputs (3, 5 or 7): the voice's own connection takes the
    // centred levels the mix would choose for it. Left unset, the block passed on to the sound
    // card's connection, which kept them from the sound's first play: that play alone faded in.
    return connection->setPan(0.0f, system->outputChannels(), channels, speakerMode);
}

// One output row's levels by input channel, scaled by the channel's input mix when it has one.
Result ChannelSoftware::setSpeakerLevels(int speaker, const float* levels, int count)
{
    lastSpeaker = speaker;
    if (subchannel != 0 || !connection)
        return RESULT_OK;
    if (!parent || !levels || count <= 0)
        return connection->setLevels(speaker, levels, count);
    float scaled[16];
    const int n = count < 16 ? count : 16;
    for (int in = 0; in < n; ++in)
        scaled[in] = levels[in] * parent->inputMix[in];
    return connection->setLevels(speaker, scaled, n);
}

// Both queries start the head's history on first use (it answers from zeros until the mixer
// has written it) and copy the frames they read under the mixer lock, as the mixer writes
// the ring while they run.
Result ChannelSoftware::startHistory()
{
    if (!connection || !system)
        return ERR_INITIALIZATION;
    return embeddedHead.startBuffering(std::max(system->outputChannels(), system->maxInputChannels()));
}

// Copies the last frames of one channel of the head's history ring, oldest first. history holds
// kHistoryFrames interleaved frames; historyPosition is where the mixer writes next.
void ChannelSoftware::copyHistory(float* out, int frames, int channel) const
{
    CriticalSectionLock lock(system->mixerLock());
    const int n = int(DSPI::kHistoryFrames);
    const int channels = embeddedHead.historyChannels;
    int a = int(embeddedHead.historyPosition) - frames;
    if (a < 0)
        a += n;
    for (int i = 0; i < frames; ++i) {
        out[i] = channel < channels ? embeddedHead.history[size_t(a) * size_t(channels) + size_t(channel)] : 0.0f;
        if (++a == n)
            a = 0;
    }
}

Result ChannelSoftware::getSpectrum(float* values, int count, int channel, int window)
{
    if (!connection)
        return ERR_INITIALIZATION;
    const int n = 2 * count;
    if (!values || n < 128 || n > DSPFFT::kMaxSize || (n & (n - 1)) || channel < 0 || channel >= inputChannels())
        return ERR_INVALID_PARAM;
    Result r = startHistory();
    void* shared = nullptr;
    if (r != RESULT_OK || (r = gGlobal->getSharedFFT(&shared)) != RESULT_OK)
        return r;
    DSPFFT* fft = static_cast<DSPFFT*>(shared);
    // The whole engine shares the FFT unit: its lock covers the copy and the transform.
    std::lock_guard<std::mutex> hold(fft->lock());
    copyHistory(fft->scratch(), n, channel);
    return fft->getSpectrum(fft->scratch(), 0, n, values, n, 0, 1, window);
}

Result ChannelSoftware::getWaveData(float* values, int count, int channel)
{
    if (!connection)
        return ERR_INITIALIZATION;
    if (!values || count <= 0 || count > int(DSPI::kHistoryFrames) || channel < 0 || channel >= inputChannels())
        return ERR_INVALID_PARAM;
    Result r = startHistory();
    if (r != RESULT_OK)
        return r;
    copyHistory(values, count, channel);
    return RESULT_OK;
}

// Seeks within the sound or, when looping, within the loop; a position past either is refused
// and the old one kept.
Result ChannelSoftware::setPosition(uint32_t pos, uint32_t u)
{
    if (subchannel != 0)
        return RESULT_OK;
    if (!sound && dsp) {
        // A played unit has no end: the position (ms at the voice's rate, frames, or float frames
        // in bytes) goes to the unit and what hangs below it; the resampler starts over there.
        if (!resampler)
            return ERR_INVALID_HANDLE;
        uint32_t frames = pos;
        if (u == TIMEUNIT_MS)
            frames = uint32_t(double(pos) * double(resampler->frequency) / 1000.0);
        else if (u == TIMEUNIT_PCMBYTES)
            frames = pos / uint32_t(4 * (inputChannels() > 0 ? inputChannels() : 1));
        else if (u != TIMEUNIT_PCM)
            return ERR_FORMAT;
        {
            CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
            resampler->setPosition(0);
        }
        position = frames;
        return dsp->setPosition(frames, true);
    }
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
    if (decoder) { // the decoder takes the seek at its next block
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        return decoder->setPosition(position);
    }
    if (!waveTable)
        return RESULT_OK;
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    waveTable->entry = sentenceIndex; // the channel found the entry of a sentence's position
    return waveTable->setPosition(position);
}

// The wavetable reads the limit as it mixes; a decoder or a played unit reads no double buffer.
void ChannelSoftware::setFillHorizon(const std::atomic<uint64_t>* frames)
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    if (waveTable)
        waveTable->fillHorizon = frames;
}

Result ChannelSoftware::setLoopPoints(uint32_t start, uint32_t length)
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    Result r = ChannelRealManual3D::setLoopPoints(start, length);
    copyPlayState();
    return r;
}

Result ChannelSoftware::setLoopCount(int count)
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    Result r = ChannelRealManual3D::setLoopCount(count);
    if (decoder) {
        decoder->play.loopCountValue = loopCount;
        ++decoder->play.loopCountChange;
    }
    return r;
}

Result ChannelSoftware::setMode(uint32_t m)
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    Result r = ChannelRealManual3D::setMode(m);
    copyPlayState();
    return r;
}

// The wavetable's frame (its pending one while a set waits for the next block); in a
// sentence, 0x100000 names the entry's subsound.
Result ChannelSoftware::getPosition(uint32_t* out, uint32_t u) const
{
    if (!sound && resampler) {
        // A played unit's frames as the resampler has taken them, after the last seek.
        if (!out)
            return ERR_INVALID_PARAM;
        uint64_t taken = 0;
        float hz = 0.0f;
        {
            CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
            taken = resampler->sourcePosition >> 32;
            hz = resampler->frequency;
        }
        const uint32_t frames = uint32_t(position + taken);
        switch (u & ~uint32_t(TIMEUNIT_BUFFERED)) {
        case TIMEUNIT_MS: *out = hz > 0.0f ? uint32_t(double(frames) * 1000.0 / double(hz)) : 0u; return RESULT_OK;
        case TIMEUNIT_PCM: *out = frames; return RESULT_OK;
        case TIMEUNIT_PCMBYTES: *out = frames * uint32_t(4 * inputChannels()); return RESULT_OK;
        default: return ERR_FORMAT;
        }
    }
    if (waveTable && sound) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        const_cast<ChannelSoftware*>(this)->position = waveTable->currentFrame();
    } else if (decoder) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        const_cast<ChannelSoftware*>(this)->position = uint32_t(decoder->sourcePosition >> 32);
    }
    if (out && sound && (u & ~uint32_t(TIMEUNIT_BUFFERED)) == TIMEUNIT_SENTENCE_SUBSOUND)
        return sentencePosition(sound, position, TIMEUNIT_SENTENCE_SUBSOUND, true, out);
    return ChannelReal::getPosition(out, u);
}

Result ChannelSoftware::isPlaying(bool* playing) const
{
    Result r = ChannelReal::isPlaying(playing);
    if (r == RESULT_OK && *playing && (waveTable || decoder || resampler)) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        if (waveTable ? waveTable->getFinished() : decoder ? decoder->getFinished() : resampler->getFinished())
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

namespace SONO {

// ---- reverb sends ----

// Connects the voice's source to every reverb instance that has a record for this channel but no
// send yet. The channel is fully present in the system's reverbs; in a zone only as far as it is
// inside the zone and not walled off from it (updateReverbSends scales the send by it).
Result ChannelSoftware::connectReverbSends(DSPI* unit)
{
    if (!unit)
        return ERR_INVALID_PARAM;
    if (!parent || !system)
        return RESULT_OK;
    reverbSource = unit;
    const int index = parent->index;
    Result result = RESULT_OK;
    system->forEachReverb([&](ReverbI& reverb, int role) {
        float presence = -1.0f; // worked out once per zone, when a send is made
        for (int i = 0; i < ReverbI::kInstances && result == RESULT_OK; ++i) {
            DSPI* input = reverb.unit(i);
            ReverbChannelRecord record;
            if (!input || reverb.getChanProperties(i, index, &record) != RESULT_OK || record.connection)
                continue;
            DSPConnectionI* send = nullptr;
            if ((result = input->addInput(unit, &send)) == RESULT_OK) {
                if (presence < 0.0f)
                    presence = role == SystemI::REVERB_ZONE ? parent->reverbZonePresence(reverb) : 1.0f;
                reverb.setChanConnection(i, index, send);
                reverb.setChanLevel(i, index, presence);
            }
        }
    });
    return result;
}

// Each send's level: the channel's room (mB) times, for a 2D voice, its group's volume and
// the channel volume; a 3D voice also scales by its occlusion, fade, distance and sound group.
// The ambient reverb and the zones take only 3D voices.
void ChannelSoftware::updateReverbSends(float volume)
{
    ChannelI* p = parent;
    if (!p || !system || !reverbSource)
        return;
    const ChannelGroupI* group = p->channelGroup;
    const float v = (p->flags & ChannelI::FLAG_EFFECTIVELY_MUTED) ? 0.0f : volume;
    const float groupVolume = group ? group->effectiveVolume : 1.0f;
    const bool is3D = (mode & Channel3D::MODE_3D) != 0;
    float scale = (1.0f - p->userReverbOcclusion) * (1.0f - p->reverbOcclusion) * (group ? group->reverbGain : 1.0f) *
                  p->fadeLevel * p->distanceVolume * groupVolume * v;
    if (sound && sound->soundGroup)
        scale *= sound->soundGroup->volume;
    const int index = p->index;
    // room is in millibels: 10^(mB / 2000) is the amplitude. A 2D voice sends only to the system
    // reverb; a zone scales by the record's own level too.
    system->forEachReverb([&](ReverbI& reverb, int role) {
        for (int i = 0; i < ReverbI::kInstances; ++i) {
            ReverbChannelRecord record;
            if (!reverb.unit(i) || reverb.getChanProperties(i, index, &record) != RESULT_OK || !record.connection)
                continue;
            const float room = std::pow(10.0f, float(record.room) / 2000.0f);
            float level = 0.0f;
            if (!is3D)
                level = role == SystemI::REVERB_SYSTEM ? room * groupVolume * v : 0.0f;
            else if (role == SystemI::REVERB_ZONE) // the channel's presence, or the listener's
                level = room * std::max(reverb.baseLevel(), record.level > 0.0f ? record.level : 0.0f) * scale;
            else
                level = room * scale;
            record.connection->setMix(level);
        }
    });
}

// Stopping takes the voice's source out of every reverb and resets its send records.
void ChannelSoftware::removeReverbSends()
{
    if (!reverbSource || !parent || !system)
        return;
    const int index = parent->index;
    DSPI* source = reverbSource;
    system->forEachReverb([&](ReverbI& reverb, int) {
        for (int i = 0; i < ReverbI::kInstances; ++i) {
            ReverbChannelRecord record;
            DSPI* unit = reverb.unit(i);
            if (!unit || reverb.getChanProperties(i, index, &record) != RESULT_OK)
                continue;
            if (record.connection)
                unit->disconnectFrom(source, record.connection);
            reverb.resetChanProperties(i, index);
        }
    });
    reverbSource = nullptr;
}

Result ChannelSoftware::setReverbProperties(const ReverbChannelRecord* record)
{
    if (!record)
        return ERR_INVALID_PARAM;
    if (!parent || !system)
        return RESULT_OK;
    const int index = parent->index;
    uint32_t selected = (record->flags & ReverbChannelRecord::FLAG_INSTANCES) >> 4;
    if (!selected)
        selected = 1;
    const float direct = std::pow(10.0f, float(record->direct) / 2000.0f);
    if (direct != parent->directLevel) {
        parent->directLevel = direct;
        updateVolume(sentVolume);
    }
    Result result = RESULT_OK;
    // A record stored for an instance that has a unit connects the sends at once, when the voice
    // is playing from a wavetable or a decoder.
    DSPI* source = reverbSource ? reverbSource
                 : decoder      ? static_cast<DSPI*>(decoder)
                 : resampler    ? static_cast<DSPI*>(resampler)
                                : waveTable;
    auto store = [&](ReverbI& reverb, int instance) {
        Result r = reverb.setChanProperties(instance, index, *record);
        if (r != RESULT_OK && result == RESULT_OK)
            result = r;
        if (r == RESULT_OK && reverb.unit(instance) && source)
            connectReverbSends(source);
    };
    for (int i = 0; i < ReverbI::kInstances; ++i)
        if (selected & (1u << i))
            store(system->globalReverb(), i);
    if (selected & 1u)
        store(system->ambientReverb(), 0);
    updateReverbSends(sentVolume);
    return result;
}

// The properties of the first instance the record's flags name (instance 0 when none).
Result ChannelSoftware::getReverbProperties(ReverbChannelRecord* record) const
{
    if (!record)
        return ERR_INVALID_PARAM;
    if (!parent || !system)
        return ERR_UNINITIALIZED;
    return system->globalReverb().getChanProperties(ReverbChannelRecord::instanceOf(record->flags), parent->index, record);
}

} // namespace SONO
