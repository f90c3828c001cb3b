#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "audio/api/SonoResult.h"
#include "audio/geometry/GeometryTree.h"

namespace SONO {

class GeometryMgr;

// A set of convex polygons with its own position, rotation and scale, made through
// GeometryMgr::createGeometry. Vertices are in the geometry's own frame. A polygon's front
// is the side from which its vertices run counter-clockwise (right-handed); a single-sided
// polygon blocks only what crosses it from the front. Calls take the manager's lock.
class GeometryObject {
public:
    enum : uint32_t {
        POLYGON_COUNT_MASK = 0xFFFF,
        POLYGON_DOUBLE_SIDED = 0x10000,
        POLYGON_DEGENERATE = 0x20000, // no area: never tested
    };

    struct Polygon {
        uint32_t countAndFlags = 0;
        float directOcclusion = 0, reverbOcclusion = 0; // 0..1
        float normal[3] = {0, 0, 0};
        float distance = 0;
        uint32_t firstVertex = 0; // into vertices_, three floats a vertex
        int slot = -1;            // in the geometry's tree
    };

    // A convex polygon of numVertices points (x, y, z each, in the geometry's frame); occlusions
    // 0 (none) to 1 (full). 37 for fewer than 3 or more than 65535 vertices, a vertex not finite,
    // occlusion outside 0..1, or past the counts given at creation.
    Result addPolygon(float directOcclusion, float reverbOcclusion, bool doubleSided, int numVertices,
                      const float* vertices, int* index);
    Result setPosition(const float position[3]);
    // forward and up need not be unit length but must not be zero or parallel (37); an up not
    // square to forward is made so.
    Result setRotation(const float forward[3], const float up[3]);
    Result setScale(const float scale[3]); // each above 0 (37)
    Result release();

    // Geometry frame to world: world = position + sum of axis[i] x scale[i] x local[i] (the axes
    // right, up, forward).
    void localToWorld(const float local[3], float world[3]) const;
    void worldToLocal(const float world[3], float local[3]) const;
    const std::vector<Polygon>& polygons() const { return polygons_; }
    const float* vertex(uint32_t i) const { return &vertices_[size_t(i) * 3]; }

private:
    friend class GeometryMgr;
    GeometryObject(GeometryMgr* manager, int maxPolygons, int maxVertices);

    void markChanged();
    void bringUpToDate(); // under the manager's lock
    void polygonPlane(Polygon& p);

    GeometryMgr* manager_;
    int maxPolygons_, maxVertices_;
    float position_[3] = {0, 0, 0};
    float axis_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // right, up, forward
    float scale_[3] = {1, 1, 1};
    std::vector<Polygon> polygons_;
    std::vector<float> vertices_;
    std::vector<int> changedPolygons_;
    GeometryTree tree_;
    GeometryBox worldBox_;
    int worldSlot_ = -1;  // in the manager's world tree
    bool changed_ = false;
};

} // namespace SONO
