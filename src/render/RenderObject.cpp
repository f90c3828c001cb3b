/*
 * Keeps a copy of the given box, transformed by the matrix, and flags the bounds as present.
 */
#include "render/RenderObject.h"

namespace vossik {

void RENDEROBJECT::SetBounds(const BOUNDSBOX& box, const MATRIX4& matrix)
{
    bounds = box;
    bounds.Transform(matrix);
    flags |= kHasBounds;
}

} // namespace vossik
