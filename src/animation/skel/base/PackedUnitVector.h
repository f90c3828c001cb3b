#pragma once
#include "animation/skel/base/SkelVector.h"
#include "platform/ByteOrder.h"

#include <atomic>
#include <cstdint>

namespace PackedUnitVectorDetail {
extern float g_scaleTable[8192];
// The decoded magnitudes (a * s, b * s, c * s) per 13-bit index, built with the scale table.
extern float g_componentTable[8192][3];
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
        // One lookup and three sign flips, no branches: the signs of real normals are unpredictable.
        const float* c = g_componentTable[m_value & 0x1FFF];
        const uint32_t v = m_value;
        out.x = vossik::BitsToFloat(vossik::FloatToBits(c[0]) ^ ((v & 0x8000u) << 16));
        out.y = vossik::BitsToFloat(vossik::FloatToBits(c[1]) ^ ((v & 0x4000u) << 17));
        out.z = vossik::BitsToFloat(vossik::FloatToBits(c[2]) ^ ((v & 0x2000u) << 18));
    }
    uint16_t GetValue() const { return m_value; }

    // Builds the 8192-entry scale table once per process; later calls do nothing.
    static void BuildScaleTable();
    static float GetScale(int index);

private:
    uint16_t m_value = 0;
};
