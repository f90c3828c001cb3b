/*
 * Steps the small level actors frame by frame and compares their state with closed forms,
 * hand-worked tables or the output of a Python oracle. The actors live in a LEVELACTORWORLD that
 * belongs to the fixture, so each test begins with its own scene. A typical test makes an actor,
 * sets its keys, signals a contact or a request, steps the world and reads the result back.
 * Signals such as OnCollision and RequestHide must be given before the step that is to see them.
 * Where creation itself is tested, the actor is made without it and OnCreate is called once the
 * keys are set.
 */
#include "../ShellCommand.h"
#include "LevelActorWorld.h"
#include "game/common/GameConfig.h"
#include "game/level/AreaLight.h"
#include "game/level/FogOfWar.h"
#include "render/device/Light.h"
#include "render/device/LightManager.h"
#include "game/level/GraphPatrol.h"
#include "game/level/HideObject.h"
#include "game/level/ShadowVolume.h"
#include "game/level/StartPos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace vossik_test {
namespace {

// Sixty steps make one second, so the tests turn times into frame counts: a fade of 0.5 s takes 30
// steps.
constexpr float kDt = 1.0f / 60.0f;

// Runs the Python model with the given arguments and returns the numbers it prints, in order.
// Reading stops at the first token that is not a number, so unexpected output shortens the result.
std::vector<double> Oracle(const std::string& args)
{
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) +
                                                    "/tests/game/level_actor_oracle.py " + args);
    // This check does not stop the test, so callers also assert the size of the result; an empty
    // one would otherwise pass a loop that compares nothing.
    EXPECT_EQ(r.code, 0) << args;
    std::vector<double> out;
    std::istringstream in(r.out);
    for (double v; in >> v;)
        out.push_back(v);
    return out;
}

struct SmallLevelActorsTest : ::testing::Test {
    LEVELACTORWORLD world;
};

// A contact holds for one step only, so it is signalled again before each step for as long as the
// fog counts as touched. With a fade time of 0.5 s each step moves the opacity by 1/30: after
// frame 15 it is 0.5, after frame 30 it is 0. The loops run to 40 to show that the value stays
// clamped at both ends.
TEST_F(SmallLevelActorsTest, FogOfWarFadesOutWhileTouchedAndBackWhenLeft)
{
    FOGOFWAR* fog = world.Make<FOGOFWAR>("fog");
    ASSERT_FLOAT_EQ(fog->GetFadeTime(), 0.5f);
    for (int k = 1; k <= 40; ++k) {
        fog->OnCollision(nullptr);
        world.Step({fog}, kDt);
        EXPECT_NEAR(fog->GetOpacity(), std::max(0.0, 1.0 - k / 30.0), 1e-5) << "touched, frame " << k;
    }
    EXPECT_FLOAT_EQ(fog->GetOpacity(), 0.0f);
    for (int k = 1; k <= 40; ++k) {
        world.Step({fog}, kDt);
        EXPECT_NEAR(fog->GetOpacity(), std::min(1.0, k / 30.0), 1e-5) << "left, frame " << k;
    }
    // No fade time: a switch.
    for (float fade : {0.0f, -1.0f}) {
        // A fade time of zero or less leaves no rate to work with, so one touched step gives 0 and
        // the next untouched step gives 1.
        fog->SetFadeTime(fade);
        fog->OnCollision(nullptr);
        world.Step({fog}, kDt);
        EXPECT_EQ(fog->GetOpacity(), 0.0f);
        world.Step({fog}, kDt);
        EXPECT_EQ(fog->GetOpacity(), 1.0f);
    }
}

// The request lasts 120 frames, the 2 s in the oracle's arguments, and the whole run is 4.5 s at
// 60 steps a second, which gives the 270 expected values. The target opacity 0.2 must agree
// between the config and the argument string.
TEST_F(SmallLevelActorsTest, HideFollowsThePiecewiseTimeline)
{
    HIDE* hide = world.Make<HIDE>("hide");
    GAMECONFIGMASTER* config = GetGameConfig();
    ASSERT_NE(config, nullptr);
    config->SetTargetOpacity(0.2f);
    config->SetFadeTimer(1.0f);
    config->SetFadeInStartTimer(1.0f);
    const std::vector<double> want = Oracle("hide 1 1 0.2 2 4.5 60");
    ASSERT_EQ(want.size(), 270u);
    for (size_t k = 0; k < want.size(); ++k) {
        // The hide request is renewed each frame; once it stops, the remaining 150 frames follow
        // the return.
        if (k < 120)
            hide->RequestHide();
        world.Step({hide}, kDt);
        // Stops at the first frame that differs, since later frames build on the same state and
        // would only repeat the failure.
        ASSERT_NEAR(hide->GetOpacity(), want[k], 1e-5) << "frame " << k + 1;
    }
}

// With the override off, the getters give the defaults 0, 1, 1 and the setters store nothing.
// Switching it off drops the stored values, so switching it on again starts from the defaults and
// not from 0.5 and 2.
TEST_F(SmallLevelActorsTest, HideOverrideValuesExistOnlyWhileOn)
{
    HIDE* hide = world.Make<HIDE>("hide");
    auto triple = [&] {
        return std::vector<float>{hide->GetOverrideHideTargetOpacity(), hide->GetOverrideHideFadeTimer(),
                                  hide->GetOverrideHideFadeInStartTimer()};
    };
    hide->SetOverrideHideFadeTimer(5.0f); // off: nothing to store
    EXPECT_EQ(triple(), (std::vector<float>{0, 1, 1}));
    hide->SetOverrideHideBehavior(true);
    EXPECT_EQ(triple(), (std::vector<float>{0, 1, 1}));
    hide->SetOverrideHideTargetOpacity(0.5f);
    hide->SetOverrideHideFadeTimer(2.0f);
    hide->SetOverrideHideBehavior(true); // the same value keeps them
    EXPECT_EQ(triple(), (std::vector<float>{0.5f, 2, 1}));
    // While the override is on, the effective fade time is the actor's own 2; after it is switched
    // off below, the config's 3 applies.
    EXPECT_FLOAT_EQ(hide->GetFadeTimer(), 2.0f);
    HIDE* copy = world.Make<HIDE>("copy");
    ASSERT_TRUE(copy->CopyFrom(hide));
    EXPECT_TRUE(copy->GetOverrideHideBehavior());
    EXPECT_FLOAT_EQ(copy->GetOverrideHideTargetOpacity(), 0.5f);
    hide->SetOverrideHideBehavior(false);
    EXPECT_EQ(triple(), (std::vector<float>{0, 1, 1}));
    GetGameConfig()->SetFadeTimer(3.0f);
    EXPECT_FLOAT_EQ(hide->GetFadeTimer(), 3.0f);
    hide->SetOverrideHideBehavior(true);
    EXPECT_EQ(triple(), (std::vector<float>{0, 1, 1}));
}

TEST_F(SmallLevelActorsTest, HideWithoutFadeTimeJumpsInsteadOfDividingByIt)
{
    HIDE* hide = world.Make<HIDE>("hide");
    hide->SetOverrideHideBehavior(true);
    hide->SetOverrideHideTargetOpacity(0.3f);
    // NAN is in the list because it fails every ordered comparison, so a plain test for zero or
    // less would let it through to the division.
    for (float timer : {0.0f, -2.0f, NAN}) {
        SCOPED_TRACE(timer);
        hide->SetOverrideHideFadeTimer(timer);
        hide->RequestHide();
        world.Step({hide}, kDt);
        EXPECT_FLOAT_EQ(hide->GetOpacity(), 0.3f);
        world.Step({hide}, kDt);
        EXPECT_FLOAT_EQ(hide->GetOpacity(), 1.0f);
    }
}

// Records are allocated in blocks of four: writing node 5 needs six records and gives eight.
// Untouched records hold rule 1, timer -1 and an empty script.
TEST_F(SmallLevelActorsTest, PatrolNodeRecordsGrowByFourWithDefaults)
{
    GRAPHPATROL* patrol = world.Make<GRAPHPATROL>("patrol");
    patrol->SetNodeTimer(5, 2.5f);
    ASSERT_EQ(patrol->RecordCount(), 8);
    // Index 8 lies one past the eight records, and reading it gives the same defaults without
    // growing the array.
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(patrol->GetNextNodeRule(i), 1) << i;
        EXPECT_FLOAT_EQ(patrol->GetNodeTimer(i), i == 5 ? 2.5f : -1.0f) << i;
        EXPECT_TRUE(patrol->GetNodeScript(i).IsEmpty());
    }
    // Node 2047 is the highest index accepted. Writes to 2048 and -1 are ignored and leave the
    // count as it is.
    patrol->SetNextNodeRule(2047, 4);
    EXPECT_EQ(patrol->RecordCount(), 2048);
    patrol->SetNodeTimer(2048, 1.0f);
    patrol->SetNodeTimer(-1, 1.0f);
    EXPECT_EQ(patrol->RecordCount(), 2048);
    EXPECT_EQ(patrol->GetNextNodeRule(2047), 4);
    GRAPHPATROL* copy = world.Make<GRAPHPATROL>("copy");
    ASSERT_TRUE(copy->CopyFrom(patrol));
    EXPECT_EQ(copy->RecordCount(), 2048);
    EXPECT_FLOAT_EQ(copy->GetNodeTimer(5), 2.5f);
}

// The nodes and their link are set before OnCreate, which builds the graph from them. Node
// positions are relative to the actor, so x = 3 on an actor at x = 10 becomes 13. The single link
// from 0 to 1 appears as a neighbour on both sides.
TEST_F(SmallLevelActorsTest, PatrolKeepsARuntimeGraphOfItsNodes)
{
    GRAPHPATROL* patrol = world.Make<GRAPHPATROL>("patrol", false);
    patrol->SetPos(VECTOR3(10.0f, 0.0f, 0.0f));
    patrol->SetPointPos(0, VECTOR3(0.0f, 0.0f, 0.0f));
    patrol->SetPointPos(1, VECTOR3(3.0f, 0.0f, 4.0f));
    patrol->SetPoints(0, VECTOR2(0.0f, 1.0f));
    patrol->OnCreate();
    const auto& graph = patrol->RuntimeGraph();
    ASSERT_EQ(graph.size(), 2u);
    EXPECT_FLOAT_EQ(graph.at(1).position.x, 13.0f);
    ASSERT_EQ(graph.at(0).neighbours.count(1), 1u);
    ASSERT_EQ(graph.at(1).neighbours.count(0), 1u);
}

// Both the early SetActive and the creation ask for activation, yet the scene may count the actor
// once. A second slot would survive the removal, which the count after RemoveActor would show, and
// the final update walks the scene with the actor gone.
TEST_F(SmallLevelActorsTest, AGraphActivatedBeforeCreationTakesOneLayerSlot)
{
    const int32_t before = world.scene.ActiveCount();
    GRAPHPATROL* patrol = world.Make<GRAPHPATROL>("patrol", false);
    patrol->SetActive(true); // its creation activates it once
    EXPECT_EQ(world.scene.ActiveCount(), before + 1);
    world.scene.RemoveActor(patrol);
    EXPECT_EQ(world.scene.ActiveCount(), before);
    world.scene.Update(1.0f / 60.0f, 1.0f);
}

// A search needs both team and index to match. Rows c and d are equal, and c wins because it was
// made first; team 1 has only index 0, so asking it for checkpoint 2 finds nothing.
TEST_F(SmallLevelActorsTest, StartPositionsAreActiveFromStartAndTheFirstMatchWins)
{
    struct ROW {
        const char* name;
        int32_t team, index;
    };
    const ROW rows[] = {{"a", 1, 0}, {"b", 0, 2}, {"c", 0, 0}, {"d", 0, 0}, {"e", 2, 0}};
    for (const ROW& row : rows) {
        STARTPOS* s = world.Make<STARTPOS>(row.name, false);
        s->SetTeam(row.team);
        s->SetIndex(row.index);
        s->OnCreate();
        EXPECT_EQ(s->GetActivation(), ACTIVATION_ONSTART);
        EXPECT_EQ(s->GetDeactivation(), DEACTIVATION_MANUALLY);
    }
    const struct {
        int32_t team, checkpoint;
        const char* want;
    } finds[] = {{0, 0, "c"}, {0, 2, "b"}, {1, 0, "a"}, {2, 0, "e"}, {1, 2, nullptr}};
    for (const auto& f : finds) {
        STARTPOS* s = STARTPOS::FindFirst(f.team, f.checkpoint);
        if (!f.want)
            EXPECT_EQ(s, nullptr);
        else
            EXPECT_STREQ(s ? s->GetName() : "", f.want) << f.team << "," << f.checkpoint;
    }
}

// The attached flag picks which volumes count: the cinematic one when it is set, the game and
// contact ones when it is not. The result is the union of the boxes that count, and false when
// none does.
TEST_F(SmallLevelActorsTest, ShadowVolumesCountByTypeContactAndCamera)
{
    auto volume = [&](const char* name, int32_t type, VECTOR3 at, VECTOR3 size) {
        SHADOWVOLUME* v = world.Make<SHADOWVOLUME>(name);
        v->SetShadowVolumeType(type);
        v->SetPos(at);
        v->SetScale(size);
        v->SetAng(QUATERNION::FromAngles(45.0f, 0.0f, 0.0f)); // ignored
        v->SetActive(true);
        return v;
    };
    BOUNDSBOX box;
    EXPECT_FALSE(SHADOWVOLUME::FrameVolume(false, 0, box));
    SHADOWVOLUME* game = volume("game", SHADOWVOLUME::GAME, VECTOR3(0, 0, 0), VECTOR3(2, 2, 2));
    SHADOWVOLUME* contact = volume("contact", SHADOWVOLUME::GAMECONTACT, VECTOR3(10, 0, 0), VECTOR3(4, 1, 1));
    SHADOWVOLUME* cinematic = volume("cinematic", SHADOWVOLUME::CINEMATIC, VECTOR3(0, 5, 0), VECTOR3(1, 1, 1));
    // New volumes go to the head of the list, so the last one activated comes first and the first
    // one, game, sits at the end.
    EXPECT_EQ(SHADOWVOLUME::First(), cinematic);
    EXPECT_STREQ(contact->GetResources(0).CStr(), "CLP3:trigger/shadows");
    EXPECT_TRUE(game->GetResources(0).Empty());
    EXPECT_FLOAT_EQ(contact->GetResourcesOpacity(0), 0.0f);
    world.errors.Take();

    // The contact is stamped with the current frame and counts in that frame and the next. Touched
    // in frame 7, the volume widens the box to x = 12 (centre 10, half size 2) in frames 7 and 8,
    // and in frame 9 only the game box from -1 to 1 is left.
    world.kernel.gameFrameCount = 7;
    contact->OnCollision(nullptr);
    struct ROW {
        int32_t frame;
        bool attached;
        bool any;
        VECTOR3 lo, hi;
    };
    const ROW rows[] = {
        {7, false, true, VECTOR3(-1, -1, -1), VECTOR3(12, 1, 1)},
        {8, false, true, VECTOR3(-1, -1, -1), VECTOR3(12, 1, 1)},
        {9, false, true, VECTOR3(-1, -1, -1), VECTOR3(1, 1, 1)},
        {8, true, true, VECTOR3(-0.5f, 4.5f, -0.5f), VECTOR3(0.5f, 5.5f, 0.5f)},
    };
    for (const ROW& row : rows) {
        ASSERT_EQ(SHADOWVOLUME::FrameVolume(row.attached, row.frame, box), row.any) << row.frame;
        EXPECT_EQ(box.min, row.lo) << row.frame << row.attached;
        EXPECT_EQ(box.max, row.hi) << row.frame << row.attached;
    }
    cinematic->SetActive(false);
    EXPECT_FALSE(SHADOWVOLUME::FrameVolume(true, 8, box));
    game->SetActive(false); // leaves from the list's end
    // The contact volume is still active here, but its contact from frame 7 is too old, so nothing
    // counts.
    EXPECT_FALSE(SHADOWVOLUME::FrameVolume(false, 9, box));
    // The head and the tail have both left, so contact must stand alone with its links mended.
    const char* why = nullptr;
    EXPECT_TRUE(SHADOWVOLUME::ValidateList(&why)) << why;
    contact->SetShadowVolumeType(SHADOWVOLUME::GAME); // active: the collider set up again
    EXPECT_TRUE(contact->GetResources(0).Empty());
    // The list is static and outlives the scene, so a deleted volume must unlink itself or later
    // tests would walk into freed memory.
    world.scene.DeleteAllActors();
    EXPECT_EQ(SHADOWVOLUME::First(), nullptr);
}

TEST_F(SmallLevelActorsTest, AreaLightBoxIsTheUnionOfItsLightsAndTheMaskIsForced)
{
    auto* lights = new LIGHTMANAGER();
    world.registry->AddManager(lights, "LIGHT", 0x02);
    // Makes a point light with its resource placed by hand. The volume is refreshed last, because
    // it has to reflect the range and position just set.
    auto light = [&](const char* name, VECTOR3 at, float range) {
        auto* m = static_cast<LIGHTMASTER*>(lights->CreateAndAddMaster(name));
        m->SetType(LIGHTMASTER::POINT);
        m->SetRange(range);
        m->Step();
        auto* l = dynamic_cast<LIGHTRESOURCE*>(world.registry->GetResourceById(m->id));
        l->SetPosition(at);
        l->worldPosition = at;
        l->UpdateVolume();
        return l;
    };
    AALIGHT* area = world.Make<AALIGHT>("area");
    const BOUNDSBOX before = area->boundingBox;
    EXPECT_EQ(area->activationBox.min, before.min);
    world.Step({area}, kDt); // no light: the box stays
    EXPECT_EQ(area->boundingBox.min, before.min);
    EXPECT_EQ(area->boundingBox.max, before.max);

    LIGHTRESOURCE* a = light("a", VECTOR3(0, 0, 0), 1.0f);
    LIGHTRESOURCE* b = light("b", VECTOR3(5, 2, -1), 2.0f);
    ASSERT_TRUE(area->AddResource(a->id));
    ASSERT_TRUE(area->AddResource(b->id));
    // A nonzero override is written to each attached light during the step. With 0 the lights
    // follow their own masks again, which is why light a ends at 1.
    area->SetLightMaskOverride(6);
    world.Step({area}, kDt);
    const VECTOR3 lo(std::min(a->lightVolume.min.x, b->lightVolume.min.x),
                     std::min(a->lightVolume.min.y, b->lightVolume.min.y),
                     std::min(a->lightVolume.min.z, b->lightVolume.min.z));
    const VECTOR3 hi(std::max(a->lightVolume.max.x, b->lightVolume.max.x),
                     std::max(a->lightVolume.max.y, b->lightVolume.max.y),
                     std::max(a->lightVolume.max.z, b->lightVolume.max.z));
    // Guards the test itself: if the lights lay inside the default box, the checks below could not
    // tell a union from a box that never moved.
    EXPECT_LT(lo.x, -0.5f); // the lights reach past the default box
    EXPECT_EQ(area->boundingBox.min, lo);
    EXPECT_EQ(area->boundingBox.max, hi);
    EXPECT_EQ(area->activationBox.max, hi);
    EXPECT_EQ(a->lightMaskInst, 6u);
    EXPECT_EQ(b->lightMaskInst, 6u);
    area->SetLightMaskOverride(0);
    a->SetLightMask(1);
    world.Step({area}, kDt);
    EXPECT_EQ(a->lightMaskInst, 1u);
}

} // namespace
} // namespace vossik_test
