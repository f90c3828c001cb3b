// What behaviour trees reach of their character, with the defaults of its hooks, and the steering
// around the other characters.
#include "ai/bt/AICharacter.h"

#include "core/interfaces/INetMan.h"
#include "Scene/Actor.h"
#include "Scene/Spawner.h"
#include "core/interfaces/IScene.h"
#include "Scene/net/NetActor.h"
#include "Scene/net/NetMan.h"
#include "ai/Squad.h"
#include "ai/bt/SpiritLeaves.h"
#include "ai/AIGame.h"
#include "ai/NavAgent.h"
#include "ai/NavMesh.h"
#include "ai/NavRay.h"
#include "math/ScalarRoutines.h"

#include <DetourNavMeshQuery.h>

#include <cmath>

namespace vossik {

namespace {

// The growing search of PlanPathTo and TeleportToNavmesh: (1, 10, 1), then 5 more in x and z
// each try. Bounded so a point far off every tile gives up instead of searching for ever.
constexpr int kNearestTries = 10;

NAVPOLYREF FindNearestGrowing(const VECTOR3& point, const dtQueryFilter* filter, VECTOR3* nearest)
{
    VECTOR3 ext(1.0f, 10.0f, 1.0f);
    for (int i = 0; i < kNearestTries; ++i, ext.x += 5.0f, ext.z += 5.0f)
        if (const NAVPOLYREF ref = NavNearestPoly(point, ext, filter, nearest))
            return ref;
    return 0;
}

// Signed heading change in (-180, 180] degrees from heading a to heading b.
float HeadingDelta(float a, float b)
{
    float d = std::fmod(b - a, 360.0f);
    if (d > 180.0f)
        d -= 360.0f;
    else if (d <= -180.0f)
        d += 360.0f;
    return d;
}

} // namespace

// Characters start with the default navigation handler and their own agent.
IAICHARACTER::IAICHARACTER() : navigationHandler(&DefaultNavigationHandler), m_agent(std::make_unique<NAVAGENT>()) {}

IAICHARACTER::~IAICHARACTER()
{
    // A spawned spirit that goes leaves its node's count, whoever forgot to tell it; a member
    // leaves its squad.
    LeaveSpawnLeaf();
    if (SQUAD* own = squad) {
        squad = nullptr;
        own->RemoveMember(this);
    }
    // Whoever still targets this character lets go, so no count is kept through a freed one.
    if (m_threatCount > 0 && g_AIGame)
        g_AIGame->ForEachActiveCharacter([this](IAICHARACTER& c) {
            if (c.m_combatTarget == this)
                c.SetCombatTarget(nullptr);
        });
    SetCombatTarget(nullptr);
}

const QUATERNION& IAICHARACTER::GetRotation() const
{
    static const QUATERNION s_identity;
    return s_identity;
}

void IAICHARACTER::LeaveSpawnLeaf()
{
    if (BTACTION_SPAWN_SPIRIT* node = spawnLeaf) {
        spawnLeaf = nullptr;
        node->RemoveSpawnedSpirit(this);
    }
}

SAFEID IAICHARACTER::GetSafeId()
{
    CMDBASE* object = AsObject();
    return object ? object->id : SAFEID();
}

VECTOR3 IAICHARACTER::GetCharacterScale() const
{
    const auto* actor = dynamic_cast<const ACTOR*>(const_cast<IAICHARACTER*>(this)->AsObject());
    return actor ? actor->GetScale() : VECTOR3(1.0f, 1.0f, 1.0f);
}

void IAICHARACTER::QueueCharacterBehavior(const char* name, const char* text)
{
    if (auto* actor = dynamic_cast<ACTOR*>(AsObject()))
        BEHAVIOR2OBJECT::QueueBehavior(name, actor, text);
}

void IAICHARACTER::DeleteCharacterBehaviors()
{
    if (auto* actor = dynamic_cast<ACTOR*>(AsObject()))
        actor->ClearBehaviors();
}

void IAICHARACTER::ActivateCharacter()
{
    if (auto* actor = dynamic_cast<ACTOR*>(AsObject())) {
        actor->SetActivation(ACTIVATION_MANUALLY);
        actor->SetDeactivation(DEACTIVATION_MANUALLY);
        actor->SetActive(true);
    }
}

void IAICHARACTER::AddToOwnSpawner(CMDBASE* spawned)
{
    auto* actor = dynamic_cast<ACTOR*>(AsObject());
    auto* spawn = dynamic_cast<ACTOR*>(spawned);
    if (!actor || !spawn || actor->spawner.index <= 0 || !g_Scene)
        return;
    if (auto* spawner = dynamic_cast<SPAWNERBASE*>(g_Scene->GetActorBySafeId(actor->spawner)))
        spawner->AddToSpawner(spawn);
}

void IAICHARACTER::SendInternalMsg(NETMSG& message)
{
    if (auto* part = dynamic_cast<NETACTOR*>(AsObject()))
        part->SendInternalMsgToAll(message, 3);
}

void IAICHARACTER::SetCombatTarget(IAICHARACTER* target)
{
    if (m_combatTarget)
        --m_combatTarget->m_threatCount;
    if (target)
        ++target->m_threatCount;
    m_combatTarget = target;
}

bool IAICHARACTER::IsLocallyOwned() const
{
    return GetOwnerPeer() == LocalPeerIndex();
}

void IAICHARACTER::TurnTowards(const VECTOR3& direction, float step)
{
    const VECTOR3 flat(direction.x, 0.0f, direction.z);
    if (flat.IsZero() || !(step > 0.0f))
        return;
    const float current = GetForward().GetHeading();
    const float wanted = flat.GetHeading();
    const float delta = HeadingDelta(current, wanted);
    // A turn within the step lands on the wanted heading exactly; otherwise one step, the
    // positive way round for opposite headings.
    const float heading = std::fabs(delta) <= step ? wanted : current + (delta < 0.0f ? -step : step);
    SetRotation(QUATERNION::FromAngles(heading, 0.0f, 0.0f));
}

void IAICHARACTER::TurnAndPitchTowards(const VECTOR3& direction, float step)
{
    const VECTOR3 target = direction.GetNormalized();
    if (target.IsZero() || !(step > 0.0f))
        return;
    VECTOR3 forward, up;
    GetRotation().GetForwardAndUp(&forward, &up);
    RotateDirTowards(target, forward, step);
    forward.Normalize();
    // The frame is rebuilt square to the new forward vector from the current up vector; along
    // the up vector itself there is none, and the rotation stays.
    const VECTOR3 right = VECTOR3::Cross(up, forward).GetNormalized();
    if (right.IsZero())
        return;
    SetRotation(QUATERNION::FromDirection(forward, VECTOR3::Cross(forward, right)));
}

dtQueryFilter* IAICHARACTER::QueryFilter() const
{
    return NAVMESH::GetQueryFilter(avoidBlocked != 0, avoidRestricted != 0);
}

void IAICHARACTER::RefreshNavigation()
{
    NAVMESH* nav = NAVMESH::Current();
    const VECTOR3 p = GetPosition();
    m_agent->Reset(p, nav ? nav->FindNearestPoly(p, avoidBlocked == 0) : 0);
}

bool IAICHARACTER::PlanPathTo(const VECTOR3& point)
{
    NAVMESH* nav = NAVMESH::Current();
    dtNavMeshQuery* query = nav ? nav->Query() : nullptr;
    const dtQueryFilter* filter = QueryFilter();
    NAVAGENT& a = *m_agent;
    VECTOR3 end;
    const NAVPOLYREF endRef = query ? FindNearestGrowing(point, filter, &end) : 0;
    if (!endRef || a.pathCount <= 0 || !a.path[0])
        return false;
    constexpr int kMaxCorridor = 64;
    const float s[3] = {a.pos.x, a.pos.y, a.pos.z}, e[3] = {end.x, end.y, end.z};
    int n = 0;
    if (dtStatusFailed(query->findPath(a.path[0], endRef, s, e, filter, a.path, &n, kMaxCorridor)) || n <= 0) {
        a.pathCount = 1;
        return false;
    }
    a.pathCount = n;
    a.target = point;
    a.cornerCount = 0;
    return true;
}

bool IAICHARACTER::TeleportToNavmesh(const VECTOR3& point)
{
    VECTOR3 onMesh;
    const NAVPOLYREF ref = FindNearestGrowing(point, QueryFilter(), &onMesh);
    if (!ref)
        return false;
    m_agent->Reset(onMesh, ref);
    SetPosition(onMesh);
    return true;
}

void IAICHARACTER::FollowPath()
{
    NAVMESH* nav = NAVMESH::Current();
    m_agent->UpdateCorners(nav ? nav->Query() : nullptr, QueryFilter(), moveTemplate.steeringRadius * 30.0f);
    SetMoveDirection(m_agent->CalcSmoothSteerDirection());
}

void DefaultNavigationHandler(IAICHARACTER& character)
{
    character.RefreshNavigation();
}

bool IsNetworkGameActive()
{
    const auto* net = dynamic_cast<const NETMAN*>(g_NetMan);
    return net && net->IsConnected();
}

int32_t LocalPeerIndex()
{
    const auto* net = dynamic_cast<const NETMAN*>(g_NetMan);
    return net ? net->GetLocalPeerIdx() : 0;
}

} // namespace vossik
