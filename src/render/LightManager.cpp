#include "render/LightManager.h"

#include "render/RenderObject.h"

namespace vossik {

void LIGHTMANAGER::SelectLightsForObject(RENDEROBJECT* object)
{
    ++objectSelections;
    // No light in the table reaches anything yet.
    object->lightBits = 0;
    object->ambientSum = 0;
}

} // namespace vossik
