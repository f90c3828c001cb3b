// Projectiles (AMMO): made from templates by weapons and beams, stepped with their speed and
// field, swept against meshes, bounced, and hitting actors until they die.
#include "game/weapons/Ammo.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionMeshResource.h"
#include "collision/CollisionTests.h"
#include "collision/NavObstacleSink.h"
#include "collision/QuadTree.h"
#include "collision/QuadTreeEntry.h"
#include "collision/physics/PhysicManager.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/common/GamePlay.h"
#include "game/common/SceneActor.h"
#include "game/destructibles/Destructible.h"
#include "game/destructibles/Door.h"
#include "game/common/GameTemplates.h"
#include "game/weapons/DebuffMaster.h"
#include "game/weapons/WeaponOwner.h"
#include "game/level/Platform.h"
#include "math/Matrix4.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

// The game's clock in seconds; touches and hit times are measured on it.
float Clock()
{
    return KernelClock().gameTime;
}

const char* NameOf(const CMDBASE* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

// A template by manager kind and name; null for no name or none found.
RESOURCEMASTER* FindTemplate(const char* kind, const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry && name && *name ? registry->FindManager(kind) : nullptr;
    return manager ? manager->FindMaster(name) : nullptr;
}

// An actor by handle, or null when it has gone: shooters and weapons may die before their shots.
ACTOR* Resolve(const SAFEID& id)
{
    return SceneActor(id);
}

bool IsType(const ACTOR* actor, int32_t typeIndex)
{
    return actor && typeIndex >= 0 && actor->GetActorTypeIndex() == typeIndex;
}

// Counter of the projectile names, shared by every creation.
int32_t g_ammoCounter = 0;

} // namespace

ATTINFO AMMO::s_attributes[] = {
    VSK_ATT(AMMO, "AmmoTemplate", ATT_STRING, GetAmmoTemplate, SetAmmoTemplate),
    VSK_ATT(AMMO, "Mass", ATT_FLOAT, GetMass, SetMass),
    ATTINFO{},
};
CMDINFO AMMO::s_commands[] = {
    ::vossik::CMDINFO{"CreateAmmo", 0, 1, 2, &CmdThunk<AMMO, &AMMO::CmdCreateAmmo>},
    ::vossik::CMDINFO{"CreateAmmoOnFusionBeam", 0, 1, 1, &CmdThunk<AMMO, &AMMO::CmdCreateAmmoOnFusionBeam>},
    CMDINFO{},
};
RUNNERCLASS AMMO::s_runner{"AMMO", "Ammo", &runner::ACTOR, AMMO::s_commands, AMMO::s_attributes};

AMMO::ENEMYLIST& AMMO::EnemyProjectiles()
{
    static ENEMYLIST s_list;
    return s_list;
}

// Room for ten touching actors, so a projectile in a crowd rarely allocates while it flies.
AMMO::AMMO()
{
    actorTypeName = "AMMO";
    touching.reserve(10);
    newTouching.reserve(10);
}

AMMO::~AMMO()
{
    LeaveEnemyList();
    LeaveFieldList();
    LeaveNavmesh();
}

void AMMO::LeaveNavmesh()
{
    if (!navObstacles)
        return;
    if (NAVOBSTACLESINK::s_instance)
        NAVOBSTACLESINK::s_instance->RegisterActorColliders(this, {}, {}, false);
    navObstacles = false;
}

void AMMO::LeaveEnemyList()
{
    if (is_linked())
        EnemyProjectiles().erase(EnemyProjectiles().iterator_to(*this));
}

void AMMO::LeaveFieldList()
{
    if (!registered)
        return;
    if (PHYSICMANAGER* physics = PHYSICMANAGER::Instance())
        physics->RemoveFieldObject(this);
    registered = false;
}

// Template ---------------------------------------------------------------------------------------

void AMMO::SetAmmoTemplate(const LITESTRING& name)
{
    ammoTemplateName.Assign(name.CStr());
    if (ammoTemplateName.Empty())
        return;
    master = dynamic_cast<AMMOMASTER*>(FindTemplate("AMMO", ammoTemplateName.CStr()));
    if (master)
        ApplyTemplate();
    else
        ERRORLOG::LogError("%s> '%s' COULD NOT SET AMMO TEMPLATE:%s ", "AMMO::SetAmmoTemplate", NameOf(this),
                           ammoTemplateName.CStr());
}

// Takes the template's resources and bounding box; master must be set.
void AMMO::ApplyTemplate()
{
    VSK_ASSERT(master, "an ammo template applied before it was set");
    SetActorResourcesTemplate(master);
    SetBoundingBoxMin(master->GetBoundingBoxMin());
    SetBoundingBoxMax(master->GetBoundingBoxMax());
    // The largest half extent: the circle the players' steering avoids, times the scale.
    const VECTOR3 half = (master->GetBoundingBoxMax() - master->GetBoundingBoxMin()) * 0.5f;
    boundingRadius = std::fmax(half.x, std::fmax(half.y, half.z));
}

bool AMMO::CopyFrom(CMDBASE* source)
{
    if (!ACTOR::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<AMMO*>(source);
    if (other && other != this) {
        SetAmmoTemplate(other->GetAmmoTemplate());
        SetMass(other->GetMass());
    }
    return true;
}

void AMMO::OnCreate()
{
    // A projectile is activated by Fire and ends by dying, wherever it flies.
    SetActivation(ACTIVATION_MANUALLY);
    SetDeactivation(DEACTIVATION_MANUALLY);
    ACTOR::OnCreate();
}

CMDBASE* AMMO::FindObjectInMyContext(const char* name)
{
    if (name && std::strcmp(name, "shooter") == 0)
        return Resolve(shooter);
    if (name && std::strcmp(name, "weapon") == 0)
        return Resolve(weapon);
    return ACTOR::FindObjectInMyContext(name);
}

void AMMO::RunTemplateScript(const SCRIPTVALUE& script)
{
    // The template owns its scripts; running may store their compiled form.
    if (!script.IsEmpty() && g_CmdMgr)
        g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(script), id);
}

// Creation and launch -----------------------------------------------------------------------------

AMMO* AMMO::SetAmmoMaster(AMMOMASTER* templ, ACTOR* shooter)
{
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    if (!scene)
        return nullptr;
    char name[256];
    // A unique name per projectile, after its template.
    std::snprintf(name, sizeof name, "_ammo/%s_%d", templ ? NameOf(templ) : "", g_ammoCounter++);
    auto* ammo = dynamic_cast<AMMO*>(scene->CreateActor(s_actorTypeIndex));
    if (!ammo)
        return nullptr;
    ammo->master = templ;
    if (templ) {
        ammo->ammoTemplateName.Assign(templ->ShortName());
        ammo->ApplyTemplate();
    } else {
        ERRORLOG::LogError("%s > null ammo master", "AMMO::SetAmmoMaster");
    }
    ammo->SetName(name);
    ammo->OnCreate();
    ammo->SetZSort(100);
    SetShooter(ammo, shooter);
    return ammo;
}

void AMMO::SetShooter(AMMO* ammo, ACTOR* from)
{
    if (!ammo)
        return;
    auto* s = dynamic_cast<IWEAPONOWNER*>(from);
    if (!from) {
        ammo->shooter = SAFEID();
        ammo->team = TEAM_NONE;
        ammo->attackerSlot = -1;
        return;
    }
    // A projectile takes its shooter's team and player slot, so hits count for that player; the AI on
    // the players' team and the special modes change its damage.
    ammo->shooter = from->id;
    ammo->team = s ? s->OwnerTeam() : TEAM_NONE;
    ammo->attackerSlot = s ? s->OwnerPlayerSlot() : -1;
    if (s && s->IsAIControlled() && s->OwnerTeam() == TEAM_PLAYER0)
        if (GAMECONFIGMASTER* config = GetGameConfig())
            ammo->damageFactor = config->GetAiDamageFactor();
    if (IGAMEPLAY* game = GamePlay(); game && game->IsLoneHeroOrSurvivor())
        ammo->damageFactor = 2.0f;
}

void AMMO::Fire(const VECTOR3& start, AMMO* ammo, ACTOR* weaponActor, ACTOR* shooterActor, const VECTOR3& target,
                float spreadA, float spreadB, const AMMOATTACH* attach)
{
    if (!ammo)
        return;
    if (!ammo->master) {
        ERRORLOG::LogError("%s > Can't fire an ammo with out template!", "AMMO::Fire");
        if (ammo->scene)
            ammo->scene->RemoveActor(ammo);
        return;
    }
    AMMOMASTER* t = ammo->master;
    ammo->age = 0.0f;
    ammo->hitAmount = 0.0f;
    ammo->touching.clear();
    ammo->newTouching.clear();
    ammo->pendingContacts.clear();
    ammo->bounces = 0;
    ammo->dying = false;

    if (t->GetAmmoBehavior() == AMMOBEHAVIOR_ATTACHED && attach) {
        // Attached projectiles keep their place on the target: no position, turn or speed.
        ammo->SetAttachPos(attach->offset);
        ammo->AttachTo(Resolve(attach->target));
        if (attach->bone && attach->slot >= 0) {
            ammo->SetAttachBoneResId(attach->slot);
            ammo->SetAttachBone(LITESTRING(attach->bone));
        }
    } else {
        ammo->SetPos(start);
        if (t->GetUseStartAng()) {
            ammo->SetAng(t->GetStartAng());
        } else {
            const VECTOR3 d = (target - start).GetNormalized();
            const VECTOR3 reference = std::fabs(d.z) > std::fabs(d.y) ? VECTOR3(0.0f, 1.0f, 0.0f)
                                                                        : VECTOR3(0.0f, 0.0f, 1.0f);
            const VECTOR3 side = VECTOR3::Cross(d, reference).GetNormalized();
            const VECTOR3 up = VECTOR3::Cross(side, d).GetNormalized();
            MATRIX4 basis;
            basis.FromForwardUp(up, d);
            ammo->SetAng(QUATERNION::FromMatrix(basis));
        }
        if (spreadA != 0.0f || spreadB != 0.0f) {
            MATRIX4 m;
            m.FromQuaternion(ammo->rotation);
            const VECTOR3 upRow(m.At(1, 0), m.At(1, 1), m.At(1, 2));
            const VECTOR3 rightRow(m.At(0, 0), m.At(0, 1), m.At(0, 2));
            MATRIX4 r;
            r.RotationAxis(upRow, spreadA);
            m.MultiplyInPlace(r);
            r.RotationAxis(rightRow, spreadB);
            m.MultiplyInPlace(r);
            ammo->SetAng(QUATERNION::FromMatrix(m));
        }
        ammo->SetBehavior(BEHAVIOR_LINEAL);
        ammo->SetVel(ammo->GetForwardVector() * t->GetStartSpeed());
    }
    ammo->weapon = weaponActor ? weaponActor->id : SAFEID();
    SetShooter(ammo, shooterActor);
    // A projectile that starts inside its shooter does not hit it at once.
    ammo->touching.push_back(TOUCH{ammo->shooter, Clock()});
    ammo->currentScale = t->GetStartScale();
    ammo->SetScale(VECTOR3(ammo->currentScale, ammo->currentScale, ammo->currentScale));
    ammo->SetAngVel(t->GetAngSpeed());
    ammo->SetActive(true);
}

bool AMMO::CreateAmmo(const VECTOR3& point, const VECTOR3& direction, AMMO* creator, const char* name)
{
    auto* templ = dynamic_cast<AMMOMASTER*>(FindTemplate("AMMO", name));
    if (!templ) {
        ERRORLOG::LogError("%s> Ammo master:%s not found", "AMMO::CreateAmmo", name ? name : "");
        return false;
    }
    AMMO* made = SetAmmoMaster(templ, nullptr);
    if (!made) {
        ERRORLOG::LogError("Could not create ammo!");
        return false;
    }
    // A projectile made by another counts as its shooter's.
    ACTOR* owner = creator ? Resolve(creator->shooter) : nullptr;
    Fire(point, made, nullptr, owner, point + direction * 10.0f, 0.0f, 0.0f, nullptr);
    return true;
}

void AMMO::AddBeamHit(const VECTOR3& direction, const VECTOR3& point, const SAFEID& beam)
{
    beamHits.push_back(BEAMHIT{beam, point, direction});
}

bool AMMO::CreateAmmoOnFusionBeam(const char* name)
{
    if (!currentBeamHit) {
        ERRORLOG::LogError("%s> cannot use if no merging weapons", "AMMO::CreateAmmoOnFusionBeam");
        return false;
    }
    return CreateAmmo(currentBeamHit->point, currentBeamHit->direction.GetNormalized(), this, name);
}

void AMMO::CmdCreateAmmo(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    args.GetStringArg(1, name);
    VECTOR3 direction = GetForwardVector();
    float angle = 0.0f;
    // Turned about the projectile's up axis by the optional angle.
    if (args.GetFloatArg(2, angle) && angle != 0.0f) {
        MATRIX4 r;
        r.RotationAxis(GetUpVector(), angle);
        MATRIX4::TransformPoint(direction, direction, r);
    }
    result.SetBool(CreateAmmo(position, direction, this, name));
}

void AMMO::CmdCreateAmmoOnFusionBeam(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    args.GetStringArg(1, name);
    result.SetBool(CreateAmmoOnFusionBeam(name));
}

// Activation --------------------------------------------------------------------------------------

void AMMO::OnActivate()
{
    ACTOR::OnActivate();
    if (!master)
        return;
    if (active)
        RunTemplateScript(master->GetOnActivateScript());
    // An explosion is a physics field that pushes bodies away from its centre while it lives.
    if (master->GetAmmoBehavior() == AMMOBEHAVIOR_EXPLOSION) {
        kind = kCenterAcceleration;
        UpdateField();
        if (!registered)
            if (PHYSICMANAGER* physics = PHYSICMANAGER::Instance()) {
                physics->AddFieldObject(this);
                registered = true;
            }
    }
    if (master->GetFollow())
        if (auto* s = dynamic_cast<IWEAPONOWNER*>(Resolve(shooter)))
            s->FollowProjectileWithCamera(this);
    // Projectiles registered as navigation obstacles are avoided by the mesh instead.
    if (master->GetRegisterInNavmesh()) {
        if (NAVOBSTACLESINK::s_instance) {
            // The colliders with any of the obstacle groups: boxes, capsules, spheres as capsules.
            QUADTREEENTRY entry;
            entry.actor = this;
            entry.UpdateNavmeshObstacles();
            navObstacles = true;
        }
    } else if (team == TEAM_AI0 && !is_linked()) {
        // The AI's projectiles are listed: the players' velocity planning steers around them.
        EnemyProjectiles().push_back(*this);
    }
}

// The deactivate script runs first, while the projectile still holds its field and lists.
void AMMO::OnDeactivate()
{
    if (master)
        RunTemplateScript(master->GetOnDeactivateScript());
    LeaveFieldList();
    LeaveEnemyList();
    LeaveNavmesh();
    ACTOR::OnDeactivate();
}

// The step ----------------------------------------------------------------------------------------

// Once a step: age, speed and scale, the field, then the contacts met since the last step, the
// fusion-beam hits, and last the end of its life.
void AMMO::OnStep()
{
    const float dt = lastStep;
    ACTOR::OnStep();
    if (!master || !enabled || dying)
        return;
    age += dt;
    // An attached projectile moves with its holder; a free one accelerates and falls.
    if (behavior != BEHAVIOR_ATTACHED && behavior != BEHAVIOR_BONEATTACHED && behavior != BEHAVIOR_CAMERAATTACHED) {
        StepSpeed(dt);
        if (master->GetKeepOverGround())
            KeepOverGround();
    }
    if (master->GetScaleSpeed() != 0.0f) {
        currentScale = std::fmin(currentScale + master->GetScaleSpeed() * dt, master->GetScaleMax());
        SetScale(VECTOR3(currentScale, currentScale, currentScale));
    }
    if (master->GetAmmoBehavior() == AMMOBEHAVIOR_EXPLOSION)
        UpdateField();
    // The path since the last step is swept against the collision meshes (a fast projectile would
    // skip through them), then the contacts of both are handled together.
    const VECTOR3 hitDirection = HitDirectionVector();
    SweepMeshes();
    if (contactsSeen)
        ContactStep(dt, hitDirection);
    if (!beamHits.empty()) {
        // The scripts may fire more projectiles; the list is handled as it was.
        std::vector<BEAMHIT> hits;
        hits.swap(beamHits);
        for (const BEAMHIT& hit : hits) {
            currentBeamHit = &hit;
            RunTemplateScript(master->GetOnHitFusionBeam());
        }
        currentBeamHit = nullptr;
    }
    if (dying)
        return;
    // Its life ends by age or by what its hits used up, whichever the template sets.
    if (master->GetTimeLife() > 0.0f && age >= master->GetTimeLife())
        Die();
    else if (master->GetHitLife() > 0.0f && hitAmount > master->GetHitLife())
        Die();
}

// The template's acceleration works along the flight, its gravity in world space (units per second squared).
void AMMO::StepSpeed(float dt)
{
    VECTOR3 v = velocity;
    v = v + v.GetNormalized() * (master->GetAceleration() * dt);
    v = v + master->GetGravity() * dt;
    // The speed is held between the template's minimum and maximum, keeping its direction.
    const float s2 = v.LengthSquared();
    const float minSpeed = master->GetMinSpeed();
    const float maxSpeed = master->GetMaxSpeed();
    if (minSpeed * minSpeed > s2 && s2 > 0.0f)
        v = v.GetNormalized() * minSpeed;
    else if (s2 > maxSpeed * maxSpeed && s2 > 0.0f)
        v = v.GetNormalized() * maxSpeed;
    SetVel(v);
}

// The floor actor is searched from the height above the projectile (one that sank into the ground
// comes back up) to twice the height below it (a floor exactly the height below is inside the
// search, not at its end); at the height its fall is stopped, so it flies on level; over a gap
// with no floor in reach it flies on as it was.
void AMMO::KeepOverGround()
{
    IGAMEPLAY* game = GamePlay();
    const float height = master->GetOverGroundDistance();
    if (!game || height <= 0.0f)
        return;
    float floorHeight = 0.0f, distance = 0.0f;
    VECTOR3 ground;
    ACTOR* floor = nullptr;
    // Resting at the height (within a thousandth of a unit of it, as the floor's hit point is
    // rounded), it is held there too.
    constexpr float kRestSlack = 1e-3f;
    if (!game->FindGroundActor(position, height, 2.0f * height, floorHeight, ground, 0.0f, floor, distance) ||
        position.y > ground.y + height + kRestSlack)
        return;
    if (position.y < ground.y + height)
        SetPos(VECTOR3(position.x, ground.y + height, position.z));
    if (velocity.y < 0.0f)
        SetVel(VECTOR3(velocity.x, 0.0f, velocity.z));
}

// The field's two axes are the projectile's forward and up; its strength is the template's
// force, negated.
void AMMO::UpdateField()
{
    // The field grows with the projectile's scale: full push inside 95 % of the radius, falling off
    // over the rest.
    centre = position + master->GetPhysicCenter();
    MATRIX4 m;
    m.FromQuaternion(rotation);
    direction1 = VECTOR3(m.At(2, 0), m.At(2, 1), m.At(2, 2));
    direction2 = VECTOR3(m.At(1, 0), m.At(1, 1), m.At(1, 2));
    const float r = currentScale * master->GetScaleExplosionFactor();
    outerRadius = r;
    innerRadius = r * 0.95f;
    falloff = r - r * 0.95f;
    strength = -master->GetPhsyicForce();
}

// The direction a hit pushes along: the shooter's facing, the weapon's, or the projectile's own.
VECTOR3 AMMO::HitDirectionVector() const
{
    const int32_t mode = master->GetHitDirection();
    if (mode == AMMOHITDIR_SHOOTER)
        if (ACTOR* s = Resolve(shooter))
            return s->GetForwardVector();
    if (mode == AMMOHITDIR_SHOOTER || mode == AMMOHITDIR_WEAPON)
        if (ACTOR* w = Resolve(weapon))
            return w->GetForwardVector();
    return GetForwardVector();
}

// A fast projectile may pass a thin mesh between two steps, so the path since the last step is
// swept against the quadtree's collision meshes as well; the hit becomes a contact for the step.
void AMMO::SweepMeshes()
{
    IGAMEPLAY* game = GamePlay();
    QUADTREE* root = game ? game->QuadTreeRoot() : nullptr;
    if (!root)
        return;
    // The nearest mesh the path crosses; only platforms, destructibles and doors stop a projectile.
    const SEGMENT3 segment(previousPos, position);
    QuadTreeQueryState().segment = segment;
    const int32_t mask = master->GetMeshCollisionMask();
    ACTOR* best = nullptr;
    float bestDistance = 0.0f;
    VECTOR3 bestNormal;
    for (QUADTREEENTRY* e = QuadTreeQueryFirst(kQuadQuerySegment, root); e; e = QuadTreeQueryNext(e)) {
        auto* actor = dynamic_cast<ACTOR*>(e->actor);
        if (!actor || actor == this || !(actor->GetActorFlags() & kActorCollisionMesh) || !e->mesh)
            continue;
        const int32_t m = e->meshCategory;
        if ((mask != 0 && !(mask & m)) || (m & kColliderSkippable))
            continue;
        VECTOR3 point, normal;
        float distance = 0.0f;
        int face = 0;
        if (!e->mesh->CollideSegment(previousPos, position, point, normal, &distance, face, 0))
            continue;
        if (!best || distance < bestDistance) {
            best = actor;
            bestDistance = distance;
            bestNormal = normal;
        }
    }
    if (!best)
        return;
    if (!IsType(best, PLATFORM::s_actorTypeIndex) && !IsType(best, DESTRUCTIBLE::s_actorTypeIndex) &&
        !IsType(best, DOOR::s_actorTypeIndex))
        return;
    COLLISIONCONTACT contact;
    contact.other = best->id;
    contact.normal = bestNormal;
    contact.depth = bestDistance;
    contact.point = position;
    contact.dynamic = best->HasDynamicPhysics();
    pendingContacts.push_back(contact);
    contactsSeen = true;
}

void AMMO::OnCollision(COLLISIONPAIR* pair)
{
    ACTOR::OnCollision(pair);
    IGAMEPLAY* game = GamePlay();
    if (!game || !game->IsPlayingUnpaused() || !master || !pair || !pair->other)
        return;
    contactsSeen = true;
    if (pair->other->collisionGroup & kColliderSkippable)
        return;
    auto* other = dynamic_cast<ACTOR*>(pair->other->GetOwnerActor());
    if (!other)
        return;
    // A part that passes its damage on is hit as its parent.
    if (auto* d = dynamic_cast<DESTRUCTIBLE*>(other); d && d->GetMaster() &&
                                                        d->GetMaster()->GetDamageToParent())
        if (auto* parentActor = dynamic_cast<DESTRUCTIBLE*>(Resolve(d->attachTarget)))
            other = parentActor;
    if (!IsType(other, PLATFORM::s_actorTypeIndex) && !dynamic_cast<AMMO*>(other) &&
        !dynamic_cast<DESTRUCTIBLE*>(other))
        return;
    COLLISIONRESULT result;
    bool touched = false;
    if (pair->self && pair->self->GetPrimitive() && pair->other->GetPrimitive())
        touched = COLLISIONTESTS::Collide(&result, pair->self->GetPrimitive(), pair->other->GetPrimitive());
    COLLISIONCONTACT contact;
    contact.other = other->id;
    contact.normal = touched && (result.flags & COLLISIONRESULT::kNormal) ? result.normal : VECTOR3(0.0f, 1.0f, 0.0f);
    contact.depth = touched && (result.flags & COLLISIONRESULT::kDepth) ? result.depth : 0.1f;
    contact.point = position;
    contact.dynamic = other->HasDynamicPhysics();
    pendingContacts.push_back(contact);
}

// Handles the contacts gathered since the last step, in order, until one kills the projectile
// or ends its hits. The touch list then holds only what was met this step.
void AMMO::ContactStep(float dt, const VECTOR3& hitDirection)
{
    const float now = Clock();
    // Damage by hit: a whole hit when contact begins. Otherwise damage flows by time while the contact
    // lasts. A platform touched again after kPlatformRecontact counts as new, for bounces.
    const bool byHit = master->GetDamageByHit();
    const float amount = byHit ? 1.0f : dt;
    int32_t behaviourKind = -1; // none
    VECTOR3 n;
    for (const COLLISIONCONTACT& contact : pendingContacts) {
        ACTOR* actor = Resolve(contact.other);
        if (!actor)
            continue;
        auto* d = dynamic_cast<DESTRUCTIBLE*>(actor);
        newTouching.push_back(TOUCH{actor->id, now});
        const bool platform = IsType(actor, PLATFORM::s_actorTypeIndex);
        bool fresh = true;
        for (const TOUCH& t : touching)
            if (t.actor == actor->id) {
                fresh = platform && now - t.time > kPlatformRecontact;
                break;
            }
        if (fresh) {
            if (dynamic_cast<AMMO*>(actor)) {
                behaviourKind = master->GetPlatformCollision();
                n = contact.normal;
                break;
            }
            if (!HitActor(amount, hitDirection, contact, d))
                break;
            if (platform) {
                behaviourKind = master->GetPlatformCollision();
                n = contact.normal;
            } else if (IsType(actor, DESTRUCTIBLE::s_actorTypeIndex) || IsType(actor, DOOR::s_actorTypeIndex)) {
                behaviourKind = master->GetDestructibleCollision();
                n = contact.normal;
            }
        } else if (!byHit && !HitActor(amount, hitDirection, contact, d)) {
            break;
        }
        if (dying)
            break;
    }
    pendingContacts.clear();
    touching.swap(newTouching);
    newTouching.clear();
    // What was met decides last: die, bounce, or fly on.
    switch (behaviourKind) {
    case AMMOCOLLISION_KILL: Die(); break;
    case AMMOCOLLISION_BOUNCE: Bounce(n, now); break;
    default: break;
    }
}

void AMMO::Bounce(const VECTOR3& n, float now)
{
    // One bounce per kBounceInterval, however many contacts report it.
    if (now - lastBounceTime < kBounceInterval)
        return;
    ++bounces;
    if (master->GetMaxBounces() > 0 && bounces > master->GetMaxBounces())
        Die();
    // The length is taken on the vector scaled by its largest component, so that a speed whose
    // square overflows still has a direction. A stopped projectile (MaxSpeed 0) has none to
    // mirror: it stays stopped.
    const float big = std::fmax(std::fabs(velocity.x), std::fmax(std::fabs(velocity.y), std::fabs(velocity.z)));
    if (big > 0.0f && std::isfinite(big)) {
        const VECTOR3 w = velocity * (1.0f / big);
        const float wl = w.Length();
        const VECTOR3 u = w * (1.0f / wl);
        const float s = big * wl;
        const VECTOR3 r = (n * (2.0f * VECTOR3::Dot(n, u)) - u).GetNormalized();
        SetVel(r * -(s * master->GetBounceRatio()));
    } else {
        SetVel(VECTOR3());
    }
    RunTemplateScript(master->GetOnBounce());
    lastBounceTime = now;
}

bool AMMO::HitActor(float amount, const VECTOR3& hitDirection, const COLLISIONCONTACT& contact, DESTRUCTIBLE* d)
{
    if (!d || !d->IsAlive())
        return true;
    // A friend is passed through, unless the projectile dies on friends or friendly fire is on. Doors
    // stop projectiles but take no damage.
    if (auto* s = dynamic_cast<IWEAPONOWNER*>(d); s && s->OwnerTeam() == team) {
        if (master->GetHitFriends())
            Die();
        if (!master->GetFriendlyFire())
            return true;
    }
    if (IsType(d, DOOR::s_actorTypeIndex))
        return true;
    auto* debuff = dynamic_cast<DEBUFFMASTER*>(FindTemplate("DEBUFF", master->GetAmmoDebuff().CStr()));
    auto* owner = dynamic_cast<IWEAPONOWNER*>(Resolve(shooter));
    const float power = damageFactor * (owner ? owner->OwnerDamageMultiplier() : 1.0f);
    // Each bounce so far scales the damage once more.
    float b = 1.0f;
    for (int32_t i = 0; i < bounces; ++i)
        b *= master->GetBounceDamageRatio();
    HITINFO hit;
    hit.attackerSlot = attackerSlot;
    hit.point = position;
    hit.direction = hitDirection;
    hit.normal = contact.normal;
    hit.power = power;
    hit.push = master->GetPhsyicForce();
    if (auto* damage = dynamic_cast<DAMAGEMASTER*>(FindTemplate("DAMAGE", master->GetDamageTemplate().CStr()))) {
        const DAMAGEFACTORS f = damage->Factors();
        for (int32_t k = 0; k < kDamageTypes; ++k)
            hit.damages[k] = f.factor[k] * amount * b;
    }
    hit.debuff = debuff;
    // The hit may remove the target: the shooter hears of it only if it is still there.
    const SAFEID targetId = d->id;
    d->Hit(hit);
    if (owner && Resolve(targetId))
        owner->OnAmmoHit(d);
    if (master->GetHitLife() > 0.0f) {
        hitAmount += master->GetHitForAmmo();
        if (hitAmount > master->GetHitLife())
            return false;
    }
    return true;
}

void AMMO::Die()
{
    if (dying)
        return;
    dying = true;
    if (master)
        RunTemplateScript(master->GetOnDeath());
    if (scene)
        scene->RemoveActor(this);
}

} // namespace vossik
