#include "audio/dsp/downmix/DownmixBinaural.h"

#include "audio/api/SonoFlags.h"
#include "audio/core/base/SonoMemoryManager.h"

#include <atomic>
#include <cstring>
#include <new>

namespace SONO {

namespace {

// The status of the last init, for callers that want more than the result code; shared by every
// binaural downmixer.
std::atomic<int> gStatus{0};

// A loader's result as a status: a file cut short counts as a malformed one.
int statusOfFileResult(Result r)
{
    switch (r) {
    case RESULT_OK: return DownmixBinaural::kOk;
    case ERR_FILE_EOF:
    case ERR_FORMAT: return DownmixBinaural::kFormat;
    case ERR_FILE_NOTFOUND: return DownmixBinaural::kNotFound;
    case ERR_MEMORY: return DownmixBinaural::kMemory;
    case ERR_UNINITIALIZED: return DownmixBinaural::kUninitialised;
    default: return DownmixBinaural::kOther;
    }
}

Result resultOfStatus(int s)
{
    switch (s) {
    case DownmixBinaural::kOk: return RESULT_OK;
    case DownmixBinaural::kMemory: return ERR_MEMORY;
    case DownmixBinaural::kNotFound: return ERR_FILE_NOTFOUND;
    case DownmixBinaural::kFormat: return ERR_FORMAT;
    case DownmixBinaural::kUninitialised: return ERR_UNINITIALIZED;
    default: return ERR_INTERNAL;
    }
}

} // namespace

int DownmixBinaural::lastStatus() { return gStatus.load(std::memory_order_relaxed); }

Result DownmixBinaural::setProfile(const char* path, const BinauralKey& key)
{
    if (!path || std::strlen(path) > size_t(kMaxPath))
        return ERR_INVALID_PARAM;
    std::strcpy(path_, path);
    key_ = key;
    return RESULT_OK;
}

// Loads the listener's profile and makes the crossover. Only a stereo output at 48 kHz can take
// binaural sound; the mix then runs in 7.1 (8 channels in, 2 out). The status of every outcome
// is kept for lastStatus.
Result DownmixBinaural::init(int, int rate, int speakerMode)
{
    std::memset(profile_.sets, 0, sizeof profile_.sets);
    crossover_ = nullptr;
    loaded_ = false;
    speakerMode_ = speakerMode;
    auto done = [](int status) {
        gStatus.store(status, std::memory_order_relaxed);
        return resultOfStatus(status);
    };
    if (speakerMode != SPEAKERMODE_STEREO)
        return done(kWrongSpeakerMode);
    if (rate != kRate)
        return done(kWrongRate);
    inputChannels_ = 8;
    outputChannels_ = 2;
    void* p = SONO_CALLOC(sizeof(BinauralCrossover));
    if (!p)
        return done(kMemory);
    // The LFE's crossover: unity gain, low-passed at 400 Hz.
    crossover_ = new (p) BinauralCrossover(1.0f, 400.0f);
    int status = statusOfFileResult(loadBinauralProfile(path_, key_, &profile_));
    loaded_ = status == kOk;
    return done(status);
}

Result DownmixBinaural::shutdown()
{
    profile_.freeFilters();
    if (crossover_)
        SONO_FREE(crossover_);
    crossover_ = nullptr;
    loaded_ = false;
    return RESULT_OK;
}

// Frames of 6 or 8 interleaved channels in, two ear channels out. Each speaker's signal goes
// through its pair of filters (one per ear) and the ears' sums are halved for headroom; the LFE
// goes to both ears through the crossover, without filters.
Result DownmixBinaural::encode(const float* in, float* out, uint32_t frames)
{
    if ((inputChannels_ != 6 && inputChannels_ != 8) || !loaded_ || !in || !out)
        return ERR_INTERNAL;
    BinauralFilterPair* const* f = profile_.sets[0];
    BinauralCrossover& crossover = *crossover_;
    const int channels = inputChannels_;
    const bool sides = channels == 8;
    for (uint32_t i = 0; i < frames; ++i, in += channels, out += 2) {
        float l = f[0]->left.process(in[0]), r = f[0]->right.process(in[0]);
        l += f[1]->left.process(in[1]);
        r += f[1]->right.process(in[1]);
        l += f[2]->left.process(in[2]);
        r += f[2]->right.process(in[2]);
        const float low = crossover.process(in[3]);
        l += low;
        r += low;
        l += f[4]->left.process(in[4]);
        r += f[4]->right.process(in[4]);
        l += f[5]->left.process(in[5]);
        r += f[5]->right.process(in[5]);
        if (sides) {
            l += f[6]->left.process(in[6]);
            r += f[6]->right.process(in[6]);
            l += f[7]->left.process(in[7]);
            r += f[7]->right.process(in[7]);
        }
        out[0] = l * 0.5f;
        out[1] = r * 0.5f;
    }
    return RESULT_OK;
}

} // namespace SONO
