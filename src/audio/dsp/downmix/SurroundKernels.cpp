// The surround encoder's building blocks: 512-point short-time transforms over 256-frame blocks,
// per-bin rotations, the LFE low-pass, delay lines, fast logarithms and the limiter.
#include "audio/dsp/downmix/SurroundKernels.h"

#include <kiss_fft.h>
#include <numbers>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace SONO::surround {

static_assert(sizeof(kiss_fft_cpx) == sizeof(Complex), "transform areas are float pairs");

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Shared read-only tables, made once on first use: the sine window (half of a 512-point sine, so
// its squares over two overlapping halves sum to 1) and log2 at 513 points of the mantissa.
struct Tables {
    float window[kBlock];
    float log2[513];
    Tables()
    {
        for (int n = 0; n < kBlock; ++n)
            window[n] = float(std::sin(std::numbers::pi * (n + 0.5) / 512.0));
        for (int i = 0; i <= 512; ++i)
            log2[i] = float(std::log2(1.0 + i / 512.0));
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// One 512-point complex transform; kiss_fft's pairs are laid out like Complex.
void forward(kiss_fft_state* fft, const Complex* in, Complex* out)
{
    kiss_fft(fft, reinterpret_cast<const kiss_fft_cpx*>(in), reinterpret_cast<kiss_fft_cpx*>(out));
}

// Partial rotation of the lowest bins, so that the phase shift fades in above DC.
const float* lowBinTable(int rate)
{
    static const float k32[5] = {0.0f, 0.22f, 0.47f, 0.58f, 0.71f};
    static const float k44[5] = {0.0f, 0.3f, 0.65f, 0.9f, 0.98f};
    static const float k48[5] = {0.0f, 0.33f, 0.7f, 0.98f, 0.999f};
    switch (rate) {
    case 32000: return k32;
    case 44100: return k44;
    case 48000: return k48;
    default: return nullptr;
    }
}

} // namespace

// Half the window is enough: the second half is the first read backwards.
const float* halfWindow()
{
    return tables().window;
}

// log2 from the float's bits: the exponent, plus the table's log2 of the mantissa interpolated
// between its 512 steps (upper 9 mantissa bits index, the lower 14 interpolate).
float fastLog2(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    int e = int((bits >> 23) & 0xFF) - 127;
    uint32_t i = (bits >> 14) & 0x1FF;
    float f = float(bits & 0x3FFF) * (1.0f / 16384.0f);
    const float* t = tables().log2;
    return (1.0f - f) * t[i] + f * t[i + 1] + float(e);
}

float fastLog10(float x)
{
    return fastLog2(x) * 0.30103f;
}

// 2^v by building the float's bits: the integer part goes into the exponent, the fraction through
// a parabola fitted to 2^f - 1. Results under the smallest normal give 0, above the largest
// finite give infinity.
float fastExp2(float v)
{
    float n = v > 0 ? std::trunc(v) : std::trunc(v - 1.0f);
    float f = v - n;
    float y = v + 127.0f - (f - f * f) * 0.33971f;
    float scaled = y * 8388608.0f;
    if (!(scaled > 0))
        return 0.0f;
    if (scaled >= 4286578688.0f) // past the largest finite pattern
        return HUGE_VALF;
    uint32_t bits = uint32_t(scaled);
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

float fastExp10(float v)
{
    return fastExp2(v * 3.321928f);
}

// A transform state starts with empty history, so the first block overlaps silence.
void initPair(PairState& s, kiss_fft_state* fft)
{
    s = PairState{};
    s.fft = fft;
}

void initSingle(SingleState& s, kiss_fft_state* fft)
{
    s = SingleState{};
    s.fft = fft;
}

// Keeps the cosine and sine of the angle so rotate recomputes them only when the angle changes.
void initRotation(Rotation& r, float degrees)
{
    r.degrees = degrees;
    r.c = std::cos(degrees * kPi / 180.0f);
    r.s = std::sin(degrees * kPi / 180.0f);
}

// Only a delay of one block is used: any other length is a caller's fault.
int initDelay(DelayLine& d, int length)
{
    if (length != kBlock)
        return CODE_DELAY;
    d = DelayLine{};
    d.length = length;
    return CODE_OK;
}

// Two real channels through one complex transform: a goes into the real part, b into the
// imaginary, and the two spectra are separated by the transform's symmetry. Each block is
// windowed together with the previous block (50 % overlap), so n must be one block (256).
int analysePair(PairState& s, const float* a, const float* b, int n, Spectrum& outA, Spectrum& outB)
{
    if (n != kBlock)
        return CODE_FRAME;
    if (!s.fft)
        return CODE_STATE;
    const float* w = halfWindow();
    for (int i = 0; i < kBlock; ++i) {
        s.in[i] = {w[i] * s.histA[i], w[i] * s.histB[i]};
        s.in[kBlock + i] = {w[kBlock - 1 - i] * a[i], w[kBlock - 1 - i] * b[i]};
    }
    std::memcpy(s.histA, a, sizeof s.histA);
    std::memcpy(s.histB, b, sizeof s.histB);
    forward(s.fft, s.in, s.out);
    // X = FFT(a + jb): A_k = (X_k + conj X_-k) / 2, B_k = (X_k - conj X_-k) / 2j.
    outA.re[0] = s.out[0].re;
    outA.im[0] = 0;
    outB.re[0] = s.out[0].im;
    outB.im[0] = 0;
    for (int k = 1; k < kBlock; ++k) {
        const Complex x = s.out[k], m = s.out[kFftSize - k];
        outA.re[k] = 0.5f * (x.re + m.re);
        outA.im[k] = 0.5f * (x.im - m.im);
        outB.re[k] = 0.5f * (x.im + m.im);
        outB.im[k] = 0.5f * (m.re - x.re);
    }
    return CODE_OK;
}

// One channel's spectrum: the previous and this block windowed, transformed; the imaginary input
// stays 0, so only bins 0..255 are kept.
int analyseSingle(SingleState& s, const float* x, int n, Spectrum& out)
{
    if (n != kBlock)
        return CODE_FRAME;
    if (!s.fft)
        return CODE_STATE;
    const float* w = halfWindow();
    for (int i = 0; i < kBlock; ++i) {
        s.in[i] = {w[i] * s.hist[i], 0.0f};
        s.in[kBlock + i] = {w[kBlock - 1 - i] * x[i], 0.0f};
    }
    std::memcpy(s.hist, x, sizeof s.hist);
    forward(s.fft, s.in, s.out);
    for (int k = 0; k < kBlock; ++k) {
        out.re[k] = s.out[k].re;
        out.im[k] = s.out[k].im;
    }
    return CODE_OK;
}

// The inverse of analysePair: both spectra folded into one complex spectrum, transformed back,
// windowed again and overlap-added with the second half kept from the last call.
int synthesisePair(PairState& s, const Spectrum& a, const Spectrum& b, float* outA, float* outB, int n)
{
    if (n != kBlock)
        return CODE_FRAME;
    if (!s.fft)
        return CODE_STATE;
    // conj(Y) with Y_k = A_k + j B_k and Y_-k = conj A_k + j conj B_k; the inverse is then
    // the conjugate of the forward transform, over 512.
    s.in[0] = {a.re[0] - b.im[0], -(a.im[0] + b.re[0])};
    for (int k = 1; k < kBlock; ++k) {
        s.in[k] = {a.re[k] - b.im[k], -(a.im[k] + b.re[k])};
        s.in[kFftSize - k] = {a.re[k] + b.im[k], a.im[k] - b.re[k]};
    }
    s.in[kBlock] = {0.0f, 0.0f};
    forward(s.fft, s.in, s.out);
    const float* w = halfWindow();
    constexpr float scale = 1.0f / kFftSize;
    for (int j = 0; j < kBlock; ++j) {
        outA[j] = s.histA[j] + w[j] * (s.out[j].re * scale);
        outB[j] = s.histB[j] + w[j] * (-s.out[j].im * scale);
    }
    for (int k = 0; k < kBlock; ++k) {
        s.histA[k] = w[kBlock - 1 - k] * (s.out[kBlock + k].re * scale);
        s.histB[k] = w[kBlock - 1 - k] * (-s.out[kBlock + k].im * scale);
    }
    return CODE_OK;
}

// The lowest five bins turn only partly, so DC is left alone and the shift fades in.
int rotate(Rotation& r, float degrees, Spectrum& x, int bins, int rate)
{
    if (bins != kBlock)
        return CODE_FRAME;
    const float* v = lowBinTable(rate);
    if (!v)
        return CODE_STATE;
    degrees = std::clamp(degrees, -90.0f, 90.0f);
    if (degrees != r.degrees)
        initRotation(r, degrees);
    const float c = r.c, s = r.s;
    for (int k = 0; k < 5; ++k) {
        float pc = v[k] * c + (1.0f - v[k]), ps = v[k] * s;
        float re = x.re[k], im = x.im[k];
        x.re[k] = re * pc - im * ps;
        x.im[k] = re * ps + im * pc;
    }
    for (int k = 5; k < kBlock; ++k) {
        float re = x.re[k], im = x.im[k];
        x.re[k] = re * c - im * s;
        x.im[k] = re * s + im * c;
    }
    return CODE_OK;
}

// The LFE low-pass: a second-order Butterworth (bilinear transform, 2.828427 is 2 * sqrt 2) run
// over each of the state's sections in turn, in place. A cutoff outside 40-200 Hz leaves the
// signal untouched.
int lowPassLfe(LowPassState& s, float* x, int n, float cutoff, int rate)
{
    if (n != kBlock)
        return CODE_FRAME;
    if (!(cutoff > 40.0f && cutoff < 200.0f) || rate <= 0)
        return CODE_OK;
    if (cutoff != s.cutoff || float(rate) != s.rate) {
        // Coefficients and memories in double: at 40-200 Hz the poles sit close to 1, and
        // single-precision coefficients alone move the pass-band gain by about 0.1 %.
        double K = 2.0 * std::tan(std::numbers::pi * cutoff / rate);
        double e = 1.0 / (K * K + 2.828427 * K + 4.0);
        s.b0 = K * K * e;
        s.b1 = 2.0 * s.b0;
        s.b2 = s.b0;
        s.a1 = e * (2.0 * K * K - 8.0);
        s.a2 = e * (K * K + 4.0 - 2.828427 * K);
        s.cutoff = cutoff;
        s.rate = float(rate);
    }
    for (int i = 0; i < n; ++i) {
        double y = x[i];
        for (auto& w : s.w) {
            double v = y - s.a1 * w[0] - s.a2 * w[1];
            y = s.b0 * v + s.b1 * w[0] + s.b2 * w[1];
            w[1] = w[0];
            w[0] = v;
        }
        x[i] = float(y);
    }
    return CODE_OK;
}

// Delays the signal by kSlots frames through a ring.
int delay(DelayLine& d, const float* in, float* out, int n)
{
    if (n != kBlock)
        return CODE_FRAME;
    for (int i = 0; i < n; ++i) {
        d.slots[d.position] = in[i];
        if (++d.position == DelayLine::kSlots)
            d.position = 0;
        out[i] = d.slots[d.position];
    }
    return CODE_OK;
}

// A level follower in dB: the output moves towards the input by at most rise per frame upwards and
// fall downwards, rise and fall set so the whole range takes attackMs and releaseMs. The state
// restarts at 0 when any setting changes.
int envelope(Envelope& e, const float* in, float* out, int n, float attackMs, float releaseMs, float lowDb,
             float highDb, float rate)
{
    if (n != kBlock)
        return CODE_FRAME;
    if (rate == 0)
        return CODE_RATE;
    float range = highDb - lowDb;
    if (!(range > 0))
        return CODE_STATE;
    attackMs = std::clamp(attackMs, 0.0f, 5000.0f);
    releaseMs = std::clamp(releaseMs, 0.0f, 5000.0f);
    if (attackMs != e.attack || releaseMs != e.release || lowDb != e.low || highDb != e.high || rate != e.rate) {
        e.attack = attackMs;
        e.release = releaseMs;
        e.low = lowDb;
        e.high = highDb;
        e.rate = rate;
        e.rise = attackMs > 0 ? range / (attackMs * 0.001f * rate) : range;
        e.fall = releaseMs > 0 ? -(range / (releaseMs * 0.001f * rate)) : -range;
        e.value = 0;
    }
    float value = e.value;
    for (int i = 0; i < n; ++i) {
        value += std::clamp(in[i] - value, e.fall, e.rise);
        out[i] = value;
    }
    e.value = value;
    return CODE_OK;
}

// A peak limiter in dB: each sample's level (relative to fullScale, floored at -138 dB) is
// followed by the envelope; above the threshold the gain takes off half the excess (2:1), and
// never lets the level past the ceiling. A hard clip at the ceiling catches what the envelope's
// attack lets through.
int limit(Limiter& l, float* x, int n, float fullScale, float thresholdDb, float ceilingDb, float attackMs,
          float releaseMs, int rate)
{
    if (n != kBlock)
        return CODE_FRAME;
    thresholdDb = std::min(thresholdDb, ceilingDb);
    fullScale = std::max(fullScale, 1.0f / 8388608.0f);
    const float inverse = 1.0f / fullScale;
    for (int i = 0; i < n; ++i)
        l.scratch[i] = 20.0f * fastLog10(std::clamp(std::fabs(x[i]) * inverse, 1.0f / 8388608.0f, 1.0f));
    int r = envelope(l.envelope, l.scratch, l.scratch, n, attackMs, releaseMs, -60.0f, 0.0f, float(rate));
    if (r != CODE_OK)
        return r;
    const float peak = fastExp10(ceilingDb / 20.0f) * fullScale;
    for (int i = 0; i < n; ++i) {
        float level = l.scratch[i], gain = 0;
        if (level > thresholdDb)
            gain = (thresholdDb - level) * 0.5f;
        if (level + gain > ceilingDb)
            gain -= level + gain - ceilingDb;
        gain = std::min(gain, 0.0f);
        float y = gain < 0 ? x[i] * fastExp10(gain / 20.0f) : x[i];
        x[i] = std::clamp(y, -peak, peak);
    }
    return CODE_OK;
}

int addSpectra(const Spectrum& a, const Spectrum& b, Spectrum& out, int n)
{
    if (n != kBlock)
        return CODE_FRAME;
    for (int k = 0; k < n; ++k) {
        out.re[k] = a.re[k] + b.re[k];
        out.im[k] = a.im[k] + b.im[k];
    }
    return CODE_OK;
}

int scaleSpectrum(const Spectrum& a, float k, Spectrum& out, int n)
{
    if (n != kBlock)
        return CODE_FRAME;
    for (int i = 0; i < n; ++i) {
        out.re[i] = a.re[i] * k;
        out.im[i] = a.im[i] * k;
    }
    return CODE_OK;
}

int addScaledSpectrum(const Spectrum& a, float k, Spectrum& inOut, int n)
{
    if (n != kBlock)
        return CODE_FRAME;
    for (int i = 0; i < n; ++i) {
        inOut.re[i] += a.re[i] * k;
        inOut.im[i] += a.im[i] * k;
    }
    return CODE_OK;
}

// Hard clip to +-magnitude.
int clip(float* x, int n, float magnitude)
{
    if (n != kBlock)
        return CODE_FRAME;
    float m = std::fabs(magnitude);
    for (int i = 0; i < n; ++i)
        x[i] = std::clamp(x[i], -m, m);
    return CODE_OK;
}

} // namespace SONO::surround
