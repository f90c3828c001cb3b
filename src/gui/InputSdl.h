#pragma once
#include "gui/Input.h"

namespace vossik {

// Input of our platform layer: keyboard and mouse arrive as window messages; game controllers
// are read through SDL.
class INPUTSDL : public INPUT {};

} // namespace vossik
