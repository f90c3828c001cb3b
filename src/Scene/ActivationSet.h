#pragma once
#include "Scene/PVSQuadtree.h"
#include "core/objects/SafeId.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vossik {

class ACTOR;
class CAMERA;
struct VIEWVOLUME;

// An activation volume: Prepare says whether it can be used this frame; Classify answers
// PVS_INSIDE, PVS_PARTLYINSIDE, PVS_OUTSIDE or PVS_NOANSWER for a box.
class ACTIVATIONPRIMITIVE : public PVSVISITOR {
public:
    virtual bool Prepare() = 0;
};

// The view volume of one camera, found again by its id at every Prepare.
class CAMACTIVATIONPRIMITIVE : public ACTIVATIONPRIMITIVE {
public:
    explicit CAMACTIVATIONPRIMITIVE(const SAFEID& camera) : m_cameraId(camera) {}
    // Resolves the camera and brings stale matrices and volume up to date; false (and no volume)
    // when the id names no camera.
    bool Prepare() override;
    // The camera's classification (inside, intersecting, outside) as PVS_INSIDE, PVS_PARTLYINSIDE,
    // PVS_OUTSIDE; anything else, or no volume, PVS_NOANSWER.
    int32_t Classify(BOUNDSBOX& box) override;
    // Not for an orthographic volume: its y test reaches width / aspect either side, twice the
    // height its corner box holds, so a node can test inside while a box within it lies outside
    // that corner box.
    bool InsideCoversContents() const override;
    CAMERA* Camera() const { return m_camera; }
    const VIEWVOLUME* Volume() const { return m_volume; }

private:
    SAFEID m_cameraId;
    CAMERA* m_camera = nullptr;     // valid from a successful Prepare to the end of the frame
    VIEWVOLUME* m_volume = nullptr; // the camera's own; null when the camera is gone
};

// The scene's activation volumes and the quadtree of the actors whose activation follows an
// occluding box (Activation or Deactivation UseOccludingBox). Each frame MarkVolumes sets the
// in-volume bit (0x02) of the members in some volume; with no listed primitive the renderer's
// active camera is the volume, and with no camera nothing is marked. Main thread only, inside the
// scene lock.
class ACTIVATIONSET {
public:
    // actorFlags: the scene's flag byte per table position, borrowed for the set's life.
    ACTIVATIONSET(uint8_t* actorFlags, int32_t capacity);
    ~ACTIVATIONSET();

    PVSQuadtree& Tree() { return m_tree; }
    bool IsMember(const SAFEID& id) const { return m_tree.IsMember(id); }
    int32_t MemberCount() const { return m_tree.MemberCount(); }

    // Visits the tree with every primitive whose Prepare succeeds, in list order; the ones whose
    // Prepare fails are taken off the list and deleted after the loop.
    void MarkVolumes();
    void AddPrimitive(std::unique_ptr<ACTIVATIONPRIMITIVE> primitive);
    int32_t PrimitiveCount() const { return int32_t(m_primitives.size()); }

private:
    PVSQuadtree m_tree;
    std::vector<std::unique_ptr<ACTIVATIONPRIMITIVE>> m_primitives; // empty unless a caller adds
};

} // namespace vossik
