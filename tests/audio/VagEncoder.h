#pragma once
// A small VAG ADPCM encoder for fixtures: per 28-sample block, the predictor and shift
// whose decode (the decoder's own float arithmetic) comes closest to the source.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vagtest {

const float kCoefficients[5][2] = {
    {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}, {1.90625f, -0.9375f}};

struct History {
    float h1 = 0, h2 = 0;
};

// Encodes one block of 28 samples into 16 bytes; history follows the decoder.
inline void encodeBlock(const int16_t* source, History* h, uint8_t* out)
{
    double bestError = -1;
    int bestP = 0, bestS = 0;
    for (int p = 0; p < 5; ++p)
        for (int s = 0; s <= 12; ++s) {
            History t = *h;
            double error = 0;
            for (int i = 0; i < 28; ++i) {
                const float predicted = t.h1 * kCoefficients[p][0] + t.h2 * kCoefficients[p][1];
                long n = std::lround((source[i] - predicted) / double(1 << (12 - s)));
                n = n < -8 ? -8 : (n > 7 ? 7 : n);
                const int v = int(int16_t(uint16_t(uint32_t(n) << 12))) >> s;
                const float x = float(v) + t.h1 * kCoefficients[p][0] + t.h2 * kCoefficients[p][1];
                t.h2 = t.h1;
                t.h1 = x;
                error += (x - source[i]) * double(x - source[i]);
            }
            if (bestError < 0 || error < bestError) {
                bestError = error;
                bestP = p;
                bestS = s;
            }
        }
    out[0] = uint8_t(bestP << 4 | bestS);
    out[1] = 0;
    for (int i = 0; i < 14; ++i)
        out[2 + i] = 0;
    for (int i = 0; i < 28; ++i) {
        const float predicted = h->h1 * kCoefficients[bestP][0] + h->h2 * kCoefficients[bestP][1];
        long n = std::lround((source[i] - predicted) / double(1 << (12 - bestS)));
        n = n < -8 ? -8 : (n > 7 ? 7 : n);
        out[2 + i / 2] |= uint8_t((uint32_t(n) & 0xF) << ((i & 1) * 4));
        const int v = int(int16_t(uint16_t(uint32_t(n) << 12))) >> bestS;
        const float x = float(v) + h->h1 * kCoefficients[bestP][0] + h->h2 * kCoefficients[bestP][1];
        h->h2 = h->h1;
        h->h1 = x;
    }
}

// Whole blocks of mono samples (the tail padded with silence).
inline std::vector<uint8_t> encode(std::vector<int16_t> pcm)
{
    pcm.resize((pcm.size() + 27) / 28 * 28, 0);
    std::vector<uint8_t> out(pcm.size() / 28 * 16);
    History h;
    for (size_t b = 0; b * 28 < pcm.size(); ++b)
        encodeBlock(&pcm[b * 28], &h, &out[b * 16]);
    return out;
}

// The 48-byte big-endian header and the blocks.
inline std::vector<uint8_t> file(const std::vector<uint8_t>& blocks, uint32_t rate)
{
    std::vector<uint8_t> f(48, 0);
    f[0] = 'V', f[1] = 'A', f[2] = 'G', f[3] = 'p';
    f[7] = 0x20;
    const uint32_t size = uint32_t(blocks.size());
    for (int k = 0; k < 4; ++k) {
        f[12 + k] = uint8_t(size >> (24 - 8 * k));
        f[16 + k] = uint8_t(rate >> (24 - 8 * k));
    }
    f.insert(f.end(), blocks.begin(), blocks.end());
    return f;
}

} // namespace vagtest
