// The fighter's side of destructibles: focus and its release, use, grab and push, carrying,
// dropping and throwing (the throw script's numbers whatever the locale), and placement.
#include "../ShellCommand.h"
#include "FighterWorld.h"

#include "core/objects/CmdMgr.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/common/GameTemplates.h"
#include "game/destructibles/DestructibleMaster.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace vossik_test;

namespace {

// Fixture in which a crate template offers one interaction, "lift", that carries one script for
// the object and one for the player. Nothing here executes a script: the inherited recorder notes
// the interaction scripts and lua notes the text of a throw, so a test checks which scripts were
// started, on whom and in what order.
struct FighterInteraction : ::testing::Test, FIGHTERWORLD {
    FighterInteraction()
    {
        lua = new SCRIPTRUNRECORDER();
        cmdMgr.RegisterInterpreter(kScriptTypeLua, lua);
        use = dynamic_cast<INTERACTIONMASTER*>(registry->FindManager("INTERACTION")->CreateAndAddMaster("lift"));
        use->SetUseText(LITESTRING("lift"));
        use->SetUseScript(Script("lifted"));
        use->SetUseScriptPlayer(Script("lifting"));
        crate = Crate("crate");
        crate->SetActionType(ACTIONTYPE_CYLINDER);
        crate->SetActionScale(VECTOR3(2.0f, 2.0f, 2.0f));
        crate->SetInteraction(0, LITESTRING("lift"));
        // Empties the error list after the setup, so that a later count of reports covers only
        // what the test itself caused.
        errors.Take();
    }
    DESTRUCTIBLEMASTER* Crate(const char* name)
    {
        auto* t = dynamic_cast<DESTRUCTIBLEMASTER*>(registry->FindManager("DESTRUCTIBLE")->CreateAndAddMaster(name));
        t->SetLife(10.0f);
        return t;
    }
    // The actor's name and its template are separate: a and b are two actors on the same crate
    // template, so a setter called on crate concerns both. The actor's name is what the recorded
    // runs show after the @.
    DESTRUCTIBLE* Box(const char* name, const char* templ = "crate", const VECTOR3& at = VECTOR3())
    {
        DESTRUCTIBLE* d = MakeActor(name, templ);
        d->SetPos(at);
        d->SetActivation(ACTIVATION_MANUALLY);
        d->SetActive(true);
        return d;
    }
    SRESULT Cmd(ACTOR* a, const char* name, std::vector<SRESULT> args = {})
    {
        // The base is named because gtest's Test class has a private Run of its own, which would
        // make the plain name ambiguous here.
        return LEVELACTORWORLD::Run(a, name, std::move(args));
    }
    // Swapping hands out the record and leaves it empty, so each call answers only for the scripts
    // since the previous call.
    std::vector<std::string> Runs()
    {
        std::vector<std::string> runs;
        runs.swap(recorder->runs);
        return runs;
    }
    SCRIPTRUNRECORDER* lua = nullptr; // owned by cmdMgr
    INTERACTIONMASTER* use = nullptr;
    DESTRUCTIBLEMASTER* crate = nullptr;
};

TEST_F(FighterInteraction, FocusIsReplacedCheckedAndReleased)
{
    // The fighter stands half a unit from both crates, so the second offer wins at an equal
    // distance, without being nearer.
    FIGHTER* f = Fighter("hero");
    DESTRUCTIBLE* a = Box("a");
    DESTRUCTIBLE* b = Box("b", "crate", VECTOR3(1.0f, 0.0f, 0.0f));
    f->SetPos(VECTOR3(0.5f, 0.0f, 0.0f));
    ASSERT_TRUE(a->OfferInteraction(f));
    EXPECT_EQ(f->FindObjectInMyContext("workitem"), a);
    EXPECT_EQ(a->FindObjectInMyContext("avatar"), f);
    // A second focus releases the first.
    ASSERT_TRUE(b->OfferInteraction(f));
    EXPECT_FALSE(a->interactionUser.IsSet());
    EXPECT_EQ(f->focus, b->id);
    // In range with an interaction: kept; its hint given again only when the interactions change.
    b->primaryInteraction = nullptr;
    f->CheckFocus();
    EXPECT_EQ(f->focus, b->id);
    EXPECT_EQ(b->primaryInteraction, use);
    // Out of range, disabled, or dead: released with the largest distance.
    const struct {
        // Each row breaks one condition and leaves the others intact: 5.0 is four units from b at
        // 1.0, while the other two rows stay half a unit away.
        VECTOR3 at;
        bool enabled, alive;
    } cases[] = {{{5.0f, 0.0f, 0.0f}, true, true}, {{0.5f, 0.0f, 0.0f}, false, true}, {{0.5f, 0.0f, 0.0f}, true, false}};
    for (const auto& c : cases) {
        // Position, life, interaction and stored distance are restored before the offer and
        // spoiled only after it, because the offer has to succeed for there to be a focus to
        // release.
        f->SetPos(VECTOR3(0.5f, 0.0f, 0.0f));
        f->alive = true;
        b->SetEnableInteraction(true);
        f->focusDistanceSq = DESTRUCTIBLE::kNoFocus;
        ASSERT_TRUE(b->OfferInteraction(f));
        f->SetPos(c.at);
        b->SetEnableInteraction(c.enabled);
        f->alive = c.alive;
        f->CheckFocus();
        EXPECT_FALSE(f->focus.IsSet()) << c.at.x << c.enabled << c.alive;
        EXPECT_EQ(f->focusDistanceSq, DESTRUCTIBLE::kNoFocus);
        EXPECT_FALSE(b->interactionUser.IsSet());
    }
}

TEST_F(FighterInteraction, AReactivatedFighterTakesAFocusAgain)
{
    FIGHTER* f = Fighter("hero");
    DESTRUCTIBLE* d = Box("a");
    f->SetPos(VECTOR3(0.5f, 0.0f, 0.0f));
    ASSERT_TRUE(d->OfferInteraction(f));
    f->SetActive(false);
    EXPECT_FALSE(f->focus.IsSet());
    EXPECT_FALSE(d->interactionUser.IsSet());
    // Deactivation leaves 0 and not kNoFocus as CheckFocus does. In this state the fighter refuses
    // the offer, and SetActive(true) has to open it to offers again.
    EXPECT_EQ(f->focusDistanceSq, 0.0f);
    EXPECT_FALSE(d->OfferInteraction(f));
    f->SetActive(true);
    EXPECT_TRUE(d->OfferInteraction(f));
    EXPECT_EQ(f->focus, d->id);
}

TEST_F(FighterInteraction, UseRunsTheObjectsScriptThenThePlayersAndTakesTheCarrySet)
{
    FIGHTER* f = Fighter("hero");
    ANIMATIONMASTER* basic = f->animationMaster;
    crate->SetActivationType(ACTIVATIONTYPE_PRESS);
    DESTRUCTIBLE* d = Box("crate");
    f->SetPos(VECTOR3(0.5f, 0.0f, 0.0f));
    ASSERT_TRUE(d->OfferInteraction(f));
    // Discards whatever the offer recorded, so the next checks see only the runs of UseFocus.
    Runs();
    // Only interaction 0 was set on the template, so asking for the secondary one must neither run
    // a script nor set the carrying flag.
    f->UseFocus(false); // no secondary interaction
    EXPECT_TRUE(Runs().empty());
    EXPECT_FALSE(f->carrying);
    f->UseFocus(true);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"lifted@crate", "lifting@hero"}));
    EXPECT_TRUE(f->carrying);
    // The crate names no animation set yet, so the current set and the one to return to are both
    // the basic one.
    EXPECT_EQ(f->altAnimationMaster, basic);
    EXPECT_EQ(f->animationMaster, basic);
    // A carry set of its own becomes the fighter's; the previous one is the way back.
    auto* heavy = registry->FindManager("ANIMATION")->CreateAndAddMaster("heavy");
    crate->SetAnimationsTemplate(LITESTRING("ANIM:heavy"));
    f->UseFocus(true);
    EXPECT_EQ(f->animationMaster, heavy);
    EXPECT_EQ(f->altAnimationMaster, basic);
}

TEST_F(FighterInteraction, PickupAttachesAtTheDefaultOrTheTemplatesPlace)
{
    FIGHTER* f = Fighter("hero");
    EXPECT_FALSE(Cmd(f, "PickupDestructible").GetBool());
    // Made without a template, so the attachment falls back to the default place, 1.0 up and 0.8
    // ahead. The focus is set directly, which leaves range and offers out of this test.
    DESTRUCTIBLE* loose = Make<DESTRUCTIBLE>("loose");
    f->focus = loose->id;
    EXPECT_TRUE(Cmd(f, "PickupDestructible").GetBool());
    EXPECT_EQ(loose->attachPos, VECTOR3(0.0f, 1.0f, 0.8f));
    EXPECT_EQ(loose->attachTarget, f->id);
    EXPECT_EQ(loose->carrier, f->id);
    EXPECT_EQ(f->carried, loose->id);

    DESTRUCTIBLEMASTER* held = Crate("held");
    held->SetAttachPos(VECTOR3(0.2f, 1.4f, 0.5f));
    held->SetAttachAng(QUATERNION::FromAngles(0.5f, 0.0f, 0.0f));
    held->SetAttachBone(LITESTRING("hand"));
    DESTRUCTIBLE* d = Box("held", "held");
    f->focus = d->id;
    EXPECT_TRUE(Cmd(f, "PickupDestructible").GetBool());
    // The previous load was put down first.
    EXPECT_FALSE(loose->carrier.IsSet());
    EXPECT_EQ(loose->behavior, BEHAVIOR_LINEAL);
    EXPECT_EQ(d->attachPos, VECTOR3(0.2f, 1.4f, 0.5f));
    EXPECT_STREQ(d->GetAttachBone().CStr(), "hand");
    // The link is kept on both sides, carrier on the object and carried on the fighter, and both
    // must move to the new load.
    EXPECT_EQ(d->carrier, f->id);
    EXPECT_EQ(f->carried, d->id);
}

TEST_F(FighterInteraction, ReleasingWithNothingCarriedAnswersTrueAndChangesNothing)
{
    FIGHTER* f = Fighter("hero");
    DESTRUCTIBLE* d = Box("crate");
    f->focus = d->id;
    EXPECT_TRUE(Cmd(f, "ReleasePickup").GetBool());
    EXPECT_FALSE(f->carried.IsSet());
    EXPECT_FALSE(d->carrier.IsSet());
    EXPECT_EQ(f->focus, d->id);
    // Carried, without physics template: let go where it is, no throw.
    ASSERT_TRUE(Cmd(f, "PickupDestructible").GetBool());
    f->carrying = true;
    // A throw is asked for just as in the throwing test; the lack of a physics template alone
    // keeps the script record empty.
    f->DropCarried(true);
    EXPECT_EQ(d->behavior, BEHAVIOR_LINEAL);
    EXPECT_FALSE(d->carrier.IsSet());
    EXPECT_FALSE(f->carrying);
    EXPECT_TRUE(lua->runs.empty());
}

TEST_F(FighterInteraction, ThrowingRunsTheForceScriptOneFrameLaterInAnyLocale)
{
    FIGHTER* f = Fighter("hero");
    crate->SetPhysicMaster(LITESTRING("crate_physics"));
    DESTRUCTIBLE* d = Box("crate");
    f->focus = d->id;
    f->SetFacing(QUATERNION::FromAngles(0.6f, 0.0f, 0.0f));
    ASSERT_TRUE(Cmd(f, "PickupDestructible").GetBool());
    const VECTOR3 forward = f->GetForwardVector() * FIGHTER::kThrowForce;
    // A decimal-comma locale must not reach the script text.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // A null answer means the locale is not installed and the current one stays in force; the
    // failure is then reported further down.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    f->DropCarried(true);
    // Restored before the expected text is printed, since snprintf would otherwise write decimal
    // commas as well.
    std::setlocale(LC_NUMERIC, previous.c_str());
    char expected[160];
    std::snprintf(expected, sizeof expected, "WaitFrames(1) me.ApplyForce(CreateV3(%f,%f,%f))@crate", forward.x,
                  forward.y, forward.z);
    ASSERT_EQ(lua->runs, std::vector<std::string>{expected});
    EXPECT_STREQ(d->GetPhysicMaster().CStr(), "crate_physics");
    EXPECT_FALSE(f->carried.IsSet());
    // The text is Lua that parses, also for a parser under the decimal-comma locale.
    const std::string script = FIGHTER::ThrowScript(forward);
    // The process id keeps test runs going on at the same time from sharing a file.
    const std::string path = "/tmp/vossik_throw_" + std::to_string(::getpid()) + ".lua";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before luac reads it.
    std::ofstream(path) << script << "\n";
    EXPECT_EQ(testshell::Run("luac5.1 -p -o /dev/null " + path).code, 0);
    if (comma)
        EXPECT_EQ(testshell::Run("LC_ALL=de_DE.UTF-8 luac5.1 -p -o /dev/null " + path).code, 0);
    else
        ADD_FAILURE() << "de_DE.UTF-8 missing: install locales-all (scripts/install-deps.sh --tests)";
    std::remove(path.c_str());
    const struct {
        VECTOR3 force;
        const char* text;
    } cases[] = {
        {{0.0f, 0.0f, 2000.0f}, "WaitFrames(1) me.ApplyForce(CreateV3(0.000000,0.000000,2000.000000))"},
        {{-1414.2136f, 0.5f, 1e-7f}, "WaitFrames(1) me.ApplyForce(CreateV3(-1414.213623,0.500000,0.000000))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FIGHTER::ThrowScript(c.force), c.text);
}

TEST_F(FighterInteraction, GrabNeedsAFocusAndItsPushIsCapped)
{
    FIGHTER* f = Fighter("hero");
    EXPECT_FALSE(Cmd(f, "Grab").GetBool());
    EXPECT_EQ(errors.Take().size(), 1u);
    DESTRUCTIBLE* d = Box("crate");
    f->focus = d->id;
    EXPECT_TRUE(Cmd(f, "Grab").GetBool());
    EXPECT_EQ(f->grabTarget, d->id);
    const struct {
        VECTOR3 planned;
        float mass, dt, cap;
        VECTOR3 force;
    } cases[] = {
        {{1.0f, 0.0f, 0.0f}, 10.0f, 0.5f, 50.0f, {20.0f, 0.0f, 0.0f}},
        {{3.0f, 0.0f, 4.0f}, 10.0f, 0.1f, 100.0f, {60.0f, 0.0f, 80.0f}},
        {{0.0f, 0.0f, -2.0f}, 5.0f, 0.1f, 100.0f, {0.0f, 0.0f, -100.0f}},
        {{1.0f, 0.0f, 0.0f}, 10.0f, 0.0f, 50.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        const VECTOR3 force = FIGHTER::GrabPushForce(c.planned, c.mass, c.dt, c.cap);
        EXPECT_NEAR(force.x, c.force.x, 1e-3f);
        EXPECT_NEAR(force.y, c.force.y, 1e-3f);
        EXPECT_NEAR(force.z, c.force.z, 1e-3f);
    }
    // Standing still, the fighter moves with what it holds, level.
    d->SetVel(VECTOR3(1.0f, 2.0f, 3.0f));
    // With no planned movement the fighter takes over the crate's x and z velocity; the vertical
    // 2.0 is dropped.
    f->plannedVelocity = VECTOR3();
    f->PushGrabbed(100.0f, 0.1f);
    EXPECT_EQ(f->plannedVelocity, VECTOR3(1.0f, 0.0f, 3.0f));
    // A dead target ends the grab.
    d->alive = false;
    f->PushGrabbed(100.0f, 0.1f);
    EXPECT_FALSE(f->grabTarget.IsSet());
}

TEST_F(FighterInteraction, PlacementInAnotherActorsFrame)
{
    FIGHTER* f = Fighter("hero");
    DESTRUCTIBLE* d = Box("crate", "crate", VECTOR3(3.0f, 0.0f, 1.0f));
    d->SetAng(QUATERNION::FromAngles(1.5707964f, 0.0f, 0.0f));
    SRESULT position, angle, name;
    position.SetV3(VECTOR3(0.0f, 0.0f, 2.0f));
    angle.SetANG(QUATERNION::FromAngles(0.3f, 0.0f, 0.0f));
    // Without a focus there is no frame to attach in, so the command answers false. It must do so
    // without a report, as the single error counted below belongs to the unknown name.
    EXPECT_FALSE(Cmd(f, "AttachToDestructible", {position, angle}).GetBool());
    f->focus = d->id;
    EXPECT_TRUE(Cmd(f, "AttachToDestructible", {position, angle}).GetBool());
    const VECTOR3 expected = d->LocalToWorld(VECTOR3(0.0f, 0.0f, 2.0f));
    EXPECT_NEAR(f->GetPos().x, expected.x, 1e-4f);
    EXPECT_NEAR(f->GetPos().z, expected.z, 1e-4f);
    // The crate's rotation comes first and the given angle second, so the angle is read in the
    // crate's frame.
    const VECTOR3 facing = QUATERNION::Multiply(d->GetRotation(), QUATERNION::FromAngles(0.3f, 0.0f, 0.0f)).GetForward();
    EXPECT_NEAR(f->GetForwardVector().x, facing.x, 1e-4f);
    EXPECT_NEAR(f->GetForwardVector().z, facing.z, 1e-4f);
    name.SetString("nobody");
    EXPECT_FALSE(Cmd(f, "SetRelativeToActor", {name, position, angle}).GetBool());
    EXPECT_EQ(errors.Take().size(), 1u);
    name.SetString("crate");
    // Moved away first, so that the check below cannot pass on the position left by
    // AttachToDestructible.
    f->SetPos(VECTOR3());
    EXPECT_TRUE(Cmd(f, "SetRelativeToActor", {name, position, angle}).GetBool());
    EXPECT_NEAR(f->GetPos().x, expected.x, 1e-4f);
}

} // namespace
