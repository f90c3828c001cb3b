// Registering the animation template's class before its parent: reported, and registration
// goes on. A program of its own, so that nothing has registered the engine's classes yet.
#include "../core/ErrorCapture.h"

#include "animation/AnimationMaster.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/RunnerRegistry.h"

#include <gtest/gtest.h>

using namespace vossik;

TEST(AnimationTemplateRegistration, BeforeItsParentIsReportedAndGoesOn)
{
    ASSERT_EQ(runner::RESOURCEMASTER.id, kUndefinedClassId);
    ERRORCAPTURE errors;
    ResetRunnerRegistry();
    ASSERT_TRUE(RegisterRunner(ANIMATIONMASTER::s_runner));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"ANIMATIONMASTER::CMD_init> father type of ANIMATIONMASTER should "
                                                      "be defined before (or is incorrectly defined)!"});
    const int32_t early = ANIMATIONMASTER::s_runner.id;
    EXPECT_STREQ(RunnerTypeName(early), "ANIMATIONMASTER");
    EXPECT_STREQ(RunnerDisplayName(early), "Animations Template");
    EXPECT_EQ(RunnerParentId(early), kUndefinedClassId);
    EXPECT_NE(FindAttributeRow(early, "CrouchRunLeftBack"), nullptr) << "its keys are in place";

    // In the usual order the parent is known and nothing is reported.
    LoadRunnersInformation();
    RegisterAnimationTemplateClasses();
    EXPECT_TRUE(errors.Take().empty());
    const int32_t id = ANIMATIONMASTER::s_runner.id;
    EXPECT_EQ(RunnerParentId(id), runner::RESOURCEMASTER.id);
    EXPECT_STREQ(RunnerDisplayName(id), "Animations Template");
    const int32_t count = g_RunnerRegistry.count;
    RegisterAnimationTemplateClasses();
    EXPECT_EQ(g_RunnerRegistry.count, count) << "a second run of the callback registers nothing again";
    EXPECT_EQ(ANIMATIONMASTER::s_runner.id, id);
}
