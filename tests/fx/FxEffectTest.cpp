// Effects: element timing and the total length, looping, random order across instances, the
// growth of the element array, tags of other elements, placement (NumPy as the oracle), scripts
// and an effect that plays out after its owner lets it go.
#include "KeyFxWorld.h"
#include "../ShellCommand.h"

#include "Scene/Camera.h"
#include "core/objects/RunnerRegistry.h"
#include "fx/FxKinds.h"
#include "fx/effects/FxMaster.h"
#include "fx/effects/FxResource.h"
#include "platform/Random.h"

#include <cstdio>
#include <sstream>

using namespace vossik;
using namespace vossik_test;

namespace {

// Combines the gtest fixture with the keyframed effect world, so each test gets a new world and
// can use its managers and helpers as its own members.
struct FxTest : ::testing::Test, KEYFXWORLD {
    FXMASTER* Template(const char* name) { return static_cast<FXMASTER*>(fx->CreateAndAddMaster(name)); }
    // A free-standing copy placed at p, in a frame of its own (one frame answers the same effect at
    // the same place with the copy it made first).
    FXRESOURCE* Place(const char* name, const VECTOR3& p = VECTOR3(), const QUATERNION& r = QUATERNION())
    {
        ++kernel.realFrameCount;
        const SAFEID id = registry->CreateFXResource(name, p, 0, r);
        return dynamic_cast<FXRESOURCE*>(registry->GetCopyById(id));
    }
    // Steps this one effect directly instead of updating the manager, so other effects do not
    // advance. The frame time has to be set first because the step reads it from the kernel.
    void Step(FXRESOURCE* e, float dt)
    {
        kernel.gameStep = dt;
        e->Step();
    }
    // Naming a resource is what makes an element count as used. The wait is counted from the start
    // of the element before it, not from the start of the effect.
    static void Element(FXMASTER* m, int32_t i, const char* resource, float wait, float life)
    {
        m->SetResource(i, LITESTRING(resource));
        m->SetWait(i, wait);
        m->SetLife(i, life);
    }
};

} // namespace

TEST_F(FxTest, ElementsStartAfterTheirWaitsAndTheEffectEndsAtTheLongestLife)
{
    FXMASTER* m = Template("burst");
    Element(m, 0, "PLCD:box", 0.5f, 1.0f);
    Element(m, 1, "PLCD:box", 0.0f, 2.0f);
    Element(m, 2, "PLCD:box", 1.0f, 0.25f);
    FXRESOURCE* e = Place("burst");
    ASSERT_NE(e, nullptr);
    // Waits add up along the array: 0.5, then 0.5 + 0 = 0.5, then 0.5 + 1 = 1.5. With the lives
    // added, the ends are 1.5, 2.5 and 1.75, and the latest of them is the total length.
    EXPECT_FLOAT_EQ(e->startTimes[0], 0.5f);
    EXPECT_FLOAT_EQ(e->startTimes[1], 0.5f);
    EXPECT_FLOAT_EQ(e->startTimes[2], 1.5f);
    EXPECT_FLOAT_EQ(e->totalLength, 2.5f);
    RESOURCEMASTER* box = props->FindMaster("box");
    // Steps of 0.25 s: a step sees the time before its own advance.
    const int expectedBoxes[] = {0, 0, 2, 2, 2, 2, 3, 2, 1, 0};
    for (int k = 0; k < 10; ++k) {
        Step(e, 0.25f);
        EXPECT_EQ(box->copiesInUse, expectedBoxes[k]) << "step " << k + 1;
    }
    EXPECT_FALSE(e->InUse()) << "released at 2.5 s";
}

TEST_F(FxTest, LifeZeroGoesInTheNextStepAndUnknownNamesAreSkippedSilently)
{
    FXMASTER* m = Template("blink");
    Element(m, 0, "PLCD:box", 0.0f, 0.0f);
    Element(m, 1, "PLCD:nothing", 0.0f, 1.0f);
    FXRESOURCE* e = Place("blink");
    // Empties the error list of what the setup logged, so that the check further down covers the
    // steps alone.
    Errors();
    Step(e, 0.1f);
    ASSERT_NE(e->ElementResource(0), nullptr);
    EXPECT_EQ(e->ElementResource(1), nullptr);
    // This step sees 0.1, which is past the element's end at 0, so the box goes. The finished flag
    // stays set, and the third step therefore does not make it a second time.
    Step(e, 0.1f);
    EXPECT_EQ(e->ElementResource(0), nullptr);
    EXPECT_TRUE(e->finishedElements[0]);
    EXPECT_TRUE(Errors().empty());
    Step(e, 0.1f);
    EXPECT_EQ(props->FindMaster("box")->copiesInUse, 0) << "not made again in the run";
}

TEST_F(FxTest, NoElementsEndsAtTheFirstStep)
{
    Template("empty");
    FXRESOURCE* e = Place("empty");
    ASSERT_NE(e, nullptr);
    // With no elements the total length is 0, so the first advance already reaches the end.
    Step(e, 0.01f);
    EXPECT_FALSE(e->InUse());
}

TEST_F(FxTest, LoopingKeepsTheWholeLengthElementAndTheOvershoot)
{
    FXMASTER* m = Template("loop");
    m->SetLooping(true);
    // This element's end at 2.0 is also the total length, so it is kept across the loop with the
    // same handle. The second one runs from 0.5 to 1.0 and has to be made anew in each run.
    Element(m, 0, "PLCD:box", 0.0f, 2.0f);
    Element(m, 1, "PLCD:box", 0.5f, 0.5f);
    FXRESOURCE* e = Place("loop");
    Step(e, 0.75f);
    const SAFEID kept = e->handles[0];
    ASSERT_TRUE(kept.IsSet());
    Step(e, 0.75f);
    ASSERT_NE(e->ElementResource(1), nullptr);
    // The step sees 1.5, which is past the second element's end, and then advances to 2.25. Taking
    // off the length of 2.0 leaves 0.25, still before the 0.5 at which that element starts again,
    // so its started flag must be clear.
    Step(e, 0.75f); // 2.25 s: a new run at 0.25 s
    EXPECT_TRUE(e->InUse());
    EXPECT_NEAR(e->playTime, 0.25f, 1e-6f);
    EXPECT_EQ(e->handles[0], kept);
    EXPECT_NE(e->ElementResource(0), nullptr);
    EXPECT_EQ(e->ElementResource(1), nullptr);
    EXPECT_FALSE(e->started[1]);
}

TEST_F(FxTest, ElementArrayGrowsByFoursAndTheUsedCountFollowsTheNames)
{
    FXMASTER* m = Template("grow");
    // Index 5 needs six elements, which rounds up to eight. The used count is the last named index
    // plus one, hence 6, and unnamed elements in between are counted.
    m->SetResource(5, LITESTRING("PLCD:box"));
    EXPECT_EQ(m->ElementCount(), 8);
    EXPECT_EQ(m->UsedCount(), 6);
    m->SetResource(2, LITESTRING("PLCD:box"));
    // Clearing the name at 5 leaves 2 as the last named index, so the used count drops to 3
    // although the array keeps its size.
    m->SetResource(5, LITESTRING(""));
    EXPECT_EQ(m->UsedCount(), 3);
    // Index 31 is the last one allowed. Setting a life grows the array but names nothing, so the
    // used count stays at 3, as the copy below shows.
    m->SetLife(31, 1.0f);
    EXPECT_EQ(m->ElementCount(), 32);
    Errors();
    m->SetLife(32, 1.0f);
    EXPECT_FALSE(Errors().empty());
    EXPECT_EQ(m->GetScale(40).x, 1.0f) << "defaults beyond the elements";
    FXMASTER* copy = Template("copy");
    EXPECT_TRUE(copy->CopyFrom(m));
    EXPECT_EQ(copy->UsedCount(), 3);
    EXPECT_EQ(copy->GetLife(31), 1.0f);
    // A template of another kind is refused with false.
    EXPECT_FALSE(copy->CopyFrom(props->FindMaster("box")));
}

TEST_F(FxTest, RandomModePlaysEachOnceBeforeRepeatsAcrossInstances)
{
    FXMASTER* m = Template("pick");
    m->SetRandomMode(true);
    for (int32_t i = 0; i < 4; ++i)
        Element(m, i, "PLCD:box", 0.0f, 0.1f);
    // A fixed seed makes the sequence of picks repeatable, so a failure can be reproduced.
    SeedRandom(7);
    std::vector<int32_t> picks;
    for (int run = 0; run < 200; ++run) {
        FXRESOURCE* e = Place("pick");
        Step(e, 0.01f);
        // The value stays -1 when no element was made and becomes 99 when a second one is found,
        // so the two asserts together demand exactly one.
        int32_t made = -1;
        for (int32_t i = 0; i < 4; ++i)
            if (e->ElementResource(i))
                made = made < 0 ? i : 99;
        ASSERT_GE(made, 0);
        ASSERT_LT(made, 4) << "one element per run";
        picks.push_back(made);
        e->Release();
    }
    // The first four picks must be a permutation of the four elements. The loop after it also
    // covers the seams between rounds, where the last pick of one round could otherwise be the
    // first of the next.
    std::vector<int32_t> first(picks.begin(), picks.begin() + 4);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int32_t>{0, 1, 2, 3}));
    for (size_t k = 1; k < picks.size(); ++k)
        EXPECT_NE(picks[k], picks[k - 1]) << "run " << k;
}

TEST_F(FxTest, BoneAttachHangsOnATagOfAnotherElement)
{
    struct CASE {
        const char* text;
        int32_t carrier; // -1: on no tag
        const char* tag;
    };
    // Each text is an element index, a comma and a tag name. The index is clamped to 0 through 31,
    // so 40 and the overlong number give 31 and -3 gives 0, while text that is no number gives 0.
    // A missing name is the empty tag and still attaches. Element 5 has no resource and no tag is
    // called "none", so those two rows attach to nothing.
    const CASE cases[] = {
        {"2,muzzle", 2, "muzzle"}, {"40,t", 31, "t"}, {"-3,t", 0, "t"},  {"2", 2, ""},
        {"x,", 0, ""},             {",", 0, ""},      {"99999999999,t", 31, "t"},
        {"5,t", -1, ""},           {"2,none", -1, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        FXMASTER* m = Template("tags");
        m->SetLooping(true);
        for (int32_t i : {0, 1, 2, 31})
            Element(m, i, "TAGD:gun", 0.0f, 1.0f);
        // Half the effect's length, so it is dropped in the third step, which sees 0.6, and made
        // again in the fifth, which sees 0.2 of the second run. By then the carriers, whose lives
        // span the whole length, already exist, even number 31, which comes later in the array.
        Element(m, 3, "TAGD:gun", 0.0f, 0.5f);
        m->SetBoneAttach(3, LITESTRING(c.text));
        m->SetPos(3, VECTOR3(1, 0, 0));
        m->SetAng(3, QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
        FXRESOURCE* e = Place("tags");
        for (int k = 0; k < 4; ++k)
            Step(e, 0.3f); // the second run: the kept elements carry tags from its start
        Step(e, 0.3f);
        auto* hung = dynamic_cast<ATTACHABLERESOURCE*>(e->ElementResource(3));
        ASSERT_NE(hung, nullptr);
        if (c.carrier < 0) {
            EXPECT_FALSE(hung->AttachedToTag());
        } else {
            ASSERT_NE(e->ElementResource(c.carrier), nullptr);
            EXPECT_EQ(hung->tagOwner, e->ElementResource(c.carrier)->id);
            EXPECT_STREQ(hung->TagName(), c.tag);
            ExpectNear(hung->offsetPosition, VECTOR3(1, 0, 0));
            EXPECT_NEAR(hung->offsetRotation.GetYaw(), 90.0f, 1e-3f);
        }
        e->Release();
        // The next row builds a template of the same name, so this one is released and unloaded
        // first, and its messages are dropped.
        fx->UnloadMaster(m);
        Errors();
    }
}

// World placement of a free effect and offsets of one on an actor, against NumPy.
TEST_F(FxTest, PlacementMatchesTheOracle)
{
    struct CASE {
        VECTOR3 pos;
        VECTOR3 ang; // element yaw, pitch, roll
        VECTOR3 effectAng;
        VECTOR3 scale;
        VECTOR3 at;
    };
    const CASE cases[] = {
        {{1, 0, 0}, {0, 0, 0}, {90, 0, 0}, {1, 1, 1}, {0, 0, 0}},
        {{1, 2, 3}, {30, 10, -5}, {-45, 20, 60}, {2, 0.5f, 3}, {4, -5, 6}},
        {{0, -1, 0.5f}, {170, -80, 10}, {12, 34, 56}, {1, 2, 1}, {-1, 1, -1}},
    };
    std::ostringstream input;
    // One pair for each case, in the order of the input lines: the world placement of the free
    // effect's element and the offsets of the attached effect's element.
    std::vector<std::pair<VECTOR3, QUATERNION>> world, attached;
    ACTOR* owner = Actor("owner");
    for (const CASE& c : cases) {
        FXMASTER* m = Template("placed");
        Element(m, 0, "PLCD:box", 0.0f, 5.0f);
        m->SetPos(0, c.pos);
        const QUATERNION a = QUATERNION::FromAngles(c.ang.x, c.ang.y, c.ang.z);
        const QUATERNION r = QUATERNION::FromAngles(c.effectAng.x, c.effectAng.y, c.effectAng.z);
        m->SetAng(0, a);
        char line[512];
        // Seventeen numbers to a line: position, element rotation, effect rotation, scale and
        // place, with rotations as x, y, z, w. Nine significant digits carry a float through text
        // without loss. The script has to read them in this same order.
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n",
                      double(c.pos.x), double(c.pos.y), double(c.pos.z), double(a.x), double(a.y), double(a.z),
                      double(a.w), double(r.x), double(r.y), double(r.z), double(r.w), double(c.scale.x),
                      double(c.scale.y), double(c.scale.z), double(c.at.x), double(c.at.y), double(c.at.z));
        input << line;
        FXRESOURCE* free = Place("placed", c.at, r);
        // The scale has to be set before the step, since the step makes the element and places it.
        free->SetScale(c.scale);
        Step(free, 0.1f);
        auto* w = dynamic_cast<ATTACHABLERESOURCE*>(free->ElementResource(0));
        ASSERT_NE(w, nullptr);
        world.emplace_back(w->position, w->rotation);
        FXRESOURCE* on = Place("placed");
        // The same place, rotation and scale are now given as offsets from the actor. The
        // element's own offsets are compared, not its world position, so one oracle line serves
        // both cases.
        on->AttachToActor(owner->id);
        on->SetOffsetPosition(c.at);
        on->SetOffsetRotation(r);
        on->SetOffsetScale(c.scale);
        Step(on, 0.1f);
        auto* o = dynamic_cast<ATTACHABLERESOURCE*>(on->ElementResource(0));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->ownerActor, owner->id);
        attached.emplace_back(o->offsetPosition, o->offsetRotation);
        free->Release();
        on->DetachAndRelease();
        fx->UnloadMaster(m);
    }
    // The numbers go through the shell inside single quotes and serve as the printf format, which
    // works because they contain no quotes, percent signs or backslashes.
    const std::string command =
        "printf '" + input.str() + "' | /usr/bin/python3 '" VOSSIK_SOURCE_DIR "/tests/fx/place_oracle.py'";
    const testshell::SHELLRESULT r = testshell::Run(command);
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream lines(r.out);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        // The script answers with seven numbers for each case: position x, y, z and then rotation
        // x, y, z, w. The rotation is compared by component, so its sign has to agree as well.
        double v[7];
        for (double& x : v)
            ASSERT_TRUE(bool(lines >> x));
        for (const auto& [p, q] : {world[k], attached[k]}) {
            ExpectNear(p, VECTOR3(float(v[0]), float(v[1]), float(v[2])), 1e-5f);
            EXPECT_NEAR(q.x, v[3], 1e-5);
            EXPECT_NEAR(q.y, v[4], 1e-5);
            EXPECT_NEAR(q.z, v[5], 1e-5);
            EXPECT_NEAR(q.w, v[6], 1e-5);
        }
    }
}

TEST_F(FxTest, ElementScriptRunsOnceWithTheOwnerAsContext)
{
    ACTOR* owner = Actor("owner");
    FXMASTER* m = Template("talk");
    Element(m, 0, "PLCD:box", 0.0f, 1.0f);
    SCRIPTVALUE script;
    script.scriptType = kScriptTypeLua;
    script.SetSource("shout()");
    m->SetCommand(0, script);
    FXRESOURCE* e = Place("talk");
    e->AttachToActor(owner->id);
    // Forgets the scripts run so far. The five steps stay well inside the element's life of 1.0,
    // so a script that ran in each step would leave five entries instead of one.
    runs.clear();
    for (int k = 0; k < 5; ++k)
        Step(e, 0.1f);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, "shout()");
    EXPECT_EQ(runs[0].second, owner->id);
}

TEST_F(FxTest, DroppedEffectPlaysOutPinnedToTheScreen)
{
    // The test owns this camera. The checks in this test are of the kind that carries on after a
    // failure; an ASSERT placed here could return before the cleanup at the end.
    auto* camera = new CAMERA();
    cameraRenderer.camera = camera;
    camera->SetPos(VECTOR3(0, 0, -10));
    ACTOR* owner = Actor("owner");
    owner->SetPos(VECTOR3(1, 1, 0));
    FXMASTER* m = Template("tail");
    Element(m, 0, "PLCD:box", 0.0f, 1.0f);
    m->SetForceCompletePlay(true);
    m->SetDetachToScreen(true);
    FXRESOURCE* e = Place("tail");
    e->AttachToActor(owner->id);
    Step(e, 0.1f);
    // Taken before the owner lets go, because the screen point to be held is worked out from the
    // effect's position at that moment.
    const VECTOR3 at = e->position;
    e->DetachAndRelease();
    EXPECT_TRUE(e->InUse());
    EXPECT_TRUE(e->completing);
    EXPECT_TRUE(e->screenFollow);
    const VECTOR2 screen = camera->WorldToScreen(at);
    EXPECT_NEAR(e->screenPos.x, screen.x, 1e-5f);
    EXPECT_NEAR(e->screenPos.y, screen.y, 1e-5f);
    // From here on the position comes from the held screen point and not from the actor, and the
    // effect is turned to face against the camera's forward direction.
    Step(e, 0.1f);
    ExpectNear(e->position, camera->ScreenToWorld(screen, 1.0f), 1e-4f);
    ExpectNear(e->rotation.GetForward(), camera->GetForwardVector() * -1.0f, 1e-4f);
    // The two steps so far make 0.2, so eight more reach the length of 1.0, and the ninth leaves
    // room for rounding.
    for (int k = 0; k < 9 && e->InUse(); ++k)
        Step(e, 0.1f);
    EXPECT_FALSE(e->InUse()) << "released at its end";
    // Without ForceCompletePlay the owner's let-go releases it at once.
    m->SetForceCompletePlay(false);
    // DetachToScreen is still set on the template, so this also shows that it does not keep an
    // effect alive by itself.
    FXRESOURCE* quick = Place("tail");
    quick->AttachToActor(owner->id);
    Step(quick, 0.1f);
    quick->DetachAndRelease();
    EXPECT_FALSE(quick->InUse());
    // The renderer's pointer is cleared before the camera is deleted, so it does not dangle while
    // the fixture is torn down.
    cameraRenderer.camera = nullptr;
    delete camera;
}

// Template files and scripts reach the three template classes through their attribute rows.
TEST_F(FxTest, TemplateAttributesByName)
{
    // The kinds are installed and the runner information loaded before the first lookup, since
    // FindAttribute depends on the rows being registered.
    InstallFxKinds();
    LoadRunnersInformation();
    FXMASTER* m = Template("rows");
    const ATTINFO* resource = m->FindAttribute("Resource", -1);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->count, 32);
    // The third argument is the element index: writing index 5 by attribute gives a used count of
    // 6, the same result as calling SetResource directly.
    CMDBASE::SetAttributeFromText(m, *resource, 5, 0, "PLCD:box");
    EXPECT_EQ(m->UsedCount(), 6);
    const ATTINFO* attach = m->FindAttribute("BoneAttach", -1);
    ASSERT_NE(attach, nullptr);
    CMDBASE::SetAttributeFromText(m, *attach, 3, 0, "2,muzzle");
    EXPECT_STREQ(m->GetBoneAttach(3).CStr(), "2,muzzle");
    ASSERT_NE(m->FindAttribute("DetachToScreen", -1), nullptr);

    KEYFXMASTER* k = static_cast<KEYFXMASTER*>(effects->CreateAndAddMaster("rows"));
    const ATTINFO* tracksRow = k->FindAttribute("Tracks", -1);
    ASSERT_NE(tracksRow, nullptr);
    EXPECT_EQ(tracksRow->count, 8);
    // Writing track 6 grows the track array to eight, and the name can be read back at the same
    // index.
    CMDBASE::SetAttributeFromText(k, *tracksRow, 6, 0, "spin");
    EXPECT_EQ(k->TrackCount(), 8);
    EXPECT_STREQ(k->GetTracks(6).CStr(), "spin");
    KEYFXTRACKMASTER* track = Track("spin", "");
    const ATTINFO* script = track->FindAttribute("Script", -1);
    ASSERT_NE(script, nullptr);
    CMDBASE::SetAttributeFromText(track, *script, 0, 0, "0 add");
    EXPECT_STREQ(track->GetScript().CStr(), "0 add");
}

// An effect among its own elements makes a copy of itself each frame, only so deep.
TEST_F(FxTest, SelfNamingEffectIsBounded)
{
    FXMASTER* m = Template("again");
    // The life of 10 s is far longer than the 30 updates of 0.01 s below, so no copy ends during
    // the test and the count shows the nesting alone.
    Element(m, 0, "FXFX:again", 0.0f, 10.0f);
    Place("again");
    Errors();
    kernel.gameStep = 0.01f;
    for (int k = 0; k < 30; ++k)
        fx->Update();
    // The effect placed by the test plus kMaxNesting copies inside one another. The attempt to go
    // deeper makes no copy and logs an error, so the loop must run for more updates than there are
    // levels.
    EXPECT_EQ(m->copiesInUse, FXRESOURCE::kMaxNesting + 1);
    EXPECT_FALSE(Errors().empty());
}
