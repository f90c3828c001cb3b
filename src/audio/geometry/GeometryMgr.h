#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>
#include "audio/api/SonoResult.h"
#include "audio/geometry/GeometryTree.h"

namespace SONO {

class MemoryTracker;

class GeometryObject;
class OcclusionThread;
class SystemI;

// How much of a 3D sound polygon geometry blocks between two points: a direct and a reverb
// occlusion, 0 (free) to 1 (blocked). Geometries sit in a world tree by their world boxes,
// their polygons in a tree of their own; a query walks the segment through both and
// multiplies the transmission of every polygon crossed (or, with the use-closest flag, keeps
// the most blocking one). One per system, created with its first geometry; any thread.
class GeometryMgr {
public:
    static constexpr float kStopTransmission = 0.05f; // both below it: the rest hardly matters

    GeometryMgr(SystemI* system, bool useClosest);
    ~GeometryMgr();

    Result createGeometry(int maxPolygons, int maxVertices, GeometryObject** out);
    Result getMemoryUsed(MemoryTracker* tracker); // the manager's object (geometry's type)
    // Listener to source. With no geometry both are 0.
    // Without useClosest every polygon crossed multiplies its transmission in; with it the single
    // most blocking polygon decides. Under the manager's lock: the geometry thread and the caller's
    // thread both query.
    Result getOcclusion(const float from[3], const float to[3], float* direct, float* reverb);
    // The geometry thread, created on first use and owned by the manager; null without memory.
    OcclusionThread* occlusionThread();
    // Bumped whenever a geometry changes, so channels know to ask again.
    uint32_t changeCount() const { return changes_.load(); }
    int geometryCount() const { return int(geometries_.size()); }

private:
    friend class GeometryObject;
    void removeGeometry(GeometryObject* g);
    void geometryChanged(GeometryObject* g);
    void updateGeometries();
    static bool worldHit(void* item, void* user, const float from[3], const float to[3]);
    static bool polygonHit(void* item, void* user, const float from[3], const float to[3]);

    SystemI* system_;
    bool useClosest_;
    std::recursive_mutex lock_; // guards the geometries, the changed list and the tree the geometry thread reads
    GeometryTree world_;
    std::vector<GeometryObject*> geometries_;
    std::vector<GeometryObject*> changed_;
    OcclusionThread* thread_ = nullptr;
    std::atomic<uint32_t> changes_{0};
};

} // namespace SONO
