// Doors: the commands by state, the scripts of each state change, unlocking through CLOSED, the
// hide values with and without their override, the navigation refresh after a change and the
// interactions each state offers.
#include "FighterWorld.h"

#include "collision/NavObstacleSink.h"
#include "game/common/GameTemplates.h"
#include "game/destructibles/Door.h"
#include "game/destructibles/DoorMaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// Counts registrations whatever shapes they carry, so a test can tell when a refresh happens
// without depending on the geometry.
struct SINKCOUNTER : NAVOBSTACLESINK {
    void RegisterActorColliders(QUADTREEACTOR*, const std::vector<NAVOBSTACLEBOX>&,
                                const std::vector<NAVOBSTACLECAPSULE>&, bool) override
    {
        ++calls;
    }
    int calls = 0;
};

// The test framework builds a new fixture for each test, so changes to the gate template or the
// interactions do not reach the next test.
struct Doors : ::testing::Test, FIGHTERWORLD {
    Doors()
    {
        // The DOOR kind must exist before its manager is looked up below.
        registry->CreateKind(RESOURCEKIND{"DOOR", "DOOR", 0x10, true}, GameTemplateKindFactory("DOOR"));
        // The order fixes the indexes that the interaction test uses: 0 open, 1 close, 2 locked, 3
        // locked2.
        for (const char* name : {"open", "close", "locked", "locked2"}) {
            auto* t = dynamic_cast<INTERACTIONMASTER*>(registry->FindManager("INTERACTION")->CreateAndAddMaster(name));
            t->SetUseText(LITESTRING(name));
            interactions.push_back(t);
        }
        // Only "locked" asks for an ability, which lets a test tell it apart from "locked2" by the
        // fighter's abilities.
        interactions[2]->SetAvatarAbility(4);
        gate = dynamic_cast<DOORMASTER*>(registry->FindManager("DOOR")->CreateAndAddMaster("gate"));
        gate->SetLife(10.0f);
        gate->SetInteractiveOpen(LITESTRING("open"));
        gate->SetInteractiveClose(LITESTRING("close"));
        gate->SetInteractiveLocked(LITESTRING("locked"));
        gate->SetInteractiveLocked2(LITESTRING("locked2"));
        // Each script carries the name of its state change, so a run is recorded as, for example,
        // "startopen@door".
        gate->SetOnStartOpen(Script("startopen"));
        gate->SetOnOpen(Script("open"));
        gate->SetOnStartClose(Script("startclose"));
        gate->SetOnClose(Script("close"));
        gate->SetOnLock(Script("lock"));
        gate->SetOnUnLock(Script("unlock"));
        // Drops errors raised during setup, so a test that counts errors starts from none.
        errors.Take();
    }
    // Makes a door on the gate template. With activate false it stays inactive, so a test can look
    // at the stored state before any effects run.
    DOOR* Door(const char* name, bool activate = true)
    {
        DOOR* d = Make<DOOR>(name);
        d->SetDoorTemplate(LITESTRING("gate"));
        if (activate) {
            d->SetActivation(ACTIVATION_MANUALLY);
            d->SetActive(true);
        }
        // Activation runs the effects of the current state, so its scripts are cleared here and a
        // test sees only what it causes itself.
        recorder->runs.clear();
        return d;
    }
    SRESULT Cmd(ACTOR* a, const char* name, std::vector<SRESULT> args = {})
    {
        // The class is named because the test framework's base class has a Run of its own, which
        // would make the plain name ambiguous.
        return LEVELACTORWORLD::Run(a, name, std::move(args));
    }
    std::vector<std::string> Runs()
    {
        std::vector<std::string> runs;
        // The swap empties the recorder, so each call returns only the runs since the previous
        // one.
        runs.swap(recorder->runs);
        return runs;
    }
    DOORMASTER* gate = nullptr;
    std::vector<INTERACTIONMASTER*> interactions;
};

TEST_F(Doors, CommandsMoveOnlyFromTheirStates)
{
    // Each row gives a starting state, then the result and end state of OpenDoor and CloseDoor,
    // then the end state of ToggleDoor. From DOOR_OPEN, opening is refused, while closing and
    // toggling both lead to DOOR_CLOSING.
    const struct {
        int32_t state;
        bool opened;
        int32_t afterOpen;
        bool closed;
        int32_t afterClose;
        int32_t afterToggle;
    } cases[] = {
        {DOOR_OPEN, false, DOOR_OPEN, true, DOOR_CLOSING, DOOR_CLOSING},
        {DOOR_OPENNING, false, DOOR_OPENNING, false, DOOR_OPENNING, DOOR_OPENNING},
        {DOOR_CLOSING, false, DOOR_CLOSING, false, DOOR_CLOSING, DOOR_CLOSING},
        {DOOR_CLOSED, true, DOOR_OPENNING, false, DOOR_CLOSED, DOOR_OPENNING},
        {DOOR_LOCK, false, DOOR_LOCK, false, DOOR_LOCK, DOOR_LOCK},
        {DOOR_UNLOCK, false, DOOR_UNLOCK, false, DOOR_UNLOCK, DOOR_UNLOCK},
    };
    DOOR* d = Door("door");
    for (const auto& c : cases) {
        // The field is written directly, which bypasses the setter and its scripts. It is reset
        // before each command because the one before may have moved the door.
        d->doorState = c.state;
        EXPECT_EQ(Cmd(d, "OpenDoor").GetBool(), c.opened) << c.state;
        EXPECT_EQ(d->GetDoorState(), c.afterOpen) << c.state;
        d->doorState = c.state;
        EXPECT_EQ(Cmd(d, "CloseDoor").GetBool(), c.closed) << c.state;
        EXPECT_EQ(d->GetDoorState(), c.afterClose) << c.state;
        d->doorState = c.state;
        // Toggling reports true even where it changes nothing: a locked door answers true and
        // stays locked.
        EXPECT_TRUE(Cmd(d, "ToggleDoor").GetBool());
        EXPECT_EQ(d->GetDoorState(), c.afterToggle) << c.state;
    }
}

TEST_F(Doors, EachChangeRunsItsScriptAndUnlockingClosesFirst)
{
    DOOR* d = Door("door");
    EXPECT_EQ(d->GetDoorState(), DOOR_CLOSED);
    const struct {
        int32_t state;
        std::vector<std::string> runs;
    } steps[] = {
        {DOOR_CLOSED, {}}, // the current state: nothing
        {DOOR_OPENNING, {"startopen@door"}},
        {DOOR_OPEN, {"open@door"}},
        {DOOR_OPEN, {}},
        {DOOR_CLOSING, {"startclose@door"}},
        {DOOR_CLOSED, {"close@door"}},
        {DOOR_LOCK, {"lock@door"}},
        {DOOR_UNLOCK, {"close@door", "unlock@door"}},
        {DOOR_LOCK, {"lock@door"}},
    };
    // The steps build on each other, as each starts from the state the last one left. Going from
    // DOOR_LOCK to DOOR_UNLOCK gives two runs, "close" before "unlock", because unlocking passes
    // through the closed state's effects.
    for (const auto& s : steps) {
        d->SetDoorState(s.state);
        EXPECT_EQ(Runs(), s.runs) << s.state;
        EXPECT_EQ(d->GetDoorState(), s.state);
    }
    // Through the attribute, the same.
    const ATTINFO* row = d->FindAttribute("DoorState", -1);
    ASSERT_NE(row, nullptr);
    SRESULT value;
    value.SetInt(DOOR_UNLOCK);
    // The last step left the door locked, so unlocking it here is a real change and must give the
    // same two runs as the setter.
    d->SetAttribute(*row, value, 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"close@door", "unlock@door"}));
    EXPECT_EQ(d->GetDoorState(), DOOR_UNLOCK);
    // Unlocked, the commands do nothing until a script sets another state.
    EXPECT_FALSE(Cmd(d, "OpenDoor").GetBool());
    EXPECT_TRUE(Runs().empty());
}

TEST_F(Doors, InactiveOrTemplatelessDoorsOnlyStoreTheirState)
{
    DOOR* idle = Door("idle", false);
    // The door is inactive, so the state is kept but its script waits for the activation at the
    // end of this test.
    idle->SetDoorState(DOOR_OPEN);
    EXPECT_EQ(idle->GetDoorState(), DOOR_OPEN);
    DOOR* bare = Make<DOOR>("bare");
    bare->SetDoorTemplate(LITESTRING("nosuchdoor"));
    // The unknown template name is reported exactly once and leaves the door without a master.
    EXPECT_EQ(errors.Take().size(), 1u);
    EXPECT_EQ(bare->GetDoorMaster(), nullptr);
    bare->SetActivation(ACTIVATION_MANUALLY);
    bare->SetActive(true);
    // Activation errors are not what this test is about, so they are dropped.
    errors.Take();
    bare->SetDoorState(DOOR_LOCK);
    EXPECT_EQ(bare->GetDoorState(), DOOR_LOCK);
    // Covers both doors: the inactive one set to open and the active one without a template set to
    // locked.
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(bare->GetInteractionFor(Fighter("f")), nullptr);
    // Activation runs the stored state's scripts.
    idle->SetActivation(ACTIVATION_MANUALLY);
    // Only the stored state counts on activation, so the open script runs once and no start-open
    // script comes before it.
    idle->SetActive(true);
    EXPECT_EQ(Runs(), std::vector<std::string>{"open@idle"});
}

TEST_F(Doors, OverrideValuesExistOnlyWhileTheOverrideIsOn)
{
    // These differ from the values a fresh override starts with, so each comparison below shows
    // which source the getters used.
    config->SetTargetOpacity(0.25f);
    config->SetFadeTimer(2.0f);
    config->SetFadeInStartTimer(3.0f);
    DOOR* d = Door("door");
    auto values = [&] {
        return std::vector<float>{d->GetOverrideHideTargetOpacity(), d->GetOverrideHideFadeTimer(),
                                  d->GetOverrideHideFadeInStartTimer()};
    };
    // The order in each is target opacity, fade timer, fade-in start timer. "fresh" is what
    // switching the override on gives, independent of the configuration.
    const std::vector<float> configured{0.25f, 2.0f, 3.0f}, fresh{0.0f, 1.0f, 1.0f}, set{0.5f, 4.0f, 5.0f};
    EXPECT_EQ(values(), configured);
    // The write is dropped rather than saved for later: once the override is on, the opacity reads
    // 0, not 0.9.
    d->SetOverrideHideTargetOpacity(0.9f); // ignored while off
    EXPECT_EQ(values(), configured);
    d->SetOverrideHideBehavior(true);
    EXPECT_EQ(values(), fresh);
    d->SetOverrideHideTargetOpacity(0.5f);
    d->SetOverrideHideFadeTimer(4.0f);
    d->SetOverrideHideFadeInStartTimer(5.0f);
    EXPECT_EQ(values(), set);
    d->SetOverrideHideBehavior(true); // the same value keeps them
    EXPECT_EQ(values(), set);
    DOOR* copy = Make<DOOR>("copy");
    // The copy takes over the override values as well as the switch, so its fade timer is 4 and
    // not the fresh 1.
    copy->CopyFrom(d);
    EXPECT_TRUE(copy->GetOverrideHideBehavior());
    EXPECT_EQ(copy->GetOverrideHideFadeTimer(), 4.0f);
    // Switching off discards the door's own values. Switching on again starts from the fresh ones,
    // not from 0.5, 4 and 5.
    d->SetOverrideHideBehavior(false);
    EXPECT_EQ(values(), configured);
    d->SetOverrideHideBehavior(true);
    EXPECT_EQ(values(), fresh);
    // The hide fade runs on the door's own values.
    d->RequestHide();
    // The fresh values fade to opacity 0 over one second, so half a second brings a fully opaque
    // door to 0.5.
    Step({d}, 0.5f);
    EXPECT_FLOAT_EQ(d->GetOpacity(), 0.5f);
}

TEST_F(Doors, NavigationRefreshesOnTheTenthStepAfterOpenOrClose)
{
    SINKCOUNTER sink;
    NAVOBSTACLESINK* saved = NAVOBSTACLESINK::s_instance;
    // The sink is a local object behind a static pointer, so the old pointer must be back before
    // the test returns.
    NAVOBSTACLESINK::s_instance = &sink;
    DOOR* d = Door("door");
    EXPECT_EQ(d->navRefreshCountdown, DOOR::kNavRefreshFrames); // activation ran CLOSED's effects
    for (int32_t state : {DOOR_OPEN, DOOR_CLOSED}) {
        // Both passes are real changes, from closed to open and back again, since setting the
        // current state would do nothing.
        d->SetDoorState(state == DOOR_OPEN ? DOOR_OPEN : DOOR_CLOSED);
        sink.calls = 0;
        for (int step = 1; step <= 12; ++step) {
            Step({d}, 0.02f);
            // The count stays 0 through step 9, becomes 1 on step 10 and is still 1 on step 12, so
            // one change causes a single refresh.
            EXPECT_EQ(sink.calls, step >= 10 ? 1 : 0) << state << " step " << step;
        }
    }
    // The checks above do not end the test when they fail, so this restore is still reached.
    NAVOBSTACLESINK::s_instance = saved;
}

TEST_F(Doors, InteractionsFollowTheState)
{
    DOOR* d = Door("door");
    FIGHTER* f = Fighter("f");
    // A locked door offers "locked" to a fighter with abilities 4 and "locked2" to one with 3. A
    // damage multiplier below 1, even 0.99, withholds the open and close interactions but not the
    // locked one.
    const struct {
        int32_t state;
        int32_t abilities;
        float damageMultiplier;
        int expected; // index in interactions, -1 none
    } cases[] = {
        {DOOR_CLOSED, 0, 1.0f, 0},  {DOOR_OPEN, 0, 1.0f, 1},     {DOOR_LOCK, 4, 1.0f, 2},
        {DOOR_LOCK, 3, 1.0f, 3},    {DOOR_LOCK, 4, 0.5f, 2},     {DOOR_OPENNING, 0, 1.0f, -1},
        {DOOR_CLOSING, 0, 1.0f, -1}, {DOOR_UNLOCK, 0, 1.0f, -1}, {DOOR_CLOSED, 0, 0.5f, -1},
        {DOOR_OPEN, 0, 0.99f, -1},
    };
    for (const auto& c : cases) {
        // State and multiplier are set as plain fields, so no scripts or other state effects come
        // into the lookup.
        d->doorState = c.state;
        f->SetAbilities(c.abilities);
        d->receivedDamageMultiplier = c.damageMultiplier;
        INTERACTIONMASTER* expected = c.expected < 0 ? nullptr : interactions[size_t(c.expected)];
        EXPECT_EQ(d->GetInteractionFor(f), expected) << c.state << " " << c.abilities << " " << c.damageMultiplier;
    }
    d->doorState = DOOR_CLOSED;
    d->receivedDamageMultiplier = 1.0f;
    // With this state and multiplier the first row got the open interaction, so the running block
    // timer alone is what withholds it.
    d->interactionBlockTimer = 1.0f;
    EXPECT_EQ(d->GetInteractionFor(f), nullptr);
}

TEST_F(Doors, DoorsAreAlwaysPlatformsAndIndestructible)
{
    DOOR* d = Door("door");
    // The setter has no effect on a door, and the attribute path below must not get around that.
    d->SetCanBePlatform(false);
    EXPECT_TRUE(d->GetCanBePlatform());
    const ATTINFO* row = d->FindAttribute("CanBePlatform", -1);
    ASSERT_NE(row, nullptr);
    SRESULT off;
    off.SetBool(false);
    d->SetAttribute(*row, off, 0);
    EXPECT_TRUE(d->GetCanBePlatform());
    EXPECT_TRUE(d->GetIndestructible());
    EXPECT_EQ(d->activation, ACTIVATION_MANUALLY); // set by the test after creation
    // Make alone does not touch the activation, so this shows the value a door is created with.
    EXPECT_EQ(Make<DOOR>("fresh")->activation, ACTIVATION_ONSTART);
    EXPECT_STREQ(d->GetActorTypeName(), "DOOR");
}

} // namespace
