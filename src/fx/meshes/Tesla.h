#pragma once
// Lightning ribbons ("TESL"): a jagged bolt between two fixed points, thrown away and rebuilt by
// midpoint displacement at the template's rate. Each level splits every segment at its middle
// and pushes the middle by a random offset; each level halves the offset of the one before.
#include "Resources/system/ResourceManager.h"
#include "fx/meshes/Curve.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class TESLAMASTER : public CURVEMASTER {
public:
    TESLAMASTER(const char* shortName, RESOURCEMANAGER* manager) : CURVEMASTER(shortName, manager) {}
    ~TESLAMASTER() override;
    VSK_RUNNER_TYPE(runner::TESLAMASTER)

    // The curve part, then depth, rate, ranges and both points through the setters; false for
    // another class.
    bool CopyFrom(CMDBASE* other) override;
    // A new TESLARESOURCE of this template.
    RESOURCE* CreateNewCopy() override;

    // ---- attributes, in row order ----
    // Takes effect at the next activation.
    virtual void SetDepth(int32_t depth) { m_depth = depth; }
    // Every copy builds a new bolt at its next step.
    virtual void SetRate(float rate);
    virtual void SetRandX(const VECTOR2& range) { m_rand[0] = range; }
    virtual void SetRandY(const VECTOR2& range) { m_rand[1] = range; }
    virtual void SetRandZ(const VECTOR2& range) { m_rand[2] = range; }
    // Point 0 is the first end, 1 the last; another index is reported.
    virtual void SetPoint(int32_t index, const VECTOR3& p);

    int32_t GetDepth() const { return m_depth; }
    float GetRate() const { return m_rate; }
    const VECTOR2& GetRandX() const { return m_rand[0]; }
    const VECTOR2& GetRandY() const { return m_rand[1]; }
    const VECTOR2& GetRandZ() const { return m_rand[2]; }
    const VECTOR3& GetPoint(int32_t index) const { return m_points[index == 1 ? 1 : 0]; }
    // The offset range of an axis (0 x, 1 y, 2 z) as (min, max).
    const VECTOR2& Range(int axis) const { return m_rand[axis]; }

    static ATTINFO s_attributes[];

private:
    VECTOR3 m_points[2];
    VECTOR2 m_rand[3] = {{-1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, 1.0f}};
    int32_t m_depth = 4;
    float m_rate = 10.0f;
};

// A bolt: 2^Depth + 1 points (3 to 129), rebuilt when its timer runs out. Main thread only.
class TESLARESOURCE : public CURVERESOURCE {
public:
    explicit TESLARESOURCE(TESLAMASTER* master) : CURVERESOURCE(master), m_tesla(master) {}

    // Count, mesh, then the template's texture applied again (the material may have loaded).
    void OnActivate() override;
    // The bolt (when rebuilt or facing the camera), then the change marks on the mesh.
    void Step() override;
    // 2^(Depth - detail reduction) + 1 held to 3..129; a new count restarts the timer.
    void ChoosePointCount() override;
    // Rebuilds the bolt when the timer ran out (true); between bolts answers whether the
    // strip still needs re-facing the camera.
    bool Regenerate();

    TESLAMASTER* Tesla() const { return m_tesla; }
    float timer = 0.0f; // seconds to the next bolt

private:
    TESLAMASTER* m_tesla;
};

// The lightning kind: no template steps.
class TESLAMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "TESL"; }
    int32_t GetTypeId() const override { return runner::TESLAMASTER.id; }
    bool WantsMasterStep() override { return false; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TESLAMASTER(name, this); }
};

} // namespace vossik
