// A set of convex polygons with its own position, rotation and scale, made through
// GeometryMgr::createGeometry. Vertices are in the geometry's own frame.
#include "audio/geometry/GeometryObject.h"
#include "audio/geometry/GeometryMgr.h"
#include "audio/core/base/SonoMemoryManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace SONO {

namespace {

void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Scales v to unit length; false (v unchanged) for a zero, tiny or not-finite length.
bool normalise(float v[3])
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(l > 0.0f))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
    return true;
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace

// The limits are fixed at creation: the polygon and vertex lists never grow past them.
GeometryObject::GeometryObject(GeometryMgr* manager, int maxPolygons, int maxVertices)
    : manager_(manager), maxPolygons_(maxPolygons), maxVertices_(maxVertices)
{
}

// Tells the manager that the world tree needs this geometry's box again.
void GeometryObject::markChanged() { manager_->geometryChanged(this); }

// Every value is checked before the manager's lock is taken. The plane and box are worked out
// lazily, at the next query.
Result GeometryObject::addPolygon(float directOcclusion, float reverbOcclusion, bool doubleSided, int numVertices,
                                  const float* vertices, int* index)
{
    if (!vertices || numVertices < 3 || numVertices > int(POLYGON_COUNT_MASK) || !(directOcclusion >= 0.0f) ||
        directOcclusion > 1.0f || !(reverbOcclusion >= 0.0f) || reverbOcclusion > 1.0f)
        return ERR_INVALID_PARAM;
    for (int i = 0; i < numVertices; ++i)
        if (!finite3(vertices + 3 * i))
            return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> g(manager_->lock_);
    if (int(polygons_.size()) >= maxPolygons_ || int(vertices_.size() / 3) + numVertices > maxVertices_)
        return ERR_INVALID_PARAM;
    Polygon p;
    p.countAndFlags = uint32_t(numVertices) | (doubleSided ? uint32_t(POLYGON_DOUBLE_SIDED) : 0u);
    p.directOcclusion = directOcclusion;
    p.reverbOcclusion = reverbOcclusion;
    p.firstVertex = uint32_t(vertices_.size() / 3);
    vertices_.insert(vertices_.end(), vertices, vertices + 3 * numVertices);
    polygons_.push_back(p);
    changedPolygons_.push_back(int(polygons_.size()) - 1);
    if (index)
        *index = int(polygons_.size()) - 1;
    markChanged();
    return RESULT_OK;
}

Result GeometryObject::setPosition(const float position[3])
{
    if (!position || !finite3(position))
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> g(manager_->lock_);
    std::copy(position, position + 3, position_);
    markChanged();
    return RESULT_OK;
}

// An orthonormal frame: right = up x forward, then up again as forward x right.
Result GeometryObject::setRotation(const float forward[3], const float up[3])
{
    if (!forward || !up || !finite3(forward) || !finite3(up))
        return ERR_INVALID_PARAM;
    float f[3] = {forward[0], forward[1], forward[2]};
    float u[3] = {up[0], up[1], up[2]};
    float r[3];
    if (!normalise(f))
        return ERR_INVALID_PARAM;
    cross(u, f, r);
    if (!normalise(r))
        return ERR_INVALID_PARAM;
    cross(f, r, u); // up made square to forward
    std::lock_guard<std::recursive_mutex> g(manager_->lock_);
    for (int i = 0; i < 3; ++i) {
        axis_[0][i] = r[i];
        axis_[1][i] = u[i];
        axis_[2][i] = f[i];
    }
    markChanged();
    return RESULT_OK;
}

Result GeometryObject::setScale(const float scale[3])
{
    if (!scale || !finite3(scale) || !(scale[0] > 0.0f) || !(scale[1] > 0.0f) || !(scale[2] > 0.0f))
        return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> g(manager_->lock_);
    std::copy(scale, scale + 3, scale_);
    markChanged();
    return RESULT_OK;
}

// Leaves the manager's tree before the memory goes; the caller's pointer is dead after this.
Result GeometryObject::release()
{
    manager_->removeGeometry(this);
    this->~GeometryObject();
    SONO_FREE(this);
    return RESULT_OK;
}

void GeometryObject::localToWorld(const float local[3], float world[3]) const
{
    for (int i = 0; i < 3; ++i)
        world[i] = position_[i] + axis_[0][i] * scale_[0] * local[0] + axis_[1][i] * scale_[1] * local[1] +
                   axis_[2][i] * scale_[2] * local[2];
}

// World to local: the inverse of localToWorld, as the axes are orthonormal.
void GeometryObject::worldToLocal(const float world[3], float local[3]) const
{
    const float d[3] = {world[0] - position_[0], world[1] - position_[1], world[2] - position_[2]};
    for (int a = 0; a < 3; ++a)
        local[a] = (axis_[a][0] * d[0] + axis_[a][1] * d[1] + axis_[a][2] * d[2]) / scale_[a];
}

// Newell's rule over the fan from the first vertex; a zero normal has no area.
void GeometryObject::polygonPlane(Polygon& p)
{
    // The plane's normal is the sum of the fan triangles' cross products (twice the area), so a
    // polygon bent slightly out of its plane still gets its average normal.
    const uint32_t n = p.countAndFlags & POLYGON_COUNT_MASK;
    const float* v0 = vertex(p.firstVertex);
    float sum[3] = {0, 0, 0};
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const float* a = vertex(p.firstVertex + i);
        const float* b = vertex(p.firstVertex + i + 1);
        const float e1[3] = {a[0] - v0[0], a[1] - v0[1], a[2] - v0[2]};
        const float e2[3] = {b[0] - v0[0], b[1] - v0[1], b[2] - v0[2]};
        float c[3];
        cross(e1, e2, c);
        for (int k = 0; k < 3; ++k)
            sum[k] += c[k];
    }
    p.countAndFlags &= ~uint32_t(POLYGON_DEGENERATE);
    if (!normalise(sum)) {
        p.countAndFlags |= POLYGON_DEGENERATE;
        sum[0] = sum[1] = sum[2] = 0.0f;
    }
    std::copy(sum, sum + 3, p.normal);
    p.distance = sum[0] * v0[0] + sum[1] * v0[1] + sum[2] * v0[2];
}

// Steps: planes and boxes of the changed polygons (each box widened by 1% of its largest
// extent, so a polygon in an axis plane still has a box with volume); then the world box
// from the local one through the transform.
void GeometryObject::bringUpToDate()
{
    for (int index : changedPolygons_) {
        Polygon& p = polygons_[size_t(index)];
        polygonPlane(p);
        if (p.slot >= 0)
            tree_.remove(p.slot);
        p.slot = -1;
        if (p.countAndFlags & POLYGON_DEGENERATE)
            continue;
        GeometryBox box;
        const uint32_t n = p.countAndFlags & POLYGON_COUNT_MASK;
        for (int a = 0; a < 3; ++a)
            box.min[a] = box.max[a] = vertex(p.firstVertex)[a];
        for (uint32_t i = 1; i < n; ++i)
            for (int a = 0; a < 3; ++a) {
                box.min[a] = std::min(box.min[a], vertex(p.firstVertex + i)[a]);
                box.max[a] = std::max(box.max[a], vertex(p.firstVertex + i)[a]);
            }
        float largest = 0.0f;
        for (int a = 0; a < 3; ++a)
            largest = std::max(largest, box.max[a] - box.min[a]);
        for (int a = 0; a < 3; ++a) {
            box.min[a] -= largest * 0.01f;
            box.max[a] += largest * 0.01f;
        }
        p.slot = tree_.add(box, &p);
    }
    changedPolygons_.clear();
    // Polygons may have moved in memory as the list grew: hand the tree their addresses again.
    for (Polygon& p : polygons_)
        if (p.slot >= 0)
            tree_.setItem(p.slot, &p);

    // The world box is the local box's centre moved into the world, with half-extents from the
    // absolute rotated and scaled axes, the tightest box around the rotated box.
    GeometryBox local;
    if (!tree_.bounds(&local)) {
        worldBox_ = GeometryBox{};
        return;
    }
    float centre[3], half[3], worldCentre[3];
    for (int a = 0; a < 3; ++a) {
        centre[a] = (local.min[a] + local.max[a]) * 0.5f;
        half[a] = (local.max[a] - local.min[a]) * 0.5f;
    }
    localToWorld(centre, worldCentre);
    for (int i = 0; i < 3; ++i) {
        float extent = 0.0f;
        for (int a = 0; a < 3; ++a)
            extent += std::fabs(axis_[a][i] * scale_[a]) * half[a];
        extent *= 1.0001f; // rounding of the transform must not cut a polygon's corner off
        worldBox_.min[i] = worldCentre[i] - extent;
        worldBox_.max[i] = worldCentre[i] + extent;
    }
}

} // namespace SONO
