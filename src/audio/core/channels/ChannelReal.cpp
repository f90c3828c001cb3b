// One voice of an output: what a channel borrows to render (or pretend to render) its sound. The
// base keeps the play state and gives every operation a default body.
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelPool.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/channels/SpeakerLevels.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/ReverbI.h"
#include "platform/Assert.h"

#include <cmath>

namespace SONO {

// A voice starts free: no sound, stopped, looping for ever; its pool index is its handle in the pool.
Result ChannelReal::init(int index, SystemI* s, void* out)
{
    sound = nullptr;
    status = 0;
    mode = 0;
    position = 0;
    direction = 0;
    loopCount = -1;
    system = s;
    output = out;
    poolIndex = index;
    return RESULT_OK;
}

namespace {

// A stream's status word is shared with the stream thread and the loader: written only under the
// system's real-channel lock (ChannelStream.h).
[[maybe_unused]] bool statusWritable(const ChannelReal& voice)
{
    OsCriticalSection* lock = voice.isStream() && voice.system ? voice.system->streamRealChanLock() : nullptr;
    return !lock || osCriticalSectionHeldByCaller(lock);
}

} // namespace

// Taking a voice for a play starts it at the sound's start, forwards.
Result ChannelReal::alloc()
{
    position = 0;
    direction = 0;
    return RESULT_OK;
}

// A voice taken for a DSP unit starts the same way; the unit has no position of its own here.
Result ChannelReal::allocForDSP(DSPI* unit)
{
    (void)unit;
    return alloc();
}

// The base voice only keeps status: a derived voice stops its rendering first.
Result ChannelReal::stop()
{
    VSK_ASSERT(statusWritable(*this), "a stream's status stopped without the real-channel lock");
    status = (status & ~(STATUS_STARTED | STATUS_PAUSED | STATUS_PLAYING)) | STATUS_STOPPED;
    return RESULT_OK;
}

uint32_t ChannelReal::readStatus() const
{
    CriticalSectionLock lock(isStream() && system ? system->streamRealChanLock() : nullptr);
    return status;
}

// Pausing only marks the status; the mixer skips a paused voice.
Result ChannelReal::setPaused(bool paused)
{
    VSK_ASSERT(statusWritable(*this), "a stream's status paused without the real-channel lock");
    status = paused ? (status | STATUS_PAUSED) : (status & ~STATUS_PAUSED);
    return RESULT_OK;
}

// True while the voice is paused.
Result ChannelReal::getPaused(bool* paused) const
{
    if (!paused)
        return ERR_INVALID_PARAM;
    *paused = status & STATUS_PAUSED;
    return RESULT_OK;
}

Result ChannelReal::setSpeakerMix(const float levels[8])
{
    if (!levels)
        return ERR_INVALID_PARAM;
    if (dsp || !parent)
        return RESULT_OK;
    const SoundI* whole = sound && sound->parent ? sound->parent : sound;
    const float volume = (parent->flags & ChannelI::FLAG_EFFECTIVELY_MUTED) ? 0.0f : parent->volume;
    if (whole && whole->channels > 1) {
        // Where each speaker sits as (left-right, front-back).
        static const float kAt[8][2] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
        int speaker = subchannel;
        const int layout = layoutOfSpeakerWord(whole->channelLayout);
        if (layout == LAYOUT_ALL_MONO)
            speaker = 2;
        else if (layout == LAYOUT_ALL_STEREO)
            speaker = subchannel & 1;
        else if (subchannel > 7)
            return RESULT_OK;
        setPan(kAt[speaker][0], kAt[speaker][1]);
        return setVolume(levels[speaker] * volume);
    }
    float total = levels[0] + levels[1] + levels[2] + levels[3] + levels[4] + levels[5] + levels[6] + levels[7];
    setVolume(volume * (total < 1.0f ? total : 1.0f));
    float frontBack = (levels[0] + levels[1] + levels[2]) - levels[4] - levels[5];
    float leftRight = -levels[0] + levels[1] - levels[4] + levels[5] - levels[6] + levels[7];
    frontBack = frontBack < -1.0f ? -1.0f : (frontBack > 1.0f ? 1.0f : frontBack);
    leftRight = leftRight < -1.0f ? -1.0f : (leftRight > 1.0f ? 1.0f : leftRight);
    return setPan(leftRight, frontBack);
}

// The channel keeps the matrix; a voice that has only a volume and a pan takes them from it.
Result ChannelReal::setSpeakerLevels(int speaker, const float*, int)
{
    lastSpeaker = speaker;
    return parent ? updateSpeakerLevels(parent->volume) : RESULT_OK;
}

namespace {

// The speaker a row of the channel's matrix stands for in a speaker mode: quad keeps its back
// pair in rows 2 and 3, five speakers theirs in rows 3 and 4.
int speakerOfRow(int speakerMode, int row)
{
    if (speakerMode == SPEAKERMODE_QUAD && (row == 2 || row == 3))
        return row + 2;
    if (speakerMode == SPEAKERMODE_SURROUND && (row == 3 || row == 4))
        return row + 1;
    return row;
}

} // namespace

// The column of the channel's matrix for this voice's input becomes a gain (the power over every
// speaker but centre and LFE) and a pan: left speakers pull left, right ones right, front ones
// forward and back ones back, each by its share of the gain.
Result ChannelReal::updateSpeakerLevels(float volume)
{
    if (!parent || !parent->haveSpeakerLevels || !system || subchannel < 0 || subchannel >= 16)
        return RESULT_OK;
    int speakerMode = parent->speakerMode;
    const int n = speakerMode == SPEAKERMODE_MATRIX_STEREO ? 6 : (system->outputChannels() < 8 ? system->outputChannels() : 8);
    float level[8] = {};
    float power = 0.0f;
    for (int row = 0; row < n; ++row) {
        const int speaker = speakerOfRow(speakerMode, row);
        level[row] = std::fabs(parent->speakerLevels[row][subchannel]);
        if (speaker != 2 && speaker != 3)
            power += level[row] * level[row];
    }
    const float g = std::sqrt(power);
    float lr = 0.0f, fb = 0.0f;
    for (int row = 0; row < n; ++row) {
        const float l = g > 0.0f ? level[row] / g : 0.0f;
        switch (speakerOfRow(speakerMode, row)) {
        case 0: lr -= l; fb += l; break;
        case 1: lr += l; fb += l; break;
        case 4: lr -= l; fb -= l; break;
        case 5: lr += l; fb -= l; break;
        case 6: lr -= l; break;
        case 7: lr += l; break;
        default: break;
        }
    }
    setVolume(volume * (g < 1.0f ? g : 1.0f));
    lr = lr < -1.0f ? -1.0f : (lr > 1.0f ? 1.0f : lr);
    fb = fb < -1.0f ? -1.0f : (fb > 1.0f ? 1.0f : fb);
    return setPan(lr, fb);
}

namespace {

// Units the voices take: ms at the sound's rate, frames or bytes of its format.
bool toSamples(const SoundI* s, uint32_t value, uint32_t unit, uint32_t* out)
{
    switch (unit) {
    case TIMEUNIT_MS: // a file's nonsense (negative) rate counts as none
        *out = uint32_t(uint64_t(value) * uint64_t(s->defaultFrequency > 0 ? s->defaultFrequency : 0) / 1000u);
        return true;
    case TIMEUNIT_PCM: *out = value; return true;
    case TIMEUNIT_PCMBYTES: *out = bytesToSamples(value, s->channels, s->format); return true;
    default: return false;
    }
}

} // namespace

// Clamped to the sound's length; units other than ms, frames and bytes are refused.
Result ChannelReal::setPosition(uint32_t pos, uint32_t unit)
{
    if (unit != TIMEUNIT_MS && unit != TIMEUNIT_PCM && unit != TIMEUNIT_PCMBYTES)
        return ERR_FORMAT;
    if (!sound)
        return RESULT_OK;
    uint32_t len = 0;
    Result r = sound->getLength(&len, TIMEUNIT_PCM);
    if (r != RESULT_OK)
        return r;
    uint32_t samples = 0;
    toSamples(sound, pos, unit, &samples);
    position = samples < len ? samples : len;
    return RESULT_OK;
}

Result ChannelReal::sentencePosition(const SoundI* s, uint32_t pcm, uint32_t unit, bool subsoundIndex, uint32_t* out)
{
    if (!s->sentence || s->sentenceCount <= 0)
        return ERR_INVALID_PARAM;
    int entry = 0;
    uint32_t inside = 0;
    s->sentenceEntryOf(pcm, &entry, &inside);
    switch (unit) {
    case TIMEUNIT_SENTENCE_MS: *out = s->samplesToMs(inside); return RESULT_OK;
    case TIMEUNIT_SENTENCE_PCM: *out = inside; return RESULT_OK;
    case TIMEUNIT_SENTENCE_PCMBYTES: *out = samplesToBytes(inside, s->channels, s->format); return RESULT_OK;
    case TIMEUNIT_SENTENCE: *out = uint32_t(entry); return RESULT_OK;
    case TIMEUNIT_SENTENCE_SUBSOUND: *out = uint32_t(subsoundIndex ? s->sentence[entry] : entry); return RESULT_OK;
    default: return ERR_FORMAT;
    }
}

// The play position in ms, frames, bytes or sentence units.
Result ChannelReal::getPosition(uint32_t* out, uint32_t unit) const
{
    if (!out || !sound)
        return ERR_INVALID_PARAM;
    // The buffered flag asks nothing of a voice that plays straight from memory.
    unit &= ~uint32_t(TIMEUNIT_BUFFERED);
    if (isSentenceUnit(unit))
        return sentencePosition(sound, position, unit, false, out);
    switch (unit) {
    case TIMEUNIT_MS: *out = sound->samplesToMs(position); return RESULT_OK;
    case TIMEUNIT_PCM: *out = position; return RESULT_OK;
    case TIMEUNIT_PCMBYTES: *out = samplesToBytes(position, sound->channels, sound->format); return RESULT_OK;
    default: return ERR_FORMAT;
    }
}

// The loop must lie inside the sound.
Result ChannelReal::setLoopPoints(uint32_t start, uint32_t len)
{
    if (!sound)
        return ERR_INVALID_PARAM;
    if (start >= sound->length || uint64_t(start) + len > sound->length)
        return ERR_INVALID_PARAM;
    loopStart = start;
    loopLength = len;
    return RESULT_OK;
}

// A voice without sends of its own (a virtual one) keeps the channel's properties in the system's
// reverb for the voice that takes over: the instances the flags select take the record (instance 0
// when none is selected), the others only its direct level. The error of a store counts only when
// at most one instance was selected.
Result ChannelReal::setReverbProperties(const ReverbChannelRecord* record)
{
    if (!record)
        return ERR_INVALID_PARAM;
    if (!parent || !system)
        return RESULT_OK;
    uint32_t selected = (record->flags & ReverbChannelRecord::FLAG_INSTANCES) >> 4;
    if (!selected)
        selected = 1;
    const bool several = (selected & (selected - 1)) != 0;
    ReverbI& reverb = system->globalReverb();
    Result result = RESULT_OK;
    for (int i = 0; i < ReverbI::kInstances; ++i) {
        if (selected & (1u << i)) {
            const Result r = reverb.setChanProperties(i, parent->index, *record);
            if (r != RESULT_OK && !several && result == RESULT_OK)
                result = r;
            continue;
        }
        ReverbChannelRecord current;
        if (reverb.getChanProperties(i, parent->index, &current) == RESULT_OK) {
            current.direct = record->direct;
            reverb.setChanProperties(i, parent->index, current);
        }
    }
    return result;
}

// The channel's record of the first instance its flags name (instance 0 when none).
Result ChannelReal::getReverbProperties(ReverbChannelRecord* record) const
{
    if (!record)
        return ERR_INVALID_PARAM;
    if (!parent || !system)
        return RESULT_OK;
    return system->globalReverb().getChanProperties(ReverbChannelRecord::instanceOf(record->flags), parent->index, record);
}

// The base voice has no occlusion filter: it only takes the parent's volume again.
Result ChannelReal::set3DOcclusion(float, float)
{
    if (!parent)
        return RESULT_OK;
    // A muted channel stays silent whatever its occlusion.
    return setVolume((parent->flags & ChannelI::FLAG_EFFECTIVELY_MUTED) ? 0.0f : parent->volume);
}

// The loop count the voice was started with, -1 for ever.
Result ChannelReal::getLoopCount(int* count) const
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = loopCount;
    return RESULT_OK;
}

// Each group of mode bits changes only when the caller names one of its members; hardware voices
// keep their 2D/3D choice.
Result ChannelReal::setMode(uint32_t m)
{
    if (m & MODE_LOOP_BITS) {
        mode &= ~uint32_t(MODE_LOOP_BITS);
        mode |= (m & MODE_LOOP_OFF) ? MODE_LOOP_OFF : ((m & MODE_LOOP_NORMAL) ? MODE_LOOP_NORMAL : MODE_LOOP_BIDI);
    }
    // Relative and rolloff groups each keep exactly one member.
    if (m & MODE_HEAD_RELATIVE)
        mode = (mode | MODE_HEAD_RELATIVE) & ~uint32_t(MODE_WORLD_RELATIVE);
    else if (m & MODE_WORLD_RELATIVE)
        mode = (mode | MODE_WORLD_RELATIVE) & ~uint32_t(MODE_HEAD_RELATIVE);
    if (m & MODE_INVERSE_ROLLOFF)
        mode = (mode | MODE_INVERSE_ROLLOFF) & ~uint32_t(MODE_LINEAR_ROLLOFF | MODE_CUSTOM_ROLLOFF);
    else if (m & MODE_LINEAR_ROLLOFF)
        mode = (mode | MODE_LINEAR_ROLLOFF) & ~uint32_t(MODE_INVERSE_ROLLOFF | MODE_CUSTOM_ROLLOFF);
    else if (m & MODE_CUSTOM_ROLLOFF)
        mode = (mode | MODE_CUSTOM_ROLLOFF) & ~uint32_t(MODE_INVERSE_ROLLOFF | MODE_LINEAR_ROLLOFF);
    const uint32_t kept = MODE_IGNORE_GEOMETRY | MODE_VIRTUAL_KEEPS_POSITION; // taken as given, set or clear
    mode = (mode & ~kept) | (m & kept);
    if (mode & MODE_HARDWARE)
        return RESULT_OK;
    // A 2D or 3D bit given switches the voice to exactly one of the two.
    if (m & MODE_2D)
        mode = (mode | MODE_2D) & ~uint32_t(MODE_3D);
    else if (m & MODE_3D)
        mode = (mode | MODE_3D) & ~uint32_t(MODE_2D);
    return RESULT_OK;
}

// Started or playing both count as playing.
Result ChannelReal::isPlaying(bool* playing) const
{
    if (!playing)
        return ERR_INVALID_PARAM;
    *playing = status & (STATUS_PLAYING | STATUS_STARTED);
    return RESULT_OK;
}

// A real voice is never virtual.
Result ChannelReal::isVirtual(bool* v) const
{
    if (!v)
        return ERR_INVALID_PARAM;
    *v = false;
    return RESULT_OK;
}

// An emulated voice may play backwards at any speed a software one can.
Result ChannelEmulated::init(int index, SystemI* s, void* out)
{
    ChannelReal::init(index, s, out);
    minFrequency = -maxFrequency;
    return RESULT_OK;
}

// The emulated voice is the virtual one: it keeps time but makes no sound.
Result ChannelEmulated::isVirtual(bool* v) const
{
    if (!v)
        return ERR_INVALID_PARAM;
    *v = true;
    return RESULT_OK;
}

// An emulated (virtual) voice renders nothing but keeps time: each update moves its position by
// the channel's frequency (with Doppler) over the elapsed ms, through its loop or to the end, so
// the channel is where it should be when a real voice takes it over. Held and position-keeping
// channels and ones not started yet stand still.
Result ChannelEmulated::update(uint32_t elapsedMs)
{
    if ((status & STATUS_PAUSED) || !(status & STATUS_PLAYING))
        return RESULT_OK;
    if (!parent || ((parent->flags & ChannelI::FLAG_HELD) && !(parent->flags & ChannelI::FLAG_FORCE_VIRTUAL)))
        return RESULT_OK;
    if (mode & MODE_VIRTUAL_KEEPS_POSITION)
        return RESULT_OK;
    if (system && parent->startClock > system->mixerClock())
        return RESULT_OK;

    float freq = parent->frequency;
    int64_t rate = int64_t(std::trunc(parent->dopplerFactor * freq));
    int64_t step = rate * int64_t(elapsedMs) / 1000;
    if (direction)
        step = -step;
    uint32_t before = position;
    int64_t pos = int64_t(position) + step;
    position = pos > 0 ? uint32_t(pos) : 0u;
    if (!sound)
        return RESULT_OK;

    // A loop of length 0 is played as no loop.
    bool looping = loopLength > 0 && ((mode & MODE_LOOP_NORMAL) || ((mode & MODE_LOOP_BIDI) && loopCount != 0));
    if (looping) {
        for (;;) {
            bool forward = (freq > 0) != (direction != 0);
            bool past = forward ? position >= loopStart + loopLength : position <= loopStart;
            if (!past)
                break;
            if (loopCount == 0) {
                position = (direction == 0 && freq > 0) ? loopStart + loopLength : loopStart;
                status &= ~STATUS_PLAYING;
                return RESULT_OK;
            }
            if (mode & MODE_LOOP_NORMAL) {
                position = forward ? position - loopLength : position + loopLength;
            } else {
                direction = !direction; // turn round where the last step began
                position = before;
            }
            if (loopCount > 0)
                --loopCount;
            if (mode & MODE_LOOP_BIDI)
                break;
        }
        return RESULT_OK;
    }
    if (position < length)
        return RESULT_OK;
    position = length;
    status &= ~STATUS_PLAYING;
    return RESULT_OK;
}

// A pool of n voices of one output, with a flags word per voice (free, allocated, starting,
// reserved).
Result ChannelPool::init(SystemI* s, void* out, int n)
{
    if (n < 0)
        return ERR_INVALID_PARAM;
    system_ = s;
    output_ = out;
    count_ = n;
    if (n > 0) {
        voices_ = static_cast<ChannelReal**>(SONO_CALLOC(sizeof(ChannelReal*) * size_t(n)));
        flags_ = static_cast<uint32_t*>(SONO_CALLOC(sizeof(uint32_t) * size_t(n)));
        if (!voices_ || !flags_)
            return ERR_MEMORY;
    }
    return RESULT_OK;
}

// The pool owns the voice from here and inits it with its index.
Result ChannelPool::setChannel(int index, ChannelReal* voice)
{
    if (!voice || index < 0 || index >= count_)
        return ERR_INVALID_PARAM;
    voices_[index] = voice;
    flags_[index] = VOICE_FREE;
    Result r = voice->init(index, system_, output_);
    voice->pool = this;
    return r;
}

// Allocates wanted voices: a given index (one voice only), or the first free ones that are not
// reserved (unless allowed) and not still playing. All or nothing: a short count gives back the
// voices taken.
Result ChannelPool::allocateChannel(ChannelReal** out, int index, int wanted, int* found, bool allowReserved)
{
    if (found)
        *found = 0;
    if (!out)
        return ERR_INVALID_PARAM;
    if (index >= 0) {
        if (index >= count_)
            return ERR_INVALID_PARAM;
        if (wanted > 1)
            return ERR_CHANNEL_ALLOC;
        flags_[index] = (flags_[index] | VOICE_ALLOCATED | VOICE_START_PENDING) & ~(VOICE_FREE | VOICE_RESERVED);
        out[0] = voices_[index];
        if (found)
            *found = 1;
        return RESULT_OK;
    }
    int got = 0;
    for (int i = 0; i < count_ && got < wanted; ++i) {
        if (flags_[i] & (VOICE_ALLOCATED | VOICE_START_PENDING))
            continue;
        if ((flags_[i] & VOICE_RESERVED) && !allowReserved)
            continue;
        bool playing = false;
        voices_[i]->isPlaying(&playing);
        if (playing)
            continue;
        flags_[i] = (flags_[i] | VOICE_ALLOCATED | VOICE_START_PENDING) & ~(VOICE_FREE | VOICE_RESERVED);
        out[got++] = voices_[i];
    }
    if (found)
        *found = got;
    if (got < wanted) {
        for (int i = 0; i < got; ++i) {
            int k = out[i]->poolIndex;
            flags_[k] = (flags_[k] & ~(VOICE_ALLOCATED | VOICE_START_PENDING)) | VOICE_FREE;
        }
        return ERR_CHANNEL_ALLOC;
    }
    return RESULT_OK;
}

// Only a voice of this pool goes back; giving it back again changes nothing.
void ChannelPool::freeChannel(ChannelReal* voice)
{
    VSK_ASSERT(voice && voice->pool == this && voice->poolIndex >= 0 && voice->poolIndex < count_ &&
                   voices_[voice->poolIndex] == voice,
               "a voice given back to a pool that does not hold it");
    if (!voice || voice->poolIndex < 0 || voice->poolIndex >= count_ || voices_[voice->poolIndex] != voice)
        return;
    flags_[voice->poolIndex] = (flags_[voice->poolIndex] & ~(VOICE_ALLOCATED | VOICE_START_PENDING)) | VOICE_FREE;
}

// How many voices of the pool are handed out now.
int ChannelPool::used() const
{
    int n = 0;
    for (int i = 0; i < count_; ++i)
        if (flags_[i] & VOICE_ALLOCATED)
            ++n;
    return n;
}

Result ChannelPool::release()
{
    for (int i = 0; i < count_; ++i)
        if (voices_ && voices_[i]) {
            voices_[i]->close();
            voices_[i]->~ChannelReal();
            SONO_FREE(voices_[i]);
        }
    SONO_FREE(voices_);
    SONO_FREE(flags_);
    voices_ = nullptr;
    flags_ = nullptr;
    count_ = 0;
    return RESULT_OK;
}

} // namespace SONO
