#pragma once
#include <cstdint>

class SkelVector;

// A unit direction in 16 bits: three sign bits and two coordinates on the plane
// |x| + |y| + |z| = 126 (the third is implied), folded so the first fits in 6 bits.
class PackedUnitVector {
public:
    PackedUnitVector() = default;
    explicit PackedUnitVector(uint16_t value) : m_value(value) {}

    void Encode(const SkelVector& v);
    void Decode(SkelVector& out) const;
    uint16_t GetValue() const { return m_value; }

    // Builds the 8192-entry scale table once per process; later calls do nothing.
    static void BuildScaleTable();
    static float GetScale(int index);

private:
    uint16_t m_value = 0;
};
