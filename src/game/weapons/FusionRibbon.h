#pragma once
// What the beam ("FBEM") and the snare ribbon ("FSNR") share: the two layers of lateral noise,
// where the ribbon hangs on its owner, and the revolving points of a snare wrap. Each kind keeps
// its own attribute table (row order is data); the rows of these keys bind to the members here.
#include "core/text/LiteString.h"
#include "fx/meshes/Curve.h"
#include "game/weapons/LateralNoise.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class FUSIONRIBBONMASTER : public CURVEMASTER {
public:
    static constexpr int32_t kNoiseLayers = 2;

    FUSIONRIBBONMASTER(const char* shortName, RESOURCEMANAGER* manager);

    // A noise index outside 0..1 is ignored (getters read layer 0).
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

    // The noise settings of index i as a generator starts from them (knots not drawn).
    const LATERALNOISE& Noise(int32_t i) const { return m_noise[Valid(i) ? i : 0]; }
    // Both layers of a copy set from these settings, their knots drawn.
    void StartNoise(LATERALNOISE (&noise)[kNoiseLayers]) const;

protected:
    // These keys from another ribbon, through the setters.
    void CopyRibbonKeys(const FUSIONRIBBONMASTER& source);

private:
    static bool Valid(int32_t i) { return i == 0 || i == 1; }

    LATERALNOISE m_noise[kNoiseLayers];
    LITESTRING m_attachBone;
    VECTOR3 m_attachOffset;
    QUATERNION m_attachAng;
    int32_t m_snarePoints = 10;
    float m_snareRevolveRate = 360.0f;
};

// Hands a ribbon's changed values to its mesh, each once: a dirty bit is cleared as its value
// is applied, so an unchanged ribbon costs nothing.
template <class RIBBON> void ApplyPendingChanges(RIBBON& ribbon, MESHRESOURCE& mesh)
{
    if (ribbon.dirty & ATTACHABLERESOURCE::DIRTY_POSITION) {
        ribbon.dirty &= uint8_t(~ATTACHABLERESOURCE::DIRTY_POSITION);
        mesh.SetPosition(ribbon.position);
    }
    if (ribbon.dirty & ATTACHABLERESOURCE::DIRTY_SCALE) {
        ribbon.dirty &= uint8_t(~ATTACHABLERESOURCE::DIRTY_SCALE);
        mesh.SetScale(ribbon.scale);
    }
    if (ribbon.dirty & ATTACHABLERESOURCE::DIRTY_OPACITY) {
        ribbon.dirty &= uint8_t(~ATTACHABLERESOURCE::DIRTY_OPACITY);
        ribbon.UpdateColors();
    }
    if (ribbon.dirty & ATTACHABLERESOURCE::DIRTY_ROTATION) {
        ribbon.dirty &= uint8_t(~ATTACHABLERESOURCE::DIRTY_ROTATION);
        mesh.SetOrientation(ribbon.rotation);
    }
}

} // namespace vossik
