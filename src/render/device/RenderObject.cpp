// Anything the renderer draws. It joins a z-sort bucket of the render queue when it becomes
// drawable and leaves it when it stops; the derived class stores the key.
#include "render/device/RenderObject.h"

namespace vossik {

void RENDEROBJECT::SetBounds(const BOUNDSBOX& box, const MATRIX4& matrix)
{
    bounds = box;
    bounds.Transform(matrix);
    flags |= kHasBounds;
}

} // namespace vossik
