// The fighter's side of the spirit trap: the trap actor made with the template, the throw of the
// trap-throwing state (and its THROWTRAP to the copies), and the trap's return.
#include "core/base/Players.h"
#include "core/interfaces/IScene.h"
#include "game/characters/Fighter.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "ai/NavAgent.h"
#include "game/characters/FighterControlWorld.h"
#include "game/characters/FighterMaster.h"
#include "game/common/ActorMessages.h"
#include "game/common/GamePlay.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritTrap.h"
#include "game/spirits/SpiritTrapMaster.h"

#include <cstdio>

namespace vossik {

namespace {

constexpr float kHumanTrapFirst = 3.0f; // seconds a person's fighter has to throw before the AI

} // namespace

// The fighter's trap actor, by handle; null once it has gone.
SPIRITTRAP* FIGHTER::Trap() const
{
    return g_Scene ? dynamic_cast<SPIRITTRAP*>(g_Scene->GetActorBySafeId(trapActor)) : nullptr;
}

void FIGHTER::ApplyTrapTemplate()
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("SPIRITTRAP") : nullptr;
    const char* name = fighterMaster ? fighterMaster->GetTrapTemplate().CStr() : nullptr;
    auto* templ = manager && name && *name ? dynamic_cast<SPIRITTRAPMASTER*>(manager->FindMaster(name)) : nullptr;
    if (!templ)
        return;
    // Each fighter has one trap actor, made with its first trap template and kept across changes.
    SPIRITTRAP* trap = Trap();
    if (!trap) {
        auto* scene = dynamic_cast<SCENE*>(g_Scene);
        trap = scene ? dynamic_cast<SPIRITTRAP*>(scene->CreateActor(SPIRITTRAP::s_actorTypeIndex)) : nullptr;
        if (!trap)
            return;
        char trapName[256];
        std::snprintf(trapName, sizeof trapName, "%s_trap", GetName() ? GetName() : "");
        trap->SetName(trapName);
        // The owner first: the trap registers its net id when it is created.
        trap->ownerPeer = ownerPeer;
        trap->OnCreate();
        trap->SetActivation(ACTIVATION_MANUALLY);
        trap->SetDeactivation(DEACTIVATION_MANUALLY);
        trap->SetActive(true);
        trapActor = trap->id;
    }
    // The template's look, then back on the carrier, owned where the fighter is.
    carriedTrap = trap->id;
    trap->SetMaster(templ);
    if (!templ->GetResources().Empty())
        trap->SetActorResourcesTemplateName(templ->GetResources());
    trap->AttachToCarrier(this);
    trap->ownerPeer = ownerPeer;
}

bool FIGHTER::HasCarriedTrap() const { return Trap() != nullptr; }

bool FIGHTER::TrapCarried() const
{
    const SPIRITTRAP* trap = Trap();
    return trap && trap->GetState() == TRAP_CARRIED;
}

bool FIGHTER::TrapInThrowPosition() const
{
    const SPIRITTRAP* trap = Trap();
    return trap && trap->GetState() == TRAP_THROWPOSE;
}

// Puts the trap in the fighter's hands for a throw.
void FIGHTER::AttachTrapForThrow()
{
    if (SPIRITTRAP* trap = Trap())
        trap->AttachForThrow();
}

void FIGHTER::ReturnTrapToCarrier()
{
    if (SPIRITTRAP* trap = Trap())
        trap->AttachToCarrier(this);
}

// The level's boss, when there is one, is readied for capture.
void FIGHTER::PrepareBossForTrap()
{
    IGAMEPLAY* game = GamePlay();
    if (auto* boss = game && g_Scene ? dynamic_cast<SPIRIT*>(g_Scene->GetActorBySafeId(game->Boss())) : nullptr)
        boss->PrepareForCapture();
}

void FIGHTER::ThrowTrap()
{
    NETMAN* nm = GetNetMan();
    const bool session = nm && nm->IsConnected();
    // A copy's throw arrives as THROWTRAP.
    if (session && ownerPeer != nm->localPeer)
        return;
    ThrowTrapAs(false);
    if (session) {
        NETMSG m(kMsgThrowTrap);
        SendInternalMsgToAll(m, kNetReliable);
    }
}

void FIGHTER::ThrowTrapAs(bool replicated)
{
    SPIRITTRAP* trap = Trap();
    if (!trap)
        return;
    if (fighterMaster)
        RunFighterScript(fighterMaster->GetOnTrapThrowOut());
    trap->Throw(replicated);
}

void FIGHTER::ReturnTrap()
{
    if (SPIRITTRAP* trap = Trap())
        trap->ReturnToCarrier();
}

void FIGHTER::SetOpacity(float v)
{
    // The carried trap fades with its carrier.
    if (ACTOR* trap = Trap())
        trap->SetOpacity(v);
    SHOOTER::SetOpacity(v);
}

// The game gives its AI no rule for the trap; the squad's is this. A boss ready to be captured gets
// the trap of the first AI fighter, in slot order, that carries its trap and is free to throw
// (IDLE or RUN), while no other player's trap is out (one capture at a time); while a person
// plays, their fighter has kHumanTrapFirst seconds to throw first. A trap lying on the ground (a
// throw that slid past the boss, or a closed trap) is fetched by walking over it, so that it can
// be thrown again: a throw that misses never leaves the room locked.
bool FIGHTER::StepAITrap(float dt)
{
    SPIRITTRAP* trap = Trap();
    if (!trap)
        return false;
    const int32_t trapState = trap->GetState();
    if (trapState == TRAP_RESTING || trapState == TRAP_CLOSED) {
        const VECTOR3 at = trap->GetPos();
        if (VECTOR3::DistanceSquared(Agent().target, at) > kFetchSlackSq)
            PlanPathTo(at);
        return true;
    }
    FIGHTERCONTROLWORLD& world = FighterControlWorld();
    if (!world.CaptureAllowed()) {
        trapWaitTimer = 0.0f;
        return false;
    }
    trapWaitTimer += dt;
    const auto freeToThrow = [](const FIGHTER& f) {
        return f.alive && f.TrapCarried() && (f.currentState == FS_IDLE || f.currentState == FS_RUN);
    };
    if (!freeToThrow(*this))
        return false;
    bool personMayThrow = false;
    for (int32_t slot = 0; slot < kPlayers; ++slot) {
        FIGHTER* other = world.PlayerFighter(slot);
        if (!other || other == this)
            continue;
        const SPIRITTRAP* otherTrap = other->Trap();
        if (otherTrap && otherTrap->GetState() != TRAP_CARRIED)
            return false;
        if (!freeToThrow(*other))
            continue;
        if (!other->IsAIControlled())
            personMayThrow = true;
        else if (slot < playerSlot)
            return false;
    }
    if (personMayThrow && trapWaitTimer < kHumanTrapFirst)
        return false;
    SetFighterActionState(FS_DUMMY, false);
    return true;
}

} // namespace vossik
