#pragma once
#include "audio/core/Plugin.h"

namespace SONO {

// The eighteen built-in effects in registration order. Until each effect is written
// its description makes a plain unit.
int builtinEffectCount();
const DSPDescription* builtinEffectDescription(int index);

} // namespace SONO
