#pragma once
// The snare ribbon ("FSNR"): a 129-point ribbon wound around a snared character through ten
// points revolving on its unit snare sphere, with two layers of lateral noise. Its owner actor
// (followed through tag attachments) must be a character, whose snare matrix maps the sphere.
// Which resources carry one is data. Main thread, in the resource step.
#include "Resources/ResourceManager.h"
#include "core/AttInfo.h"
#include "core/CmdInfo.h"
#include "core/LiteString.h"
#include "fx/Curve.h"
#include "game/weapons/LateralNoise.h"
#include "game/weapons/RibbonPath.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class FUSIONSNAREMASTER : public CURVEMASTER {
public:
    static constexpr const char* kTag = "FSNR";
    static constexpr int32_t kNoiseLayers = 2;

    FUSIONSNAREMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~FUSIONSNAREMASTER() override;
    VSK_RUNNER_TYPE(s_runner)

    // The curve part, then the single keys, then per noise index, through the setters. False
    // for another class.
    bool CopyFrom(CMDBASE* other) override;
    // A new FUSIONSNARERESOURCE of this template.
    RESOURCE* CreateNewCopy() override;

    // ---- Attributes, in row order. A noise index outside 0..1 is ignored (getters read 0).
    // AttachBone, AttachOffset, AttachAng and SnarePoints are kept for the data; the ribbon
    // always winds through ten points and does not read them.
    virtual void SetNoisePeriod(int32_t i, float v) { if (Valid(i)) m_noise[i].period = v; }
    virtual void SetNoiseAttackDist(int32_t i, float v) { if (Valid(i)) m_noise[i].attack = v; }
    virtual void SetNoiseLateralFrequency(int32_t i, float v) { if (Valid(i)) m_noise[i].frequency = v; }
    virtual void SetNoiseLateralBoundsMin(int32_t i, const VECTOR3& v) { if (Valid(i)) m_noise[i].boxMin = v; }
    virtual void SetNoiseLateralBoundsMax(int32_t i, const VECTOR3& v) { if (Valid(i)) m_noise[i].boxMax = v; }
    virtual void SetAttachBone(const LITESTRING& v) { m_attachBone.Assign(v.CStr()); }
    virtual void SetAttachOffset(const VECTOR3& v) { m_attachOffset = v; }
    virtual void SetAttachAng(const QUATERNION& v) { m_attachAng = v; }
    virtual void SetSnarePoints(int32_t v) { m_snarePoints = v; }
    virtual void SetSnareRevolveRate(float v) { m_snareRevolveRate = v; }

    float GetNoisePeriod(int32_t i) const { return Noise(i).period; }
    float GetNoiseAttackDist(int32_t i) const { return Noise(i).attack; }
    float GetNoiseLateralFrequency(int32_t i) const { return Noise(i).frequency; }
    const VECTOR3& GetNoiseLateralBoundsMin(int32_t i) const { return Noise(i).boxMin; }
    const VECTOR3& GetNoiseLateralBoundsMax(int32_t i) const { return Noise(i).boxMax; }
    const LITESTRING& GetAttachBone() const { return m_attachBone; }
    const VECTOR3& GetAttachOffset() const { return m_attachOffset; }
    const QUATERNION& GetAttachAng() const { return m_attachAng; }
    int32_t GetSnarePoints() const { return m_snarePoints; }
    float GetSnareRevolveRate() const { return m_snareRevolveRate; }
    const LATERALNOISE& Noise(int32_t i) const { return m_noise[Valid(i) ? i : 0]; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    static bool Valid(int32_t i) { return i == 0 || i == 1; }

    LATERALNOISE m_noise[kNoiseLayers];
    LITESTRING m_attachBone;
    VECTOR3 m_attachOffset;
    QUATERNION m_attachAng;
    int32_t m_snarePoints = 10;
    float m_snareRevolveRate = 360.0f;
};

class FUSIONSNARERESOURCE : public CURVERESOURCE {
public:
    static constexpr int32_t kWrapPoints = 10;

    explicit FUSIONSNARERESOURCE(FUSIONSNAREMASTER* master);

    // 129 points, the mesh, the template's texture again, both noise generators drawn.
    void OnActivate() override;
    // Winds the ribbon around the owner's snare sphere (see the source). An owner that is not a
    // character is reported once per activation and the ribbon keeps its last shape.
    void Step() override;
    void ChoosePointCount() override { SetPointCount(kMaxPoints); }

    FUSIONSNAREMASTER* Snare() const { return m_snare; }

    RIBBONPATH path; // 19 segments through the ring
    SNAREPOINT snarePoints[kWrapPoints];
    LATERALNOISE noise[FUSIONSNAREMASTER::kNoiseLayers];

private:
    FUSIONSNAREMASTER* m_snare;
    bool m_ownerReported = false;
};

// The snare kind: no template steps.
class FUSIONSNAREMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return FUSIONSNAREMASTER::kTag; }
    int32_t GetTypeId() const override;
    bool WantsMasterStep() override { return false; }
    RESOURCEMASTER* CreateMaster(const char* name) override;
};

} // namespace vossik
