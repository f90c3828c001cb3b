// The rope and basic-physics motion controllers on stand-in skeletons: the rope's balance,
// pushes and guards; the physics bodies, their joints (NumPy as the oracle) and their clean-up
// on the Bullet world; both built by name through a skinned-model copy.
#include "../collision/PhysicTestUtil.h"
#include "../ShellCommand.h"

#include "animation/AnimationKinds.h"
#include "animation/BonedModel.h"
#include "animation/BonedModelBones.h"
#include "animation/McBasicPhysic.h"
#include "animation/McRope.h"
#include "core/interfaces/IInput.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

using namespace vossik;
using namespace vossik::test;

namespace {

// Bones by position, rotation and parent index, answered as given (nothing checked).
class CHAINMODEL : public BONEDMODELBONES {
public:
    // A scale of 1 keeps model units and rope units equal, so the tests can compare rope positions
    // with `positions` directly.
    VECTOR3 GetModelScale() const override { return VECTOR3(1.0f, 1.0f, 1.0f); }
    int GetNumBones() const override { return int(positions.size()); }
    // The index goes straight into the vector, so callers must stay within 0 to GetNumBones() - 1.
    // Parent indices are stored unchecked as well, which lets a test hand the controllers a broken
    // hierarchy.
    VECTOR3 GetBoneAbsTranslation(int b) const override { return positions[size_t(b)]; }
    QUATERNION GetBoneAbsRotation(int b) const override { return rotations[size_t(b)]; }
    int GetBoneParentIndex(int b) const override { return parents[size_t(b)]; }
    int FindBoneIndex(const char*) const override { return -1; }
    void GetBoneSpaceMatrix(int, MATRIX4& out) const override { out.SetIdentity(); }
    bool FindTagPosition(const char*, VECTOR3&) const override { return false; }
    PHYSICACTOR* GetOwnerPhysicActor() const override { return nullptr; }

    void Add(const VECTOR3& p, int parent, const QUATERNION& q = QUATERNION())
    {
        // The three vectors grow together and share one index, the bone number. A test may edit an
        // entry afterwards, but adding to one vector alone would break the pairing.
        positions.push_back(p);
        parents.push_back(parent);
        rotations.push_back(q);
    }
    // n bones hanging straight down from bone 0 at the origin, each `segment` below its parent.
    static CHAINMODEL Vertical(int n, float segment = 0.5f)
    {
        CHAINMODEL m;
        // The parent i - 1 makes bone 0 a root with parent -1. Vertical(3) gives y values 0, -0.5
        // and -1 with parents -1, 0 and 1.
        for (int i = 0; i < n; ++i)
            m.Add(VECTOR3(0.0f, -segment * float(i), 0.0f), i - 1);
        return m;
    }

    std::vector<VECTOR3> positions;
    std::vector<QUATERNION> rotations;
    std::vector<int> parents;
};

// A skinned-model copy whose bones are a chain model's.
class CHAINCOPY : public BONEDMODELRESOURCE, public CHAINMODEL {
public:
    explicit CHAINCOPY(RESOURCEMASTER* master) : BONEDMODELRESOURCE(master) {}
};

bool Finite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Ropes read the keys through the global g_Input and share two static swing values. The fixture
// therefore installs its own input and zeroes the swing values before each test, so that the
// outcome does not depend on which test ran earlier.
struct Rope : ::testing::Test {
    Rope()
    {
        previousInput = g_Input;
        g_Input = &input;
        MCROPE::s_swingBoost = 0.0f;
        MCROPE::s_lastSwingSide = 0.0f;
    }
    // The global must stop pointing at `input` before that member is destroyed; the destructor
    // body runs ahead of the members' own destruction.
    ~Rope() override { g_Input = previousInput; }
    std::unique_ptr<MCROPE> Make(CHAINMODEL& model)
    {
        auto rope = std::make_unique<MCROPE>(&model);
        EXPECT_TRUE(rope->Init(0, nullptr));
        return rope;
    }
    // A key stays down until it is released. Tests that loop over cases within one fixture have to
    // release it themselves, or the next case starts with it held.
    void Hold(int key, bool down = true) { input.keyDown[key] = down; }

    ERRORCAPTURE errors;
    IINPUT input;
    IINPUT* previousInput = nullptr;
};

} // namespace

TEST_F(Rope, ASingleBoneSettlesWhereTheSpringBalancesGravity)
{
    for (float dt : {1.0f / 60.0f, 1.0f / 30.0f}) {
        SCOPED_TRACE(dt);
        CHAINMODEL model = CHAINMODEL::Vertical(2, 1.0f);
        auto rope = Make(model);
        for (int k = 0; k < 4000; ++k)
            rope->Step(dt);
        const float rest = rope->RestLengths()[1];
        const float d = VECTOR3::Distance(rope->Positions()[0], rope->Positions()[1]);
        const float stretch = (d - rest) / rest;
        // At rest the spring term 5 * stretch * d equals the gravity term 98.8 * dt, so their
        // ratio must be 1. With a rest length of 1 and dt = 1/60, d * (d - 1) = 0.329 and d is
        // about 1.26; at 1/30 it is about 1.45. The resting length thus depends on the frame step,
        // which is why two steps are tried.
        EXPECT_NEAR(5.0f * stretch * d / (98.8f * dt), 1.0f, 1e-3);
        EXPECT_EQ(rope->Positions()[0], model.positions[0]) << "the root never moves";
    }
    EXPECT_FALSE(MCROPE(nullptr).UsesPhysics());
}

TEST_F(Rope, KeysPushAlongTheSideAndSpreadUpAndDown)
{
    // A vertical rope's side direction is +x, and nothing else moves it sideways.
    constexpr float dt = 1.0f / 60.0f;
    // This is the speed one full push adds in one step: 200 / 60, about 3.33.
    const float push = 200.0f * dt;
    // The key values are Windows virtual-key codes. A key of -1 means that nothing is held, and
    // `sign` is the side along x to which the rope must go.
    struct CASE {
        const char* what;
        int key;
        float sign;
        bool everyBone; // F9 and F11 push every bone, X and Z only bone 15
    } cases[] = {
        {"no key", -1, 0.0f, false}, {"F9", 0x78, 1.0f, true}, {"F11", 0x7A, -1.0f, true},
        {"X", 0x58, 1.0f, false},    {"Z", 0x5A, -1.0f, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        CHAINMODEL model = CHAINMODEL::Vertical(20);
        auto rope = Make(model);
        if (c.key >= 0)
            Hold(c.key);
        for (int k = 0; k < 30; ++k) {
            rope->Step(dt);
            // The exact speeds can be predicted just for the first step, while the springs are
            // still at rest length. From the second step on they pass sideways motion between
            // neighbours, so the later checks look at the direction alone.
            if (k == 0 && c.key >= 0 && !c.everyBone) {
                // After one step from rest: bone 15 takes the push, 0.8 less per level up to bone 2
                // and down to the end.
                for (int i = 0; i < 20; ++i) {
                    const int levels = std::abs(i - 15);
                    // The push falls off on both sides of bone 15: about 3.33 there, 2.67 at bones
                    // 14 and 16, and 0.18 at bone 2, which is 13 levels up. Bones 0 and 1 get
                    // nothing. The tolerance is scaled by the push, so it is a relative one.
                    const float expected = i < 2 ? 0.0f : c.sign * push * std::pow(0.8f, float(levels));
                    EXPECT_NEAR(rope->Velocities()[size_t(i)].x, expected, 1e-5f * push) << "bone " << i;
                }
            }
        }
        for (int i = 0; i < 20; ++i) {
            const VECTOR3& p = rope->Positions()[size_t(i)];
            EXPECT_EQ(p.z, 0.0f) << "bone " << i;
            if (c.key < 0) {
                EXPECT_EQ(p.x, 0.0f) << "bone " << i << " moved sideways with no key held";
            } else if (i == 0) {
                EXPECT_EQ(p.x, 0.0f) << "the root hangs still";
            } else if (c.everyBone || i >= 2) {
                // Bone 1 is left out for X and Z, as the spread ends at bone 2 and bone 1 is moved
                // just by its springs. F9 and F11 push it directly, so there it is checked.
                EXPECT_GT(p.x * c.sign, 0.0f) << "bone " << i;
            }
        }
        if (c.key >= 0)
            Hold(c.key, false);
    }
}

TEST_F(Rope, AShortSegmentGetsNoSpringPushOrGravity)
{
    // Bone 15 sits on bone 14: it has no segment of its own, and bone 14's spring towards it
    // has no rest length to divide by.
    CHAINMODEL model = CHAINMODEL::Vertical(18);
    // Bone 14 lies at y = -7, so bone 15 ends up at -7.0004, a segment of 0.0004. Bones 16 and 17
    // move up by 0.5 to -7.5 and -8, which keeps their own segments near the normal 0.5.
    model.positions[15] = model.positions[14] + VECTOR3(0.0f, -0.0004f, 0.0f);
    for (int i = 16; i < 18; ++i)
        model.positions[size_t(i)] = model.positions[size_t(i)] + VECTOR3(0.0f, 0.5f, 0.0f);
    auto rope = Make(model);
    // X starts its push at bone 15 and spreads from there. As that bone is too short to take a
    // push, the whole spread must fail to happen, which is why the sideways speed of all 18 bones
    // is checked and not just that of bone 15.
    Hold(0x58);
    rope->Step(1.0f / 60.0f);
    EXPECT_EQ(rope->Velocities()[15], VECTOR3()) << "bone 15 got a force";
    EXPECT_EQ(rope->Positions()[15], model.positions[15]);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(rope->Velocities()[size_t(i)].x, 0.0f) << "bone " << i << " was pushed";
    Hold(0x58, false);
    // Coincident bones keep every value finite.
    model.positions[15] = model.positions[14];
    auto coincident = Make(model);
    Hold(0x78);
    for (int k = 0; k < 100; ++k)
        coincident->Step(1.0f / 60.0f);
    for (int i = 0; i < 18; ++i)
        EXPECT_TRUE(Finite(coincident->Positions()[size_t(i)])) << "bone " << i;
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(Rope, ZeroStepStopsAndUndefinedValuesAreReported)
{
    CHAINMODEL model = CHAINMODEL::Vertical(5);
    auto rope = Make(model);
    for (int k = 0; k < 10; ++k)
        rope->Step(1.0f / 60.0f);
    // This has to be a copy, since the next step works on the rope's own values and the comparison
    // needs the old ones.
    const std::vector<VECTOR3> before = rope->Positions();
    // The rope must be moving before the zero step; otherwise finding zero velocities afterwards
    // would prove nothing.
    ASSERT_GT(rope->Velocities()[4].LengthSquared(), 0.0f);
    rope->Step(0.0f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rope->Velocities()[size_t(i)], VECTOR3()) << "bone " << i;
        EXPECT_EQ(rope->Positions()[size_t(i)], before[size_t(i)]) << "bone " << i;
    }
    EXPECT_TRUE(errors.Take().empty());

    // One undefined coordinate is enough to trigger the report, and one step must report once
    // however many bones the bad value reaches through the springs.
    model.positions[2].y = std::numeric_limits<float>::quiet_NaN();
    auto broken = Make(model);
    broken->Step(1.0f / 60.0f);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"MCRope::Step> Undefined values"});
}

// The longest rope the controller drives (60 bones), pushed by every key at once from the start's
// full boost, at frame rates from 120 down to 10 a second: no segment ever ends a step past its
// bound, every value stays a number, and the rope still swings. (Unbounded, seven of these eight
// ropes went to infinity within 220 steps.)
TEST_F(Rope, ALongRopeUnderAStrongPushKeepsItsSegmentsBounded)
{
    for (const float dt : {1.0f / 120.0f, 1.0f / 60.0f, 1.0f / 30.0f, 1.0f / 10.0f})
        for (const float segment : {0.05f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "dt " << dt << " segment " << segment);
            // The swing values are static and outlive each rope, so they are set again for each of
            // the eight combinations. Without this a later rope would start from whatever boost
            // the previous one left behind.
            MCROPE::s_swingBoost = 5.0f;
            MCROPE::s_lastSwingSide = 0.0f;
            CHAINMODEL model = CHAINMODEL::Vertical(60, segment);
            auto rope = Make(model);
            Hold(0x78);
            Hold(0x58);
            float widest = 0.0f, longest = 0.0f;
            for (int k = 0; k < 1500; ++k) {
                if (k == 700) { // the other way for a while
                    Hold(0x78, false);
                    Hold(0x58, false);
                    Hold(0x7A);
                }
                rope->Step(dt);
                for (int i = 1; i < 60; ++i) {
                    const VECTOR3& p = rope->Positions()[size_t(i)];
                    ASSERT_TRUE(Finite(p) && Finite(rope->Velocities()[size_t(i)])) << "step " << k << " bone " << i;
                    // The stretch is the current length over the set-up length: a segment of 0.05
                    // that is 0.06 long has 1.2. The bound depends on the frame step, and the
                    // factor 1.0001 leaves room for float rounding.
                    const float stretch = VECTOR3::Distance(p, rope->Positions()[size_t(i - 1)]) / segment;
                    ASSERT_LE(stretch, MCROPE::LongestStretch(dt) * 1.0001f) << "step " << k << " bone " << i;
                    longest = std::max(longest, stretch);
                    widest = std::max(widest, std::fabs(p.x));
                }
            }
            Hold(0x7A, false);
            // These two checks keep the bound honest. A rope that was frozen or held rigid would
            // pass the limit above, so it must also have moved sideways by more than one segment
            // and stretched by more than a fifth.
            EXPECT_GT(widest, segment) << "the push moved the rope sideways";
            EXPECT_GT(longest, 1.2f);
            EXPECT_EQ(rope->Positions()[0], model.positions[0]);
            EXPECT_TRUE(errors.Take().empty());
        }
}

TEST_F(Rope, TransformsKeepTheSetUpRotationWithTheNewPosition)
{
    CHAINMODEL model;
    model.Add(VECTOR3(0.0f, 2.0f, 0.0f), -1, QUATERNION::FromAngles(10.0f, 0.0f, 0.0f));
    model.Add(VECTOR3(0.3f, 1.5f, 0.1f), 0, QUATERNION::FromAngles(0.0f, 45.0f, 20.0f));
    model.Add(VECTOR3(0.5f, 1.0f, 0.2f), 1, QUATERNION::FromAngles(-30.0f, 5.0f, 90.0f));
    auto rope = Make(model);
    for (int k = 0; k < 20; ++k)
        rope->Step(1.0f / 60.0f);
    ASSERT_EQ(rope->boneMatrices.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        MATRIX4 rotation;
        rotation.FromQuaternion(model.rotations[size_t(i)]);
        const MATRIX4& m = rope->boneMatrices[size_t(i)];
        // Elements 0 to 11 are the first three rows and hold the rotation; the position sits in
        // row 3. Exact equality is asked for because the set-up rotation is to be carried over,
        // not worked out again from the bones' new directions.
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(m.m[k], rotation.m[k]) << "element " << k;
        EXPECT_EQ(m.At(3, 0), rope->Positions()[size_t(i)].x);
        EXPECT_EQ(m.At(3, 1), rope->Positions()[size_t(i)].y);
        EXPECT_EQ(m.At(3, 2), rope->Positions()[size_t(i)].z);
        EXPECT_EQ(m.At(3, 3), 1.0f);
    }
    EXPECT_NE(rope->Positions()[2], model.positions[2]) << "the rope did not move";
}

TEST_F(Rope, RopesShareTheSwingBoost)
{
    // Bone 1 hangs to the right of its root: the first bone stepped starts a swing, which
    // the second rope then sees with its boost already fading.
    constexpr float dt = 1.0f / 60.0f;
    CHAINMODEL model;
    model.Add(VECTOR3(), -1);
    model.Add(VECTOR3(0.5f, -0.5f, 0.0f), 0);
    // This is the direction from bone 1 to its parent crossed with +z, here about (0.707, 0.707,
    // 0). For a bone hanging straight down the same formula gives +x, the side used in the key
    // test.
    const VECTOR3 side = VECTOR3::Cross(VECTOR3(-1.0f, 1.0f, 0.0f).GetNormalized(), VECTOR3(0.0f, 0.0f, 1.0f));
    Hold(0x78);
    auto first = Make(model);
    first->Step(dt);
    const float alone = VECTOR3::Dot(first->Velocities()[1], side);
    EXPECT_EQ(MCROPE::s_lastSwingSide, 1.0f);
    auto second = Make(model);
    second->Step(dt);
    const float after = VECTOR3::Dot(second->Velocities()[1], side);
    // Gravity and springs act alike on both first steps and cancel in the difference. What remains
    // is the push 200 * dt times the boost lost in one step, dt, so 200 / 3600 or about 0.056.
    EXPECT_NEAR(alone - after, 200.0f * dt * dt, 1e-4f) << "the second rope's boost did not fade";
    MCROPE::s_swingBoost = 0.0f;
    MCROPE::s_lastSwingSide = 0.0f;
    // With the shared values back at zero a new rope repeats the first one's speed, which shows
    // that the difference came from the shared values and not from the order in which the ropes
    // were made.
    auto fresh = Make(model);
    fresh->Step(dt);
    EXPECT_FLOAT_EQ(VECTOR3::Dot(fresh->Velocities()[1], side), alone);
}

namespace {

// Joints as the controller asks for them, then built as usual; one chosen body set-up refused.
class FRAMERECORDER : public PHYSICBULLETMANAGER {
public:
    struct CALL {
        int32_t type;
        PHYSICLINK* a;
        PHYSICLINK* b;
        MATRIX4 frameA, frameB;
        int count;
    };
    // The call is recorded with its frames copied and then passed on, so the joint really exists
    // in the world and the tests can both inspect the request and run the simulation. Of the
    // parameters just the count is kept.
    bool OnCreateConstraint(PHYSICCONSTRAINT* c, int32_t type, PHYSICLINK* a, PHYSICLINK* b, const MATRIX4& fa,
                            const MATRIX4& fb, const float* p, int n) override
    {
        calls.push_back({type, a, b, fa, fb, n});
        return PHYSICBULLETMANAGER::OnCreateConstraint(c, type, a, b, fa, fb, p, n);
    }
    // This override would hide the base class's other SetUpLink overloads, so the using
    // declaration below brings them back into view.
    bool SetUpLink(PHYSICLINK* link, PHYSICMASTER* master, int n, const PHYSICPART* parts, const MATRIX4& start,
                   PHYSICACTOR* actor) override
    {
        // Refused set-ups count too, so `refuse` is the zero-based number of the set-up over the
        // manager's whole life. The default of -1 matches none; 2 refuses the third body.
        if (setUps++ == refuse)
            return false;
        return PHYSICBULLETMANAGER::SetUpLink(link, master, n, parts, start, actor);
    }
    using PHYSICMANAGER::SetUpLink;
    std::vector<CALL> calls;
    int setUps = 0;
    int refuse = -1;
};

struct BasicPhysic : ::testing::Test, PHYSICFIXTURE<FRAMERECORDER> {
    BasicPhysic()
    {
        EnableWorld();
        manager->SetGravity(VECTOR3(0.0f, -9.81f, 0.0f));
        Master("anchor", 0.0f, 0, 0.5f, kPhysicStatic);
        Master("bone", 1.0f);
        // SetMotionController finds a controller type by name through this global hook. It is
        // cleared again in the destructor so that tests with another fixture do not inherit it.
        RESOURCES::s_buildMotionController = &BuildMotionController;
    }
    ~BasicPhysic() override { RESOURCES::s_buildMotionController = nullptr; }
    std::unique_ptr<MCBASICPHYSIC> Make(CHAINMODEL& model)
    {
        auto controller = std::make_unique<MCBASICPHYSIC>(&model);
        // The order matters: the first template is for bones without a parent, the second for the
        // others. With "anchor" being static, the roots stay put and the rest of the chain hangs
        // from them.
        const char* args[] = {"anchor", "bone"};
        EXPECT_TRUE(controller->Init(2, args));
        return controller;
    }
    // A chain lying along +x from (0, 2, 0), turned bones included.
    static CHAINMODEL Horizontal(int n)
    {
        CHAINMODEL m;
        // Each bone gets a different rotation so that a joint position given in world axes instead
        // of the bone's own would be noticed. With unrotated bones the two would be the same.
        for (int i = 0; i < n; ++i)
            m.Add(VECTOR3(0.4f * float(i), 2.0f, 0.0f), i - 1, QUATERNION::FromAngles(25.0f * float(i), 10.0f, -15.0f * float(i)));
        return m;
    }
};

} // namespace

TEST_F(BasicPhysic, InitRefusalsAreReportedByTheModel)
{
    BONEDMODELMASTER master("m", nullptr);
    CHAINCOPY copy(&master);
    copy.Add(VECTOR3(), -1);
    const char* one[] = {"anchor"};
    const char* both[] = {"anchor", "bone"};
    const char* noOther[] = {"anchor", "nobody"};
    const char* noRoot[] = {"ghost", "bone"};
    const std::string refused = "BONEDMODELRESOURCE::SetMotionController - could not init motion controller type:";
    struct CASE {
        const char* type;
        int count;
        const char* const* args;
        bool physics;
        bool made;
        std::vector<std::string> reports;
    } cases[] = {
        {"MCBasicPhysic", 1, one, true, false,
         {"MCBasicPhysic::Init - Invalid count of arguments:1", refused + "MCBasicPhysic"}},
        {"MCBasicPhysic", 2, both, false, false,
         {"MCBasicPhysic::Init - Physics are not enabled", refused + "MCBasicPhysic"}},
        {"MCBasicPhysic", 2, noOther, true, false,
         {"MCBasicPhysic::Init - physic master not found:nobody", refused + "MCBasicPhysic"}},
        {"MCBasicPhysic", 2, noRoot, true, false,
         {"MCBasicPhysic::Init - physic master not found:ghost", refused + "MCBasicPhysic"}},
        {"MCSpring", 0, nullptr, true, false,
         {"BONEDMODELRESOURCE::SetMotionController - Invalid motion controller type:MCSpring"}},
        {"MCBasicPhysic", 2, both, true, true, {}},
        {"MCRope", 3, both, true, true, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.count) + (c.physics ? "" : " without physics"));
        manager->SetPhysicsEnabled(c.physics);
        // Errors left over from the previous case are dropped, so the comparison below sees just
        // this case's reports. In the failing built-in cases the controller's own reason comes
        // first and the model's refusal second.
        errors.Take();
        EXPECT_EQ(copy.SetMotionController(c.type, c.count, c.args), c.made);
        EXPECT_EQ(copy.GetMotionController() != nullptr, c.made);
        EXPECT_EQ(errors.Take(), c.reports);
        // The controller is looked at just where one was made, as the pointer is null after a
        // refusal. The rope moves its bones itself, so it must answer false to UsesPhysics.
        if (c.made) {
            EXPECT_EQ(copy.GetMotionController()->UsesPhysics(), std::string(c.type) == "MCBasicPhysic");
        }
    }
    copy.RemoveMotionController();
}

TEST_F(BasicPhysic, BonesTakeTheirTemplatesAndBallJointsAtTheParent)
{
    CHAINMODEL model = Horizontal(4);
    // The second root checks that any bone without a parent takes the anchor template, not just
    // bone 0. Six bones with two roots leave four joints.
    model.Add(VECTOR3(0.2f, 3.0f, 0.5f), -1, QUATERNION::FromAngles(0.0f, 30.0f, 0.0f)); // a second root
    model.Add(VECTOR3(0.2f, 2.5f, 0.9f), 4, QUATERNION::FromAngles(80.0f, -20.0f, 5.0f));
    auto controller = Make(model);
    controller->Step(1.0f / 60.0f);
    ASSERT_EQ(controller->Links().size(), 6u);
    const SAFEID anchor = manager->FindMaster("anchor")->id;
    const SAFEID bone = manager->FindMaster("bone")->id;
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(controller->Links()[size_t(i)], nullptr) << "bone " << i;
        EXPECT_EQ(controller->Links()[size_t(i)]->masterId, model.parents[size_t(i)] < 0 ? anchor : bone) << "bone " << i;
    }
    // One ball joint per bone with a parent: the bone's link first, its parent's second.
    ASSERT_EQ(manager->calls.size(), 4u);
    std::ostringstream script;
    script << "import numpy as np\n";
    for (const FRAMERECORDER::CALL& call : manager->calls) {
        // The recorded call knows links, not bones, so the bone number is recovered from the
        // link's place in Links().
        const auto it = std::find(controller->Links().begin(), controller->Links().end(), call.a);
        const int i = int(it - controller->Links().begin());
        const int v = model.parents[size_t(i)];
        EXPECT_EQ(call.type, 0);
        EXPECT_EQ(call.b, controller->Links()[size_t(v)]);
        EXPECT_EQ(call.count, 0);
        EXPECT_FALSE(call.frameB.IsNotIdentity()) << "the parent's frame is the identity";
        const QUATERNION& q = model.rotations[size_t(i)];
        // The vector runs from the bone to its parent in world axes, (-0.4, 0, 0) for bone 1. The
        // script turns it by the transposed rotation, its inverse, which gives the joint's place
        // in the bone's own space.
        const VECTOR3 d = model.positions[size_t(v)] - model.positions[size_t(i)];
        // Nine significant digits are enough to carry a float through text without loss.
        script.precision(9);
        script << "x, y, z, w = " << q.x << ", " << q.y << ", " << q.z << ", " << q.w << "\n"
               << "n = np.sqrt(x*x + y*y + z*z + w*w); x, y, z, w = x/n, y/n, z/n, w/n\n"
               << "r = np.array([[1-2*(y*y+z*z), 2*(x*y-z*w), 2*(x*z+y*w)],"
               << "[2*(x*y+z*w), 1-2*(x*x+z*z), 2*(y*z-x*w)],[2*(x*z-y*w), 2*(y*z+x*w), 1-2*(x*x+y*y)]])\n"
               << "print(\"%.9f %.9f %.9f\" % tuple(r.T @ np.array([" << d.x << ", " << d.y << ", " << d.z << "])))\n";
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(call.frameA.m[k], MATRIX4().m[k]) << "bone " << i << ": the bone's frame turns";
    }
    // The script is passed inside single quotes, so its own text has to keep to double quotes. It
    // prints one line for each joint in the order of the calls, and the loop below reads them back
    // in that same order.
    const testshell::SHELLRESULT oracle = testshell::Run("/usr/bin/python3 -c '" + script.str() + "'");
    ASSERT_EQ(oracle.code, 0) << oracle.out;
    std::istringstream expected(oracle.out);
    for (const FRAMERECORDER::CALL& call : manager->calls) {
        VECTOR3 e;
        ASSERT_TRUE(expected >> e.x >> e.y >> e.z);
        EXPECT_NEAR(call.frameA.At(3, 0), e.x, 1e-5);
        EXPECT_NEAR(call.frameA.At(3, 1), e.y, 1e-5);
        EXPECT_NEAR(call.frameA.At(3, 2), e.z, 1e-5);
    }
}

TEST_F(BasicPhysic, ChainsKeepTheirJointsAndTheBonesFollowTheBodies)
{
    // Hanging straight down the joints hold within 1e-2; let go 30 degrees off the vertical the
    // chain swings, and the solver lets its joints give a little more.
    struct CASE {
        const char* what;
        float sideways, tolerance, swing;
    } cases[] = {{"hanging", 0.0f, 1e-2f, 0.0f}, {"swinging", 0.2f, 5e-2f, 0.1f}};
    // The swinging chain moves 0.2 sideways for each 0.35 down, about 30 degrees off the vertical,
    // with segments about 0.403 long. It must swing by at least 0.1, so that a chain that never
    // moved cannot pass on its joint lengths alone.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        CHAINMODEL model;
        for (int i = 0; i < 5; ++i)
            model.Add(VECTOR3(c.sideways * float(i), 2.0f - 0.35f * float(i), 0.0f), i - 1,
                      QUATERNION::FromAngles(25.0f * float(i), 10.0f, -15.0f * float(i)));
        auto controller = Make(model);
        controller->Step(kernel.gameStep);
        float swung = 0.0f;
        for (int k = 0; k < 120; ++k) {
            // The world moves first and the controller then reads the bodies. In the other order
            // the bone matrices would lag one step behind and the exact comparison below would
            // fail.
            Step();
            controller->Step(kernel.gameStep);
            for (int i = 0; i < 5; ++i) {
                MATRIX4 body;
                ASSERT_TRUE(controller->Links()[size_t(i)]->GetWorldTransform(body));
                for (int e = 0; e < 16; ++e)
                    ASSERT_EQ(controller->boneMatrices[size_t(i)].m[e], body.m[e]) << "bone " << i << " step " << k;
            }
            swung = std::max(swung, std::fabs(controller->boneMatrices[4].At(3, 0) - model.positions[4].x));
        }
        auto at = [&](int i) {
            const MATRIX4& m = controller->boneMatrices[size_t(i)];
            return VECTOR3(m.At(3, 0), m.At(3, 1), m.At(3, 2));
        };
        for (int i = 1; i < 5; ++i) {
            const float rest = VECTOR3::Distance(model.positions[size_t(i)], model.positions[size_t(i - 1)]);
            // The joint sits at the parent's origin and is fixed in the child's frame, so the
            // distance between the two bones stays the set-up distance however they turn.
            EXPECT_NEAR(VECTOR3::Distance(at(i), at(i - 1)), rest, c.tolerance) << "joint of bone " << i;
        }
        EXPECT_EQ(at(0), model.positions[0]) << "the root's template is static";
        EXPECT_GE(swung, c.swing);
    }
}

TEST_F(BasicPhysic, ABoneWithoutBodyKeepsItsTransformAndDeletionLeavesNothing)
{
    CHAINMODEL model = Horizontal(4);
    manager->refuse = 2; // bone 2's body
    auto controller = Make(model);
    controller->Step(kernel.gameStep);
    EXPECT_EQ(controller->Links()[2], nullptr);
    // Bone 2's own joint lacks its body and bone 3's joint lacks its parent's, so both are
    // missing. Bone 1 is joined to bone 0 and is not affected, which leaves three links and one
    // joint.
    EXPECT_EQ(controller->Constraints()[2], nullptr) << "no joint to a bone without body";
    EXPECT_EQ(controller->Constraints()[3], nullptr);
    EXPECT_NE(controller->Constraints()[1], nullptr);
    // The expected transform is built from the model alone: the rotation from the quaternion and
    // the position in row 3. Bone 2 has to match it exactly after 30 steps, while its neighbours
    // move.
    MATRIX4 setUp;
    setUp.FromQuaternion(model.rotations[2]);
    setUp.At(3, 0) = model.positions[2].x, setUp.At(3, 1) = model.positions[2].y, setUp.At(3, 2) = model.positions[2].z;
    for (int k = 0; k < 30; ++k) {
        Step();
        controller->Step(kernel.gameStep);
    }
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(controller->boneMatrices[2].m[e], setUp.m[e]) << "element " << e;

    // The pointers are copied out because the controller's lists go away with it. After the reset
    // they are compared with the manager's lists but must not be dereferenced.
    std::vector<PHYSICLINK*> links;
    for (PHYSICLINK* link : controller->Links())
        if (link)
            links.push_back(link);
    std::vector<PHYSICCONSTRAINT*> joints;
    for (PHYSICCONSTRAINT* joint : controller->Constraints())
        if (joint)
            joints.push_back(joint);
    ASSERT_EQ(links.size(), 3u);
    ASSERT_EQ(joints.size(), 1u);
    controller.reset();
    for (PHYSICLINK* link : links)
        EXPECT_EQ(std::count(manager->Links().begin(), manager->Links().end(), link), 0);
    EXPECT_TRUE(manager->Constraints().empty());
}

TEST_F(BasicPhysic, PhysicsShutDownUnderALiveController)
{
    CHAINMODEL model = Horizontal(3);
    auto controller = Make(model);
    controller->Step(kernel.gameStep);
    Step();
    controller->Step(kernel.gameStep);
    // A copy of the last transforms is kept, because a step without bodies must leave the bones
    // where they were rather than reset them.
    const std::vector<MATRIX4> kept = controller->boneMatrices;
    // Destroying the physics has to clear the controller's links at once. The next step and the
    // controller's destructor would otherwise work on bodies that no longer exist.
    manager->DestroyPhysics();
    for (PHYSICLINK* link : controller->Links())
        EXPECT_EQ(link, nullptr);
    controller->Step(kernel.gameStep);
    for (int i = 0; i < 3; ++i)
        for (int e = 0; e < 16; ++e)
            EXPECT_EQ(controller->boneMatrices[size_t(i)].m[e], kept[size_t(i)].m[e]);
    controller.reset(); // nothing left to delete twice
}

TEST_F(BasicPhysic, TheModelStepsItsControllerAndTakesItsTransforms)
{
    BONEDMODELMASTER master("m", nullptr);
    CHAINCOPY copy(&master);
    copy.StepMotionController(kernel.gameStep);
    EXPECT_TRUE(copy.ControlledBones().empty()) << "no controller, no transforms";
    // The loop binds to a member of the temporary chain, which keeps the whole temporary alive
    // until the loop ends. The parent is worked out before the bone is added, giving -1, 0 and 1.
    for (const VECTOR3& p : Horizontal(3).positions)
        copy.Add(p, int(copy.positions.size()) - 1);
    for (const char* type : {"MCRope", "MCBasicPhysic"}) {
        SCOPED_TRACE(type);
        const char* both[] = {"anchor", "bone"};
        ASSERT_TRUE(copy.SetMotionController(type, 2, both));
        for (int k = 0; k < 10; ++k) {
            Step();
            copy.StepMotionController(kernel.gameStep);
        }
        const MOTIONCONTROLLER* controller = copy.GetMotionController();
        ASSERT_EQ(copy.ControlledBones().size(), 3u);
        for (int i = 0; i < 3; ++i)
            for (int e = 0; e < 16; ++e)
                EXPECT_EQ(copy.ControlledBones()[size_t(i)].m[e], controller->boneMatrices[size_t(i)].m[e]);
        // The chain starts level at y = 2 with its root held, so under either controller its far
        // end has to sink.
        EXPECT_LT(copy.ControlledBones()[2].At(3, 1), 2.0f) << "the last bone did not fall";
    }
    copy.RemoveMotionController();
}

// Broken skeletons under every push: no crash, no endless walk, every parent inside the rope,
// values reported exactly when they stop being finite (a rope pushed this hard may well).
// Coincident bones, with no key held, keep the rope finite.
TEST_F(BasicPhysic, BrokenSkeletonsThroughBothControllers)
{
    struct CASE {
        const char* what;
        CHAINMODEL model;
        bool finite = false; // no key held, and every value stays finite
    };
    std::vector<CASE> cases;
    cases.push_back({"no bone", CHAINMODEL()});
    cases.push_back({"one bone", CHAINMODEL::Vertical(1)});
    cases.push_back({"200 bones", CHAINMODEL::Vertical(200, 0.05f)});
    CHAINMODEL selfParent = CHAINMODEL::Vertical(20);
    selfParent.parents[16] = 16;
    selfParent.parents[3] = 3;
    cases.push_back({"bones that are their own parent", selfParent});
    CHAINMODEL cycle = CHAINMODEL::Vertical(20);
    cycle.parents[2] = 18; // 2 -> 18 -> 17 -> ... -> 3 -> 2
    cycle.parents[0] = 1;
    cases.push_back({"parent cycles", cycle});
    CHAINMODEL outside = CHAINMODEL::Vertical(20);
    // 20 is one past the last bone, -7 lies below the root mark of -1, and 1000000 is far outside,
    // so both edges of the range and a gross error are covered.
    outside.parents[5] = 20;
    outside.parents[9] = -7;
    outside.parents[12] = 1000000;
    cases.push_back({"parents outside the skeleton", outside});
    CHAINMODEL coincident = CHAINMODEL::Vertical(20);
    // Bones 8 to 11 move onto bone 7 at y = -3.5 while bone 12 stays at -6, which leaves four
    // segments without length followed by one of 2.5.
    for (int i = 8; i < 12; ++i)
        coincident.positions[size_t(i)] = coincident.positions[7];
    cases.push_back({"coincident bones", coincident, true});
    IINPUT input;
    // This fixture does not install an input of its own, so the test swaps the global and puts the
    // old one back at the end.
    IINPUT* previous = g_Input;
    g_Input = &input;
    for (CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = c.model.GetNumBones();
        MCROPE::s_swingBoost = MCROPE::s_lastSwingSide = 0.0f;
        for (int key : {0x78, 0x58, 0x5A})
            input.keyDown[key] = !c.finite;
        MCROPE rope(&c.model);
        ASSERT_TRUE(rope.Init(0, nullptr));
        auto physic = Make(c.model);
        for (int k = 0; k < 100; ++k) {
            rope.Step(1.0f / 60.0f);
            Step();
            physic->Step(1.0f / 60.0f);
        }
        ASSERT_EQ(rope.Positions().size(), size_t(n));
        ASSERT_EQ(physic->boneMatrices.size(), size_t(n));
        bool finite = true;
        for (int i = 0; i < n; ++i) {
            finite = finite && Finite(rope.Positions()[size_t(i)]);
            // The rope's own parent list is checked here, not the model's. Whatever the model
            // answered, each entry must end up as -1 or a valid bone number.
            EXPECT_GE(rope.Parents()[size_t(i)], -1);
            EXPECT_LT(rope.Parents()[size_t(i)], n);
        }
        // The test works both ways: a report with finite positions fails, and so do undefined
        // positions without a report. The messages of all 100 steps are searched, while the
        // positions are those after the last step.
        EXPECT_EQ(HasMessage(errors.Take(), "MCRope::Step> Undefined values"), !finite);
        if (c.finite) {
            EXPECT_TRUE(finite);
        }
    }
    g_Input = previous;
}
