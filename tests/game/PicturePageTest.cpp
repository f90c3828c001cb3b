// Picture pages: the template's keys, step table, copy and precache; the player's framing,
// timeline, fast-forward, skip, dialog limit, page change and end; the speech balloons.
#include "CinematicWorld.h"

#include "game/cinematic/PageBalloons.h"
#include "render/meshes/DecalManager.h"
#include "render/shaders/ShaderManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace vossik;
using namespace cinematictest;

namespace {

// The player is a reference to one obtained from PicturePagePlayer, not an object of the fixture.
// The world is a base class, so it is fully built before that reference is taken.
struct PicturePage : ::testing::Test, CINEMATICWORLD {
    PICTUREPAGEPLAYER& player = PicturePagePlayer();
    // The page has to be set before Play, which reports an error without one. The script is looked
    // up with no check, so it must already exist; without a script name the player gets an empty
    // id.
    void Start(const char* name, const char* script = nullptr)
    {
        player.SetPicturePageMaster(name);
        player.Play(script ? scripts->FindMaster(script)->id : SAFEID());
    }
    // Gives -1 when the page has no such text. That also passes a "less than 1" check, so a test
    // needs an exact comparison as well to notice a missing text.
    float Opacity(const char* text) { return Text(player, text) ? Text(player, text)->GetRelOpacity() : -1.0f; }
};

// ---- template ----

TEST_F(PicturePage, ANewPageReadsTheDefaultsAtAnyStep)
{
    PICTUREPAGEMASTER* p = static_cast<PICTUREPAGEMASTER*>(pages->CreateAndAddMaster("fresh"));
    EXPECT_EQ(p->StepCount(), 0u);
    // No step has been written, so the table is empty, and indexes inside the range, past it and
    // below zero must give the defaults instead of touching memory.
    for (int32_t i : {0, 5, 63, 127, 500, -3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p->GetBehavior(i), PAGE_END);
        EXPECT_EQ(p->GetWaitTime(i), 2.0f);
        EXPECT_EQ(p->GetStartTime(i), -1.0f);
        EXPECT_EQ(p->GetBlendTime(i), 1.0f);
        EXPECT_EQ(p->GetAnimation(i), PAGEANIM_BLEND);
        EXPECT_EQ(p->GetAnimationCtrlIdx(i), -1);
        EXPECT_FALSE(p->GetAnimationCtrlBalloon(i));
    }
    EXPECT_EQ(p->GetMaxDialogs(), 1);
    EXPECT_EQ(p->GetStartFrom(), -1);
    EXPECT_EQ(p->GetStartWait(), 1.0f);
    EXPECT_EQ(p->GetStartBlend(), 1.0f);
    EXPECT_EQ(p->GetEndBlend(), 1.0f);
    EXPECT_EQ(std::string(g_RunnerRegistry.displayName[p->GetTypeId()]), "PicturePage Animation");
    EXPECT_EQ(std::string(pages->GetTypeCode()), "PIAN");
}

TEST_F(PicturePage, AStepWriteGrowsTheTableToTheNextMultipleOfFour)
{
    PICTUREPAGEMASTER* p = static_cast<PICTUREPAGEMASTER*>(pages->CreateAndAddMaster("grow"));
    // Step 5 needs six entries, which rounds up to 8; the seven others read as defaults.
    SetText(p, "Behavior", 5, "FOCUSTO");
    EXPECT_EQ(p->StepCount(), 8u);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(p->GetBehavior(i), i == 5 ? PAGE_FOCUSTO : PAGE_END) << i;
    EXPECT_EQ(p->GetWaitTime(6), 2.0f);
    // Step 127 is the last one and brings the table to its full 128 entries. Values written before
    // the growth have to survive it.
    SetText(p, "AnimationCtrlIdx", 127, "4");
    EXPECT_EQ(p->StepCount(), 128u);
    EXPECT_EQ(p->GetBehavior(5), PAGE_FOCUSTO);
    EXPECT_EQ(p->GetAnimationCtrlIdx(127), 4);
    errors.Take();
    SRESULT v;
    v.SetInt(1);
    // One past the last step: the write is reported and refused, and the table does not grow.
    p->SetAttribute(*p->FindAttribute("Behavior", -1), v, 128);
    EXPECT_TRUE(Reported("out of range"));
    EXPECT_EQ(p->StepCount(), 128u);
}

TEST_F(PicturePage, CopyTakesPagesOnly)
{
    PICTUREPAGEMASTER* source = Page("source");
    source->SetNextPage(Text("other"));
    source->SetMaxDialogs(3);
    Async(source, 6, 2.0f, PAGEANIM_BLENDIN, 2);
    PICTUREPAGEMASTER* copy = static_cast<PICTUREPAGEMASTER*>(pages->CreateAndAddMaster("copy"));
    // Step 10 grows the copy to 12 entries first, so the 8 found after CopyFrom show that the
    // table is replaced and not merged.
    copy->SetBehavior(10, PAGE_WAIT);
    ASSERT_TRUE(copy->CopyFrom(source));
    EXPECT_EQ(copy->StepCount(), 8u);
    EXPECT_EQ(DumpKeys(copy), DumpKeys(source));

    GAMECONFIGMASTER* other = Config();
    const std::string before = DumpKeys(copy);
    // A template of another class is refused before anything is written, hence the comparison of
    // the full dump.
    EXPECT_FALSE(copy->CopyFrom(other));
    EXPECT_EQ(DumpKeys(copy), before);
}

// Two pages naming each other: each is precached once and the walk ends.
TEST_F(PicturePage, PrecacheFollowsALoopingChainOnceAndStampsTheMaterials)
{
    // A material is precached through the decal of its name.
    for (const char* m : {"art/scene", "cinematics/border.jpg", "cinematics/globes", "art/unused"}) {
        shaders->CreateAndAddMaster(m);
        decals->CreateAndAddMaster(m);
    }
    PictureTemplate("scenepic")->SetTexture(Tex("art/scene"));
    GUIGROUPMASTER* second = Group("page2");
    Entry(second, 0, "GPCT:scenepic", "img", VECTOR2(0.0f, 0.0f), VECTOR2(1.6f, 1.0f));
    PICTUREPAGEMASTER* a = Page("a");
    PICTUREPAGEMASTER* b = Page("b");
    a->SetNextPage(Text("b"));
    b->SetNextPage(Text("a"));
    b->SetPage(Text("page2"));
    // Only page a is asked. The scene texture is named here by page2 alone, which belongs to b, so
    // its stamp shows that the walk went through NextPage; b names a again, and the call still has
    // to return.
    a->Precache();
    EXPECT_TRUE(errors.Take().empty());
    for (const char* m : {"art/scene", "cinematics/border.jpg", "cinematics/globes"}) {
        SCOPED_TRACE(m);
        EXPECT_GE(decals->FindMaster(m)->copiesCreated, 1);
    }
    EXPECT_EQ(decals->FindMaster("art/unused")->copiesCreated, 0);
}

// ---- framing ----

TEST(PicturePageFrame, FitsTheFrameOrGivesTheNeutralViewForADegenerateOne)
{
    // NaN fails every ordered comparison, so a test such as width <= 0 alone would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Frames are left, top, right and bottom in image pixels, which is why {10, 10, 5, 20} has a
    // negative width. The expected numbers are fractions of the screen.
    struct ROW {
        const char* what;
        VECTOR2 image, picture;
        VECTOR4 frame;
        float scale, x, y, barW, barH, barX, barY;
    };
    // In the first row the picture is 1.6 wide, so the scale is 1 / 1.6 = 0.625. It is then 0.625
    // high, which leaves bars of (1 - 0.625) / 2 = 0.1875 centred 0.5 - 0.09375 = 0.40625 from the
    // middle. In the second the frame is 0.8 wide, giving 1.25, and its centre lies 0.4 and 0.25
    // from the picture's, times 1.25 = 0.5 and 0.3125.
    const ROW rows[] = {
        {"whole image", {1600, 1000}, {1.6f, 1}, {0, 0, 1600, 1000}, 0.625f, 0, 0, 0, 0.1875f, 0.5f, 0.40625f},
        {"top-left quarter", {1600, 1000}, {1.6f, 1}, {0, 0, 800, 500}, 1.25f, 0.5f, 0.3125f, 0, 0.1875f, 0.5f, 0.40625f},
        // A frame taller than the screen: bars left and right.
        {"tall", {1600, 1000}, {1.6f, 1}, {0, 0, 200, 1000}, 1.0f, 0.7f, 0, 0.4f, 0, 0.3f, 0.5f},
        {"zero width", {1600, 1000}, {1.6f, 1}, {0, 0, 0, 0}, 1, 0, 0, 0, 0, 0.5f, 0.5f},
        {"negative", {1600, 1000}, {1.6f, 1}, {10, 10, 5, 20}, 1, 0, 0, 0, 0, 0.5f, 0.5f},
        {"no image size", {0, 0}, {1.6f, 1}, {0, 0, 1600, 1000}, 1, 0, 0, 0, 0, 0.5f, 0.5f},
        {"NaN frame", {1600, 1000}, {1.6f, 1}, {0, 0, nan, 1000}, 1, 0, 0, 0, 0, 0.5f, 0.5f},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        const auto v = PICTUREPAGEPLAYER::FrameFit(r.image, r.picture, r.frame);
        EXPECT_NEAR(v.scale.x, r.scale, 1e-5f);
        EXPECT_NEAR(v.scale.y, r.scale, 1e-5f);
        EXPECT_NEAR(v.position.x, r.x, 1e-5f);
        EXPECT_NEAR(v.position.y, r.y, 1e-5f);
        EXPECT_NEAR(v.barSize.x, r.barW, 1e-5f);
        EXPECT_NEAR(v.barSize.y, r.barH, 1e-5f);
        EXPECT_NEAR(v.barPos.x, r.barX, 1e-5f);
        EXPECT_NEAR(v.barPos.y, r.barY, 1e-5f);
    }
}

// ---- player ----

TEST_F(PicturePage, APageWithoutStepsEndsFadesToBlackAndStopsOnce)
{
    EndScript("after");
    PICTUREPAGEMASTER* p = Page("plain", 1.0f);
    p->SetEndBlend(2.0f);
    VERURE* game = StartGame();
    Start("plain", "after");
    ASSERT_TRUE(player.IsPlaying());
    ASSERT_NE(zider->cinematicLayer->group, nullptr);
    GUICONTROL* bar = Control(player.bars[0]);
    ASSERT_NE(bar, nullptr);
    // The bars and the scale are those of the "whole image" row above, now read from the live
    // controls.
    EXPECT_NEAR(bar->GetRelSize().y, 0.1875f, 1e-5f);
    EXPECT_NEAR(bar->GetRelScreenPos().y, 0.40625f, 1e-5f);
    EXPECT_NEAR(Control(player.displayed)->GetRelSize().x, 0.625f, 1e-5f);

    player.Update(0.5f);
    EXPECT_EQ(player.state, PAGE_WAIT);
    EXPECT_NEAR(Control(player.black)->GetRelOpacity(), 0.5f, 1e-5f); // StartBlend 1: half faded in
    player.Update(0.5f);
    EXPECT_EQ(player.state, PAGE_END);
    // The page counts as watched when its end step begins, not when the fade is over, and the
    // later stop does not count it again.
    EXPECT_EQ(game->cinematicsWatched, 1);
    player.Update(1.0f);
    EXPECT_NEAR(Control(player.black)->GetRelOpacity(), 0.5f, 1e-5f); // half way back to black
    EXPECT_TRUE(player.IsPlaying());
    // The script waits for the fade to finish: EndBlend is 2 and only one second of it has passed.
    EXPECT_TRUE(Ran().empty());
    player.Update(1.0f);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(zider->cinematicLayer->group, nullptr);
    EXPECT_EQ(Ran(), std::vector<std::string>{"ran after"});
    EXPECT_EQ(game->cinematicsWatched, 1);
    // Stopping again (as the network path does) runs nothing more.
    player.Stop();
    EXPECT_TRUE(Ran().empty());
}

TEST_F(PicturePage, FocusLastsBlendPlusWaitAndIsHalfwayAfterOneSecond)
{
    PICTUREPAGEMASTER* p = Page("focus", 1.0f);
    p->SetBehavior(0, PAGE_FOCUSTO);
    p->SetBlendTime(0, 2.0f);
    p->SetWaitTime(0, 3.0f);
    p->SetFrame(0, VECTOR4(0.0f, 0.0f, 800.0f, 500.0f));
    Start("focus");
    // This second uses up the start wait exactly, so the focus step begins with its full 2 + 3 = 5
    // seconds.
    player.Update(1.0f);
    ASSERT_EQ(player.state, PAGE_FOCUSTO);
    EXPECT_FLOAT_EQ(player.timeLeft, 5.0f);
    player.Update(1.0f);
    // An Update of zero moves no time but lays the view out for the time already reached. Without
    // it the controls would still show the moment before.
    player.Update(0.0f);
    // sin(pi/4)^2 = 0.5 of the way from 0.625 to 1.25, and from (0, 0) to (0.5, 0.3125).
    EXPECT_NEAR(Control(player.displayed)->GetRelSize().x, 0.9375f, 1e-5f);
    EXPECT_NEAR(Control(player.displayed)->GetRelScreenPos().x, 0.25f, 1e-5f);
    // The view follows the blend one step behind the clock.
    player.Update(3.8f);
    player.Update(0.0f);
    EXPECT_EQ(player.stepIndex, 0);
    EXPECT_NEAR(Control(player.displayed)->GetRelSize().x, 1.25f, 1e-5f);
    // Passes the 5 seconds. Step 1 was never written, so it reads as the default, PAGE_END.
    player.Update(0.25f);
    EXPECT_EQ(player.stepIndex, 1);
    EXPECT_EQ(player.state, PAGE_END);
}

// Every step leaves the displayed group and the bars at the view's values bit for bit: values
// written over them in between are put back (and the page's pictures follow), a view that stands
// still stays, and -0 is told from +0.
TEST_F(PicturePage, EachStepPutsTheViewBackBitForBit)
{
    // Compares the two floats as raw bits, because == calls -0 and +0 equal. It relies on VECTOR2
    // being just two floats, 8 bytes.
    auto bits = [](const VECTOR2& v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    PICTUREPAGEMASTER* p = Page("still", 0.0f);
    p->SetBehavior(0, PAGE_WAIT);
    p->SetBlendTime(0, 0.0f);
    p->SetWaitTime(0, 10.0f);
    p->SetStartFrame(VECTOR4(0.0f, 0.0f, 800.0f, 1000.0f)); // bars left and right
    Start("still");
    player.Update(0.5f);
    ASSERT_EQ(player.state, PAGE_WAIT);
    GUICONTROL* shown = Control(player.displayed);
    GUICONTROL* bar = Control(player.bars[2]);
    GUICONTROL* img = Text(player, "img");
    ASSERT_TRUE(shown && bar && img);
    // Absolute values of a picture inside the group, kept to show later that children follow when
    // the group is put back.
    const VECTOR2 imgAt = img->GetAbsScreenPos();
    const VECTOR2 imgSize = img->GetAbsSize();
    const VECTOR2 barSize = bar->GetRelSize();
    EXPECT_EQ(bits(shown->GetRelSize()), bits(player.current.scale));
    EXPECT_EQ(bits(shown->GetRelScreenPos()), bits(player.current.position));

    // Written over between steps: the next step puts the view back, and the page follows it.
    shown->SetRelSize(VECTOR2(3.0f, 3.0f));
    shown->SetRelScreenPos(VECTOR2(0.5f, -0.5f));
    bar->SetRelSize(VECTOR2(0.0f, 0.0f));
    bar->SetRelScreenPos(VECTOR2(9.0f, 9.0f));
    bar->SetRelZSort(-4);
    // Makes sure the overwrite really moved the picture; otherwise the checks after the next
    // Update would hold even if nothing had been restored.
    EXPECT_NE(img->GetAbsScreenPos().x, imgAt.x);
    player.Update(0.5f);
    EXPECT_EQ(bits(shown->GetRelSize()), bits(player.current.scale));
    EXPECT_EQ(bits(shown->GetRelScreenPos()), bits(player.current.position));
    EXPECT_EQ(bits(img->GetAbsScreenPos()), bits(imgAt));
    EXPECT_EQ(bits(img->GetAbsSize()), bits(imgSize));
    EXPECT_EQ(bits(bar->GetRelSize()), bits(barSize));
    EXPECT_EQ(bar->GetRelScreenPos().x, player.current.barPos.x + 0.15f);
    EXPECT_EQ(bar->GetRelZSort(), PICTUREPAGEPLAYER::kBarZSort);

    // Only the size written over: the position, already in place, stays.
    shown->SetRelSize(VECTOR2(2.0f, 2.0f));
    player.Update(0.5f);
    EXPECT_EQ(bits(shown->GetRelSize()), bits(player.current.scale));
    EXPECT_EQ(bits(img->GetAbsSize()), bits(imgSize));

    // A zero of the other sign is another value.
    player.current.position = VECTOR2(-0.0f, 0.0f);
    shown->SetRelScreenPos(VECTOR2(0.0f, -0.0f));
    player.Update(0.5f);
    // EXPECT_EQ on the floats would pass even if nothing had been written, since -0 == +0; only
    // the sign bit shows that the control was updated.
    EXPECT_TRUE(std::signbit(shown->GetRelScreenPos().x));
    EXPECT_FALSE(std::signbit(shown->GetRelScreenPos().y));
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(PicturePage, AThirdShownTextFadesTheOldestOutWhenTwoMayShow)
{
    PICTUREPAGEMASTER* p = Page("talk", 10.0f);
    // A limit of 1 still leaves two texts standing; the third is the one that pushes the oldest
    // out.
    p->SetMaxDialogs(1);
    Async(p, 0, 0.5f, PAGEANIM_BLENDIN, 1);
    Async(p, 1, 1.0f, PAGEANIM_BLENDIN, 2);
    Async(p, 2, 1.5f, PAGEANIM_BLENDIN, 3);
    Start("talk");
    player.Update(1.2f);
    ASSERT_EQ(player.shownDialogs.size(), 2u);
    EXPECT_TRUE(player.fadingDialogs.empty());
    // At 1.7 seconds the text due at 1.5 has appeared, so t0 moves from the shown list to the
    // fading one and t1 becomes the oldest shown.
    player.Update(0.5f);
    ASSERT_EQ(player.shownDialogs.size(), 2u);
    ASSERT_EQ(player.fadingDialogs.size(), 1u);
    GUICONTROL* oldest = Text(player, "t0");
    EXPECT_EQ(player.fadingDialogs[0], oldest->id);
    EXPECT_EQ(player.shownDialogs[0], Text(player, "t1")->id);
    ASSERT_EQ(oldest->BehaviorCount(), 1);
    // The fade is a behavior on the control, and Frame is what drives it here. After 0.25 + 0.26
    // seconds it has reached zero.
    Frame(0.25f);
    EXPECT_GT(oldest->GetRelOpacity(), 0.0f);
    EXPECT_LT(oldest->GetRelOpacity(), 1.0f);
    Frame(0.26f);
    EXPECT_EQ(oldest->GetRelOpacity(), 0.0f);
    // The finished fade leaves the list only at the player's next Update, not when the opacity
    // reaches zero.
    player.Update(0.1f);
    EXPECT_TRUE(player.fadingDialogs.empty());
}

TEST_F(PicturePage, ASkipStopsJustBeforeTheNextTextAndShowsTheShownOnes)
{
    PICTUREPAGEMASTER* p = Page("skip", 5.0f);
    // With 0 two texts can stay up together, as the last check shows, so 0 does not mean a limit
    // of no extra text.
    p->SetMaxDialogs(0);
    Async(p, 0, 0.5f, PAGEANIM_BLENDIN, 1, 4.0f);
    Async(p, 1, 2.0f, PAGEANIM_BLENDIN, 2);
    Async(p, 2, 1.5f, PAGEANIM_BLENDOUT, 3); // a fade-out is no stop for a skip
    Start("skip");
    player.Update(1.0f);
    Frame(0.5f);
    ASSERT_LT(Opacity("t0"), 1.0f);
    player.RequestSkip();
    player.Update(0.016f);
    // The next text is due at 2.0 and the skip lands 0.001 before it, so that it still appears in
    // the normal way. The fade-out at 1.5 is passed over.
    EXPECT_NEAR(player.playbackTime, 1.999f, 1e-5f);
    EXPECT_EQ(player.state, PAGE_WAIT);
    EXPECT_EQ(Opacity("t0"), 1.0f);
    // The running fade has to be removed as well, or it would overwrite the full opacity on the
    // next frame.
    EXPECT_EQ(Text(player, "t0")->BehaviorCount(), 0);
    EXPECT_EQ(player.shownDialogs.size(), 1u);
    EXPECT_FALSE(player.skipRequested);
    // 1.999 + 0.002 passes 2.0, so the second text comes up without another skip.
    player.Update(0.002f);
    EXPECT_EQ(player.shownDialogs.size(), 2u);
}

TEST_F(PicturePage, StepsBeforeStartFromRunFourTimesAsFast)
{
    PICTUREPAGEMASTER* p = Page("fast", 1.0f);
    for (int i = 0; i < 4; ++i) {
        p->SetBehavior(i, PAGE_WAIT);
        p->SetBlendTime(i, 0.0f);
        p->SetWaitTime(i, 1.0f);
    }
    p->SetStartFrom(3);
    Start("fast");
    // 0.5 runs as 2.0 seconds: one for the start wait and one for step 0, which leaves the player
    // at the very start of step 1.
    player.Update(0.5f);
    EXPECT_FLOAT_EQ(player.playbackTime, 2.0f);
    EXPECT_EQ(player.stepIndex, 1);
    // The rest of a fast-forwarded amount is dropped at the StartFrom step.
    player.Update(1.0f);
    EXPECT_FLOAT_EQ(player.playbackTime, 4.0f);
    EXPECT_EQ(player.stepIndex, 3);
    player.Update(0.5f);
    EXPECT_FLOAT_EQ(player.playbackTime, 4.5f);
}

// A step's control over blend 2 and wait 1, sampled with 2.5, 1.5 and 0.5 s of the step left.
TEST_F(PicturePage, StepControlsMoveAndFadeInTheirPhases)
{
    // The easing is e(t) = sin(t * pi / 2) squared, which gives about 0.146 at 0.25 and 0.854 at
    // 0.75.
    const float in1 = std::pow(std::sin(float(M_PI) / 8.0f), 2.0f);      // e(0.25)
    const float in3 = std::pow(std::sin(3.0f * float(M_PI) / 8.0f), 2.0f); // e(0.75)
    struct ROW {
        const char* what;
        int32_t animation;
        float x[3], opacity[3];
    };
    // The moves and the plain blend spend one second coming in, one holding and one going out. The
    // first sample is half way in, where the easing is 0.5: from -1 to 0 that is -0.5. The one-way
    // fades use the whole 2 seconds, so 0.5 and 1.5 seconds give e(0.25) and e(0.75), and the last
    // sample is past the blend.
    const ROW rows[] = {
        {"from left", PAGEANIM_FROMLEFT, {-0.5f, 0.0f, 0.5f}, {1, 1, 1}},
        {"from right", PAGEANIM_FROMRIGHT, {0.5f, 0.0f, -0.5f}, {1, 1, 1}},
        {"blend", PAGEANIM_BLEND, {0, 0, 0}, {0.5f, 1, 0.5f}},
        {"blend in", PAGEANIM_BLENDIN, {0, 0, 0}, {in1, in3, 1}},
        {"blend out", PAGEANIM_BLENDOUT, {0, 0, 0}, {1 - in1, 1 - in3, 0}},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        PICTUREPAGEMASTER* p = Page(r.what, 1.0f);
        p->SetBehavior(0, PAGE_WAIT);
        p->SetBlendTime(0, 2.0f);
        p->SetWaitTime(0, 1.0f);
        p->SetAnimation(0, r.animation);
        p->SetAnimationCtrlIdx(0, 1);
        Start(r.what);
        // Uses up the start wait of one second, so the samples below count from the beginning of
        // step 0.
        player.Update(1.0f);
        GUICONTROL* t0 = Text(player, "t0");
        ASSERT_NE(t0, nullptr);
        EXPECT_TRUE(t0->GetVisible());
        for (int k = 0; k < 3; ++k) {
            // The steps add up to 0.5, 1.5 and 2.5 seconds of the 3, one sample in the middle of
            // each phase.
            player.Update(k == 0 ? 0.5f : 1.0f);
            player.Update(0.0f);
            EXPECT_NEAR(t0->GetRelScreenPos().x, r.x[k], 1e-5f) << k;
            EXPECT_NEAR(t0->GetRelScreenPos().y, 0.0f, 1e-6f) << k;
            EXPECT_NEAR(t0->GetRelSize().x, 0.3f, 1e-6f) << k;
            EXPECT_NEAR(t0->GetRelOpacity(), r.opacity[k], 1e-5f) << k;
        }
    }
}

TEST_F(PicturePage, TheSkipHintFadesOutOverSevenSeconds)
{
    GUIGROUPMASTER* main = static_cast<GUIGROUPMASTER*>(groups->FindMaster("cinematics/shared/main"));
    // The hint is added to the shared group before Start, because the player builds its layer from
    // that group.
    Entry(main, 0, "GLBL:text", "skip", VECTOR2(0.4f, 0.4f), VECTOR2(0.2f, 0.1f));
    Page("hint", 10.0f);
    Start("hint");
    GUICONTROL* hint = zider->cinematicLayer->group->FindControl("skip");
    ASSERT_NE(hint, nullptr);
    // The fade is linear: 3.5 of 7 seconds leaves 0.5. By 8.5 seconds the opacity must have
    // stopped at exactly 0 and not gone below.
    player.Update(3.5f);
    EXPECT_NEAR(hint->GetRelOpacity(), 0.5f, 1e-6f);
    player.Update(5.0f);
    EXPECT_EQ(hint->GetRelOpacity(), 0.0f);
}

TEST_F(PicturePage, MissingPagesAndPicturesAreReported)
{
    player.SetPicturePageMaster("nowhere");
    EXPECT_TRUE(Reported("PICTUREPAGEPLAYER::SetPicturePageMaster> picture page 'nowhere' not found"));
    player.Play(SAFEID());
    EXPECT_TRUE(Reported("PICTUREPAGEPLAYER::Play> picture page is not set"));
    EXPECT_FALSE(player.IsPlaying());

    Group("bare");
    // This group has no "img" entry. That is reported but does not stop the page, which plays on
    // with a picture size of 0.5 by 1.
    Page("bare")->SetPage(Text("bare"));
    Start("bare");
    EXPECT_TRUE(Reported("PICTUREPAGEPLAYER::Play> img picture not found"));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.pictureSize.x, 0.5f);
    EXPECT_EQ(player.pictureSize.y, 1.0f);
}

TEST_F(PicturePage, PlayingAgainReplacesThePageAndBalloonGroups)
{
    Page("again", 1.0f);
    Start("again");
    const SAFEID oldTexts = player.texts, oldBalloons = player.balloons, shown = player.displayed;
    // The same page plays again without being set anew. The displayed group keeps its id, while
    // the texts and balloons are closed and built afresh.
    player.Play(SAFEID());
    EXPECT_EQ(player.displayed, shown);
    EXPECT_EQ(Control(oldTexts), nullptr);
    EXPECT_EQ(Control(oldBalloons), nullptr);
    int open = 0;
    // Child slots can be empty or hold controls already closed, so only live ones count. Two are
    // expected, the new texts and the new balloons; more would mean the old groups had stayed.
    for (GUICONTROL* c : Group(shown)->children)
        open += c && !c->Closed();
    EXPECT_EQ(open, 2);
}

TEST_F(PicturePage, AChangeCrossFadesTheOldPageWhileTheBarsEase)
{
    GUIGROUPMASTER* wide = Group("widepage");
    Entry(wide, 0, "GPCT:imgpic", "img", VECTOR2(0.0f, 0.0f), VECTOR2(1.6f, 1.0f));
    PICTUREPAGEMASTER* a = Page("first", 1.0f);
    a->SetBehavior(0, PAGE_CHANGEPAGE);
    a->SetBlendTime(0, 2.0f);
    a->SetNextPage(Text("second"));
    PICTUREPAGEMASTER* b = Page("second", 4.0f);
    b->SetPage(Text("widepage"));
    b->SetStartFrame(VECTOR4(0.0f, 0.0f, 1000.0f, 1000.0f)); // fills the picture exactly: no bars
    Start("first");
    const SAFEID old = player.displayed;
    player.Update(1.0f);
    ASSERT_EQ(player.state, PAGE_CHANGEPAGE);
    EXPECT_EQ(player.previousDisplayed, old);
    EXPECT_NE(player.displayed, old);
    // The blend of 2 from the page being left plus the start wait of 4 from the new one.
    EXPECT_FLOAT_EQ(player.timeLeft, 6.0f);
    // The id is taken while the old page is still up, to check that its texts stay with it during
    // the fade.
    const SAFEID oldTexts = Group(old)->FindControl("texts_control")->id;
    player.Update(1.0f);
    player.Update(0.0f);
    EXPECT_NEAR(Control(old)->GetRelOpacity(), 0.5f, 1e-5f);
    EXPECT_NE(Control(oldTexts), nullptr); // the old page fades out whole
    // Bars half way from 0.1875 to none.
    EXPECT_NEAR(Control(player.bars[0])->GetRelSize().y, 0.09375f, 1e-5f);
    // The two seconds of the blend are over, so the old group is closed and only the new page
    // remains.
    player.Update(1.0f);
    player.Update(0.0f);
    EXPECT_EQ(Control(old), nullptr);
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(PicturePage, AnUnknownNextPageIsReportedAndThePagePlaysOn)
{
    PICTUREPAGEMASTER* p = Page("lost", 1.0f);
    p->SetBehavior(0, PAGE_CHANGEPAGE);
    p->SetNextPage(Text("missing"));
    // Gives the player a step to go on to. Left at its default, step 1 would be the end, and the
    // test could not tell playing on from ending.
    p->SetBehavior(1, PAGE_WAIT);
    Start("lost");
    player.Update(1.0f);
    EXPECT_TRUE(Reported("PICTUREPAGEPLAYER::ChangePage> null new page"));
    player.Update(0.0f);
    EXPECT_EQ(player.stepIndex, 1);
    EXPECT_EQ(player.state, PAGE_WAIT);
    EXPECT_TRUE(player.IsPlaying());
}

// Pages of zero-length changes naming each other: each Update builds a bounded number of pages.
TEST_F(PicturePage, ZeroLengthPagesNamingEachOtherDoNotHoldTheFrame)
{
    for (const char* name : {"ping", "pong"}) {
        PICTUREPAGEMASTER* p = Page(name, 0.0f);
        p->SetBehavior(0, PAGE_CHANGEPAGE);
        p->SetBlendTime(0, 0.0f);
        // The second letter tells the names apart: "ping" has an i and gets "pong", "pong" gets
        // "ping".
        p->SetNextPage(Text(name[1] == 'i' ? "pong" : "ping"));
    }
    Start("ping");
    player.Update(0.1f);
    // These changes take no time, so the clock never stops the chain; only the limit does, and the
    // next Update carries on from there.
    EXPECT_EQ(player.pageChanges, PICTUREPAGEPLAYER::kMaxPageChanges);
    player.Update(0.1f);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.state, PAGE_CHANGEPAGE);
    // Pages left behind have to be closed on the way, or the number of live controls would grow
    // with each change.
    EXPECT_LE(gui->LiveControls(), 64);
}

// ---- balloons ----

TEST(PageBalloons, MarkerNamesGiveSideDirectionAndShape)
{
    struct ROW {
        const char* name;
        bool ok;
        float mx, my;
        int32_t shape;
    };
    // R mirrors x to -1 and L keeps 1; U gives y -1 and D gives 1. The digit is the shape, from 1
    // to 7, and what follows it is ignored, as in "glbRD3x". The letters may both be small, as in
    // "glblu7", but "glbrD1" mixes the cases and is refused.
    const ROW rows[] = {
        {"glbRU2", true, -1, -1, 2}, {"glbLD1", true, 1, 1, 1}, {"glblu7", true, 1, -1, 7}, {"glbRD3x", true, -1, 1, 3},
        {"glb", false, 0, 0, 0},    {"glbR", false, 0, 0, 0},   {"glbRU", false, 0, 0, 0},
        {"glbRU0", false, 0, 0, 0}, {"glbRU8", false, 0, 0, 0}, {"glbXD1", false, 0, 0, 0},
        {"glbRX1", false, 0, 0, 0}, {"glbrD1", false, 0, 0, 0},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        BALLOONMARKER m;
        ASSERT_EQ(ParseBalloonMarker(r.name, m), r.ok);
        if (!r.ok)
            continue;
        EXPECT_EQ(m.mirror.x, r.mx);
        EXPECT_EQ(m.mirror.y, r.my);
        EXPECT_EQ(m.shape, r.shape);
    }
}

TEST(PageBalloons, TheVariantIsTheFirstWhoseMeanAspectReachesTheMarkers)
{
    struct ROW {
        int32_t shape;
        float ratio;
        int32_t cell;
    };
    // Shape 2: cells 8 (aspect 2) and 12 (4.55), mean 3.275.
    const ROW rows[] = {{2, 1.0f, 8}, {2, 3.275f, 8}, {2, 3.2751f, 12}, {2, 100.0f, 12},
                        {3, 1.0f, 1}, {3, 2.0f, 5},   {3, 100.0f, 13}, {2, std::nanf(""), 12}};
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.ratio);
        EXPECT_EQ(BalloonCell(r.shape, ChooseBalloonVariant(r.shape, r.ratio)), r.cell);
    }
}

TEST_F(PicturePage, MarkersGetBalloonsAndTheirTextStepsAreDerived)
{
    // Six malformed names, each of which must give one report and no balloon, while the valid
    // marker beside them still gets its own.
    const char* bad[] = {"glbXD1", "glb", "glbR", "glbRU", "glbRU0", "glbRU8"};
    Entry(pageGroup, 4, "GPCT:marker", "glbRU2", VECTOR2(0.1f, 0.2f), VECTOR2(1.0f, 1.0f));
    for (int i = 0; i < 6; ++i)
        Entry(pageGroup, 5 + i, "GPCT:marker", bad[i], VECTOR2(0.0f, 0.0f), VECTOR2(1.0f, 1.0f));
    PICTUREPAGEMASTER* p = Page("globes", 10.0f);
    Async(p, 3, 2.0f, PAGEANIM_BLENDIN, 4);
    Async(p, 5, 3.0f, PAGEANIM_BLENDOUT, 1); // another slot's text: no balloon step
    Start("globes");
    ASSERT_TRUE(player.IsPlaying());
    int incorrect = 0;
    for (const std::string& m : errors.Take())
        incorrect += m.find("name for globe values is incorrect") != std::string::npos;
    EXPECT_EQ(incorrect, 6);

    GUIGROUP* balloons = Group(player.balloons);
    ASSERT_NE(balloons, nullptr);
    // The balloon takes the marker's name with a 0 added, and its picture template is found under
    // the same name.
    GUICONTROL* balloon = balloons->FindControl("glbRU20");
    ASSERT_NE(balloon, nullptr);
    EXPECT_NEAR(balloon->GetRelSize().x, 0.28132f, 1e-5f);
    EXPECT_NEAR(balloon->GetRelSize().y, 0.28132f, 1e-5f);
    // Cell 8's body is centred across and 8.5 px above the cell centre; mirrored up.
    EXPECT_NEAR(balloon->GetRelScreenPos().x, 0.1f, 1e-6f);
    EXPECT_NEAR(balloon->GetRelScreenPos().y, 0.2f - 8.5f / 256.0f * 0.28132f, 1e-5f);
    // Hidden but enabled: the balloon waits for its fade-in, which makes it visible.
    EXPECT_FALSE(balloon->GetVisible());
    EXPECT_TRUE(balloon->GetEnabled());
    auto* picture = dynamic_cast<GUIPICTUREMASTER*>(pictures->FindMaster("glbRU20"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(std::string(picture->GetTexture().name.CStr()), "cinematics/globes");
    // The marker is 1 by 1, so its ratio is 1 and shape 2 gives cell 8, as in the variant table
    // above.
    EXPECT_EQ(picture->GetTexture().frame, 8);
    EXPECT_EQ(picture->GetCtrlSize().x, -1.0f);
    EXPECT_EQ(picture->GetCtrlSize().y, -1.0f);
    EXPECT_EQ(balloons->FindControl("glbXD10"), nullptr);

    // Play writes the balloon's step into the page template itself, 64 places after the text's own
    // step: 3 + 64 = 67. It takes over the start time and the fade-in.
    EXPECT_EQ(p->GetBehavior(67), PAGE_ASYNC_ANIM);
    EXPECT_EQ(p->GetAnimation(67), PAGEANIM_BLENDIN);
    EXPECT_EQ(p->GetStartTime(67), 2.0f);
    // The index counts within the balloon group, not the page group; the balloon flag on the same
    // step tells the two apart.
    EXPECT_EQ(p->GetAnimationCtrlIdx(67), balloon->slotIndex);
    EXPECT_TRUE(p->GetAnimationCtrlBalloon(67));
    // 5 + 64 = 69 stays at the default, because the step in slot 5 animates control 1, an ordinary
    // text with no balloon.
    EXPECT_EQ(p->GetBehavior(69), PAGE_END);
    // Markers start hidden; the balloon fades in with its text.
    EXPECT_FALSE(Text(player, "glbRU2")->GetVisible());
    player.Update(2.5f);
    EXPECT_TRUE(balloon->GetVisible());
    // Text and balloon count as two shown dialogs, which matters when choosing MaxDialogs for a
    // page with balloons.
    EXPECT_EQ(player.shownDialogs.size(), 2u); // the marker's text and its balloon
}

} // namespace
