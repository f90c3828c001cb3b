// The character base (SHOOTER): team lists, the step alive and dead, the template, the
// behaviour tree and AI strategy, the health indicator and the character's script commands.
#include "game/characters/Shooter.h"

#include "ai/bt/BTRunner.h"
#include "ai/bt/BTTemplates.h"
#include "ai/bt/Blackboard.h"
#include "ai/bt/SpiritLeaves.h"
#include "collision/physics/PhysicLink.h"
#include "collision/physics/PhysicManager.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "ai/AIGame.h"
#include "game/common/GameRoster.h"
#include "game/common/GameConfig.h"
#include "game/characters/ShooterWorld.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "Scene/net/BitStream.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vossik {

const char kShooterTeamNames[4][kEnumNameField] = {"Player0", "Player1", "Ai0", ""};

SHOOTER* SHOOTER::s_teamHeads[kShooterTeams] = {nullptr, nullptr, nullptr};

#define VSK_SHTR_ATT(Name, Code, ...) VSK_ATT(SHOOTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO SHOOTER::s_attributes[] = {
    VSK_SHTR_ATT(Team, ATT_ENUM, 1, kShooterTeamNames[0]),
    VSK_SHTR_ATT(Invisible, ATT_BOOL),
    VSK_SHTR_ATT(AIStrategy, ATT_ENUM, 1, kAIStrategyNames[0]),
    VSK_SHTR_ATT(VelocityPlanning, ATT_ENUM, 1, kVelocityPlanningNames[0]),
    VSK_SHTR_ATT(ShowBehaviorTreeLogs, ATT_BOOL),
    VSK_SHTR_ATT(ShowSteeringHelpers, ATT_BOOL),
    VSK_SHTR_ATT(ShowAvoidanceHelper, ATT_BOOL),
    VSK_SHTR_ATT(OverrideMovement, ATT_BOOL),
    VSK_SHTR_ATT(IgnoreInaccessibility, ATT_BOOL),
    ATTINFO{},
};
#undef VSK_SHTR_ATT

#define VSK_SHTR_CMD(Name, Min, Max) ::vossik::CMDINFO{#Name, 0, (Min), (Max), &CmdThunk<SHOOTER, &SHOOTER::Cmd##Name>}
CMDINFO SHOOTER::s_commands[] = {
    VSK_SHTR_CMD(BlockMovement, 1, 1),
    VSK_SHTR_CMD(IsAIControlled, 0, 0),
    VSK_SHTR_CMD(TeleportTo, 1, 1),
    VSK_SHTR_CMD(RemoveWeapon, 1, 1),
    VSK_SHTR_CMD(DestroyAllWeapons, 0, 0),
    VSK_SHTR_CMD(BlockWeapon, 2, 2),
    VSK_SHTR_CMD(FireAmmoFromBone, 3, 3),
    VSK_SHTR_CMD(PlayAction, 2, 2),
    VSK_SHTR_CMD(PlayCycle, 2, 2),
    VSK_SHTR_CMD(PlayActionThenCycle, 4, 4),
    VSK_SHTR_CMD(BlockBlends, 1, 1),
    VSK_SHTR_CMD(MyKillerCopyMyCamera, 0, 0),
    VSK_SHTR_CMD(ReleaseCopyCamera, 0, 0),
    VSK_SHTR_CMD(UseCameraAnimationMaster, 2, 2),
    VSK_SHTR_CMD(SpecialKill, 2, 2),
    VSK_SHTR_CMD(GetCameraBehaviorName, 0, 0),
    VSK_SHTR_CMD(GetTargetPosition, 0, 0),
    VSK_SHTR_CMD(CreateTargetingHelper, 3, 3),
    VSK_SHTR_CMD(RemoveTargetingHelper, 0, 0),
    VSK_SHTR_CMD(CancelAttack, 0, 0),
    CMDINFO{},
};
#undef VSK_SHTR_CMD

RUNNERCLASS SHOOTER::s_runner{"SHOOTER", "Shooter", &DESTRUCTIBLE::s_runner, SHOOTER::s_commands,
                              SHOOTER::s_attributes};

// A new character is the AI's team's, standing still, until a template or the game says otherwise.
SHOOTER::SHOOTER()
{
    actorTypeName = "SHOOTER";
    team = TEAM_AI0;
    runSpeed = 0.0f;
    velocityPlanning = VP_NONE;
    avoidBlocked = 1; // the hit-props switch
    avoidRestricted = 0; // the area-4 switch
    levelContacts.reserve(10);
    destructibleContacts.reserve(10);
}

SHOOTER::~SHOOTER()
{
    delete m_blackboard;
    m_blackboard = nullptr;
    delete m_runner;
    m_runner = nullptr;
    LeaveTeamList();
    LeaveCamera();
    SetCombatTarget(nullptr);
    if (IGAMEROSTER* roster = GameRoster();
        roster && playerSlot >= 0 && playerSlot < kPlayers && roster->PlayerHandle(playerSlot) == id)
        roster->SetPlayerHandle(playerSlot, SAFEID());
    ReleasePhysics();
}

void SHOOTER::OnCreate()
{
    DESTRUCTIBLE::OnCreate();
    // Characters replicate with or without a destructible template.
    if (!IsRegistered())
        RegisterNetId();
}

// Team lists -----------------------------------------------------------------------------------

// The first character of a team's list; null for an empty list or a team outside the table.
SHOOTER* SHOOTER::TeamHead(int32_t t)
{
    return t >= 0 && t < kShooterTeams ? s_teamHeads[t] : nullptr;
}

void SHOOTER::JoinTeamList(int32_t t)
{
    // The collision pass reads the lists while the main thread renders; only the frame changes them.
    VSK_ASSERT(OnMainThread(), "a team list changed off the frame's thread");
    if (m_teamList != TEAM_NONE)
        LeaveTeamList();
    if (t < 0 || t >= kShooterTeams)
        return;
    // The weapons walk the lists through their owner interface; the walk is installed with the
    // first character that joins one (before that every list is empty).
    IWEAPONOWNER::s_teamHead = [](int32_t team) -> IWEAPONOWNER* { return TeamHead(team); };
    // Linked in after the head, so that the head stays the first to join.
    SHOOTER*& head = s_teamHeads[t];
    if (head) {
        m_teamPrev = head;
        m_teamNext = head->m_teamNext;
        if (m_teamNext)
            m_teamNext->m_teamPrev = this;
        head->m_teamNext = this;
    } else {
        head = this;
    }
    m_teamList = t;
    VSK_ASSERT(ValidateTeamLists(), "a team list is broken");
    // The AI's view of the teams (the behaviour-tree leaves walk it).
    if (IGAMEROSTER* roster = GameRoster())
        roster->JoinTeamList(t, this);
}

// Unlinks the shooter from its team's chain (moving the head on when it was first) and from the
// AI game's copy of the team list.
void SHOOTER::LeaveTeamList()
{
    if (m_teamList == TEAM_NONE)
        return;
    VSK_ASSERT(OnMainThread(), "a team list changed off the frame's thread");
    if (m_teamPrev)
        m_teamPrev->m_teamNext = m_teamNext;
    if (m_teamNext)
        m_teamNext->m_teamPrev = m_teamPrev;
    if (s_teamHeads[m_teamList] == this)
        s_teamHeads[m_teamList] = m_teamNext;
    if (IGAMEROSTER* roster = GameRoster())
        roster->LeaveTeamList(m_teamList, this);
    m_teamPrev = m_teamNext = nullptr;
    m_teamList = TEAM_NONE;
    VSK_ASSERT(ValidateTeamLists(), "a team list is broken");
}

bool SHOOTER::ValidateTeamLists(const char** why)
{
    const char* fault = nullptr;
    for (int32_t t = 0; t < kShooterTeams && !fault; ++t) {
        const SHOOTER* before = nullptr;
        const SHOOTER* fast = s_teamHeads[t];
        for (const SHOOTER* s = s_teamHeads[t]; s && !fault; s = s->m_teamNext) {
            if (s->m_teamPrev != before)
                fault = "a team member's back link is not the member before it";
            else if (s->m_teamList != t)
                fault = "a team list holds a member marked for another list";
            before = s;
            // A second walk two steps a turn meets the first only in a circle.
            fast = fast && fast->m_teamNext ? fast->m_teamNext->m_teamNext : nullptr;
            if (!fault && fast && fast == s->m_teamNext)
                fault = "a team list runs in a circle";
        }
    }
    if (fault)
        ERRORLOG::LogError("SHOOTER::ValidateTeamLists> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

void SHOOTER::SetTeam(int32_t t)
{
    team = t;
    // Only an active character is listed; an inactive one joins its team when activated.
    if (active && t != m_teamList) {
        LeaveTeamList();
        if (t != TEAM_NONE)
            JoinTeamList(t);
    }
}

void SHOOTER::PreUpdateShooters(float dt)
{
    if (!(dt > 0.0f) || !ShooterWorld().IsPlaying())
        return;
    // Two passes over every team: all AI velocities are planned before anyone moves, so each plan sees
    // the others where they stood at the frame's start. Then the moved obstacles are forgotten, as
    // every plan has read them.
    for (int32_t t = 0; t < kShooterTeams; ++t)
        for (SHOOTER* s = s_teamHeads[t]; s; s = s->m_teamNext)
            if (s->IsAIControlled())
                s->PlanVelocity(dt);
    for (int32_t t = 0; t < kShooterTeams; ++t)
        for (SHOOTER* s = s_teamHeads[t]; s; s = s->m_teamNext)
            if (s->movementStep)
                s->StepMovement(dt);
    DESTRUCTIBLE::ClearMovedObstacles();
}

// Activation and the step -----------------------------------------------------------------------

void SHOOTER::OnActivate()
{
    // On the mesh before the base's activation scripts can ask where it stands.
    SnapToNavmesh();
    DESTRUCTIBLE::OnActivate();
    GAMECONFIGMASTER* config = GetGameConfig();
    SetShowSteeringHelpers(config && config->GetSteeringHelpers());
    if (active) {
        AttachFeetCollider();
        for (const SAFEID& w : weapons)
            if (auto* weapon = dynamic_cast<ACTOR*>(g_Scene ? g_Scene->GetActorBySafeId(w) : nullptr)) {
                weapon->SetIsTemplate(false);
                weapon->SetActive(true);
            }
        if (team != TEAM_NONE && team != m_teamList)
            JoinTeamList(team);
    }
    followedAmmo = SAFEID();
}

// An inactive character leaves its team list and switches its weapons off with it.
void SHOOTER::OnDeactivate()
{
    LeaveTeamList();
    for (const SAFEID& w : weapons)
        if (auto* weapon = dynamic_cast<ACTOR*>(g_Scene ? g_Scene->GetActorBySafeId(w) : nullptr))
            weapon->SetActive(false);
    ReleaseFeetCollider();
    DESTRUCTIBLE::OnDeactivate();
}

// Once a step: the destructible's step, the projectile camera, the health ring's blink and the AI.
void SHOOTER::OnStep()
{
    const float dt = lastStep;
    DESTRUCTIBLE::OnStep();
    shooterAge += dt;
    UpdateProjectileCamera();
    if (healthIndicator) {
        blinkTimer += dt;
        UpdateHealthIndicator();
    }
    movementBlockTimer -= dt;
    // A negative time left means no timer runs.
    if (damageMultiplierTime >= 0.0f) {
        damageMultiplierTime -= dt;
        if (damageMultiplierTime < 0.0f)
            damageMultiplier = 1.0f;
    }
    if (scoreMultiplierTime >= 0.0f) {
        scoreMultiplierTime -= dt;
        if (scoreMultiplierTime < 0.0f)
            scoreMultiplier = 1.0f;
    }
    // The steering radius ramps up to the template's, from 0 in five seconds.
    if (steeringRamp < 1.0f)
        steeringRamp = std::fmin(1.0f, steeringRamp + 0.2f * dt);
    steeringRadius = (shooterMaster ? shooterMaster->GetSteeringRadius() : 0.0f) * steeringRamp;
    pushCooldown -= dt;
    StepAttack(dt);
    if (life > 0.0f)
        StepBodyLink();
    GatherFeetContacts();
    StepWeaponsAndDebuffs(dt);
}

// A dead character aims at nobody.
void SHOOTER::StepWhileDead()
{
    if (GetCombatTarget())
        SetCombatTarget(nullptr);
}

void SHOOTER::StepBodyLink()
{
    // A small kinematic box a quarter unit above the feet stands for the character in the physics
    // world, so that bodies there collide with it; made on first need.
    MATRIX4 m;
    m.FromQuaternion(rotation);
    m.SetRow(3, position.x, position.y + 0.25f, position.z, 1.0f);
    if (!bodyLink) {
        PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
        if (!physics) {
            ERRORLOG::LogError("%s> physics are not ready, we got a null link or the link was ready",
                               "PHYSICMANAGER::SetUpLink");
            return;
        }
        PHYSICLINK* link = physics->GetNewLink("default/user");
        PHYSICPART part;
        part.local.SetIdentity();
        part.size = VECTOR3(0.05f, 0.05f, 0.05f);
        part.kind = kShapeBox;
        if (physics->SetUpLink(link, 1, &part, m, this))
            bodyLink = link;
        else if (link)
            physics->DeleteLink(link);
    }
    if (bodyLink)
        bodyLink->SetWorldTransform(m);
}

// Gives the physics box back.
void SHOOTER::ReleasePhysics()
{
    if (!bodyLink)
        return;
    if (PHYSICMANAGER* physics = PHYSICMANAGER::Instance())
        physics->DeleteLink(bodyLink);
    bodyLink = nullptr;
}

// Lookups and copies ------------------------------------------------------------------------------

CMDBASE* SHOOTER::FindObjectInMyContext(const char* name)
{
    // "weap<n>" is the n-th weapon slot's actor, "cam" the player camera, "blackboard" the
    // behaviour tree's.
    if (name && std::strncmp(name, "weap", 4) == 0 && name[4] >= '0' && name[4] <= '9') {
        char* end = nullptr;
        const long index = std::strtol(name + 4, &end, 10);
        if (end && *end == 0 && index >= 0 && index < kShooterWeapons)
            return g_Scene ? g_Scene->GetActorBySafeId(weapons[index]) : nullptr;
    }
    if (name && std::strcmp(name, "cam") == 0)
        return g_Scene ? g_Scene->GetActorBySafeId(camera) : nullptr;
    if (name && std::strcmp(name, "blackboard") == 0)
        return m_blackboard;
    return DESTRUCTIBLE::FindObjectInMyContext(name);
}

bool SHOOTER::CopyFrom(CMDBASE* source)
{
    if (!DESTRUCTIBLE::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<SHOOTER*>(source);
    if (!other)
        return false;
    if (other == this)
        return true;
    SetTeam(other->GetTeam());
    SetInvisible(other->GetInvisible());
    SetAIStrategy(other->GetAIStrategy());
    SetVelocityPlanning(other->GetVelocityPlanning());
    SetShowBehaviorTreeLogs(other->GetShowBehaviorTreeLogs());
    SetShowSteeringHelpers(other->GetShowSteeringHelpers());
    SetShowAvoidanceHelper(other->GetShowAvoidanceHelper());
    SetOverrideMovement(other->GetOverrideMovement());
    SetIgnoreInaccessibility(other->GetIgnoreInaccessibility());
    return true;
}

// AI ---------------------------------------------------------------------------------------------

void SHOOTER::SetAIStrategy(int32_t strategy)
{
    aiStrategy = strategy;
    runSpeed = shooterMaster ? shooterMaster->GetRunSpeed() : 0.0f;
}

void SHOOTER::ApplyShooterTemplate(SHOOTERMASTER* templ)
{
    shooterMaster = templ;
    if (!templ)
        return;
    moveTemplate.runSpeed = templ->GetRunSpeed();
    moveTemplate.velocityPlanning = templ->GetVelocityPlanning();
    moveTemplate.steeringRadius = templ->GetSteeringRadius();
    m_aiScripts.onAttackCount = int32_t(templ->OnAttackCount());
    for (int32_t i = 0; i < AISCRIPTS::kAttackScripts; ++i)
        m_aiScripts.onAttack[i].Assign(templ->GetOnAttack(i));
    m_aiScripts.onBuff.Assign(templ->GetOnBuff());
    m_aiScripts.onDebuff.Assign(templ->GetOnDebuff());
    m_aiScripts.onTrailTick.Assign(templ->GetOnTrailTick());
    m_aiScripts.onStartAbsorb.Assign(templ->GetOnStartAbsorb());
    m_aiScripts.onEndAbsorb.Assign(templ->GetOnEndAbsorb());
    m_aiScripts.onAbsorption.Assign(templ->GetOnAbsorption());
    m_aiScripts.canBeAbsorbed = templ->GetCanBeAbsorbed();
    m_aiScripts.energyTransfered = templ->GetEnergyTransfered();
    // A new template starts a fresh blackboard with the two variables every tree reads.
    delete m_blackboard;
    m_blackboard = new BLACKBOARD(this);
    m_blackboard->RegisterVariable("target", SAFEID());
    m_blackboard->RegisterVariable("marker", SAFEID());
    SetBehaviorTree(BEHAVIORTREEMANAGER::Find(templ->GetBehaviorTree().CStr()));
}

void SHOOTER::SetBehaviorTree(BEHAVIORTREEMASTER* tree)
{
    delete m_runner;
    m_runner = tree ? tree->Instantiate(this) : nullptr;
}

// A value the template's behaviour-tree table holds under key; null when it holds none.
const char* SHOOTER::FindBehaviorTreeValue(const char* key)
{
    return shooterMaster ? shooterMaster->FindBTValue(key) : nullptr;
}

void SHOOTER::StepAI(float dt)
{
    if (aiStrategy != AI_BEHAVIOR_TREE || !m_runner)
        return;
    // The tree steps until it waits on something; then the owner of its state sends what changed,
    // the blackboard first, so the actions meet the values they read.
    while (m_runner->Step(dt)) {
    }
    if (!m_runner->IsSyncSource())
        return;
    NETMSG changes(kMsgBlackboardUpdate);
    if (m_blackboard && m_blackboard->WriteChanges(changes))
        SendInternalMsgToAll(changes, kNetReliable);
    NETMSG actions(kMsgBehaviorTreeUpdate);
    if (m_runner->WriteActionSync(actions))
        SendInternalMsgToAll(actions, kNetReliable);
}

void SHOOTER::OnPeerLeft()
{
    // A peer gone may have owned the tree's state: the tree starts over and the blackboard learns
    // whether this peer now sends it.
    if (m_runner)
        m_runner->Restart();
    if (m_blackboard)
        m_blackboard->UpdateOwnerFlag();
}

// Health, multipliers, score ------------------------------------------------------------------------

void SHOOTER::UpdateHealthIndicator()
{
    if (!healthIndicator)
        return;
    const float ratio = maxLife > 0.0f ? life / maxLife : 0.0f;
    // Cyan above three quarters; yellow blinking below, faster under half; red blinking below 35 %,
    // faster under 10 %; red when dead.
    uint8_t r = 255, g = 0, b = 0;
    if (ratio > 0.75f) {
        r = 0;
        g = b = 255;
        blinkTimer = 0.0f;
    } else if (ratio > 0.35f) {
        const float p = ratio > 0.5f ? 0.5f : 0.25f;
        const bool lit = blinkTimer > p;
        r = g = lit ? 255 : 64;
        if (blinkTimer > 2.0f * p)
            blinkTimer = 0.0f;
    } else if (ratio > 0.0f) {
        const float p = ratio > 0.1f ? 0.1f : 0.05f;
        r = blinkTimer > p ? 255 : 64;
        if (blinkTimer > 2.0f * p)
            blinkTimer = 0.0f;
    }
    healthColour[0] = r;
    healthColour[1] = g;
    healthColour[2] = b;
    healthIndicator->SetHealthColour(r, g, b);
}

// Points scored by this character: times its multiplier, and the AI's score factor when the AI plays it.
float SHOOTER::GetScoreMultiplier(float points) const
{
    float factor = 1.0f;
    if (IsAIControlled())
        if (GAMECONFIGMASTER* config = GetGameConfig())
            factor = config->GetAiScoreFactor();
    return points * scoreMultiplier * factor;
}

// Commands --------------------------------------------------------------------------------------------

void SHOOTER::CmdBlockMovement(SRESULT& result, const CMDARGS& args)
{
    float seconds = 0.0f;
    args.GetFloatArg(1, seconds);
    movementBlockTimer = seconds;
    result.SetBool(true);
}

void SHOOTER::CmdIsAIControlled(SRESULT& result, const CMDARGS&)
{
    result.SetBool(IsAIControlled());
}

void SHOOTER::CmdTeleportTo(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 p;
    args.GetV3Arg(1, p);
    TeleportToNavmesh(p);
    result.SetBool(true);
}

} // namespace vossik
