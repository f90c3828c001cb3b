#pragma once

namespace SONO {

// FFT work area shared by every system: 0x28000 bytes with an 8,192-entry quarter-wave table.
class SharedFFT {
public:
    static constexpr unsigned kBytes = 0x28000;
    static constexpr int kTableSize = 8192;

    static SharedFFT* create();
    static void release(SharedFFT* fft);

    float* table() { return reinterpret_cast<float*>(this); }
};

} // namespace SONO
