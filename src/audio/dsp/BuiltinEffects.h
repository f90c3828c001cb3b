#pragma once
#include "audio/core/system/Plugin.h"

namespace SONO {

// The eighteen built-in effects in registration order. Those still without code of their
// own (pitch shifter) describe a plain unit under their name and type.
int builtinEffectCount();
const DSPDescription* builtinEffectDescription(int index);

} // namespace SONO
