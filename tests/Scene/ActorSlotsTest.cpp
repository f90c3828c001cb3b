// An actor's resource slots: the list's growth and copy-on-write sharing, instances while
// active, bone attachment, context names and keyframed-effect tracks.
#include "ActorWorld.h"

#include <string>

using namespace vossik_test;

namespace {

// These tests drive an actor's resource slots through its setters and then read back the slot
// list, the live instances, the recorded error messages and the recorded effect plays. The fixture
// registers two props, box and ball, and a model, hero, whose tag Hand sits at (0.5, 1.5, 0), so
// expected positions can be worked out by hand. An actor made with false starts inactive, which
// lets a test fill its slots first and see the instances appear on activation.
struct ActorSlots : ::testing::Test, ACTORWORLD {
    ActorSlots()
    {
        Prop("box", VECTOR3(-1, -1, -1), VECTOR3(1, 1, 1));
        Prop("ball");
        ANIMATEDMODELMASTER* hero = Model("hero");
        MODELTAGPLACE hand;
        hand.position = VECTOR3(0.5f, 1.5f, 0.0f);
        hero->SetTag("Hand", hand);
    }
    // Gives null for an empty slot and also for a slot whose resource is not a PROPCOPY, so
    // callers assert the result before they dereference it.
    PROPCOPY* PropIn(ACTOR* a, int32_t slot) { return dynamic_cast<PROPCOPY*>(a->GetResourceInSlot(slot)); }
};

} // namespace

// The list length is the written slot plus one, rounded up to a multiple of four: slot 5 needs 6
// entries and gets 8, slot 22 needs 23 and gets 24.
TEST_F(ActorSlots, TheListGrowsInFoursWithDefaultsBetween)
{
    struct CASE {
        int32_t slot;
        int32_t count;
    };
    // Slots 0 and 3 are the two ends of the first block, 5 skips a whole block on an actor that
    // has no list yet, and 23 is the highest valid slot.
    for (const CASE& c : {CASE{0, 4}, CASE{3, 4}, CASE{5, 8}, CASE{22, 24}, CASE{23, 24}}) {
        SCOPED_TRACE(c.slot);
        ACTOR* a = Actor("a", false);
        // A sort value alone is enough to create the list; no resource has to be set.
        a->SetResourcesZSort(c.slot, 7);
        ASSERT_NE(a->ResourceSlots(), nullptr);
        EXPECT_EQ(a->ResourceSlots()->Count(), c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            // Entries made only to fill the gap must read as neutral values. A zeroed scale or
            // opacity would make a slot filled later vanish.
            EXPECT_EQ(a->GetResourcesZSort(i), i == c.slot ? 7 : 0) << i;
            EXPECT_EQ(a->GetResourcesScaleAt(i), VECTOR3(1, 1, 1)) << i;
            EXPECT_EQ(a->GetResourcesOpacity(i), 1.0f) << i;
        }
        // Each case needs a new actor, since a list that has already grown would hide how far the
        // next write grows it.
        scene.RemoveActor(a);
    }
}

// Actors using one template point at its list until one of them writes a different value. That
// actor alone then gets a private copy holding the change.
TEST_F(ActorSlots, AnEqualValueKeepsTheSharedListAndTheFirstDifferentOneCopiesIt)
{
    ACTORRESOURCESMASTER* crate = List("crate");
    crate->SetResources(0, LITESTRING("PLCD:box"));
    crate->SetResourcesPos(0, VECTOR3(1, 2, 3));
    // Slot 1 gets a track but no resource, so the used count of 1 checked below also shows that a
    // track name by itself does not fill a slot.
    crate->SetResourcesTrack(1, LITESTRING("spin"));
    ACTOR* a = Actor("a", false);
    ACTOR* b = Actor("b", false);
    a->SetActorResourcesTemplateName(LITESTRING("crate"));
    b->SetActorResourcesTemplateName(LITESTRING("crate"));
    // The addresses are compared, not the contents, because a copy with equal values would
    // otherwise pass as sharing.
    ASSERT_EQ(a->ResourceSlots(), &crate->Slots());
    EXPECT_EQ(a->GetResourceSlotCount(), 1) << "the filled slot raises the used count";

    // Each setter has to compare before it writes. If it copied first, setting a value the
    // template already holds would end the sharing for nothing.
    a->SetResourcesPos(0, VECTOR3(1, 2, 3));
    a->SetResources(0, LITESTRING("PLCD:box"));
    a->SetResourcesTrack(1, LITESTRING("spin"));
    EXPECT_EQ(a->ResourceSlots(), &crate->Slots()) << "equal values write nothing";

    a->SetResourcesPos(0, VECTOR3(4, 5, 6));
    EXPECT_NE(a->ResourceSlots(), &crate->Slots());
    EXPECT_EQ(a->GetResourcesPosAt(0), VECTOR3(4, 5, 6));
    EXPECT_STREQ(a->GetResources(0).CStr(), "PLCD:box") << "the copy keeps the other values";
    EXPECT_STREQ(a->GetResourcesTrack(1).CStr(), "spin");
    EXPECT_EQ(b->ResourceSlots(), &crate->Slots()) << "the other actor keeps sharing";
    EXPECT_EQ(crate->GetResourcesPos(0), VECTOR3(1, 2, 3)) << "the template is untouched";
}

// The reset empties the resource name, position and sort value and releases the live instance, but
// opacity and track name survive it. Code that reuses a slot after a reset therefore still sees
// the old opacity, here 0.25.
TEST_F(ActorSlots, ResetResourcesKeepsOpacityAndTrack)
{
    ACTOR* a = Actor("a");
    a->SetResources(2, LITESTRING("PLCD:box"));
    a->SetResourcesPos(2, VECTOR3(1, 1, 1));
    a->SetResourcesZSort(2, 4);
    a->SetResourcesOpacity(2, 0.25f);
    a->SetResourcesTrack(2, LITESTRING("spin"));
    // Fetched before the reset, because afterwards the slot returns null and could no longer show
    // that this instance was released.
    PROPCOPY* copy = PropIn(a, 2);
    ASSERT_NE(copy, nullptr);
    a->ResetResources();
    EXPECT_FALSE(copy->InUse());
    EXPECT_EQ(a->GetResourceInSlot(2), nullptr);
    EXPECT_EQ(a->GetResourceSlotCount(), 0);
    EXPECT_STREQ(a->GetResources(2).CStr(), "");
    EXPECT_EQ(a->GetResourcesPosAt(2), VECTOR3());
    EXPECT_EQ(a->GetResourcesZSort(2), 0);
    EXPECT_EQ(a->GetResourcesOpacity(2), 0.25f);
    EXPECT_STREQ(a->GetResourcesTrack(2).CStr(), "spin");
}

TEST_F(ActorSlots, ARemovedActorTakesNoResource)
{
    ACTOR* a = Actor("a");
    // The lock is taken before the removal, and every later use of the actor pointer comes before
    // Unlock. Keep that order when adding checks here.
    scene.Lock();
    scene.RemoveActor(a);
    a->SetResources(0, LITESTRING("PLCD:box"));
    // The name is refused as well as the instance, so nothing is left in the slot that a later
    // activation could pick up.
    EXPECT_STREQ(a->GetResources(0).CStr(), "");
    EXPECT_EQ(a->GetResourceSlotCount(), 0);
    EXPECT_EQ(props->activeCount, 0);
    scene.Unlock();
}

// Valid slots are 0 to 23. The wording, punctuation and use of the actor's name differ from setter
// to setter, and the texts are compared whole, so unifying the messages breaks this test.
TEST_F(ActorSlots, AnIndexPastTheLastSlotGivesEachSettersOwnMessage)
{
    using SET = void (*)(ACTOR*);
    // The lambdas capture nothing, so they convert to plain function pointers and each case can
    // carry its own call.
    struct CASE {
        SET set;
        const char* message;
    };
    const CASE cases[] = {
        {[](ACTOR* a) { a->SetResources(24, LITESTRING("PLCD:box")); },
         "ACTOR::SetResources> index 24 out of range for actor:Bob"},
        {[](ACTOR* a) { a->SetResourcesPos(24, VECTOR3(1, 0, 0)); },
         "ACTOR::SetResourcesPos> index 24 out of range for actor:Bob"},
        {[](ACTOR* a) { a->SetResourcesAng(24, QUATERNION::FromAngles(10, 0, 0)); },
         "index 24 out of range For actor:Bob"},
        {[](ACTOR* a) { a->SetResourcesScale(24, VECTOR3(2, 2, 2)); },
         "ACTOR::SetResourcesScale>Error: index 24 out of range"},
        {[](ACTOR* a) { a->SetResourcesOpacity(24, 0.5f); }, "ACTOR::SetResourcesOpacity>Error: index 24 out of range"},
        {[](ACTOR* a) { a->SetResourcesZSort(24, 3); }, "ACTOR::SetResourcesZSort> index 24 out of range for actor Bob"},
        {[](ACTOR* a) { a->SetResourcesSpecific(24, 3); },
         "ACTOR::SetResourcesSpecific> index 24 out of range for actor"},
        {[](ACTOR* a) { a->SetResourcesBoneAttach(24, LITESTRING("1,Hand")); },
         "ACTOR::SetResourcesBoneAttach> index 24 out of range actor:Bob"},
        {[](ACTOR* a) { a->SetResourcesTrack(24, LITESTRING("spin")); },
         "ACTOR::SetResourcesTrack> index 24 out of range for actor:Bob"},
        {[](ACTOR* a) { a->ActivateResource(24); }, "ACTOR::ActivateResource> index 24 out of range for actor:Bob"},
        {[](ACTOR* a) { a->ActivateResource(-1); }, "ACTOR::ActivateResource> index -1 out of range for actor:Bob"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.message);
        ACTOR* a = Actor("Bob");
        c.set(a);
        // Exactly one message is expected. Take also empties the record, so a case does not see
        // the messages of the one before.
        EXPECT_EQ(errors.Take(), std::vector<std::string>{c.message});
        // A new actor has no list, so null here means that the range check ran before any list was
        // created or grown.
        EXPECT_EQ(a->ResourceSlots(), nullptr) << "nothing was written";
        EXPECT_EQ(props->activeCount, 0);
        scene.RemoveActor(a);
    }
}

// On an active actor, setting a name swaps the live instance within the call, with no frame in
// between. On an inactive one it only stores the name until activation.
TEST_F(ActorSlots, AnActiveActorReplacesTheInstanceAtOnce)
{
    ACTOR* a = Actor("a");
    a->SetResources(0, LITESTRING("PLCD:box"));
    PROPCOPY* first = PropIn(a, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->master->FullName(), "PLCD:box");
    a->SetResources(0, LITESTRING("PLCD:ball"));
    PROPCOPY* second = PropIn(a, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->master->FullName(), "PLCD:ball");
    // The old instance counts as returned if it is either out of use or no longer owned by this
    // actor; only both conditions together mean it was kept.
    EXPECT_FALSE(first->InUse() && first->ownerActor == a->id) << "the old instance went back";
    EXPECT_EQ(props->activeCount, 1);

    ACTOR* idle = Actor("idle", false);
    idle->SetResources(0, LITESTRING("PLCD:box"));
    EXPECT_EQ(idle->GetResourceInSlot(0), nullptr) << "an inactive actor makes its instances when activated";
    // The used count stays at 1, from slot 0, so an unknown name is not counted even before
    // activation has tried to make an instance of it.
    idle->SetResources(1, LITESTRING("PLCD:nothing"));
    EXPECT_EQ(idle->GetResourceSlotCount(), 1) << "a name that resolves to nothing fills no slot";
    idle->SetActive(true);
    EXPECT_NE(PropIn(idle, 0), nullptr);
}

TEST_F(ActorSlots, ActivateResourcePassesTheOffsetsAttachesAndStepsOnce)
{
    // The actor stays inactive while the slot is filled, so activation has to hand over all the
    // stored values at once instead of each setter forwarding its own.
    ACTOR* a = Actor("a", false);
    a->SetPos(VECTOR3(10, 0, 0));
    a->SetResources(1, LITESTRING("PLCD:box"));
    a->SetResourcesPos(1, VECTOR3(0, 2, 0));
    a->SetResourcesAng(1, QUATERNION::FromAngles(90, 0, 0));
    a->SetResourcesScale(1, VECTOR3(2, 3, 4));
    a->SetResourcesOpacity(1, 0.5f);
    a->SetResourcesZSort(1, 6);
    a->SetResourcesSpecific(1, 9);
    a->SetActive(true);
    PROPCOPY* copy = PropIn(a, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->offsetPosition, VECTOR3(0, 2, 0));
    EXPECT_EQ(copy->offsetRotation, QUATERNION::FromAngles(90, 0, 0));
    EXPECT_EQ(copy->offsetScale, VECTOR3(2, 3, 4));
    EXPECT_EQ(copy->offsetOpacity, 0.5f);
    EXPECT_EQ(copy->offsetZSort, 6);
    EXPECT_EQ(copy->specific, 9);
    EXPECT_EQ(copy->ownerActor, a->id);
    // Activation steps the new instance once itself, so its position is already valid before the
    // first frame.
    EXPECT_EQ(copy->steps, 1);
    {
        SCOPED_TRACE("the step placed it on the actor");
        // Actor (10, 0, 0) plus slot offset (0, 2, 0) gives (10, 2, 0). The slot's own 90 degree
        // rotation does not turn its offset position.
        ExpectNear(copy->position, VECTOR3(10, 2, 0));
    }
    EXPECT_TRUE(copy->Active());
    EXPECT_EQ(props->activeCount, 1);

    // Again: the old copy goes back, the new one is listed once.
    a->ActivateResource(1);
    // A repeated activation that failed to release the old copy would show up here as 2.
    EXPECT_EQ(props->activeCount, 1);
    a->SetResourcesPos(1, VECTOR3(0, 5, 0));
    // The instance is fetched again because the second activation replaced the one held in copy.
    EXPECT_EQ(PropIn(a, 1)->offsetPosition, VECTOR3(0, 5, 0)) << "later values reach the instance";
}

// Deactivation gives back the instances but keeps the slot values, which is why switching the
// actor on again can rebuild them.
TEST_F(ActorSlots, DeactivationReleasesEveryInstance)
{
    ACTOR* a = Actor("a");
    // The used slots are spread out with gaps between them, so a release loop that stopped at the
    // first empty slot would leave instances behind.
    for (int32_t slot : {0, 3, 9})
        a->SetResources(slot, LITESTRING("PLCD:box"));
    // Collected while the actor is active, since the slots return null once it is deactivated.
    std::vector<PROPCOPY*> copies;
    for (int32_t slot : {0, 3, 9})
        copies.push_back(PropIn(a, slot));
    EXPECT_EQ(props->activeCount, 3);
    a->SetActive(false);
    for (PROPCOPY* c : copies) {
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->InUse());
    }
    for (int32_t slot : {0, 3, 9})
        EXPECT_EQ(a->GetResourceInSlot(slot), nullptr);
    EXPECT_EQ(props->activeCount, 0);
    a->SetActive(true);
    EXPECT_EQ(props->activeCount, 3) << "activation brings them back";
}

// Taking a template also copies its manual box corners to the actor, but only if the actor's own
// mode is Manually. The template's mode alone is not enough.
TEST_F(ActorSlots, ATemplatesManualBoxSetsTheCornersOfAManuallyActor)
{
    ACTORRESOURCESMASTER* crate = List("crate");
    crate->SetBoundingBoxMode(kBoxManually);
    crate->SetBoundingBox(VECTOR3(-2, 0, -3), VECTOR3(2, 5, 3));
    ACTOR* manual = Actor("manual", false);
    // The mode is set before the template name, because the corners are taken over while the
    // template is being assigned.
    manual->SetBoundingBoxMode(BOXMODE_MANUALLY);
    manual->SetActorResourcesTemplateName(LITESTRING("crate"));
    EXPECT_EQ(manual->GetBoundingBoxMin(), VECTOR3(-2, 0, -3));
    EXPECT_EQ(manual->GetBoundingBoxMax(), VECTOR3(2, 5, 3));
    EXPECT_EQ(manual->GetQuadBoundingBox().max, VECTOR3(2, 5, 3));
    ACTOR* detected = Actor("detected", false);
    detected->SetActorResourcesTemplateName(LITESTRING("crate"));
    // This actor keeps its half-unit box although the template's box reaches (2, 5, 3).
    EXPECT_EQ(detected->GetBoundingBoxMax(), VECTOR3(0.5f, 0.5f, 0.5f)) << "only a Manually actor takes them";
}

// Bones ------------------------------------------------------------------------------------------------

TEST_F(ActorSlots, BoneTextsHangOnATagOrReport)
{
    // A bone text is a slot number, a comma and a tag name. The number is clamped to 0 to 23, so
    // 99 becomes 23 and -5 becomes 0.
    struct CASE {
        std::string text;
        const char* tag; // null: not hung
        std::vector<std::string> messages;
    };
    // The slot is checked before the name: 600 sevens have no comma and so no name, yet only the
    // null resource at index 23 is reported. 600 letters read as slot 0, which holds a model, so
    // there the missing name is reported. An empty text detaches without any message.
    const CASE cases[] = {
        {"1,Hand", "Hand", {}},
        {"1,", nullptr, {"tried to attach to a bone but not specified a name on actor:Bob!"}},
        {"3,Hand", nullptr, {"ACTOR::SetResourcesBoneAttach> tried to attach to a bone of null resource (actor:Bob index 3)!"}},
        {"", nullptr, {}},
        {",", nullptr, {"tried to attach to a bone but not specified a name on actor:Bob!"}},
        {"99,x", nullptr, {"ACTOR::SetResourcesBoneAttach> tried to attach to a bone of null resource (actor:Bob index 23)!"}},
        {"-5,Hand", "Hand", {}}, // a negative index is slot 0
        {"-5,y", nullptr, {"ERROR! trying to attach to not existing tag y"}},
        {std::string(600, '7'), nullptr, {"ACTOR::SetResourcesBoneAttach> tried to attach to a bone of null resource (actor:Bob index 23)!"}},
        {std::string(600, 'a'), nullptr, {"tried to attach to a bone but not specified a name on actor:Bob!"}},
    };
    for (const CASE& c : cases) {
        // Shortened because two of the texts are 600 characters long.
        SCOPED_TRACE(c.text.substr(0, 20));
        ACTOR* a = Actor("Bob");
        // Slots 0 and 1 hold the model with the tag and slot 2 holds the prop to hang. The rest
        // stay empty, which is what makes indices 3 and 23 fail.
        a->SetResources(0, LITESTRING("AMDL:hero"));
        a->SetResources(1, LITESTRING("AMDL:hero"));
        a->SetResources(2, LITESTRING("PLCD:box"));
        // Hung first, so that every failure is seen to detach.
        a->SetResourcesBoneAttach(2, LITESTRING("1,Hand"));
        ASSERT_TRUE(PropIn(a, 2)->AttachedToTag());
        // Drops whatever the setup reported, so that the comparison below sees only messages
        // caused by the tested text.
        errors.Take();
        a->SetResourcesBoneAttach(2, LITESTRING(c.text.c_str()));
        PROPCOPY* copy = PropIn(a, 2);
        EXPECT_EQ(errors.Take(), c.messages);
        // The text is stored even when hanging fails, so a getter result does not prove that the
        // prop is attached.
        EXPECT_STREQ(a->GetResourcesBoneAttachAt(2).CStr(), c.text.c_str()) << "the text is kept";
        if (c.tag) {
            EXPECT_TRUE(copy->AttachedToTag());
            EXPECT_STREQ(copy->TagName(), c.tag);
        } else {
            EXPECT_FALSE(copy->AttachedToTag());
        }
        scene.RemoveActor(a);
    }
}

TEST_F(ActorSlots, AHungSlotFollowsTheTagOfTheOtherSlotsModel)
{
    ACTOR* a = Actor("a", false);
    a->SetPos(VECTOR3(5, 0, 0));
    a->SetResources(0, LITESTRING("AMDL:hero"));
    a->SetResources(1, LITESTRING("PLCD:box"));
    // Written while neither slot has an instance, so the text is only stored here and takes effect
    // on activation.
    a->SetResourcesBoneAttach(1, LITESTRING("0,Hand"));
    a->SetActive(true);
    RESOURCE* model = a->GetResourceInSlot(0);
    PROPCOPY* copy = PropIn(a, 1);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->AttachedToTag()) << "activation hangs it";
    // The prop refers to the model by id and not by pointer.
    EXPECT_EQ(copy->tagOwner, model->id);
    copy->Step();
    // The actor at (5, 0, 0) plus the tag at (0.5, 1.5, 0) gives (5.5, 1.5, 0).
    ExpectNear(copy->position, VECTOR3(5.5f, 1.5f, 0.0f));
}

// Context names ------------------------------------------------------------------------------------------

TEST_F(ActorSlots, ContextNames)
{
    ACTOR* spawner = Actor("Spawner");
    ACTOR* target = Actor("Target");
    ACTOR* a = Actor("Me");
    a->SetResources(2, LITESTRING("PLCD:box"));
    a->SetResources(3, LITESTRING("PLCD:ball"));
    a->spawner = spawner->id;
    RESOURCE* res3 = a->GetResourceInSlot(3);
    ASSERT_NE(res3, nullptr);
    const std::string notFound = "ACTOR::FindObjectInMyContext, Me Could not find:";
    const std::string invalid = "ACTOR::FindObjectInMyContext - Invalid resource index";
    struct CASE {
        const char* name;
        int32_t behavior;
        CMDBASE* expected;
        std::vector<std::string> messages;
    };
    // The word father needs one of the two attached behaviors. A res or master number outside 0 to
    // 23 gives two messages, the bad index and then the failed search, and a number too large for
    // 32 bits counts as outside too. An empty valid slot is silent for res5 but reported for
    // master5. An actor's plain name, such as Target, is not looked up at all.
    const CASE cases[] = {
        {"father", BEHAVIOR_ATTACHED, target, {}},
        {"father", BEHAVIOR_BONEATTACHED, target, {}},
        {"father", BEHAVIOR_LINEAL, nullptr, {notFound + "father"}},
        {"res3", BEHAVIOR_LINEAL, res3, {}},
        {"res5", BEHAVIOR_LINEAL, nullptr, {}},
        {"res24", BEHAVIOR_LINEAL, nullptr, {invalid, notFound + "res24"}},
        {"res-1", BEHAVIOR_LINEAL, nullptr, {invalid, notFound + "res-1"}},
        {"res99999999999", BEHAVIOR_LINEAL, nullptr, {invalid, notFound + "res99999999999"}},
        {"master2", BEHAVIOR_LINEAL, props->FindMaster("box"), {}},
        {"master3", BEHAVIOR_LINEAL, props->FindMaster("ball"), {}},
        {"master5", BEHAVIOR_LINEAL, nullptr, {notFound + "master5"}},
        {"master30", BEHAVIOR_LINEAL, nullptr, {invalid, notFound + "master30"}},
        {"master", BEHAVIOR_LINEAL, nullptr, {notFound + "master"}},
        {"spawner", BEHAVIOR_LINEAL, spawner, {}},
        {"Target", BEHAVIOR_LINEAL, nullptr, {notFound + "Target"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        a->attachTarget = target->id;
        a->SetBehavior(c.behavior);
        EXPECT_EQ(a->FindObjectInMyContext(c.name), c.expected);
        EXPECT_EQ(errors.Take(), c.messages);
    }
    // A null name is accepted and finds nothing.
    EXPECT_EQ(a->FindObjectInMyContext(nullptr), nullptr);
    a->SetBehavior(BEHAVIOR_ATTACHED);
    // The attach target is stored as an id, so after the removal the lookup yields null instead of
    // a stale pointer.
    scene.RemoveActor(target);
    EXPECT_EQ(a->FindObjectInMyContext("father"), nullptr) << "a target that is gone";
}

// Tracks ---------------------------------------------------------------------------------------------

TEST_F(ActorSlots, TrackPlaysOnceInTheNextStep)
{
    tracks->CreateAndAddMaster("spin");
    ACTOR* a = Actor("a");
    // Setting the track only records the name; the effect starts in the actor's next step, so no
    // play exists before Frame.
    a->SetTrack(LITESTRING("spin"));
    EXPECT_TRUE(effects->Plays().empty()) << "bound in the step";
    Frame(0.1f);
    ASSERT_EQ(effects->Plays().size(), 1u);
    EXPECT_EQ(effects->Plays()[0].name, "spin");
    EXPECT_EQ(effects->Plays()[0].owner, a->id);
    EXPECT_EQ(effects->Plays()[0].track, 0);
    EXPECT_TRUE(a->trackFx.IsSet());
    // The actor keeps the id of the instance it started, which ties later steps to the effect
    // already playing.
    EXPECT_EQ(a->trackFx, effects->Plays()[0].instance);
    Frame(0.1f);
    // Writing the same name while the effect plays must not restart it, so the count of plays
    // stays at 1 after another frame.
    a->SetTrack(LITESTRING("spin"));
    Frame(0.1f);
    EXPECT_EQ(effects->Plays().size(), 1u) << "a playing track is not started again";
}

TEST_F(ActorSlots, ResourceTracksPlayOnTheirInstancesNumberedByTheNamedTracksBelow)
{
    tracks->CreateAndAddMaster("glow");
    ACTOR* a = Actor("a");
    struct SLOT {
        const char* resource;
        const char* track;
    };
    // Only glow has a track template. Slot 1 has no track name, slot 2 names an unknown track, and
    // slot 4 has a track but no resource.
    const SLOT slots[] = {{"PLCD:box", "glow"}, {"PLCD:box", ""},     {"PLCD:box", "missing"},
                          {"PLCD:box", "glow"}, {"", "glow"},         {"PLCD:box", "glow"}};
    for (int32_t i = 0; i < int32_t(std::size(slots)); ++i) {
        a->SetResources(i, LITESTRING(slots[i].resource));
        a->SetResourcesTrack(i, LITESTRING(slots[i].track));
    }
    Frame(0.1f);
    struct PLAYED {
        int32_t slot;
        int32_t track;
    };
    // Slot 2 names no track template, slot 4 holds nothing; the track number counts every named
    // track below.
    const PLAYED expected[] = {{0, 0}, {3, 2}, {5, 4}};
    ASSERT_EQ(effects->Plays().size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(effects->Plays()[k].name, "glow");
        // The play belongs to the slot's instance and not to the actor, so it can end with that
        // instance.
        EXPECT_EQ(effects->Plays()[k].owner, a->GetResourceInSlot(expected[k].slot)->id);
        EXPECT_EQ(effects->Plays()[k].track, expected[k].track);
    }
    // Only track 0 starts the instance of the actor's effect; the others join it.
    EXPECT_TRUE(effects->Plays().front().instance.IsSet());
    EXPECT_FALSE(effects->Plays().back().instance.IsSet());
    EXPECT_EQ(a->resourceTrackFx, effects->Plays().front().instance) << "the instance's id is kept";
    Frame(0.1f);
    EXPECT_EQ(effects->Plays().size(), std::size(expected)) << "bound once";
}

// Each case starts one effect with two plays, one owned by the actor and one by the box in slot 0,
// then ends one or both owners and counts what remains.
TEST_F(ActorSlots, EffectsPlayedOnAnInstanceOrTheActorGoBackWithThem)
{
    tracks->CreateAndAddMaster("spin");
    RESOURCEMASTER* box = registry->FindManager("PLCD")->FindMaster("box");
    enum ENDING { kSlotReplaced, kSlotEmptied, kDeactivated, kRemoved };
    struct CASE {
        const char* name;
        ENDING ending;
        int32_t effectsLeft; // the actor's effect stays until the actor goes
        int32_t boxesLeft;
    };
    // The actor's own play keeps the effect instance in use in every case but removal. The box
    // count is 1 only after replacement, because a new box ends up in the slot.
    const CASE cases[] = {
        {"slot replaced", kSlotReplaced, 1, 1},
        {"slot emptied", kSlotEmptied, 1, 0},
        {"deactivated", kDeactivated, 1, 0},
        {"removed", kRemoved, 0, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ACTOR* a = Actor("a");
        a->SetTrack(LITESTRING("spin"));
        a->SetResources(0, LITESTRING("PLCD:box"));
        a->SetResourcesTrack(0, LITESTRING("spin"));
        Frame(0.1f);
        // The effect made for the actor plays one instance for both tracks.
        RESOURCEMASTER* spin = effects->FindMaster("a");
        ASSERT_NE(spin, nullptr);
        ASSERT_EQ(spin->copiesInUse, 1);
        ASSERT_EQ(box->copiesInUse, 1);
        // Copied now, because the actor pointer must not be read after the case that removes it.
        const SAFEID actorId = a->id;
        switch (c.ending) {
        case kSlotReplaced:
            // The detour through ball is needed: writing box over box is an equal value and would
            // leave the old instance in place.
            a->SetResources(0, LITESTRING("PLCD:ball"));
            a->SetResources(0, LITESTRING("PLCD:box"));
            break;
        case kSlotEmptied: a->SetResources(0, LITESTRING("")); break;
        case kDeactivated: a->SetActive(false); break;
        case kRemoved: scene.RemoveActor(a); break;
        }
        Frame(0.1f);
        // A replaced slot binds its track again only when the track is written anew.
        EXPECT_EQ(spin->copiesInUse, c.effectsLeft);
        EXPECT_EQ(box->copiesInUse, c.boxesLeft);
        size_t plays = 0;
        // Only plays owned by the actor are counted, as a play on the prop carries the prop's id.
        for (const KEYFXRECORDER::PLAY& p : effects->Plays())
            plays += p.owner == actorId ? 1 : 0;
        EXPECT_EQ(plays, c.ending == kRemoved ? 0u : 1u) << "the actor's own play is kept while it lives";
        // In the removal case the actor is already gone and must not be removed a second time.
        if (c.ending != kRemoved)
            scene.RemoveActor(a);
        Frame(0.1f);
        EXPECT_EQ(spin->copiesInUse, 0) << "nothing left once the actor is gone";
        EXPECT_EQ(box->copiesInUse, 0);
        // With no plays and no copies left, the next case can again expect exactly one of each.
        EXPECT_TRUE(effects->Plays().empty());
    }
}
