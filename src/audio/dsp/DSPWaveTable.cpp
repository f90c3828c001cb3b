#include "audio/dsp/DSPWaveTable.h"
#include "audio/api/SonoFlags.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPResampler.h"
#include "audio/dsp/FormatConverter.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstring>
#include <cstdio>

namespace SONO {

namespace {

// Makes n frames of `channels` interleaved samples from data, starting at the 32.32
// position pos and moving by step (negative backwards) after each frame.
void runKernel(const uint8_t* data, int format, int channels, float* out, uint32_t n, int64_t* pos, int64_t step,
               int kernel)
{
    if (kernel == 1 && format == FORMAT_PCM16 && channels <= 2 && step > 0) {
        uint64_t p = uint64_t(*pos);
        interpolateLinear16(reinterpret_cast<const int16_t*>(data), channels, out, n, &p, uint64_t(step), simdEnabled());
        *pos = int64_t(p);
        return;
    }
    const int bytes = formatBytes(format);
    const ptrdiff_t frameBytes = ptrdiff_t(bytes) * channels;
    int64_t p = *pos;
    for (uint32_t f = 0; f < n; ++f, p += step) {
        const uint8_t* at = data + ptrdiff_t(p >> 32) * frameBytes;
        const float t = float(double(uint32_t(p)) / 4294967296.0);
        for (int c = 0; c < channels; ++c) {
            const uint8_t* s = at + c * bytes;
            auto x = [&](int k) { return readSample(s + k * frameBytes, format); };
            float v;
            const float x0 = x(0);
            if (kernel == 0) {
                v = x0;
            } else if (kernel == 1) {
                v = x0 * (1.0f - t) + x(1) * t;
            } else if (kernel == 2) {
                const float xm1 = x(-1), x1 = x(1), x2 = x(2);
                v = x0 + t * ((x1 - xm1) * 0.5f + t * ((2.0f * x1 + xm1 - (5.0f * x0 + x2) * 0.5f) + t * (x2 + 3.0f * (x0 - x1) - xm1) * 0.5f));
            } else {
                const float xm2 = x(-2), xm1 = x(-1), x1 = x(1), x2 = x(2), x3 = x(3);
                v = x0 + (t / 24.0f) *
                             (2.0f * (xm2 - x2) + 16.0f * (x1 - xm1) +
                              t * (16.0f * (xm1 + x1) - xm2 - 30.0f * x0 - x2 +
                                   t * (66.0f * x1 - 70.0f * x0 - 33.0f * x2 + 39.0f * xm1 + 7.0f * x3 - 9.0f * xm2 +
                                        t * (126.0f * x0 - 124.0f * x1 + 61.0f * x2 - 64.0f * xm1 - 12.0f * x3 + 13.0f * xm2 +
                                             t * (25.0f * (xm1 - x2) + 50.0f * (x1 - x0) + 5.0f * (x3 - xm2))))));
            }
            out[size_t(f) * size_t(channels) + size_t(c)] = v;
        }
    }
    *pos = p;
}

// A sentence entry's subsound, or null for an index outside the sound's subsounds.
SoundI* entrySound(const SoundI* sound, int k)
{
    const int index = sound->sentence[k];
    return index >= 0 && index < sound->numSubsounds ? sound->subsounds[index] : nullptr;
}

// An entry's length in 32.32 fixed point, so it compares with positions directly.
int64_t entryLength(const SoundI* sound, int k)
{
    const SoundI* sub = entrySound(sound, k);
    return sub ? int64_t(sub->length) << 32 : 0;
}

} // namespace

// The embedded wavetable of a voice is a member and never goes through destroy: its buffers are
// freed here.
DSPWaveTable::~DSPWaveTable()
{
    if (ownBuffer)
        SONO_FREE(ownBuffer);
    if (history)
        SONO_FREE(history);
}

// Sets up the voice's embedded wavetable once, at system init (kind 7). It starts finished and
// takes no sample until bind.
Result DSPWaveTable::allocWaveTable(SystemI* s, int channels)
{
    system = s;
    DSPDescription d;
    SONO_strncpy(d.name, "SONO WaveTable Unit", 31);
    d.version = 0x10100;
    d.channels = channels;
    d.kind = 7;
    Result r = alloc(&d);
    if (r != RESULT_OK)
        return r;
    direction = 0;
    outputRate = system ? system->sampleRate() : 48000;
    pendingPosition = -1;
    finishTick = 0xFFFFFFFFu;
    lastTick = ~uint64_t(0);
    tickSource = system ? system->soundCardUnit() : nullptr;
    setFinished(true, true);
    return RESULT_OK;
}

// Under the connection and mixer locks, so no mixer pass still reads it.
void DSPWaveTable::detach()
{
    if (!system) {
        disconnectAllInternal(true, true);
        return;
    }
    system->flushDSPConnectionRequests(true);
    // Connection lock, then mixer lock, as a unit's release takes them.
    CriticalSectionLock lock(system->connectionLock());
    CriticalSectionLock mixer(system->mixerLock());
    disconnectAllInternal(true, true);
    VSK_ASSERT(numInputs() == 0 && numOutputs() == 0, "a detached voice unit still has connections");
    setFlag(FLAG_ACTIVE, false);
    finishTick = 0;
    setFlag(FLAG_FINISHED, true);
}

// Under the mixer lock, as the mixer may still be reading the last play.
void DSPWaveTable::bind(ChannelReal* v, SampleSoftware* s)
{
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    voice = v;
    sample = s;
    description.channels = s ? s->channels : 0;
    position = 0;
    pendingPosition = -1;
    direction = 0;
    entry = 0;
    startClock = stopClock = pauseClock = 0;
    fillHorizon = nullptr;
    played = 0;
    lastTick = ~uint64_t(0); // a block made earlier in this tick is not this play's
    setFinished(false);
}

// A negative frequency plays backwards; the step is source frames per output frame in 32.32.
void DSPWaveTable::setFrequency(float f)
{
    if (f < 0)
        direction = 1;
    else if (!voice || !(voice->mode & MODE_LOOP_BIDI))
        direction = 0; // a ping-pong pass keeps its direction
    frequency = std::fabs(f);
    step = uint64_t(double(frequency) / double(outputRate) * 4294967296.0);
}

// Kept pending: the mixer may be reading now.
Result DSPWaveTable::setPosition(uint32_t frame, bool)
{
    if (!sample)
        return ERR_INVALID_PARAM;
    pendingPosition = frame < sample->length ? frame : sample->length;
    return RESULT_OK;
}

uint32_t DSPWaveTable::currentFrame() const
{
    return pendingPosition >= 0 ? uint32_t(pendingPosition) : uint32_t(position >> 32);
}

// Same rules as the resampler's: finishing later waits for the sound card's next tick, so the
// block being mixed still plays out.
void DSPWaveTable::setFinished(bool finished, bool now)
{
    if (!finished) {
        finishTick = 0xFFFFFFFFu;
        setFlag(FLAG_FINISHED, false);
    } else if (now) {
        CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
        finishTick = 0;
        setFlag(FLAG_FINISHED, true);
    } else if (tickSource) {
        finishTick = uint32_t(tickSource->lastTick.load() + 1);
    }
}

bool DSPWaveTable::getFinished() const
{
    return !tickSource || finishTick < tickSource->lastTick.load() || hasFlag(FLAG_FINISHED);
}

// The block this unit writes into: its level's shared buffer when under the sound card, else one
// of its own, sized for the widest voice the system takes.
float* DSPWaveTable::block(int C)
{
    if (outputBuffer || !system)
        return outputBuffer;
    float* shared = nullptr;
    if (level >= 0 && system->levelBuffer(level, &shared) == RESULT_OK && shared)
        return outputBuffer = shared;
    uint32_t frames = 0;
    system->getDSPBufferSize(&frames, nullptr);
    const int n = std::max(C, std::max(system->maxInputChannels(), description.channels));
    ownBuffer = SONO_CALLOC(uint64_t(n) * frames * 4u + 16u);
    if (ownBuffer)
        outputBuffer = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(ownBuffer) + 15) & ~uintptr_t(15));
    return outputBuffer;
}

// The stop, pause and start clocks cut the R frames of this tick from either end, as the
// resampler's do.
void DSPWaveTable::applyClocks(uint32_t tick, uint32_t* R, uint32_t* O)
{
    const uint64_t D = system ? system->mixerClock() : 0;
    if (stopClock && D + *R > stopClock) {
        const uint64_t n = D + *R - stopClock;
        *R -= uint32_t(n < *R ? n : *R);
        finish(tick);
    }
    if (pauseClock && D + *R > pauseClock) {
        const uint64_t n = D + *R - pauseClock;
        *R -= uint32_t(n < *R ? n : *R);
        setFlag(FLAG_ACTIVE, false);
        pauseClock = 0;
    }
    if (startClock && startClock > D) {
        const uint64_t n = startClock - D;
        const uint32_t skip = uint32_t(n < *R ? n : *R);
        *R -= skip;
        *O = skip;
    }
}

void DSPWaveTable::finish(uint32_t tick)
{
    finishTick = tick;
    setFlag(FLAG_FINISHED, true);
}

// A chunk ended at a loop or end boundary: a ping-pong loop turns, a normal loop wraps, and
// anything else ends the play. Every turn and wrap takes one from a positive loop count.
// True when the play has ended.
bool DSPWaveTable::atBoundary(uint32_t tick)
{
    const int64_t L = int64_t(voice->loopLength) << 32;
    const int64_t start = int64_t(voice->loopStart) << 32, end = start + L;
    int64_t p = int64_t(position);
    const bool loops = voice->loopCount != 0 && L > 0 && voice->loopStart + uint64_t(voice->loopLength) <= sample->length;
    if (loops && (voice->mode & MODE_LOOP_BIDI)) {
        // A step above one frame can carry the position more than a frame past the turn:
        // it is held within a frame of it, so the way back reads inside the data and guards.
        if (direction == 0 && p > end + int64_t(kOne) - 1)
            p = end + int64_t(kOne) - 1;
        else if (direction == 1 && p < start - int64_t(kOne) + 1)
            p = start - int64_t(kOne) + 1;
        direction ^= 1;
        position = uint64_t(p < 0 ? 0 : p);
    } else if (loops && (voice->mode & MODE_LOOP_NORMAL)) {
        if (direction == 0 && p >= end) {
            p = start + (p - end) % L;
        } else if (direction == 1 && p < start) {
            const int64_t r = (start - p) % L;
            p = start + (r ? L - r : 0);
        }
        position = uint64_t(p);
    } else {
        // Forward the position rests at the length, backward at the first frame.
        position = direction == 0 ? uint64_t(sample->length) << 32 : 0;
        finish(tick);
        return true;
    }
    if (voice->loopCount > 0)
        --voice->loopCount;
    return false;
}

// The entry holding the position: the current one while the position lies inside it, else
// the one found by summing the entry lengths from the first (a loop wrap or a new position
// moved the position alone). The sum stops at an entry without a subsound. False when the
// entry has no data of this sound's format and channel count.
bool DSPWaveTable::sentenceEntry(Entry* e)
{
    const int n = sample->sentenceCount;
    const int64_t frame = int64_t(position >> 32) << 32;
    int64_t offset = 0;
    int k = entry;
    bool inside = false;
    if (k >= 0 && k < n && entrySound(sample, k)) {
        for (int i = 0; i < k; ++i)
            offset += entryLength(sample, i);
        inside = frame >= offset && frame < offset + entryLength(sample, k);
    }
    if (!inside) {
        offset = 0;
        for (k = 0; k < n; ++k) {
            if (!entrySound(sample, k) || frame < offset + entryLength(sample, k))
                break;
            offset += entryLength(sample, k);
        }
        if (k == n) { // at or past the end: the last entry
            k = n - 1;
            offset -= entryLength(sample, k);
        }
    }
    VSK_ASSERT(k >= 0 && k < n, "the sentence entry found lies outside the sentence");
    entry = k;
    e->index = k;
    e->offset = offset;
    e->length = entryLength(sample, k);
    e->data = dynamic_cast<SampleSoftware*>(entrySound(sample, k));

    return e->data && e->data->pcm && e->data->format == sample->format && e->data->channels == description.channels;
}

// A chunk ended at the edge of a sentence entry: on to the next entry forward, or the previous
// one backward (one frame down when the position rests on the entry's first frame). True when
// the play has ended: an entry without a subsound ends it silent.
bool DSPWaveTable::sentenceStep(const Entry& e, uint32_t tick)
{
    int next = e.index + 1;
    if (direction == 1) {
        if (int64_t(position) == e.offset)
            position -= kOne;
        next = e.index - 1;
    }
    if (next < 0 || next >= sample->sentenceCount || !entrySound(sample, next)) {
        finish(tick);
        return true;
    }
    entry = next;
    return false;
}

// Step 5: chunks up to the next loop, end or sentence-entry boundary, R frames in all. Per chunk:
//   1. the distance to the boundary ahead in the play direction (the loop's end or start while
//      looping, else the sound's end or start), the position kept inside the sound;
//   2. in a sentence, its current entry (none: the voice finishes) and that entry's edge;
//   3. the frames up to the nearer boundary made by the kernel from the entry's (or sample's) data;
//   4. at a boundary: the next sentence entry, or the loop or end handled (atBoundary); a loop
//      too short to make any frame finishes the voice.
// The frames the kernel may make before the boundary: distance / step rounded up, so the last
// frame made may read a little past the boundary, into the frames after it (the guard frames).
uint32_t DSPWaveTable::readChunks(float* out, uint32_t R, int channels, int kernel, uint32_t tick)
{
    const bool sentence = sample->sentence && sample->sentenceCount > 0;
    uint32_t O = 0;
    const int64_t length = int64_t(sample->length) << 32;
    int idle = 0; // boundaries met without a frame made: a guard against a loop that cannot move
    while (R > 0) {
        const uint32_t mode = voice->mode;
        const int64_t loopStart = int64_t(voice->loopStart) << 32;
        const int64_t loopEnd = loopStart + (int64_t(voice->loopLength) << 32);
        const bool looping = (mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) && voice->loopCount != 0 &&
                             voice->loopLength > 0 && loopEnd <= length;
        if (int64_t(position) > length)
            position = uint64_t(length); // a sentence entry shrank under the position
        const int64_t p = int64_t(position);
        int64_t distance;
        if (direction == 0)
            distance = (looping && p < loopEnd ? loopEnd : length) - p;
        else
            distance = p - (looping && p >= loopStart ? loopStart : 0);
        if (distance < 0)
            distance = 0;
        Entry e;
        const uint8_t* data = sample->pcm;
        bool entryEdge = false;
        if (sentence) {
            if (!sentenceEntry(&e)) { // no subsound, or not of this sound's shape: silence
                finish(tick);
                break;
            }
            data = e.data->pcm;
            const int64_t edge = direction == 0 ? e.offset + e.length - p : p - e.offset;
            if (edge < distance) {
                distance = edge < 0 ? 0 : edge;
                entryEdge = true;
            }
        }
        uint32_t N = R;
        bool boundary = false;
        if (step > 0) {
            const uint64_t n = (uint64_t(distance) + step - 1) / step;
            if (n <= R) {
                N = uint32_t(n);
                boundary = true;
            }
        } else if (distance == 0) {
            N = 0;
            boundary = true;
        }
        int64_t at = p - e.offset; // the read position in the entry's own data
        runKernel(data, sample->format, channels, out + size_t(O) * size_t(channels), N, &at,
                  direction ? -int64_t(step) : int64_t(step), kernel);
        position = uint64_t(at + e.offset);
        R -= N;
        O += N;
        if (!boundary)
            continue;
        idle = N ? 0 : idle + 1;
        if (idle > 2) { // a loop too short for any frame at this step
            finish(tick);
            break;
        }
        if (entryEdge) {
            if (sentenceStep(e, tick))
                break;
            continue;
        }
        if (atBoundary(tick))
            break;
    }
    return O;
}

// Steps of one read:
//   1. past the finish tick nothing is made; a second read in a tick reuses the block;
//   2. a pending position is taken;
//   3. a sound without data ends the play silent;
//   4. the clocks cut the tick's frames;
//   5. chunks run to the next loop, end or sentence-entry boundary, where the loop turns,
//      wraps or ends, or the read moves to the next entry.
Result DSPWaveTable::readInternal(float** out, int* outChannels, uint32_t* lengthInOut, int, int C, uint32_t tick)
{
    *out = nullptr;
    *outChannels = 0;
    if (tick >= finishTick) {
        setFlag(FLAG_FINISHED | FLAG_IDLE, true);
        return RESULT_OK;
    }
    setFlag(FLAG_FINISHED | FLAG_IDLE, false);
    const int channels = description.channels > 0 ? description.channels : 1;
    float* buffer = block(C);
    if (!buffer)
        return ERR_MEMORY;
    if (lastTick.load() == tick) {
        *out = buffer;
        *outChannels = channels;
        return RESULT_OK;
    }
    ProfiledRead profile(*this, ProfiledRead::FILTER, out, outChannels, lengthInOut);
    if (pendingPosition >= 0) {
        position = uint64_t(pendingPosition) << 32;
        pendingPosition = -1;
        played = 0;
    }
    const uint32_t frames = *lengthInOut;
    *out = buffer;
    *outChannels = channels;
    const size_t width = size_t(channels);
    const bool sentence = sample && sample->sentence && sample->sentenceCount > 0;
    if (!sample || (!sample->pcm && !sentence) || !voice || sample->channels != channels) {
        std::memset(buffer, 0, sizeof(float) * size_t(frames) * width);
        finish(tick);
        return RESULT_OK;
    }
    uint32_t R = frames, O = 0;
    applyClocks(tick, &R, &O);
    if (fillHorizon && step > 0) {
        // Frames that start within the refilled data, but for its last frame: a voice a whole buffer
        // ahead would stand where it stood, and the stream thread could not tell it had played
        // anything. The rest of the block is silence. Both counts wrap alike, so their difference is
        // taken modulo 2^64.
        const int64_t ahead = int64_t(((fillHorizon->load(std::memory_order_acquire) - 1) << 32) - played);
        const uint64_t n = ahead > 0 ? (uint64_t(ahead) + step - 1) / step : 0;
        if (n < R)
            R = uint32_t(n);
        played += uint64_t(R) * step;
    }
    const int setting = resamplerOverride >= 0 ? resamplerOverride : (system ? system->resampler() : 1);
    const int kernel = (step == kOne || setting == 0) ? 0 : (setting == 2 ? 2 : (setting == 3 ? 3 : 1));
    // Silence where the clocks or the sound's end leave the block unread: the frames made need no
    // clearing first.
    const uint32_t made = readChunks(buffer + size_t(O) * width, R, channels, kernel, tick);
    VSK_ASSERT(O + made <= frames, "the clocks and chunks made more frames than the block holds");
    std::memset(buffer, 0, sizeof(float) * size_t(O) * width);
    std::memset(buffer + size_t(O + made) * width, 0, sizeof(float) * size_t(frames - O - made) * width);
    return RESULT_OK;
}

} // namespace SONO
