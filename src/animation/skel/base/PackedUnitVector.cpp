// A unit direction in 16 bits: three sign bits and two coordinates on the plane |x| + |y| + |z| =
// 126 (the third is implied), folded so the first fits in 6 bits.
#include "animation/skel/base/PackedUnitVector.h"

#include "animation/skel/base/SkelVector.h"
#include "platform/ByteOrder.h"

#include <cmath>
#include <atomic>
#include <mutex>

namespace PackedUnitVectorDetail {
// Built once on first use by any thread: per 13-bit index the reciprocal length and the unit
// components. The flag lets later calls skip the once_flag.
float g_scaleTable[8192];
float g_componentTable[8192][3];
std::atomic<bool> g_tableBuilt{false};
} // namespace PackedUnitVectorDetail

namespace {
using PackedUnitVectorDetail::g_componentTable;
using PackedUnitVectorDetail::g_scaleTable;
using PackedUnitVectorDetail::g_tableBuilt;
std::once_flag g_tableOnce;

// Indices with a + b of 127 or more stand for the mirrored point (127 - a, 127 - b): the fold
// that lets a fit in 6 bits.
void Unfold(int& a, int& b)
{
    if (a + b >= 127) {
        a = 127 - a;
        b = 127 - b;
    }
}
} // namespace

void PackedUnitVector::BuildScaleTable()
{
    if (g_tableBuilt.load(std::memory_order_acquire))
        return;
    std::call_once(g_tableOnce, [] {
        for (int i = 0; i < 8192; ++i) {
            int a = i >> 7;
            int b = i & 0x7F;
            Unfold(a, b);
            const int c = 126 - a - b;
            const float sum = float(a * a + (c * c + b * b));
            const float root = std::sqrt(sum);
            const float scale = 1.0f / root;
            g_scaleTable[i] = scale;
            g_componentTable[i][0] = float(a) * scale;
            g_componentTable[i][1] = float(b) * scale;
            g_componentTable[i][2] = float(c) * scale;
        }
        g_tableBuilt.store(true, std::memory_order_release);
    });
}

float PackedUnitVector::GetScale(int index)
{
    BuildScaleTable();
    return g_scaleTable[index & 0x1FFF];
}

// Signs into bits 15-13, then the magnitudes scaled so they sum to 126 and truncated; the third
// coordinate is implied by the sum.
void PackedUnitVector::Encode(const SkelVector& v)
{
    m_value = 0;
    float x = v.x, y = v.y, z = v.z;
    uint16_t value = 0;
    if (x < 0.0f) {
        value |= 0x8000;
        x = -x;
    }
    if (y < 0.0f) {
        value |= 0x4000;
        y = -y;
    }
    if (z < 0.0f) {
        value |= 0x2000;
        z = -z;
    }
    const double sum = double(x) + double(y) + double(z);
    // The zero vector, and anything that is not a finite direction, packs as 0.
    if (!(sum > 0.0) || !std::isfinite(sum))
        return;
    const float s = float(126.0 / sum);
    int ai = int(double(x) * double(s));
    int bi = int(double(y) * double(s));
    if (ai >= 64) {
        ai = 127 - ai;
        bi = 127 - bi;
    }
    m_value = uint16_t(value | ((ai << 7) & 0x1F80) | (bi & 0x7F));
}
