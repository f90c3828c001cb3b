// Bytes pick a built-in effect and a system rate, then drive it: parameter sets with any
// float (NaN and infinities included), speaker masks, resets, flushes of the system's queued
// requests (the echo's updates) and reads of 1-4096 frames of finite input, whose output must
// stay finite. Reads take up to the systems' 16 input channels; the tremolo and the delay,
// which process every channel once one is selected, get up to 32.
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/BuiltinEffects.h"
#include "audio/dsp/DSPI.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BlockCacheFuzz.h"
#include "FuzzSanitizers.h"

namespace {

using namespace SONO;

constexpr int kRates[] = {8000, 32000, 48000};
constexpr int kDelay = 20;   // DSP types of the two effects that process every channel
constexpr int kTremolo = 21;

SystemI* systemAt(int rateIndex)
{
    static SystemI* systems[3] = {};
    // Effect lines and rings, made and released with the units every input, come from the kept
    // large blocks (see BlockCacheFuzz.h).
    static const bool memory = Memory_Initialize(nullptr, 0, fuzzblocks::alloc, fuzzblocks::realloc,
                                                 fuzzblocks::free, 0xFFFFFFFFu) == RESULT_OK;
    if (!memory)
        abort();
    SystemI*& s = systems[rateIndex];
    if (!s) {
        System* sys = nullptr;
        // No stream thread (flag 1): its wake-ups cost a twentieth of the time and no stream plays.
        if (System_Create(&sys) != RESULT_OK || sys->setOutput(OUTPUT_NOSOUND_NRT) != RESULT_OK)
            abort();
        int format = 0;
        sys->getSoftwareFormat(nullptr, &format, nullptr, nullptr, nullptr, nullptr);
        if (sys->setSoftwareFormat(kRates[rateIndex], format, 16, 16, 0) != RESULT_OK ||
            sys->init(8, 1, nullptr) != RESULT_OK || SystemI::validate(sys, &s) != RESULT_OK)
            abort();
    }
    return s;
}

constexpr size_t kMostSamples = 4096 * 32;
// Samples all the reads of one input may process (a read past it is skipped): past the input's
// own bytes a read carries zeros, and 64 reads of the widest block would be 8 M samples. One
// widest block, or many narrower ones: the pitch shifter's transforms over twice that took most
// of the target's time, and the later blocks of an input rarely reach new code.
constexpr size_t kInputSamples = kMostSamples;
// The pitch shifter's share: a transform pair per channel every 256 samples made its reads
// most of the target's time, and 16 K samples still run some sixty of them.
constexpr size_t kPitchInputSamples = kMostSamples / 8;
constexpr int kPitchShifter = 11;

// A block of exactly n floats at the end of one buffer kept for the process (a fresh block of up
// to half a megabyte per read cost more than most effects' work): the samples before it are
// poisoned, so a unit reading or writing outside the block is caught on either side.
class Block {
public:
    float* take(size_t n)
    {
#if defined(FUZZ_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(samples_, sizeof(samples_));
        ASAN_POISON_MEMORY_REGION(samples_, (kMostSamples - n) * sizeof(float));
#endif
        return samples_ + (kMostSamples - n);
    }

private:
    float samples_[kMostSamples];
};

// The harness's own bulk loops carry no coverage worth a comparison hook per sample.
NO_COVERAGE void fillFromBytes(float* to, size_t n, const uint8_t* bytes, size_t available)
{
    size_t i = 0;
    for (; i < n && 2 * i + 1 < available; ++i) // finite, up to +-4
        to[i] = float(int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)))) / 8192.0f;
    if (i < n && 2 * i < available) { // an odd byte left: its high half is zero
        to[i] = float(int16_t(uint16_t(bytes[2 * i]))) / 8192.0f;
        ++i;
    }
    std::memset(to + i, 0, (n - i) * sizeof(float));
}

NO_COVERAGE bool allFinite(const float* v, size_t n)
{
    float zero = 0.0f; // x * 0 is NaN exactly when x is not finite
    for (size_t i = 0; i < n; ++i)
        zero += v[i] * 0.0f;
    return zero == 0.0f;
}

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint32_t byte() { return at < size ? data[at++] : 0u; }
    uint32_t u16() { return byte() | (byte() << 8); }
    uint32_t u32() { return u16() | (u16() << 16); }
};

// Units kept from one input to the next, by effect and rate, for the effects whose making
// cost most of an input (the pitch shifter's 16 channels of 90 KB each, the IT echo's and the
// delay's lines) and whose state their defaults and a reset put back as made: every input's
// outputs and parameter answers were checked the same with a kept unit as with a new one over a
// corpus of some 400 inputs, in two orders. The others are made per input: the flange's and the
// chorus's LFO phase, the reverb's tails, the compressor's envelope and the SFX reverb's ring
// positions carry over a reset by design (a kept SFX reverb changed 4 of the 400 outputs).
bool keptType(int type)
{
    switch (type) {
    case kPitchShifter:
    case 16: // IT echo
    case kDelay:
        return true;
    default:
        return false;
    }
}

DSPI* takeUnit(SystemI* system, int rateIndex, int effectIndex, const DSPDescription* d)
{
    static DSPI* kept[3][32] = {};
    DSPI*& slot = kept[rateIndex][effectIndex];
    if (slot)
        return slot;
    DSPI* unit = nullptr;
    if (!d || system->createDSPByType(d->type, &unit) != RESULT_OK)
        abort(); // every registered type creates
    if (keptType(d->type))
        slot = unit;
    return unit;
}

// A kept unit as made: the system's queued requests applied, the made speaker mask, every
// parameter at its default (in index order, as making sets them), then the reset.
void putBack(SystemI* system, DSPI* unit, uint32_t madeMask)
{
    system->flushDSPConnectionRequests(true);
    unit->state.speakerMask = madeMask;
    for (int i = 0; i < unit->description.numParameters; ++i)
        unit->setParameter(i, unit->description.paramDesc[i].defaultValue);
    system->flushDSPConnectionRequests(true);
    unit->reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    size_t budget = kInputSamples;
    const int effectIndex = int(in.byte() % uint32_t(builtinEffectCount()));
    const DSPDescription* d = builtinEffectDescription(effectIndex);
    const int rateIndex = int(in.byte() % 3);
    SystemI* system = systemAt(rateIndex);
    DSPI* unit = takeUnit(system, rateIndex, effectIndex, d);
    if (d->type == kPitchShifter)
        budget = kPitchInputSamples;
    const uint32_t madeMask = unit->state.speakerMask;
    for (int op = 0; in.more() && op < 64; ++op) {
        switch (in.byte() % 5) {
        case 0: {
            int index = int(in.byte() % uint32_t(unit->description.numParameters + 2)) - 1;
            uint32_t bits = in.u32();
            float value;
            std::memcpy(&value, &bits, 4);
            Result r = unit->setParameter(index, value);
            bool inTable = index >= 0 && index < unit->description.numParameters;
            if (std::isnan(value) && r == RESULT_OK && unit->description.setParameter)
                abort(); // NaN is refused
            if (!inTable && r == RESULT_OK)
                abort();
            float got = 0;
            char text[32];
            unit->getParameter(index, &got, text, 32);
            break;
        }
        case 1:
            unit->state.speakerMask = in.u16();
            break;
        case 2:
            unit->reset();
            break;
        case 3:
            system->flushDSPConnectionRequests(true);
            break;
        default: {
            uint32_t widest = (d->type == kTremolo || d->type == kDelay) ? 32u : 16u;
            int channels = int(in.byte() % widest) + 1;
            uint32_t frames = in.u16() % 4096 + 1;
            if (!unit->description.read)
                break;
            size_t n = size_t(frames) * size_t(channels);
            if (n > budget)
                break;
            budget -= n;
            static Block inputBlock, outputBlock;
            float* input = inputBlock.take(n);
            float* output = outputBlock.take(n);
            std::memset(output, 0, n * sizeof(float));
            // From the bytes, zeros once they run out; the bytes are used up as the samples read.
            fillFromBytes(input, n, in.data + in.at, in.size - in.at);
            in.at = n * 2 < in.size - in.at ? in.at + n * 2 : in.size;
            if (unit->description.read(&unit->state, input, output, frames, channels, channels) != RESULT_OK)
                abort();
            int outChannels = unit->description.channels ? unit->description.channels : channels;
            if (!allFinite(output, size_t(frames) * size_t(outChannels)))
                abort();
            break;
        }
        }
    }
    if (keptType(d->type))
        putBack(system, unit, madeMask);
    else
        unit->release();
    return 0;
}
