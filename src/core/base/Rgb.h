#pragma once
#include <cstdint>

namespace vossik {

// A colour as scripts and attributes carry it: three bytes, red first.
struct RGB {
    uint8_t r = 0, g = 0, b = 0;

    constexpr RGB() = default;
    constexpr RGB(uint8_t r_, uint8_t g_, uint8_t b_) : r(r_), g(g_), b(b_) {}
    bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
};

} // namespace vossik
