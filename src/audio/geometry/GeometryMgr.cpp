// How much of a 3D sound polygon geometry blocks between two points: a direct and a reverb
// occlusion, 0 (free) to 1 (blocked).
#include "audio/geometry/GeometryMgr.h"
#include "audio/geometry/GeometryObject.h"
#include "audio/geometry/OcclusionThread.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/SonoMemoryManager.h"

#include <algorithm>
#include <new>

namespace SONO {

namespace {

// The state of one occlusion query: the transmissions so far (1 passes all), whether only the
// most blocking polygon counts, and the geometry whose tree is being walked.
struct Query {
    float direct = 1.0f; // transmissions
    float reverb = 1.0f;
    bool useClosest = false;
    const GeometryObject* geometry = nullptr;
};

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

} // namespace

// The thread goes before the geometries: a pass in flight reads them. Each geometry's release
// takes it out of geometries_, so the loop walks a copy.
GeometryMgr::GeometryMgr(SystemI* system, bool useClosest) : system_(system), useClosest_(useClosest) {}

GeometryMgr::~GeometryMgr()
{
    if (thread_) {
        thread_->release();
        thread_ = nullptr;
    }
    std::vector<GeometryObject*> left = geometries_;
    for (GeometryObject* g : left)
        g->release();
}

// Makes an empty geometry with room for maxPolygons polygons and maxVertices vertices; the caller
// releases it, and the manager releases any left at its own end.
Result GeometryMgr::createGeometry(int maxPolygons, int maxVertices, GeometryObject** out)
{
    if (!out || maxPolygons < 1 || maxVertices < 3)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    void* p = SONO_ALLOC(sizeof(GeometryObject));
    if (!p)
        return ERR_MEMORY;
    std::lock_guard<std::recursive_mutex> g(lock_);
    GeometryObject* geometry = new (p) GeometryObject(this, maxPolygons, maxVertices);
    geometries_.push_back(geometry);
    *out = geometry;
    return RESULT_OK;
}

// A geometry leaves the world tree and the change list; changes_ tells cached answers to go.
void GeometryMgr::removeGeometry(GeometryObject* g)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (g->worldSlot_ >= 0)
        world_.remove(g->worldSlot_);
    geometries_.erase(std::remove(geometries_.begin(), geometries_.end(), g), geometries_.end());
    changed_.erase(std::remove(changed_.begin(), changed_.end(), g), changed_.end());
    ++changes_;
}

// Called under the manager's lock by a geometry whose polygons or transform changed; a geometry
// is listed once however often it changes before the next query.
void GeometryMgr::geometryChanged(GeometryObject* g)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!g->changed_) {
        g->changed_ = true;
        changed_.push_back(g);
    }
    ++changes_;
}

// Brings the changed geometries' trees and world boxes up to date and moves their boxes in the
// world tree: an empty geometry leaves it, a first polygon enters it. Caller holds the lock.
void GeometryMgr::updateGeometries()
{
    for (GeometryObject* g : changed_) {
        g->bringUpToDate();
        g->changed_ = false;
        const bool empty = g->tree_.itemCount() == 0;
        if (empty && g->worldSlot_ >= 0) {
            world_.remove(g->worldSlot_);
            g->worldSlot_ = -1;
        } else if (!empty && g->worldSlot_ < 0) {
            g->worldSlot_ = world_.add(g->worldBox_, g);
        } else if (!empty) {
            world_.setBox(g->worldSlot_, g->worldBox_);
        }
    }
    changed_.clear();
}

Result GeometryMgr::getOcclusion(const float from[3], const float to[3], float* direct, float* reverb)
{
    if (!from || !to)
        return ERR_INVALID_PARAM;
    Query q;
    // The system's flag as it stands: geometry may come before the system's init.
    q.useClosest = system_ ? (system_->initFlags() & INIT_GEOMETRY_USECLOSEST) != 0 : useClosest_;
    {
        std::lock_guard<std::recursive_mutex> l(lock_);
        updateGeometries();
        world_.testLine(worldHit, &q, from, to);
    }
    if (direct)
        *direct = 1.0f - q.direct;
    if (reverb)
        *reverb = 1.0f - q.reverb;
    return RESULT_OK;
}

// A geometry's box is crossed: walk its own tree with the segment in its frame.
bool GeometryMgr::worldHit(void* item, void* user, const float from[3], const float to[3])
{
    const GeometryObject* g = static_cast<const GeometryObject*>(item);
    Query* q = static_cast<Query*>(user);
    float a[3], b[3];
    g->worldToLocal(from, a);
    g->worldToLocal(to, b);
    q->geometry = g;
    return const_cast<GeometryObject*>(g)->tree_.testLine(polygonHit, q, a, b);
}

// Steps: the end points' plane distances; the crossing point when the segment goes through
// the plane from the front (or either way for a double-sided polygon); inside every edge;
// then the polygon's share of the transmissions.
// A polygon's plane is crossed only when the end points lie strictly on opposite sides; a
// one-sided polygon blocks only a segment that enters from its front.
bool GeometryMgr::polygonHit(void* item, void* user, const float from[3], const float to[3])
{
    const GeometryObject::Polygon& p = *static_cast<const GeometryObject::Polygon*>(item);
    Query* q = static_cast<Query*>(user);
    if (p.countAndFlags & GeometryObject::POLYGON_DEGENERATE)
        return true;
    const float ds = dot(p.normal, from) - p.distance;
    const float de = dot(p.normal, to) - p.distance;
    if ((ds >= 0.0f && de >= 0.0f) || (ds <= 0.0f && de <= 0.0f))
        return true;
    if (!(ds > 0.0f) && !(p.countAndFlags & GeometryObject::POLYGON_DOUBLE_SIDED))
        return true;
    const float t = ds / (ds - de);
    const float at[3] = {from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t, from[2] + (to[2] - from[2]) * t};
    const uint32_t n = p.countAndFlags & GeometryObject::POLYGON_COUNT_MASK;
    for (uint32_t i = 0; i < n; ++i) {
        const float* v = q->geometry->vertex(p.firstVertex + i);
        const float* w = q->geometry->vertex(p.firstVertex + (i + 1 == n ? 0 : i + 1));
        const float e[3] = {w[0] - v[0], w[1] - v[1], w[2] - v[2]};
        // n x e points into a counter-clockwise polygon.
        const float inward[3] = {p.normal[1] * e[2] - p.normal[2] * e[1], p.normal[2] * e[0] - p.normal[0] * e[2],
                                 p.normal[0] * e[1] - p.normal[1] * e[0]};
        const float rel[3] = {at[0] - v[0], at[1] - v[1], at[2] - v[2]};
        if (dot(rel, inward) < 0.0f)
            return true;
    }
    // Stop walking once both transmissions are below kStopTransmission: further polygons cannot
    // make the answer noticeably different.
    const float direct = 1.0f - p.directOcclusion, reverb = 1.0f - p.reverbOcclusion;
    if (q->useClosest) {
        if (q->direct > direct || (q->direct == direct && q->reverb > reverb)) {
            q->direct = direct;
            q->reverb = reverb;
        }
    } else {
        q->direct *= direct;
        q->reverb *= reverb;
    }
    return !(q->direct < kStopTransmission && q->reverb < kStopTransmission);
}

OcclusionThread* GeometryMgr::occlusionThread()
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!thread_) {
        void* p = SONO_ALLOC(sizeof(OcclusionThread));
        if (!p)
            return nullptr;
        thread_ = new (p) OcclusionThread(this, system_);
    }
    return thread_;
}

} // namespace SONO
