// The squad-following AI of AI-held player slots: the navigation agent with its speed rule, the
// AI modes (stay, follow, board, regroup with the off-screen teleport, hold, revive, leave
// forbidden ground), the firing bursts, the weapon chosen for a new combat target, and the
// fighter's safe-place finder after the navigation mesh rebuilt tiles. Every navigation search
// here is bounded: 64 polygons per search, and a nearest-polygon box grows a bounded number of
// times, so a mesh where nothing passes the filter ends the search with the plan kept.
#include "game/characters/Fighter.h"

#include "Scene/Scene.h"
#include "core/interfaces/IScene.h"
#include "ai/AIGame.h"
#include "ai/NavAgent.h"
#include "ai/NavMesh.h"
#include "ai/TacticalDB.h"
#include "core/base/ErrorLog.h"
#include "game/common/GameConfig.h"
#include "game/common/GameTemplates.h"
#include "game/characters/FighterControlWorld.h"
#include "game/characters/FighterMaster.h"
#include "game/weapons/FusionBeam.h"
#include "game/characters/PowerUp.h"
#include "game/characters/PowerUpMaster.h"
#include "game/weapons/WeaponMaster.h"
#include "math/FloatRange.h"
#include "platform/Random.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace vossik {

namespace {

constexpr float kAgentSpeed = 6.0f;
constexpr float kFollowDistanceSq = 6.25f; // 2.5 units from player 0
constexpr float kOffScreenTime = 2.0f;
constexpr float kTeleportDistance = 15.0f;
constexpr float kTeleportBlink = 3.0f;
constexpr float kSafePlaceRadius = 30.0f;
constexpr int kMaxPolys = 64;
constexpr int32_t kChooseByDamageType = 29490; // of 32768: the rest take the beam
constexpr uint32_t kSightMask = 9;
constexpr int kMaxStraightPath = 32;
constexpr float kDegreesPerRad = 57.29578f;
constexpr float kMeleeReach = 2.0f;        // a target nearer than this (on the ground) is struck
constexpr float kWoundedFraction = 0.7f;   // below this part of its life a fighter seeks healing
constexpr float kPickupReach = 10.0f;      // how far a wounded fighter walks for a healing power-up

// A power-up whose stats heal.
bool Heals(const POWERUP& powerUp)
{
    const POWERUPMASTER* templ = powerUp.GetMaster();
    for (int32_t i = 0; templ && i < POWERUPMASTER::kStats; ++i)
        if (templ->GetStatType(i) == STATS_HEALTH && templ->GetStatValue(i) > 0.0f)
            return true;
    return false;
}

template <class T>
T* Resolve(const SAFEID& handle)
{
    return dynamic_cast<T*>(g_Scene && handle.IsSet() ? g_Scene->GetActorBySafeId(handle) : nullptr);
}

float DistXZ(const VECTOR3& a, const VECTOR3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

dtQueryFilter Filter(uint16_t exclude)
{
    dtQueryFilter filter = ShooterQueryFilter();
    filter.setIncludeFlags(0xFFFF);
    filter.setExcludeFlags(exclude);
    return filter;
}

uint16_t PolyFlags(dtNavMeshQuery* query, dtPolyRef ref)
{
    unsigned short flags = 0;
    if (query && ref && query->getAttachedNavMesh())
        query->getAttachedNavMesh()->getPolyFlags(ref, &flags);
    return flags;
}

// The polygon's vertex bounds and centre; false for a stale reference.
bool PolyBounds(dtNavMeshQuery* query, dtPolyRef ref, VECTOR3& min, VECTOR3& max, VECTOR3& centre)
{
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (!query || !query->getAttachedNavMesh() ||
        dtStatusFailed(query->getAttachedNavMesh()->getTileAndPolyByRef(ref, &tile, &poly)) || poly->vertCount == 0)
        return false;
    min = VECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    max = VECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    VECTOR3 sum;
    for (int i = 0; i < poly->vertCount; ++i) {
        const float* v = &tile->verts[poly->verts[i] * 3];
        min = VECTOR3(std::min(min.x, v[0]), std::min(min.y, v[1]), std::min(min.z, v[2]));
        max = VECTOR3(std::max(max.x, v[0]), std::max(max.y, v[1]), std::max(max.z, v[2]));
        sum += VECTOR3(v[0], v[1], v[2]);
    }
    centre = sum * (1.0f / float(poly->vertCount));
    return true;
}

// The length of the straight path along the agent's corridor to its goal; the straight
// distance without a query.
float RemainingPath(dtNavMeshQuery* query, const NAVAGENT& agent)
{
    if (!query || agent.pathCount <= 0)
        return VECTOR3::Distance(agent.pos, agent.target);
    float verts[kMaxStraightPath * 3];
    unsigned char flags[kMaxStraightPath];
    dtPolyRef refs[kMaxStraightPath];
    int n = 0;
    if (dtStatusFailed(query->findStraightPath(&agent.pos.x, &agent.target.x, agent.path, agent.pathCount, verts, flags,
                                               refs, &n, kMaxStraightPath)) ||
        n <= 0)
        return VECTOR3::Distance(agent.pos, agent.target);
    float length = VECTOR3::Distance(agent.pos, VECTOR3(verts[0], verts[1], verts[2]));
    for (int i = 1; i < n; ++i)
        length += VECTOR3::Distance(VECTOR3(verts[i * 3 - 3], verts[i * 3 - 2], verts[i * 3 - 1]),
                                    VECTOR3(verts[i * 3], verts[i * 3 + 1], verts[i * 3 + 2]));
    return length;
}

// A direction in the world expressed in the camera's frame (the inverse of the aim's turn).
VECTOR3 ToCameraFrame(const FIGHTERCAMERAFRAME& frame, const VECTOR3& v)
{
    if (!frame.valid)
        return v;
    const double r = -double(frame.heading) / double(kDegreesPerRad);
    const float c = float(std::cos(r)), s = float(std::sin(r));
    return VECTOR3(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

void DropToStay(FIGHTER& f, int32_t from)
{
    f.previousAiMode = from;
    f.aiMode = AISTATE_IDLE;
}

} // namespace

// Ranges and view -------------------------------------------------------------------------------------

float FIGHTER::GetFireRange() const
{
    NAVMESH* nav = NAVMESH::Current();
    float range = nav ? nav->Config().tacticalDBMaxRange : NAVCONFIG().tacticalDBMaxRange;
    if (currentWeapon >= 0 && currentWeapon < beamModeCount) {
        if (const auto* beam = dynamic_cast<const FUSIONBEAMMASTER*>(beamModes[currentWeapon]))
            range = std::min(range, beam->GetMaxRange());
    } else if (const WEAPONMASTER* weapon = GetWeaponTemplate(currentWeapon - beamModeCount)) {
        range = std::min(range, weapon->GetMaxRange());
    }
    return range;
}

bool FIGHTER::TargetInView()
{
    ACTOR* target = GetLockedTarget();
    if (!target)
        return false;
    VECTOR3 point = target->GetPos();
    if (target->GetResourceInSlot(1)) {
        const QUATERNION& q = target->GetAng();
        const VECTOR3& local = target->GetResourcesPosAt(1);
        point += q.GetRight() * local.x + q.GetUp() * local.y + q.GetForward() * local.z;
    }
    const VECTOR3 eye = LocalToWorld(eyeOffset);
    // The head looks where the fighter faces; the head bone's own turn is not tracked.
    VECTOR3 head = GetForwardVector();
    head.y = 0.0f;
    head = head.GetNormalized();
    VECTOR3 toTarget(point.x - eye.x, 0.0f, point.z - eye.z);
    toTarget = toTarget.GetNormalized();
    const float cone = shooterMaster ? shooterMaster->GetViewCone() : 0.0f;
    const float cosine = std::clamp(VECTOR3::Dot(head, toTarget), -1.0f, 1.0f);
    const float angle = float(std::acos(double(cosine))) * kDegreesPerRad;
    if (toTarget.IsZero() || !(angle <= cone * 0.5f))
        return false;
    if (!(DistXZ(position, point) <= GetFireRange()))
        return false;
    return HasLineOfSight(point, kSightMask);
}

// The AI step ----------------------------------------------------------------------------------------

void FIGHTER::RunAIMovement(float dt) { StepAIMovement(dt); }

void FIGHTER::StepAIMovement(float dt)
{
    // 1. Whether the locked target can be shot at.
    const bool inView = TargetInView();
    // 2. A behaviour tree drives everything but the squad strategy.
    if (aiStrategy != AI_FOLLOWSQUAD) {
        StepAI(dt);
        return;
    }
    // The agent toward its goal; near the goal in mode 1 the speed falls, below 0 at the goal.
    NAVAGENT& agent = Agent();
    dtNavMeshQuery* query = ShooterNavQuery();
    const float radius = shooterMaster ? shooterMaster->GetSteeringRadius() : moveTemplate.steeringRadius;
    const dtQueryFilter follow = Filter(FollowExcludeFlags());
    agent.UpdateCorners(query, &follow, 30.0f * radius);
    runSpeed = kAgentSpeed;
    if (aiMode == AISTATE_IDLE && GetThreatCount() == 0) {
        const float d = std::min(2.0f, DistXZ(agent.pos, agent.target));
        runSpeed = 6.0f - 6.0f * std::max(0.0f, 1.333f - 0.666f * d);
    }
    SetMoveDirection(agent.CalcSmoothSteerDirection());
    velocityPlanning = VP_AVOID_ALL;

    // While it stays or holds, the fighter also looks after its trap, and when wounded walks
    // over a healing power-up nearby.
    if ((aiMode == AISTATE_IDLE || aiMode == AISTATE_HOLD_TARGET) && !StepAITrap(dt))
        StepAIPickup();

    // The AI state's own work; a state that ends drops back to idle (DropToStay).
    switch (aiMode) {
    case AISTATE_IDLE:
        break;
    case AISTATE_FOLLOW: {
        // Following the first player: a path back to just short of them when too far.
        auto* leader = g_AIGame ? dynamic_cast<SHOOTER*>(g_AIGame->GetPlayerCharacter(0)) : nullptr;
        if (team == TEAM_PLAYER0 && leader && leader != this &&
            VECTOR3::DistanceSquared(position, leader->GetPos()) > kFollowDistanceSq) {
            const VECTOR3 toUs = (position - leader->GetPos()).GetNormalized();
            PlanPathTo(leader->GetPos() + toUs);
        }
        return;
    }
    case AISTATE_BOARD:
        StepAIBoarding();
        return;
    case AISTATE_ENTER_ROOM: {
        // Entering the players' room. A fighter left off screen too long by the players is moved
        // next to the first player in the room; arrived (or without a path), it idles.
        FIGHTERCONTROLWORLD& world = FighterControlWorld();
        const VECTOR3 half(0.5f, 0.5f, 0.5f);
        if (fighterBlinkTimer <= 0.0f && world.ClassifyBox(position - half, position + half) == 2)
            offScreenTimer += dt;
        else
            offScreenTimer = 0.0f;
        if (offScreenTimer >= kOffScreenTime) {
            if (SHOOTER* player = world.FirstPlayerInRoom()) {
                if (VECTOR3::DistanceSquared(position, player->GetPos()) > kTeleportDistance * kTeleportDistance) {
                    offScreenTimer = 0.0f;
                    DropToStay(*this, 5);
                    TeleportNear(*player);
                } else {
                    offScreenTimer = 0.0f;
                }
            }
        }
        if (agent.pathCount <= 0 || VECTOR3::DistanceSquared(agent.pos, agent.target) < 1.0f)
            DropToStay(*this, 5);
        break;
    }
    case AISTATE_HOLD_TARGET: {
        const auto* target = dynamic_cast<DESTRUCTIBLE*>(GetLockedTarget());
        if (!target || !target->IsAlive())
            DropToStay(*this, 6);
        break;
    }
    case AISTATE_REVIVE: {
        // Reviving a fallen mate: walk to within the revive distance, then stand still by them.
        velocityPlanning = VP_AVOID_TEAM;
        auto* mate = Resolve<SHOOTER>(aiReviveTarget);
        const NAVAGENT* mateAgent = mate ? &mate->Agent() : nullptr;
        const dtPolyRef matePoly = mateAgent && mateAgent->pathCount > 0 ? mateAgent->path[0] : 0;
        if (!mate || mate->IsAlive() || (PolyFlags(query, matePoly) & NAVFLAG_RESTRICTED)) {
            DropToStay(*this, 7);
            break;
        }
        GAMECONFIGMASTER* config = GetGameConfig();
        const float reach = config ? config->GetReviveDistance() : 1.0f;
        if (RemainingPath(query, agent) < reach) {
            ReleaseBeamResource();
            if (VECTOR3::DistanceSquared(position, mate->GetPos()) > reach * reach) {
                PlanPathTo(mate->GetPos());
            } else {
                desiredVelocity = VECTOR3();
                velocityPlanning = VP_NONE;
            }
            return;
        }
        break;
    }
    case AISTATE_LEAVE_FORBIDDEN: {
        // Leaving forbidden ground (set by FindSafePlace): off it, restricted polygons are avoided again.
        const dtPolyRef here = agent.pathCount > 0 ? agent.path[0] : 0;
        if (!(PolyFlags(query, here) & NAVFLAG_RESTRICTED)) {
            avoidRestricted = 1;
            DropToStay(*this, 8);
        }
        break;
    }
    default:
        return;
    }
    StepAIFire(dt, inView);
}

// The game gives its AI no rule for power-ups either: this is the fighters' own.
bool FIGHTER::StepAIPickup()
{
    if (!alive || GetLifeFraction() >= kWoundedFraction)
        return false;
    const POWERUP* nearest = nullptr;
    float best = kPickupReach * kPickupReach;
    for (const POWERUP& p : POWERUP::ActivePowerUps()) {
        if (p.removed || p.glideProgress < 1.0f || !Heals(p))
            continue;
        const float d2 = VECTOR3::DistanceSquared(position, p.GetPos());
        if (d2 < best) {
            best = d2;
            nearest = &p;
        }
    }
    if (!nearest)
        return false;
    if (VECTOR3::DistanceSquared(Agent().target, nearest->GetPos()) > kFetchSlackSq)
        PlanPathTo(nearest->GetPos());
    return true;
}



void FIGHTER::TeleportNear(SHOOTER& player)
{
    dtNavMeshQuery* query = ShooterNavQuery();
    if (!query)
        return;
    const dtQueryFilter filter = Filter(kNavAvoidBlocked);
    dtPolyRef start = player.Agent().pathCount > 0 ? player.Agent().path[0] : 0;
    if (!start) {
        const float ext[3] = {1.0f, 10.0f, 1.0f};
        float found[3] = {};
        query->findNearestPoly(&player.GetPos().x, ext, &filter, &start, found);
    }
    if (!start)
        return;
    dtPolyRef refs[kMaxPolys];
    float costs[kMaxPolys];
    int n = 0;
    const VECTOR3 centre = player.GetPos();
    if (dtStatusFailed(
            query->findPolysAroundCircle(start, &centre.x, kTeleportDistance, &filter, refs, nullptr, costs, &n, kMaxPolys)))
        return;
    FIGHTERCONTROLWORLD& world = FighterControlWorld();
    float best = -1.0f;
    dtPolyRef chosen = 0;
    for (int i = n - 1; i >= 0; --i) {
        VECTOR3 min, max, mid;
        if (costs[i] > best && PolyBounds(query, refs[i], min, max, mid) && world.ClassifyBox(min, max) == 0) {
            best = costs[i];
            chosen = refs[i];
        }
    }
    // The highest reach cost is the farthest walk from the player that is still fully on screen.
    if (!chosen)
        return;
    VECTOR3 onMesh = position;
    query->closestPointOnPoly(chosen, &position.x, &onMesh.x, nullptr);
    SetPos(onMesh);
    Agent().Reset(onMesh, chosen);
    // The blink shows the jump (and keeps the off-screen check from firing again at once).
    StartBlink(kTeleportBlink);
    SendTeleportBlink();
}

// Firing ------------------------------------------------------------------------------------------------------

void FIGHTER::CurrentFireRanges(int32_t weaponIndex, FLOATRANGE& delay, FLOATRANGE& duration) const
{
    VECTOR2 d, l;
    if (weaponIndex >= 0 && weaponIndex < beamModeCount) {
        if (const auto* beam = dynamic_cast<const FUSIONBEAMMASTER*>(beamModes[weaponIndex])) {
            d = beam->GetFiringDelayRange();
            l = beam->GetFiringDurationRange();
        }
    } else if (const WEAPONMASTER* weapon = GetWeaponTemplate(weaponIndex - beamModeCount)) {
        d = weapon->GetFiringDelayRange();
        l = weapon->GetFiringDurationRange();
    }
    delay = FLOATRANGE{d.x, d.y};
    duration = FLOATRANGE{l.x, l.y};
}

void FIGHTER::StepAIFire(float dt, bool inView)
{
    FIGHTERCAMERAFRAME frame;
    FighterControlWorld().CameraFrame(*this, frame);
    const auto faceMovement = [&] { AimAndFireWith(frame, dt, VECTOR3(), ToCameraFrame(frame, moveDirection)); };
    // 1. Nothing to shoot from.
    if (reloading || aiMode == AISTATE_LEAVE_FORBIDDEN || !ShooterNavQuery() ||
        !g_TacticalDB.FindNearestPoint(position)) {
        faceMovement();
        return;
    }
    // 2. Between bursts.
    fireDelayTimer -= dt;
    if (fireDelayTimer > 0.0f) {
        faceMovement();
        return;
    }
    // 3. A burst that ran its length: the next delay and length.
    if (fireDelayTimer < -fireDuration) {
        aiFiring = false;
        FLOATRANGE delay, duration;
        CurrentFireRanges(currentWeapon, delay, duration);
        fireDelayTimer = delay.GetRandom();
        fireDuration = duration.GetRandom();
    }
    // 4. At the target while it can be hit; a started burst goes on along the facing. A target
    // within arm's reach gets the melee weapon's attack instead, when the fighter carries one.
    auto* target = dynamic_cast<DESTRUCTIBLE*>(GetLockedTarget());
    if (target && target->IsAlive() && (currentState == FS_IDLE || currentState == FS_RUN) &&
        DistXZ(position, target->GetPos()) < kMeleeReach && StartMelee(ATTACK_QUICK)) {
        aiFiring = false;
        return;
    }
    if (target && target->IsAlive() && (currentState == FS_IDLE || currentState == FS_RUN)) {
        const VECTOR3 eye = LocalToWorld(eyeOffset);
        if (VECTOR3::Distance(eye, target->GetPos()) < GetFireRange() && inView) {
            aimTimer = 1.0f;
            const VECTOR3 to = VECTOR3(target->GetPos().x - position.x, 0.0f, target->GetPos().z - position.z)
                                   .GetNormalized();
            AimAndFireWith(frame, dt, ToCameraFrame(frame, to), ToCameraFrame(frame, moveDirection));
            aiFiring = true;
            return;
        }
    }
    if (aiFiring && target) {
        const VECTOR3 ahead = ToCameraFrame(frame, GetForwardVector());
        AimAndFireWith(frame, dt, ahead, ahead);
        fireDuration = fighterMaster ? fighterMaster->GetMinFiringTime() : 0.0f;
        return;
    }
    // 5. Nothing to fire at: the fighter faces where it walks.
    faceMovement();
}

void FIGHTER::OnCombatTargetChanged(const SAFEID& target)
{
    if (IsAIControlled() && target != combatTarget) {
        if (Random15() < kChooseByDamageType) {
            const auto* enemy = Resolve<DESTRUCTIBLE>(target);
            const int32_t type = enemy ? enemy->damageFactors.GetDamageType() : -1;
            int32_t index = 0;
            if (type >= DAMAGE_RED && type <= DAMAGE_YELLOW && weaponPositions[type - 1] >= 0)
                index = beamModeCount + weaponPositions[type - 1];
            SelectWeapon(index);
            FLOATRANGE delay, duration;
            CurrentFireRanges(index, delay, duration);
            fireDelayTimer = delay.GetRandom();
            fireDuration = duration.GetRandom();
        } else {
            SelectWeapon(0);
        }
    }
    combatTarget = target;
}

void FIGHTER::SetAITarget(const SAFEID& target)
{
    if (target.IsSet())
        lockedTarget = target;
    else
        ClearLockedTarget();
}

// Safe place -------------------------------------------------------------------------------------------------------

void FIGHTER::FindSafePlace(SHOOTER& shooter)
{
    auto* f = dynamic_cast<FIGHTER*>(&shooter);
    if (!f) {
        ResetAgentToNavmesh(shooter);
        return;
    }
    if (f->vehicleMode)
        return;
    dtNavMeshQuery* query = ShooterNavQuery();
    if (!query)
        return;
    NAVAGENT& agent = f->Agent();
    // 1. The polygon under the fighter, forbidden or not.
    const dtQueryFilter any = Filter(0);
    const float ext[3] = {1.0f, 10.0f, 1.0f};
    dtPolyRef here = 0;
    VECTOR3 onMesh;
    if (dtStatusFailed(query->findNearestPoly(&f->position.x, ext, &any, &here, &onMesh.x)) || !here)
        return;
    const auto resetHere = [&] {
        agent.Reset(onMesh, here);
        agent.cornerCount = 0;
        f->plannedVelocity = f->desiredVelocity = VECTOR3();
    };
    // 2. A player's agent simply starts again where the fighter stands.
    if (!f->IsAIControlled()) {
        resetHere();
        return;
    }
    dtPolyRef corridor[kMaxPolys];
    int n = 0;
    if (!(PolyFlags(query, here) & NAVFLAG_RESTRICTED)) {
        // 3. Allowed ground: the same goal again, on an allowed polygon near it.
        const VECTOR3 goal = agent.target;
        const dtQueryFilter allowed = Filter(kNavAvoidBlocked | kNavAvoidRestricted);
        dtPolyRef end = 0;
        VECTOR3 endPoint;
        float box[3] = {5.0f, 10.0f, 5.0f};
        for (int32_t growth = 0; growth <= kNavMaxSearchGrowths && !end; ++growth) {
            if (dtStatusFailed(query->findNearestPoly(&goal.x, box, &allowed, &end, &endPoint.x)))
                end = 0;
            box[0] += 5.0f;
            box[2] += 5.0f;
        }
        if (!end) {
            ERRORLOG::LogError("%s> no allowed polygon near the goal of %s; the plan is kept", "FIGHTER::FindSafePlace",
                               f->GetName() ? f->GetName() : "");
            return;
        }
        if (dtStatusFailed(query->findPath(here, end, &f->position.x, &goal.x, &allowed, corridor, &n, kMaxPolys)) ||
            n <= 0)
            return;
        std::memcpy(agent.path, corridor, size_t(n) * sizeof(dtPolyRef));
        agent.pathCount = n;
        agent.target = goal;
        agent.cornerCount = 0;
        return;
    }
    // 4. Forbidden ground: the cheapest allowed polygon within reach, a little inside it.
    dtPolyRef refs[kMaxPolys];
    float costs[kMaxPolys];
    int found = 0;
    if (dtStatusFailed(query->findPolysAroundCircle(here, &f->position.x, kSafePlaceRadius, &any, refs, nullptr, costs,
                                                    &found, kMaxPolys)))
        found = 0;
    dtPolyRef best = 0;
    float bestCost = FLT_MAX;
    for (int i = 0; i < found; ++i)
        if (!(PolyFlags(query, refs[i]) & NAVFLAG_RESTRICTED) && (!best || costs[i] < bestCost)) {
            best = refs[i];
            bestCost = costs[i];
        }
    VECTOR3 min, max, centre;
    if (!best || !PolyBounds(query, best, min, max, centre)) {
        ERRORLOG::LogError("%s> Couldn't find a safe place for %s to go to", "FIGHTER::FindSafePlace",
                           f->GetName() ? f->GetName() : "");
        resetHere();
        return;
    }
    VECTOR3 nearest = centre;
    query->closestPointOnPoly(best, &f->position.x, &nearest.x, nullptr);
    // A tenth of the way from the nearest point toward the centre: a point on the edge could round
    // back onto the forbidden polygon.
    const VECTOR3 target = nearest * 0.9f + centre * 0.1f;
    if (dtStatusFailed(query->findPath(here, best, &f->position.x, &target.x, &any, corridor, &n, kMaxPolys)) || n <= 0)
        return;
    std::memcpy(agent.path, corridor, size_t(n) * sizeof(dtPolyRef));
    agent.pathCount = n;
    agent.target = target;
    agent.cornerCount = 0;
    f->previousAiMode = f->aiMode;
    f->aiMode = AISTATE_LEAVE_FORBIDDEN;
    f->avoidRestricted = 0;
}

} // namespace vossik
