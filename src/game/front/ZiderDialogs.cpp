// The user interface's dialogs, tutorial and HUD messages and cinematics, and the script commands
// that drive them.
#include "game/front/Zider.h"
#include "game/front/ZiderParts.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/Kernel.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Precache.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "Scene/Camera.h"
#include "Scene/net/NetMan.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/base/Rgb.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SResult.h"
#include "core/text/WideFormat.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "game/common/GameConfig.h"
#include "game/play/GameLeastClasses.h"
#include "game/common/GameProfiles.h"
#include "game/front/KernelCommandsXA.h"
#include "game/front/KernelXA.h"
#include "game/templates/LevelConfig.h"
#include "game/characters/Fighter.h"
#include "game/cinematic/PicturePageMaster.h"
#include "game/cinematic/PicturePagePlayer.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiInput.h"
#include "gui/controls/GuiLabel.h"
#include "gui/system/GuiMessageSystem.h"
#include "gui/input/Input.h"
#include "platform/Utf.h"
#include "render/device/Renderer.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace vossik {

using namespace zider;

// ---- dialogs ----

GUIGROUP* ZIDER::DialogGroup(int32_t slot)
{
    // An invalid slot or one with no stored id gives null. The slot keeps an id, not a pointer, so
    // the control is looked up afresh on each call.
    if (!Valid(slot) || !dialogIds[slot].IsSet())
        return nullptr;
    auto* group = dynamic_cast<GUIGROUP*>(GetControlById(dialogIds[slot]));
    // A group that is closed but still found counts as no dialog, although the slot's id stays set
    // until CloseDialogSlot clears it.
    return group && !group->Closed() ? group : nullptr;
}

// Fills a slot with a new dialog built from the template. The slot's id is stored only when the
// added control really is a group, since DialogGroup and the methods that rely on it work on
// groups.
void ZIDER::OpenDialogGroup(int32_t slot, const char* groupTemplate, const VECTOR2& position, const VECTOR2& size)
{
    if (!Valid(slot)) {
        ERRORLOG::LogError("%s> Dialog for slot %d is null", "ZIDER::OpenDialogGroup", slot);
        return;
    }
    // A slot holds one dialog: an open one is closed first.
    if (dialogIds[slot].IsSet())
        CloseDialogSlot(slot);
    // The template is a bare name such as "shared/hint", which becomes "GGRP:shared/hint"; a null
    // name gives just the prefix. The old dialog is gone by now, so a failure below leaves the
    // slot empty.
    const std::string reference = std::string("GGRP:") + (groupTemplate ? groupTemplate : "");
    if (!dialogsLayer)
        return;
    // The dialogs layer needs a base group to hold the slots' dialogs side by side. It is
    // displayed on first need and checked again afterwards, because displaying it may not produce
    // a group.
    if (!dialogsLayer->group)
        dialogsLayer->DisplayGroup(kBaseScreen);
    if (!dialogsLayer->group)
        return;
    GUICONTROL* added = dialogsLayer->group->AddNewControl(reference.c_str(), "dialog", position, size, 1.0f, 1);
    if (dynamic_cast<GUIGROUP*>(added))
        dialogIds[slot] = added->id;
}

// Closes the slot's dialog and resets its confirmation state.
void ZIDER::CloseDialogSlot(int32_t slot)
{
    if (!Valid(slot)) {
        ERRORLOG::LogError("%s> Dialog for slot %d is null", "ZIDER::CloseDialogSlot", slot);
        return;
    }
    // The control may already be gone while the slot still holds its id. The cast then gives null
    // and only the slot's own state is cleared.
    if (dialogIds[slot].IsSet())
        if (auto* control = dynamic_cast<GUICONTROL*>(GetControlById(dialogIds[slot])))
            control->CloseControl();
    // The wait state and timer go together with the id. Otherwise UpdateDialogConfirmations would
    // go on counting down or confirming for a slot whose dialog was closed.
    m_dialogs[slot] = DIALOG();
    dialogIds[slot] = SAFEID();
}

// Replaces the text of the slot's open dialog through its "msg" label. A slot without an open
// dialog is logged as an error, while a template without that label is accepted silently.
void ZIDER::UpdateDialog(int32_t slot, const char* key)
{
    GUIGROUP* group = DialogGroup(slot);
    if (!group) {
        ERRORLOG::LogError("%s> Dialog for slot %d is null", "ZIDER::UpdateDialog", slot);
        return;
    }
    auto* label = dynamic_cast<GUILABEL*>(group->FindControl("msg"));
    if (!label)
        return;
    const char16_t* text = LocalisedText(key ? key : "");
    char16_t shown[kTextUnits];
    // A key with no localised text shows up as "<null>" in the dialog, which makes a missing
    // string visible on screen. ShowTutorial shows a blank text in the same case.
    CopyUnits(shown, text ? text : u"<null>", kTextUnits);
    label->SetText(shown);
}

// Starts the wait that UpdateDialogConfirmations carries on. With seconds at 2 the prompt is
// hidden and presses are ignored for two seconds; with 0 the prompt shows and the next press
// counts. The call itself returns at once, so a caller has to watch the slot's state for the
// answer.
void ZIDER::BlockUntilConfirmation(int32_t slot, float seconds)
{
    GUIGROUP* group = DialogGroup(slot);
    if (!group) {
        ERRORLOG::LogError("%s> Dialog for slot %d is null", "ZIDER::BlockUntilConfirmation", slot);
        return;
    }
    DIALOG& d = m_dialogs[slot];
    // An answer left from an earlier wait in the same dialog must not count for this one.
    d.confirmed = false;
    d.confirmTimer = seconds;
    // With a time the dialog ignores confirmation until it runs out, and the prompt shows then.
    d.status = seconds > 0.0f ? DIALOG_WAITINGCONFIRMATIONTIME : DIALOG_WAITINGCONFIRMATION;
    if (GUICONTROL* prompt = group->FindControl("pressA"))
        prompt->SetRelOpacity(seconds > 0.0f ? 0.0f : 1.0f);
}

// Tells whether a confirmation came in, from the confirm button of a pad bound to a player or from
// the confirm key. Pads that no player holds are not looked at.
bool ZIDER::ConfirmationInput()
{
    INPUT* input = Input();
    if (!input)
        return false;
    for (const PLAYER& p : m_players)
        // Only pads 0-3 have pad records; the keyboard (7) and unbound players have none.
        if (p.controller >= 0 && p.controller < INPUT::kPads &&
            input->IsPadButtonJustPressed(p.controller, kPadConfirmButton))
            return true;
    // The key counts on release, while the pad button counts on the press. It is read without
    // asking which player owns the keyboard, so it confirms even when none does.
    return input->released[kConfirmKey];
}

// Moves each slot's wait forward by one GameStep. Two calls within one step would make the timed
// waits run out in half the time.
void ZIDER::UpdateDialogConfirmations()
{
    // One press confirms every dialog that waits for it.
    const bool confirm = ConfirmationInput();
    for (int32_t slot = 0; slot < kDialogs; ++slot) {
        DIALOG& d = m_dialogs[slot];
        if (d.status == DIALOG_WAITINGCONFIRMATIONTIME) {
            // The wait ends when the timer drops below zero, not at zero. With 0.5 seconds and
            // steps of 0.2 it goes 0.3, 0.1, -0.1, so the third call shows the prompt.
            if (d.confirmTimer >= 0.0f)
                d.confirmTimer -= GameStep();
            if (d.confirmTimer < 0.0f) {
                if (GUIGROUP* group = DialogGroup(slot))
                    if (GUICONTROL* prompt = group->FindControl("pressA"))
                        prompt->SetRelOpacity(1.0f);
                // The state moves on even when the dialog or its prompt is not found. The
                // confirming branch is an else of this one, so a press made in the same call does
                // not confirm; the player gets at least one call with the prompt showing.
                d.status = DIALOG_WAITINGCONFIRMATION;
            }
        } else if (d.status == DIALOG_WAITINGCONFIRMATION && confirm) {
            // Leaving the waiting state keeps a later press from confirming again, while confirmed
            // stays true until the slot is closed or a new wait begins.
            d.status = DIALOG_NONE;
            d.confirmed = true;
        }
    }
}

// ---- tutorial and HUD ----

// Shows a tutorial text for seconds: as a group over the main screen when one is shown, or as
// the tutorial screen itself; a script on the group fades and closes it.
void ZIDER::ShowTutorial(const char* key, float seconds)
{
    // One tutorial at a time: the one showing goes, with the scripts that would close it later.
    if (tutorialId.IsSet()) {
        // The id can outlive its control, or name one that is already closing, so only a control
        // that is found and still open is closed here.
        if (auto* old = dynamic_cast<GUICONTROL*>(GetControlById(tutorialId)); old && !old->Closed()) {
            if (g_CmdMgr)
                g_CmdMgr->CleanOwnerDelayedScripts(tutorialId);
            old->CloseControl();
        }
        tutorialId = SAFEID();
    }
    GUILAYER* main = MainLayer();
    GUIGROUP* group = nullptr;
    // Adding to the open group keeps the current screen visible under the tutorial. Without such a
    // group the tutorial has to be the screen.
    if (main && main->group && !main->group->Closed()) {
        group = dynamic_cast<GUIGROUP*>(
            main->group->AddNewControl("GGRP:tutorial", "tutorial", VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 1.0f), 1.0f,
                                       kTutorialZSort));
    } else {
        SetScreen("tutorial");
        // The group is read after SetScreen because that call is what puts the tutorial into the
        // main layer. Without a main layer it stays null and the method ends below.
        group = main ? main->group : nullptr;
    }
    if (!group)
        return;
    // Remembered so that the next ShowTutorial can find this one and drop the scripts it owns.
    tutorialId = group->id;
    if (auto* label = dynamic_cast<GUILABEL*>(group->FindControl("msg"))) {
        const char16_t* text = LocalisedText(key ? key : "");
        char16_t shown[kTextUnits];
        CopyUnits(shown, text ? text : u"", kTextUnits);
        label->SetText(shown);
    }
    // The tutorial fades over half a second once its time is up, and closes a little after.
    char script[255];
    std::snprintf(script, sizeof script, "Wait(%f) me.QueueBh2(\"B2FadeTo\", \"1,0,%f\") Wait(%f) me.Close()",
                  double(seconds), 0.5, double(seconds + 0.6f));
    // The group's id is passed as the script's owner, which makes it the script's "me".
    // CleanOwnerDelayedScripts above relies on the same id to cancel the script when another
    // tutorial takes over.
    if (g_CmdMgr)
        g_CmdMgr->RunScriptString(kScriptTypeLua, script, group->id);
}

// Shows the configuration's HUD screen; a split layout then adds its divider.
void ZIDER::ShowHud(bool show)
{
    GAMECONFIGMASTER* config = GetGameConfig();
    if (show && config && config->GetHudGroup().CStr() && config->GetHudGroup().CStr()[0])
        SetScreen(config->GetHudGroup().CStr());
    // A split screen also splits the renderer's viewports and draws the divider.
    if (m_layout == LAYOUT_SPLIT) {
        if (g_CmdMgr)
            g_CmdMgr->RunScriptMasterByName("renderer/split", id);
        // The divider is added to whatever group the main layer shows at this moment, so the HUD
        // screen has to be set before it.
        AddToHud("GGRP:hud/split/horizontal", "splitscreen", kSplitScreenZSort);
    }
}

// Adds a control over the full area of the main layer's group, and returns null when that layer
// has no open group. Callers must be ready for null.
GUICONTROL* ZIDER::AddToHud(const char* reference, const char* name, int32_t zSort)
{
    GUILAYER* main = MainLayer();
    if (!main || !main->group || main->group->Closed())
        return nullptr;
    return main->group->AddNewControl(reference, name, VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 1.0f), 1.0f, zSort);
}

// Projects a point of the world to the screen and puts the score there as a popup. Without a
// configured score group it does nothing.
void ZIDER::ShowScorePopup(float score, float x, float y, float z, const RGB& colour)
{
    GAMECONFIGMASTER* config = GetGameConfig();
    const char* reference = config ? config->GetScoreGui().CStr() : nullptr;
    // A missing configuration gives a null reference too, so this return also covers the uses of
    // config further down.
    if (!reference || !*reference)
        return;
    char text[64];
    // The score is shown without decimals, rounded rather than cut: 149.6 becomes "150".
    std::snprintf(text, sizeof text, "%.0f", double(score));
    VECTOR2 screen(0.0f, 0.0f);
    // The popup stands above the point, by the configured offset, where the main camera sees it.
    if (auto* camera = dynamic_cast<CAMERA*>(FindRootNamespaceObject("camera")))
        screen = camera->WorldToScreen(VECTOR3(x, y + config->GetScoreGuiOffset().y, z));
    AddScorePopup(reference, text, colour, screen, config->GetScoreGuiScale(), kScorePopupZSort);
}

// A new copy of the group for each score. The text is plain ASCII, widened byte by byte.
void ZIDER::AddScorePopup(const char* reference, const char* text, const RGB& colour, const VECTOR2& screen,
                          const VECTOR2& size, int32_t zSort)
{
    GUICONTROL* added = AddToHud(reference, "", 0);
    if (!added)
        return;
    auto* group = dynamic_cast<GUIGROUP*>(added);
    if (!group) {
        // A reference that yields something other than a group cannot be a popup, so the control
        // just added is taken off the HUD again.
        added->CloseControl();
        return;
    }
    group->SetEnabled(true);
    group->SetVisible(true);
    auto* label = dynamic_cast<GUILABEL*>(group->FindControl("score"));
    if (!label)
        return;
    char16_t wide[64] = {};
    // The loop stops one unit before the end, so the zero fill leaves a terminator even after 63
    // characters.
    for (size_t i = 0; text[i] && i + 1 < 64; ++i)
        wide[i] = char16_t(text[i]);
    label->SetText(wide);
    label->SetTextColor(colour);
    group->SetRelOrientation(0.0f);
    // Relative positions count from the centre of the parent, screen positions from its corner. A
    // point at 0.75, 0.25 therefore becomes 0.25, -0.25.
    group->SetRelScreenPos(VECTOR2(screen.x - 0.5f, screen.y - 0.5f));
    group->SetRelSize(size);
    group->SetRelZSort(zSort);
}

// ---- cinematics ----

GUICONTROL* ZIDER::AddGroupToCinematic(const char* reference)
{
    // The cinematic layer's base group is made on first need.
    if (cinematicLayer && (!cinematicLayer->group || cinematicLayer->group->Closed()))
        cinematicLayer->DisplayGroup("cinematics/shared/main");
    // Checked again after DisplayGroup, since the layer may be missing or may still have no open
    // group.
    if (!cinematicLayer || !cinematicLayer->group || cinematicLayer->group->Closed()) {
        ERRORLOG::LogError("%s> null group for layer cinematic", "ZIDER::AddGroupToCinematic");
        return nullptr;
    }
    return cinematicLayer->group->AddNewControl(reference, "", VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 1.0f), 1.0f, 0);
}

// Returns true only when a page was handed to the player. False means that a session is connected
// or that the page is unknown, and the caller must not wait for a cinematic.
bool ZIDER::PlayCinematic(const char* pageName, const char* scriptName)
{
    PICTUREPAGEPLAYER& player = PicturePagePlayer();
    const SAFEID global = g_KernelCommands ? g_KernelCommands->id : SAFEID();
    // In a session no cinematic plays: its end script runs at once.
    if (auto* net = dynamic_cast<NETMAN*>(g_NetMan); net && net->IsConnected()) {
        // The script that would have followed the cinematic still has to run, because the game
        // flow may depend on it. It runs under the kernel commands' id, as no page is there to own
        // it.
        if (scriptName && *scriptName && g_CmdMgr)
            g_CmdMgr->RunScriptMasterByName(scriptName, global);
        player.Stop();
        return false;
    }
    PICTUREPAGEMANAGER* pages = PICTUREPAGEMANAGER::Instance();
    // The page is looked up before the screen is cleared, so an unknown name leaves the current
    // screen in place.
    if (!pages || !pages->FindPage(pageName))
        return false;
    SetScreen("");
    player.SetPicturePageMaster(pageName);
    IRESOURCEMANAGER* scripts = g_Resources ? g_Resources->FindManager("SCRIPTS") : nullptr;
    CMDBASE* script = scripts && scriptName && *scriptName ? scripts->FindMaster(scriptName) : nullptr;
    // An empty or unknown script name passes an unset id, and the page plays without an end
    // script.
    player.Play(script ? script->id : SAFEID());
    return true;
}

// Plays the cinematic named in the map's level configuration, with no end script. The game's flag
// is raised first, which marks it as a level's opening; CmdDisplayCinematic lowers the same flag
// for cinematics started by script.
bool ZIDER::PlayLevelCinematic(const char* mapName)
{
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    LEVELCONFIGMASTER* level = levels && mapName ? levels->FindLevelByMap(mapName) : nullptr;
    if (!level)
        return false;
    if (VERURE* game = Game())
        game->levelStartCinematic = true;
    return PlayCinematic(level->GetCinematic().CStr(), "");
}

// ---- dialog, HUD and cinematic commands ----

void ZIDER::CmdOpenDialog(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(2, name);
    VECTOR2 position(0.0f, 0.0f), size(1.0f, 1.0f);
    args.GetV2Arg(3, position);
    args.GetV2Arg(4, size);
    // A missing slot argument becomes -1, which OpenDialogGroup rejects with a log entry. The
    // script gets true in either case.
    OpenDialogGroup(IntArg(args, 1, -1), name, position, size);
    result.SetBool(true);
}

// Opens a dialog and sets its text in one command. Position and size are optional, and by default
// the dialog fills its layer.
void ZIDER::CmdOpenDialogEx(SRESULT& result, const CMDARGS& args)
{
    // Set before the early return, so a script sees success in the special modes as well.
    result.SetBool(true);
    // The special modes show no dialogs.
    if (loneHero || survivor)
        return;
    const int32_t slot = IntArg(args, 1, -1);
    const char* name = "";
    const char* key = "";
    args.GetStringArg(2, name);
    args.GetStringArg(3, key);
    VECTOR2 position(0.0f, 0.0f), size(1.0f, 1.0f);
    // Argument n exists only when count is above n, so a call that ends at argument 3 keeps the
    // default position and size.
    if (args.count > 4)
        args.GetV2Arg(4, position);
    if (args.count > 5)
        args.GetV2Arg(5, size);
    OpenDialogGroup(slot, name, position, size);
    UpdateDialog(slot, key);
}

void ZIDER::CmdCloseDialog(SRESULT& result, const CMDARGS& args)
{
    CloseDialogSlot(IntArg(args, 1, -1));
    result.SetBool(true);
}

void ZIDER::CmdUpdateDialog(SRESULT& result, const CMDARGS& args)
{
    const char* key = "";
    args.GetStringArg(2, key);
    UpdateDialog(IntArg(args, 1, -1), key);
    result.SetBool(true);
}

void ZIDER::CmdBlockUntilConfirmation(SRESULT& result, const CMDARGS& args)
{
    float seconds = 0.0f;
    args.GetFloatArg(2, seconds);
    BlockUntilConfirmation(IntArg(args, 1, -1), seconds);
    result.SetBool(true);
}

void ZIDER::CmdDisplayTutorial(SRESULT& result, const CMDARGS& args)
{
    const char* key = "";
    float seconds = 0.0f;
    args.GetStringArg(1, key);
    args.GetFloatArg(2, seconds);
    ShowTutorial(key, seconds);
    result.SetBool(true);
}

void ZIDER::CmdDisplayHud(SRESULT& result, const CMDARGS& args)
{
    bool show = false;
    args.GetBoolArg(1, show);
    ShowHud(show);
    result.SetBool(true);
}

void ZIDER::CmdAddGroupToHud(SRESULT& result, const CMDARGS& args)
{
    const char* reference = "";
    const char* name = "";
    args.GetStringArg(1, reference);
    args.GetStringArg(2, name);
    // Unlike most display commands here, this one reports the outcome: false when no main group is
    // open or when the control added is not a group.
    result.SetBool(dynamic_cast<GUIGROUP*>(AddToHud(reference, name, 5)) != nullptr);
}

void ZIDER::CmdDisplayCinematic(SRESULT& result, const CMDARGS& args)
{
    const char* page = "";
    const char* script = "";
    args.GetStringArg(1, page);
    args.GetStringArg(2, script);
    if (VERURE* game = Game())
        game->levelStartCinematic = false;
    result.SetBool(PlayCinematic(page, script));
}

void ZIDER::CmdStopCinematic(SRESULT& result, const CMDARGS&)
{
    if (PicturePagePlayer().IsPlaying())
        PicturePagePlayer().Stop();
    result.SetBool(true);
}

void ZIDER::CmdSkipCinematic(SRESULT& result, const CMDARGS&)
{
    // The request is passed on without a check for a running cinematic, whereas CmdStopCinematic
    // asks the player first.
    PicturePagePlayer().RequestSkip();
    result.SetBool(true);
}

} // namespace vossik
