#pragma once
#include <cstdint>
#include <mutex>
#include "audio/api/SonoResult.h"

namespace SONO {

// The process-wide spectrum analyser behind the channels' spectrum queries: a radix-2 FFT
// of up to 16384 points in place in its own work buffer, with sines and cosines from one
// quarter-wave table (32768 steps per period). Made on first use, freed with the last system.
// Queries of every system and thread share it: hold lock() from filling scratch() to the
// end of getSpectrum.
class DSPFFT {
public:
    static constexpr int kMaxSize = 16384;
    static constexpr int kTableSize = 8192;

    enum Window {
        WINDOW_RECT = 0,            // also any unknown value
        WINDOW_TRIANGLE = 1,
        WINDOW_HAMMING = 2,
        WINDOW_HANNING = 3,
        WINDOW_BLACKMAN = 4,
        WINDOW_BLACKMAN_HARRIS = 5,
    };

    static DSPFFT* create(); // null when out of memory
    static void release(DSPFFT* fft);

    // cos(2 pi x), x in periods, from the table.
    float cosLookup(float x) const;
    float window(int window, int i, int n) const;

    // n / 2 magnitudes min(1, 2.5 |X[k]| / n) of the window times n frames of one channel of
    // an interleaved ring, read from frame start on and wrapping at ringFrames. n is a power
    // of two from 2 to kMaxSize, checked by the caller.
    Result getSpectrum(const float* ring, int start, int ringFrames, float* out, int n, int channel, int channels,
                       int window);
    // The forward DFT of the first 2^log2n work values, in place, bins in bit-reversed order.
    void process(int log2n);

    std::mutex& lock() { return lock_; }
    float* scratch() { return scratch_; } // kMaxSize floats for a caller's copy of its frames

private:
    DSPFFT();
    struct Complex {
        float re, im;
    };
    float table_[kTableSize]; // first: cos of i quarter periods / 8192
    Complex work_[kMaxSize];
    float scratch_[kMaxSize];
    std::mutex lock_; // guards work_ and scratch_: one transform at a time, by any mixer of the process
};

} // namespace SONO
