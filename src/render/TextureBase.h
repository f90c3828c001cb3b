#pragma once
// The device texture a texture template currently shows (2D, cube, volume or render target).
// The least the renderer needs to bind one: its size; the graphics layer derives and holds the
// device objects. Owned by its template.
#include <cstdint>

namespace vossik {

class TEXTUREBASE {
public:
    virtual ~TEXTUREBASE() = default;
    uint32_t width = 0;
    uint32_t height = 0;
};

} // namespace vossik
