// The behaviour queue and the behaviours, on a test owner that stands for actors, decals and
// user-interface controls.
#include "PathWorld.h"

#include "Resources/system/Behavior2Object.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdBase.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace vossik;
using namespace vossik_test;

namespace {

// Keeps every property in plain fields.
struct TESTOWNER : CMDBASE, BEHAVIOR2OBJECT {
    VECTOR2 GetBehaviorPos2D() const override { return pos2d; }
    void SetBehaviorPos2D(const VECTOR2& v) override { pos2d = v; }
    VECTOR2 GetBehaviorScale2D() const override { return scale2d; }
    void SetBehaviorScale2D(const VECTOR2& v) override { scale2d = v; }
    float GetBehaviorRotation2D() const override { return rotation2d; }
    void SetBehaviorRotation2D(float v) override { rotation2d = v; }
    VECTOR3 GetBehaviorPosition() const override { return position; }
    void SetBehaviorPosition(const VECTOR3& v) override { position = v; }
    QUATERNION GetBehaviorRotation() const override { return rotation; }
    void SetBehaviorRotation(const QUATERNION& q) override { rotation = q; }
    VECTOR3 GetBehaviorScale() const override { return scale; }
    void SetBehaviorScale(const VECTOR3& v) override { scale = v; }
    float GetBehaviorOpacity() const override { return opacity; }
    void SetBehaviorOpacity(float v) override
    {
        opacity = v;
        // Keeps each written value in order, so a test can tell which of several behaviours wrote
        // last.
        opacityWrites.push_back(v);
    }
    void BehaviorDie() override { ++deaths; }
    float GetBehaviorPathPos() const override { return pathPos; }
    int32_t GetBehaviorZSort() const override { return zSort; }
    void SetBehaviorZSort(int32_t z) override { zSort = z; }

    // Runs the row of that name from the shared fragment with typed arguments.
    bool Command(const char* name, std::vector<SRESULT> values)
    {
        // The empty row added at the end has no name and is passed over by the check in the loop.
        static const CMDINFO kRows[] = {VSK_BEHAVIOR2_ROWS(TESTOWNER), CMDINFO{}};
        for (const CMDINFO& row : kRows) {
            if (!row.name || std::strcmp(row.name, name) != 0)
                continue;
            // The values counted here leave out the command name, which is put in front only
            // afterwards.
            EXPECT_EQ(row.minArgs, int32_t(values.size())) << name;
            // Slot 0 carries the command's name and the arguments start at slot 1, so a command
            // with three arguments is run with four values.
            values.insert(values.begin(), SRESULT());
            values[0].SetString(name);
            SRESULT result;
            CMDARGS args(values.data(), uint32_t(values.size()), kScriptTypeLua, SAFEID());
            row.handler(this, result, args);
            return result.GetBool();
        }
        // An unknown name fails the test at this point instead of passing for a command that
        // answered false.
        ADD_FAILURE() << "no row " << name;
        return false;
    }
    // Runs the queue the given number of times with dt each time. Update(0.25f, 5) is five steps
    // of 0.25 s, not one step of 1.25 s.
    void Update(float dt, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            UpdateBehaviors(this, dt);
    }

    VECTOR2 pos2d;
    VECTOR2 scale2d{1, 1};
    float rotation2d = 0;
    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale{1, 1, 1};
    // Fades start from here unless they carry a start value of their own; tests that expect 0 set
    // something else first.
    float opacity = 0;
    std::vector<float> opacityWrites;
    int deaths = 0;
    // Read by the look-at behaviour as its place on the path; the owner sets it and no behaviour
    // here writes it.
    float pathPos = 1;
    int32_t zSort = 0;
};

SRESULT F(float v)
{
    SRESULT r;
    r.SetFloat(v);
    return r;
}
SRESULT S(const char* text)
{
    SRESULT r;
    r.SetString(text);
    return r;
}
SRESULT A(float yaw, float pitch, float roll)
{
    SRESULT r;
    r.SetANG(QUATERNION::FromAngles(yaw, pitch, roll));
    return r;
}

} // namespace

TEST(BehaviorQueue, RowsAreTheThirtyOfTheFragment)
{
    const CMDINFO rows[] = {VSK_BEHAVIOR2_ROWS(TESTOWNER)};
    // The rows are taken without the extra empty one, so the size is exactly what the fragment
    // holds. The names at places 0, 21 and 29 also fix its order.
    ASSERT_EQ(sizeof rows / sizeof rows[0], size_t(kBehavior2RowCount));
    EXPECT_STREQ(rows[0].name, "QueueBh2");
    EXPECT_STREQ(rows[21].name, "B2FolllowMaxPath");
    EXPECT_STREQ(rows[29].name, "B2Goto3");
}

TEST(BehaviorQueue, QueueByNameWithoutCase)
{
    PATHWORLD world;
    TESTOWNER owner;
    // The name differs from the row's in case only. The text "2" is the duration, so one second in
    // the opacity is 1 / 2 = 0.5.
    BEHAVIOR2OBJECT::QueueBehavior("b2fadein", &owner, "2");
    ASSERT_EQ(owner.BehaviorCount(), 1);
    owner.Update(1.0f);
    EXPECT_FLOAT_EQ(owner.opacity, 0.5f);
    EXPECT_TRUE(world.errors.Take().empty());
}

TEST(BehaviorQueue, UnknownAndNullNames)
{
    PATHWORLD world;
    TESTOWNER owner;
    BEHAVIOR2OBJECT::QueueBehavior("B2FadeTo", &owner, "0,1,2");
    BEHAVIOR2OBJECT::QueueBehavior("B2Wobble", &owner, "1");
    EXPECT_EQ(owner.BehaviorCount(), 1);
    // Two messages for one bad name: the first from looking it up, the second from the queue that
    // got no behaviour. The fade queued before it stays.
    EXPECT_EQ(world.errors.Take(), (std::vector<std::string>{"Behavior:B2Wobble not reconized",
                                                             "Error - QueueBehavior could not create behavior:B2Wobble"}));
    BEHAVIOR2OBJECT::QueueBehavior(nullptr, &owner, "1");
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{"Try to queue behavior2 with null name"});
    EXPECT_EQ(owner.BehaviorCount(), 1);
    // The command answers true whatever happens.
    EXPECT_TRUE(owner.Command("QueueBh2", {S("B2Wobble"), S("1")}));
    // The name is known but the text cannot be read, so nothing is queued although the answer is
    // still true.
    EXPECT_TRUE(owner.Command("QueueBh2", {S("B2FadeIn"), S("not a number")}));
    EXPECT_EQ(owner.BehaviorCount(), 1);
    EXPECT_TRUE(owner.Command("QueueBh2", {S("B2FadeOut"), S("1")}));
    EXPECT_EQ(owner.BehaviorCount(), 2);
}

TEST(BehaviorQueue, TwoFadesBothRunAndTheFirstQueuedPrevails)
{
    PATHWORLD world;
    TESTOWNER owner;
    ASSERT_TRUE(owner.Command("B2FadeTo", {F(0), F(1), F(2)}));   // first: writes last
    ASSERT_TRUE(owner.Command("B2FadeTo", {F(1), F(0.5f), F(1)})); // second
    owner.Update(0.5f);
    // The newer fade runs first: from 1 to 0.5 in 1 s it is at 0.75 after half a second. The older
    // one, 0 to 1 in 2 s, then writes 0.5 / 2 = 0.25, and that value stays.
    EXPECT_EQ(owner.opacityWrites, (std::vector<float>{0.75f, 0.25f}));
    EXPECT_FLOAT_EQ(owner.opacity, 0.25f);
    EXPECT_EQ(owner.BehaviorCount(), 2);
}

TEST(BehaviorQueue, ZeroDurationWritesTheTargetAtOnceAndEnds)
{
    PATHWORLD world;
    TESTOWNER owner;
    owner.opacity = 0.3f;
    ASSERT_TRUE(owner.Command("B2FadeTo", {F(0), F(0.8f), F(0)}));
    // Even a step of no length is enough, since a duration of 0 is already reached. The start
    // value 0 is never left standing.
    owner.Update(0.0f);
    EXPECT_FLOAT_EQ(owner.opacity, 0.8f);
    EXPECT_EQ(owner.BehaviorCount(), 0);
}

TEST(BehaviorQueue, ClearMidFadeKeepsTheValue)
{
    PATHWORLD world;
    TESTOWNER owner;
    ASSERT_TRUE(owner.Command("B2FadeTo", {F(0), F(1), F(2)}));
    owner.Update(0.5f);
    EXPECT_TRUE(owner.Command("ClearBh2Queue", {}));
    EXPECT_EQ(owner.BehaviorCount(), 0);
    owner.Update(0.5f);
    // The fade had reached 0.5 / 2 = 0.25 when the queue was cleared. Another half second would
    // have made it 0.5, so the value shows that nothing ran.
    EXPECT_FLOAT_EQ(owner.opacity, 0.25f);
}

// Each break is mended before the next, so the owner deletes a whole queue at the end.
TEST(BehaviorQueue, ValidateFindsABrokenQueue)
{
    PATHWORLD world;
    TESTOWNER owner, other;
    for (float target : {0.2f, 0.4f, 0.6f})
        ASSERT_TRUE(owner.Command("B2FadeTo", {F(0), F(target), F(2)}));
    BEHAVIOR2* first = owner.FirstBehavior();
    BEHAVIOR2* second = first->next;
    BEHAVIOR2* third = second->next;
    // All three links are needed below, and a null here would be followed by the lambdas.
    ASSERT_NE(third, nullptr);
    const char* why = nullptr;
    ASSERT_TRUE(owner.Validate(&why)) << why;

    struct Case {
        const char* name;
        std::function<void()> breakIt, mendIt;
    };
    // The lambdas hold the local pointers by reference, and mendIt restores exactly the field that
    // breakIt changed. Between them the cases cover both link directions, the owner and a list
    // that never ends.
    const Case cases[] = {
        {"back link", [&] { third->previous = first; }, [&] { third->previous = second; }},
        {"head has a back link", [&] { first->previous = third; }, [&] { first->previous = nullptr; }},
        {"another owner", [&] { second->owner = &other; }, [&] { second->owner = &owner; }},
        {"cut short", [&] { second->next = nullptr; }, [&] { second->next = third; }},
        {"loop", [&] { third->next = first; }, [&] { third->next = nullptr; }},
    };
    for (const Case& c : cases) {
        c.breakIt();
        // Cleared first, so that a reason found afterwards must come from this call and not from
        // the case before.
        why = nullptr;
        EXPECT_FALSE(owner.Validate(&why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
        c.mendIt();
        // Shows that the mending worked before the next break is made; two breaks at once would
        // hide which one was found.
        EXPECT_TRUE(owner.Validate(&why)) << c.name << ": " << why;
    }
}

TEST(Behaviors, FadeInterpolators)
{
    struct CASE {
        const char* name;
        const char* text;
        float step;
        int steps;
        float opacity;
        int left; // behaviours queued after the steps
    };
    // Five steps of 0.25 s make 1.25 s. The loop of 1 s starts over and is at 0.25. The
    // there-and-back loop of 2 s is at 1 after one second and back down to 0.75. The switch holds
    // its first value up to and including half time, takes the second after it, and starts over at
    // 1 s.
    const CASE cases[] = {
        {"B2FadeTo", "0,1,2", 0.5f, 1, 0.25f, 1},
        {"B2FadeTo", "0,1,2", 0.5f, 3, 0.75f, 1},
        {"B2FadeTo", "0,1,2", 0.5f, 4, 1.0f, 0}, // 2 s reached: writes 1 and ends
        {"B2FadeToLoop", "0,1,1", 0.25f, 5, 0.25f, 1},
        {"B2FadeToAndBackLoop", "0,1,2", 0.25f, 5, 0.75f, 1},
        {"B2FadeToSwitch", "0,1,1", 0.25f, 2, 0.0f, 1},
        {"B2FadeToSwitch", "0,1,1", 0.25f, 3, 1.0f, 1},
        {"B2FadeToSwitch", "0,1,1", 0.25f, 5, 0.0f, 1},
        {"B2FadeToLoop", "0.2,0.6,0", 0.25f, 1, 0.0f, 0}, // by name, no duration: the zeroed record
        // Far past the duration, whole turns are taken off at once, their parity kept.
        {"B2FadeToLoop", "0,1,1", 4096.25f, 1, 0.25f, 1},
        {"B2FadeToAndBackLoop", "0,1,2", 4097.25f, 1, 0.75f, 1},
        {"B2FadeToLoop", "0,1,1", std::numeric_limits<float>::infinity(), 1, 1.0f, 1},
    };
    for (const CASE& c : cases) {
        PATHWORLD world;
        TESTOWNER owner;
        // Neither 0 nor 1, so that a behaviour which writes 0 can be told from one that writes
        // nothing.
        owner.opacity = 0.5f;
        BEHAVIOR2OBJECT::QueueBehavior(c.name, &owner, c.text);
        // The first step already counts its full dt, so n steps stand for n * dt seconds.
        owner.Update(c.step, c.steps);
        EXPECT_NEAR(owner.opacity, c.opacity, 1e-6f) << c.name << " " << c.text << " x" << c.steps;
        EXPECT_EQ(owner.BehaviorCount(), c.left) << c.name << " " << c.text;
    }
}

TEST(Behaviors, ScalarLoopCommandsWithoutDurationWriteTheTarget)
{
    const char* commands[] = {"B2FadeToLoop", "B2FadeToSwitch", "B2FadeToAndBackLoop"};
    for (const char* command : commands) {
        PATHWORLD world;
        TESTOWNER owner;
        // Given as typed arguments, a duration of 0 writes the target 0.6 and ends. The same
        // numbers given as text in the fade table leave 0 instead, so the two ways in must be kept
        // apart.
        ASSERT_TRUE(owner.Command(command, {F(0.2f), F(0.6f), F(0)}));
        owner.Update(0.1f);
        EXPECT_FLOAT_EQ(owner.opacity, 0.6f) << command;
        EXPECT_EQ(owner.BehaviorCount(), 0) << command;
    }
    // The 2D ones zero the record instead.
    PATHWORLD world;
    TESTOWNER owner;
    ASSERT_TRUE(owner.Command("B2Scale2ToLoop", {SRESULT(), SRESULT(), F(0)}));
    owner.Update(0.1f);
    // The scale starts at (1, 1), so (0, 0) can only have been written by the behaviour.
    EXPECT_EQ(owner.scale2d, VECTOR2(0, 0));
}

TEST(Behaviors, MovesScalesAndTurns)
{
    PATHWORLD world;
    TESTOWNER owner;
    // Four behaviours that touch different properties share one queue. The texts mix vectors in
    // brackets with plain numbers, and blanks after the commas are accepted.
    BEHAVIOR2OBJECT::QueueBehavior("B2Move3", &owner, "(0,0,0),(10,20,30),2");
    BEHAVIOR2OBJECT::QueueBehavior("B2Scale3To", &owner, "(1,1,1),(3,3,3),4");
    BEHAVIOR2OBJECT::QueueBehavior("B2Rotate2", &owner, "0, 90, 1");
    BEHAVIOR2OBJECT::QueueBehavior("B2Move", &owner, "(0,0),(4,8),2");
    ASSERT_EQ(owner.BehaviorCount(), 4);
    owner.Update(0.5f);
    // Half a second of 2 s is a quarter of the way, (2.5, 5, 7.5). The scale is an eighth of the
    // way from 1 to 3, which is 1.25, and the turn is half of 90.
    ExpectNear(owner.position, VECTOR3(2.5f, 5, 7.5f));
    ExpectNear(owner.scale, VECTOR3(1.25f, 1.25f, 1.25f));
    EXPECT_FLOAT_EQ(owner.rotation2d, 45.0f);
    EXPECT_EQ(owner.pos2d, VECTOR2(1, 2));
    owner.Update(0.5f, 3);
    // After 2 s in total the move must stand on its target exactly, hence the tolerance of 0.
    ExpectNear(owner.position, VECTOR3(10, 20, 30), 0);
    EXPECT_EQ(owner.BehaviorCount(), 1); // the scale goes on
}

TEST(Behaviors, Rotate3ToPassesHalfwayAtHalfTime)
{
    PATHWORLD world;
    TESTOWNER owner;
    // Only the target and the time are given; the start is the rotation the owner has at that
    // moment, here none.
    ASSERT_TRUE(owner.Command("B2Rotate3To", {A(90, 0, 0), F(2)}));
    owner.Update(1.0f);
    EXPECT_NEAR(owner.rotation.GetYaw(), 45.0f, 1e-3f);
    owner.Update(1.0f);
    EXPECT_NEAR(owner.rotation.GetYaw(), 90.0f, 1e-3f);
    EXPECT_EQ(owner.BehaviorCount(), 0);
    // The text form starts from the owner's rotation too.
    BEHAVIOR2OBJECT::QueueBehavior("B2Rotate3To", &owner, "(0, 0, 0), 1");
    owner.Update(0.5f);
    // The turn begins at the 90 degrees left by the first one and goes back to 0 in 1 s, so half a
    // second gives 45.
    EXPECT_NEAR(owner.rotation.GetYaw(), 45.0f, 1e-3f);
}

TEST(Behaviors, DieWaitsForAPositiveStep)
{
    PATHWORLD world;
    TESTOWNER owner;
    ASSERT_TRUE(owner.Command("B2Die", {F(0)}));
    // Unlike a fade with no duration, which finishes on a step of 0, this one must neither fire
    // nor leave the queue yet.
    owner.Update(0.0f);
    EXPECT_EQ(owner.deaths, 0);
    owner.Update(0.01f);
    // It fires once and is then taken off the queue, so later updates cannot add another death.
    EXPECT_EQ(owner.deaths, 1);
    EXPECT_EQ(owner.BehaviorCount(), 0);
}

TEST(Behaviors, PathWalkGivesEverySegmentTheSameTime)
{
    PATHWORLD world;
    world.Make("walk", {VECTOR3(0, 0, 0), VECTOR3(1, 0, 0), VECTOR3(11, 0, 0), VECTOR3(11, 3, 0), VECTOR3(50, 3, 0)});
    struct CASE {
        float time;
        VECTOR3 position;
    };
    const CASE cases[] = {
        {1.0f, VECTOR3(0.5f, 0, 0)}, {2.0f, VECTOR3(1, 0, 0)},  {3.0f, VECTOR3(6, 0, 0)},
        {5.0f, VECTOR3(11, 1.5f, 0)}, {7.0f, VECTOR3(30.5f, 3, 0)}, {8.0f, VECTOR3(50, 3, 0)},
    };
    TESTOWNER owner;
    // Five points make four segments, so 8 s gives 2 s to each, although their lengths are 1, 10,
    // 3 and 39. At 3 s the owner is halfway through the second, at x = 1 + 10 / 2 = 6; at 7 s
    // halfway through the last, at 11 + 39 / 2 = 30.5.
    ASSERT_TRUE(owner.Command("B2FolllowMaxPath", {S("walk"), F(8)}));
    float now = 0;
    for (const CASE& c : cases) {
        // Half seconds add up exactly in a float, so now meets each listed time without
        // overshooting.
        while (now < c.time) {
            owner.Update(0.5f);
            now += 0.5f;
        }
        ExpectNear(owner.position, c.position, 1e-5f);
    }
    // At 8 s the owner is on the last point but the behaviour is still queued. One more step
    // removes it, and the position must not move.
    EXPECT_EQ(owner.BehaviorCount(), 1);
    owner.Update(0.5f);
    EXPECT_EQ(owner.BehaviorCount(), 0);
    ExpectNear(owner.position, VECTOR3(50, 3, 0), 0);
}

TEST(Behaviors, LookAtPathFacesThePointAtThePathPosition)
{
    PATHWORLD world;
    world.Make("view", {VECTOR3(-10, 0, 10), VECTOR3(10, 0, 10)});
    TESTOWNER owner;
    owner.position = VECTOR3(0, 0, 0);
    // The command takes no time. The place on the path comes from the owner's pathPos, read again
    // on each update.
    ASSERT_TRUE(owner.Command("B2LookAtPath", {S("view")}));
    const float pathPositions[] = {0.0f, 0.25f, 0.5f, 1.0f, 3.0f};
    for (float t : pathPositions) {
        owner.pathPos = t;
        owner.Update(0.1f);
        // A position past the end counts as the end, so 3 looks at the same point as 1.
        const float clamped = std::min(t, 1.0f);
        // With the owner at the origin the direction is the path point itself, made one long. At
        // 0.25 that is (-5, 0, 10), or about (-0.447, 0, 0.894).
        const VECTOR3 expected = VECTOR3(-10 + 20 * clamped, 0, 10).GetNormalized();
        ExpectNear(owner.rotation.GetForward(), expected, 1e-4f);
        ExpectNear(owner.rotation.GetUp(), VECTOR3(0, 1, 0), 1e-4f);
    }
    EXPECT_EQ(owner.BehaviorCount(), 1); // never ends by itself
}

TEST(Behaviors, PathBehavioursRefuseMissingAndShortPaths)
{
    PATHWORLD world;
    world.Make("dot", {VECTOR3(1, 1, 1)});
    // Longer than the behaviour keeps of a name: its message shows the first 63 characters only.
    const std::string longName(200, 'q');
    struct CASE {
        const char* command; // by command when non-null, else by name
        const char* name;
        std::string text;
        std::vector<std::string> messages;
    };
    // The queue's own message ends in the behaviour's name when it was queued by name, and has no
    // name when a command was used. "walk" lacks its time, and the number of parameters is
    // reported rather than the path.
    const CASE cases[] = {
        {"B2FolllowMaxPath", "nowhere", "", {"B2FolllowMaxPath::Set> Path 'nowhere' not found",
                                             "Error - QueueBehavior could not set behavior"}},
        {"B2LookAtPath", "nowhere", "", {"B2LookAtPath::Set> Path nowhere not found",
                                         "Error - QueueBehavior could not set behavior"}},
        {"B2FolllowMaxPath", "dot", "", {"B2FolllowMaxPath::Set> Path 'dot' has fewer than 2 points",
                                         "Error - QueueBehavior could not set behavior"}},
        {nullptr, "B2FolllowMaxPath", "nowhere 3", {"B2FolllowMaxPath::Set> Path 'nowhere' not found",
                                                    "Error - QueueBehavior could not set behavior:B2FolllowMaxPath"}},
        {nullptr, "B2FolllowMaxPath", "walk", {"B2FolllowMaxPath::Set>  Wrong parameters number",
                                               "Error - QueueBehavior could not set behavior:B2FolllowMaxPath"}},
        {nullptr, "B2FolllowMaxPath", longName + " 4", {"B2FolllowMaxPath::Set> Path '" + longName.substr(0, 63) +
                                                            "' not found",
                                                        "Error - QueueBehavior could not set behavior:B2FolllowMaxPath"}},
        {nullptr, "B2LookAtPath", "nowhere", {"B2LookAtPath::Set> Path nowhere not found",
                                              "Error - QueueBehavior could not set behavior:B2LookAtPath"}},
    };
    for (const CASE& c : cases) {
        TESTOWNER owner;
        // The third letter tells the two commands apart: F for the one that follows and takes a
        // path and a time, L for the one that looks and takes the path alone. Command checks the
        // count against the row.
        if (c.command)
            EXPECT_FALSE(owner.Command(c.command, c.command[2] == 'F' ? std::vector<SRESULT>{S(c.name), F(4)}
                                                                      : std::vector<SRESULT>{S(c.name)}));
        else
            BEHAVIOR2OBJECT::QueueBehavior(c.name, &owner, c.text.c_str());
        EXPECT_EQ(world.errors.Take(), c.messages) << (c.command ? c.command : c.name);
        // A refused behaviour must not stay behind in the queue half set.
        EXPECT_EQ(owner.BehaviorCount(), 0);
    }
}

TEST(Behaviors, EachSetFailureReportsItsMessage)
{
    struct CASE {
        const char* name;
        const char* message;
    };
    // The texts are compared letter for letter, so their uneven dashes, double blanks and class
    // names in angle brackets are part of what is checked. The 2D scale and move families share
    // one message without a behaviour name.
    const CASE cases[] = {
        {"B2FadeIn", "B2FadeIn::Set - Invalid parameters:x"},
        {"B2FadeOut", "B2FadeOut::Set>  Wrong parameters number"},
        {"B2Move", "B2Move::Set>  Wrong parameters number"},
        {"B2Move3", "B2Move3::Set>  Wrong parameters number"},
        {"B2Goto3", "B2Goto3::Set>  Wrong parameters number"},
        {"B2Scale3To", "B2Scale3To::Set>  Wrong parameters number"},
        {"B2Rotate3", "B2Rotate3::Set>  Wrong parameters number"},
        {"B2Rotate3To", "B2Rotate3To::Set>  Wrong parameters number"},
        {"B2Rotate2To", "B2Rotate2To::Set>  Wrong parameters number"},
        {"B2Die", "B2Die::Set>  Wrong parameters number"},
        {"B2FadeTo", "B2FadeToBase<class CLinealInterpolate>::Set> Invalid parameters:x"},
        {"B2FadeToLoop", "B2FadeToBase<class CLinealInterpolateRepeating>::Set> Invalid parameters:x"},
        {"B2FadeToAndBackLoop", "B2FadeToBase<class CLinealInterpolateLooping>::Set> Invalid parameters:x"},
        {"B2FadeToSwitch", "B2FadeToBase<class CBinaryInterpolator>::Set> Invalid parameters:x"},
        {"B2Rotate2", "B2Rotate2Base<class CLinealInterpolate>::Set> Behavior2Set - Invalid parameters:x"},
        {"B2Rotate2Loop", "B2Rotate2Base<class CLinealInterpolateRepeating>::Set> Behavior2Set - Invalid parameters:x"},
        {"B2Rotate2AndBackLoop", "B2Rotate2Base<class CLinealInterpolateLooping>::Set> Behavior2Set - Invalid parameters:x"},
        {"B2Rotate2Switch", "B2Rotate2Base<class CBinaryInterpolator>::Set> Behavior2Set - Invalid parameters:x"},
        {"B2Scale2To", "Behavior2Set - Invalid parameters:x"},
        {"B2Scale2ToSwitch", "Behavior2Set - Invalid parameters:x"},
        {"B2MoveTo", "Behavior2Set - Invalid parameters:x"},
        {"B2MoveToAndBackLoop", "Behavior2Set - Invalid parameters:x"},
    };
    for (const CASE& c : cases) {
        PATHWORLD world;
        TESTOWNER owner;
        // "x" is neither a number nor a vector, so it fails for each kind of parameter list in the
        // table.
        BEHAVIOR2OBJECT::QueueBehavior(c.name, &owner, "x");
        // The order counts too: the behaviour's own message comes first, then the queue's with the
        // name.
        EXPECT_EQ(world.errors.Take(), (std::vector<std::string>{c.message, std::string("Error - QueueBehavior could "
                                                                                        "not set behavior:") + c.name}));
        EXPECT_EQ(owner.BehaviorCount(), 0) << c.name;
        // A null text is refused without a message of the behaviour's own.
        BEHAVIOR2OBJECT::QueueBehavior(c.name, &owner, nullptr);
        EXPECT_EQ(world.errors.Take(),
                  std::vector<std::string>{std::string("Error - QueueBehavior could not set behavior:") + c.name});
    }
}
