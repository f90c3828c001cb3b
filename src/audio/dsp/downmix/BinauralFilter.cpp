#include "audio/dsp/downmix/BinauralFilter.h"

#include "audio/core/base/SonoMemoryManager.h"

#include <cmath>
#include <numbers>

namespace SONO {

void BinauralFilterPair::destroy(BinauralFilterPair* pair)
{
    if (!pair)
        return;
    if (pair->left.delay)
        SONO_FREE(pair->left.delay);
    if (pair->right.delay)
        SONO_FREE(pair->right.delay);
    SONO_FREE(pair);
}

// A second-order Butterworth low-pass at f Hz for 48 kHz (bilinear transform with prewarping);
// every section gets the same coefficients, so the sections in series steepen the slope.
BinauralCrossover::BinauralCrossover(float g, float f) : gain(g), frequency(f)
{
    const double pi = std::numbers::pi;
    const double K = 1.0 / std::tan(pi * f / 48000.0);
    const double A = K * std::sqrt(2.0), B = K * K;
    const double c = 1.0 / (A + 1.0 + B);
    for (Section& s : sections) {
        s.b0 = float(c);
        s.b1 = float(2 * c);
        s.b2 = float(c);
        s.a1 = float(2 * c * (1 - B));
        s.a2 = float(c * (B + 1 - A));
    }
}

} // namespace SONO
