#pragma once
// The player's beam weapon ("FBEM"): a 129-point ribbon on the firing character that bends from
// the weapon bone toward the aim, soft-locks the best enemy in a cone, snares it after a second
// as the candidate and wraps it in revolving points, with two layers of lateral noise. The beam
// is a resource, not an actor. Its segment queries run on the collision worker through its
// FusionBeamAsycTask: the step reads last frame's result and writes this frame's request. Main
// thread, except the task's Run.
#include "Resources/system/ResourceManager.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"
#include "fx/meshes/Tesla.h"
#include "game/weapons/FusionRibbon.h"
#include "game/weapons/LateralNoise.h"
#include "game/weapons/RibbonPath.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>

namespace vossik {

class ACTOR;
class AMMO;
class FUSIONBEAMRESOURCE;
class FusionBeamAsycTask;
class IWEAPONOWNER;
struct BEAMREQUEST;

class FUSIONBEAMMASTER : public FUSIONRIBBONMASTER {
public:
    static constexpr const char* kTag = "FBEM";

    FUSIONBEAMMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~FUSIONBEAMMASTER() override;
    VSK_RUNNER_TYPE(s_runner)

    // The curve part, then every key through its setter, the ribbon's last. False for another
    // class. Copies the beam's own keys after the curve's, through the setters, so the effect
    // handles follow.
    bool CopyFrom(CMDBASE* other) override;
    // A new FUSIONBEAMRESOURCE of this template.
    RESOURCE* CreateNewCopy() override;

    // ---- The beam's own attributes (the ribbon's are in FUSIONRIBBONMASTER).
    // Stores the name and looks the lightning template up at once in "TESLA"; its handle is kept
    // for every copy made later.
    virtual void SetSecondaryBeam(const LITESTRING& name);
    // Full references ("CODE:name"), resolved at once.
    virtual void SetOriginFX(const LITESTRING& name);
    virtual void SetStartupFX(const LITESTRING& name);
    // Effect template names, resolved at once as "FXFX:<name>".
    virtual void SetSelectFX(const LITESTRING& name);
    virtual void SetIdleFX(const LITESTRING& name);
    virtual void SetImpactAmmo(const LITESTRING& name) { m_impactAmmo.Assign(name.CStr()); }
    virtual void SetSnareAmmo(const LITESTRING& name) { m_snareAmmo.Assign(name.CStr()); }
    virtual void SetCollisionMask(int32_t v) { m_collisionMask = v; }
    virtual void SetMaxRange(float v) { m_maxRange = v; }
    virtual void SetCornerFactor(float v) { m_cornerFactor = v; }
    virtual void SetEndFollowRate(float v) { m_endFollowRate = v; }
    virtual void SetSoftLockAngRange(float v) { m_softLockAngRange = v; }
    virtual void SetSoftLockHeightRange(const VECTOR2& v) { m_softLockHeightRange = v; }
    virtual void SetSoftLockRate(float v) { m_softLockRate = v; }
    virtual void SetSoftLockDistanceWeight(float v) { m_softLockDistanceWeight = v; }
    virtual void SetSnareSoftLockFactor(float v) { m_snareSoftLockFactor = v; }
    virtual void SetFiringDelayRange(const VECTOR2& v) { m_firingDelayRange = v; }
    virtual void SetFiringDurationRange(const VECTOR2& v) { m_firingDurationRange = v; }

    const LITESTRING& GetSecondaryBeam() const { return m_secondaryBeam; }
    const LITESTRING& GetOriginFX() const { return m_originFx; }
    const LITESTRING& GetStartupFX() const { return m_startupFx; }
    const LITESTRING& GetSelectFX() const { return m_selectFx; }
    const LITESTRING& GetIdleFX() const { return m_idleFx; }
    const LITESTRING& GetImpactAmmo() const { return m_impactAmmo; }
    const LITESTRING& GetSnareAmmo() const { return m_snareAmmo; }
    int32_t GetCollisionMask() const { return m_collisionMask; }
    float GetMaxRange() const { return m_maxRange; }
    float GetCornerFactor() const { return m_cornerFactor; }
    float GetEndFollowRate() const { return m_endFollowRate; }
    float GetSoftLockAngRange() const { return m_softLockAngRange; }
    const VECTOR2& GetSoftLockHeightRange() const { return m_softLockHeightRange; }
    float GetSoftLockRate() const { return m_softLockRate; }
    float GetSoftLockDistanceWeight() const { return m_softLockDistanceWeight; }
    float GetSnareSoftLockFactor() const { return m_snareSoftLockFactor; }
    const VECTOR2& GetFiringDelayRange() const { return m_firingDelayRange; }
    const VECTOR2& GetFiringDurationRange() const { return m_firingDurationRange; }

    // The resolved templates (null when the name found none or the template was unloaded).
    TESLAMASTER* SecondaryBeamMaster() const;
    RESOURCEMASTER* OriginFxMaster() const;
    RESOURCEMASTER* StartupFxMaster() const;
    RESOURCEMASTER* SelectFxMaster() const;
    RESOURCEMASTER* IdleFxMaster() const;

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    LITESTRING m_secondaryBeam, m_originFx, m_startupFx, m_selectFx, m_idleFx;
    LITESTRING m_impactAmmo, m_snareAmmo;
    SAFEID m_secondaryMaster, m_originMaster, m_startupMaster, m_selectMaster, m_idleMaster;
    int32_t m_collisionMask = 0;
    float m_maxRange = 10.0f;
    float m_cornerFactor = 0.9f;
    float m_endFollowRate = 360.0f;
    float m_softLockAngRange = 30.0f;
    VECTOR2 m_softLockHeightRange{-5.0f, 5.0f};
    float m_softLockRate = 360.0f;
    float m_softLockDistanceWeight = 0.5f;
    float m_snareSoftLockFactor = 2.0f;
    VECTOR2 m_firingDelayRange{1.0f, 1.0f};
    VECTOR2 m_firingDurationRange{1.0f, 1.0f};
};

// The lightning ribbon that follows the beam's shape. The beam steps it; the lightning kind's
// own step would rebuild a straight bolt over the reshaped points, so it does nothing here.
class SECONDARYFUSIONBEAM : public TESLARESOURCE {
public:
    explicit SECONDARYFUSIONBEAM(TESLAMASTER* master);
    void Step() override {}
    // Runs the bolt's timer; true on the frames its bolt is rebuilt: when it regenerates and the
    // timer runs out within this step.
    bool RebuildDue();
    // The curve's mesh update, then the pending position, scale, colour and rotation changes.
    void UpdateMesh();
};

class FUSIONBEAMRESOURCE : public CURVERESOURCE {
public:
    explicit FUSIONBEAMRESOURCE(FUSIONBEAMMASTER* master);
    // Deletes the secondary ribbon and the task (which leaves the collision worker's list).
    ~FUSIONBEAMRESOURCE() override;

    // 129 points and the mesh; effects placed on the owner's model; noise drawn; end at MaxRange.
    void OnActivate() override;
    // Releases the snare, the effects and both projectiles.
    void Deactivate() override;
    // Shapes the ribbon from the query the collision worker ran since the last frame (when there
    // is one), then writes the next query.
    void Step() override;
    void ChoosePointCount() override { SetPointCount(kMaxPoints); }

    // The world direction the character aims along; set every frame it fires.
    void SetAimDirection(const VECTOR3& direction) { aim = direction; }

    FUSIONBEAMMASTER* Beam() const { return m_beam; }
    FusionBeamAsycTask& Task() { return *m_task; }
    IWEAPONOWNER* Snared() const;

    VECTOR3 aim{0.0f, 0.0f, 1.0f};
    VECTOR3 endLocal;  // in the beam's own space
    VECTOR3 endParent; // in the frame of the beam's position
    RIBBONPATH path;   // the main curve, then the snare wrap
    SNAREPOINT snarePoints[10];
    LATERALNOISE noise[FUSIONBEAMMASTER::kNoiseLayers];
    std::unique_ptr<SECONDARYFUSIONBEAM> secondary; // null without a SecondaryBeam template
    SAFEID impactAmmo;
    SAFEID snareAmmo;
    SAFEID originFx;
    SAFEID snared;
    SAFEID candidate;
    float lockTime = 0.0f; // seconds the candidate has been the accepted best

private:
    // Shapes the beam from the finished ray query: its end, the main curve (wrapped round a
    // snared target when there is one), the sampled points with their noise, the impact effect at
    // the tip and the mesh. False when there is nothing to draw; then no new query is written.
    bool ShapeFromResult(const BEAMREQUEST& result, float dt);
    void TakeQueryOutcome(const BEAMREQUEST& result, VECTOR3& end);
    void BuildMainCurve(const BEAMREQUEST& result);
    void BuildSnareWrap(IWEAPONOWNER& target, float dt);
    void ReshapeSecondary();
    void ApplyMeshChanges();
    // The noise, the snare break, the soft lock and the next query for the collision worker.
    void WriteRequest(float dt);
    void SoftLock(BEAMREQUEST& q, VECTOR3& end, float dt);
    // Places an effect copy of the template on the owner's model at the template's bone and offset;
    // null without a template.
    ATTACHABLERESOURCE* PlaceEffect(RESOURCEMASTER* templ, RESOURCE* target, const SAFEID& owner);
    void PlaceSecondary(RESOURCE* target, const SAFEID& owner);
    void RemoveProjectile(SAFEID& id, bool deactivate);
    ACTOR* OwnerActor();

    FUSIONBEAMMASTER* m_beam;
    std::unique_ptr<FusionBeamAsycTask> m_task;
};

// The beam kind: no template steps.
class FUSIONBEAMMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return FUSIONBEAMMASTER::kTag; }
    int32_t GetTypeId() const override;
    bool WantsMasterStep() override { return false; }
    RESOURCEMASTER* CreateMaster(const char* name) override;
};

} // namespace vossik
