// The frame: deferred deletion around the update's lock, the active layer, and each actor's
// tick and activation.
#include "SceneWorld.h"

#include "collision/physics/PhysicLink.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/IRenderer.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "platform/Assert.h"

#include <memory>
#include <vector>

using namespace vossik_test;

namespace {

struct SceneUpdate : ::testing::Test, SCENEWORLD {
    // Makes an actor that is already on the layer and stays there until a test takes it off. The
    // name may be null, as the tests that need many actors use it.
    LOGACTOR* Active(const char* name)
    {
        // Deactivated only by hand: out of every volume (there is no camera) the activation
        // pass would put a UseOccludingBox actor to sleep at the first update.
        LOGACTOR* a = Make(name);
        a->deactivation = DEACTIVATION_MANUALLY;
        a->SetActive(true);
        return a;
    }
};

} // namespace

// Deferred deletion ------------------------------------------------------------------------------

TEST_F(SceneUpdate, AnActorRemovingItselfFinishesItsStepAndGoesAtTheEnd)
{
    // The id is copied because the actor is gone after the update, and reading a->id then would
    // touch freed memory.
    LOGACTOR* a = Active("a");
    const SAFEID id = a->id;
    bool removedSeen = false;
    int stepsAfterRemove = 0;
    // Runs inside the update's own lock. RemoveActor therefore only marks the actor, and reading
    // its members after the call is still valid.
    a->onStep = [&](LOGACTOR* self) {
        scene.RemoveActor(self);
        removedSeen = self->IsRemoved();
        stepsAfterRemove = self->steps; // still our memory
    };
    scene.Update(0.1f, 1.0f);
    EXPECT_TRUE(removedSeen);
    EXPECT_EQ(stepsAfterRemove, 1);
    EXPECT_EQ(scene.GetActorBySafeId(id), nullptr);
    EXPECT_EQ(LOGACTOR::Deleted(), 1);
    EXPECT_EQ(scene.DeferredCount(), 0);
}

TEST_F(SceneUpdate, RemovalOutsideALockDeletesAtOnce)
{
    LOGACTOR* a = Make("a");
    const SAFEID id = a->id;
    scene.RemoveActor(a);
    EXPECT_EQ(scene.GetActorBySafeId(id), nullptr);
    EXPECT_EQ(LOGACTOR::Deleted(), 1);
    scene.RemoveActorById(id); // stale: nothing
    EXPECT_EQ(LOGACTOR::Deleted(), 1);
}

// An Unlock without its Lock would flush removals under a walk that still runs: it stops the
// test build.
TEST_F(SceneUpdate, AnUnlockWithoutItsLockStopsTheTestBuild)
{
    if (!VSK_ASSERTS_ON)
        GTEST_SKIP() << "asserts are off in this build";
    // In this style GoogleTest runs the test again from its start in a child process, so the
    // balanced pair below is executed there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The balanced pair brings the depth back to zero first. The unlock in the death check is then
    // the unmatched one.
    scene.Lock();
    scene.Unlock();
    EXPECT_DEATH(scene.Unlock(), "the scene is unlocked more often than locked");
}

TEST_F(SceneUpdate, RemovedTwiceIsListedAndDeletedOnce)
{
    LOGACTOR* a = Make("a");
    const SAFEID id = a->id;
    scene.Lock();
    scene.RemoveActor(a);
    // The second request comes by id instead of by pointer; both ways must notice the pending
    // mark.
    scene.RemoveActorById(id);
    EXPECT_EQ(scene.DeferredCount(), 1);
    // The flags are kept by table position, so they are looked up with id.index and not with the
    // serial.
    EXPECT_EQ(scene.ActorFlags(id.index) & SCENEFLAG_REMOVEPENDING, SCENEFLAG_REMOVEPENDING);
    scene.Unlock();
    EXPECT_EQ(LOGACTOR::Deleted(), 1);
    EXPECT_EQ(scene.GetActorBySafeId(id), nullptr);
}

TEST_F(SceneUpdate, OnlyTheOutermostUnlockDeletes)
{
    LOGACTOR* a = Make("a");
    const SAFEID id = a->id;
    scene.Lock();
    scene.Lock();
    scene.RemoveActor(a);
    scene.Unlock();
    // The inner unlock leaves one lock open. The actor must still be the same object, and merely
    // be marked.
    EXPECT_EQ(scene.GetActorBySafeId(id), a);
    EXPECT_TRUE(a->IsRemoved());
    scene.Unlock();
    EXPECT_EQ(scene.GetActorBySafeId(id), nullptr);
}

TEST_F(SceneUpdate, EveryPositionRemovedInOneLockIsDeleted)
{
    std::vector<SAFEID> ids;
    for (int i = 0; i < kSceneActorCapacity; ++i)
        ids.push_back(Make()->id);
    scene.Lock();
    // The second pass asks again for actors already pending. The list must end with one entry per
    // actor, not two, even when the whole table is removed under one lock.
    for (int pass = 0; pass < 2; ++pass)
        for (const SAFEID& id : ids)
            scene.RemoveActorById(id);
    EXPECT_EQ(scene.DeferredCount(), kSceneActorCapacity);
    scene.Unlock();
    EXPECT_EQ(scene.Actors().Count(), 0);
    EXPECT_EQ(LOGACTOR::Deleted(), kSceneActorCapacity);
}

TEST_F(SceneUpdate, LoadingGameStopsTheWholeUpdate)
{
    LOGACTOR* a = Active("a");
    // Were the actor stepped in spite of the loading state, it would remove itself, and the
    // deletion count would give that away at the end.
    a->onStep = [&](LOGACTOR* self) { scene.RemoveActor(self); };
    LOGACTOR* b = Make("b");
    // This outer lock keeps b pending across the update. An update that returned early but still
    // unlocked would delete b too soon.
    scene.Lock();
    scene.RemoveActor(b);
    game.loading = true;
    scene.Update(0.1f, 1.0f); // must neither step nor unlock-and-delete
    EXPECT_EQ(a->steps, 0);
    EXPECT_EQ(LOGACTOR::Deleted(), 0);
    scene.Unlock();
    // The one deletion is b; a was never stepped and so never asked for its removal.
    EXPECT_EQ(LOGACTOR::Deleted(), 1);
}

TEST_F(SceneUpdate, WithoutARendererNothingIsStepped)
{
    LOGACTOR* a = Active("a");
    g_Renderer = nullptr;
    scene.Update(0.1f, 1.0f);
    EXPECT_EQ(a->steps, 0);
    // The same stamp is used again on purpose: the skipped update must not have marked it as done,
    // or the actor would miss its step.
    g_Renderer = &renderer;
    scene.Update(0.1f, 1.0f);
    EXPECT_EQ(a->steps, 1);
}

TEST_F(SceneUpdate, NotPlayingStepsNothingButActivationRuns)
{
    LOGACTOR* always = Make("always");
    // The actor is not switched on by hand. That it is active after the update shows that the
    // activation pass ran although the game was not playing.
    always->SetActivation(ACTIVATION_ALWAYSACTIVE);
    game.playing = false;
    scene.Update(0.1f, 1.0f);
    EXPECT_TRUE(always->IsActive());
    EXPECT_EQ(always->steps, 0);
    game.playing = true;
    scene.Update(0.1f, 2.0f);
    EXPECT_EQ(always->steps, 1);
}

// Active layer -----------------------------------------------------------------------------------

TEST_F(SceneUpdate, AFreedSlotIsReusedFirst)
{
    LOGACTOR* a = Active("a");
    LOGACTOR* b = Active("b");
    Active("c");
    EXPECT_EQ(b->layerSlot, 1);
    // The actors a, b and c hold slots 0, 1 and 2. Freeing 0 and then 1 puts 1 on top of the
    // stack, so d gets 1 and e gets 0. With the stack empty, f takes the new slot 3 and the mark
    // rises to 4.
    a->SetActive(false);
    b->SetActive(false);
    EXPECT_EQ(scene.ActiveCount(), 1);
    LOGACTOR* d = Active("d");
    EXPECT_EQ(d->layerSlot, 1) << "the most recently freed slot";
    LOGACTOR* e = Active("e");
    EXPECT_EQ(e->layerSlot, 0);
    EXPECT_EQ(Active("f")->layerSlot, 3);
    EXPECT_EQ(scene.LayerHighWater(), 4);
}

// Trimming takes the free slots off the top only: those below the highest actor still on keep
// their turn, and an emptied layer hands out slots from 0 again, as a new scene would.
TEST_F(SceneUpdate, TrimmingLowersTheMarkToTheHighestActorStillOn)
{
    std::vector<LOGACTOR*> on;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        on.push_back(Active(name));
    // The six actors hold slots 0 to 5, and this leaves 0 and 3 on. Trimming lowers the mark to 3
    // + 1 = 4 and must drop 4 and 5 from the free stack, which keeps 1 and 2 in their order. Had 5
    // stayed there, the next activation would get a slot above the mark.
    for (int i : {1, 4, 2, 5})
        on[size_t(i)]->SetActive(false); // free, most recent last: 1, 4, 2, 5
    scene.TrimActiveLayer();
    EXPECT_EQ(scene.LayerHighWater(), 4);
    EXPECT_TRUE(scene.Validate());
    EXPECT_EQ(Active("g")->layerSlot, 2) << "the most recently freed slot below the mark";
    EXPECT_EQ(Active("h")->layerSlot, 1);
    EXPECT_EQ(Active("i")->layerSlot, 4) << "then above the mark, in turn";
    int stepped = 0;
    // Some of these are off already; switching them off again must not free their slots a second
    // time, which Validate would see below.
    for (LOGACTOR* a : on)
        a->SetActive(false);
    for (const char* name : {"g", "h", "i"})
        static_cast<ACTOR*>(scene.FindActor(name))->SetActive(false);
    scene.TrimActiveLayer();
    EXPECT_EQ(scene.LayerHighWater(), 0);
    EXPECT_EQ(scene.ActiveCount(), 0);
    EXPECT_TRUE(scene.Validate());
    LOGACTOR* j = Active("j");
    LOGACTOR* k = Active("k");
    EXPECT_EQ(j->layerSlot, 0);
    EXPECT_EQ(k->layerSlot, 1);
    j->onStep = [&](LOGACTOR*) { ++stepped; };
    k->onStep = [&](LOGACTOR*) { ++stepped; };
    // The two steps show that the layer walk still reaches actors placed after the mark went down
    // to 0.
    game.playing = true;
    scene.Update(0.1f, 1.0f);
    EXPECT_EQ(stepped, 2);
    EXPECT_TRUE(scene.Validate());
}

TEST_F(SceneUpdate, TheLastSlotIsReportedAndTheNextRefused)
{
    std::vector<LOGACTOR*> actors;
    // Leaves exactly one slot free. The actors are unnamed, so no names have to be kept apart.
    for (int i = 0; i < kSceneActorCapacity - 1; ++i)
        actors.push_back(Active(nullptr));
    EXPECT_FALSE(Reported("The active layer is full!!!!"));
    // A local actor put on the layer directly, without an entry in the actor table. It must be
    // taken off again before the test ends, or the layer would point at a destroyed object.
    ACTOR last;
    // Taking the last slot succeeds and is reported at once, while the next request gets -1. The
    // message is thus a warning in the first case and a refusal in the second.
    EXPECT_EQ(scene.PutActorOnActiveLayer(&last), kSceneActorCapacity - 1);
    EXPECT_TRUE(Reported("SCENE::PutActorOnActiveLayer> SCENE::PutActorOnLayer> ERROR: The active layer is full!!!!"));
    errors.Take();
    ACTOR extra;
    EXPECT_EQ(scene.PutActorOnActiveLayer(&extra), -1);
    EXPECT_TRUE(Reported("The active layer is full!!!!"));
    EXPECT_EQ(scene.LayerHighWater(), kSceneActorCapacity);
    EXPECT_EQ(scene.PutActorOnActiveLayer(nullptr), -1);
    // The refused actor holds no slot: taking it off frees nobody else's.
    scene.RemoveFromActiveLayer(&extra);
    scene.RemoveFromActiveLayer(&last);
    EXPECT_EQ(scene.ActiveCount(), kSceneActorCapacity - 1);
    EXPECT_TRUE(actors[0]->IsActive());
}

// The walk goes up through the slots and looks at each one when it gets there. What a step changes
// above its own slot takes effect in the same frame; what it changes below waits for the next.
TEST_F(SceneUpdate, ActivationDuringTheWalkFollowsTheSlotOrder)
{
    scene.SetAutoActivateActors(false); // only the steps below change the layer
    LOGACTOR* low = Make("low");
    LOGACTOR* walker = Active("walker");   // slot 0
    LOGACTOR* gone = Active("gone");       // slot 1
    LOGACTOR* filler = Active("filler");   // slot 2
    filler->SetActive(false);              // frees slot 2
    LOGACTOR* high = Make("high");
    high->deactivation = DEACTIVATION_MANUALLY; // stays on once a step switches it on
    walker->SetActive(false);              // frees slot 0 ...
    walker->SetActive(true);               // ... and takes it back
    walker->onStep = [&](LOGACTOR*) {
        // Slot 2 is the sole free one at this point. Were high switched on after gone is switched
        // off, it would take slot 1 instead and the expected slots would be wrong.
        high->SetActive(true);  // takes freed slot 2: above the walk
        gone->SetActive(false); // slot 1: skipped
        walker->onStep = nullptr;
    };
    scene.Update(0.1f, 1.0f);
    EXPECT_EQ(high->layerSlot, 2);
    EXPECT_EQ(high->steps, 1) << "above the walk: stepped this frame";
    EXPECT_EQ(gone->steps, 0) << "deactivated during the walk: skipped";
    // An actor placed below the walk waits for the next frame.
    walker->onStep = [&](LOGACTOR*) { (void)0; };
    high->onStep = [&](LOGACTOR*) {
        // Slot 1 was freed in the first frame and is the one left on the stack. The walk has
        // already passed it, so gone is not stepped until the third update.
        gone->SetActive(true); // takes slot 1, below high's slot 2
        high->onStep = nullptr;
    };
    scene.Update(0.1f, 2.0f);
    EXPECT_EQ(gone->steps, 0);
    scene.Update(0.1f, 3.0f);
    EXPECT_EQ(gone->steps, 1);
    EXPECT_EQ(low->steps, 0);
}

// Tick and activation ----------------------------------------------------------------------------

TEST_F(SceneUpdate, OneStampStepsOnceAndPausedGamesTakeThePausedPath)
{
    LOGACTOR* a = Active("a");
    a->position = VECTOR3(1, 2, 3);
    // Tick is called directly with a step of 0.1 and stamp 1. The second call repeats the stamp,
    // so it may refresh the previous position but not step again.
    a->Tick(0.1f, 1.0f);
    a->position = VECTOR3(4, 5, 6);
    a->Tick(0.1f, 1.0f);
    EXPECT_EQ(a->steps, 1);
    EXPECT_EQ(a->previousPos, VECTOR3(4, 5, 6)) << "the second tick still refreshes the previous values";
    EXPECT_EQ(a->pausedSteps, 0);
    game.paused = true;
    // Carries the same stamp as the ticks above: the paused path must run although that stamp has
    // been used.
    scene.Update(0.0f, 1.0f);
    EXPECT_EQ(a->steps, 1);
    EXPECT_EQ(a->pausedSteps, 1);
    // One counted step of 0.1; neither the repeated tick nor the paused update may add time.
    EXPECT_FLOAT_EQ(a->timeSinceActivation, 0.1f);
}

TEST_F(SceneUpdate, ATemplateIsNeverSteppedAndLeavesTheLayer)
{
    LOGACTOR* a = Active("a");
    // Set while the actor is on, so turning it into a template has to free its slot as well as set
    // the flag.
    a->SetIsTemplate(true);
    EXPECT_FALSE(a->IsActive());
    EXPECT_EQ(scene.ActiveCount(), 0);
    EXPECT_EQ(scene.ActorFlags(a->id.index) & SCENEFLAG_TEMPLATE, SCENEFLAG_TEMPLATE);
    // Called directly, past the layer walk: Tick itself has to refuse a template, not just the
    // walk that would no longer find it.
    a->Tick(0.1f, 5.0f);
    EXPECT_EQ(a->steps, 0);
}

TEST_F(SceneUpdate, FirstActivationRunsCreateFirstActivateInOrder)
{
    LOGACTOR* a = Make("a");
    // Cleared after Make, so that the log holds nothing but what the activation itself causes.
    EventLog().clear();
    a->SetActive(true);
    // Make does not create the actor fully: OnCreate is still due and is run by the first
    // activation, ahead of the first-activation and activation events.
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"create", "first", "activate"}));
    EXPECT_EQ(a->activationCount, 1);
    EXPECT_EQ(a->timeSinceActivation, 0.0f);
    EXPECT_EQ(scene.ActorFlags(a->id.index) & SCENEFLAG_ACTIVE, SCENEFLAG_ACTIVE);
    // Again while active: only the previous rotation changes.
    a->previousRotation = QUATERNION();
    // A value the activation would not produce itself. If the repeated call restarted the timer,
    // it would read 0 instead of 3.
    a->timeSinceActivation = 3.0f;
    EventLog().clear();
    a->SetActive(true);
    EXPECT_EQ(a->previousRotation, QUATERNION::FromAngles(-1, -1, -1));
    EXPECT_EQ(a->activationCount, 1);
    EXPECT_EQ(a->timeSinceActivation, 3.0f);
    EXPECT_TRUE(EventLog().empty());
    // Off and on: no second creation or first activation.
    a->SetActive(false);
    a->SetActive(true);
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"deactivate", "activate"}));
    EXPECT_EQ(a->activationCount, 2);
}

TEST_F(SceneUpdate, ActivationScriptWithoutInterpreterIsReported)
{
    // The manager is a global shared with other tests, so it is saved here and put back at the
    // end.
    CMDMGR* saved = g_CmdMgr;
    g_CmdMgr = nullptr;
    LOGACTOR* a = Make("a");
    a->onActivateScript.SetSource("print('on')");
    a->onActivateScript.scriptType = 7;
    a->SetActive(true);
    EXPECT_TRUE(Reported("missing interpreter for type 7"));
    // A script that cannot run is reported but does not stop the activation: the actor is on and
    // holds its slot.
    EXPECT_TRUE(a->IsActive());
    EXPECT_EQ(scene.ActiveCount(), 1);
    g_CmdMgr = saved;
}

TEST_F(SceneUpdate, DeactivationDeletesThePhysicsLink)
{
    LOGACTOR* a = Active("a");
    PHYSICLINK link;
    a->physicLink = &link;
    a->SetActive(false);
    EXPECT_EQ(a->physicLink, nullptr);
}

TEST_F(SceneUpdate, DeletingAnActiveActorIsReportedAndClearsItsSlot)
{
    LOGACTOR* a = Active("a");
    const int slot = a->layerSlot;
    // Takes the actor out of the table by hand and deletes it while active, past RemoveActor,
    // which would switch it off first. The destructor must then clear the slot itself, or the next
    // walk would follow a dangling pointer.
    scene.Actors().Delete(a->id);
    delete a;
    EXPECT_TRUE(Reported("ACTOR::~ACTOR> Deleting an active object: a!! must have called activate(false) before!"));
    EXPECT_EQ(scene.ActiveCount(), 0);
    // Getting the same slot shows that the destructor gave it back to the free stack and did not
    // merely empty it.
    EXPECT_EQ(Active("b")->layerSlot, slot);
    scene.Update(0.1f, 1.0f); // the walk finds no deleted actor
}

// The actor lists' check after every update: an actor naming another layer slot is found and
// reported, and the test build stops at the next update.
TEST_F(SceneUpdate, BrokenActorListsAreFound)
{
    LOGACTOR* a = Active("a");
    Active("b");
    const char* why = nullptr;
    ASSERT_TRUE(scene.Validate(&why)) << why;
    // The layer holds a in slot 0, but a now claims slot 1, which belongs to b. Removing a in this
    // state would free the wrong slot.
    a->layerSlot = 1;
    EXPECT_FALSE(scene.Validate(&why));
    EXPECT_STREQ(why, "an actor on the active layer names another slot");
    EXPECT_TRUE(Reported("SCENE::Validate> an actor on the active layer names another slot"));
    if (VSK_ASSERTS_ON) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(scene.Update(0.1f, 1.0f), "the scene's actor lists are broken");
    }
    // The death check ran in a child process, so the lists here are still broken in just this one
    // place. Putting the slot back has to make them valid again.
    a->layerSlot = 0;
    EXPECT_TRUE(scene.Validate(&why)) << why;
}

TEST_F(SceneUpdate, SettersThatKeepTheirValue)
{
    LOGACTOR* a = Make("a");
    a->SetDetectBoundingBox(true);
    EXPECT_FALSE(a->GetDetectBoundingBox());
    // An empty name is refused and the old one kept, the same rule the random test's model
    // follows.
    a->SetName("");
    EXPECT_STREQ(a->GetName(), "a");
    // A plain CMDBASE has no actor data to copy, so CopyFrom must answer false and leave the
    // position as it was.
    CMDBASE notAnActor;
    a->SetPos(VECTOR3(1, 2, 3));
    EXPECT_FALSE(a->CopyFrom(&notAnActor));
    EXPECT_EQ(a->position, VECTOR3(1, 2, 3));
}

// Activation pass ---------------------------------------------------------------------------------

namespace {

// A created actor with the given rules, not active.
LOGACTOR* Ruled(SCENEWORLD& w, const char* name, int32_t activation, int32_t deactivation)
{
    LOGACTOR* a = w.Make(name);
    // The rules go in before OnCreate, which enters the actor in the activation set according to
    // them. The fields are written directly, so a change made afterwards would not reach the set
    // this way.
    a->activation = activation;
    a->deactivation = deactivation;
    a->OnCreate();
    return a;
}

} // namespace

TEST_F(SceneUpdate, OnStartActivatesOnceAndAlwaysActiveComesBack)
{
    LOGACTOR* onStart = Ruled(*this, "onStart", ACTIVATION_ONSTART, DEACTIVATION_MANUALLY);
    LOGACTOR* always = Ruled(*this, "always", ACTIVATION_ALWAYSACTIVE, DEACTIVATION_MANUALLY);
    scene.Update(0.1f, 1.0f);
    EXPECT_TRUE(onStart->IsActive());
    EXPECT_TRUE(always->IsActive());
    // A script turns both off.
    onStart->SetActive(false);
    always->SetActive(false);
    scene.Update(0.1f, 2.0f);
    EXPECT_FALSE(onStart->IsActive());
    EXPECT_TRUE(always->IsActive());
    EXPECT_EQ(onStart->activationCount, 1);
    EXPECT_EQ(always->activationCount, 2);
}

TEST_F(SceneUpdate, TemplatesAndPendingRemovalsAreLeftAlone)
{
    LOGACTOR* pattern = Ruled(*this, "pattern", ACTIVATION_ALWAYSACTIVE, DEACTIVATION_OCCLUDINGBOX);
    pattern->SetIsTemplate(true);
    LOGACTOR* leaving = Ruled(*this, "leaving", ACTIVATION_ALWAYSACTIVE, DEACTIVATION_OCCLUDINGBOX);
    // The outer lock keeps leaving in the table during the update. Without it the removal would
    // delete the actor at once, and the pass would have nothing to leave alone.
    scene.Lock();
    scene.RemoveActor(leaving);
    scene.Update(0.1f, 1.0f); // the pass runs inside the outer lock: leaving stays pending
    EXPECT_FALSE(pattern->IsActive());
    EXPECT_FALSE(leaving->IsActive());
    // The count would reveal an activation that was undone again within the update, which IsActive
    // alone would not show.
    EXPECT_EQ(leaving->activationCount, 0);
    scene.Unlock();
}

TEST_F(SceneUpdate, ManualRulesAreNeverChanged)
{
    LOGACTOR* on = Ruled(*this, "on", ACTIVATION_MANUALLY, DEACTIVATION_MANUALLY);
    LOGACTOR* off = Ruled(*this, "off", ACTIVATION_MANUALLY, DEACTIVATION_MANUALLY);
    on->SetActive(true);
    // Far beyond any short timer, and there is no camera, so the manual rule is the one thing that
    // keeps the actor on.
    on->timeSinceActivation = 100.0f;
    for (float stamp : {1.0f, 2.0f, 3.0f})
        scene.Update(0.1f, stamp);
    EXPECT_TRUE(on->IsActive());
    EXPECT_FALSE(off->IsActive());
    // Actors with both rules manual are not entered in the set, so the pass has no reason to look
    // at them.
    EXPECT_FALSE(scene.Activation().IsMember(on->id));
}

TEST_F(SceneUpdate, OccludingBoxActorsNeedAutoActivationAndAPlayingGame)
{
    struct CASE {
        bool autoActivate, playing, active;
    };
    // All four combinations; the actor may wake in the first alone, where both conditions hold.
    const CASE cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.autoActivate) + std::to_string(c.playing));
        scene.DeleteAllActors();
        // The camera is an actor as well, so DeleteAllActors removed it and every case needs a new
        // one.
        ASSERT_NE(MakeActiveCamera(VECTOR3(0, 0, -10), VECTOR3(0, 0, 1)), nullptr); // sees the origin
        LOGACTOR* boxed = Ruled(*this, "boxed", ACTIVATION_OCCLUDINGBOX, DEACTIVATION_OCCLUDINGBOX);
        // Membership is checked before the update: if the actor stays off below, it is because of
        // the case's settings and not because it was left out of the set.
        EXPECT_TRUE(scene.Activation().IsMember(boxed->id));
        scene.SetAutoActivateActors(c.autoActivate);
        game.playing = c.playing;
        scene.Update(0.1f, 1.0f);
        EXPECT_EQ(boxed->IsActive(), c.active);
    }
}

TEST_F(SceneUpdate, OutOfEveryVolumeAnOccludingBoxActorSleepsAfterItsTimer)
{
    // Manually activated, UseOccludingBox deactivation: in the camera's view it stays; moved out
    // of the view it is deactivated once its timer ran out.
    ASSERT_NE(MakeActiveCamera(VECTOR3(0, 0, -10), VECTOR3(0, 0, 1)), nullptr);
    LOGACTOR* a = Ruled(*this, "a", ACTIVATION_MANUALLY, DEACTIVATION_OCCLUDINGBOX);
    // With steps of 0.1 the actor has to survive the passes at 0.1 and 0.2 seconds and go at 0.3,
    // the first value above 0.25.
    a->occlusionDeactivationTimer = 0.25f;
    a->SetActive(true);
    scene.Update(0.1f, 1.0f);
    EXPECT_TRUE(a->IsActive());
    a->SetPos(VECTOR3(0, 0, -50)); // behind the camera
    scene.Update(0.1f, 2.0f); // 0.1 s since activation
    EXPECT_TRUE(a->IsActive());
    // The pass comes before the tick adds its time, so this update still sees 0.2 seconds and
    // leaves the actor on.
    scene.Update(0.1f, 3.0f);
    scene.Update(0.1f, 4.0f); // 0.3 s: past the timer
    EXPECT_FALSE(a->IsActive());
}

namespace {

// An interpreter that records which object each script ran for.
struct RECORDINGINTERPRETER : SCRIPTINTERPRETER {
    void Init() override {}
    bool RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t*) override
    {
        // A null source is recorded as an empty string, since building a std::string from null is
        // undefined.
        runs.emplace_back(script.source.CStr() ? script.source.CStr() : "", context);
        return true;
    }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override { return result; }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "rec"; }
    const char* GetSelfName() const override { return "me"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }
    // Static because the test hands the interpreter to the manager and keeps no pointer to it. It
    // must be cleared before use, as it outlives each interpreter.
    static std::vector<std::pair<std::string, SAFEID>> runs;
};
std::vector<std::pair<std::string, SAFEID>> RECORDINGINTERPRETER::runs;

} // namespace

TEST_F(SceneUpdate, ActivationScriptsRunInTheActorsContext)
{
    CMDMGR* saved = g_CmdMgr;
    CMDMGR manager;
    constexpr int32_t kType = kScriptTypeCount - 1;
    ASSERT_TRUE(manager.RegisterInterpreter(kType, new RECORDINGINTERPRETER()));
    g_CmdMgr = &manager;
    RECORDINGINTERPRETER::runs.clear();
    // Made first, so that a script run for the first actor in the scene instead of its own would
    // record a different id.
    Make("other");
    LOGACTOR* a = Make("a");
    a->onActivateScript = MakeScriptValue("on", kType);
    a->onDeactivateScript = MakeScriptValue("off", kType);
    a->SetActive(true);
    a->SetActive(false);
    // Put back before the checks: manager is local to this test, and the global may not point at
    // it once the test has ended.
    g_CmdMgr = saved;
    const std::vector<std::pair<std::string, SAFEID>> expected{{"on", a->id}, {"off", a->id}};
    EXPECT_EQ(RECORDINGINTERPRETER::runs, expected);
}

namespace {

// A visitor that finds every box inside.
struct ALLINSIDE : PVSVISITOR {
    // Answers without looking at the box, so the flags a visit sets depend on membership alone and
    // not on where the actors are.
    int32_t Classify(BOUNDSBOX&) override { return PVS_INSIDE; }
};

} // namespace

// Members are found by their table position: every other member must still be found after
// removals at the front, the back and between, and a visit must flag exactly the members'
// positions.
TEST(ActivationSet, MembersStayFoundThroughRemovals)
{
    constexpr int kPositions = 40;
    // The set writes its flags into these bytes, which belong to the test. They are declared
    // before the set so that they outlive it.
    uint8_t flags[kPositions] = {};
    PVSQuadtree set(flags, kPositions);
    std::vector<std::unique_ptr<ACTOR>> actors;
    std::vector<ACTOR*> members;
    for (int i = 0; i < kPositions; ++i) {
        actors.push_back(std::make_unique<ACTOR>());
        // As 7 and 40 have no common factor, i * 7 % 40 gives every position from 0 to 39 once, in
        // mixed order: 0, 7, 14, 21, 28, 35, 2 and so on. An index in the member list can
        // therefore not pass for a table position.
        actors.back()->id = SAFEID(100 + i, int16_t(i * 7 % kPositions), int16_t(SAFEID_ACTOR));
        members.push_back(actors.back().get());
        set.AddMember(members.back());
    }
    set.AddMember(members[3]); // twice is once
    ASSERT_EQ(set.MemberCount(), kPositions);
    ASSERT_EQ(set.Node(0)->members.size(), size_t(kPositions));

    std::vector<ACTOR*> removed;
    // These are indices into the shrinking list. 0 is its front, 38 is the last of the 39 then
    // left, and 35 the last of 36; the others lie between. 34 members remain.
    for (int k : {0, 38, 17, 5, 35, 20}) {
        removed.push_back(members[size_t(k)]);
        set.RemoveMember(members[size_t(k)]);
        members.erase(members.begin() + k);
    }
    // Another actor at a member's position is no member and removes nothing.
    ACTOR stale;
    // Shares the position of a member but not its serial, so a lookup that compared positions
    // alone would take it for that member.
    stale.id = SAFEID(999, members[0]->id.index, SAFEID_ACTOR);
    EXPECT_FALSE(set.IsMember(stale.id));
    set.RemoveMember(&stale);
    EXPECT_EQ(set.MemberCount(), int32_t(members.size()));
    EXPECT_EQ(set.Node(0)->members, members) << "removals keep the order of the rest";
    for (const ACTOR* a : members)
        EXPECT_TRUE(set.IsMember(a->id)) << a->id.serial;
    for (const ACTOR* a : removed)
        EXPECT_FALSE(set.IsMember(a->id)) << a->id.serial;

    ALLINSIDE inside;
    set.Visit(inside);
    for (int p = 0; p < kPositions; ++p) {
        // Every byte is checked, also those of removed members, so a flag set for a position
        // without a member is found too.
        const bool held = std::any_of(members.begin(), members.end(), [p](const ACTOR* a) { return a->id.index == p; });
        EXPECT_EQ(flags[p], held ? SCENEFLAG_INVOLUME : 0) << p;
    }

    // A newer actor at a member's position takes that member's place; positions outside the
    // flag bytes are refused.
    ACTOR newer;
    newer.id = SAFEID(500, members[0]->id.index, SAFEID_ACTOR);
    set.AddMember(&newer);
    EXPECT_TRUE(set.IsMember(newer.id));
    EXPECT_FALSE(set.IsMember(members[0]->id));
    // The member list must have dropped the old pointer as well; a set that changed only its
    // lookup by position would still visit the replaced actor.
    EXPECT_EQ(std::count(set.Node(0)->members.begin(), set.Node(0)->members.end(), members[0]), 0);
    ACTOR below, beyond;
    // The positions -1 and 40 are the nearest ones outside the valid range 0 to 39. Accepting
    // either would write outside the flag bytes on the next visit.
    below.id = SAFEID(1, -1, SAFEID_ACTOR);
    beyond.id = SAFEID(1, int16_t(kPositions), SAFEID_ACTOR);
    set.AddMember(&below);
    set.AddMember(&beyond);
    EXPECT_FALSE(set.IsMember(below.id));
    EXPECT_FALSE(set.IsMember(beyond.id));
    // Still the same number: the newer actor replaced one member, and the two outside the range
    // were not added.
    EXPECT_EQ(set.MemberCount(), int32_t(members.size()));
    // The actor is a local that is destroyed before the set, so it is taken out while its id can
    // still be read.
    set.RemoveMember(&newer);
}
