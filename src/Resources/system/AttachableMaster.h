#pragma once
#include "Resources/system/ResourceMaster.h"
#include "math/BoundsBox.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// Bounding-box fitting modes.
enum : int32_t { kBoxManually = 0, kBoxDetectInGame = 1, kBoxDetectInEditor = 2 };

// Base of the templates whose copies are placed in the world: the local bounding box, how it is
// fitted, and a revision that copies compare to learn that the box changed.
class ATTACHABLEMASTER : public RESOURCEMASTER {
public:
    ATTACHABLEMASTER(const char* shortName, RESOURCEMANAGER* manager);

    VSK_RUNNER_TYPE(runner::ATTACHABLEMASTER)
    // Mode, minimum and maximum of another attachable template through the setters.
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetBoundingBoxMode(int32_t mode) { m_boxMode = mode; }
    virtual void SetBoundingBoxMin(const VECTOR3& v);
    virtual void SetBoundingBoxMax(const VECTOR3& v);

    // Both corners at once; the revision rises once.
    void SetBoundingBox(const VECTOR3& mn, const VECTOR3& mx);
    int32_t GetBoundingBoxMode() const { return m_boxMode; }
    const VECTOR3& GetBoundingBoxMin() const { return m_boxMin; }
    const VECTOR3& GetBoundingBoxMax() const { return m_boxMax; }
    int32_t BoxRevision() const { return m_boxRevision; }
    const BOUNDSBOX& LocalBox() const { return m_localBox; }

    static ATTINFO s_attributes[];

private:
    VECTOR3 m_boxMin{-0.5f, -0.5f, -0.5f};
    VECTOR3 m_boxMax{0.5f, 0.5f, 0.5f};
    int32_t m_boxMode = kBoxDetectInGame;
    int32_t m_boxRevision = 0;
    BOUNDSBOX m_localBox;
};

} // namespace vossik
