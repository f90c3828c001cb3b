#pragma once
// The surround encoder's building blocks: 512-point short-time transforms at 50 % overlap over
// 256-frame blocks, per-bin rotations, a low-pass for the LFE, delay lines and a limiter.
// Every routine takes the block length and refuses anything but 256.

struct kiss_fft_state;

namespace SONO::surround {

constexpr int kBlock = 256;
constexpr int kFftSize = 512;

enum Code : int {
    CODE_OK = 0,
    CODE_DELAY = -101, // a delay line failed to initialise
    CODE_RATE = -102,  // unsupported sample rate, or an envelope with rate 0
    CODE_MODE = -103,  // unsupported mode
    CODE_FRAME = -104, // block length other than 256, or fewer than 5 bins
    CODE_STATE = -105, // missing state, unsupported rate in a rotation, empty envelope range
};

struct Complex {
    float re, im;
};

// Bins 0 ... 255 of one real channel.
struct Spectrum {
    float re[kBlock];
    float im[kBlock];
};

// sin(pi (n + 0.5) / 512) for n < 256: the rising half of the sine window.
const float* halfWindow();

// Table and bit-pattern approximations the limiter uses instead of library calls. fastLog2
// wants a positive finite x.
float fastLog2(float x);
float fastLog10(float x);
float fastExp2(float v);
float fastExp10(float v);

// Two real channels through one complex transform.
struct PairState {
    kiss_fft_state* fft = nullptr;
    float histA[kBlock] = {};
    float histB[kBlock] = {};
    Complex in[kFftSize] = {};
    Complex out[kFftSize] = {};
};

struct SingleState {
    kiss_fft_state* fft = nullptr;
    float hist[kBlock] = {};
    Complex in[kFftSize] = {};
    Complex out[kFftSize] = {};
};

struct Rotation {
    float degrees = 0, c = 1, s = 0;
};

struct LowPassState {
    float cutoff = -1, rate = -1;
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double w[2][2] = {}; // w1, w2 of each section
};

struct Envelope {
    float attack = -1, release = -1, low = 0, high = 0, rate = 0;
    float rise = 0, fall = 0, value = 0;
};

struct Limiter {
    Envelope envelope;
    float scratch[kBlock] = {};
};

struct DelayLine {
    static constexpr int kSlots = kBlock + 1;
    float slots[kSlots] = {};
    int position = 0;
    int length = 0;
};

void initPair(PairState& s, kiss_fft_state* fft);
void initSingle(SingleState& s, kiss_fft_state* fft);
void initRotation(Rotation& r, float degrees);
int initDelay(DelayLine& d, int length);

int analysePair(PairState& s, const float* a, const float* b, int n, Spectrum& outA, Spectrum& outB);
int analyseSingle(SingleState& s, const float* x, int n, Spectrum& out);
int synthesisePair(PairState& s, const Spectrum& a, const Spectrum& b, float* outA, float* outB, int n);

// Multiplies the spectrum by e^(j degrees), degrees clamped to +-90; the five lowest bins only
// partly, by the rate's table. Rates other than 32, 44.1 and 48 kHz have no table: CODE_STATE.
int rotate(Rotation& r, float degrees, Spectrum& x, int bins, int rate);
// Two Butterworth sections in series at the cutoff, in place; only for 40 < cutoff < 200 Hz.
int lowPassLfe(LowPassState& s, float* x, int n, float cutoff, int rate);
int delay(DelayLine& d, const float* in, float* out, int n);
int envelope(Envelope& e, const float* in, float* out, int n, float attackMs, float releaseMs, float lowDb,
             float highDb, float rate);
// The 2:1 compressor above the threshold with a hard ceiling; levels relative to fullScale.
int limit(Limiter& l, float* x, int n, float fullScale, float thresholdDb, float ceilingDb, float attackMs,
          float releaseMs, int rate);

// Whole-array operations the kernels are written in.
int addSpectra(const Spectrum& a, const Spectrum& b, Spectrum& out, int n);
int scaleSpectrum(const Spectrum& a, float k, Spectrum& out, int n);
int addScaledSpectrum(const Spectrum& a, float k, Spectrum& inOut, int n); // inOut += k a
int clip(float* x, int n, float magnitude);

} // namespace SONO::surround
