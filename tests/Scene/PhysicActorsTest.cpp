// The level's physics-world and force-field actors against the rigid-body manager: settings and
// their hooks, creation order, one current world, field forces (a SciPy-built ellipsoid as the
// oracle), the field list, and a body pushed through the manager's step.
#include "../ShellCommand.h"
#include "../collision/PhysicTestUtil.h"
#include "SceneWorld.h"

#include "core/interfaces/IGame.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "Scene/PhysicField.h"
#include "Scene/PhysicWorld.h"

#include <cmath>
#include <sstream>

using namespace vossik_test;
using vossik::test::HasMessage;
using vossik::test::PHYSICFIXTURE;
using vossik::test::PositionOf;

namespace {

// One log is shared by the manager, the scene and the tests, so entries from different objects
// keep their real order. It outlives a single test, which is why the fixture clears it.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// Default stream formatting drops trailing zeros, so 50.0f becomes "50" and the expected strings
// can read "50,60,70".
std::string V3(const VECTOR3& v)
{
    std::ostringstream s;
    s << v.x << "," << v.y << "," << v.z;
    return s.str();
}

// Logs world creation (with the settings it is built from) and every setting hook.
class RECORDINGMANAGER : public PHYSICBULLETMANAGER {
public:
    // The entry is written before the base call, so it shows the extents and centre as they stand
    // when the world is about to be built from them.
    void CreateWorld() override
    {
        Log().push_back("CreateWorld " + V3(SpaceExtents()) + " " + V3(SpaceCenter()));
        PHYSICBULLETMANAGER::CreateWorld();
    }
    // Logs and then forwards, because tests read gravity back from the real Bullet world and let a
    // body move in it.
    void ApplyGravity() override
    {
        Log().push_back("gravity");
        PHYSICBULLETMANAGER::ApplyGravity();
    }
    // From here on the hooks log without calling the base. A setter's stored value can still be
    // checked, but the base class's own reaction to the change does not run under this fixture.
    void ApplyLinearAirDamping() override { Log().push_back("air"); }
    void ApplyJitterVelocityDampingFactor() override { Log().push_back("jitter"); }
    void ApplyWorldERP() override { Log().push_back("erp"); }
    void ApplyWorldCFM() override { Log().push_back("cfm"); }
    void ApplyWorldCSL() override { Log().push_back("csl"); }
    void ApplyWorldMaxVel() override { Log().push_back("maxvel"); }
};

// Logs each request to notify the actors, with the manager's state at that moment.
struct RECORDINGSCENE : SCENE {
    // Replaces the scene's notification without forwarding it, so a request leaves a log entry and
    // does nothing to the actors. The two flags show which phase of the world's creation the
    // request came from.
    void NotifyActors() override
    {
        PHYSICMANAGER* m = PHYSICMANAGER::Instance();
        Log().push_back(std::string("NotifyActors rebuild=") + (m->RestartRequested() ? "1" : "0") +
                        " on=" + (m->PhysicsEnabled() ? "1" : "0"));
    }
};

// PHYSICFIXTURE is a base, so it is built before this constructor body and destroyed after the
// members. The scene and its actors therefore come and go while the fixture's manager still
// exists.
struct PhysicActors : ::testing::Test, PHYSICFIXTURE<RECORDINGMANAGER> {
    PhysicActors()
    {
        InstallSceneDefaults();
        LoadRunnersInformation();
        RegisterPhysicBulletMaster();
        InstallPhysicsActors();
        // The globals are saved before being pointed at this fixture's members. Without the
        // restore in the destructor they would dangle once the test object is gone.
        previousScene = g_Scene;
        previousGame = g_Game;
        previousRenderer = g_Renderer;
        g_Renderer = &renderer;
        g_Game = &game;
        g_Scene = &scene;
        scene.Init();
        // A static pointer survives from test to test. A stale value here would make the first
        // world of this test look like an extra one.
        PHYSICWORLD::s_current = nullptr;
        // Comes last so that whatever the setup above logged or reported is dropped, and each test
        // starts from an empty log.
        Log().clear();
        errors.Take();
    }
    ~PhysicActors() override
    {
        // Actors must go while g_Scene, g_Game and g_Renderer still point at this fixture, since
        // the lines after this put the old globals back.
        scene.DeleteAllActors();
        g_Scene = previousScene;
        g_Game = previousGame;
        g_Renderer = previousRenderer;
    }
    // The type index chooses what the scene creates, and the static_cast relies on that being a T.
    // The scene owns the actor, so tests remove it through the scene and never delete it.
    template <class T> T* Make(const char* name)
    {
        auto* a = static_cast<T*>(scene.CreateActor(T::s_actorTypeIndex));
        a->SetName(name);
        // Manual activation and deactivation leave the switching to each test's own SetActive
        // calls.
        a->SetActivation(ACTIVATION_MANUALLY);
        a->SetDeactivation(DEACTIVATION_MANUALLY);
        return a;
    }

    IRENDERER renderer;
    TESTGAME game;
    RECORDINGSCENE scene;
    ISCENE* previousScene = nullptr;
    IGAME* previousGame = nullptr;
    IRENDERER* previousRenderer = nullptr;
};

} // namespace

// Runs each setter through one table: the value must reach both the manager and the actor's
// getter, and exactly one reaction must follow, either a hook call or a rebuild request.
TEST_F(PhysicActors, WorldSettersWriteTheManagerThenCallTheirHook)
{
    auto* world = Make<PHYSICWORLD>("world");
    struct CASE {
        const char* name;
        // The lambdas capture world and v by reference, so both must outlive the loop that calls
        // them.
        std::function<void()> set;
        std::function<bool()> stored; // in the manager and in the actor
        const char* hook;             // null: a rebuild request instead
    };
    // Three different components, one of them negative, so that a swapped axis or a lost sign
    // fails the comparison.
    const VECTOR3 v(3.0f, -4.0f, 5.0f);
    const CASE cases[] = {
        {"Gravity", [&] { world->SetGravity(v); },
         [&] { return manager->Gravity() == v && world->GetGravity() == v; }, "gravity"},
        {"SpaceExtents", [&] { world->SetSpaceExtents(v); },
         [&] { return manager->SpaceExtents() == v && world->GetSpaceExtents() == v; }, nullptr},
        {"SpaceCenter", [&] { world->SetSpaceCenter(v); },
         [&] { return manager->SpaceCenter() == v && world->GetSpaceCenter() == v; }, nullptr},
        {"LinearAirDamping", [&] { world->SetLinearAirDamping(0.25f); },
         [&] { return manager->LinearAirDamping() == 0.25f && world->GetLinearAirDamping() == 0.25f; }, "air"},
        {"Jitter", [&] { world->SetJitterVelocityDampingFactor(0.5f); },
         [&] { return manager->JitterVelocityDampingFactor() == 0.5f && world->GetJitterVelocityDampingFactor() == 0.5f; },
         "jitter"},
        {"ERP", [&] { world->SetWorldERP(0.75f); },
         [&] { return manager->WorldERP() == 0.75f && world->GetWorldERP() == 0.75f; }, "erp"},
        {"CFM", [&] { world->SetWorldCFM(0.125f); },
         [&] { return manager->WorldCFM() == 0.125f && world->GetWorldCFM() == 0.125f; }, "cfm"},
        {"CSL", [&] { world->SetWorldCSL(0.0625f); },
         [&] { return manager->WorldCSL() == 0.0625f && world->GetWorldCSL() == 0.0625f; }, "csl"},
        {"MaxVel", [&] { world->SetWorldMaxVel(7.0f); },
         [&] { return manager->WorldMaxVel() == 7.0f && world->GetWorldMaxVel() == 7.0f; }, "maxvel"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and restart request are reset for each case. The request raised by SpaceExtents
        // would otherwise let SpaceCenter pass without raising its own, and would then fail
        // LinearAirDamping.
        Log().clear();
        manager->ClearRestartRequest();
        c.set();
        EXPECT_TRUE(c.stored());
        // Extents and centre go into building the world, so changing them asks for a rebuild and
        // calls no hook. The other settings go through their hook and must not request one.
        if (c.hook) {
            EXPECT_EQ(Log(), std::vector<std::string>{c.hook});
            EXPECT_FALSE(manager->RestartRequested());
        } else {
            EXPECT_TRUE(Log().empty());
            EXPECT_TRUE(manager->RestartRequested());
        }
    }
}

TEST_F(PhysicActors, WorldDefaultsAndCopy)
{
    auto* world = Make<PHYSICWORLD>("world");
    EXPECT_EQ(world->GetGravity(), VECTOR3(0.0f, -9.81f, 0.0f));
    EXPECT_EQ(world->GetSpaceExtents(), VECTOR3(1000.0f, 1000.0f, 1000.0f));
    EXPECT_FLOAT_EQ(world->GetWorldERP(), 0.2f);
    EXPECT_FLOAT_EQ(world->GetWorldCFM(), 0.0001f);
    EXPECT_FLOAT_EQ(world->GetWorldCSL(), 0.001f);
    EXPECT_FLOAT_EQ(world->GetWorldMaxVel(), 100.0f);
    world->SetWorldERP(0.5f);
    world->SetGravity(VECTOR3(0.0f, -2.0f, 0.0f));
    PHYSICWORLD copy;
    // Cleared after the copy is constructed, so that the first entry checked below comes from
    // CopyFrom and not from the constructor.
    Log().clear();
    ASSERT_TRUE(copy.CopyFrom(world));
    EXPECT_FLOAT_EQ(copy.GetWorldERP(), 0.5f);
    EXPECT_EQ(copy.GetGravity(), VECTOR3(0.0f, -2.0f, 0.0f));
    EXPECT_EQ(Log().front(), "gravity") << "applied through the setters, in table order";
    ACTOR plain;
    // A source that is not a physics world is refused with false.
    EXPECT_FALSE(copy.CopyFrom(&plain));
}

// Pins the creation sequence: the world is built from the stored settings, actors are notified
// while a rebuild is requested and physics is still off, then notified again with the request
// cleared and physics on.
TEST_F(PhysicActors, FirstWorldCreatesPhysicsThenNotifiesTwice)
{
    auto* world = Make<PHYSICWORLD>("world");
    world->SetSpaceExtents(VECTOR3(50.0f, 60.0f, 70.0f));
    world->SetSpaceCenter(VECTOR3(1.0f, 2.0f, 3.0f));
    world->SetGravity(VECTOR3(0.0f, -20.0f, 0.0f));
    Log().clear();
    world->OnCreate();
    // The world's own construction pushes some settings through their hooks: left out here.
    std::erase_if(Log(), [](const std::string& e) { return e.find("World") == std::string::npos &&
                                                           e.find("Notify") == std::string::npos; });
    EXPECT_EQ(Log(), (std::vector<std::string>{"CreateWorld 50,60,70 1,2,3", "NotifyActors rebuild=1 on=0",
                                               "NotifyActors rebuild=0 on=1"}));
    EXPECT_EQ(PHYSICWORLD::s_current, world);
    ASSERT_TRUE(manager->World());
    // Gravity was set before any Bullet world existed, so reading it from the world itself proves
    // the stored value was applied during creation.
    EXPECT_FLOAT_EQ(manager->World()->getGravity().y(), -20.0f);
    // The filter above ran before this call, so any new entry, even a plain hook, would raise the
    // count past the three kept.
    world->OnCreate();
    EXPECT_EQ(Log().size(), 3u) << "created once";
}

TEST_F(PhysicActors, SecondWorldIsDiscardedAndOnlyTheCurrentEndsPhysics)
{
    auto* first = Make<PHYSICWORLD>("first");
    // Activation is enough to start physics: OnCreate is not called directly here.
    first->SetActive(true);
    ASSERT_TRUE(manager->PhysicsEnabled());
    auto* second = Make<PHYSICWORLD>("extra");
    Log().clear();
    second->SetActive(true);
    EXPECT_TRUE(HasMessage(errors.Take(), "There is more than one physic world in the scene (extra) will be discarded"));
    EXPECT_TRUE(Log().empty()) << "neither creates nor notifies";
    EXPECT_EQ(PHYSICWORLD::s_current, first);
    // The extra world is removed while the first is still current. Removing it must not end
    // physics or touch s_current, which belong to the first world.
    scene.RemoveActor(second);
    EXPECT_TRUE(manager->PhysicsEnabled()) << "a discarded world leaves physics running";
    scene.RemoveActor(first);
    EXPECT_FALSE(manager->PhysicsEnabled());
    EXPECT_EQ(PHYSICWORLD::s_current, nullptr);
}

// The force has full strength up to the inside radius, falls linearly to zero at the outside
// radius and is zero beyond. With radii 2 and 6 at distance 5, the factor is 1 - 3/4 = 0.25,
// giving 10 * 0.25 = 2.5. When both radii are 10, a body at exactly 10 gets nothing, so the
// outside limit wins over the inside one.
TEST_F(PhysicActors, FieldForceByDistanceTypeAndOpacity)
{
    struct CASE {
        int32_t type;
        float inside, outside, opacity, distance, mass;
        float expectedX; // the body sits on +x; negative values push it further out
    };
    // Default field: inside 10, outside 10, value -10.
    const CASE cases[] = {
        {PHYSICFIELD::kCenterAcceleration, 10, 10, 1, 5, 2, 20},    // away, times the mass
        {PHYSICFIELD::kCenterAcceleration, 10, 10, 1, 10, 2, 0},    // at the outside radius: none
        {PHYSICFIELD::kCenterAcceleration, 10, 10, 1, 12, 2, 0},
        {PHYSICFIELD::kCenterAcceleration, 10, 10, 1, 0, 2, 0},     // at the centre: none
        {PHYSICFIELD::kCenterAcceleration, 2, 6, 0.5f, 4, 1, 2.5f}, // factor (1 - 2/4) * 0.5 = 0.25
        {PHYSICFIELD::kCenterAcceleration, 2, 6, 0.5f, 1, 1, 10},   // inside: factor 1, no opacity
        {PHYSICFIELD::kCenterAcceleration, 2, 6, 0.5f, 2, 1, 10},   // at the inside radius: 1
        {PHYSICFIELD::kCenterForce, 10, 10, 1, 5, 2, 10},           // mass ignored
        {PHYSICFIELD::kCenterForce, 10, 10, 1, 5, 7, 10},
        {PHYSICFIELD::kCenterForce, 2, 6, 1, 5, 7, 2.5f},           // factor 1 - 3/4
        {7, 10, 10, 1, 5, 2, 0},                                     // unknown type
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " d=" << c.distance << " in=" << c.inside);
        PHYSICFIELD field;
        // Placed off the origin so that a force computed from the world position instead of the
        // offset to the field would show.
        field.position = VECTOR3(1.0f, 2.0f, 3.0f);
        field.SetFieldType(c.type);
        field.SetInsideRadius(c.inside);
        field.SetOutsideRadius(c.outside);
        field.SetOpacity(c.opacity);
        const VECTOR3 f = field.GetForceAt(field.position + VECTOR3(c.distance, 0.0f, 0.0f), c.mass);
        EXPECT_NEAR(f.x, c.expectedX, 1e-5);
        // The offset lies purely along x, so the other two components must be exactly zero, not
        // just close to it.
        EXPECT_EQ(f.y, 0.0f);
        EXPECT_EQ(f.z, 0.0f);
    }
}

TEST_F(PhysicActors, FieldRadiiAndAttributes)
{
    PHYSICFIELD field;
    EXPECT_EQ(field.GetFieldType(), PHYSICFIELD::kCenterAcceleration);
    EXPECT_EQ(field.GetValue(), -10.0f);
    EXPECT_EQ(field.GetInsideRadius(), 10.0f);
    EXPECT_EQ(field.GetOutsideRadius(), 10.0f);
    EXPECT_EQ(field.GetFieldColor(), (RGB{0, 255, 0}));
    // NaN compares false with everything, so a guard written as "radius <= 0" would let it
    // through. Both setters must replace it with the same 0.001 minimum used for zero and negative
    // radii.
    for (float bad : {0.0f, -3.0f, std::nanf("")}) {
        field.SetInsideRadius(bad);
        EXPECT_EQ(field.GetInsideRadius(), 0.001f) << bad;
        field.SetOutsideRadius(bad);
        EXPECT_EQ(field.GetOutsideRadius(), 0.001f) << bad;
    }
    field.SetInsideRadius(1.0f);
    field.SetOutsideRadius(5.0f);
    // The setters keep the derived values current: width 5 - 1 = 4 and inverse 1 / 4 = 0.25. A
    // radius written without them would leave the falloff stale.
    EXPECT_FLOAT_EQ(field.falloffWidth, 4.0f);
    EXPECT_FLOAT_EQ(field.inverseFalloffWidth, 0.25f);
    field.SetDisplayField(true);
    EXPECT_FALSE(field.GetDisplayField()) << "accepted and ignored";
    PHYSICFIELD copy;
    field.SetFieldType(PHYSICFIELD::kDirection);
    ASSERT_TRUE(copy.CopyFrom(&field));
    EXPECT_EQ(copy.GetFieldType(), PHYSICFIELD::kDirection);
    // A fresh field has equal radii, so 0.25 here shows that the copy brought the falloff along
    // with the radii.
    EXPECT_FLOAT_EQ(copy.inverseFalloffWidth, 0.25f);
}

// A direction field pushes along its forward vector and ignores where the body is relative to the
// centre. That direction is refreshed in Tick, so a turn made between steps takes effect at the
// next one.
TEST_F(PhysicActors, DirectionFieldFollowsItsActorFromTheNextStep)
{
    auto* field = Make<PHYSICFIELD>("wind");
    field->SetFieldType(PHYSICFIELD::kDirection);
    field->SetValue(3.0f);
    field->SetActive(true);
    // Distance 1 is well within the default inside radius of 10, so the factor is 1 and the force
    // equals the value of 3.
    const VECTOR3 body(0.0f, 0.0f, 1.0f);
    VECTOR3 f = field->GetForceAt(body, 1.0f);
    EXPECT_NEAR(f.z, 3.0f, 1e-6) << "forward is +z";
    field->SetAng(QUATERNION::FromAngles(90.0f, 0.0f, 0.0f));
    f = field->GetForceAt(body, 1.0f);
    EXPECT_NEAR(f.z, 3.0f, 1e-6) << "not before the step";
    // After this step the 90 degree turn has carried forward from +z to +x, and the force follows
    // it.
    field->Tick(1.0f / 60.0f, 1.0f);
    f = field->GetForceAt(body, 1.0f);
    const VECTOR3 forward = field->GetForwardVector();
    EXPECT_NEAR(forward.x, 1.0f, 1e-5);
    EXPECT_NEAR(f.x, 3.0f * forward.x, 1e-5);
    EXPECT_NEAR(f.z, 3.0f * forward.z, 1e-5);
}

TEST_F(PhysicActors, FieldListedWhileActiveAndUnlistedWhenDeleted)
{
    auto* field = Make<PHYSICFIELD>("field");
    EXPECT_TRUE(manager->Fields().empty());
    field->SetActive(true);
    ASSERT_EQ(manager->Fields().size(), 1u);
    // The list holds pointers to the PHYSICFIELDSOURCE base, so the field is converted to that
    // type for the comparison.
    EXPECT_EQ(manager->Fields()[0], static_cast<PHYSICFIELDSOURCE*>(field));
    field->SetActive(false);
    EXPECT_TRUE(manager->Fields().empty());
    field->SetActive(true);
    EXPECT_EQ(manager->Fields().size(), 1u) << "listed once";
    // Deleted while active, away from the scene's deactivation: the step must not see it.
    auto loose = std::make_unique<PHYSICFIELD>();
    loose->SetActive(true);
    ASSERT_EQ(manager->Fields().size(), 2u);
    // The destructor itself has to unlist the field. Otherwise the manager would keep a dangling
    // pointer and follow it in its next step.
    loose.reset();
    // Drops whatever the unusual deletion may have reported.
    errors.Take();
    ASSERT_EQ(manager->Fields().size(), 1u);
    scene.RemoveActor(field);
    EXPECT_TRUE(manager->Fields().empty());
}

TEST_F(PhysicActors, RepellingFieldAcceleratesADynamicBodyAway)
{
    EnableWorld();
    // With gravity at zero, the field is the one thing that can speed the ball up.
    manager->SetGravity(VECTOR3());
    Master("ball", 2.0f);
    auto* link = static_cast<PHYSICLINKBULLET*>(manager->GetNewLink("ball"));
    PHYSICPART part;
    part.kind = kShapeSphere;
    part.size = VECTOR3(0.5f, 0.0f, 0.0f);
    MATRIX4 start;
    // Translation sits in the fourth row, as vectors are rows here. The ball starts 3 units along
    // x from the field at the origin, inside its full-strength radius of 10.
    start.At(3, 0) = 3.0f;
    ASSERT_TRUE(manager->SetUpLink(link, 1, &part, start, nullptr));
    auto* field = Make<PHYSICFIELD>("push");
    field->SetActive(true);
    float previousVel = 0.0f;
    // Ten steps of 1/60 s at 10 m/s^2 end near 1.67 m/s. The ball moves only about 0.15 units
    // meanwhile, so the force stays constant.
    for (int n = 1; n <= 10; ++n) {
        Step();
        VECTOR3 v;
        ASSERT_TRUE(link->GetLinearVelocity(v));
        EXPECT_GT(v.x, previousVel) << n;
        previousVel = v.x;
    }
    // -10 times mass 2 on a mass of 2: 10 m/s^2 away from the field.
    EXPECT_NEAR(previousVel, 10.0f * 10.0f / 60.0f, 0.05f);
    EXPECT_GT(PositionOf(link).x, 3.0f);
    field->SetActive(false);
    Step();
    VECTOR3 v;
    link->GetLinearVelocity(v);
    EXPECT_NEAR(v.x, previousVel, 1e-4) << "no push once the field is off";
}

TEST_F(PhysicActors, ScaledTurnedFieldMatchesTheSciPyEllipsoid)
{
    // Points just inside and just outside the ellipsoid scale * R * unit sphere * OutsideRadius.
    const testshell::SHELLRESULT oracle = testshell::Run(
        "/usr/bin/python3 -c 'import numpy as np\n"
        "from scipy.spatial.transform import Rotation as R\n"
        "rng = np.random.default_rng(1234)\n"
        "turn = R.from_euler(\"yxz\", [35, -20, 50], degrees=True).as_matrix()\n"
        "scale, centre, radius = np.array([2, 1, 3]), np.array([4, -1, 2]), 3.0\n"
        "u = rng.normal(size=(5000, 3)); u /= np.linalg.norm(u, axis=1)[:, None]\n"
        "for f, tag in ((0.995, 1), (1.005, 0)):\n"
        "    for p in (turn @ (scale * u * radius * f).T).T + centre:\n"
        "        print(tag, \"%.9f %.9f %.9f\" % tuple(p))'");
    // A missing interpreter or package fails here with the script's output, before any point is
    // read.
    ASSERT_EQ(oracle.code, 0) << oracle.out;
    PHYSICFIELD field;
    // Position, scale, angles and outside radius repeat the constants in the script. Changing one
    // side alone makes the comparison meaningless.
    field.position = VECTOR3(4.0f, -1.0f, 2.0f);
    field.SetScale(VECTOR3(2.0f, 1.0f, 3.0f));
    field.SetAng(QUATERNION::FromAngles(35.0f, -20.0f, 50.0f));
    // Smaller than the outside radius, so the edge is approached through the falloff. An inside
    // point lies at 0.995 * 3 = 2.985 in unscaled terms, where the factor is 1 - 1.985 / 2 =
    // 0.0075: small but clearly above zero.
    field.SetInsideRadius(1.0f);
    field.SetOutsideRadius(3.0f);
    std::istringstream in(oracle.out);
    int tag = 0, inside = 0, outside = 0, wrong = 0;
    VECTOR3 p;
    // Stops at the end of the output or at the first unreadable number. The two counts of 5000
    // below catch output that was cut short.
    while (in >> tag >> p.x >> p.y >> p.z) {
        const bool pushed = field.GetForceAt(p, 1.0f).LengthSquared() > 0.0f;
        (tag ? inside : outside) += 1;
        // Adds one for each point where the field and the oracle disagree, so ten thousand points
        // end in a single check.
        wrong += pushed != (tag == 1);
    }
    EXPECT_EQ(inside, 5000);
    EXPECT_EQ(outside, 5000);
    EXPECT_EQ(wrong, 0);
}
