// The scene's commands: moving, turning and duplicating actors (placements against SciPy), and
// the ground helpers.
#include "SceneWorld.h"

#include "../ShellCommand.h"
#include "math/Matrix4.h"

#include <cmath>
#include <sstream>

using namespace vossik_test;

namespace {

struct SceneCommands : ::testing::Test, SCENEWORLD {};

// One source actor's transform, with the angles in degrees and in the order FromAngles takes them.
struct PLACEMENT {
    VECTOR3 p;
    float yaw, pitch, roll;
    VECTOR3 s;
};

// Position and column-vector rotation matrix of an actor, as the oracle prints them.
std::vector<double> Observed(const ACTOR* a)
{
    MATRIX4 m;
    a->rotation.GetMatrix(m);
    // Three position values come first and nine rotation values follow. The oracle comparison
    // reads exactly these twelve, in this order.
    std::vector<double> out{a->position.x, a->position.y, a->position.z};
    // Row vectors here: the column form is the transpose.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.push_back(m.At(c, r));
    return out;
}

std::string Json(const VECTOR3& v)
{
    std::ostringstream o;
    // Nine significant digits are enough to carry a float through text unchanged. The default of
    // six would feed the oracle slightly different input.
    o.precision(9);
    o << "[" << v.x << "," << v.y << "," << v.z << "]";
    return o.str();
}

} // namespace

TEST_F(SceneCommands, ZeroMovesAndTurnsChangeNothing)
{
    LOGACTOR* a = Make("a");
    a->SetPos(VECTOR3(1, 2, 3));
    a->SetAng(QUATERNION::FromAngles(10, 0, 0));
    // A zero move or turn returns false, and the exact comparisons below show that the stored
    // transforms are not even rewritten with rounding.
    EXPECT_FALSE(scene.MoveAllActors(VECTOR3(0, 0, 0)));
    EXPECT_FALSE(scene.RotateAllActors(0.0f));
    EXPECT_EQ(a->position, VECTOR3(1, 2, 3));
    EXPECT_EQ(a->rotation, QUATERNION::FromAngles(10, 0, 0));
}

TEST_F(SceneCommands, MoveReachesEveryActorTemplatesIncluded)
{
    LOGACTOR* plain = Make("plain");
    LOGACTOR* pattern = Make("pattern");
    // Templates and inactive actors must move with the rest, so one of each is set beside an
    // active one.
    pattern->SetIsTemplate(true);
    LOGACTOR* awake = Make("awake");
    awake->SetActive(true);
    ASSERT_TRUE(scene.MoveAllActors(VECTOR3(1, -2, 0.5f)));
    for (ACTOR* a : {static_cast<ACTOR*>(plain), static_cast<ACTOR*>(pattern), static_cast<ACTOR*>(awake)})
        EXPECT_EQ(a->position, VECTOR3(1, -2, 0.5f)) << a->GetName();
}

// Builds four sources, sends the same numbers to the oracle script as JSON, then checks both the
// duplicates and the turned sources against its answer.
TEST_F(SceneCommands, TurnsAndDuplicatesMatchTheOracle)
{
    // Covers the identity, mixed angles with uneven scale, large and negative angles, and a pitch
    // of -89, close to the pole where yaw and roll nearly coincide.
    const PLACEMENT placements[] = {
        {VECTOR3(1, 2, 3), 0, 0, 0, VECTOR3(1, 1, 1)},
        {VECTOR3(-4, 0.5f, 7), 30, 20, 10, VECTOR3(2, 1, 0.5f)},
        {VECTOR3(0, -3, -2), -120, 45, 170, VECTOR3(0.25f, 3, 1)},
        {VECTOR3(10, 10, 10), 90, -89, 0, VECTOR3(1, 1, 1)},
    };
    const VECTOR3 offset(3, -1, 2), scale(2, 0.5f, 1.5f), pivot(1, 1, -1);
    const float rotation[3] = {35, -15, 60};
    std::ostringstream json;
    json.precision(9);
    json << "{\"actors\":[";
    std::vector<LOGACTOR*> sources, turned;
    for (size_t i = 0; i < std::size(placements); ++i) {
        const PLACEMENT& p = placements[i];
        json << (i ? "," : "") << "[" << p.p.x << "," << p.p.y << "," << p.p.z << "," << p.yaw << "," << p.pitch << ","
             << p.roll << "," << p.s.x << "," << p.s.y << "," << p.s.z << "]";
        LOGACTOR* a = Make(("Door" + std::to_string(i)).c_str());
        a->SetPos(p.p);
        a->SetAng(QUATERNION::FromAngles(p.yaw, p.pitch, p.roll));
        a->SetScale(p.s);
        sources.push_back(a);
    }
    // The turnY value must stay equal to the angle given to RotateAllActors below. The JSON
    // contains no single quote, so it passes through the shell inside single quotes intact.
    json << "],\"offset\":" << Json(offset) << ",\"scale\":" << Json(scale) << ",\"pivot\":" << Json(pivot)
         << ",\"rotation\":[" << rotation[0] << "," << rotation[1] << "," << rotation[2] << "],\"turnY\":90}";
    const testshell::SHELLRESULT oracle =
        // Debian's interpreter: its packages bring NumPy and SciPy.
        testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/Scene/transform_oracle.py '" + json.str() + "'");
    ASSERT_EQ(oracle.code, 0) << oracle.out;

    // Searching for "door" finds "Door0" to "Door3", so the prefix match ignores case. Each copy
    // keeps the rest of its name after the new prefix, as in "Gate0".
    ASSERT_EQ(scene.DuplicateActorsByName("door", "Gate", offset,
                                          QUATERNION::FromAngles(rotation[0], rotation[1], rotation[2]), scale, pivot),
              int32_t(std::size(placements)));
    std::vector<std::vector<double>> dup, turn;
    for (size_t i = 0; i < std::size(placements); ++i) {
        ACTOR* copy = scene.FindActor(("Gate" + std::to_string(i)).c_str());
        ASSERT_NE(copy, nullptr);
        // Scales multiply per axis. For Door1 that is 2 * 2, 0.5 * 1 and 1.5 * 0.5, giving (4,
        // 0.5, 0.75).
        EXPECT_EQ(copy->scale, VECTOR3(scale.x * placements[i].s.x, scale.y * placements[i].s.y,
                                       scale.z * placements[i].s.z));
        dup.push_back(Observed(copy));
    }
    // Turn only the sources: the copies leave the table first.
    for (size_t i = 0; i < std::size(placements); ++i)
        scene.RemoveActor(scene.FindActor(("Gate" + std::to_string(i)).c_str()));
    ASSERT_TRUE(scene.RotateAllActors(90.0f));
    for (LOGACTOR* a : sources)
        turn.push_back(Observed(a));

    std::istringstream lines(oracle.out);
    // For each actor the oracle's output is read as the duplicate first and the turned source
    // second, each a word followed by twelve numbers. This nesting must match the order in which
    // the script prints them.
    for (size_t i = 0; i < std::size(placements); ++i)
        for (const auto* observed : {&dup[i], &turn[i]}) {
            std::string kind;
            lines >> kind;
            SCOPED_TRACE(kind + " " + std::to_string(i));
            for (size_t k = 0; k < 12; ++k) {
                // Starts at zero, so if the output runs out, the remaining values are compared
                // with 0 instead of garbage.
                double expected = 0;
                lines >> expected;
                EXPECT_NEAR((*observed)[k], expected, 1e-5) << "value " << k;
            }
        }
}

// A copy whose target was duplicated in the same call attaches to the target's copy, while a copy
// whose target stayed behind keeps the original name.
TEST_F(SceneCommands, DuplicatesAttachToDuplicatedTargets)
{
    LOGACTOR* frame = Make("DoorFrame");
    LOGACTOR* leaf = Make("DoorA");
    LOGACTOR* outside = Make("Wall");
    LOGACTOR* hinge = Make("DoorHinge");
    leaf->attachToName.Assign("DoorFrame");
    hinge->attachToName.Assign("Wall");
    // DoorFrame, DoorA and DoorHinge match and Wall does not, hence 3.
    EXPECT_EQ(scene.DuplicateActorsByName("Door", "Gate", VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1), VECTOR3()), 3);
    ACTOR* gateFrame = scene.FindActor("GateFrame");
    ACTOR* gateA = scene.FindActor("GateA");
    ACTOR* gateHinge = scene.FindActor("GateHinge");
    ASSERT_NE(gateFrame, nullptr);
    ASSERT_NE(gateA, nullptr);
    ASSERT_NE(gateHinge, nullptr);
    EXPECT_STREQ(gateA->GetAttachTo().CStr(), "GateFrame");
    gateA->SetActive(true); // the first activation applies the name
    EXPECT_EQ(gateA->attachTarget, gateFrame->id);
    EXPECT_STREQ(gateHinge->GetAttachTo().CStr(), "Wall") << "its target was not duplicated";
    EXPECT_TRUE(gateA->flags & kCmdBaseCreated);
    // CStr may give null for a name that was never set, so null and empty both count as no target.
    EXPECT_EQ(frame->GetAttachTo().CStr() ? frame->GetAttachTo().CStr()[0] : 0, 0);
    (void)outside;
    // An empty prefix takes every actor.
    EXPECT_EQ(scene.DuplicateActorsByName("", "X", VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1), VECTOR3()), 7);
}

TEST_F(SceneCommands, LongPrefixesAreCut)
{
    Make("Door1");
    // Longer than a name may become. The duplication must still succeed with a shortened name.
    const std::string longPrefix(600, 'p');
    EXPECT_EQ(scene.DuplicateActorsByName("Door", longPrefix.c_str(), VECTOR3(), QUATERNION(), VECTOR3(1, 1, 1),
                                          VECTOR3()),
              1);
    // 511 characters of the new prefix; the rest is not appended as it would pass 510.
    ACTOR* copy = scene.FindActor(std::string(511, 'p').c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy->GetName()).size(), 511u);
}

// A point below y = 0 is mirrored above it, and its velocity is scaled by the restitution with y
// reversed: (3, -4, 0) at 0.5 becomes (1.5, 2, 0). A point at or above zero is left untouched.
TEST_F(SceneCommands, BounceOnGround)
{
    struct CASE {
        VECTOR3 p, v;
        float restitution;
        VECTOR3 p2, v2;
    };
    const CASE cases[] = {
        {VECTOR3(1, -0.5f, 2), VECTOR3(3, -4, 0), 0.5f, VECTOR3(1, 0.5f, 2), VECTOR3(1.5f, 2, 0)},
        {VECTOR3(0, -2, 0), VECTOR3(0, 0, 0), 0.9f, VECTOR3(0, 2, 0), VECTOR3(0, 0, 0)},
        {VECTOR3(0, 0, 0), VECTOR3(0, -1, 0), 0.5f, VECTOR3(0, 0, 0), VECTOR3(0, -1, 0)},   // on the ground
        {VECTOR3(0, 3, 0), VECTOR3(1, -1, 1), 0.5f, VECTOR3(0, 3, 0), VECTOR3(1, -1, 1)},   // above it
        {VECTOR3(0, -1, 0), VECTOR3(0, 2, 0), 1.0f, VECTOR3(0, 1, 0), VECTOR3(0, -2, 0)},   // already rising
    };
    // Interleaved, as particles hold them: position and velocity in one record.
    struct PARTICLE {
        VECTOR3 p;
        // Keeps velocity from directly following position, so the call has to use the two pointers
        // and the record size as the stride.
        float pad;
        VECTOR3 v;
    };
    for (const CASE& c : cases) {
        // The second record is also below the ground, so stepping past the count would visibly
        // turn its -9 into 9.
        PARTICLE parts[2] = {{c.p, 0, c.v}, {VECTOR3(9, -9, 9), 0, VECTOR3(1, 1, 1)}};
        scene.BounceOnGround(&parts[0].p, &parts[0].v, c.restitution, 1, sizeof(PARTICLE));
        EXPECT_EQ(parts[0].p, c.p2);
        EXPECT_NEAR(parts[0].v.x, c.v2.x, 1e-6);
        EXPECT_NEAR(parts[0].v.y, c.v2.y, 1e-6);
        EXPECT_NEAR(parts[0].v.z, c.v2.z, 1e-6);
        EXPECT_EQ(parts[1].p, VECTOR3(9, -9, 9)) << "count 1 touches one record";
    }
    // Starts with non-zero values to show that the query puts y on the ground at 0, keeps x and z,
    // and returns a normal pointing straight up.
    VECTOR3 point(5, 7, 9), normal;
    scene.QueryGround(0, 0, 0, point, normal);
    EXPECT_EQ(point, VECTOR3(5, 0, 9));
    EXPECT_EQ(normal, VECTOR3(0, 1, 0));
}
