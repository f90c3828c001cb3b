#pragma once
// Poly trails ("PYTR"): a ribbon through samples its owner left behind. At the template's rate
// a sample is taken at the trail's origin and the older ones move back along the list; they
// are moved against the owner's movement so they stay where they were taken, drift with an
// outside velocity and age. Hermite points between samples smooth the strip. A removed trail
// turns invisible and finishes dying before it returns to its template.
#include "Resources/system/ResourceManager.h"
#include "fx/meshes/Curve.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class POLYTRAILMASTER : public CURVEMASTER {
public:
    // Bits of the flag word.
    enum : uint32_t {
        FLAG_RELATIVETOACTOR = 1u << 0, // the drift turns with the trail
    };

    POLYTRAILMASTER(const char* shortName, RESOURCEMANAGER* manager) : CURVEMASTER(shortName, manager) {}
    ~POLYTRAILMASTER() override;
    VSK_RUNNER_TYPE(runner::POLYTRAILMASTER)

    // The curve part, then life, rate, drift, relative flag and extra points through the
    // setters; false for another class.
    bool CopyFrom(CMDBASE* other) override;
    // A new POLYTRAILRESOURCE of this template.
    RESOURCE* CreateNewCopy() override;

    // ---- attributes, in row order; life, rate and extra points restart the active copies ----
    virtual void SetLife(float seconds);
    virtual void SetRate(float perSecond);
    virtual void SetExternalVel(const VECTOR3& v) { m_externalVel = v; }
    virtual void SetRelativeToActor(bool on);
    virtual void SetNumExtraPoints(int32_t n);

    float GetLife() const { return m_life; }
    float GetRate() const { return m_rate; }
    const VECTOR3& GetExternalVel() const { return m_externalVel; }
    bool GetRelativeToActor() const { return (m_flags & FLAG_RELATIVETOACTOR) != 0; }
    int32_t GetNumExtraPoints() const { return m_extraPoints; }

    // Extra points per segment: a negative count counts as 0.
    int32_t ExtraPoints() const { return m_extraPoints > 0 ? m_extraPoints : 0; }
    // Samples per second with the registry's rate factor.
    float SampleRate() const;
    // Raw samples kept: ceil(life x rate) + 1, held to 2..129 and, with extra points, to the
    // most whose subdivided strip fits 129 points.
    int32_t RawCount() const;
    // The points shown for a raw count: subdivided when extra points are asked for, there are
    // more than four samples and the result fits 129; else the raw count.
    int32_t ShownCount(int32_t raw) const;
    // Deactivates and activates every active copy, emptying its trail.
    void RestartActiveCopies();

    static ATTINFO s_attributes[];

private:
    VECTOR3 m_externalVel;
    float m_life = 1.0f;
    float m_rate = 20.0f;
    int32_t m_extraPoints = 0;
    uint32_t m_flags = FLAG_RELATIVETOACTOR;
};

// A trail copy. Points are sample positions relative to the trail (index 0 the newest, always
// at the origin) in unrotated axes; the parameters are the samples' lives (1 new, 0 dead).
// Main thread only.
class POLYTRAILRESOURCE : public CURVERESOURCE {
public:
    explicit POLYTRAILRESOURCE(POLYTRAILMASTER* master) : CURVERESOURCE(master), m_trail(master) {}

    // Reset, count, mesh.
    void OnActivate() override;
    // A dying trail gives itself back first; then count 0 and no mesh.
    void Deactivate() override;
    // An inactive trail is released at once; an active one hides and dies out.
    void Remove() override;
    void Step() override;
    void ChoosePointCount() override;

    // No dying, a reset pending, every point at the origin with life 1.
    void ResetPoints();
    // Moves, samples, ages and draws the trail for this frame's game step; the mesh it drew
    // into, or null.
    MESHRESOURCE* UpdateTrail();
    // The subdivided strip of the n raw samples into the work arrays; its count.
    int32_t Subdivide(int32_t n);
    // The same, leaving the sides out when they are not drawn.
    int32_t Subdivide(int32_t n, bool withSides);

    POLYTRAILMASTER* Trail() const { return m_trail; }
    bool Dying() const { return dying; }

    bool resetPending = false;
    bool dying = false;
    float timePerSample = 0.0f;
    float sampleTimer = 0.0f;
    int32_t validCount = 0;
    VECTOR3 sides[kMaxPoints];
    int32_t subdividedCount = 0;
    VECTOR3 subPoints[kMaxPoints];
    VECTOR3 subSides[kMaxPoints];
    float subLives[kMaxPoints] = {};
    VECTOR3 lastPosition;
    VECTOR3 lastScale{1.0f, 1.0f, 1.0f};

private:
    // Takes the samples due this frame; their number.
    int32_t TakeSamples(float dt, const VECTOR3& dir);
    void FillGap(int32_t taken);
    void DriftAndAge(float dt, const VECTOR3& delta);
    // Lives of a dying trail; true once the newest is dead (the trail was released).
    bool AgeWhileDying(float dt);
    MESHRESOURCE* DrawStrip(int32_t raw);

    POLYTRAILMASTER* m_trail;
};

// The poly trail kind: no template steps.
class POLYTRAILMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "PYTR"; }
    int32_t GetTypeId() const override { return runner::POLYTRAILMASTER.id; }
    bool WantsMasterStep() override { return false; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new POLYTRAILMASTER(name, this); }
};

} // namespace vossik
