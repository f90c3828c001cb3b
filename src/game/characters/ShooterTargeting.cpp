// Targeting of a shooter: the locked target and its marker, the nearest-enemy search, the
// screen-space pick, aim assistance, line of sight and the scripted targeting marker.
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "game/characters/Shooter.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "game/common/GamePlay.h"
#include "game/common/SceneActor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vossik {

namespace {

// A scene actor by handle; null once it has gone.
ACTOR* ResolveActor(const SAFEID& id)
{
    return SceneActor(id);
}

// A resource copy by handle; null once it has gone.
ATTACHABLERESOURCE* ResolveCopy(const SAFEID& id)
{
    return g_Resources && id.IsSet() ? dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(id)) : nullptr;
}

// True when the segment touches a collider of the groups in flags in the game's quadtree.
bool GameSegmentTest(const VECTOR3& from, const VECTOR3& to, uint32_t flags)
{
    IGAMEPLAY* game = GamePlay();
    return game && game->SegmentTouchesQuadTree(from, to, flags);
}

// acos in degrees of a dot product of unit vectors; rounding may push it past +-1, which would
// make an enemy straight ahead a NaN angle that never wins.
float AngleOf(float dot)
{
    return float(std::acos(std::clamp(dot, -1.0f, 1.0f))) * 57.29578f;
}

// The ground-plane direction from one point to another, and its length in distance.
VECTOR3 FlatDirection(const VECTOR3& from, const VECTOR3& to, float& distance)
{
    VECTOR3 d(to.x - from.x, 0.0f, to.z - from.z);
    distance = d.Length();
    if (distance > 0.0f)
        d = d * (1.0f / distance);
    return d;
}

VECTOR3 WeakPoint(const SHOOTER& s) { return s.position + VECTOR3(0.0f, s.weakPointHeight, 0.0f); }

// True when nothing of the groups in flags stands between the point and the eye.
bool SightClear(const VECTOR3& point, const VECTOR3& eye, uint32_t flags)
{
    if (VECTOR3::DistanceSquared(point, eye) < 0.001f)
        return true;
    return !(SHOOTER::s_segmentTest && SHOOTER::s_segmentTest(point, eye, flags));
}

// Runs fn over the living shooters of every team list but the own one, lists in order.
template <class F> void ForEachEnemy(const SHOOTER& self, F&& fn)
{
    for (int32_t team = 0; team < kShooterTeams; ++team) {
        if (team == self.TeamList())
            continue;
        for (SHOOTER* s = SHOOTER::TeamHead(team); s; s = s->NextInTeam())
            if (s->IsAlive())
                fn(*s);
    }
}

} // namespace

SHOOTER::SEGMENTTEST SHOOTER::s_segmentTest = &GameSegmentTest;

ACTOR* SHOOTER::GetLockedTarget()
{
    if (!lockedTarget.IsSet())
        return nullptr;
    ACTOR* target = ResolveActor(lockedTarget);
    if (!target)
        ClearLockedTarget();
    return target;
}

// Drops the lock and its marker.
void SHOOTER::ClearLockedTarget()
{
    lockedTarget = SAFEID();
    if (ATTACHABLERESOURCE* marker = ResolveCopy(lockMarker))
        marker->DetachAndRelease();
    lockMarker = SAFEID();
}

SHOOTER* SHOOTER::AcquireNearestTarget(float nearDistance, float farDistance, float maxAngle)
{
    // The first search fixes the character's near and far ranges; later ones keep them.
    if (targetNearDistance < 0.0f) {
        targetNearDistance = nearDistance;
        targetFarDistance = farDistance;
    }
    const VECTOR3 f = GetForwardVector();
    // The eye is placed once: the search may test a hundred sight lines.
    const VECTOR3 eye = LocalToWorld(eyeOffset);
    SHOOTER* best[2] = {nullptr, nullptr}; // near, far
    float bestAngle[2] = {180.5f, 180.5f};
    ForEachEnemy(*this, [&](SHOOTER& s) {
        float distance = 0.0f;
        const VECTOR3 d = FlatDirection(position, s.position, distance);
        // Enemies are sorted into near and far; in each, the one closest to straight ahead and in sight
        // wins, and a near one beats any far one.
        int kind;
        if (distance < targetNearDistance)
            kind = 0;
        else if (distance < targetFarDistance)
            kind = 1;
        else
            return;
        const float angle = std::fabs(AngleOf(VECTOR3::Dot(f, d)));
        if (angle > maxAngle || !(angle < bestAngle[kind]))
            return;
        if (!SightClear(WeakPoint(s), eye, 0))
            return;
        best[kind] = &s;
        bestAngle[kind] = angle;
    });
    SHOOTER* result = best[0] ? best[0] : best[1];
    if (!result) {
        ClearLockedTarget();
        return nullptr;
    }
    // Only a human player sees the lock marker.
    if (inputDevice >= 0)
        ShowTargetLockMarker(result);
    lockedTarget = result->id;
    return result;
}

// Hangs the lock marker over the target, replacing any earlier one.
void SHOOTER::ShowTargetLockMarker(ACTOR* target)
{
    if (ATTACHABLERESOURCE* old = ResolveCopy(lockMarker))
        old->DetachAndRelease();
    lockMarker = SAFEID();
    if (!target || !lockMarkerTemplate.IsSet() || !g_Resources)
        return;
    auto* templ = dynamic_cast<RESOURCEMASTER*>(g_Resources->GetMasterById(lockMarkerTemplate));
    auto* marker = templ ? dynamic_cast<ATTACHABLERESOURCE*>(templ->AcquireCopy()) : nullptr;
    if (!marker)
        return;
    // A shooter target carries its own marker placement; anything else takes ours.
    const SHOOTER* placement = dynamic_cast<SHOOTER*>(target);
    if (!placement)
        placement = this;
    marker->AttachToActor(target->id);
    marker->SetOffsetPosition(placement->lockMarkerPosition);
    marker->SetOffsetRotation(placement->lockMarkerRotation);
    marker->SetOffsetScale(placement->lockMarkerScale);
    // An attached copy takes its z-order from the offset whenever it follows the actor.
    marker->offsetZSort = 200;
    marker->SetZSort(200);
    marker->SetActive(true);
    lockMarker = marker->id;
}

// True when nothing of the groups in flags blocks the view from the character's eyes to the point.
bool SHOOTER::HasLineOfSight(const VECTOR3& point, uint32_t flags)
{
    return SightClear(point, LocalToWorld(eyeOffset), flags);
}

SHOOTER* SHOOTER::PickTargetAtScreenPoint(const VECTOR3& origin, CAMERA& camera, float aimX, float aimY,
                                          VECTOR3& aimPoint)
{
    // On screen: the ray from the origin along the stick's direction; the enemy whose weak point lies
    // ahead on it and closest to it (within 1/64 of the screen) is picked.
    const VECTOR2 s = camera.WorldToScreen(origin);
    const VECTOR2 line(2.0f * aimX, 2.0f * aimY);
    const float lineSq = line.x * line.x + line.y * line.y;
    float best = 1.0f / 4096.0f;
    SHOOTER* result = nullptr;
    ForEachEnemy(*this, [&](SHOOTER& enemy) {
        const VECTOR3 weak = WeakPoint(enemy);
        const VECTOR2 p = camera.WorldToScreen(weak);
        const float t = lineSq > 0.0f ? ((p.x - s.x) * line.x + (p.y - s.y) * line.y) / lineSq : 0.0f;
        if (t <= 0.0f)
            return;
        const float dx = p.x - (s.x + t * line.x), dy = p.y - (s.y + t * line.y);
        const float distSq = dx * dx + dy * dy;
        if (distSq <= best) {
            result = &enemy;
            aimPoint = weak;
            best = distSq;
        }
    });
    return result;
}

SHOOTER* SHOOTER::FindAimAssistTarget(const VECTOR3& from, VECTOR3& to, bool useWeakPoint)
{
    VECTOR3 dir = to - from;
    dir.Normalize();
    // The visible enemy within 5 degrees of the shot, closest to its line, takes the shot: at its weak
    // point, or at chest height.
    float bestAngle = 5.0f;
    SHOOTER* result = nullptr;
    ForEachEnemy(*this, [&](SHOOTER& enemy) {
        if (enemy.GetInvisible())
            return;
        float distance = 0.0f;
        const VECTOR3 d = FlatDirection(from, enemy.position, distance);
        const float angle = AngleOf(VECTOR3::Dot(d, dir));
        if (angle < bestAngle && HasLineOfSight(WeakPoint(enemy), 0)) {
            result = &enemy;
            bestAngle = angle;
        }
    });
    if (result)
        to = result->position + VECTOR3(0.0f, useWeakPoint ? result->weakPointHeight : 1.6f, 0.0f);
    return result;
}

// Where the character aims: its combat target, else 10 units straight ahead.
VECTOR3 SHOOTER::GetTargetPosition() const
{
    if (const IAICHARACTER* target = GetCombatTarget())
        return target->GetPosition();
    return position + GetForwardVector() * 10.0f;
}

void SHOOTER::CreateTargetingHelper(const char* markerTemplate, const VECTOR3& offset, float scaleZ)
{
    RemoveTargetingHelper();
    IRESOURCEMANAGER* manager = g_Resources ? g_Resources->FindManager("RENDERPRIMITIVE") : nullptr;
    auto* templ = manager && markerTemplate ? dynamic_cast<RESOURCEMASTER*>(manager->FindMaster(markerTemplate)) : nullptr;
    if (!templ) {
        ERRORLOG::LogError("%s> could not find RENDERPRIMITIVE master '%s'", "SHOOTER::CreateTargetingHelper",
                           markerTemplate ? markerTemplate : "");
        return;
    }
    auto* sceneNow = dynamic_cast<SCENE*>(g_Scene);
    // The marker hangs on a plain actor placed where the character stands now: it stays there while
    // the character moves.
    auto* holder = sceneNow ? dynamic_cast<ACTOR*>(sceneNow->CreateActorByTypeName("ACTOR")) : nullptr;
    if (!holder) {
        ERRORLOG::LogError("%s> could not create the marker holder", "SHOOTER::CreateTargetingHelper");
        return;
    }
    char name[256];
    std::snprintf(name, sizeof name, "%s/multiTargetHolder", GetName());
    holder->SetName(name);
    holder->SetActivation(ACTIVATION_MANUALLY);
    holder->SetDeactivation(DEACTIVATION_MANUALLY);
    holder->SetPos(position);
    holder->SetAng(rotation);
    holder->SetActive(true);
    targetingHolder = holder->id;
    auto* marker = dynamic_cast<ATTACHABLERESOURCE*>(templ->AcquireCopy());
    if (!marker)
        return;
    marker->SetOffsetPosition(offset);
    marker->SetOffsetRotation(QUATERNION());
    marker->SetOffsetScale(VECTOR3(0.02f, 0.02f, scaleZ));
    marker->SetOpacity(1.0f);
    marker->AttachToActor(holder->id);
    marker->SetActive(true);
    targetingMarker = marker->id;
}

// Removes the targeting helper's holder and marker.
void SHOOTER::RemoveTargetingHelper()
{
    if (ACTOR* holder = ResolveActor(targetingHolder))
        if (auto* sceneNow = dynamic_cast<SCENE*>(g_Scene))
            sceneNow->RemoveActor(holder);
    if (ATTACHABLERESOURCE* marker = ResolveCopy(targetingMarker))
        marker->DetachAndRelease();
    targetingHolder = SAFEID();
    targetingMarker = SAFEID();
}

void SHOOTER::CmdGetTargetPosition(SRESULT& result, const CMDARGS& args) { result.SetV3(GetTargetPosition()); }

void SHOOTER::CmdCreateTargetingHelper(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    VECTOR3 offset;
    float scaleZ = 1.0f;
    args.GetStringArg(1, name);
    args.GetV3Arg(2, offset);
    args.GetFloatArg(3, scaleZ);
    CreateTargetingHelper(name, offset, scaleZ);
}

void SHOOTER::CmdRemoveTargetingHelper(SRESULT& result, const CMDARGS& args) { RemoveTargetingHelper(); }

} // namespace vossik
