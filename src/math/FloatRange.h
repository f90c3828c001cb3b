#pragma once

namespace vossik {

struct FLOATRANGE {
    float min = 0.0f;
    float max = 0.0f;

    // min + Random15() / 32767 x (max - min); a range that is empty or reversed gives min
    // without drawing.
    float GetRandom() const;
};

} // namespace vossik
