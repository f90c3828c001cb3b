// Knocked-down fighters and their revival by a mate: the search for a saviour, the revive
// display above the downed fighter, the revive time and its cancel, and what reviving does.
#include "game/characters/Fighter.h"

#include "Scene/Camera.h"
#include "Scene/net/NetMan.h"
#include "animation/AnimationMaster.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/IScene.h"
#include "core/base/ErrorLog.h"
#include "ai/AIGame.h"
#include "game/common/GameConfig.h"
#include "game/common/GameProfiles.h"
#include "game/common/GameFront.h"
#include "game/common/GamePlay.h"
#include "game/characters/FighterMaster.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiProgressBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vossik {

namespace {

// Press ages of the saviour's use command: within the first the time runs down, past the
// second it climbs back; between them it holds.
constexpr float kPressFresh = 0.1f;
constexpr float kPressStale = 0.5f;
// Seconds of session time between two revive-time messages.
constexpr double kReviveSendPeriod = 0.4;
constexpr float kDisplayHeight = 1.5f;
constexpr int32_t kDisplayZSort = 20;

GUICONTROL* Control(const SAFEID& id)
{
    GUI* gui = GUI::Instance();
    return gui ? dynamic_cast<GUICONTROL*>(gui->GetControlById(id)) : nullptr;
}

CAMERA* ProjectionCamera()
{
    IGAMEPLAY* game = GamePlay();
    if (game && g_Scene)
        if (auto* camera = dynamic_cast<CAMERA*>(g_Scene->GetActorBySafeId(game->GameCamera())))
            return camera;
    return g_Scene ? dynamic_cast<CAMERA*>(g_Scene->GetMainCamera()) : nullptr;
}

} // namespace

FIGHTER* FIGHTER::GetMate() const
{
    return dynamic_cast<FIGHTER*>(g_Scene ? g_Scene->GetActorBySafeId(mate) : nullptr);
}

GUICONTROL* FIGHTER::ReviveControl(const SAFEID& handle) const { return Control(handle); }

void FIGHTER::RunFighterScript(const SCRIPTVALUE& script) { RunActorScript(script); }

bool FIGHTER::FindSavior()
{
    // 1. A client that is not yet in play leaves the search to the host.
    NETMAN* nm = GetNetMan();
    if (nm && nm->IsConnected() && !nm->IsHost() && nm->state != 2)
        return false;
    IGAMEPLAY* game = GamePlay();
    GAMECONFIGMASTER* config = GetGameConfig();
    if (!game || !config)
        return false;
    // 2. The first idle, alive, not aiming mate of the team within reach, by slot.
    const float r = config->GetReviveDistance();
    FIGHTER* saviour = nullptr;
    for (int32_t s = 0; s < kPlayers && !saviour; ++s) {
        auto* other = dynamic_cast<FIGHTER*>(game->GetPlayerShooter(s));
        if (!other || other == this || other->currentState != FS_IDLE || !other->alive || other->aimTimer > 0.0f ||
            other->team != team || other->isSaviour)
            continue;
        const VECTOR3 d = other->GetPos() - position;
        if (d.x * d.x + d.y * d.y + d.z * d.z <= r * r)
            saviour = other;
    }
    if (!saviour)
        return false;
    // 3. The pair is made.
    mate = saviour->id;
    saviour->SetFighterActionState(FS_REVIVEMATE, false);
    saviour->isSaviour = true;
    if (InSession())
        SendSaviourState(saviour);
    return true;
}

void FIGHTER::CloseReviveDisplay()
{
    if (GUICONTROL* group = Control(reviveGroup))
        group->CloseControl();
    reviveGroup = SAFEID();
    reviveBar = SAFEID();
}

void FIGHTER::DisplayReviveUI()
{
    // 1. A display left from before goes.
    CloseReviveDisplay();
    // 2. The configuration names the group.
    GAMECONFIGMASTER* config = GetGameConfig();
    if (!config) {
        ERRORLOG::LogError("%s> null current game configuration", "FIGHTER::DisplayReviveUI");
        return;
    }
    // The time is set before the display is tried: a revive without a display still takes its
    // time instead of ending on the first step.
    reviveTotal = reviveTimeLeft = config->GetReviveTime();
    if (config->GetReviveGroup().Empty()) {
        ERRORLOG::LogError("%s> There is no ReviveGroup defined in the GAMECONFIG", "FIGHTER::DisplayReviveUI");
        return;
    }
    // 3. The group on the HUD.
    char reference[512];
    std::snprintf(reference, sizeof reference, "GGRP:%s", config->GetReviveGroup().CStr());
    IGAMEFRONT* gui = GameFront();
    auto* group = dynamic_cast<GUIGROUP*>(gui ? gui->AddToHud(reference, "", 0) : nullptr);
    if (!group) {
        ERRORLOG::LogError("%s> Could not create the iteractive helper group", "FIGHTER::DisplayReviveUI");
        return;
    }
    // 4. Its progress bar.
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(group->FindControl("work"));
    if (!bar) {
        ERRORLOG::LogError("%s> null progress bar on revive group", "FIGHTER::DisplayReviveUI");
        group->CloseControl();
        return;
    }
    // 5. Above the fighter, shown.
    reviveGroup = group->id;
    reviveBar = bar->id;
    if (CAMERA* camera = ProjectionCamera()) {
        const VECTOR2 at = camera->WorldToScreen(LocalToWorld(VECTOR3(0.0f, kDisplayHeight, 0.0f)));
        group->SetRelScreenPos(VECTOR2(at.x - 0.5f, at.y - 0.5f));
    }
    group->SetVisible(true);
    group->SetEnabled(true);
    // 7. The button prompt is for a human saviour on this machine only.
    FIGHTER* saviour = GetMate();
    const bool prompt = !saviour || (!saviour->IsAIControlled() && saviour->IsOwner());
    if (!prompt)
        if (GUICONTROL* button = group->FindControl("buta"))
            button->CloseControl();
}

// The revive bar stands over the fallen fighter on screen and fills as the time left runs down.
void FIGHTER::UpdateReviveUI()
{
    GUICONTROL* group = Control(reviveGroup);
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(Control(reviveBar));
    if (!group || !bar)
        return;
    const float p = reviveTotal > 0.0f ? std::clamp(reviveTimeLeft / reviveTotal, 0.0f, 1.0f) : 0.0f;
    if (CAMERA* camera = ProjectionCamera()) {
        const VECTOR2 at = camera->WorldToScreen(LocalToWorld(VECTOR3(0.0f, kDisplayHeight, 0.0f)));
        group->SetRelScreenPos(VECTOR2(at.x - 0.5f, at.y - 0.5f));
    }
    group->SetRelSize(VECTOR2(1.0f, 1.0f));
    group->SetRelZSort(kDisplayZSort);
    group->SetRelOrientation(0.0f);
    bar->SetValue(1.0f - p);
}

uint8_t FIGHTER::ReviveTimeByte() const
{
    if (!(reviveTotal > 0.0f))
        return 0;
    const float scaled = std::clamp(reviveTimeLeft / reviveTotal, 0.0f, 1.0f) * 255.0f;
    return uint8_t(scaled);
}

// In a session a change is sent at most once per kReviveSendPeriod, but the end (zero) always at
// once, so the copies never miss it.
void FIGHTER::OnChangeReviveTime()
{
    if (InSession()) {
        const double now = FrameClock();
        if (reviveTimeLeft != lastReviveSendValue &&
            (reviveTimeLeft == 0.0f || now - lastReviveSendTime >= kReviveSendPeriod)) {
            SendReviveTime(ReviveTimeByte());
            lastReviveSendValue = reviveTimeLeft;
            lastReviveSendTime = now;
        }
    }
    UpdateReviveUI();
}

void FIGHTER::OnCancelRevive(bool replicated)
{
    if (!replicated && InSession())
        SendCancelRevive();
    SetFighterActionState(FS_DEATH, false);
    mate = SAFEID();
}

void FIGHTER::StepBeingRevived(float dt)
{
    FIGHTER* saviour = GetMate();
    // 1. Nobody to revive it.
    if (!saviour) {
        if (!InSession())
            SetFighterActionState(FS_DEATH, false);
        return;
    }
    // 2. The saviour's machine decides.
    if (InSession() && !saviour->IsOwner())
        return;
    // 3. The saviour gave up: dead, busy elsewhere, aiming or out of reach.
    GAMECONFIGMASTER* config = GetGameConfig();
    const float r = config ? config->GetReviveDistance() : 0.0f;
    const VECTOR3 d = saviour->GetPos() - position;
    const bool keeps = saviour->alive && saviour->currentState == FS_REVIVEMATE && saviour->aimTimer <= 0.0f &&
                       d.x * d.x + d.y * d.y + d.z * d.z <= r * r;
    if (!keeps) {
        if (saviour->currentState == FS_REVIVEMATE)
            saviour->SetFighterActionState(FS_IDLE, false);
        OnCancelRevive(false);
        saviour = nullptr;
    }
    // 4. Pressing runs the time down; a pause holds it; a long pause lets it climb back.
    const double t = FrameClock() - (saviour ? saviour->lastUsePress : -1000.0);
    if (saviour && (t < kPressFresh || saviour->IsAIControlled())) {
        reviveTimeLeft = std::max(0.0f, reviveTimeLeft - dt);
        OnChangeReviveTime();
    } else if (!saviour || t >= kPressStale) {
        reviveTimeLeft = std::min(reviveTotal, reviveTimeLeft + dt);
        OnChangeReviveTime();
    }
    // 5. Revived.
    if (reviveTimeLeft != 0.0f)
        return;
    if (saviour) {
        IGAMEPLAY* game = GamePlay();
        if (game && config) {
            game->AddPlayerStat(saviour->playerSlot, config->GetHumanReviveBonus(), STATS_SCORE);
            if (!config->GetOnHumanRevive().IsEmpty() && g_CmdMgr)
                g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(config->GetOnHumanRevive()), saviour->id);
        }
        // The profile counts it towards the revive achievement (a remote one ignores it).
        if (GAMEPROFILES* profiles = GameProfiles(); profiles && saviour->playerSlot >= 0)
            profiles->CountRevive(saviour->playerSlot);
        saviour->SetFighterActionState(FS_IDLE, false);
        mate = SAFEID();
    }
    ReviveAndBroadcast(true);
    // The bonus after the revive: a peer takes a bonus only for a revive it has seen.
    if (saviour)
        SendSaviourBonus(saviour->playerSlot);
}

void FIGHTER::OnRevive()
{
    SHOOTER::OnRevive();
    if (fighterMaster)
        RunActorScript(fighterMaster->GetOnRevive());
    mate = SAFEID();
    if (animationMaster)
        PlayActionAnimation(animationMaster->GetClip(ANIMATIONMASTER::kStandUp).CStr(), 0.0f, 0);
    SetFighterActionState(FS_IDLE, false);
}

} // namespace vossik
