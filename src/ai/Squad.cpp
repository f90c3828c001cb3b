// Squads: characters that fight together, each AI member given a target and a tactical position by
// the squad's timer; the players' squad and the configurations squads read.
#include "ai/Squad.h"

#include "ai/AIGame.h"
#include "ai/NavAgent.h"
#include "ai/NavMesh.h"
#include "ai/TacticalDB.h"
#include "core/objects/EngineRunners.h"
#include "core/kernel/FrameClock.h"
#include "core/interfaces/IResourceManager.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"

#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace vossik {

namespace {

constexpr int kMaxSquadPath = 64;
constexpr float kRoomSearchRadius = 6.0f;
const VECTOR3 kRoomSearchExtents(1.0f, 5.0f, 1.0f);
const VECTOR3 kPositionExtents(1.0f, 10.0f, 1.0f);

// States in which a member gets a target but is never sent to a tactical point: boarding a
// vehicle, entering the players' room, reviving and leaving forbidden ground.
bool NeverPlaced(int32_t state)
{
    return state == AISTATE_BOARD || state == AISTATE_ENTER_ROOM || state == AISTATE_REVIVE ||
           state == AISTATE_LEAVE_FORBIDDEN;
}

// The live character behind a safe id, or null when there is no scene, no id or no AI character.
IAICHARACTER* ResolveCharacter(const SAFEID& id)
{
    return g_Scene && id.IsSet() ? dynamic_cast<IAICHARACTER*>(g_Scene->GetActorBySafeId(id)) : nullptr;
}

// Whether the current navigation mesh is loaded and has a query to plan with.
bool NavReady()
{
    NAVMESH* nav = NAVMESH::Current();
    return nav && nav->Query();
}

// The path of at most 64 polygons from the member's polygon to the point, handed to its agent.
void SendTo(IAICHARACTER& m, const TACTICALPOINT& point)
{
    NAVMESH* nav = NAVMESH::Current();
    dtNavMeshQuery* query = nav ? nav->Query() : nullptr;
    NAVAGENT& agent = m.Agent();
    if (!query || agent.pathCount <= 0 || !agent.path[0])
        return;
    const dtQueryFilter* filter = NAVMESH::GetQueryFilter(true, true); // excludes flags 6
    const float p[3] = {point.position.x, point.position.y, point.position.z};
    const float ext[3] = {kPositionExtents.x, kPositionExtents.y, kPositionExtents.z};
    dtPolyRef end = 0;
    float nearest[3];
    if (dtStatusFailed(query->findNearestPoly(p, ext, filter, &end, nearest)) || !end)
        return;
    const float s[3] = {agent.pos.x, agent.pos.y, agent.pos.z};
    NAVPOLYREF polys[kMaxSquadPath];
    int count = 0;
    if (dtStatusFailed(query->findPath(agent.path[0], end, s, nearest, filter, polys, &count, kMaxSquadPath)) ||
        count <= 0)
        return;
    agent.SetGoalAtPoint(point, polys, count);
}

} // namespace

// ---- configuration

CMDBASE* SQUADCONFIG::Find(const char* name)
{
    IRESOURCEMANAGER* manager = g_Resources ? g_Resources->FindManager("SQUADCONFIG") : nullptr;
    return manager && name ? manager->FindMaster(name) : nullptr;
}

void SQUADCONFIG::ReadFrom(CMDBASE* master)
{
    if (!master)
        return;
    const struct {
        const char* name;
        float* value;
    } kFloats[] = {
        {"UpdateTimer", &updateTimer},
        {"DesiredRange", &desiredRange},
        {"InDesiredRangeScore", &inDesiredRangeScore},
        {"DesiredSquadRange", &desiredSquadRange},
        {"InDesiredSquadRangeScore", &inDesiredSquadRangeScore},
        {"FriendProximityPenalty", &friendProximityPenalty},
        {"PrimaryThreatAttackScore", &primaryThreatAttackScore},
        {"PrimaryThreatCoverScore", &primaryThreatCoverScore},
        {"PrimaryThreatInRangeScore", &primaryThreatInRangeScore},
        {"SecondaryThreatCoverScore", &secondaryThreatCoverScore},
        {"ReviveRange", &reviveRange},
    };
    for (const auto& f : kFloats)
        if (const ATTINFO* row = master->FindAttribute(f.name, -1); row && row->type == ATT_FLOAT) {
            SRESULT r;
            master->GetAttribute(r, *row, 0);
            *f.value = r.GetFloat();
        }
    if (const ATTINFO* row = master->FindAttribute("FightingRange", -1); row && row->type == ATT_V2) {
        SRESULT r;
        master->GetAttribute(r, *row, 0);
        fightingRange = r.GetV2();
    }
}

// ---- squad

SQUAD::~SQUAD()
{
    for (IAICHARACTER* m : members)
        if (m->squad == this)
            m->squad = nullptr;
}

// A member knows its squad, so that it leaves it when it goes.
void SQUAD::AddMember(IAICHARACTER* character)
{
    VSK_ASSERT(character && !IsMember(character), "a character joined a squad it is already in");
    if (character->squad && character->squad != this)
        character->squad->RemoveMember(character);
    members.push_back(character);
    character->squad = this;
    VSK_ASSERT(Validate(), "a squad's lists disagree after a join");
}

void SQUAD::RemoveMember(IAICHARACTER* character)
{
    auto at = std::find(members.begin(), members.end(), character);
    if (at != members.end())
        members.erase(at);
    if (character->squad == this)
        character->squad = nullptr;
    m_assigned.erase(std::remove_if(m_assigned.begin(), m_assigned.end(),
                                    [character](const auto& a) { return a.first == character; }),
                     m_assigned.end());
    VSK_ASSERT(!SQUAD::Fault(), "a squad's lists disagree after a leave");
}

bool SQUAD::IsMember(const IAICHARACTER* c) const { return std::find(members.begin(), members.end(), c) != members.end(); }

namespace {

// Whether a list holds some entry twice.
template <class T>
bool HasTwice(std::vector<T> list)
{
    std::sort(list.begin(), list.end());
    return std::adjacent_find(list.begin(), list.end()) != list.end();
}

} // namespace

const char* SQUAD::Fault() const
{
    if (std::find(members.begin(), members.end(), nullptr) != members.end())
        return "a null member";
    if (HasTwice(members))
        return "a member listed twice";
    for (const IAICHARACTER* m : members)
        if (m->squad != this)
            return "a member linked to another squad";
    std::vector<const IAICHARACTER*> sent;
    for (const auto& a : m_assigned)
        sent.push_back(a.first);
    if (HasTwice(sent))
        return "a member with two remembered points";
    for (const IAICHARACTER* c : sent)
        if (!IsMember(c))
            return "a remembered point of a character that is no member";
    return nullptr;
}

bool SQUAD::Validate(const char** why) const
{
    const char* fault = Fault();
    if (fault)
        ERRORLOG::LogError("SQUAD::Validate> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

bool SQUAD::UseConfig(const char* name)
{
    CMDBASE* found = SQUADCONFIG::Find(name);
    if (!found)
        return false;
    config = found;
    values = SQUADCONFIG();
    values.ReadFrom(found);
    return true;
}

const TACTICALPOINT* SQUAD::AssignedPoint(const IAICHARACTER* c) const
{
    for (const auto& a : m_assigned)
        if (a.first == c)
            return a.second;
    return nullptr;
}

// The slot holding the member's sent-to point, created empty on first use.
const TACTICALPOINT*& SQUAD::Assigned(IAICHARACTER* c)
{
    for (auto& a : m_assigned)
        if (a.first == c)
            return a.second;
    m_assigned.emplace_back(c, nullptr);
    return m_assigned.back().second;
}

void SQUAD::GiveTarget(IAICHARACTER& m, const SAFEID& target) { m.SetAITarget(target); }

IAICHARACTER* SQUAD::ChooseTarget(IAICHARACTER& m) const
{
    if (m.GetAIState() == AISTATE_HOLD_TARGET) {
        const SAFEID current = m.GetAITarget();
        for (IAICHARACTER* o : opponents)
            if (o->GetSafeId() == current)
                return o;
        return nullptr;
    }
    const VECTOR3 from = m.GetRidePosition();
    const float range = m.GetWeaponRange();
    IAICHARACTER* best = nullptr;
    int bestRank = 0;
    float bestScore = 0.0f;
    for (IAICHARACTER* o : opponents) {
        const float d = VECTOR3::Distance(from, o->GetPosition());
        // Dividing by the member's own range keeps the order of its choices; without a range, the distance.
        const float score = range > 0.0f ? -d / range : -d;
        const IAICHARACTER* aim = o->GetCombatTarget();
        const int rank = aim && !aim->IsAIControlled() ? 1 : 0; // aiming at a human ranks last
        if (!best || rank < bestRank || (rank == bestRank && score > bestScore)) {
            best = o;
            bestRank = rank;
            bestScore = score;
        }
    }
    return best;
}

void SQUAD::Update(float dt)
{
    // Runs once the timer has run out: reloads the configuration (it may have changed), restarts the
    // timer, then fills one tactical query around the squad's centre and asks it for each member.
    updateTimer -= dt;
    if (updateTimer >= 0.0f)
        return;
    if (config)
        values.ReadFrom(config);
    updateTimer = values.updateTimer;
    if (!HasCenter())
        return;
    const TACTICALPOINT* centre = g_TacticalDB.FindNearestPoint(GetCenter());
    if (!centre)
        return;
    TACTICALQUERY q;
    q.center = centre;
    q.desiredRange = values.desiredRange;
    q.inDesiredRangeScore = values.inDesiredRangeScore;
    q.desiredSquadRange = values.desiredSquadRange;
    q.inDesiredSquadRangeScore = values.inDesiredSquadRangeScore;
    q.friendProximityPenalty = values.friendProximityPenalty;
    q.fightingRangeMin = values.fightingRange.x;
    q.primaryThreatAttackScore = values.primaryThreatAttackScore;
    q.primaryThreatCoverScore = values.primaryThreatCoverScore;
    q.primaryThreatInRangeScore = values.primaryThreatInRangeScore;
    q.secondaryThreatCoverScore = values.secondaryThreatCoverScore;

    // Each character's point: an inactive one has none, and takes no place in the lists.
    auto cellOf = [](IAICHARACTER* c) {
        return c->IsCharacterActive() ? g_TacticalDB.FindNearestPoint(c->GetRidePosition()) : nullptr;
    };
    std::vector<uint32_t> memberAt(members.size(), UINT32_MAX);
    for (size_t i = 0; i < members.size(); ++i)
        if (const TACTICALPOINT* p = cellOf(members[i])) {
            memberAt[i] = uint32_t(q.friends.size());
            q.friends.push_back(p);
        }
    // A friend holds the point it stands at and also the one it was sent to: members that stood
    // together would otherwise all be sent to the same best point, none of them holding it yet.
    // Each member's query adds the other members' points sent to after the ones stood at (the
    // indices stay), the choices of this update included, so no two members share a point.
    const std::vector<const TACTICALPOINT*> standing = q.friends;
    auto friendsOf = [&](const IAICHARACTER* self) {
        q.friends = standing;
        for (IAICHARACTER* other : members)
            if (const TACTICALPOINT* sent = AssignedPoint(other); sent && other != self && other->IsCharacterActive())
                if (std::find(q.friends.begin(), q.friends.end(), sent) == q.friends.end())
                    q.friends.push_back(sent);
    };
    std::vector<uint32_t> opponentAt(opponents.size(), UINT32_MAX);
    for (size_t i = 0; i < opponents.size(); ++i)
        if (const TACTICALPOINT* p = cellOf(opponents[i])) {
            opponentAt[i] = uint32_t(q.threats.size());
            q.threats.push_back(p);
        }

    // Per member under AI control: target first, then (unless its state is never placed) the best
    // point for it; a member is only sent again when that point changed.
    for (size_t i = 0; i < members.size(); ++i) {
        IAICHARACTER& m = *members[i];
        if (!m.IsAIControlled() || !m.IsCharacterActive())
            continue;
        q.fightingRangeMax = std::min(m.GetWeaponRange(), values.fightingRange.y);
        IAICHARACTER* target = ChooseTarget(m);
        GiveTarget(m, target ? target->GetSafeId() : SAFEID());
        if (NeverPlaced(m.GetAIState()))
            continue;
        friendsOf(&m);
        q.selfIndex = memberAt[i];
        q.primaryThreatIndex = UINT32_MAX;
        if (target) {
            const size_t at = size_t(std::find(opponents.begin(), opponents.end(), target) - opponents.begin());
            q.primaryThreatIndex = opponentAt[at];
        }
        const TACTICALPOINT* best = g_TacticalDB.FindBestPoint(q);
        const TACTICALPOINT*& assigned = Assigned(&m);
        if (!best || best == assigned)
            continue;
        assigned = best;
        SendTo(m, *best);
    }
    VSK_ASSERT(Validate(), "a squad's lists disagree after an update");
}

// ---- player squad

// Starts with the idle configuration; Step switches it as opponents come and go.
PLAYERSQUAD::PLAYERSQUAD() { UseConfig(kIdle); }

void PLAYERSQUAD::GiveTarget(IAICHARACTER& m, const SAFEID& target)
{
    SQUAD::GiveTarget(m, target);
    m.OnCombatTargetChanged(target);
}

VECTOR3 PLAYERSQUAD::GetCenter()
{
    if (aiList.empty())
        return VECTOR3();
    VECTOR3 mean;
    for (IAICHARACTER* c : aiList)
        mean += c->GetPosition();
    mean = mean * (1.0f / float(aiList.size()));
    if (mode != 1 || opponents.empty())
        return mean;
    VECTOR3 theirs;
    for (IAICHARACTER* o : opponents)
        theirs += o->GetPosition();
    theirs = theirs * (1.0f / float(opponents.size()));
    return mean * 0.6f + theirs * 0.4f;
}

// Only AI-controlled members are counted for the centre.
void PLAYERSQUAD::AddMember(IAICHARACTER* character)
{
    SQUAD::AddMember(character);
    if (character->IsAIControlled())
        aiList.push_back(character);
}

void PLAYERSQUAD::RemoveMember(IAICHARACTER* character)
{
    SQUAD::RemoveMember(character);
    auto at = std::find(aiList.begin(), aiList.end(), character);
    if (at != aiList.end())
        aiList.erase(at);
    VSK_ASSERT(Validate(), "a squad's lists disagree after a leave");
}

const char* PLAYERSQUAD::Fault() const
{
    if (const char* fault = SQUAD::Fault())
        return fault;
    if (HasTwice(aiList))
        return "a member listed twice as AI-driven";
    for (const IAICHARACTER* c : aiList)
        if (!IsMember(c))
            return "an AI-driven character that is no member";
    return nullptr;
}

// For each other active room a player stands in, AI members outside it are given a random
// navigable point near that player inside the room and set to the enter-room state (the state
// they had is saved to return to).
void PLAYERSQUAD::FollowIntoRooms()
{
    NAVMESH* nav = NAVMESH::Current();
    IAIROOM* current = g_AIGame->GetCurrentRoom();
    g_AIGame->ForEachRoom([&](IAIROOM& room) {
        if (&room == current || !room.IsActive())
            return;
        IAICHARACTER* player = room.FindPlayerInside();
        if (!player)
            return;
        for (IAICHARACTER* m : members) {
            if (!m->IsAIControlled() || m->GetAIState() == AISTATE_ENTER_ROOM || room.ContainsPoint(m->GetPosition()))
                continue;
            VECTOR3 p;
            if (!nav->FindRandomPointAround(player->GetPosition(), kRoomSearchRadius, kRoomSearchExtents, &p) ||
                !room.ContainsPoint(p))
                continue; // one try an update
            m->PlanPathTo(p);
            m->SetSavedAIState(m->GetAIState());
            m->SetAIState(AISTATE_ENTER_ROOM);
        }
    });
}

bool PLAYERSQUAD::AssignRevive()
{
    NAVMESH* nav = NAVMESH::Current();
    for (IAICHARACTER* d : members) {
        if (d->IsAlive() || !d->CanRevive() || !nav->FindNearestPoly(d->GetPosition(), false))
            continue;
        const bool dAI = d->IsAIControlled();
        const float limit = dAI ? values.reviveRange * values.reviveRange : FLT_MAX;
        const SAFEID fallen = d->GetSafeId();
        IAICHARACTER* chosen = nullptr;
        float best = limit;
        bool helped = false;
        for (IAICHARACTER* r : members) {
            if (r == d || !r->IsAlive() || !r->IsAIControlled() || !r->CanRevive())
                continue;
            const int32_t state = r->GetAIState();
            if (state == AISTATE_REVIVE) {
                if (r->GetReviveTarget() == fallen) {
                    helped = true;
                    break;
                }
                const IAICHARACTER* other = ResolveCharacter(r->GetReviveTarget());
                if (other && !other->IsAIControlled())
                    continue;
            }
            if (state == AISTATE_LEAVE_FORBIDDEN || (dAI && state != AISTATE_IDLE))
                continue;
            const float d2 = VECTOR3::DistanceSquared(r->GetPosition(), d->GetPosition());
            if (d2 < best) {
                best = d2;
                chosen = r;
            }
        }
        if (helped || !chosen)
            continue;
        chosen->SetReviveTarget(fallen);
        chosen->PlanPathTo(d->GetPosition());
        chosen->SetSavedAIState(chosen->GetAIState());
        chosen->SetAIState(AISTATE_REVIVE);
        return true;
    }
    return false;
}

void PLAYERSQUAD::Step(float dt)
{
    // On update steps: gather the living visible opponents of team 2, pick the configuration by
    // whether there are any, follow players into rooms unless a room is locked, and assign a
    // reviver; then the ordinary squad update runs.
    if (updateTimer < dt) {
        // Opponents of an earlier update may be gone by now: only this update's are kept.
        opponents.clear();
        if (g_AIGame && NavReady()) {
            g_AIGame->ForEachTeamMember(2, [this](IAICHARACTER& c) {
                if (c.IsAlive() && c.IsCharacterActive() && !c.IsInvisible())
                    opponents.push_back(&c);
            });
            const bool attacking = !opponents.empty();
            UseConfig(attacking ? kAttacking : kIdle);
            mode = attacking ? 1 : 0;
            if (!g_AIGame->GetLockedRoom())
                FollowIntoRooms();
            if (AssignRevive()) {
                Update(dt);
                return;
            }
        }
    }
    Update(dt);
}

// ---- enemy squad

namespace {
const char kTeamNames[4][kEnumNameField] = {"Player0", "Player1", "Ai0", ""};

// The class's own entry once the game registered it; the actor's before.
bool Registered(const RUNNERCLASS& cls)
{
    return cls.id >= 0 && cls.id < g_RunnerRegistry.count && std::strcmp(g_RunnerRegistry.typeName[cls.id], cls.typeName) == 0;
}
} // namespace

ATTINFO ENEMYSQUAD::s_attributes[] = {
    VSK_ATT(ENEMYSQUAD, "Config", ATT_STRING, GetConfig, SetConfig),
    VSK_ATT(ENEMYSQUAD, "TeamToAttack", ATT_ENUM, GetTeamToAttack, SetTeamToAttack, 1, kTeamNames[0]),
    ATTINFO{},
};
CMDINFO ENEMYSQUAD::s_commands[] = {CMDINFO{}};
RUNNERCLASS ENEMYSQUAD::s_runner{"ENEMYSQUAD", "Enemy Squad", &runner::ACTOR, ENEMYSQUAD::s_commands,
                                 ENEMYSQUAD::s_attributes};

// Enemy squads wait to be switched on: they are activated when a member joins.
ENEMYSQUAD::ENEMYSQUAD() : m_configName(kDefaultConfig) { UseConfig(kDefaultConfig); }

ENEMYSQUAD::~ENEMYSQUAD()
{
    const std::vector<IAICHARACTER*> left = members;
    for (IAICHARACTER* m : left)
        if (SQUAD* own = m->squad) {
            m->SetAIStrategy(kStrategyFollowSquad);
            own->RemoveMember(m);
            m->squad = nullptr;
        }
}

int32_t ENEMYSQUAD::GetTypeId() const { return Registered(s_runner) ? s_runner.id : ACTOR::GetTypeId(); }
int32_t ENEMYSQUAD::GetParentTypeId() const
{
    return Registered(s_runner) ? RunnerParentId(s_runner.id) : ACTOR::GetParentTypeId();
}
const char* ENEMYSQUAD::GetTypeName() const
{
    return Registered(s_runner) ? RunnerTypeName(s_runner.id) : ACTOR::GetTypeName();
}

bool ENEMYSQUAD::CopyFrom(CMDBASE* source)
{
    if (!ACTOR::CopyFrom(source))
        return false;
    if (auto* from = dynamic_cast<ENEMYSQUAD*>(source)) {
        SetConfig(from->m_configName);
        SetTeamToAttack(from->m_teamToAttack);
    }
    return true;
}

void ENEMYSQUAD::OnCreate()
{
    ACTOR::OnCreate();
    SetActivation(ACTIVATION_MANUALLY);
    SetDeactivation(DEACTIVATION_MANUALLY);
}

void ENEMYSQUAD::OnStep()
{
    ACTOR::OnStep();
    StepSquad(KernelClock().gameStep);
}

// An unknown configuration name falls back to the default configuration.
void ENEMYSQUAD::SetConfig(const LITESTRING& name)
{
    if (SQUADCONFIG::Find(name.CStr())) {
        m_configName = name;
        UseConfig(name.CStr());
        return;
    }
    m_configName.Assign(kDefaultConfig);
    UseConfig(kDefaultConfig);
}

void ENEMYSQUAD::AddMember(IAICHARACTER* character)
{
    SetActive(true);
    SQUAD::AddMember(character);
}

void ENEMYSQUAD::StepSquad(float dt)
{
    if (updateTimer < dt) {
        if (std::none_of(members.begin(), members.end(), [](IAICHARACTER* m) { return m->IsAlive(); })) {
            SetActive(false);
            return;
        }
        opponents.clear();
        if (g_AIGame)
            g_AIGame->ForEachTeamMember(m_teamToAttack, [this](IAICHARACTER& c) {
                if (c.IsCharacterActive() && c.IsAlive())
                    opponents.push_back(&c);
            });
    }
    Update(dt);
}

// ---- joining

void JoinSquadByName(IAICHARACTER& fighter, const char* name)
{
    if (!name || !*name || !fighter.IsCharacterActive())
        return;
    SQUAD* wanted = nullptr;
    if (std::strcmp(name, "player") == 0)
        wanted = g_AIGame ? g_AIGame->GetPlayerSquad() : nullptr;
    else if (g_Scene)
        wanted = dynamic_cast<ENEMYSQUAD*>(g_Scene->FindActorByName(name));
    if (wanted == fighter.squad && wanted)
        return;
    if (fighter.squad || wanted)
        fighter.SetAIStrategy(kStrategyFollowSquad);
    if (fighter.squad) {
        fighter.squad->RemoveMember(&fighter);
        fighter.squad = nullptr;
    }
    if (wanted) {
        wanted->AddMember(&fighter);
        fighter.squad = wanted;
    }
}

} // namespace vossik
