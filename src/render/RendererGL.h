#pragma once
#include "render/Renderer.h"

namespace vossik {

// The renderer of our graphics layer (SDL2 window; OpenGL and recording device back ends).
class RENDERERGL : public RENDERER {};

} // namespace vossik
