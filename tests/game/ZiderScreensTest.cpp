// The interface's transient screens: dialog slots and their confirmation wait, the tutorial, the
// HUD and split screen, groups added to the HUD, the floating score and the cinematic commands.
#include "CinematicWorld.h"

#include "core/interfaces/INetMan.h"
#include "Scene/Camera.h"
#include "Scene/net/NetMan.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/RootNamespace.h"
#include "core/base/Rgb.h"
#include "gui/controls/GuiLabel.h"

#include <gtest/gtest.h>

#include <string>

using namespace vossik;
using namespace cinematictest;

namespace {

// Drives the interface's short-lived screens through script commands and a few direct calls, then
// inspects the controls, states and scripts that result. The fixture builds the group templates
// the commands refer to, and the tests find the opened groups again through the ids zider keeps,
// such as dialogIds and tutorialId. A confirmation wait moves on only when Step runs, so time and
// input must be set before it. Scripts show up in lua->runs as text or in Ran as a list of
// finished runs, and both are emptied between checks where a second run is expected.
SRESULT Bool(bool v)
{
    SRESULT r;
    r.SetBool(v);
    return r;
}

struct ZiderScreens : ::testing::Test, CINEMATICWORLD {
    ZiderScreens()
    {
        LabelTemplate("msgtext");
        GUIGROUPMASTER* dialog = Group("dialogbox");
        // The names msg and pressA are what Msg and Prompt search for, so renaming an entry here
        // breaks those helpers.
        Entry(dialog, 0, "GLBL:msgtext", "msg", VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 0.2f));
        Entry(dialog, 1, "GLBL:msgtext", "pressA", VECTOR2(0.0f, 0.3f), VECTOR2(0.2f, 0.1f));
        GUIGROUPMASTER* tutorial = Group("tutorial");
        Entry(tutorial, 0, "GLBL:msgtext", "msg", VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 0.2f));
        Group("hud");
        Group("hud/split/horizontal");
        input.CreatePads(6); // more pad records than the four players' pads
        errors.Take();
    }
    // Looks the group up by id on every call, so it gives null once the dialog is closed, where a
    // kept pointer would dangle.
    GUIGROUP* Dialog(int slot) { return Group(zider->dialogIds[slot]); }
    // Opacity 1 means the prompt shows and 0 that it is hidden. The slot must hold an open dialog
    // with a pressA control, since neither lookup is checked for null.
    float Prompt(int slot) { return Dialog(slot)->FindControl("pressA")->GetRelOpacity(); }
    std::u16string Msg(GUIGROUP* g)
    {
        auto* label = g ? dynamic_cast<GUILABEL*>(g->FindControl("msg")) : nullptr;
        return label && label->GetText() ? label->GetText() : u"<none>";
    }
    void PadPress(int pad, bool heldBefore)
    {
        PADSTATE* p = input.GetPad(pad);
        p->active = true;
        p->buttons[ZIDER::kPadConfirmButton] = 0x80;
        // A button that was already down in the previous state is not a new press and must not
        // confirm.
        p->previousPressed[ZIDER::kPadConfirmButton] = heldBefore ? 1 : 0;
    }
    void ReleasePads()
    {
        // Covers all six pads, so that a press from one row cannot leak into the next. The
        // previous state is left alone, because PadPress sets it for the pad it presses.
        for (int pad = 0; pad < 6; ++pad)
            input.GetPad(pad)->buttons[ZIDER::kPadConfirmButton] = 0;
        input.released[ZIDER::kConfirmKey] = false;
    }
    void Open(int slot) { Gui("OpenDialog", {Int(slot), Str("dialogbox"), V2(0.1f, 0.2f), V2(0.5f, 0.4f)}); }
};

TEST_F(ZiderScreens, APromptWithoutTimeShowsAtOnceAndATimedOneWaitsForGameTime)
{
    StartGame();
    Open(0);
    // A time of 0 skips the timed state and goes straight to waiting with the prompt visible.
    Gui("_BlockUntilConfirmation", {Int(0), Float(0.0f)});
    EXPECT_EQ(zider->GetDialogStatus(0), ZIDER::DIALOG_WAITINGCONFIRMATION);
    EXPECT_EQ(Prompt(0), 1.0f);

    // A second call on a slot that is already waiting starts over: the status goes back to the
    // timed one and the prompt is hidden again.
    Gui("_BlockUntilConfirmation", {Int(0), Float(2.0f)});
    EXPECT_EQ(zider->GetDialogStatus(0), ZIDER::DIALOG_WAITINGCONFIRMATIONTIME);
    EXPECT_EQ(Prompt(0), 0.0f);
    // The unpaused steps add up to 1.5 + 0.5 = 2, leaving a remainder of exactly 0, as these
    // values have no rounding error in a float. The 5 seconds in between must not count, or the
    // prompt would already show.
    Step(1.5f);
    game->paused = true;
    Step(5.0f); // paused: no confirmation work at all
    game->paused = false;
    Step(0.5f);
    EXPECT_EQ(Prompt(0), 0.0f); // 2 s exactly: not yet below 0
    EXPECT_EQ(zider->GetDialogStatus(0), ZIDER::DIALOG_WAITINGCONFIRMATIONTIME);
    Step(0.1f);
    EXPECT_EQ(Prompt(0), 1.0f);
    EXPECT_EQ(zider->GetDialogStatus(0), ZIDER::DIALOG_WAITINGCONFIRMATION);
}

TEST_F(ZiderScreens, OneConfirmationConfirmsEveryWaitingSlot)
{
    StartGame();
    // Pad 1, the keyboard and device 5 each have a player, while pad 2 has none. The rows below
    // can thus tell a held pad from an unheld one, and device 5 from a real pad.
    zider->SetPlayerController(0, 1);
    zider->SetPlayerController(1, INPUT::kKeyboardMouse);
    zider->SetPlayerController(2, 5);
    struct ROW {
        const char* what;
        int pad;
        bool heldBefore;
        bool space;
        bool confirms;
    };
    const ROW rows[] = {
        {"pad of player 0 pressed now", 1, false, false, true},
        {"pad of player 0 held since before", 1, true, false, false},
        {"a pad no player holds", 2, false, false, false},
        {"device 5: not one of the four pads", 5, false, false, false},
        {"space released", -1, false, true, true},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        // Two slots wait at once and slot 1 stays unused, which shows that one press reaches both
        // waiting slots and marks no other.
        for (int slot : {0, 2}) {
            // Reopening in every row replaces the group and starts a fresh wait, so a confirmation
            // from the row before is not carried over.
            Open(slot);
            Gui("_BlockUntilConfirmation", {Int(slot), Float(0.0f)});
        }
        // Old input is cleared before the row's own is set; the other way round it would wipe the
        // press just made.
        ReleasePads();
        if (r.pad >= 0)
            PadPress(r.pad, r.heldBefore);
        input.released[ZIDER::kConfirmKey] = r.space;
        Step(0.016f);
        for (int slot : {0, 2}) {
            EXPECT_EQ(zider->GetDialogConfirmed(slot), r.confirms);
            EXPECT_EQ(zider->GetDialogStatus(slot),
                      r.confirms ? ZIDER::DIALOG_NONE : ZIDER::DIALOG_WAITINGCONFIRMATION);
            EXPECT_NE(Dialog(slot), nullptr); // the script closes it
        }
        EXPECT_FALSE(zider->GetDialogConfirmed(1));
    }
}

TEST_F(ZiderScreens, OpeningPlacesTheDialogAndReplacesTheSlotsOldGroup)
{
    Localised("hello", u"Hi there");
    Open(1);
    GUIGROUP* first = Dialog(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->GetName()), "dialog");
    EXPECT_EQ(first->GetRelScreenPos().x, 0.1f);
    EXPECT_EQ(first->GetRelSize().y, 0.4f);
    EXPECT_EQ(first->GetRelZSort(), 1);
    // Only the id is kept, because the group behind first is gone after the next open.
    const SAFEID old = first->id;
    Gui("_BlockUntilConfirmation", {Int(1), Float(0.0f)});

    // This command takes no position or size: the group covers the full relative area, from 0, 0
    // with size 1, 1, and its text comes from the localisation key.
    EXPECT_TRUE(Gui("OpenDialogEx", {Int(1), Str("dialogbox"), Str("hello")}).GetBool());
    EXPECT_EQ(Control(old), nullptr);
    EXPECT_EQ(zider->GetDialogStatus(1), ZIDER::DIALOG_NONE); // the old wait went with it
    GUIGROUP* second = Dialog(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetRelScreenPos().x, 0.0f);
    EXPECT_EQ(second->GetRelScreenPos().y, 0.0f);
    EXPECT_EQ(second->GetRelSize().x, 1.0f);
    EXPECT_EQ(second->GetRelSize().y, 1.0f);
    EXPECT_EQ(Msg(second), u"Hi there");

    // An unknown key replaces the old text with <null> instead of leaving it.
    Gui("UpdateDialog", {Int(1), Str("no/such/key")});
    EXPECT_EQ(Msg(second), u"<null>");

    // With loneHero set the command still answers true but opens nothing, so callers cannot rely
    // on the result to know that a dialog exists.
    zider->loneHero = true;
    EXPECT_TRUE(Gui("OpenDialogEx", {Int(3), Str("dialogbox"), Str("hello")}).GetBool());
    EXPECT_EQ(Dialog(3), nullptr);

    Gui("CloseDialog", {Int(1)});
    EXPECT_EQ(Dialog(1), nullptr);
    EXPECT_FALSE(zider->dialogIds[1].IsSet());
}

TEST_F(ZiderScreens, SlotsOutsideTheFourAndEmptySlotsAreReported)
{
    struct ROW {
        const char* command;
        std::vector<SRESULT> args;
        const char* message;
    };
    // Both open commands report under the name OpenDialogGroup, and an empty slot gets the same
    // wording as a slot number out of range.
    const ROW rows[] = {
        {"UpdateDialog", {Int(2), Str("k")}, "ZIDER::UpdateDialog> Dialog for slot 2 is null"},
        {"_BlockUntilConfirmation", {Int(3), Float(1.0f)}, "ZIDER::BlockUntilConfirmation> Dialog for slot 3 is null"},
        {"OpenDialog", {Int(4), Str("dialogbox"), V2(0, 0), V2(1, 1)}, "ZIDER::OpenDialogGroup> Dialog for slot 4 is null"},
        {"OpenDialogEx", {Int(-1), Str("dialogbox"), Str("k")}, "ZIDER::OpenDialogGroup> Dialog for slot -1 is null"},
        {"CloseDialog", {Int(9)}, "ZIDER::CloseDialogSlot> Dialog for slot 9 is null"},
        {"UpdateDialog", {Int(100000), Str("k")}, "ZIDER::UpdateDialog> Dialog for slot 100000 is null"},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.message);
        // The command answers true even when it fails; the report is the only sign.
        EXPECT_TRUE(Gui(r.command, r.args).GetBool());
        EXPECT_TRUE(Reported(r.message));
    }
    // None of the refused numbers may have touched a real slot, and the dialogs layer must still
    // have no group.
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_FALSE(zider->dialogIds[slot].IsSet());
        EXPECT_EQ(zider->GetDialogStatus(slot), ZIDER::DIALOG_NONE);
    }
    EXPECT_EQ(zider->dialogsLayer->group, nullptr);
}

TEST_F(ZiderScreens, TheTutorialRunsItsFadeScriptAndASecondOneReplacesIt)
{
    Localised("tips/jump", u"Jump!");
    gui->SetScreen("hud");
    EXPECT_TRUE(Gui("DisplayTutorial", {Str("tips/jump"), Float(3.0f)}).GetBool());
    GUIGROUP* first = Group(zider->tutorialId);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Parent(), Screen());
    EXPECT_EQ(std::string(first->GetName()), "tutorial");
    EXPECT_EQ(first->GetRelZSort(), 30);
    EXPECT_EQ(Msg(first), u"Jump!");
    ASSERT_EQ(lua->runs.size(), 1u);
    // The second wait is the display time plus 0.6: 3 gives 3.6 here, and 1 gives 1.6 for the
    // second tutorial.
    EXPECT_EQ(lua->runs[0].text,
              "Wait(3.000000) me.QueueBh2(\"B2FadeTo\", \"1,0,0.500000\") Wait(3.600000) me.Close()");
    EXPECT_EQ(lua->runs[0].context, first->id);
    lua->runs.clear();

    const SAFEID old = first->id;
    // Due at 10 seconds and owned by the first group. The clocks are later set to 20, so if it had
    // outlived its group it would run and appear in Ran.
    manager->AddDelayedScript(old, Script("later"), 10.0f, false);
    // A missing key leaves the tutorial text empty, unlike UpdateDialog, which shows <null>.
    Gui("DisplayTutorial", {Str("tips/none"), Float(1.0f)});
    EXPECT_EQ(Control(old), nullptr);
    // The first tutorial's waiting script never runs.
    SCRIPTCLOCKS clocks;
    clocks.gameTime = clocks.realTime = 20.0f;
    manager->UpdateDelayedScripts(clocks);
    EXPECT_TRUE(Ran().empty());
    GUIGROUP* second = Group(zider->tutorialId);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Msg(second), u"");
    ASSERT_EQ(lua->runs.size(), 1u);
    EXPECT_EQ(lua->runs[0].text,
              "Wait(1.000000) me.QueueBh2(\"B2FadeTo\", \"1,0,0.500000\") Wait(1.600000) me.Close()");
}

TEST_F(ZiderScreens, TheHudBecomesTheScreenAndSplitScreenAddsItsGroupEitherWay)
{
    EndScript("renderer/split");
    Config()->SetHudGroup(Text("hud"));
    // Starting from another screen shows that DisplayHud with false leaves the screen alone and
    // that true switches to the configured group.
    gui->SetScreen("_empty_screen_base");
    Gui("DisplayHud", {Bool(false)});
    EXPECT_EQ(std::string(gui->GetScreen()), "_empty_screen_base");
    Gui("DisplayHud", {Bool(true)});
    EXPECT_EQ(std::string(gui->GetScreen()), "hud");
    EXPECT_EQ(Screen()->FindControl("splitscreen"), nullptr);
    EXPECT_TRUE(Ran().empty());

    zider->SetMultiplayerScreenLayout(ZIDER::LAYOUT_SPLIT);
    // In the split layout the extra group is added and its script runs for false as well as true.
    for (bool show : {true, false}) {
        SCOPED_TRACE(show);
        // Set in each pass because DisplayHud with false does not open the HUD itself, and the
        // group needs a screen to join.
        gui->SetScreen("hud");
        Gui("DisplayHud", {Bool(show)});
        GUICONTROL* split = Screen()->FindControl("splitscreen");
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->GetRelZSort(), -20);
        EXPECT_EQ(Ran(), std::vector<std::string>{"ran renderer/split"});
    }
}

TEST_F(ZiderScreens, GroupsJoinTheHudOnlyWhileItIsOpen)
{
    gui->SetScreen("hud");
    EXPECT_TRUE(Gui("AddGroupToHud", {Str("GGRP:hud/split/horizontal"), Str("extra")}).GetBool());
    GUICONTROL* extra = Screen()->FindControl("extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->GetRelZSort(), 5);
    // The reference is used as given: no prefix is added.
    EXPECT_FALSE(Gui("AddGroupToHud", {Str("hud/split/horizontal"), Str("bare")}).GetBool());
    // With the screen closed there is nothing to attach to, so AddToHud gives null even for a
    // reference that names an existing group.
    static_cast<GUICONTROL*>(Screen())->CloseControl();
    EXPECT_EQ(zider->AddToHud("GGRP:hud", "late", 0), nullptr);
}

TEST_F(ZiderScreens, AScorePopupShowsTheRoundedScoreAboveTheWorldPoint)
{
    GAMECONFIGMASTER* config = Config();
    config->SetScoreGui(Text(""));
    gui->SetScreen("hud");
    zider->ShowScorePopup(12.6f, 1.0f, 2.0f, 3.0f, RGB{10, 20, 30});
    // The screen has no children yet, which is why Child(0) below must be the popup.
    EXPECT_EQ(Screen()->childCount, 0);

    LabelTemplate("scorelabel");
    GUIGROUPMASTER* score = Group("scorebox");
    Entry(score, 0, "GLBL:scorelabel", "score", VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 1.0f));
    config->SetScoreGui(Text("GGRP:scorebox"));
    // Only 0.5 is added to the point's height, 2 + 0.5 = 2.5. If x and z counted as well, the
    // point would be (6, 2.5, 10) and the position checks would fail.
    config->SetScoreGuiOffset(VECTOR3(5.0f, 0.5f, 7.0f));
    config->SetScoreGuiScale(VECTOR2(0.2f, 0.1f));
    zider->ShowScorePopup(12.6f, 1.0f, 2.0f, 3.0f, RGB{10, 20, 30});
    GUIGROUP* popup = dynamic_cast<GUIGROUP*>(Screen()->Child(0));
    ASSERT_NE(popup, nullptr);
    auto* label = dynamic_cast<GUILABEL*>(popup->FindControl("score"));
    ASSERT_NE(label, nullptr);
    // The score is rounded to the nearest whole number, so 12.6 reads 13 and not 12.
    EXPECT_EQ(std::u16string(label->GetText()), u"13");
    EXPECT_EQ(label->GetTextColor().r, 10);
    EXPECT_EQ(label->GetTextColor().b, 30);
    auto* camera = dynamic_cast<CAMERA*>(FindRootNamespaceObject("camera"));
    ASSERT_NE(camera, nullptr);
    const VECTOR2 at = camera->WorldToScreen(VECTOR3(1.0f, 2.5f, 3.0f)); // only the offset's y counts
    EXPECT_FLOAT_EQ(popup->GetRelScreenPos().x, at.x - 0.5f);
    EXPECT_FLOAT_EQ(popup->GetRelScreenPos().y, at.y - 0.5f);
    EXPECT_EQ(popup->GetRelSize().x, 0.2f);
    EXPECT_EQ(popup->GetRelSize().y, 0.1f);
    EXPECT_EQ(popup->GetRelZSort(), 20);
    EXPECT_EQ(popup->GetRelOrientation(), 0.0f);
}

TEST_F(ZiderScreens, CinematicsPlayFromTheCommandsAndEndAtOnceInANetworkSession)
{
    EndScript("outro");
    Page("intro", 1.0f);
    VERURE* game = StartGame();
    // Raised beforehand so that the command can be seen to lower it: a cinematic played this way
    // does not count as the level's start.
    game->levelStartCinematic = true;
    EXPECT_TRUE(Gui("DisplayCinematic", {Str("intro"), Str("outro")}).GetBool());
    EXPECT_FALSE(game->levelStartCinematic);
    PICTUREPAGEPLAYER& player = PicturePagePlayer();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.endScript, scripts->FindMaster("outro")->id);
    // Skipping only leaves a request and does not end the playback itself. StopCinematic ends it
    // at once, without a Step, and the end script has run exactly once.
    Gui("SkipCinematic");
    EXPECT_TRUE(player.skipRequested);
    Gui("StopCinematic");
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(Ran(), std::vector<std::string>{"ran outro"});

    // An unknown page answers false and does not run the end script, in contrast to the network
    // case below.
    EXPECT_FALSE(Gui("DisplayCinematic", {Str("nowhere"), Str("outro")}).GetBool());
    EXPECT_TRUE(Ran().empty());

    NETMANEMPTY net;
    // In a connected session the command also answers false and plays nothing, but the end script
    // runs right away, so whatever waits on it still goes on.
    net.connected = 1;
    INETMAN* saved = g_NetMan;
    g_NetMan = &net;
    EXPECT_FALSE(Gui("DisplayCinematic", {Str("intro"), Str("outro")}).GetBool());
    // Puts the global back while net is still alive.
    g_NetMan = saved;
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(Ran(), std::vector<std::string>{"ran outro"});
}

TEST_F(ZiderScreens, ALevelCinematicMarksTheLevelStartOnlyForAKnownMap)
{
    Page("intro", 1.0f);
    auto* level = static_cast<LEVELCONFIGMASTER*>(registry->FindManager("LEVELCONFIG")->CreateAndAddMaster("one"));
    // The lookup goes by this map path and not by the master's name, one.
    level->SetLevelMap(Text("maps/one"));
    level->SetCinematic(Text("intro"));
    VERURE* game = StartGame();
    // A map without a level config answers false and leaves both the flag and the player
    // untouched.
    EXPECT_FALSE(zider->PlayLevelCinematic("maps/two"));
    EXPECT_FALSE(game->levelStartCinematic);
    EXPECT_FALSE(PicturePagePlayer().IsPlaying());
    // Here the flag is raised, the opposite of DisplayCinematic, which clears it.
    EXPECT_TRUE(zider->PlayLevelCinematic("maps/one"));
    EXPECT_TRUE(game->levelStartCinematic);
    EXPECT_TRUE(PicturePagePlayer().IsPlaying());
}

} // namespace

namespace {

// Totals beyond the int range read as its ends, toward zero inside it.
TEST_F(ZiderScreens, TotalScoresReadAsIntegersHeldToTheRange)
{
    struct ROW {
        float total;
        int32_t read;
    };
    // Fractions are cut toward zero, so -12.9 gives -12 and not -13. 2.1e9 is just below
    // INT32_MAX, 2147483647, and must come through unchanged, while 3e10 lies beyond it and reads
    // as the limit. The limit has to be applied before the conversion, because casting a float
    // outside the range to an int is undefined in C++.
    const ROW rows[] = {{12.9f, 12}, {-12.9f, -12}, {3e10f, INT32_MAX}, {-3e10f, INT32_MIN}, {2.1e9f, 2100000000}};
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.total);
        zider->totalScores[0] = r.total;
        EXPECT_EQ(Gui("GetTotalScore", {Int(0)}).GetInt(), r.read);
    }
}

} // namespace
