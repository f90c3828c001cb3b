// Destructibles offering interactions to the players of a running game: the area shapes, the
// focus rule, the option bits, blocking, the hint texts on the HUD, and timed work with its
// progress bar and end scripts.
#include "VerureWorld.h"

#include "Resources/kinds/ScriptsManager.h"
#include "Resources/kinds/ScriptsMaster.h"
#include "game/common/AITemplates.h"
#include "game/common/GameConfig.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/common/GameTemplates.h"
#include "game/characters/FighterActionState.h"
#include "game/destructibles/DestructibleMaster.h"
#include "game/vehicles/Vehicle.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiLabel.h"
#include "gui/controls/GuiProgressBar.h"

#include <gtest/gtest.h>

#include <string>

using namespace veruretest;

namespace {

// Script templates run through their "Script" row, known before the worlds load the tables.
struct SCRIPTROWSFIRST {
    SCRIPTROWSFIRST() { SCRIPTSMANAGER::Install(); }
};

// Bases are constructed in the order listed, so SCRIPTROWSFIRST installs its rows before
// VERUREWORLD is built; swapping the two would break that. Each test starts in a playing level
// with two fighters, the second one run by the AI, and an empty error list.
struct Interactions : ::testing::Test, SCRIPTROWSFIRST, VERUREWORLD {
    Interactions()
    {
        Hud();
        GUIGROUPMASTER* helper = Group("hud/itemhelper");
        helper->SetControl(0, Text("GLBL:hud/text"));
        helper->SetControlName(0, Text("text"));
        GUIGROUPMASTER* work = Group("hud/work");
        work->SetControl(0, Text("GPGB:hud/life"));
        // The work bar is found under the control name "work". The "hud/barless" group below has
        // no such control, which the last test uses to provoke the missing-bar report.
        work->SetControlName(0, Text("work"));
        GUIGROUPMASTER* barless = Group("hud/barless");
        barless->SetControl(0, Text("GLBL:hud/text"));
        barless->SetControlName(0, Text("text"));
        registry->CreateKind(RESOURCEKIND{"DESTRUCTIBLE", "DSTR", 0x10, true}, GameTemplateKindFactory("DESTRUCTIBLE"));
        if (!registry->FindManager("SCRIPTS"))
            registry->AddManager(new SCRIPTSMANAGER(), "SCRIPTS", 0x10);
        // A missing template is recorded with ADD_FAILURE and the setup goes on, since a
        // constructor cannot use ASSERT.
        auto* endWork = dynamic_cast<SCRIPTSMASTER*>(registry->FindManager("SCRIPTS")->CreateAndAddMaster("endwork"));
        if (endWork)
            endWork->SetScript(Script("endwork"));
        else
            ADD_FAILURE() << "no script template";
        open = Interaction("open", "use_open");
        task = dynamic_cast<WORKTASKMASTER*>(registry->FindManager("WORKTASK")->CreateAndAddMaster("fix"));
        // Four seconds of work make each 0.5 s step fill 0.125 of the bar.
        task->SetTime(4.0f);
        task->SetGuiWorkGroup(Text("hud/work"));
        // The task has two end hooks: a script template found by name, and a script held directly.
        // Their texts differ so that the order of the runs can be told apart.
        task->SetOnEndWork(Text("endwork"));
        task->SetOnEndWorkScript(Script("endscript"));
        // The size of 2 acts as the cylinder's radius: a player 1.9 away is inside, one at 2.0 is
        // not.
        crate = Template("crate", ACTIONTYPE_CYLINDER, VECTOR3(2.0f, 2.0f, 2.0f), "open");
        Config()->SetUseAIPlayers(true);
        zider->SetPlayersCount(2);
        g = Start();
        EXPECT_GT(Until(GS_PLAYING), 0);
        for (int32_t slot = 0; slot < 2; ++slot) {
            FIGHTER* f = Player(slot);
            if (!f)
                continue;
            f->SetAIControlled(slot != 0);
            // Slot 0 goes to x = 100 and slot 1 to x = 150, far from the crates near the origin,
            // so no crate has a user until a test moves a player.
            f->SetPos(VECTOR3(100.0f + 50.0f * float(slot), 0.0f, 0.0f));
        }
        errors.Take();
    }
    // Null if the slot holds no fighter; the setup skips such a slot.
    FIGHTER* Player(int32_t slot) { return dynamic_cast<FIGHTER*>(g->GetPlayerShooter(slot)); }
    INTERACTIONMASTER* Interaction(const char* name, const char* text, int32_t options = 0, int32_t ability = 0)
    {
        auto* t = dynamic_cast<INTERACTIONMASTER*>(registry->FindManager("INTERACTION")->CreateAndAddMaster(name));
        t->SetUseText(Text(text));
        t->SetInteractionOptions(options);
        t->SetAvatarAbility(ability);
        t->SetUseScript(Script((std::string("use_") + name).c_str()));
        return t;
    }
    DESTRUCTIBLEMASTER* Template(const char* name, int32_t shape, const VECTOR3& size, const char* interaction)
    {
        auto* t = dynamic_cast<DESTRUCTIBLEMASTER*>(registry->FindManager("DESTRUCTIBLE")->CreateAndAddMaster(name));
        t->SetLife(10.0f);
        t->SetActionType(shape);
        t->SetActionScale(size);
        t->SetInteraction(0, Text(interaction));
        return t;
    }
    DESTRUCTIBLE* Crate(const char* name, const VECTOR3& at, const char* templ = "crate")
    {
        auto* d = Make<DESTRUCTIBLE>(name, at);
        d->SetDestructibleTemplate(Text(templ));
        d->SetActivation(ACTIVATION_MANUALLY);
        d->SetDeactivation(DEACTIVATION_MANUALLY);
        d->SetActive(true);
        return d;
    }
    // Ticks this one destructible and not the game, so players stay where the test put them and
    // other destructibles keep their last state. Tests rely on this to choose which area looks at
    // a player first.
    void Step(DESTRUCTIBLE* d, float dt)
    {
        stamp += 1.0f;
        d->Tick(dt, stamp);
    }
    std::u16string HintText(DESTRUCTIBLE* d)
    {
        auto* label = dynamic_cast<GUILABEL*>(GUI::Instance()->GetControlById(d->hintLabel));
        // "(none)" tells a missing label or text apart from a text that is empty.
        return label && label->GetText() ? std::u16string(label->GetText()) : u"(none)";
    }
    // Hands over the texts of the scripts run so far, in order, and clears the record. A call
    // whose result is ignored therefore discards everything that ran before it.
    std::vector<std::string> Runs()
    {
        std::vector<std::string> texts;
        for (const auto& run : interpreter->runs)
            texts.push_back(run.text);
        interpreter->runs.clear();
        return texts;
    }

    TESTVERURE* g = nullptr;
    INTERACTIONMASTER* open = nullptr;
    WORKTASKMASTER* task = nullptr;
    DESTRUCTIBLEMASTER* crate = nullptr;
    float stamp = 1000.0f;
};

// Height does not count, so y = -40 or 25 is still inside. The measure is the squared horizontal
// distance and the edge is outside: 1.9 gives 3.61, below 4, while (1.5, 1.5) gives 4.5. The
// measure is written even when the answer is false.
TEST_F(Interactions, CylinderTakesAnyHeightInsideItsRadiusOnly)
{
    DESTRUCTIBLE* d = Crate("crate", VECTOR3());
    FIGHTER* f = Player(0);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(d->interactionArea, nullptr);
    const struct {
        VECTOR3 at;
        bool inside;
    } cases[] = {
        {{1.9f, 0.0f, 0.0f}, true},  {{1.9f, -40.0f, 0.0f}, true}, {{0.0f, 25.0f, 1.9f}, true},
        {{2.0f, 0.0f, 0.0f}, false}, {{0.0f, 3.0f, -2.0f}, false}, {{1.5f, 0.0f, 1.5f}, false},
    };
    for (const auto& c : cases) {
        f->SetPos(c.at);
        // Starts at a value no squared distance can have, so a measure left unwritten would show.
        float measure = -1.0f;
        EXPECT_EQ(d->IsInInteractionArea(f, measure), c.inside) << c.at.x << " " << c.at.y << " " << c.at.z;
        EXPECT_FLOAT_EQ(measure, c.at.x * c.at.x + c.at.z * c.at.z);
    }
    // A box measures the probe's depth into it, in the actor's frame.
    Template("box", ACTIONTYPE_BOX, VECTOR3(1.0f, 1.0f, 1.0f), "open");
    DESTRUCTIBLE* box = Crate("boxed", VECTOR3(10.0f, 0.0f, 0.0f), "box");
    float measure = 0.0f;
    f->SetPos(VECTOR3(10.0f, 0.0f, 1.2f)); // its probe reaches 0.1 into the box
    EXPECT_TRUE(box->IsInInteractionArea(f, measure));
    EXPECT_NEAR(measure, 0.1f, 1e-4f);
    // The probe reached 0.1 deep from 1.2, so it loses contact at 1.3. At 1.31 the answer is false
    // and the measure is set to 0 instead of keeping the last depth.
    f->SetPos(VECTOR3(10.0f, 0.0f, 1.31f));
    EXPECT_FALSE(box->IsInInteractionArea(f, measure));
    EXPECT_EQ(measure, 0.0f);
}

// The fighter stores the measure of the area holding its focus, and another area takes over when
// its own measure is not greater. Since only the stepped crate measures, the order of the Step
// calls decides each outcome.
TEST_F(Interactions, TheNearerFocusIsKeptAFartherAreaMustMeasureLower)
{
    DESTRUCTIBLE* a = Crate("a", VECTOR3());
    DESTRUCTIBLE* b = Crate("b", VECTOR3(2.0f, 0.0f, 0.0f));
    FIGHTER* f = Player(0);
    f->SetPos(VECTOR3(0.8f, 0.0f, 0.0f)); // 0.64 from a, 1.44 from b
    Step(a, 0.1f);
    ASSERT_EQ(f->focus, a->id) << ::testing::PrintToString(errors.Take());
    EXPECT_FLOAT_EQ(f->focusDistanceSq, 0.64f);
    EXPECT_EQ(a->interactionUser, f->id);
    // b measures 1.44 against the stored 0.64, so it gets neither the focus nor a user.
    Step(b, 0.1f);
    EXPECT_EQ(f->focus, a->id);
    EXPECT_FALSE(b->interactionUser.IsSet());
    f->SetPos(VECTOR3(1.2f, 0.0f, 0.0f)); // 0.64 from b, the same as a's stored measure: it takes over
    // a is not stepped again, so its stored 0.64 stands although it would now measure 1.44. The
    // takeover itself clears a's user and hint, without waiting for a's next step.
    Step(b, 0.1f);
    EXPECT_EQ(f->focus, b->id);
    EXPECT_FALSE(a->interactionUser.IsSet());
    EXPECT_FALSE(a->hintGroup.IsSet());
    EXPECT_TRUE(b->hintGroup.IsSet());
    // An AI player is never offered anything and a user taken over by the AI is let go.
    f->SetAIControlled(true);
    Step(b, 0.1f);
    EXPECT_FALSE(b->interactionUser.IsSet());
    EXPECT_FALSE(f->focus.IsSet());
    // The measure has to be reset along with the focus, because the next area is compared with
    // what is stored.
    EXPECT_EQ(f->focusDistanceSq, DESTRUCTIBLE::kNoFocus);
    Step(b, 0.1f);
    EXPECT_FALSE(b->interactionUser.IsSet());
}

// Each row sets one combination of option bits, required ability and target state, and asks
// CanUseInteraction directly, so no focus or step is involved.
TEST_F(Interactions, OptionBitsAndAbilitiesDecideUse)
{
    DESTRUCTIBLE* target = Crate("target", VECTOR3()); // faces +z
    FIGHTER* f = Player(0);
    FIGHTER* mate = Player(1);
    ASSERT_NE(mate, nullptr);
    auto* vehicle = Make<VEHICLE>("car", VECTOR3(20.0f, 0.0f, 0.0f));
    ASSERT_NE(vehicle, nullptr);
    // Offsets from the target's position; z = 2 is the side it faces.
    const VECTOR3 front(0.0f, 0.0f, 2.0f), behind(0.0f, 0.0f, -2.0f);
    enum TARGET { CRATE, DEADCRATE, MATE8, MATE, CAR, CARPILOTED };
    const struct {
        int32_t options, ability, abilities;
        TARGET target;
        VECTOR3 at;
        bool allowed;
    } cases[] = {
        {0x00, 0, 0, CRATE, behind, true},
        {0x01, 0, 0, CRATE, front, true},       {0x01, 0, 0, CRATE, behind, false},
        {0x02, 0, 0, CRATE, behind, true},      {0x02, 0, 0, CRATE, front, false},
        {0x04, 0, 0, CRATE, front, true},       {0x04, 0, 0, DEADCRATE, front, false},
        {0x08, 0, 0, DEADCRATE, front, true},   {0x08, 0, 0, CRATE, front, false},
        {0x10, 0, 0, MATE8, front, true},       {0x10, 0, 0, MATE, front, false},
        {0x10, 0, 0, CRATE, front, false},
        {0x20, 0, 0, CAR, front, true},         {0x20, 0, 0, CARPILOTED, front, false},
        {0x20, 0, 0, CRATE, front, true},
        {0x40, 0, 0, CAR, front, false}, // a vehicle without copilot seats
        {0x40, 0, 0, CRATE, front, true},
        {0x80, 0, 0, CARPILOTED, front, true},  {0x80, 0, 0, CRATE, front, true},
        {0x00, 4, 3, CRATE, front, false},      {0x00, 4, 5, CRATE, front, true},
        {0x05, 0, 0, CRATE, behind, false},     {0x05, 0, 0, CRATE, front, true},
    };
    for (const auto& c : cases) {
        INTERACTIONMASTER* use = Interaction("probe", "use_probe", c.options, c.ability);
        f->SetAbilities(c.abilities);
        DESTRUCTIBLE* d = target;
        // Set in every row, so a dead crate does not carry over into the rows after it.
        target->alive = c.target != DEADCRATE;
        if (c.target == MATE8 || c.target == MATE) {
            mate->SetAbilities(c.target == MATE8 ? 8 : 7);
            d = mate;
        }
        if (c.target == CAR || c.target == CARPILOTED) {
            d = vehicle;
            // The pilot stays aboard from row to row, so boarding and ejecting happen only when
            // the row needs the other state.
            if (c.target == CARPILOTED && !vehicle->GetPilot())
                vehicle->BoardAsPilot(mate);
            if (c.target == CAR && vehicle->GetPilot())
                vehicle->EjectPilot();
        }
        // Placed last, relative to the target this row has settled on.
        f->SetPos(d->GetPos() + c.at);
        EXPECT_EQ(DESTRUCTIBLE::CanUseInteraction(use, d, f), c.allowed)
            << std::hex << c.options << " ability " << c.ability << "/" << c.abilities << " target " << c.target;
    }
    // The pilot aboard is refused by 0x80.
    ASSERT_NE(vehicle->GetPilot(), nullptr);
    // The same option let the fighter on the ground use the piloted car; only the one asking
    // differs.
    EXPECT_FALSE(DESTRUCTIBLE::CanUseInteraction(Interaction("aboard", "x", 0x80), vehicle, mate));
    EXPECT_FALSE(DESTRUCTIBLE::CanUseInteraction(nullptr, target, f));
    EXPECT_FALSE(DESTRUCTIBLE::CanUseInteraction(open, target, nullptr));
}

// A block keeps a crate from gaining a user, but does not take away one it already has.
TEST_F(Interactions, BlockedDestructiblesOfferNothingButKeepTheirUser)
{
    DESTRUCTIBLE* d = Crate("crate", VECTOR3());
    FIGHTER* f = Player(0);
    f->SetPos(VECTOR3(1.0f, 0.0f, 0.0f));
    SRESULT seconds;
    seconds.SetFloat(2.0f);
    EXPECT_TRUE(Command(*d, DESTRUCTIBLE::s_commands, "BlockInteractions", {seconds}).GetBool());
    // 19 steps of 0.1 s make 1.9 s, just short of the 2 s block.
    for (int i = 0; i < 19; ++i) {
        Step(d, 0.1f);
        EXPECT_FALSE(f->focus.IsSet()) << i;
    }
    // The extra 0.01 carries the sum past 2 s in spite of float rounding; the step after it is
    // sure to run unblocked and takes the focus.
    Step(d, 0.11f);
    Step(d, 0.1f);
    ASSERT_EQ(f->focus, d->id);
    // Blocked again with the user in place: user and hint stay, the interaction does not.
    d->interactionBlockTimer = 2.0f;
    Step(d, 0.1f);
    EXPECT_EQ(d->interactionUser, f->id);
    EXPECT_TRUE(d->hintGroup.IsSet());
    // The kept user is still refused here, so callers must ask for the interaction anew instead of
    // inferring it from interactionUser.
    EXPECT_EQ(d->GetInteractionFor(f), nullptr);
    d->interactionBlockTimer = 0.0f;
    EXPECT_EQ(d->GetInteractionFor(f), open);
    // Switching interactions off has the same effect as a running block, though no timer is
    // involved.
    d->SetEnableInteraction(false);
    EXPECT_EQ(d->GetInteractionFor(f), nullptr);
}

// An interaction with an empty text counts like a missing one, so the blank rows repeat the null
// rows. The expected strings must match the fallbacks letter for letter, spelling included.
TEST_F(Interactions, HintTextsByWhatEachSideHas)
{
    INTERACTIONMASTER* a = Interaction("a", "text_a");
    INTERACTIONMASTER* b = Interaction("b", "text_b");
    INTERACTIONMASTER* blank = Interaction("blank", "");
    // No localised string of those names: each side's fallback.
    const struct {
        INTERACTIONMASTER *primary, *secondary;
        const char16_t* text;
    } cases[] = {
        {a, b, u"<UNKNOWN PRIMARY>\n<UNKNOWN SECONDARY>"},
        {a, nullptr, u"<UKNOWN X>"},
        {a, blank, u"<UKNOWN X>"},
        {nullptr, b, u"<UKNOWN S>"},
        {blank, b, u"<UKNOWN S>"},
        {nullptr, nullptr, u"<UNDEFINED TEXT>"},
        {blank, blank, u"<UNDEFINED TEXT>"},
    };
    DESTRUCTIBLE* d = Crate("crate", VECTOR3());
    for (const auto& c : cases) {
        EXPECT_EQ(DESTRUCTIBLE::InteractionHintText(c.primary, c.secondary), std::u16string(c.text));
        // The same crate goes through all rows, so each call also has to replace the text of a
        // hint already on screen.
        d->ShowInteractionHint(c.primary, c.secondary);
        EXPECT_EQ(HintText(d), std::u16string(c.text));
    }
    // A lost label is reported once, the hint then made again.
    dynamic_cast<GUICONTROL*>(GUI::Instance()->GetControlById(d->hintLabel))->CloseControl();
    // This call only reports the loss and drops the group; the new hint comes with the call after
    // it.
    d->PlaceInteractionHint();
    EXPECT_FALSE(d->hintGroup.IsSet());
    EXPECT_EQ(errors.Take().size(), 1u);
    d->PlaceInteractionHint();
    EXPECT_TRUE(d->hintGroup.IsSet());
}

// Seven steps of 0.5 s bring the bar to 0.875 and the eighth ends the 4 s. That single step sets
// the fighter idle, runs both end scripts, closes the work group and releases the focus.
TEST_F(Interactions, WorkFillsItsBarThenIdlesAndRunsTheEndScriptsInOrder)
{
    DESTRUCTIBLE* d = Crate("crate", VECTOR3());
    FIGHTER* f = Player(0);
    // No user: reported, answered true, nothing runs.
    EXPECT_TRUE(d->StartWork("fix"));
    EXPECT_FALSE(d->IsWorking());
    EXPECT_EQ(errors.Take().size(), 1u);
    // An unknown task name answers false, unlike the missing user above, but is also reported
    // once.
    EXPECT_FALSE(d->StartWork("nowork"));
    EXPECT_EQ(errors.Take().size(), 1u);

    f->SetPos(VECTOR3(1.0f, 0.0f, 0.0f));
    // Work needs a user, and the crate gets one only by a step with the fighter in its area.
    Step(d, 0.1f);
    ASSERT_EQ(d->interactionUser, f->id);
    EXPECT_TRUE(d->StartWork("fix"));
    EXPECT_EQ(f->GetFighterActionState(), FS_WORKING);
    // The work group takes the place of the hint as soon as the work starts.
    EXPECT_FALSE(d->hintGroup.IsSet());
    ASSERT_TRUE(d->workBar.IsSet());
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(GUI::Instance()->GetControlById(d->workBar));
    ASSERT_NE(bar, nullptr);
    // Discards scripts run up to here, so the emptiness check after the loop covers the working
    // time alone.
    Runs();
    float previous = -1.0f;
    for (int i = 1; i < 8; ++i) {
        Step(d, 0.5f);
        EXPECT_FLOAT_EQ(bar->GetValue(), 0.125f * float(i));
        EXPECT_GT(bar->GetValue(), previous);
        previous = bar->GetValue();
    }
    EXPECT_TRUE(Runs().empty());
    Step(d, 0.5f);
    EXPECT_FALSE(d->IsWorking());
    EXPECT_EQ(f->GetFighterActionState(), FS_IDLE);
    std::vector<std::string> runs = Runs();
    const std::vector<std::string> ends{"endwork", "endscript"};
    std::vector<std::string> seen;
    // Other scripts may run in the same step, so only the two end scripts are kept, in the order
    // they ran: the named template first, then the task's own script.
    for (const std::string& r : runs)
        if (r == "endwork" || r == "endscript")
            seen.push_back(r);
    EXPECT_EQ(seen, ends);
    EXPECT_FALSE(d->workGroup.IsSet());
    // The fighter still stands in the area, yet the ending step does not offer him the crate
    // again.
    EXPECT_FALSE(f->focus.IsSet());
    EXPECT_EQ(f->focusDistanceSq, DESTRUCTIBLE::kNoFocus);
}

// Death is noticed at the crate's next step, which drops the task, the user and the focus
// together. Only 1 of the 4 s is done by then, so the work counts as broken off.
TEST_F(Interactions, AUserDyingWhileWorkingRunsNoEndScript)
{
    DESTRUCTIBLE* d = Crate("crate", VECTOR3());
    FIGHTER* f = Player(0);
    f->SetPos(VECTOR3(1.0f, 0.0f, 0.0f));
    Step(d, 0.1f);
    ASSERT_TRUE(d->StartWork("fix"));
    Step(d, 1.0f);
    f->alive = false;
    Runs();
    Step(d, 0.1f);
    // A negative remainder marks that no work is running; the 3 s still open are not kept.
    EXPECT_LT(d->workRemaining, 0.0f);
    EXPECT_FALSE(d->workTask.IsSet());
    EXPECT_FALSE(d->interactionUser.IsSet());
    EXPECT_FALSE(f->focus.IsSet());
    for (const std::string& r : Runs())
        EXPECT_TRUE(r != "endwork" && r != "endscript") << r;
}

TEST_F(Interactions, WorkGroupNamesAreCutAndMissingBarsReported)
{
    DESTRUCTIBLE* d = Crate("crate", VECTOR3());
    FIGHTER* f = Player(0);
    f->SetPos(VECTOR3(1.0f, 0.0f, 0.0f));
    Step(d, 0.1f);
    // 62 characters name the group; what follows is dropped.
    const std::string name = "hud/" + std::string(58, 'w');
    GUIGROUPMASTER* longGroup = Group(name.c_str());
    longGroup->SetControl(0, Text("GPGB:hud/life"));
    longGroup->SetControlName(0, Text("work"));
    task->SetGuiWorkGroup(Text((name + "_more").c_str()));
    ASSERT_TRUE(d->StartWork("fix"));
    EXPECT_TRUE(d->workBar.IsSet()) << ::testing::PrintToString(errors.Take());
    // Releasing the user during work also ends the work: the fighter goes idle and the group
    // closes.
    d->ReleaseInteractionUser();
    EXPECT_EQ(f->GetFighterActionState(), FS_IDLE);
    EXPECT_FALSE(d->workGroup.IsSet());
    // A group without its bar: reported, the work still runs its time.
    f->focus = SAFEID();
    f->focusDistanceSq = DESTRUCTIBLE::kNoFocus;
    Step(d, 0.1f);
    task->SetGuiWorkGroup(Text("hud/barless"));
    ASSERT_TRUE(d->StartWork("fix"));
    EXPECT_FALSE(d->workBar.IsSet());
    // The Take() streamed after the earlier workBar check runs only if that check fails. The one
    // error counted here is thus the only one logged since the setup.
    EXPECT_EQ(errors.Take().size(), 1u);
    EXPECT_TRUE(d->IsWorking());
}

} // namespace
