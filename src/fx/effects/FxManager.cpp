// The effect kind ("FXFX"): effect templates and their playing copies.
#include "fx/effects/FxManager.h"

namespace vossik {

FXMANAGER::FXMANAGER()
{
    hasTemplateFile = true;
    SetTemplateFileName("FX");
}

} // namespace vossik
