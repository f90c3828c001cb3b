// The shooter's animation calls on the recording boned model (cycles, an action then a cycle,
// blend blocks, the upper-body layer, jitter) and the reading of move and aim input.
#include "DestructibleWorld.h"
#include "../animation/RecordingModels.h"
#include "animation/BonedModel.h"
#include "core/interfaces/IInput.h"
#include "game/common/GameProfiles.h"
#include "game/characters/Shooter.h"
#include "game/characters/ShooterInput.h"
#include "gui/input/Input.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// Drives a shooter through its animation, input and device-binding calls and compares what comes
// out with exact expected values. A scripted input source and a stub session stand in for the real
// devices and profiles, and a fixture makes shooters whose boned model records the calls it
// receives. The animation tests call a play method, step time if needed, then drain the recorded
// calls as text. The input tests fill the scripted values and read a vector back. The fake input
// is installed globally, so it must be set before a shooter reads input and cleared before the
// fixture goes away.
struct FAKEINPUT : SHOOTERINPUT {
    float CommandValue(int32_t player, const char* name) override
    {
        // The key is the player number joined to the command name, as in "1input/right", so a
        // value set for one player is not seen by another. A command not in the map reads as 0.
        auto it = values.find(std::to_string(player) + name);
        return it == values.end() ? 0.0f : it->second;
    }
    int32_t KeyboardMousePlayer() override { return keyboardPlayer; }
    bool MouseAim() override { return mouseAim; }
    VECTOR2 MousePosition() override { return mouse; }
    bool WorldToScreen(const VECTOR3& p, VECTOR2& out) override
    {
        // Points are kept so a test can check what was projected. The mapping is 10 pixels per
        // unit around (400, 300), with z going up the screen and height ignored: (2, 1.5, 3) lands
        // on (420, 270).
        projected.push_back(p);
        out = VECTOR2(p.x * 10.0f + 400.0f, 300.0f - p.z * 10.0f);
        return true;
    }
    std::map<std::string, float> values;
    int32_t keyboardPlayer = -1;
    bool mouseAim = false;
    VECTOR2 mouse;
    std::vector<VECTOR3> projected;
};

// A session with this machine's player and the others' players.
struct SESSIONPROFILES : GAMEPROFILES {
    bool Exists(int32_t slot) const override { return slot >= 0 && slot < kPlayers; }
    bool IsRemote(int32_t slot) const override { return slot == remoteSlot; }
    PROFILERECORD* Record(int32_t) override { return nullptr; }
    bool Write(int32_t) override { return false; }
    bool Read(int32_t) override { return false; }
    int32_t ReadState(int32_t) const override { return 0; }
    int32_t WriteState(int32_t) const override { return 0; }
    int32_t CheckAchievement(int32_t, int32_t) const override { return 0; }
    bool WinAchievement(int32_t, ACHIEVEMENT) override { return false; }
    bool GetLevelStats(int32_t, int32_t, float[STATS_COUNT]) const override { return false; }
    std::u16string Name(int32_t) const override { return {}; }
    void SetVolumes(int32_t, float, float) override {}
    bool InNetworkSession() const override { return online; }
    // The remote slot has no device here, and other slots report device 2. With remoteSlot at -1,
    // no valid slot is remote.
    int32_t InputDevice(int32_t slot) const override { return slot == remoteSlot ? -1 : 2; }
    std::u16string PeerProfileName(int32_t) const override { return {}; }
    bool online = false;
    int32_t remoteSlot = -1;
};

struct ShooterAnimation : ::testing::Test, DESTRUCTIBLEWORLD {
    ShooterAnimation()
    {
        skinned = new RECORDINGBONEDMANAGER();
        skinned->hasTemplateFile = true;
        registry->AddManager(skinned, "BONEDMODEL", 0x10);
        skinned->CreateAndAddMaster("body");
        SetShooterInput(&input);
        errors.Take();
    }
    // The installed pointer refers to a member of this fixture, so it is withdrawn before that
    // member is destroyed.
    ~ShooterAnimation() override { SetShooterInput(nullptr); }
    // The model is named before the shooter is activated. Passing false leaves slot 0 without one,
    // and then Model() gives null and Calls() must not be used.
    SHOOTER* Make(const char* name, bool model = true)
    {
        auto* s = MakeActor<SHOOTER>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        if (model)
            s->SetResources(0, LITESTRING("BNMD:body"));
        s->SetActive(true);
        return s;
    }
    static RECORDINGBONEDMODEL* Model(SHOOTER* s) { return dynamic_cast<RECORDINGBONEDMODEL*>(s->GetResourceInSlot(0)); }
    // Reading also empties the record, so each call returns just the plays made since the last
    // one.
    std::vector<std::string> Calls(SHOOTER* s)
    {
        // The plays, without the length queries.
        std::vector<std::string> calls;
        for (const std::string& c : Model(s)->animCalls)
            if (c.rfind("length(", 0) != 0)
                calls.push_back(c);
        Model(s)->animCalls.clear();
        return calls;
    }
    // Game time and the shooter's tick advance by the same dt, while the stamp rises by 1 so that
    // no two ticks share one.
    void Step(SHOOTER* s, float dt)
    {
        kernel.gameTime += dt;
        stamp += 1.0f;
        s->Tick(dt, stamp);
    }
    using CALLS = std::vector<std::string>;
    BONEDMODELMANAGER* skinned = nullptr;
    FAKEINPUT input;
    float stamp = 0.0f;
};

TEST_F(ShooterAnimation, CyclesRestartOnlyWhenBlendedOrNew)
{
    SHOOTER* s = Make("s");
    ASSERT_NE(Model(s), nullptr);
    Model(s)->scriptedLength = 0.8f;
    // A new shooter starts with blends blocked; a negative time lifts the block, or the 0.2 blend
    // below would come out as a plain play.
    s->blendBlockTime = -1.0f;
    s->PlayCycle("walk", 0.0f);
    // The first number after the name, or after the blend time in a blend, is 1 for a cycle and 0
    // for an action.
    EXPECT_EQ(Calls(s), (CALLS{"play(walk,1,1,0,0,)"}));
    EXPECT_EQ(s->actionTimeLeft, 0.8f);
    // Asking for the cycle already running, without a blend, sends nothing to the model; the same
    // request with a blend time does send it again.
    s->PlayCycle("walk", 0.0f);
    EXPECT_TRUE(Calls(s).empty());
    s->PlayCycle("walk", 0.2f);
    EXPECT_EQ(Calls(s), (CALLS{"blend(walk,0.2,1,1,0,0,)"}));
    s->PlayCycle("run", 0.0f);
    EXPECT_EQ(Calls(s), (CALLS{"play(run,1,1,0,0,)"}));
    s->PlayAction("shoot", 0.3f);
    EXPECT_EQ(Calls(s), (CALLS{"blend(shoot,0.3,0,1,0,0,)"}));
    EXPECT_STREQ(s->currentAnimation.CStr(), "shoot");

    // Without a boned model nothing happens and the time left stays.
    SHOOTER* bare = Make("bare", false);
    bare->actionTimeLeft = 3.0f;
    bare->PlayAction("shoot", 0.0f);
    bare->PlayCycle("walk", 0.0f);
    EXPECT_EQ(bare->actionTimeLeft, 3.0f);
    EXPECT_TRUE(bare->currentAnimation.Empty());
}

TEST_F(ShooterAnimation, ActionThenCycleStartsTheCycleOnceTheActionRanOut)
{
    SHOOTER* s = Make("s");
    Model(s)->scriptedLength = 1.0f;
    kernel.gameTime = 5.0f;
    Step(s, 0.5f); // the blend block from creation has run out
    Calls(s);
    s->PlayActionThenCycle("attack", "idle", 0.25f, 0.4f);
    EXPECT_EQ(Calls(s), (CALLS{"blend(attack,0.25,0,1,0,0,)"}));
    // The start is set back by the cycle's blend time, not the action's: 5.5 - 0.4 = 5.1.
    EXPECT_FLOAT_EQ(s->animationStartTime, kernel.gameTime - 0.4f);
    int steps = 0;
    CALLS calls;
    // The limit of 20 steps ends the loop even if the cycle never starts.
    while (calls.empty() && steps < 20) {
        Step(s, 0.3f);
        ++steps;
        calls = Calls(s);
    }
    EXPECT_EQ(calls, (CALLS{"blend(idle,0.4,1,1,0,0,)"}));
    // 1.0 - 0.3 x 4 < 0: the fourth step.
    EXPECT_EQ(steps, 4);
    EXPECT_STREQ(s->currentAnimation.CStr(), "idle");
    EXPECT_TRUE(s->pendingCycle.Empty());
    // Starting the cycle sets the time left anew, from the cycle's own length.
    EXPECT_FLOAT_EQ(s->actionTimeLeft, 1.0f);
}

TEST_F(ShooterAnimation, BlendBlocksHoldUntilTheTimeFallsBelowZero)
{
    SHOOTER* s = Make("s");
    Model(s)->scriptedLength = 1.0f;
    s->BlockBlends(0.5f);
    for (int i = 0; i < 5; ++i) {
        s->PlayAction("hit", 0.2f);
        // A blocked blend is not dropped but becomes a plain play. Unlike a cycle, the same action
        // is sent again on each request.
        EXPECT_EQ(Calls(s), (CALLS{"play(hit,0,1,0,0,)"})) << i;
        Step(s, 0.1f);
    }
    // Five steps of 0.1 bring 0.5 to about 0, give or take rounding; this small extra step puts it
    // clearly below.
    Step(s, 0.01f);
    s->PlayAction("hit", 0.2f);
    EXPECT_EQ(Calls(s), (CALLS{"blend(hit,0.2,0,1,0,0,)"}));
    // 0 still blocks until a step takes it below 0.
    s->BlockBlends(0.0f);
    s->PlayCycle("walk", 0.2f);
    EXPECT_EQ(Calls(s), (CALLS{"play(walk,1,1,0,0,)"}));
    Step(s, 0.01f);
    s->PlayCycle("walk", 0.2f);
    EXPECT_EQ(Calls(s), (CALLS{"blend(walk,0.2,1,1,0,0,)"}));
}

TEST_F(ShooterAnimation, UpperBodyLayerUsesItsMask)
{
    SHOOTER* s = Make("s");
    // This is the id the model hands back for a play; the shooter keeps it for the upper-body
    // cycle, and -1 means there is none.
    Model(s)->scriptedPlayId = 5;
    s->PlayUpperBodyCycle("aim", 0.2f);
    EXPECT_EQ(s->upperBodyId, 5);
    s->PlayUpperBodyAction("reload", 0.1f);
    // Upper-body calls carry the UPPER mask, where whole-body ones leave it empty. The action is
    // added over the cycle instead of being blended in its place.
    EXPECT_EQ(Calls(s), (CALLS{"blend(aim,0.2,1,1,0,1,UPPER)", "add(reload,0.1,0,1,0,1,1,0.1,UPPER)"}));
    s->StopUpperBodyCycle(0.3f);
    EXPECT_EQ(s->upperBodyId, -1);
}

TEST_F(ShooterAnimation, JitterStaysWithinItsRangeAndFollowsTheGenerator)
{
    SHOOTER* s = Make("s");
    BONEDMODELRESOURCE* model = Model(s);
    // The offset is set before FindBonedModel, and each jitter below is measured from it, so the
    // shifts don't build up over the 50 rounds.
    model->SetOffsetPosition(VECTOR3(0.5f, 1.0f, -0.25f));
    s->FindBonedModel();
    SeedRandom(1);
    // A local copy of the generator runs in step with the real one from the same seed. The first
    // draw from 1 is 2745024 >> 16 = 41, which gives x = 41 / 32767 * 0.08 - 0.04, about -0.0399.
    uint32_t state = 1;
    const auto next = [&state] {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    };
    for (int i = 0; i < 50; ++i) {
        s->JitterModel();
        // Each jitter takes exactly two draws, x before z; swapping them or drawing once more
        // would put every later round out of step.
        const float x = float(next()) / 32767.0f * 0.08f - 0.04f;
        const float z = float(next()) / 32767.0f * 0.08f - 0.04f;
        const VECTOR3 o = model->offsetPosition;
        ASSERT_FLOAT_EQ(o.x, 0.5f + x) << i;
        ASSERT_EQ(o.y, 1.0f);
        ASSERT_FLOAT_EQ(o.z, -0.25f + z) << i;
        ASSERT_LE(std::fabs(o.x - 0.5f), 0.04f + 1e-6f);
        ASSERT_LE(std::fabs(o.z + 0.25f), 0.04f + 1e-6f);
    }
}

TEST_F(ShooterAnimation, MoveInputTakesTheSecondSetOnlyWhenTheFirstIsZero)
{
    SHOOTER* s = Make("s");
    struct CASE {
        std::map<std::string, float> values;
        VECTOR3 move;
    };
    // In the second row right and left cancel to 0, so the second set decides and gives -800. In
    // the third, down's 100 is enough to shut out up2's 600. The last row sets another player's
    // key, which must not count.
    const CASE cases[] = {
        {{{"1input/right", 1000}, {"1input/left2", 1000}}, {1000, 0, 0}},
        {{{"1input/right", 300}, {"1input/left", 300}, {"1input/left2", 800}}, {-800, 0, 0}},
        {{{"1input/up2", 600}, {"1input/down", 100}}, {0, 0, -100}},
        {{{"1input/up2", 600}}, {0, 0, 600}},
        {{{"0input/up", 600}}, {0, 0, 0}},
    };
    for (const CASE& c : cases) {
        input.values = c.values;
        VECTOR3 move;
        s->ReadMoveInput(1, move);
        EXPECT_EQ(move, c.move);
    }
}

TEST_F(ShooterAnimation, AimFromKeysOrTheMouse)
{
    SHOOTER* s = Make("s");
    s->SetPos(VECTOR3(2, 0, 3));
    input.values = {{"2input/aimright", 700}, {"2input/aimdown", 200}};
    VECTOR3 aim;
    s->ReadAimInput(2, aim);
    // Up is positive z, so aiming down by 200 gives -200.
    EXPECT_EQ(aim, VECTOR3(700, 0, -200));
    // The keyboard-and-mouse player without mouse aiming: zero, keys or not.
    input.keyboardPlayer = 2;
    s->ReadAimInput(2, aim);
    EXPECT_EQ(aim, VECTOR3());
    // With it: the direction from the point 1.5 above the shooter to the mouse on the screen.
    input.mouseAim = true;
    input.mouse = VECTOR2(450.0f, 200.0f);
    s->ReadAimInput(2, aim);
    // Just one point was projected, so the two earlier reads did not go through the screen.
    ASSERT_EQ(input.projected.size(), 1u);
    EXPECT_EQ(input.projected[0], VECTOR3(2, 1.5f, 3));
    // The point is at (420, 270); the mouse 30 right and 70 up.
    const float l = std::sqrt(30.0f * 30.0f + 70.0f * 70.0f);
    // Screen y grows downwards, so 270 - 200 = 70 counts as positive z. The direction is scaled to
    // length 1000: with l about 76.16, x is about 393.9 and z about 919.1.
    EXPECT_NEAR(aim.x, 30.0f / l * 1000.0f, 1e-3f);
    EXPECT_EQ(aim.y, 0.0f);
    EXPECT_NEAR(aim.z, 70.0f / l * 1000.0f, 1e-3f);
    // The mouse right on the point gives no direction.
    input.mouse = VECTOR2(420.0f, 270.0f);
    s->ReadAimInput(2, aim);
    EXPECT_EQ(aim, VECTOR3());
}

TEST_F(ShooterAnimation, PlayerSlotsBindTheirInputDevice)
{
    // This local hides the fixture's scripted input: here the input layer's real device bindings
    // are under test.
    INPUT input;
    IINPUT* savedInput = g_Input;
    g_Input = &input;
    SESSIONPROFILES profiles;
    SetGameProfiles(&profiles);
    SHOOTER* s = Make("s", false);
    struct CASE {
        const char* what;
        bool online, ai;
        int32_t slot, remoteSlot;
        int32_t device;       // the shooter's afterwards
        int32_t slotDevice;   // the input layer's first device of the slot afterwards
    };
    // Before each case the slot holds device 5 (with 1 bound to slot 0).
    const CASE cases[] = {
        {"local: the device the slot holds", false, false, 1, -1, 5, 5},
        {"computer player: none, bindings kept", false, true, 1, -1, -1, 5},
        {"online, another machine's: none, unbound", true, false, 1, 1, -1, -1},
        {"online, this machine's: rebound to its device", true, false, 1, 0, 2, 2},
        {"online, this machine's in slot 0: added", true, false, 0, 3, 2, 1},
        {"online computer player", true, true, 1, -1, -1, 5},
    };
    for (const CASE& c : cases) {
        // The cases share one input layer and one shooter, so both slots are reset each time, or
        // one case's bindings would carry over into the next.
        input.ClearPlayerDevices(0);
        input.ClearPlayerDevices(1);
        input.SetInputDeviceForPlayerSlot(0, 1);
        input.SetInputDeviceForPlayerSlot(1, 5);
        profiles.online = c.online;
        profiles.remoteSlot = c.remoteSlot;
        // The flag is set before the binding because the outcome depends on it.
        s->SetAIControlled(c.ai);
        s->BindPlayerSlot(c.slot);
        EXPECT_EQ(s->playerSlot, c.slot) << c.what;
        EXPECT_EQ(s->inputDevice, c.device) << c.what;
        // The slot's first device can differ from the shooter's. In the "added" case slot 0 keeps
        // device 1 in front while the shooter takes 2; in the "rebound" case 2 replaces 5.
        EXPECT_EQ(input.GetPlayerDevice(c.slot), c.slotDevice) << c.what;
    }
    // Both globals point at locals of this test, so they are put back before those go out of
    // scope.
    SetGameProfiles(nullptr);
    g_Input = savedInput;
}

} // namespace
