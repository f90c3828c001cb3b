/*
 * Makes the effect manager use a template file, named "FX".
 */
#include "fx/FxManager.h"

namespace vossik {

FXMANAGER::FXMANAGER()
{
    hasTemplateFile = true;
    SetTemplateFileName("FX");
}

} // namespace vossik
