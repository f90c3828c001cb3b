// The shooter's movement: velocity planning around the others, the contact lists the collision
// pass fills and their response, ground following under the level's gravity, the keep-in-view
// clamp, and the navigation-mesh operations with their one shared query filter. Every nearest-
// polygon search grows its box a bounded number of times, so a mesh with no polygon passing the
// filter ends the operation with a report instead of searching for ever.
#include "core/kernel/FrameClock.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IResources.h"
#include "game/characters/Shooter.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "ai/NavAgent.h"
#include "ai/NavMesh.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionTests.h"
#include "collision/physics/PhysicLink.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "game/common/AITemplates.h"
#include "ai/AIGame.h"
#include "ai/bt/MoveLeaves.h"
#include "game/common/GamePlay.h"
#include "math/Segment.h"
#include "math/Sphere.h"
#include "game/characters/ShooterWorld.h"
#include "game/weapons/Ammo.h"
#include "game/level/Level.h"
#include "math/GeometricQueries.h"
#include "math/Primitive3.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourObstacleAvoidance.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace vossik {

namespace {

constexpr int kMaxCorridor = 64;

// Velocity per second of a displacement; a step of 0 moves nothing.
VECTOR3 PerSecond(const VECTOR3& v, float dt)
{
    return dt > 0.0f ? VECTOR3(v.x / dt, v.y / dt, v.z / dt) : VECTOR3();
}

float PerSecond(float v, float dt)
{
    return dt > 0.0f ? v / dt : 0.0f;
}

bool Finite(const VECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

VECTOR3 Horizontal(const VECTOR3& v)
{
    return VECTOR3(v.x, 0.0f, v.z).GetNormalized();
}

const char* NameOf(const CMDBASE* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

// The one filter every navigation query of the shooters uses: every polygon flag included, the
// switches excluded, set before each query.
dtQueryFilter& FilterObject()
{
    static dtQueryFilter s_filter = [] {
        dtQueryFilter f;
        for (int i = 0; i < DT_MAX_AREAS; ++i)
            f.setAreaCost(i, 1.0f);
        f.setIncludeFlags(0xFFFF);
        return f;
    }();
    return s_filter;
}

dtQueryFilter& SharedFilter(uint16_t exclude)
{
    FilterObject().setExcludeFlags(exclude);
    return FilterObject();
}

dtNavMeshQuery* g_navQueryOverride = nullptr;
SHOOTERAVOIDANCE* g_avoidanceOverride = nullptr;
SHOOTERWORLD* g_world = nullptr;

// The template's Detour query with the template's weights.
class DETOURAVOIDANCE : public SHOOTERAVOIDANCE {
public:
    OBSTACLEAVOIDANCEQUERYMASTER* templ = nullptr;
    void Reset() override
    {
        if (dtObstacleAvoidanceQuery* q = templ->Query())
            q->reset();
    }
    void AddCircle(const VECTOR3& pos, float radius, const VECTOR3& vel, const VECTOR3& desiredVel, float) override
    {
        if (dtObstacleAvoidanceQuery* q = templ->Query())
            q->addCircle(&pos.x, radius, &vel.x, &desiredVel.x);
    }
    void AddSegment(const VECTOR3& start, const VECTOR3& end, float) override
    {
        if (dtObstacleAvoidanceQuery* q = templ->Query())
            q->addSegment(&start.x, &end.x);
    }
    VECTOR3 Sample(const VECTOR3& pos, float radius, float maxSpeed, const VECTOR3& vel,
                   const VECTOR3& desiredVel) override
    {
        dtObstacleAvoidanceQuery* q = templ->Query();
        if (!q)
            return desiredVel;
        dtObstacleAvoidanceParams params{};
        templ->FillParams(params);
        VECTOR3 out;
        q->sampleVelocityAdaptive(&pos.x, radius, maxSpeed, &vel.x, &desiredVel.x, &out.x, &params, nullptr);
        return out;
    }
};

} // namespace

// The world ------------------------------------------------------------------------------------------

bool SHOOTERWORLD::ProbeFloor(const VECTOR3& position, float up, float down, float& height, VECTOR3& normal,
                              float step)
{
    height = position.y - step;
    normal = VECTOR3(0.0f, 1.0f, 0.0f);
    IGAMEPLAY* game = GamePlay();
    if (!game)
        return false;
    const SEGMENT3 segment(position + VECTOR3(0.0f, up, 0.0f), position - VECTOR3(0.0f, down, 0.0f));
    VECTOR3 point;
    if (!game->FloorOnSegment(segment, point))
        return false;
    height = point.y;
    return true;
}

bool SHOOTERWORLD::SphereTest(const VECTOR3& centre, float radius, int32_t mask, COLLISIONCONTACTLIST& out)
{
    out.Clear();
    IGAMEPLAY* game = GamePlay();
    if (!game)
        return false;
    out = game->SphereContacts(SPHERE3(centre, radius), mask);
    return out.count > 0;
}

float SHOOTERWORLD::PlayTime()
{
    return KernelClock().gameTime;
}

bool SHOOTERWORLD::IsNetworkGame()
{
    IGAMEPLAY* game = GamePlay();
    return game && game->IsNetworkGame();
}

bool SHOOTERWORLD::IsLocalPeerHost()
{
    const auto* net = dynamic_cast<const NETMAN*>(g_NetMan);
    return !net || net->IsLocalPeerHost();
}

bool SHOOTERWORLD::IsPlaying()
{
    IGAMEPLAY* game = GamePlay();
    return !game || game->IsPlayingUnpaused();
}

SHOOTERWORLD& ShooterWorld()
{
    static SHOOTERWORLD s_default;
    return g_world ? *g_world : s_default;
}

void SetShooterWorld(SHOOTERWORLD* world)
{
    g_world = world;
}

namespace {
// Built: the Detour mesh holds a tile. Rebuilt tiles waiting for their swap say nothing of that.
bool MeshHasTile(const NAVMESH& nav)
{
    const dtNavMesh* mesh = nav.DetourMesh();
    if (!mesh || !nav.Query())
        return false;
    for (int i = 0; i < mesh->getMaxTiles(); ++i)
        if (const dtMeshTile* tile = mesh->getTile(i); tile && tile->header)
            return true;
    return false;
}
} // namespace

dtNavMeshQuery* ShooterNavQuery()
{
    if (g_navQueryOverride)
        return g_navQueryOverride;
    NAVMESH* nav = NAVMESH::Current();
    return nav && MeshHasTile(*nav) ? nav->Query() : nullptr;
}

void SetShooterNavQuery(dtNavMeshQuery* query)
{
    g_navQueryOverride = query;
}

SHOOTERAVOIDANCE* ShooterAvoidance(SHOOTERMASTER* templ)
{
    if (g_avoidanceOverride)
        return g_avoidanceOverride;
    OBSTACLEAVOIDANCEQUERYMASTER* query = templ ? templ->GetObstacleAvoidanceTemplate() : nullptr;
    // A character template can be read before the query templates are: its name is looked up
    // again on use until it resolves.
    if (!query && templ && !templ->GetObstacleAvoidanceQuery().Empty()) {
        templ->ResolveObstacleAvoidanceQuery();
        query = templ->GetObstacleAvoidanceTemplate();
    }
    if (!query || !query->Query())
        return nullptr;
    static DETOURAVOIDANCE s_detour;
    s_detour.templ = query;
    return &s_detour;
}

void SetShooterAvoidance(SHOOTERAVOIDANCE* avoidance)
{
    g_avoidanceOverride = avoidance;
}

const dtQueryFilter& ShooterQueryFilter()
{
    return FilterObject();
}

// Desired velocity and velocity planning ---------------------------------------------------------------

bool SHOOTER::IsMovementBlocked() const
{
    if (movementBlockTimer > 0.0f)
        return true;
    const int32_t mode = ShooterWorld().CameraMode(*this);
    return mode != 0 && mode != 2;
}

void SHOOTER::SetMoveDirection(const VECTOR3& direction)
{
    desiredVelocity = IsMovementBlocked() ? VECTOR3() : direction * (runSpeed * speedFactor);
}

// The velocity the shooter will really take this step: the wished one, bent by obstacle avoidance
// round the other shooters (its own team only, unless it avoids all), enemy projectiles for the
// players, moved obstacles and the nearby mesh walls. A shooter that wants to move but cannot for
// half a second counts as stuck and walks straight for a while, so avoidance cannot pin it.
void SHOOTER::PlanVelocity(float dt)
{
    if (IsMovementBlocked()) {
        plannedVelocity = VECTOR3();
        return;
    }
    SHOOTERAVOIDANCE* avoidance =
        velocityPlanning == VP_NONE || stuck ? nullptr : ShooterAvoidance(shooterMaster);
    if (!avoidance) {
        // No planning asked for, stuck, or no query resolved: the desired velocity as it is.
        plannedVelocity = desiredVelocity;
    } else {
        NAVAGENT& agent = Agent();
        agent.UpdateWalls(ShooterNavQuery(), &SharedFilter(PlanExcludeFlags()), 8.0f * steeringRadius);
        avoidance->Reset();
        for (int32_t t = 0; t < kShooterTeams; ++t) {
            if (t != team && velocityPlanning != VP_AVOID_ALL)
                continue;
            for (SHOOTER* s = s_teamHeads[t]; s; s = s->m_teamNext)
                if (s != this && s->alive)
                    avoidance->AddCircle(s->position, s->steeringRadius, s->velocity, s->desiredVelocity,
                                         VECTOR3::DistanceSquared(s->position, position));
        }
        // Player characters steer around the enemies' projectiles.
        if (team == TEAM_PLAYER0)
            for (const AMMO& a : AMMO::EnemyProjectiles())
                avoidance->AddCircle(a.position, a.AvoidanceRadius(), a.velocity, a.velocity,
                                     VECTOR3::DistanceSquared(a.position, position));
        for (DESTRUCTIBLE* d : DESTRUCTIBLE::MovedObstacles())
            avoidance->AddCircle(d->GetPos(), 1.0f, d->GetVel(), d->GetVel(),
                                 VECTOR3::DistanceSquared(d->GetPos(), position));
        const VECTOR3& p = position;
        for (int32_t i = 0; i < agent.wallCount; ++i) {
            const float* w = agent.walls + 6 * i;
            const VECTOR3 b(w[0], w[1], w[2]), e(w[3], w[4], w[5]);
            // Only walls the shooter stands in front of.
            if ((e.x - p.x) * (b.z - p.z) - (e.z - p.z) * (b.x - p.x) < 0.0f)
                continue;
            const float distSq =
                SqDistPointSegment2D(SEGMENT2(VECTOR2(b.x, b.z), VECTOR2(e.x, e.z)), VECTOR2(p.x, p.z));
            avoidance->AddSegment(b, e, distSq);
        }
        plannedVelocity = avoidance->Sample(position, steeringRadius, runSpeed, velocity, desiredVelocity);
    }
    if (stuck) {
        stuckTimer -= dt;
        if (stuckTimer <= 0.0f) {
            stuck = false;
            stuckTimer = 0.0f;
        }
    } else if (plannedVelocity.LengthSquared() < 0.01f && desiredVelocity.LengthSquared() > 0.01f) {
        // Short blocked episodes add up: the timer is not reset in between.
        stuckTimer += dt;
        if (stuckTimer > 0.5f)
            stuck = true;
    }
    if (faceMovement && !plannedVelocity.IsZero()) {
        heading = plannedVelocity.GetHeading();
        SetAng(QUATERNION::FromAngles(heading, 0.0f, 0.0f));
    }
}

// Contacts ------------------------------------------------------------------------------------------------

void SHOOTER::OnCollision(COLLISIONPAIR* pair)
{
    ACTOR::OnCollision(pair);
    if (!pair || !pair->other || frozen || !ShooterWorld().IsPlaying())
        return;
    auto* other = dynamic_cast<ACTOR*>(pair->other->GetOwnerActor());
    if (!other)
        return;
    COLLISIONCONTACT contact;
    COLLISIONRESULT result;
    if (pair->self && COLLISIONTESTS::Collide(&result, pair->self->GetPrimitive(), pair->other->GetPrimitive())) {
        if (result.flags & COLLISIONRESULT::kNormal)
            contact.normal = result.normal * -1.0f;
        if (result.flags & COLLISIONRESULT::kDepth)
            contact.depth = result.depth;
        contact.point = result.point;
    }
    contact.dynamic = other->HasDynamicPhysics();
    char typeName[kActorTypeNameSize + 1];
    AddContact(other, g_ActorTypes.Name(other->GetActorTypeIndex(), typeName), contact,
               (result.flags & COLLISIONRESULT::kDepth) != 0);
}

void SHOOTER::AddContact(ACTOR* other, const char* type, COLLISIONCONTACT contact, bool depthValid)
{
    if (!other || !type)
        return;
    contact.other = other->id;
    if (std::strcmp(type, "PLATFORM") == 0) {
        if (depthValid && contact.depth > 0.0f) {
            contact.depth = std::max(contact.depth, 0.001f);
            levelContacts.push_back(contact);
        }
    } else if (std::strcmp(type, "DESTRUCTIBLE") == 0 || std::strcmp(type, "DOOR") == 0) {
        destructibleContacts.push_back(contact);
    } else if (std::strcmp(type, "SPIRIT") == 0 || std::strcmp(type, "FIGHTER") == 0 ||
               std::strcmp(type, "VEHICLE") == 0) {
        // A new character passes through the others for a moment, so spawns do not shove.
        if (!shooterMaster || shooterAge >= shooterMaster->GetNoCollisionTime())
            characterContacts.push_back(contact);
    }
}

void SHOOTER::ClearContacts()
{
    levelContacts.clear();
    destructibleContacts.clear();
    characterContacts.clear();
    plannedVelocity = fallVelocity = correction = VECTOR3();
}

// Turns the contacts the collision pass collected into a correction velocity (depths become
// per-second speeds) and empties the lists. Steps:
//   1. the level: pushed out along the average normal, the planned and falling velocities lose
//      the part that runs into the wall;
//   2. destructibles: the character stops against them and pushes their bodies, the force held to
//      maxPushForce;
//   3. the other characters, a third of each depth, unless the level pushed this step.
// While collisions are locked only the characters count.
void SHOOTER::ResolveCollisions(float dt, float maxPushForce)
{
    correction = VECTOR3();
    bool levelContact = false;
    if (collisionLocks > 0) {
        levelContacts.clear();
        destructibleContacts.clear();
    } else {
        // 1. The level, tested here with the feet capsule.
        if (feetKind == CPRIMITIVE3::kCapsule) {
            COLLISIONCONTACTLIST list;
            const VECTOR3 size(scale.x * feetScale.x, scale.y * feetScale.y, scale.z * feetScale.z);
            ShooterWorld().LevelCapsuleContacts(position + feetOffset, size, rotation, list);
            for (int i = 0; i < list.count; ++i)
                if (list.results[i].depth > 0.0f) {
                    COLLISIONCONTACT c;
                    c.normal = list.results[i].normal;
                    c.depth = std::max(list.results[i].depth, 0.001f);
                    levelContacts.push_back(c);
                }
        }
        if (!levelContacts.empty()) {
            VECTOR3 n;
            float d = 0.0f;
            AverageContactNormal(levelContacts.data(), levelContacts.size(), n, d);
            correction += n * PerSecond(d, dt);
            levelContact = true;
            // Only the part running into the wall goes.
            for (VECTOR3* v : {&plannedVelocity, &fallVelocity}) {
                const float along = VECTOR3::Dot(*v, n);
                if (along > 0.0f)
                    *v -= n * along;
            }
            levelContacts.clear();
        }
        // 2. Destructibles; what this character carries is no obstacle to a player.
        destructiblePushed = false;
        for (const COLLISIONCONTACT& c : destructibleContacts) {
            auto* other = dynamic_cast<DESTRUCTIBLE*>(g_Scene ? g_Scene->GetActorBySafeId(c.other) : nullptr);
            if (!other || !other->IsAlive() || (!IsAIControlled() && other->carrier == id))
                continue;
            destructiblePushed = true;
            const VECTOR3 h = Horizontal(c.normal);
            const VECTOR3 m = h * -PerSecond(c.depth, dt);
            const float along = VECTOR3::Dot(plannedVelocity, h);
            if (along > 0.0f)
                plannedVelocity -= h * along;
            VECTOR3 force = PerSecond(m * other->GetMass(), dt);
            const float length = force.Length();
            if (length > maxPushForce && length > 0.0f)
                force = force * (maxPushForce / length);
            if (other->physicLink) {
                pushCooldown = 0.3f;
                const bool relative = other->GetMaster() && other->GetMaster()->GetRelativePush();
                other->physicLink->ApplyForceAt(force, relative ? position + VECTOR3(0.0f, 0.3f, 0.0f)
                                                                : other->GetPos());
            }
        }
        destructibleContacts.clear();
        if (levelContact) {
            // Level geometry wins over the other characters this step.
            characterContacts.clear();
            return;
        }
    }
    // 3. The other characters, horizontally only.
    VECTOR3 sum;
    for (const COLLISIONCONTACT& c : characterContacts) {
        auto* other = dynamic_cast<SHOOTER*>(g_Scene ? g_Scene->GetActorBySafeId(c.other) : nullptr);
        if (!other || !other->IsAlive() || !(c.depth > 0.0f))
            continue;
        const float s = PerSecond(c.depth * 0.3f, dt);
        sum += VECTOR3(c.normal.x * s, 0.0f, c.normal.z * s);
    }
    correction += sum;
    characterContacts.clear();
}

// Ground, gravity and the final sweeps ----------------------------------------------------------------------

// Moves the character by this frame's velocity. Steps:
//   1. collisions locked: planned plus falling velocity, nothing tested;
//   2. the floor below: standing on it (within a step), climbing a ledge higher than a step, or
//      falling under the level's gravity with some air drag;
//   3. the correction of ResolveCollisions added, then the keep-in-view clamp for players;
//   4. the level capsule and the character sphere swept at the next position push back;
//   5. the position moved by the velocity.
void SHOOTER::IntegrateMovement(float dt, float stepHeight, bool keepInView)
{
    SHOOTERWORLD& world = ShooterWorld();
    if (collisionLocks >= 1) {
        SetVel(plannedVelocity + fallVelocity);
        SetPos(position + velocity * dt);
        correction = VECTOR3();
        return;
    }
    // 2. The floor.
    const bool wasGrounded = grounded;
    float h = 0.0f;
    VECTOR3 floorNormal;
    if (world.ProbeFloor(position, 1.8f, 1.8f, h, floorNormal, stepHeight)) {
        if ((grounded && h < position.y + stepHeight) || (!grounded && h > position.y)) {
            fallVelocity.y = 0.0f;
            if (!wasGrounded)
                fallVelocity.x = fallVelocity.z = 0.0f;
            groundNormal = floorNormal;
            grounded = true;
            VECTOR3 v = plannedVelocity + fallVelocity;
            v.y = PerSecond(h - position.y, dt);
            SetVel(v);
        } else if (h > position.y) {
            // The floor rose more than a step: out along the floor and up by a step.
            SetPos(position + Horizontal(floorNormal) * 0.75f + VECTOR3(0.0f, stepHeight, 0.0f));
            SetVel(VECTOR3());
            plannedVelocity = fallVelocity = correction = VECTOR3();
            grounded = true;
            return;
        } else {
            grounded = false;
        }
    } else {
        grounded = false;
    }
    if (!grounded) {
        // Leaving the ground keeps the walking velocity as momentum.
        if (wasGrounded)
            fallVelocity += plannedVelocity;
        LEVEL* level = LEVEL::Current();
        fallVelocity.y += (level ? level->GetGravity() : -9.8f) * dt;
        fallVelocity.x *= 1.0f - 0.5f * dt;
        fallVelocity.z *= 1.0f - 0.5f * dt;
        SetVel(fallVelocity);
    }
    // 3. The contacts' correction, then the view clamp.
    SetVel(velocity + correction);
    correction = VECTOR3();
    if (keepInView)
        KeepInView(dt);
    // 4. Tested where the character would be next, so it stops short instead of entering.
    if (feetKind == CPRIMITIVE3::kCapsule) {
        COLLISIONCONTACTLIST list;
        const VECTOR3 size(scale.x * feetScale.x, scale.y * feetScale.y, scale.z * feetScale.z);
        world.LevelCapsuleContacts(position + velocity * dt + feetOffset, size, rotation, list);
        if (list.count > 0) {
            VECTOR3 n;
            float d = 0.0f;
            AverageContactNormal(list.results, size_t(list.count), n, d);
            SetVel(velocity + n * PerSecond(d, dt));
        }
    }
    static COLLISIONCONTACTLIST s_sphereResults; // shared by every shooter, emptied by each test
    const int32_t mask = avoidBlocked ? kSphereMaskWithProps : kSphereMaskCharacters;
    if (world.SphereTest(position + velocity * dt + feetOffset, feetScale.x * 0.5f, mask, s_sphereResults)) {
        VECTOR3 v = velocity;
        for (int i = 0; i < s_sphereResults.count; ++i) {
            const COLLISIONRESULT& r = s_sphereResults.results[i];
            if (r.depth > 0.0f)
                v -= Horizontal(r.normal) * PerSecond(r.depth, dt);
        }
        SetVel(v);
    }
    SetPos(position + velocity * dt);
}

// Keeps a player's shooter on screen: when the next position would leave the middle 75% of the
// view (in projected coordinates), the horizontal velocity is changed to reach the nearest point
// inside instead. Not during the level's opening wait, nor without a camera.
void SHOOTER::KeepInView(float dt)
{
    SHOOTERWORLD& world = ShooterWorld();
    LEVEL* level = LEVEL::Current();
    MATRIX4 viewProjection;
    if (!level || world.PlayTime() < level->GetWaitTimeOnStartGame() || !(dt > 0.0f) ||
        !world.CameraViewProjection(*this, viewProjection))
        return;
    constexpr float kLimit = 0.75f;
    VECTOR3 projected;
    MATRIX4::TransformCoord(projected, position + velocity * dt, viewProjection);
    if (std::fabs(projected.x) <= kLimit && std::fabs(projected.y) <= kLimit)
        return;
    projected.x = std::clamp(projected.x, -kLimit, kLimit);
    projected.y = std::clamp(projected.y, -kLimit, kLimit);
    MATRIX4 inverse;
    MATRIX4::GetInverse(viewProjection, inverse);
    VECTOR3 back;
    MATRIX4::TransformCoord(back, projected, inverse);
    SetVel(VECTOR3((back.x - position.x) / dt, velocity.y, (back.z - position.z) / dt));
}

// Feet collider ---------------------------------------------------------------------------------------------------

// Replaces the feet collider's template, offset and scale; an active shooter gets the new collider
// at once, an inactive one when it activates. An unknown name leaves no feet collider.
void SHOOTER::SetFeetCollider(const char* templateName, const VECTOR3& offset, const VECTOR3& colliderScale)
{
    ReleaseFeetCollider();
    feetTemplate = SAFEID();
    feetKind = -1;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("CPRIMITIVE3") : nullptr;
    if (manager && templateName && *templateName)
        if (auto* found = dynamic_cast<CPRIMITIVE3MASTER*>(manager->GetMaster(templateName))) {
            feetTemplate = found->id;
            feetKind = found->GetPrimitiveType();
        }
    feetOffset = offset;
    feetScale = colliderScale;
    if (active)
        AttachFeetCollider();
}

void SHOOTER::AttachFeetCollider()
{
    // A copy of the template follows the actor at the offset and scale, so the collision pass
    // meets the shooter's feet; the movement's own tests read the template's kind, offset and
    // scale.
    ReleaseFeetCollider();
    auto* templ = g_Resources && feetTemplate.IsSet()
                      ? dynamic_cast<CPRIMITIVE3MASTER*>(g_Resources->GetMasterById(feetTemplate))
                      : nullptr;
    auto* collider = templ ? dynamic_cast<ATTACHABLERESOURCE*>(templ->AcquireCopy()) : nullptr;
    if (!collider)
        return;
    collider->SetOffsetPosition(feetOffset);
    collider->SetOffsetRotation(QUATERNION());
    collider->SetOffsetScale(feetScale);
    collider->SetOpacity(1.0f);
    collider->AttachToActor(id);
    collider->SetActive(true);
    feetInstance = collider->id;
}

void SHOOTER::ReleaseFeetCollider()
{
    if (auto* collider = g_Resources && feetInstance.IsSet()
                             ? dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(feetInstance))
                             : nullptr)
        collider->DetachAndRelease();
    feetInstance = SAFEID();
}

void SHOOTER::GatherFeetContacts()
{
    if (feetTemplate.type <= 0)
        return;
    COLLISIONCONTACTLIST list;
    const float radius = feetScale.x * scale.x * 0.5f;
    const int n = std::min(ShooterWorld().LevelSphereContacts(position + feetOffset, radius, list), 10);
    for (int i = 0; i < n && i < list.count; ++i) {
        COLLISIONCONTACT c;
        c.normal = list.results[i].normal;
        c.depth = std::max(list.results[i].depth, 0.001f);
        c.point = list.results[i].point;
        levelContacts.push_back(c);
    }
}

// Navigation -----------------------------------------------------------------------------------------------------------

uint16_t SHOOTER::PlanExcludeFlags() const
{
    return uint16_t((avoidBlocked ? kNavAvoidBlocked : 0) | (avoidRestricted ? kNavAvoidRestricted : 0));
}

uint16_t SHOOTER::FollowExcludeFlags() const
{
    return avoidBlocked ? kNavAvoidBlocked : 0;
}

// The growing box lets a point just off the mesh still find it.
uint32_t SHOOTER::NearestGrowing(dtNavMeshQuery* query, const VECTOR3& point, float start, float hy, float grow,
                                 uint16_t exclude, const char* operation, VECTOR3& nearest)
{
    const dtQueryFilter& filter = SharedFilter(exclude);
    float ext[3] = {start, hy, start};
    for (int32_t growth = 0; growth <= kNavMaxSearchGrowths; ++growth) {
        dtPolyRef ref = 0;
        float found[3] = {};
        if (dtStatusSucceed(query->findNearestPoly(&point.x, ext, &filter, &ref, found)) && ref) {
            nearest = VECTOR3(found[0], found[1], found[2]);
            return ref;
        }
        ext[0] += grow;
        ext[2] += grow;
    }
    ERRORLOG::LogError("%s> no navigation polygon near (%g, %g, %g) for %s", operation, double(point.x),
                       double(point.y), double(point.z), NameOf(this));
    return 0;
}

bool SHOOTER::PlanPathTo(const VECTOR3& destination)
{
    dtNavMeshQuery* query = ShooterNavQuery();
    if (!query)
        return false;
    if (!Finite(destination)) {
        ERRORLOG::LogError("%s> refused a non-finite destination for %s", "SHOOTER::PlanPathTo", NameOf(this));
        return false;
    }
    const uint16_t exclude = PlanExcludeFlags();
    VECTOR3 end;
    const dtPolyRef endRef = NearestGrowing(query, destination, 1.0f, 10.0f, 1.0f, exclude, "SHOOTER::PlanPathTo", end);
    NAVAGENT& agent = Agent();
    if (!endRef || agent.pathCount <= 0 || !agent.path[0])
        return false;
    dtPolyRef corridor[kMaxCorridor];
    int n = 0;
    if (dtStatusFailed(query->findPath(agent.path[0], endRef, &position.x, &destination.x, &SharedFilter(exclude),
                                       corridor, &n, kMaxCorridor)) ||
        n <= 0)
        return false;
    agent.target = destination;
    std::memcpy(agent.path, corridor, size_t(n) * sizeof(dtPolyRef));
    agent.pathCount = n;
    agent.cornerCount = 0;
    return true;
}

// Puts the shooter on the mesh at the point nearest the one asked (searching wider than a path
// plan does), and its agent there.
bool SHOOTER::TeleportToNavmesh(const VECTOR3& point)
{
    if (!Finite(point)) {
        ERRORLOG::LogError("%s> refused a non-finite position for %s", "SHOOTER::TeleportToNavmesh", NameOf(this));
        return false;
    }
    dtNavMeshQuery* query = ShooterNavQuery();
    if (!query)
        return false;
    VECTOR3 nearest;
    const dtPolyRef ref =
        NearestGrowing(query, point, 1.0f, 10.0f, 5.0f, PlanExcludeFlags(), "SHOOTER::TeleportToNavmesh", nearest);
    if (!ref)
        return false;
    VECTOR3 onMesh = nearest;
    query->closestPointOnPoly(ref, &point.x, &onMesh.x, nullptr);
    Agent().Reset(onMesh, ref);
    SetPos(onMesh);
    return true;
}

// Puts the shooter on the nearest mesh point, searching wide. Unless the shooter may ignore it,
// the spot must be reachable from the first player, so nobody lands on an island. A shooter with
// no player slot is snapped by the host only, unless it is idle in a local game; in a network game
// the other peers are told.
void SHOOTER::SnapToNavmesh()
{
    SHOOTERWORLD& world = ShooterWorld();
    NAVAGENT& agent = Agent();
    const bool free = agent.pathCount <= 0 && !world.IsNetworkGame();
    if (!free && playerSlot < 0 && !world.IsLocalPeerHost())
        return;
    dtNavMeshQuery* query = ShooterNavQuery();
    if (!query)
        return;
    const uint16_t exclude = FollowExcludeFlags();
    VECTOR3 point;
    dtPolyRef ref = NearestGrowing(query, position, 5.0f, 20.0f, 20.0f, exclude, "SHOOTER::SnapToNavmesh", point);
    if (!ref)
        return;
    if (!GetIgnoreInaccessibility()) {
        // Only where the first player can walk to.
        auto* first = g_AIGame ? dynamic_cast<SHOOTER*>(g_AIGame->GetPlayerCharacter(0)) : nullptr;
        if (first && first != this && first->Agent().pathCount > 0 && first->Agent().path[0]) {
            dtPolyRef corridor[kMaxCorridor];
            int n = 0;
            const VECTOR3 from = first->Agent().pos;
            if (dtStatusSucceed(query->findPath(first->Agent().path[0], ref, &from.x, &point.x, &SharedFilter(exclude),
                                                corridor, &n, kMaxCorridor)) &&
                n > 0) {
                ref = corridor[n - 1];
                VECTOR3 closest = point;
                query->closestPointOnPoly(ref, &point.x, &closest.x, nullptr);
                point = closest;
            }
        }
    }
    if (GetOverrideMovement())
        point.y = position.y;
    SetPos(point);
    agent.Reset(point, ref);
    if (world.IsNetworkGame())
        SendSafePosSnap();
}

void SHOOTER::FollowPath()
{
    NAVAGENT& agent = Agent();
    const float radius = shooterMaster ? shooterMaster->GetSteeringRadius() : moveTemplate.steeringRadius;
    agent.UpdateCorners(ShooterNavQuery(), &SharedFilter(FollowExcludeFlags()), 30.0f * radius);
    SetMoveDirection(agent.CalcSmoothSteerDirection());
}

// Moves the agent along its corridor to the shooter's place and keeps the shooter on the mesh in
// the ground plane (its height is its own). An agent not under AI control is reset there each
// step.
void SHOOTER::SyncAgentToNavmesh()
{
    dtNavMeshQuery* query = ShooterNavQuery();
    NAVAGENT& agent = Agent();
    if (!query || agent.pathCount <= 0)
        return;
    agent.MovePosition(query, &SharedFilter(PlanExcludeFlags()), position);
    SetPos(VECTOR3(agent.pos.x, position.y, agent.pos.z));
    if (!IsAIControlled())
        agent.Reset(position, agent.path[0]);
}

void SHOOTER::ResetAgentToNavmesh(SHOOTER& s)
{
    dtNavMeshQuery* query = ShooterNavQuery();
    if (!query)
        return;
    const float ext[3] = {1.0f, 10.0f, 1.0f};
    const dtQueryFilter& filter = SharedFilter(s.avoidBlocked ? kNavAvoidBlocked : 0);
    dtPolyRef ref = 0;
    float found[3] = {};
    if (dtStatusSucceed(query->findNearestPoly(&s.position.x, ext, &filter, &ref, found)) && ref)
        s.Agent().Reset(VECTOR3(found[0], found[1], found[2]), ref);
}

// A Follow leaf installs its re-plan in the character's navigation handler while it runs and
// gives the default back at its end. The shooter's own forms run for the two it knows: homing
// plans again from here to the same target, ram casts its run again. Any other handler a leaf
// installed runs as it is; with the default the safe-place finder runs (the fighter's own for a
// fighter), so a leaf that ends gives the shooter its finder back.
void SHOOTER::OnNavigationChanged()
{
    if (navigationHandler == &FollowHomingNavigationHandler)
        ReplanFromHere(*this);
    else if (navigationHandler == &FollowRamNavigationHandler)
        RaycastToTarget(*this);
    else if (navigationHandler && navigationHandler != &DefaultNavigationHandler)
        navigationHandler(*this);
    else if (safePlaceFinder)
        safePlaceFinder(*this);
}

void SHOOTER::ReplanFromHere(SHOOTER& s)
{
    const VECTOR3 target = s.Agent().target;
    if (s.TeleportToNavmesh(s.position))
        s.PlanPathTo(target);
}

// A straight walk over the navigation mesh from the shooter toward its agent's target. When a
// wall stops it, the target is pulled back to the wall and the polygons crossed become the path;
// when nothing stops it (Detour answers t = FLT_MAX) the agent is reset where the shooter stands.
void SHOOTER::RaycastToTarget(SHOOTER& s)
{
    dtNavMeshQuery* query = ShooterNavQuery();
    if (!query)
        return;
    NAVAGENT& agent = s.Agent();
    const float ext[3] = {1.0f, 10.0f, 1.0f};
    const dtQueryFilter& filter = SharedFilter(s.FollowExcludeFlags());
    dtPolyRef start = 0;
    float found[3] = {};
    if (dtStatusFailed(query->findNearestPoly(&s.position.x, ext, &filter, &start, found)) || !start)
        return;
    float t = 0.0f;
    float hitNormal[3] = {};
    dtPolyRef polys[kMaxCorridor];
    int n = 0;
    const VECTOR3 target = agent.target;
    if (dtStatusFailed(query->raycast(start, &s.position.x, &target.x, &filter, &t, hitNormal, polys, &n, kMaxCorridor)))
        return;
    if (t == FLT_MAX) {
        agent.Reset(s.position, start);
        return;
    }
    agent.target = s.position + (target - s.position) * std::min(t, 1.0f);
    if (n > 0) {
        std::memcpy(agent.path, polys, size_t(n) * sizeof(dtPolyRef));
        agent.pathCount = n;
    }
}

void SHOOTER::SetOverrideMovement(bool on)
{
    if (!on && (flags & kCmdBaseCreated))
        TeleportToNavmesh(position);
    SetShooterFlag(SF_OVERRIDEMOVEMENT, on);
}

// Facing ---------------------------------------------------------------------------------------------------------------

void SHOOTER::SetFacing(const QUATERNION& orientation)
{
    forward = orientation.GetForward();
    heading = forward.GetHeading();
    SetAng(orientation);
}

} // namespace vossik
