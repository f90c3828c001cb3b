#pragma once
// The scene actor of every projectile: created from an AMMOMASTER, launched by Fire from a
// shooter, a weapon or another projectile, it flies by its template's speed rules or stays
// attached, sweeps its path against level meshes, hits damageable actors through
// DESTRUCTIBLE::Hit, bounces or dies by template rules, and can push bodies as a force field.
// Projectiles of team Ai0 sit in the list of enemy projectiles that player characters steer
// around. Main thread, except OnCollision and AddBeamHit, which the collision worker calls while
// the main thread renders; the lists they fill are read by the next step, so they take no lock.
#include "Scene/Actor.h"
#include "collision/physics/PhysicFieldObject.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "game/common/GameClassType.h"
#include "game/destructibles/Destructible.h"
#include "game/weapons/AmmoMaster.h"

#include <boost/intrusive/list.hpp>

#include <cstdint>
#include <vector>

namespace vossik {


// One beam passage through a projectile.
struct BEAMHIT {
    SAFEID beam;
    VECTOR3 point;     // where the beam touched the projectile's collider
    VECTOR3 direction; // beam end minus beam origin, not normalised
};

// The optional attachment of Fire for ATTACHED projectiles.
struct AMMOATTACH {
    SAFEID target;
    VECTOR3 offset;
    int32_t slot = -1;          // resource slot of the bone; -1: none
    const char* bone = nullptr; // borrowed for the call
};

using AMMOLISTHOOK = boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::safe_link>>;

class AMMO : public ACTOR, public PHYSICFIELDOBJECT, public AMMOLISTHOOK {
public:
    using ENEMYLIST = boost::intrusive::list<AMMO, boost::intrusive::base_hook<AMMOLISTHOOK>>;

    // How far a platform contact is from counting again, and the least time between bounces.
    static constexpr float kPlatformRecontact = 0.05f;
    static constexpr float kBounceInterval = 0.1f;

    AMMO();
    // Leaves every list it joined (the physics manager's field list, the enemy list), whichever way
    // it ends.
    ~AMMO() override;
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];

    // ---- ACTOR operations.
    // "shooter" and "weapon"; other names the actor's.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    bool CopyFrom(CMDBASE* source) override;
    // Activated and deactivated by hand only.
    void OnCreate() override;
    void OnStep() override;
    void OnActivate() override;
    void OnDeactivate() override;
    // Collision worker: appends a pending contact. Touches become contacts handled in the step,
    // while the game plays: platforms, other ammo and destructibles count; skippable colliders and
    // everything else are passed through.
    void OnCollision(COLLISIONPAIR* pair) override;

    // ---- Attributes.
    // An empty name only stores; an unknown one is reported and leaves no template.
    virtual void SetAmmoTemplate(const LITESTRING& name);
    virtual void SetMass(float v) { mass = v; }
    const LITESTRING& GetAmmoTemplate() const { return ammoTemplateName; }
    float GetMass() const { return mass; }

    // ---- Creation and launch.
    // A new projectile actor named "_ammo/<template>_<n>" in the scene with the template applied (a
    // null template is reported and the actor made anyway), z-order 100, the shooter recorded; not
    // yet placed nor active: Fire launches it. Null outside a scene.
    static AMMO* SetAmmoMaster(AMMOMASTER* templ, ACTOR* shooter);
    // Launches a created projectile from start toward target: one without a template is removed
    // with an error; the flight state is reset, so a projectile fired again starts afresh; it is
    // attached to the target, or placed at the start turned toward the target (or the template's
    // angle), spread in degrees about its up, then right axes, and sent at the start speed; its
    // weapon and shooter (which it cannot hit at once), scale and spin are set, then it is
    // activated. weapon, shooter and attach may be null.
    static void Fire(const VECTOR3& start, AMMO* ammo, ACTOR* weapon, ACTOR* shooter, const VECTOR3& target,
                     float spreadA, float spreadB, const AMMOATTACH* attach);
    // A projectile of that template fired from point toward point + direction x 10 with the
    // creator's shooter; false when no template has that name or the projectile cannot be made.
    static bool CreateAmmo(const VECTOR3& point, const VECTOR3& direction, AMMO* creator, const char* name);
    // Shooter handle, team, attacker slot and the damage factor rules; null clears them: a
    // projectile with no shooter belongs to no team and no player.
    static void SetShooter(AMMO* ammo, ACTOR* shooter);
    // Collision worker (the beam task): one beam passage, handled by the next step. A fusion beam
    // that crosses the projectile leaves its hit here, for the merge scripts.
    void AddBeamHit(const VECTOR3& direction, const VECTOR3& point, const SAFEID& beam);
    // While OnHitFusionBeam runs: a projectile from the current passage's point along its
    // direction. Otherwise reported, false.
    bool CreateAmmoOnFusionBeam(const char* name);

    // Ends the projectile once: the template's OnDeath, then removal from the scene at the frame's
    // end.
    void Die();
    AMMOMASTER* GetMaster() const { return master; }
    float BoundingRadius() const { return boundingRadius; }
    // The radius the steering of player characters gives this projectile.
    float AvoidanceRadius() const { return boundingRadius * currentScale; }

    // The program-wide list of active enemy projectiles (the AI's), intrusive: joining and leaving
    // cost no allocation.
    static ENEMYLIST& EnemyProjectiles();

    // CreateAmmo(template, angle) launches another projectile from this one, along its forward
    // vector turned by the optional angle.
    void CmdCreateAmmo(SRESULT& result, const CMDARGS& args);
    void CmdCreateAmmoOnFusionBeam(SRESULT& result, const CMDARGS& args);

    struct TOUCH {
        SAFEID actor;
        float time = 0.0f;
    };

    LITESTRING ammoTemplateName;
    float mass = 10.0f;
    AMMOMASTER* master = nullptr; // not owned
    SAFEID shooter;
    SAFEID weapon;
    int32_t team = 3; // 3: no team
    int32_t attackerSlot = -1;
    std::vector<TOUCH> touching;
    std::vector<TOUCH> newTouching;
    std::vector<COLLISIONCONTACT> pendingContacts;
    float currentScale = 1.0f;
    int32_t bounces = 0;
    float damageFactor = 1.0f;
    bool contactsSeen = false;
    float lastBounceTime = 0.0f;
    float boundingRadius = 0.0f;
    float age = 0.0f;
    float hitAmount = 0.0f;
    bool enabled = true;
    std::vector<BEAMHIT> beamHits;
    const BEAMHIT* currentBeamHit = nullptr; // set only while OnHitFusionBeam runs
    bool dying = false;
    bool navObstacles = false; // its colliders are in the navigation mesh

private:
    void ApplyTemplate();
    void StepSpeed(float dt);
    // With KeepOverGround: never lower than OverGroundDistance above the floor actor under it.
    void KeepOverGround();
    void UpdateField();
    VECTOR3 HitDirectionVector() const;
    void SweepMeshes();
    void ContactStep(float dt, const VECTOR3& hitDirection);
    // One hit to a destructible; false, when the projectile's hit life is spent, stops the
    // examination of the step's contacts.
    bool HitActor(float amount, const VECTOR3& hitDirection, const COLLISIONCONTACT& contact,
                  DESTRUCTIBLE* target);
    void Bounce(const VECTOR3& normal, float now);
    void RunTemplateScript(const SCRIPTVALUE& script);
    void LeaveEnemyList();
    void LeaveFieldList();
    // Empties the projectile's obstacles in the navigation mesh.
    void LeaveNavmesh();
};

} // namespace vossik
