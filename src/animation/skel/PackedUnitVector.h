#pragma once
#include "animation/skel/SkelVector.h"
#include "platform/ByteOrder.h"

#include <atomic>
#include <cstdint>

namespace PackedUnitVectorDetail {
extern float g_scaleTable[8192];
// Set once the table is complete, so decoding pays one load instead of a call_once.
extern std::atomic<bool> g_tableBuilt;
} // namespace PackedUnitVectorDetail

// A unit direction in 16 bits: three sign bits and two coordinates on the plane
// |x| + |y| + |z| = 126 (the third is implied), folded so the first fits in 6 bits.
class PackedUnitVector {
public:
    PackedUnitVector() = default;
    explicit PackedUnitVector(uint16_t value) : m_value(value) {}

    void Encode(const SkelVector& v);
    // Inline: meshes decode one per normal and tangent.
    void Decode(SkelVector& out) const
    {
        using namespace PackedUnitVectorDetail;
        if (!g_tableBuilt.load(std::memory_order_acquire))
            BuildScaleTable();
        // Branch-free: the folds and signs of real normals are unpredictable.
        int a = (m_value & 0x1F80) >> 7;
        int b = m_value & 0x7F;
        const int fold = -int(a + b >= 127);
        a = (a & ~fold) | ((127 - a) & fold);
        b = (b & ~fold) | ((127 - b) & fold);
        const float s = g_scaleTable[m_value & 0x1FFF];
        const uint32_t v = m_value;
        out.x = vossik::BitsToFloat(vossik::FloatToBits(float(a) * s) ^ ((v & 0x8000u) << 16));
        out.y = vossik::BitsToFloat(vossik::FloatToBits(float(b) * s) ^ ((v & 0x4000u) << 17));
        out.z = vossik::BitsToFloat(vossik::FloatToBits(float(126 - a - b) * s) ^ ((v & 0x2000u) << 18));
    }
    uint16_t GetValue() const { return m_value; }

    // Builds the 8192-entry scale table once per process; later calls do nothing.
    static void BuildScaleTable();
    static float GetScale(int index);

private:
    uint16_t m_value = 0;
};
