// One block of 256 frames of channel planes in, the encoded planes out.
#include "audio/dsp/downmix/SurroundEncoder.h"

#include <kiss_fft.h>

#include <cstring>

namespace SONO {

using namespace surround;

namespace {

// Limiter set-up of every output: against full scale 2^31, 2:1 above -6 dB, ceiling -0.1 dB.
constexpr float kThresholdDb = -6.0f, kCeilingDb = -0.1f, kAttackMs = 0.0f, kReleaseMs = 500.0f;

// Fold-down gains of the matrix, as linear factors of the dB values beside them.
constexpr float kCentreGain = 0.70794576f;     // -3 dB
constexpr float kSideGain = 0.92908186f;       // -0.64 dB
constexpr float kSideCrossFeed = 0.39810717f;  // -8 dB
constexpr float kBackGain = 0.8667415f;        // -1.24 dB
constexpr float kBackCrossFeed = 0.57543993f;  // -4.8 dB
constexpr float kSurroundCrossFeed = 0.3548134f; // -9 dB

// Returns the first kernel code that is not CODE_OK from the enclosing function.
#define SURROUND_TRY(call)                                                                                             \
    do {                                                                                                               \
        int code_ = (call);                                                                                            \
        if (code_ != CODE_OK)                                                                                          \
            return code_;                                                                                              \
    } while (0)

// The last stage of every output: the limiter when the settings ask for it, then a hard clip at
// full scale, as the limiter's attack can let a peak through.
int limitAndClip(Limiter& limiter, float* x, const SurroundSettings& s)
{
    if (s.limiter)
        SURROUND_TRY(limit(limiter, x, kBlock, SURROUND_ENCODER::kFullScale, kThresholdDb, kCeilingDb, kAttackMs,
                           kReleaseMs, s.sampleRate));
    return clip(x, kBlock, SURROUND_ENCODER::kFullScale);
}

} // namespace

// The transform's state lives in the encoder's own memory: no allocation per encoder.
SURROUND_ENCODER::SURROUND_ENCODER()
{
    size_t length = sizeof fftMemory_;
    fft_ = kiss_fft_alloc(kFftSize, 0, fftMemory_, &length);
}

// Modes: 1 and 2 fold 5.1 and 7.1 into a matrix stereo pair, 4 encodes 7.1's back pair into the
// 5.1 surrounds; 3 is not a mode. Only the three rates the rotation tables know, and one block.
int SURROUND_ENCODER::check(const SurroundSettings& s, const SurroundStates* states) const
{
    if (s.mode < 1 || s.mode > 4 || s.mode == 3)
        return CODE_MODE;
    if (s.sampleRate != 32000 && s.sampleRate != 44100 && s.sampleRate != 48000)
        return CODE_RATE;
    if (s.frameSize != kBlock)
        return CODE_FRAME;
    if (!states || !fft_)
        return CODE_STATE;
    return CODE_OK;
}

// Resets the state of the mode's path: transforms with empty history, rotations at their angles,
// delays, limiters and the LFE filter cleared.
int SURROUND_ENCODER::init(const SurroundSettings& s, SurroundStates* states)
{
    SURROUND_TRY(check(s, states));
    if (s.mode == 4) {
        SurroundFiveOneState& k = states->fiveOne;
        initPair(k.side, fft_);
        initPair(k.back, fft_);
        initPair(k.synthesis, fft_);
        initRotation(k.plus90, 90.0f);
        initRotation(k.minus90, -90.0f);
        for (DelayLine& d : k.delays)
            SURROUND_TRY(initDelay(d, kBlock));
        k.limiters[0] = k.limiters[1] = Limiter{};
        return CODE_OK;
    }
    SurroundStereoState& k = states->stereo;
    initPair(k.front, fft_);
    initPair(k.side, fft_);
    initPair(k.back, fft_);
    initPair(k.synthesis, fft_);
    initSingle(k.centre, fft_);
    initRotation(k.minus22, -22.5f);
    initRotation(k.plus22, 22.5f);
    initRotation(k.minus90, -90.0f);
    initRotation(k.plus90, 90.0f);
    k.lfe = LowPassState{};
    k.limiters[0] = k.limiters[1] = Limiter{};
    return CODE_OK;
}

// in and out are channel planes of one block each (front left, right, centre, LFE, side left,
// right, back left, right).
int SURROUND_ENCODER::encode(const float* const* in, float* const* out, const SurroundSettings& s,
                             SurroundStates* states)
{
    SURROUND_TRY(check(s, states));
    if (!in || !out)
        return CODE_STATE;
    return s.mode == 4 ? encodeFiveOne(in, out, s, states->fiveOne) : encodeStereo(in, out, s, states->stereo);
}

int SURROUND_ENCODER::encodeStereo(const float* const* in, float* const* out, const SurroundSettings& s,
                                   SurroundStereoState& k)
{
    // The LFE, low-passed, goes with the centre into one channel.
    const int rate = s.sampleRate;
    std::memcpy(k.lfePlane, in[3], sizeof k.lfePlane);
    SURROUND_TRY(lowPassLfe(k.lfe, k.lfePlane, kBlock, s.lfeCutoff, rate));
    for (int i = 0; i < kBlock; ++i)
        k.centrePlane[i] = in[2][i] + k.lfePlane[i];

    // Every input to the frequency domain; the fronts are turned by -+22.5 degrees and the sides by
    // -+90, so the pair's phase difference carries where a sound came from.
    SURROUND_TRY(analysePair(k.front, in[0], in[1], kBlock, k.l, k.r));
    SURROUND_TRY(analysePair(k.side, in[4], in[5], kBlock, k.ls, k.rs));
    SURROUND_TRY(analyseSingle(k.centre, k.centrePlane, kBlock, k.c));
    SURROUND_TRY(rotate(k.minus22, -22.5f, k.l, kBlock, rate));
    SURROUND_TRY(rotate(k.plus22, 22.5f, k.r, kBlock, rate));
    SURROUND_TRY(rotate(k.minus90, -90.0f, k.ls, kBlock, rate));
    SURROUND_TRY(rotate(k.plus90, 90.0f, k.rs, kBlock, rate));
    SURROUND_TRY(scaleSpectrum(k.c, kCentreGain, k.c, kBlock));
    SURROUND_TRY(scaleSpectrum(k.ls, kSideGain, k.ls, kBlock));
    SURROUND_TRY(scaleSpectrum(k.rs, kSideGain, k.rs, kBlock));

    // Each side folds into its own front with the other side's cross-feed inverted.
    SURROUND_TRY(addSpectra(k.l, k.c, k.left, kBlock));
    SURROUND_TRY(addSpectra(k.left, k.ls, k.left, kBlock));
    SURROUND_TRY(addScaledSpectrum(k.rs, -kSideCrossFeed, k.left, kBlock));
    SURROUND_TRY(addSpectra(k.r, k.c, k.right, kBlock));
    SURROUND_TRY(addSpectra(k.right, k.rs, k.right, kBlock));
    SURROUND_TRY(addScaledSpectrum(k.ls, -kSideCrossFeed, k.right, kBlock));

    // 7.1: the back pair folds in like the sides, at its own gain and cross-feed.
    if (s.mode == 2) {
        SURROUND_TRY(analysePair(k.back, in[6], in[7], kBlock, k.lb, k.rb));
        SURROUND_TRY(rotate(k.minus90, -90.0f, k.lb, kBlock, rate));
        SURROUND_TRY(rotate(k.plus90, 90.0f, k.rb, kBlock, rate));
        SURROUND_TRY(scaleSpectrum(k.lb, kBackGain, k.lb, kBlock));
        SURROUND_TRY(scaleSpectrum(k.rb, kBackGain, k.rb, kBlock));
        SURROUND_TRY(addSpectra(k.left, k.lb, k.left, kBlock));
        SURROUND_TRY(addScaledSpectrum(k.rb, -kBackCrossFeed, k.left, kBlock));
        SURROUND_TRY(addSpectra(k.right, k.rb, k.right, kBlock));
        SURROUND_TRY(addScaledSpectrum(k.lb, -kBackCrossFeed, k.right, kBlock));
    }

    // Back to time, then limited and clipped.
    SURROUND_TRY(synthesisePair(k.synthesis, k.left, k.right, out[0], out[1], kBlock));
    SURROUND_TRY(limitAndClip(k.limiters[0], out[0], s));
    return limitAndClip(k.limiters[1], out[1], s);
}

int SURROUND_ENCODER::encodeFiveOne(const float* const* in, float* const* out, const SurroundSettings& s,
                                    SurroundFiveOneState& k)
{
    // Only the side and back pairs go through the transform; the four front channels pass through.
    const int rate = s.sampleRate;
    SURROUND_TRY(analysePair(k.side, in[4], in[5], kBlock, k.ls, k.rs));
    SURROUND_TRY(analysePair(k.back, in[6], in[7], kBlock, k.lb, k.rb));

    // Surround left = Ls + Lb e^(j90) + g Rb e^(j90); right = Rs + Rb e^(-j90) + g Lb e^(-j90).
    struct Term {
        const Spectrum& source;
        Rotation& rotation;
        float degrees, gain;
        Spectrum& target;
    } terms[] = {
        {k.lb, k.plus90, 90.0f, 1.0f, k.left},
        {k.rb, k.plus90, 90.0f, kSurroundCrossFeed, k.left},
        {k.rb, k.minus90, -90.0f, 1.0f, k.right},
        {k.lb, k.minus90, -90.0f, kSurroundCrossFeed, k.right},
    };
    k.left = k.ls;
    k.right = k.rs;
    for (Term& t : terms) {
        k.turned = t.source;
        SURROUND_TRY(rotate(t.rotation, t.degrees, k.turned, kBlock, rate));
        SURROUND_TRY(addScaledSpectrum(k.turned, t.gain, t.target, kBlock));
    }

    SURROUND_TRY(synthesisePair(k.synthesis, k.left, k.right, out[4], out[5], kBlock));
    if (s.limiter) {
        for (int c = 0; c < 2; ++c)
            SURROUND_TRY(limit(k.limiters[c], out[4 + c], kBlock, kFullScale, kThresholdDb, kCeilingDb, kAttackMs,
                               kReleaseMs, rate));
    }
    // The front channels wait out the transform's latency so all six stay aligned.
    for (int c = 0; c < 4; ++c)
        SURROUND_TRY(delay(k.delays[c], in[c], out[c], kBlock));
    for (int c = 0; c < 6; ++c)
        SURROUND_TRY(clip(out[c], kBlock, kFullScale));
    return CODE_OK;
}

} // namespace SONO
