/*
 * Steps a character's behaviour tree and shares its results with the other peers. InitAI sets the
 * template, then the blackboard, then the tree; OnStep drives UpdateAI, which sends changes from
 * the sync source, and OnInternalMsg applies them on the receiving side. The blackboard and runner
 * are owned here and are absent until set up, so the methods test for them.
 */
#include "game/Shooter.h"

#include "ai/bt/BTRunner.h"
#include "ai/bt/BTTemplates.h"
#include "ai/bt/Blackboard.h"
#include "Scene/net/BitStream.h"
#include "core/Kernel.h"

#include <cstring>

namespace vossik {

int32_t SHOOTER::s_typeIndex = -1;

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS SHOOTER::s_runner{"SHOOTER", "SHOOTER", &DESTRUCTIBLE::s_runner, g_noCommands, g_noAttributes};

SHOOTER::SHOOTER() : NETACTOR(this) {}

SHOOTER::~SHOOTER()
{
    delete m_blackboard;
    m_blackboard = nullptr;
    delete m_runner;
    m_runner = nullptr;
}

void SHOOTER::OnCreate()
{
    ACTOR::OnCreate();
    RegisterNetId();
}

void SHOOTER::OnStep()
{
    ACTOR::OnStep();
    // Without a kernel the tree still steps, with a time step of zero.
    UpdateAI(g_Kernel ? g_Kernel->gameStep : 0.0f);
}

CMDBASE* SHOOTER::FindObjectInMyContext(const char* name)
{
    // Before InitAI this name gives null; it is not passed on to ACTOR.
    if (name && std::strcmp(name, "blackboard") == 0)
        return m_blackboard;
    return ACTOR::FindObjectInMyContext(name);
}

const char* SHOOTER::FindBehaviorTreeValue(const char* key)
{
    if (!master || !key)
        return nullptr;
    // Keeps the scan inside the arrays: a template count of 60 is read as 50. If a key is
    // repeated, the lowest index wins.
    const int32_t count = master->btPairCount < kShooterBTPairs ? master->btPairCount : kShooterBTPairs;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(master->btKeys[i].CStr(), key) == 0)
            return master->btVals[i].CStr();
    return nullptr;
}

void SHOOTER::InitAI(const SHOOTERMASTER* templ)
{
    master = templ;
    // The movement values are copied, and a null template resets them to their defaults.
    moveTemplate = templ ? templ->move : AIMOVETEMPLATE();
    delete m_blackboard;
    m_blackboard = new BLACKBOARD(this);
    // Both variables are registered before the tree is instantiated, because Instantiate receives
    // this character and can reach the blackboard through it.
    m_blackboard->RegisterVariable("target", SAFEID());
    m_blackboard->RegisterVariable("marker", SAFEID());
    SetBehaviorTree(templ ? BEHAVIORTREEMANAGER::Find(templ->behaviorTree.CStr()) : nullptr);
}

void SHOOTER::SetBehaviorTree(BEHAVIORTREEMASTER* tree)
{
    delete m_runner;
    // With a null tree the runner stays null, and UpdateAI returns at once.
    m_runner = tree ? tree->Instantiate(this) : nullptr;
}

void SHOOTER::UpdateAI(float dt)
{
    if (aiStrategy != AI_BEHAVIOR_TREE || !m_runner)
        return;
    // A true result asks for another step in the same pass, with the same dt; the loop ends only
    // when Step returns false.
    while (m_runner->Step(dt)) {
    }
    if (!m_runner->IsSyncSource())
        return;
    NETMSG changes(kMsgBlackboardUpdate);
    // Each message goes out only if its writer reports something written, so a frame without
    // changes sends nothing.
    if (m_blackboard && m_blackboard->WriteChanges(changes))
        SendInternalMsgToAll(changes, kAISyncSendFlags);
    NETMSG actions(kMsgBehaviorTreeUpdate);
    if (m_runner->WriteActionSync(actions))
        SendInternalMsgToAll(actions, kAISyncSendFlags);
}

void SHOOTER::OnInternalMsg(int32_t peer, NETMSG& message)
{
    // An update for a blackboard or runner that does not exist here goes to NETACTOR, like other
    // message types.
    if (message.Type() == kMsgBlackboardUpdate && m_blackboard)
        m_blackboard->ReadChanges(message);
    else if (message.Type() == kMsgBehaviorTreeUpdate && m_runner)
        m_runner->ReadActionSync(message);
    else
        NETACTOR::OnInternalMsg(peer, message);
}

void SHOOTER::OnPeerLeft()
{
    if (m_runner)
        m_runner->Restart();
    if (m_blackboard)
        m_blackboard->UpdateOwnerFlag();
}

} // namespace vossik
