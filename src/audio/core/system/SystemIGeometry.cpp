// The system's occlusion geometry: the geometry manager made with the first geometry, and its
// release.
#include "audio/core/system/SystemI.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/geometry/GeometryMgr.h"

#include <new>

namespace SONO {

Result SystemI::createGeometry(int maxPolygons, int maxVertices, GeometryObject** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    if (!geometry_) {
        void* p = SONO_ALLOC(sizeof(GeometryMgr));
        if (!p)
            return ERR_MEMORY;
        geometry_ = new (p) GeometryMgr(this, (initFlags_ & INIT_GEOMETRY_USECLOSEST) != 0);
    }
    return geometry_->createGeometry(maxPolygons, maxVertices, out);
}

void SystemI::releaseGeometry()
{
    if (!geometry_)
        return;
    geometry_->~GeometryMgr();
    SONO_FREE(geometry_);
    geometry_ = nullptr;
}

} // namespace SONO
