// The level's look each frame: the blur target's focus planes, the planes of a level without
// one, the infrared timer's values, the commands that set both, and the blur target itself.
#include "LevelActorWorld.h"

#include "core/interfaces/IRenderer.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "game/look/Zuzarovazu.h"
#include "game/cameras/BlurTarget.h"
#include "game/level/Level.h"

#include <gtest/gtest.h>

namespace vossik_test {
namespace {

// Checks what ApplyLevelPostProcess writes into the game's levelValues. A test places actors,
// changes state through script commands or direct calls, applies, and then reads the stored
// result, so a change has to come before the apply it is meant to affect. The fixture puts its own
// renderer into g_Renderer, and focus distances are measured from that renderer's current camera.
// Both pointers lead to objects that die with the test, so the destructor takes them back first.
struct PostProcessTest : ::testing::Test {
    PostProcessTest()
    {
        savedRenderer = g_Renderer;
        g_Renderer = &renderer;
        renderer.SetCurrentRenderCamera(&camera);
    }
    ~PostProcessTest() override
    {
        // Members are destroyed in reverse order, camera before renderer, so the pointer is
        // cleared while both still exist.
        renderer.SetCurrentRenderCamera(nullptr);
        g_Renderer = savedRenderer;
    }
    // Runs a script command by looking up its row for the game's type and calling it as a Lua
    // caller would. An unknown name marks the test as failed and returns the untouched default
    // result instead of dereferencing a null row.
    SRESULT GameCommand(const char* name, SRESULT arg)
    {
        SRESULT result;
        const CMDINFO* row = FindCommand(world.game.GetTypeId(), name);
        if (!row) {
            ADD_FAILURE() << "no command " << name;
            return result;
        }
        // The command's own name takes slot 0 and the real argument slot 1, so the count passed
        // below is 2 even for a one-argument command.
        std::vector<SRESULT> args(2);
        args[0].SetString(name);
        args[1] = arg;
        world.game.RunCommand(result, *row, CMDARGS(args.data(), 2, kScriptTypeLua, SAFEID()));
        return result;
    }
    static SRESULT Text(const char* s)
    {
        SRESULT r;
        r.SetString(s);
        return r;
    }
    const VECTOR4& Planes() const { return world.game.levelValues.focusPlanes; }

    LEVELACTORWORLD world;
    ZUZAROVAZU renderer;
    CAMERA camera;
    IRENDERER* savedRenderer = nullptr;
};

// Order is outer near, inner near, inner far, outer far: sharp between y and z, fully blurred
// before x and beyond w.
void ExpectPlanes(const VECTOR4& got, float a, float b, float c, float d)
{
    EXPECT_FLOAT_EQ(got.x, a);
    EXPECT_FLOAT_EQ(got.y, b);
    EXPECT_FLOAT_EQ(got.z, c);
    EXPECT_FLOAT_EQ(got.w, d);
}

TEST_F(PostProcessTest, FocusPlanesSurroundTheBlurTargetElseCoverTheWholeView)
{
    // A level must exist, since ApplyLevelPostProcess returns false without one.
    world.Make<LEVEL>("level");
    camera.SetPos(VECTOR3(1.0f, 2.0f, 3.0f));
    BLURTARGET* target = world.Make<BLURTARGET>("focus");
    target->SetPos(VECTOR3(1.0f, 2.0f, 15.0f)); // 12 units ahead

    // No blur target yet: sharp from the camera to 10000, blurred 5 units outside.
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    // These are distances from the camera, not world positions: the camera stands at (1, 2, 3),
    // yet the near planes are 0 and 0 - 5.
    ExpectPlanes(Planes(), -5.0f, 0.0f, 10000.0f, 10005.0f);

    EXPECT_TRUE(GameCommand("SetBlurTarget", Text("focus")).GetBool());
    target->SetFocusRadius(10.0f);
    target->SetUnFocusRadius(30.0f);
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    // Distance 12 with radii 10 and 30: 12 - 30 = -18, 12 - 10 = 2, 12 + 10 = 22, 12 + 30 = 42. A
    // plane behind the camera stays negative and is not clamped to 0.
    ExpectPlanes(Planes(), -18.0f, 2.0f, 22.0f, 42.0f);

    // Defaults at 20 units; the camera in use is the one rendering.
    BLURTARGET* other = world.Make<BLURTARGET>("far");
    CAMERA near;
    near.SetPos(VECTOR3(0.0f, 0.0f, 0.0f));
    // This offset runs along y where the first ran along z, and both count in full, so the plain
    // distance matters and not the view direction.
    other->SetPos(VECTOR3(0.0f, 20.0f, 0.0f));
    renderer.SetCurrentRenderCamera(&near);
    world.game.SetBlurTargetByName("far");
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    ExpectPlanes(Planes(), -10.0f, 10.0f, 30.0f, 50.0f);

    // Radii stored as given: the inner planes then lie outside the outer ones.
    other->SetFocusRadius(40.0f);
    EXPECT_FLOAT_EQ(other->GetFocusRadius(), 40.0f);
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    // Still 20 units away: the inner planes become 20 - 40 = -20 and 20 + 40 = 60, while the outer
    // ones keep -10 and 50 from the radius of 30.
    ExpectPlanes(Planes(), -10.0f, -20.0f, 60.0f, 50.0f);

    // An unknown name clears the target; so does the target going away.
    GameCommand("SetBlurTarget", Text("nobody"));
    EXPECT_FALSE(world.game.blurTarget.IsSet());
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    ExpectPlanes(Planes(), -5.0f, 0.0f, 10000.0f, 10005.0f);
    // The target is set again first, so that the fallback below comes from the removal and not
    // from the unknown name before it.
    world.game.SetBlurTargetByName("far");
    world.scene.RemoveActor(other);
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    ExpectPlanes(Planes(), -5.0f, 0.0f, 10000.0f, 10005.0f);

    // A named actor that is no blur target gives the planes of no target.
    world.game.SetBlurTargetByName("level");
    ASSERT_TRUE(world.game.ApplyLevelPostProcess());
    ExpectPlanes(Planes(), -5.0f, 0.0f, 10000.0f, 10005.0f);
}

TEST_F(PostProcessTest, InfraredEffectRunsOnTheTimerThroughTheCommand)
{
    LEVEL* level = world.Make<LEVEL>("level");
    // Normal and infrared values differ in each pair, so the result shows which one was picked.
    level->bloomFactor = 1.0f;
    level->irBloomFactor = 3.0f;
    level->noiseFactor = 0.125f;
    level->irNoiseFactor = 0.5f;
    level->focusBlurFactor = 0.25f;
    // The positive time comes first, so 0 and -1 must each replace an earlier value and bring the
    // normal factors back. The timer keeps even -1 as given.
    for (float seconds : {2.0f, 0.0f, -1.0f}) {
        SCOPED_TRACE(seconds);
        SRESULT arg;
        arg.SetFloat(seconds);
        EXPECT_TRUE(GameCommand("StartIrEffect", arg).GetBool());
        EXPECT_FLOAT_EQ(world.game.irTimer, seconds);
        ASSERT_TRUE(world.game.ApplyLevelPostProcess());
        const bool on = seconds > 0.0f;
        EXPECT_FLOAT_EQ(world.game.levelValues.bloomFactor, on ? 3.0f : 1.0f);
        EXPECT_FLOAT_EQ(world.game.levelValues.noiseFactor, on ? 0.5f : 0.125f);
        // The focus blur factor is the same with the effect on or off.
        EXPECT_FLOAT_EQ(world.game.levelValues.focusBlurFactor, 0.25f);
    }
}

TEST_F(PostProcessTest, WithoutALevelNothingIsWritten)
{
    // Marker values that a stray write would change, in the game's values here and in the
    // renderer's below.
    world.game.levelValues.bloomFactor = 7.0f;
    renderer.SetFocusBlurValues(VECTOR4(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_FALSE(world.game.ApplyLevelPostProcess());
    EXPECT_FLOAT_EQ(world.game.levelValues.bloomFactor, 7.0f);
    ExpectPlanes(renderer.GetFocusBlurValues(), 1.0f, 2.0f, 3.0f, 4.0f);
    ExpectPlanes(Planes(), 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(PostProcessTest, BlurTargetHasItsRadiiUnitBoxAndCopies)
{
    BLURTARGET* target = world.Make<BLURTARGET>("t");
    EXPECT_FLOAT_EQ(target->GetFocusRadius(), 10.0f);
    EXPECT_FLOAT_EQ(target->GetUnFocusRadius(), 30.0f);
    EXPECT_EQ(target->GetBoundingBoxMode(), BOXMODE_MANUALLY);
    EXPECT_EQ(target->GetBoundingBoxMin(), VECTOR3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(target->GetBoundingBoxMax(), VECTOR3(0.5f, 0.5f, 0.5f));
    EXPECT_STREQ(target->GetTypeName(), "BLURTARGET");
    EXPECT_STREQ(RunnerDisplayName(target->GetTypeId()), "Blur Target");

    // Through the attribute table, then copied.
    const ATTINFO* focus = FindAttributeRow(target->GetTypeId(), "FocusRadius");
    const ATTINFO* unfocus = FindAttributeRow(target->GetTypeId(), "UnFocusRadius");
    // Both rows are dereferenced below, so a missing one has to end the test here.
    ASSERT_NE(focus, nullptr);
    ASSERT_NE(unfocus, nullptr);
    SRESULT v;
    // 4 and 8 differ from the default radii 10 and 30, so a copy that kept its defaults would fail
    // the checks below.
    v.SetFloat(4.0f);
    target->SetAttribute(*focus, v, 0);
    v.SetFloat(8.0f);
    target->SetAttribute(*unfocus, v, 0);
    target->SetPos(VECTOR3(3.0f, 0.0f, 0.0f));
    BLURTARGET* copy = world.Make<BLURTARGET>("copy");
    ASSERT_TRUE(copy->CopyFrom(target));
    EXPECT_FLOAT_EQ(copy->GetFocusRadius(), 4.0f);
    EXPECT_FLOAT_EQ(copy->GetUnFocusRadius(), 8.0f);
    EXPECT_EQ(copy->GetPos(), VECTOR3(3.0f, 0.0f, 0.0f));
}

} // namespace
} // namespace vossik_test
