// Resource emitters: the colour helpers, the template's attributes, the item pool and the
// emission schedule of an instance.
#include "ResourceEmitterWorld.h"

#include "Resources/Path/PathMaster.h"
#include "core/base/ColorPack.h"

#include <functional>

using namespace vossik;
using namespace vossik_test;

namespace {

// These tests drive templates and their copies by hand, with Step passing a chosen frame time, and
// then read the counters left behind. A template holds the attributes and a live count shared by
// its copies; a copy runs down its launch timer, takes an item from the pool for each birth and
// gives it back at death. Most set the template up first, then make the copy, then step, since a
// copy reads its schedule from the template. Pool tests take and return items directly, and what
// they take they must also return for the closing counts to come out at zero.
struct ResourceEmitterTest : ::testing::Test, RESOURCEEMITTERWORLD {};

TEST(EmitterColorTest, ScaleAndAddSaturate)
{
    struct CASE {
        RGB a;
        float f;
        RGB b;
        RGB sum;
    };
    // Each row blends a * f + b * (1 - f), with b at full weight when f lies outside 0 to 1. In
    // the second row 200 * 2 = 400 is held at 255, and 10 * 2 + 250 = 270 is held there as well.
    const CASE cases[] = {
        {RGB(255, 0, 0), 0.5f, RGB(0, 0, 255), RGB(127, 0, 127)}, // each half truncated
        {RGB(200, 100, 10), 2.0f, RGB(100, 200, 250), RGB(255, 255, 255)},
        {RGB(10, 20, 30), -1.0f, RGB(1, 2, 3), RGB(1, 2, 3)}, // negative products held at 0
        {RGB(255, 255, 255), 1.0f, RGB(0, 0, 0), RGB(255, 255, 255)},
    };
    for (const CASE& c : cases) {
        const RGB scaledA = ScaleRgbSaturated(c.a, c.f);
        // The same test on f decides b's weight: 0.5 leaves 0.5 for b, while 2 and -1 leave b
        // unscaled.
        const RGB scaledB = ScaleRgbSaturated(c.b, c.f >= 0.0f && c.f <= 1.0f ? 1.0f - c.f : 1.0f);
        EXPECT_EQ(AddRgbSaturated(scaledA, scaledB), c.sum) << int(c.a.r) << " x " << c.f;
    }
    EXPECT_EQ(ScaleRgbSaturated(RGB(3, 5, 7), 0.5f), RGB(1, 2, 3));
    // Converting a NaN to an integer is undefined in C++, so the helper has to settle on 0 before
    // it converts.
    EXPECT_EQ(ScaleRgbSaturated(RGB(3, 5, 7), std::nanf("")), RGB(0, 0, 0));
}

TEST_F(ResourceEmitterTest, NewTemplateHasTheTableDefaults)
{
    // The template is made directly instead of through the Template helper, so nothing that helper
    // sets can stand in for a default.
    auto* t = static_cast<EMITTERMASTER*>(emitters->CreateAndAddMaster("fresh"));
    EXPECT_EQ(t->GetRate(), VECTOR2(1.0f, 1.0f));
    EXPECT_EQ(t->GetLife(), VECTOR2(1.0f, 5.0f));
    EXPECT_EQ(t->GetAngRange(), VECTOR2(0.0f, 45.0f));
    EXPECT_EQ(t->GetSpeedRange(), VECTOR2(1.0f, 2.0f));
    EXPECT_EQ(t->GetBirthSize(), VECTOR2(0.1f, 0.2f));
    EXPECT_EQ(t->GetMidAlpha(), VECTOR2(0.9f, 1.0f));
    EXPECT_EQ(t->GetPathOpacityRange(), VECTOR3(0.0f, 0.3f, 0.6f));
    EXPECT_EQ(t->GetEmitDirection(), EMITTERMASTER::DIRECTION_UP);
    EXPECT_EQ(t->GetEmittedBehavior(), EMITTERMASTER::BEHAVIOR_FORCE);
    EXPECT_EQ(t->GetExtDistanceMax(), 50.0f);
    EXPECT_EQ(t->GetExtForce(), 1.0f);
    EXPECT_EQ(t->GetPathRetimeFactor(), 1.0f);
    EXPECT_EQ(t->GetSceneBounceFactor(), 0.5f);
    EXPECT_EQ(t->GetMultiplyColor(), RGB(255, 255, 255));
    for (RGB c : {t->GetBirthColor1(), t->GetBirthColor2(), t->GetMidColor1(), t->GetMidColor2(),
                  t->GetDeathColor1(), t->GetDeathColor2()})
        EXPECT_EQ(c, RGB(0, 0, 0));
    EXPECT_EQ(t->GetFlags(), 0u);
    EXPECT_FALSE(t->GetResourceId().IsSet());
    EXPECT_EQ(t->liveCount, 0);
    EXPECT_EQ(t->GetPathTemplate(), nullptr);

    // 63 rows, looked up by the names scripts use, in row order.
    int rows = 0;
    // The table has no stored length; the ATT_END row closes it, and loops over the attributes
    // depend on that row being there.
    while (EMITTERMASTER::s_attributes[rows].type != ATT_END)
        ++rows;
    EXPECT_EQ(rows, 63);
    // Names at the start, middle and end pin the order, so a row inserted or moved between them
    // shows up even if the count is corrected.
    EXPECT_STREQ(EMITTERMASTER::s_attributes[0].name, "Rate");
    EXPECT_STREQ(EMITTERMASTER::s_attributes[22].name, "EmitDirection");
    EXPECT_STREQ(EMITTERMASTER::s_attributes[62].name, "SceneBounceFactor");
}

TEST_F(ResourceEmitterTest, EachBooleanReadsItsOwnBit)
{
    EMITTERMASTER* t = Template();
    // The boolean rows in table order are bits 0 to 9.
    std::vector<const ATTINFO*> bits;
    for (const ATTINFO* row = EMITTERMASTER::s_attributes; row->type != ATT_END; ++row)
        if (row->type == ATT_BOOL)
            bits.push_back(row);
    ASSERT_EQ(bits.size(), 10u);
    EXPECT_STREQ(bits[0]->name, "RotateToMove");
    EXPECT_STREQ(bits[9]->name, "SceneBounce");
    for (size_t i = 0; i < bits.size(); ++i) {
        // Going through the table row's own setter and getter tests the pairing in the table, not
        // just the named methods.
        bits[i]->setter.b(t, 0, true);
        // Comparing the whole flag word also proves that no neighbouring bit was touched.
        EXPECT_EQ(t->GetFlags(), 1u << i) << bits[i]->name;
        for (size_t j = 0; j < bits.size(); ++j)
            EXPECT_EQ(bits[j]->getter.b(t, 0), i == j) << bits[i]->name << " " << bits[j]->name;
        // Clearing the bit brings the word back to 0, which the next round's comparison relies on.
        bits[i]->setter.b(t, 0, false);
    }
    // All set but one: that one alone reads false.
    for (const ATTINFO* row : bits)
        row->setter.b(t, 0, true);
    t->SetUseMidlife(false);
    // Ten bits set are 0x3ff; without bit 5 that leaves 0x3df.
    EXPECT_EQ(t->GetFlags(), 0x3ffu & ~(1u << 5));
    EXPECT_FALSE(t->GetUseMidlife());
    EXPECT_TRUE(t->GetChangeColorInTime());
    EXPECT_TRUE(t->GetPathAdjustSize());
}

TEST_F(ResourceEmitterTest, CopyTakesEveryAttributeAndStartsEmpty)
{
    MakePicture("-size 2x1 xc:white", "dot.png");
    Path("p", {VECTOR3(0, 0, 0), VECTOR3(1, 0, 0)});
    EMITTERMASTER* source = Template("source");
    source->SetRate(VECTOR2(3.0f, 4.0f));
    source->SetEmitterSize(VECTOR3(0.0f, 0.0f, 0.0f));
    source->SetPictureFileName(LITESTRING("dot.png"));
    source->SetEmitDirection(EMITTERMASTER::DIRECTION_FW);
    source->SetEmittedBehavior(EMITTERMASTER::BEHAVIOR_WAVE);
    source->SetDeathColor2(RGB(1, 2, 3));
    source->SetSceneBounce(true);
    source->SetSceneBounceFactor(0.25f);
    source->SetPathName(LITESTRING("p"));
    source->SetExtForceActorName(LITESTRING("pull"));
    // Looking the path up stores it in the source, which gives the last check of this test
    // something that must not be carried over.
    ASSERT_NE(source->FindPath(), nullptr);
    // A made-up live count, so that copying it by mistake would be seen: the copy has no items of
    // its own yet.
    source->liveCount = 7;

    auto* copy = static_cast<EMITTERMASTER*>(emitters->CreateAndAddMaster("copy"));
    ASSERT_TRUE(copy->CopyFrom(source));
    // Walking the table instead of naming attributes means a row added later is compared too.
    for (const ATTINFO* row = EMITTERMASTER::s_attributes; row->type != ATT_END; ++row) {
        char a[512] = {}, b[512] = {};
        source->GetShortStringAttribute(a, row->name, 0);
        copy->GetShortStringAttribute(b, row->name, 0);
        EXPECT_STREQ(a, b) << row->name;
    }
    EXPECT_EQ(copy->GetResourceId(), source->GetResourceId());
    EXPECT_TRUE(copy->GetResourceId().IsSet());
    EXPECT_EQ(copy->PointCount(), 2);
    EXPECT_NE(copy->Points(), source->Points()); // its own points
    EXPECT_EQ(copy->liveCount, 0);
    // The copy has to look its path up for itself; it takes over the name but not the path already
    // found.
    EXPECT_EQ(copy->GetPathTemplate(), nullptr);
}

TEST_F(ResourceEmitterTest, PathNameSetAfterUseKeepsThePathFound)
{
    PATHMASTER* first = Path("first", {VECTOR3(0, 0, 0), VECTOR3(1, 0, 0)});
    Path("second", {VECTOR3(0, 0, 0), VECTOR3(0, 1, 0)});
    EMITTERMASTER* t = Template();
    t->SetPathName(LITESTRING("first"));
    EXPECT_EQ(t->FindPath(), first);
    // The first successful lookup is kept, so the new name is stored and reported without changing
    // the path in use.
    t->SetPathName(LITESTRING("second"));
    EXPECT_STREQ(t->GetPathName().CStr(), "second");
    EXPECT_EQ(t->FindPath(), first);
}

TEST_F(ResourceEmitterTest, ResourceLoadedLaterResolvesAtTheFirstBirth)
{
    EMITTERMASTER* t = Template();
    // The name is set before the prop exists, so there is nothing to resolve yet and the id stays
    // unset.
    t->SetResource(LITESTRING("PLCD:later"));
    EXPECT_FALSE(t->GetResourceId().IsSet());
    t->SetOneBigEmission(1);
    Prop("later");
    EMITTERRESOURCE* e = Copy(t);
    // The first step makes the single birth of the burst, and that birth looks the name up again,
    // now with success.
    Step(0.1f);
    ASSERT_EQ(e->LiveItems(), 1);
    EXPECT_TRUE(t->GetResourceId().IsSet());
    PROPCOPY* launched = Launched(Items(e)[0]);
    ASSERT_NE(launched, nullptr);
    EXPECT_STREQ(launched->master->ShortName(), "later");
    EXPECT_TRUE(launched->Active());
}

// ---- pool ---------------------------------------------------------------------------------------

TEST_F(ResourceEmitterTest, PoolGivesAtMost16384ItemsLastInFirstOut)
{
    std::vector<EMITTEDRESOURCE*> taken;
    // 16384 items fill 64 blocks of 256, the most the pool will hold.
    for (int i = 0; i < 16384; ++i) {
        EMITTEDRESOURCE* item = emitters->TakeItem();
        ASSERT_NE(item, nullptr) << i;
        taken.push_back(item);
    }
    EXPECT_EQ(emitters->Pool().NumBlocks(), 64);
    errors.Take();
    EXPECT_EQ(emitters->TakeItem(), nullptr);
    const auto said = errors.Take();
    // A take that fails gives null and two messages, first for the block and then for the item.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("Allocation of a new block failded"), std::string::npos);
    EXPECT_NE(said[1].find("Memory block allocation failed"), std::string::npos);

    // Two returned: the last returned comes out first, built anew.
    EMITTEDRESOURCE* a = taken[100];
    EMITTEDRESOURCE* b = taken[9000];
    // The mark shows whether the item is built again: a new one has a light mask of 1, so 7 would
    // mean the old contents survived.
    a->lightMask = 7;
    // ReturnItem sets the pointer it is given to null. Using a and b keeps the addresses in the
    // list for the checks below.
    emitters->ReturnItem(a);
    emitters->ReturnItem(b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    // These two takes put both items back in use, so the loop below returns each of the 16384
    // exactly once.
    EXPECT_EQ(emitters->TakeItem(), taken[9000]);
    EXPECT_EQ(emitters->TakeItem(), taken[100]);
    EXPECT_EQ(taken[100]->lightMask, 1);
    for (EMITTEDRESOURCE*& item : taken)
        emitters->ReturnItem(item);
    EXPECT_EQ(emitters->Pool().Objects(), 0);
}

TEST_F(ResourceEmitterTest, OverReturnIsReportedAndTheItemKept)
{
    // One take and one return leave the pool with a block but nothing out, so the next return is
    // one too many.
    EMITTEDRESOURCE* item = emitters->TakeItem();
    emitters->ReturnItem(item);
    ASSERT_EQ(item, nullptr);
    errors.Take();
    // One more than was taken: refused, neither stacked nor destroyed (its copy stays out).
    RESOURCE* copy = registry->GetResourceById(props->FindMaster("item")->id);
    ASSERT_NE(copy, nullptr);
    EMITTEDRESOURCE stray;
    // Destroying the stray would give back the copy it names, so the copy still being in use later
    // proves that no destructor ran.
    stray.resourceId = copy->id;
    EMITTEDRESOURCE* extra = &stray;
    emitters->ReturnItem(extra);
    EXPECT_EQ(extra, &stray);
    EXPECT_TRUE(Reported("Dealloc without space, num blocks: 1, m_blockOfAvailables: 0, m_headIndex: 255"));
    EXPECT_EQ(emitters->Pool().Objects(), 0);
    EXPECT_TRUE(copy->InUse());
    EMITTEDRESOURCE* next = emitters->TakeItem();
    // Had the stray been stacked, it would come out first here.
    EXPECT_NE(next, &stray);
    emitters->ReturnItem(next);
}

// An item is destroyed before its block is stacked again, so another thread can never take it
// while its destructor runs. Items its destructor gives back (here those of the emitter copy it
// launched) are therefore stacked first, and the item itself comes out first.
TEST_F(ResourceEmitterTest, AReturnedItemIsStackedAfterTheItemsItsDestructorGivesBack)
{
    EMITTERMASTER* t = Template("inner");
    t->SetKillResourceOnDetach(true);
    EMITTERRESOURCE* inner = Copy(t);
    ASSERT_NE(inner, nullptr);
    EMITTEDRESOURCE* item = emitters->TakeItem();
    // The item now holds the inner emitter copy as its launched resource, so destroying the item
    // gives back that copy and, with it, the copy's own two items.
    item->resourceId = inner->id;
    inner->EmitOne();
    inner->EmitOne();
    const std::vector<EMITTEDRESOURCE*> nested = Items(inner); // head first: the later launch
    ASSERT_EQ(nested.size(), 2u);
    // The address is kept because ReturnItem clears item.
    EMITTEDRESOURCE* const outer = item;
    emitters->ReturnItem(item);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(inner->LiveItems(), 0);
    EXPECT_EQ(emitters->Pool().Objects(), 0);
    // Released head first: the later launch went back first, the earlier one after it.
    EMITTEDRESOURCE* again[3] = {emitters->TakeItem(), emitters->TakeItem(), emitters->TakeItem()};
    // The stack received the later launch, the earlier launch and then the outer item, so takes
    // run the other way. Entries of a braced list are evaluated left to right, which makes the
    // first one the first take.
    EXPECT_EQ(again[0], outer);
    EXPECT_EQ(again[1], nested[1]);
    EXPECT_EQ(again[2], nested[0]);
    for (EMITTEDRESOURCE*& i : again)
        emitters->ReturnItem(i);
}

// ---- schedule -----------------------------------------------------------------------------------

struct SCHEDULECASE {
    const char* name;
    // Changes the template before the copy is made; attributes it leaves alone keep the values the
    // helper gave.
    std::function<void(EMITTERMASTER&)> setup;
    float dt;
    int steps;
    std::vector<int> launches; // per step, as many as given
    int total;                 // over all steps; -1: not checked
};

TEST_F(ResourceEmitterTest, ScheduleTable)
{
    // The timer starts at 0, loses dt each step and launches while it is not above 0, adding 1 /
    // rate each time. At rate 10 and dt 0.25 it goes -0.25, -0.15, -0.05, 0.05: three launches.
    // The endless case launches at once, again in step 4 when the timer is back at 0, then every
    // fourth step: 1 + 10 = 11 in 40 steps.
    const SCHEDULECASE cases[] = {
        {"endless", [](EMITTERMASTER& t) { t.SetTimeToLive(VECTOR2(0, 0)); }, 0.25f, 40, {1, 0, 0, 1, 0}, 11},
        {"burst", [](EMITTERMASTER& t) { t.SetOneBigEmission(5); }, 0.1f, 10, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5},
        {"rate 10", [](EMITTERMASTER& t) { t.SetRate(VECTOR2(10, 10)); }, 0.25f, 16, {3}, 40},
        {"rate 0", [](EMITTERMASTER& t) { t.SetRate(VECTOR2(0, 0)); }, 1.0f, 30, {1, 0}, 1},
        {"timed", [](EMITTERMASTER& t) { t.SetTimeToLive(VECTOR2(1, 1)); t.SetRate(VECTOR2(2, 2)); }, 0.25f, 20,
         {1, 1, 0, 1, 0, 0}, 3},
        {"paused", [](EMITTERMASTER& t) { t.SetRate(VECTOR2(10, 10)); }, 0.0f, 5, {0, 0, 0, 0, 0}, 0},
    };
    for (const SCHEDULECASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The same seed for each case keeps its result independent of its place in the table.
        SeedRandom(1);
        EMITTERMASTER* t = Template(c.name);
        c.setup(*t);
        EMITTERRESOURCE* e = Copy(t);
        std::vector<int> got;
        for (int s = 0; s < c.steps; ++s) {
            // Differences in the launch count are used because live items also drop out as they
            // die.
            const int before = e->launched;
            Step(c.dt);
            got.push_back(e->launched - before);
        }
        // Cuts the record down to the steps the case lists. It needs at least as many steps as
        // listed launches, or zeros would be filled in.
        got.resize(c.launches.size());
        EXPECT_EQ(got, c.launches);
        if (c.total >= 0) {
            // One launch either way is allowed at rate 10, since 0.1 is not exact as a float and
            // the last launch falls right on the 4 second mark.
            EXPECT_NEAR(e->launched, c.total, std::string(c.name) == "rate 10" ? 1 : 0);
        }
        if (std::string(c.name) == "rate 0") {
            // A rate of 0 sets a wait of 10000 seconds after the first launch instead of dividing
            // by zero; 30 steps of 1 second leave 9970.
            EXPECT_NEAR(e->nextLaunch, 10000.0f - 30.0f, 0.01f);
        }
        if (std::string(c.name) == "paused") {
            EXPECT_EQ(e->LiveItems(), 0);
            EXPECT_EQ(e->nextLaunch, 0.0f);
        }
        // Given back so that the steps of later cases do not run this copy as well.
        e->Release();
    }
}

TEST_F(ResourceEmitterTest, BurstInstanceGivesItselfBackWhenItsLastItemDies)
{
    EMITTERMASTER* t = Template();
    t->SetOneBigEmission(5);
    t->SetLife(VECTOR2(0.35f, 0.35f));
    EMITTERRESOURCE* e = Copy(t);
    // Items already age in the step that launches them, so they stand at 0.1 after this one and at
    // 0.4 after three more.
    Step(0.1f);
    EXPECT_EQ(e->LiveItems(), 5);
    EXPECT_EQ(t->liveCount, 5);
    EXPECT_EQ(props->FindMaster("item")->copiesInUse, 5);
    for (int i = 0; i < 3; ++i)
        Step(0.1f);
    EXPECT_EQ(e->LiveItems(), 0); // age 0.4 passed life 0.35
    EXPECT_EQ(t->liveCount, 0);
    EXPECT_EQ(props->FindMaster("item")->copiesInUse, 0);
    // The copy outlives its last item by one step: it finds itself finished and empty in the next
    // one.
    EXPECT_TRUE(e->InUse());
    Step(0.1f);
    EXPECT_FALSE(e->InUse());
    EXPECT_EQ(t->copiesInUse, 0);
}

TEST_F(ResourceEmitterTest, GlobalLimitHoldsOverTwoInstances)
{
    EMITTERMASTER* t = Template();
    t->SetRate(VECTOR2(100, 100));
    t->SetMaxGlobalParticles(10);
    EMITTERRESOURCE* a = Copy(t);
    EMITTERRESOURCE* b = Copy(t);
    // Each copy has about 100 * 0.1 = 10 launches due per step, so five steps offer some 100
    // births for 10 places.
    for (int i = 0; i < 5; ++i) {
        Step(0.1f);
        EXPECT_LE(a->LiveItems() + b->LiveItems(), 10);
    }
    EXPECT_EQ(a->LiveItems() + b->LiveItems(), 10);
    // The limit is checked against the template's count, which both copies raise, and not against
    // either copy's own list.
    EXPECT_EQ(t->liveCount, 10);
    EXPECT_EQ(a->launched + b->launched, 10); // the dropped ones are not counted
}

TEST_F(ResourceEmitterTest, PausedStepMovesAndCountsNothing)
{
    EMITTERMASTER* t = Template();
    // A limited emission time and a speed above 0 are set so that time or movement leaking into a
    // paused step would change a value.
    t->SetTimeToLive(VECTOR2(5, 5));
    t->SetSpeedRange(VECTOR2(2, 2));
    t->SetAngRange(VECTOR2(0, 0));
    EMITTERRESOURCE* e = Copy(t);
    Step(0.1f);
    ASSERT_EQ(e->LiveItems(), 1);
    EMITTEDRESOURCE* item = Items(e)[0];
    const VECTOR3 at = Launched(item)->GetPosition();
    const float age = item->age;
    const float left = e->emissionTime;
    const float next = e->nextLaunch;
    // Exact comparisons follow, since a step of 0 must leave the values alone and not merely
    // close.
    Step(0.0f);
    EXPECT_EQ(e->LiveItems(), 1);
    EXPECT_EQ(Launched(item)->GetPosition(), at);
    EXPECT_EQ(item->age, age);
    EXPECT_EQ(e->emissionTime, left);
    EXPECT_EQ(e->nextLaunch, next);
}

TEST_F(ResourceEmitterTest, HeadStartRunsTenthSecondPassesOnTheFirstStepOnly)
{
    EMITTERMASTER* t = Template();
    t->SetInitialEmitTime(0.25f);
    t->SetTimeToLive(VECTOR2(5, 5));
    // One launch every 2 seconds leaves a single item for the whole test, and its age measures how
    // much time was simulated.
    t->SetRate(VECTOR2(0.5f, 0.5f)); // one launch, at the start
    EMITTERRESOURCE* e = Copy(t);
    Step(0.05f);
    ASSERT_EQ(e->LiveItems(), 1);
    EMITTEDRESOURCE* item = Items(e)[0];
    // The passes take the place of the frame's own update: with 0.05 added on top the age would be
    // 0.45.
    EXPECT_NEAR(item->age, 0.4f, 1e-6f); // four passes of 0.1 s
    EXPECT_NEAR(e->emissionTime, 4.95f, 1e-6f); // only the frame's time
    EXPECT_TRUE(e->headStartDone);
    Step(0.05f);
    // An ordinary step adds just its 0.05. Running the head start again would add another 0.4.
    EXPECT_NEAR(item->age, 0.45f, 1e-6f);
    EXPECT_NEAR(e->emissionTime, 4.9f, 1e-6f);
}

TEST_F(ResourceEmitterTest, DeactivatingKeepsAnEmittingInstanceAndGivesBackAStoppedOneOnce)
{
    EMITTERMASTER* t = Template();
    EMITTERRESOURCE* e = Copy(t);
    Step(0.1f);
    // After the first launch the timer stands at 0.9, so a full second brings the second launch.
    Step(1.0f);
    ASSERT_EQ(e->LiveItems(), 2);
    // Items and the props they launched go back at once, but the copy stays with its owner because
    // it is still emitting.
    e->SetActive(false);
    EXPECT_EQ(e->LiveItems(), 0);
    EXPECT_EQ(t->liveCount, 0);
    EXPECT_EQ(props->FindMaster("item")->copiesInUse, 0);
    EXPECT_TRUE(e->InUse());
    EXPECT_EQ(t->copiesInUse, 1);

    e->SetActive(true); // emitting again
    Step(0.1f);
    // Set by hand to put the copy in the state of a finished emission, in which deactivating also
    // gives the copy back.
    e->emitting = false;
    e->Deactivate();
    EXPECT_FALSE(e->InUse());
    EXPECT_EQ(t->copiesInUse, 0);
    // The copy is already back, so neither call may lower the template's count a second time,
    // which would take it below 0.
    e->Deactivate();
    e->Release();
    EXPECT_EQ(t->copiesInUse, 0);
    EXPECT_FALSE(Reported("ERROR"));
}

TEST_F(ResourceEmitterTest, InvalidResourceIsReportedAndItsItemGoesAfterOneStep)
{
    EMITTERMASTER* t = Template("broken");
    t->SetResource(LITESTRING("PLCD:nothing"));
    t->SetOneBigEmission(2);
    EMITTERRESOURCE* e = Copy(t);
    kernel.gameStep = 0.1f;
    e->EmitOne();
    EXPECT_TRUE(Reported("Trying to emit an invalid resource, master: 'broken'"));
    // The item is taken and counted even though nothing could be launched for it; cleaning up is
    // left to the next update.
    EXPECT_EQ(e->LiveItems(), 1);
    Step(0.1f); // the burst adds two more; all three die in this step
    EXPECT_EQ(e->LiveItems(), 0);
    EXPECT_EQ(t->liveCount, 0);
}

} // namespace
