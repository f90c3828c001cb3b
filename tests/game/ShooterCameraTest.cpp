// The players' camera: framing behaviours, springs, pans, override volumes, level-wide holders,
// limit walls and camera animations, stepped frame by frame.
#include "../ShellCommand.h"
#include "LevelActorWorld.h"

#include "animation/CameraAnimationMaster.h"
#include "core/kernel/App.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/IRenderer.h"
#include "game/common/GameConfig.h"
#include "game/play/Room.h"
#include "game/front/Zider.h"
#include "game/look/Zuzarovazu.h"
#include "game/cameras/CameraHolder.h"
#include "game/cameras/CameraLimit.h"
#include "game/cameras/CameraOverride.h"
#include "game/cameras/ShooterCamera.h"
#include "game/characters/Fighter.h"
#include "game/characters/ShooterWorld.h"
#include "gui/input/Input.h"
#include "platform/Random.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>

namespace vossik_test {
namespace {

// Compares axis by axis, so the tolerance bounds each component and not the distance between the
// points. A tolerance of 0 asks for equal values. The checks are EXPECT, so a loop of cases runs
// on after a failure, and the text in what tells which case it was.
void ExpectNear(const VECTOR3& got, const VECTOR3& want, float tolerance, const char* what = "")
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Base of the tests here: a scene of real cameras, fighters and holders with a renderer and a
// render camera of its own. The globals it replaces outlive a test, so the constructor saves or
// clears them and the destructor puts them back.
struct ShooterCamera : ::testing::Test, LEVELACTORWORLD {
    ShooterCamera()
    {
        // The old renderer is kept because g_Renderer is about to point at a member, which goes
        // away with the fixture.
        savedRenderer = g_Renderer;
        g_Renderer = &renderer;
        renderer.SetCurrentRenderCamera(&renderCamera);
        config = GetGameConfig();
        // The level-wide holder slot is static. A holder left in it by an earlier test would take
        // over the cameras of this one, so it is emptied before and after.
        CAMERAHOLDER::ClearGlobal();
        game.playing = true;
        // Drops whatever was reported during set-up, so that a later Take returns the test's own
        // reports.
        errors.Take();
    }
    ~ShooterCamera() override
    {
        // The render camera and the renderer are members, destroyed after this body has run, so
        // the pointers to them are withdrawn first.
        renderer.SetCurrentRenderCamera(nullptr);
        g_Renderer = savedRenderer;
        CAMERAHOLDER::ClearGlobal();
    }
    SHOOTERCAMERA* Camera(const char* name = "cam")
    {
        auto* cam = Make<SHOOTERCAMERA>(name);
        // A fixed field of view keeps the expected numbers stable: the ground point test, for
        // example, works with the tangent of half of 45 degrees.
        cam->SetFov(45.0f);
        return cam;
    }
    // Makes a plain actor, one that is not a fighter and so has no look keys or AI flag. Yaw is in
    // degrees about the y axis: 0 faces +z and 90 faces +x.
    ACTOR* Actor(const char* name, const VECTOR3& at, float yaw = 0.0f)
    {
        auto* a = static_cast<ACTOR*>(scene.CreateActor(0));
        a->SetName(name);
        a->SetPos(at);
        a->SetAng(QUATERNION::FromAngles(yaw, 0.0f, 0.0f));
        return a;
    }
    // Makes a fighter, human-driven unless ai is true. The flag matters to several tests: framing
    // widens for human-driven targets, and an override volume ignores the touch of an AI-driven
    // one.
    FIGHTER* Fighter(const char* name, const VECTOR3& at, bool ai = false)
    {
        auto* f = dynamic_cast<FIGHTER*>(scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
        f->SetName(name);
        f->SetPos(at);
        f->SetAIControlled(ai);
        return f;
    }
    CAMERAHOLDER* Holder(const char* name, const VECTOR3& at, float yaw = 0.0f)
    {
        auto* h = Make<CAMERAHOLDER>(name);
        h->SetPos(at);
        h->SetAng(QUATERNION::FromAngles(yaw, 0.0f, 0.0f));
        return h;
    }
    // One frame of the camera, dt seconds long (the game clock moves with it).
    void Frame(SHOOTERCAMERA* cam, float dt = 0.1f, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // The kernel's step and clock are set before the camera steps, so code that reads the
            // kernel and code that is handed dt agree on the frame.
            kernel.gameStep = dt;
            kernel.gameTime += dt;
            // Just the camera is stepped. Targets, holders and overrides stand still unless the
            // test moves, steps or touches them itself.
            Step({cam}, dt);
        }
    }
    static void ExpectState(const CAMERASTATE& got, const CAMERASTATE& want, float tolerance, const char* what)
    {
        ExpectNear(got.eye, want.eye, tolerance, what);
        ExpectNear(got.target, want.target, tolerance, what);
        ExpectNear(got.up, want.up, tolerance, what);
    }
    // Gets reference values from a separate Python computation: the input goes to a file named
    // after the mode, the script gets the mode and that path, and its printed output is returned
    // for the caller to parse. A second call with the same mode in one test would overwrite the
    // file.
    std::string Oracle(const char* mode, const std::string& input)
    {
        const std::string path = dir + mode + ".txt";
        // The stream is a temporary, closed at the end of this statement, so the whole input is on
        // disk before the script starts.
        std::ofstream(path) << input;
        const testshell::SHELLRESULT r =
            testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/camera_oracle.py " + std::string(mode) +
                           " " + path);
        // A failing script marks the test as failed and shows its output, but the text is still
        // returned.
        EXPECT_EQ(r.code, 0) << r.out;
        return r.out;
    }

    ZUZAROVAZU renderer;
    IRENDERER* savedRenderer = nullptr;
    CAMERA renderCamera;
    GAMECONFIGMASTER* config = nullptr;
};

// ---- behaviours ---------------------------------------------------------------------------------

TEST_F(ShooterCamera, FixedViewStandsAtCameraDistanceFromOneTarget)
{
    ASSERT_NE(config, nullptr);
    SHOOTERCAMERA* cam = Camera();
    // The target is turned by 40 degrees to show that the camera's offset stays in world axes: the
    // turn may move the look-at point, but not the direction in which the camera stands from it.
    ACTOR* target = Actor("t", VECTOR3(3.0f, 0.5f, -2.0f), 40.0f);
    cam->AddTarget(target);
    Frame(cam);
    // The expected offset is 10 long at a pitch of 75 degrees and yaw 0: 10 x cos 75 = 2.58819 up
    // and 10 x sin 75 = 9.65926 along +z.
    const VECTOR3 look = target->LocalToWorld(config->GetCameraLookAt());
    ExpectNear(cam->position, look + VECTOR3(0.0f, 2.58819f, 9.65926f), 1e-4f);
    EXPECT_NEAR(VECTOR3::Distance(cam->position, look), config->GetCameraDistance(), 1e-4f);
    ExpectNear(cam->GetForwardVector(), (look - cam->position).GetNormalized(), 1e-5f);
}

// Runs one camera per case and collects where each ended up, then asks the oracle once for all the
// cases and compares. The input line of a case holds field of view, distance, factor and point
// count, followed by the points.
TEST_F(ShooterCamera, FixedViewFramesHumanTargetsAsTheOracle)
{
    struct CASE {
        float fov, distance, factor;
        std::vector<VECTOR4> points; // x y z, w = AI-driven
    };
    // The distance may run from the configured one up to that times the factor: in the third case
    // from 10 to 10 x 2 = 20, where the far target would ask for more, while in the fourth a
    // target 1 unit away leaves it at 10.
    const std::vector<CASE> cases = {
        {45.0f, 4.0f, 4.0f, {{0, 0, 0, 0}, {6, 0, 0, 0}}},
        // The AI-driven second target does not widen; the first counts even when AI-driven.
        {45.0f, 4.0f, 4.0f, {{0, 0, 0, 1}, {6, 0, 0, 1}, {-12, 0, 4, 0}}},
        {45.0f, 10.0f, 2.0f, {{0, 0, 0, 0}, {30, 0, 30, 0}}},  // clamped to D x M
        {45.0f, 10.0f, 2.0f, {{0, 0, 0, 0}, {1, 0, 0, 0}}},    // clamped to D
        {60.0f, 3.0f, 5.0f, {{2, 0, 0, 0}, {-3, 0, 5, 0}, {4, 0, -6, 0}}},
    };
    std::ostringstream in;
    std::vector<VECTOR3> eyes;
    std::vector<ACTOR*> made;
    int n = 0;
    for (const CASE& c : cases) {
        config->SetCameraDistance(c.distance);
        config->SetMaxDistanceFactor(c.factor);
        config->SetCameraPitch(60.0f);
        config->SetCameraYaw(30.0f);
        // n counts the fighters made so far, not the cases, so the names run cam0, cam2, cam5,
        // cam7, cam9. They need only differ from one another.
        SHOOTERCAMERA* cam = Camera(("cam" + std::to_string(n)).c_str());
        cam->SetFov(c.fov);
        in << c.fov << ' ' << c.distance << ' ' << c.factor << ' ' << c.points.size();
        for (const VECTOR4& p : c.points) {
            FIGHTER* f = Fighter(("f" + std::to_string(n++)).c_str(), VECTOR3(p.x, p.y, p.z), p.w != 0.0f);
            cam->AddTarget(f);
            in << ' ' << p.x << ' ' << p.y << ' ' << p.z << ' ' << p.w;
        }
        in << '\n';
        // One frame is enough because a new camera's first frames are not smoothed, so the
        // position read next is the goal itself and not a point on the way to it.
        Frame(cam);
        eyes.push_back(cam->position);
        made.push_back(cam);
    }
    std::istringstream out(Oracle("framing", in.str()));
    const float pitch = 60.0f * 0.017453292f, yaw = 30.0f * 0.017453292f;
    // Direction from the framed centre to the camera, of length 1. Pitch is measured from straight
    // up: 60 and 30 degrees give (0.433, 0.5, 0.75).
    const VECTOR3 dir(std::sin(pitch) * std::sin(yaw), std::cos(pitch), std::sin(pitch) * std::cos(yaw));
    for (size_t i = 0; i < cases.size(); ++i) {
        double cx, cy, cz, d;
        ASSERT_TRUE(out >> cx >> cy >> cz >> d) << i;
        const VECTOR3 centre = VECTOR3(float(cx), float(cy), float(cz));
        // The tolerance grows with the distance, since float error does too: 0.0001 up to a
        // distance of 1, and 0.002 at 20.
        ExpectNear(eyes[i], centre + dir * float(d), 1e-4f * std::fmax(1.0f, float(d)), std::to_string(i).c_str());
    }
}

TEST_F(ShooterCamera, AreaCorrectionOfGroundPoints)
{
    SHOOTERCAMERA* cam = Camera();
    // Straight down from 20 above (1, 20, 2), screen up along +z.
    CAMERASTATE down;
    // The view points straight down, so world up would be parallel to it and give no screen
    // orientation. That is why the up vector below lies in the ground plane.
    down.eye = VECTOR3(1.0f, 20.0f, 2.0f);
    down.target = VECTOR3(1.0f, 0.0f, 2.0f);
    down.up = VECTOR3(0.0f, 0.0f, 1.0f);
    cam->ApplyState(down);
    AREA wide;
    wide.polygon = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
    // Each margin is a share of the screen that moves one edge's sample point inwards: 0.1 puts
    // the first at 1 - 0.1 = 0.9, 0.05 and 0.02 are used as they are, and 0.03 puts the last at
    // 0.97.
    cam->SetCameraArea(&wide, 0.1f, 0.05f, 0.02f, 0.03f);
    EXPECT_EQ(cam->AreaCorrection(), VECTOR3()) << "an area that holds all four points";
    // The four ground points against the oracle's ray-plane intersections.
    const VECTOR2 screen[4] = {{0.5f, 0.9f}, {0.5f, 0.05f}, {0.02f, 0.5f}, {0.97f, 0.5f}};
    std::ostringstream in;
    // The oracle gets the camera's real axes rather than deriving its own, so the comparison tests
    // the ray through a screen point and its hit on the ground, not the rotation.
    const VECTOR3 r = cam->rotation.GetRight(), u = cam->rotation.GetUp(), f = cam->rotation.GetForward();
    for (const VECTOR2& s : screen)
        in << "1 20 2 " << r.x << ' ' << r.y << ' ' << r.z << ' ' << u.x << ' ' << u.y << ' ' << u.z << ' ' << f.x
           << ' ' << f.y << ' ' << f.z << ' ' << std::tan(22.5 * 0.017453292519943295) << ' ' << s.x << ' ' << s.y
           << '\n';
    std::istringstream out(Oracle("ground", in.str()));
    for (int i = 0; i < 4; ++i) {
        double x, y, z;
        ASSERT_TRUE(out >> x >> y >> z);
        ExpectNear(cam->groundPoints[i], VECTOR3(float(x), float(y), float(z)), 1e-4f, std::to_string(i).c_str());
    }
    // A strip narrower than the view across x: left and right pulled in equally, so x cancels;
    // z is inside.
    cam->SetCameraArea(&wide, 0.0f, 0.0f, 0.0f, 0.0f);
    // Called for its side effect: it refreshes groundPoints for the zero margins just set, and the
    // next line reads them.
    cam->AreaCorrection();
    // Half the width of the view on the ground, measured from the eye's x of 1 to the right-hand
    // sample. Taking it from the camera spares the test from assuming an aspect ratio.
    const float halfWidth = cam->groundPoints[3].x - 1.0f;
    AREA strip;
    // The strip is one unit narrower than the view on either side, so the left edge asks for +1
    // and the right edge for -1.
    strip.polygon = {{1.0f - halfWidth + 1.0f, -100}, {1.0f + halfWidth - 1.0f, -100}, {1.0f + halfWidth - 1.0f, 100},
                     {1.0f - halfWidth + 1.0f, 100}};
    cam->SetCameraArea(&strip, 0.0f, 0.0f, 0.0f, 0.0f);
    ExpectNear(cam->AreaCorrection(), VECTOR3(), 1e-4f, "opposite corrections cancel");
    // Shifted: only the right edge sticks out, by 2.
    for (VECTOR2& p : strip.polygon)
        p.x -= 1.0f;
    // The camera holds a pointer to the area, so the moved corners count without another
    // SetCameraArea. After the shift by -1 the left border lies right on the view's left edge, and
    // the right border is 2 inside the right edge, hence -2.
    ExpectNear(cam->AreaCorrection(), VECTOR3(-2.0f, 0.0f, 0.0f), 1e-3f, "one side");
}

// A view that reaches the horizon: the screen edges looking at or above it meet the ground behind
// the eye (or never), so they correct nothing; the edges that see the ground inside the area
// leave the view where it is, and one that sees past the area's far side still pulls it back.
TEST_F(ShooterCamera, AreaCorrectionIgnoresEdgesAboveTheHorizon)
{
    struct CASE {
        const char* what;
        float dropDegrees; // how far the view looks below the horizon
        float farSide;     // the area's far edge along -z
        float expectedZ;
    };
    // With a view of 50 degrees the edges lie 25 off the centre. Looking 10 down, the top edge
    // points 15 above the horizon. Looking 60 down, it is still 35 below and meets the ground 5 /
    // tan 35 = 7.1 ahead, past the far side at 5, so the view is pulled back.
    const CASE cases[] = {
        {"top edge above the horizon", 10.0f, -200.0f, 0.0f},
        {"looking level", 0.0f, -200.0f, 0.0f},
        {"steep view, far side short", 60.0f, -5.0f, 1.0f}, // sign only: pulled towards +z
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SHOOTERCAMERA* cam = Camera();
        cam->SetFov(50.0f);
        const float drop = c.dropDegrees * 0.017453292f;
        CAMERASTATE view;
        view.eye = VECTOR3(0.0f, 5.0f, 0.0f);
        // The target is one unit from the eye along the lowered view direction: a drop of 0 looks
        // level along -z, and a larger one tips towards the ground.
        view.target = view.eye + VECTOR3(0.0f, -std::sin(drop), -std::cos(drop));
        view.up = VECTOR3(0.0f, 1.0f, 0.0f);
        cam->ApplyState(view);
        // The ground ahead of the eye only: anything behind it lies outside.
        AREA ahead;
        ahead.polygon = {{-500.0f, c.farSide}, {500.0f, c.farSide}, {500.0f, -0.5f}, {-500.0f, -0.5f}};
        cam->SetCameraArea(&ahead, 0.0f, 0.0f, 0.0f, 0.0f);
        const VECTOR3 correction = cam->AreaCorrection();
        // In the level view the left and right samples sit at mid-height, so their rays run
        // parallel to the ground. Dividing by such a ray's height change would give an infinity or
        // a NaN, which this check would catch.
        EXPECT_TRUE(std::isfinite(correction.x) && std::isfinite(correction.z));
        EXPECT_NEAR(correction.x, 0.0f, 1e-3f);
        // The correction slides the view over the ground and must leave its height alone, so y is
        // compared exactly.
        EXPECT_EQ(correction.y, 0.0f);
        if (c.expectedZ == 0.0f)
            EXPECT_NEAR(correction.z, 0.0f, 1e-3f);
        else
            EXPECT_GT(correction.z, 0.5f);
    }
}

// Covers the three sources of the over-the-shoulder view: built-in defaults for a plain actor, a
// fighter's own look keys, and a locked target that turns the aim.
TEST_F(ShooterCamera, CenteredShooterOverTheShoulder)
{
    SHOOTERCAMERA* cam = Camera();
    ACTOR* shooter = Actor("s", VECTOR3());
    cam->UseBehavior(CCBCenteredShooter::GetInstance());
    cam->AddTarget(shooter);
    Frame(cam);
    // The defaults: angle 16.25 degrees, distance 10.
    ExpectNear(cam->applied.eye, VECTOR3(2.79829f, 3.6f, -9.60050f), 1e-4f);
    // The look point is 1.6 above the actor's feet and the eye another 2 higher, at 3.6. Sideways
    // the eye is 10 x sin 16.25 = 2.79829 off and behind it 10 x cos 16.25 = 9.60050.
    ExpectNear(cam->applied.target, VECTOR3(0.0f, 1.6f, 0.0f), 1e-5f);
    // A fighter's own keys with an empty look distance range: the far end of the heading range.
    FIGHTER* f = Fighter("f", VECTOR3(1.0f, 0.0f, 1.0f));
    f->hasLookKeys = true;
    // Both ends are equal, so a position within the range would be a division by zero. The view
    // has to settle on the far ends instead: heading 85 and distance 10.
    f->lookKeys.lookDistanceRange = VECTOR2(5.0f, 5.0f);
    f->lookKeys.lookHeadingRange = VECTOR2(30.0f, 85.0f);
    f->lookKeys.lookPosition = VECTOR3(0.0f, 1.0f, 0.0f);
    f->lookKeys.cameraDistanceLimits = VECTOR2(2.0f, 10.0f);
    f->lookKeys.lookOverHeight = 2.0f;
    CAMERASTATE view;
    const std::vector<ACTOR*> targets = {f};
    // The behaviour is called directly, past the camera's springs, so the result is its bare goal.
    // No target is locked yet, and the aim follows the fighter's own facing, +z.
    CCBCenteredShooter::GetInstance()->Update(view, view, targets, *cam, 0.1f, CAMERAPARAMS());
    // With sin 85 = 0.996 and cos 85 = 0.087 the eye expected below is (1 + 9.96, 3, 1 - 0.87),
    // about (10.96, 3, 0.13).
    const float a = 85.0f * 0.017453292f;
    ExpectNear(view.eye, VECTOR3(1.0f, 1.0f, 1.0f) + VECTOR3(0.0f, 2.0f, 0.0f) -
                             VECTOR3(-std::sin(a), 0.0f, std::cos(a)) * 10.0f, 1e-4f);
    // A locked target ahead and to the right turns the aim.
    ACTOR* locked = Actor("locked", VECTOR3(5.0f, 0.0f, 1.0f));
    // Seen from the fighter at (1, 0, 1) this target lies along +x, a quarter turn from its
    // facing. The offset direction (-sin a, cos a) in x and z turns into (cos a, sin a), which
    // puts the eye near (0.13, 3, -8.96).
    f->lockedTarget = locked->id;
    CAMERASTATE aimed;
    CCBCenteredShooter::GetInstance()->Update(aimed, view, targets, *cam, 0.1f, CAMERAPARAMS());
    ExpectNear(aimed.eye, VECTOR3(1.0f, 3.0f, 1.0f) - VECTOR3(std::cos(a), 0.0f, std::sin(a)) * 10.0f, 1e-4f);
}

TEST_F(ShooterCamera, FollowBulletAndAttachedJumpAndEnd)
{
    SHOOTERCAMERA* cam = Camera();
    FIGHTER* f = Fighter("f", VECTOR3());
    cam->AddTarget(f);
    Frame(cam);
    // Kept as the previous view for the next check: with no projectile to follow, the behaviour
    // has to hand exactly this back.
    const CAMERASTATE before = cam->applied;
    // Without its projectile: the previous view, flag 0.
    CAMERASTATE view;
    const std::vector<ACTOR*> targets = {f};
    EXPECT_EQ(CCBFollowAmmo::GetInstance()->Update(view, before, targets, *cam, 0.1f, CAMERAPARAMS()), kCameraJump);
    ExpectState(view, before, 0.0f, "no projectile");
    // A plain actor as the projectile, flying along +x towards the locked target: beside it,
    // looking at the target; the camera jumps to each new view.
    ACTOR* ammo = Actor("ammo", VECTOR3(0.0f, 1.0f, 0.0f), 90.0f);
    // The velocity agrees with the yaw of 90 degrees, so the flight direction is +x by either
    // measure.
    ammo->SetVel(VECTOR3(10.0f, 0.0f, 0.0f));
    ACTOR* locked = Actor("locked", VECTOR3(20.0f, 0.0f, 0.0f));
    f->followedAmmo = ammo->id;
    f->lockedTarget = locked->id;
    cam->UseBehavior(CCBFollowAmmo::GetInstance());
    for (int i = 0; i < 3; ++i) {
        ammo->SetPos(VECTOR3(float(i), 1.0f, 0.0f));
        Frame(cam);
        const VECTOR3 fwd = ammo->rotation.GetForward();
        // Up crossed with forward +x gives (0, 0, -1), so for the projectile at (2, 1, 0) the eye
        // is expected at (2, 1.7, -0.3). A tolerance this small leaves no room for spring lag,
        // which shows that the camera jumps.
        const VECTOR3 side = VECTOR3::Cross(VECTOR3(0, 1, 0), fwd).GetNormalized();
        ExpectNear(cam->applied.eye, ammo->position + side * 0.3f + VECTOR3(0.0f, 0.7f, 0.0f), 1e-5f, "eye");
        // The look point is 1.4 above the locked target's feet and stays put while the projectile
        // moves.
        ExpectNear(cam->applied.target, VECTOR3(20.0f, 1.4f, 0.0f), 1e-5f, "target");
    }
    EXPECT_EQ(cam->GetCameraBehavior(), CCBFollowAmmo::GetInstance());
    // Attached to an actor deleted later: back to the behaviour before, next frame.
    ACTOR* rig = Actor("rig", VECTOR3(4.0f, 2.0f, 0.0f), 180.0f);
    // The argument is the name of an actor here, not of a behaviour: the camera then looks through
    // that actor and remembers the behaviour it had, which the end of the test relies on.
    cam->SetCameraBehavior("rig");
    EXPECT_TRUE(cam->IsAttached());
    Frame(cam);
    ExpectNear(cam->applied.eye, VECTOR3(4.0f, 2.0f, 0.0f), 1e-5f, "through the rig");
    scene.RemoveActor(rig);
    Frame(cam);
    EXPECT_EQ(cam->GetCameraBehavior(), CCBFollowAmmo::GetInstance());
    EXPECT_FALSE(cam->attachedActor.IsSet());
}

// ---- springs and placing ------------------------------------------------------------------------

TEST_F(ShooterCamera, SpringSettlesAtToleranceWithoutCrossing)
{
    const VECTOR3 goal(1.0f, 2.0f, 3.0f);
    const VECTOR3 away = VECTOR3(3.0f, 0.0f, 4.0f); // 5 units
    VECTOR3 current = goal + away;
    float last = 5.0f;
    for (int i = 0; i < 2000; ++i) {
        // The goal is passed twice because it does not move between steps. 2000 steps of 1/60 s
        // make about 33 s, ample time to settle.
        current = CameraSpringStep(goal, current, goal, 1.0f / 60.0f, 3.0f, 0.05f, 1e-3f);
        const float d = VECTOR3::Distance(current, goal);
        ASSERT_LE(d, last + 1e-6f) << i;
        // The product is 25 at the start and turns negative once the point is beyond the goal, so
        // a positive value means it is still on its own side.
        ASSERT_GT(VECTOR3::Dot(current - goal, away), 0.0f) << "crossed at " << i;
        last = d;
    }
    // The spring rests at the tolerance's distance and not on the goal, so 0.001 is expected here
    // rather than 0.
    EXPECT_NEAR(last, 1e-3f, 1e-4f);
    // Within 0.001 the goal itself.
    EXPECT_EQ(CameraSpringStep(goal, goal + VECTOR3(0.0005f, 0.0f, 0.0f), goal, 0.1f, 3.0f, 0.05f, 1.0f), goal);
}

TEST_F(ShooterCamera, SmoothingFollowsTheSpringsUnlessTheBehaviourJumps)
{
    // Small tolerances make the resting distance checked at the end small and known: 0.001 from
    // the goal.
    config->SetPosTolerance(1e-3f);
    config->SetTargetTolerance(1e-3f);
    SHOOTERCAMERA* cam = Camera();
    ACTOR* t = Actor("t", VECTOR3());
    cam->AddTarget(t);
    Frame(cam, 0.1f, 3); // past the unsmoothed frames
    const VECTOR3 start = cam->applied.eye;
    t->SetPos(VECTOR3(5.0f, 0.0f, 0.0f));
    Frame(cam);
    // After a frame previousGoal holds the goal of that frame, so this is the lag behind the
    // present goal. The target moved 5 units, and more than 0.5 must remain after one step of 0.1
    // s.
    EXPECT_GT(VECTOR3::Distance(cam->applied.eye, cam->previousGoal.eye), 0.5f) << "smoothed, still on its way";
    EXPECT_GT(cam->applied.eye.x, start.x);
    // 300 frames of 0.1 s are 30 s, enough for the springs to come to rest.
    Frame(cam, 0.1f, 300);
    EXPECT_NEAR(VECTOR3::Distance(cam->applied.eye, cam->previousGoal.eye), 1e-3f, 2e-4f);
}

// Compares the camera's own look-at rotation with glm's for random views. The axes are compared
// and not the quaternions, because q and -q stand for the same rotation.
TEST_F(ShooterCamera, AppliedRotationMatchesLookAtOver1000Views)
{
    SHOOTERCAMERA* cam = Camera();
    SeedRandom(7);
    // Maps 0 to 32767 onto -10 to 10. The order in which the arguments of one vector are drawn is
    // up to the compiler, which does no harm: both sides work on whatever view came out.
    const auto r = [] { return float(Random15()) / 32767.0f * 20.0f - 10.0f; };
    int checked = 0;
    for (int i = 0; i < 1000; ++i) {
        CAMERASTATE s;
        s.eye = VECTOR3(r(), r(), r());
        s.target = VECTOR3(r(), r(), r());
        s.up = VECTOR3(r(), r(), r()).GetNormalized();
        const VECTOR3 f = (s.target - s.eye).GetNormalized();
        // Views within about 8 degrees of the up vector are skipped: there the sideways axis comes
        // from a nearly zero cross product, and small rounding errors would turn it a lot.
        if (std::fabs(VECTOR3::Dot(f, s.up)) > 0.99f)
            continue;
        cam->ApplyState(s);
        // The left-handed form is used because the camera looks along its local +z, the axis
        // turned by q on the next line.
        const glm::quat q = glm::quatLookAtLH(glm::normalize(glm::vec3(f.x, f.y, f.z)), glm::vec3(s.up.x, s.up.y, s.up.z));
        const glm::vec3 gf = q * glm::vec3(0, 0, 1), gu = q * glm::vec3(0, 1, 0);
        ExpectNear(cam->GetForwardVector(), VECTOR3(gf.x, gf.y, gf.z), 1e-5f, "forward");
        ExpectNear(cam->GetUpVector(), VECTOR3(gu.x, gu.y, gu.z), 1e-5f, "up");
        ExpectNear(cam->position, s.eye, 0.0f, "eye");
        ++checked;
    }
    // Makes sure that the skip above did not swallow the test. Near-parallel views should be about
    // one in a hundred.
    EXPECT_GT(checked, 900);
    // A non-finite eye becomes the origin.
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        CAMERASTATE s;
        s.eye = VECTOR3(1.0f, bad, 2.0f);
        cam->ApplyState(s);
        EXPECT_EQ(cam->position, VECTOR3());
    }
}

TEST_F(ShooterCamera, EmptyTargetListLeavesTheCameraAlone)
{
    SHOOTERCAMERA* cam = Camera();
    cam->SetPos(VECTOR3(7.0f, 8.0f, 9.0f));
    const QUATERNION rot = QUATERNION::FromAngles(30.0f, 10.0f, 0.0f);
    cam->SetAng(rot);
    Frame(cam, 0.1f, 5);
    EXPECT_EQ(cam->position, VECTOR3(7.0f, 8.0f, 9.0f));
    EXPECT_EQ(cam->rotation, rot);
    // A target deleted without leaving the list drops out the same way.
    ACTOR* t = Actor("t", VECTOR3());
    cam->AddTarget(t);
    // The actor goes from the scene without being taken off the camera's list, so the camera has
    // to notice by itself that its one target is gone.
    scene.RemoveActor(t);
    cam->SetPos(VECTOR3(1.0f, 2.0f, 3.0f));
    Frame(cam);
    EXPECT_EQ(cam->position, VECTOR3(1.0f, 2.0f, 3.0f));
}

// Creation runs once whatever the camera's shadow-map settings: they are a word of their own, not
// the object's flags with its created mark.
TEST_F(ShooterCamera, CreatedOnceWhateverItsShadowSettings)
{
    for (const bool clip : {false, true}) {
        SCOPED_TRACE(clip);
        // The false leaves creation to the test, so that the first OnCreate runs after the clip
        // setting has been changed.
        SHOOTERCAMERA* cam = Make<SHOOTERCAMERA>(clip ? "clipped" : "plain", false);
        cam->SetUnitCubeClip(clip);
        cam->OnCreate();
        EXPECT_NE(cam->flags & kCmdBaseCreated, 0u);
        // Moves the camera off its created state, so that a second creation that set things up
        // again would show.
        cam->SetPos(VECTOR3(1.0f, 2.0f, 3.0f));
        cam->OnCreate();
        EXPECT_EQ(cam->position, VECTOR3(1.0f, 2.0f, 3.0f)) << "a second creation changes nothing";
        EXPECT_EQ(cam->GetUnitCubeClip(), clip);
        EXPECT_TRUE(cam->GetSlideBack());
    }
}

// ---- pans ---------------------------------------------------------------------------------------

TEST_F(ShooterCamera, PansToAndFromAHolder)
{
    SHOOTERCAMERA* cam = Camera();
    cam->AddTarget(Actor("t", VECTOR3()));
    // Faces +x, so with a look-at distance of 4 the holder's view aims at x = 20 + 4 = 24.
    CAMERAHOLDER* holder = Holder("h", VECTOR3(20.0f, 5.0f, 0.0f), 90.0f);
    holder->SetLookAtDistance(4.0f);
    Frame(cam, 0.25f, 3);
    const CAMERASTATE live = cam->applied;
    const CAMERASTATE at = holder->GetView();
    ExpectNear(at.target, VECTOR3(24.0f, 5.0f, 0.0f), 1e-5f, "holder view");
    cam->PanToCameraHolder(*holder, 1.0f);
    // Two frames of 0.25 s are half of the one-second pan. The expected view is the plain average,
    // so the pan is linear in time and runs past the springs.
    Frame(cam, 0.25f, 2);
    ExpectState(cam->applied, CAMERASTATE::Lerp(live, at, 0.5f), 1e-4f, "halfway at 0.5 s");
    Frame(cam, 0.25f, 2);
    EXPECT_EQ(cam->panState, SHOOTERCAMERA::PAN_AT);
    EXPECT_EQ(cam->unsmoothedFrames, 1); // 2, less the frame's own count
    ExpectState(cam->applied, at, 0.0f, "ends exactly on the holder");
    Frame(cam, 0.25f, 3);
    ExpectState(cam->applied, at, 0.0f, "rests there");
    // Back over a second: ends on the live view.
    cam->PanBack(1.0f);
    // Four frames of 0.25 s complete the second, so the pan is over within this call. A zero
    // tolerance then shows that no spring lag remains when the live view takes over.
    Frame(cam, 0.25f, 4);
    EXPECT_EQ(cam->panState, SHOOTERCAMERA::PAN_NONE);
    ExpectState(cam->applied, cam->goal, 0.0f, "on the live view");
    ExpectNear(cam->applied.eye, live.eye, 1e-3f, "the live view");

    // 0.0005 s acts as PantSetTo; a pan back of 0 jumps back with 10 unsmoothed frames.
    cam->PanToCameraHolder(*holder, 0.0005f);
    EXPECT_EQ(cam->panState, SHOOTERCAMERA::PAN_AT);
    Frame(cam);
    ExpectState(cam->applied, at, 0.0f, "set at once");
    cam->PanBack(0.0f);
    EXPECT_EQ(cam->panState, SHOOTERCAMERA::PAN_NONE);
    EXPECT_EQ(cam->unsmoothedFrames, 10);
    // -1 marks that no timed pan is running.
    EXPECT_EQ(cam->panDuration, -1.0f);
    // A duration that is no number acts as no duration.
    cam->PanToCameraHolder(*holder, NAN);
    // NaN fails every ordered comparison, so a test such as duration <= 0 would let it through,
    // and the pan's progress would never reach its end.
    EXPECT_EQ(cam->panState, SHOOTERCAMERA::PAN_AT);
    cam->PanBack(NAN);
    EXPECT_EQ(cam->panState, SHOOTERCAMERA::PAN_NONE);
}

// A pan towards a holder or resting there holds its players; panning back lets them go.
TEST_F(ShooterCamera, ThePlayersWorldReadsItsCamerasPanAndView)
{
    SHOOTERCAMERA* cam = Camera();
    FIGHTER* f = Fighter("f", VECTOR3());
    cam->AddTarget(f);
    CAMERAHOLDER* holder = Holder("h", VECTOR3(20.0f, 5.0f, 0.0f), 90.0f);
    Frame(cam);
    SHOOTERWORLD world; // the default answers, through the shooter's camera
    EXPECT_EQ(world.CameraMode(*f), SHOOTERCAMERA::PAN_NONE);
    cam->PanToCameraHolder(*holder, 1.0f);
    // The mode changes with the call itself, before any frame has run. The same holds for PanBack
    // below.
    EXPECT_EQ(world.CameraMode(*f), SHOOTERCAMERA::PAN_TO);
    // Five frames of 0.25 s are 1.25 s, past the end of the one-second pan.
    Frame(cam, 0.25f, 5);
    EXPECT_EQ(world.CameraMode(*f), SHOOTERCAMERA::PAN_AT);
    cam->PanBack(1.0f);
    EXPECT_EQ(world.CameraMode(*f), SHOOTERCAMERA::PAN_BACK);
    MATRIX4 viewProjection;
    ASSERT_TRUE(world.CameraViewProjection(*f, viewProjection));
    const MATRIX4& own = cam->GetViewProjectionMatrix();
    // Compared for exact equality: the world has to hand out the camera's own matrix, not one
    // computed anew.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(viewProjection.m[i], own.m[i]) << i;
    // No camera has this fighter as a target, so the world answers with mode 0 and reports that
    // there is no matrix.
    FIGHTER* alone = Fighter("alone", VECTOR3());
    EXPECT_EQ(world.CameraMode(*alone), 0);
    EXPECT_FALSE(world.CameraViewProjection(*alone, viewProjection));
}

// ---- overrides ----------------------------------------------------------------------------------

struct OverrideCase : ShooterCamera {
    OverrideCase()
    {
        cam = Camera();
        player = Fighter("player", VECTOR3());
        cam->AddTarget(player);
        player->camera = cam->id;
        Frame(cam, 0.25f, 3);
    }
    // touch is how long a player has to stay in contact before the override is taken, and blend
    // how long its values take to come in or go out, both in seconds.
    CAMERAOVERRIDE* Override(const char* name, float touch, float blend)
    {
        auto* o = Make<CAMERAOVERRIDE>(name);
        o->SetTouchTimer(touch);
        o->SetBlendTime(blend);
        return o;
    }
    SHOOTERCAMERA* cam = nullptr;
    FIGHTER* player = nullptr;
};

// Walks through the blend states with frames of 0.25 s. A touch counts for one frame, so the
// player stays in contact only as long as the test calls Touch before each frame.
TEST_F(OverrideCase, StatesFollowTouchesAndBlends)
{
    CAMERAOVERRIDE* o = Override("o", 0.5f, 1.0f);
    // 3 -> 1 once touched for TouchTimer.
    o->Touch(player);
    Frame(cam, 0.25f);
    EXPECT_FALSE(cam->activeOverride.IsSet());
    // The first touch brought 0.25 s of the 0.5 needed. This one makes it 0.5, and the override is
    // taken in the same frame.
    o->Touch(player);
    Frame(cam, 0.25f);
    EXPECT_EQ(cam->activeOverride, o->id);
    EXPECT_EQ(cam->overrideBlendState, SHOOTERCAMERA::BLEND_IN);
    // Six more frames are 1.5 s, longer than the blend of 1 s, so the override is fully in force
    // before it is let go.
    for (int i = 0; i < 6; ++i) {
        o->Touch(player);
        Frame(cam, 0.25f);
    }
    // 1 -> 2 when no longer touched, 2 -> 3 when the blend-out ran out.
    Frame(cam, 0.25f);
    EXPECT_EQ(cam->overrideBlendState, SHOOTERCAMERA::BLEND_OUT);
    // The frame that let go starts the blend-out at 0, these four bring it to 1 s, and the one
    // after them finds it run out.
    Frame(cam, 0.25f, 4);
    Frame(cam, 0.25f);
    EXPECT_EQ(cam->overrideBlendState, SHOOTERCAMERA::BLEND_NONE);
    EXPECT_FALSE(cam->activeOverride.IsSet());

    // 2 -> 0: another taken over while the first blends out.
    CAMERAOVERRIDE* second = Override("second", 0.0f, 1.0f);
    // The second of these touches makes the override active again and the rest complete its blend.
    // The untouched frame that follows starts the blend-out that the next override interrupts.
    for (int i = 0; i < 6; ++i) {
        o->Touch(player);
        Frame(cam, 0.25f);
    }
    Frame(cam, 0.25f);
    ASSERT_EQ(cam->overrideBlendState, SHOOTERCAMERA::BLEND_OUT);
    second->Touch(player);
    Frame(cam, 0.25f);
    EXPECT_EQ(cam->activeOverride, second->id);
    EXPECT_EQ(cam->overrideBlendState, SHOOTERCAMERA::BLEND_FROM_SAVED);
}

TEST_F(OverrideCase, OfTwoRipeTheOlderWins)
{
    CAMERAOVERRIDE* older = Override("older", 0.0f, 1.0f);
    CAMERAOVERRIDE* newer = Override("newer", 0.0f, 1.0f);
    // Age is the serial number of the id, given in order of creation. The assertion guards this
    // premise, without which the result below would mean nothing.
    ASSERT_LT(older->id.serial, newer->id.serial);
    newer->Touch(player); // touched first, still loses
    older->Touch(player);
    Frame(cam, 0.25f);
    EXPECT_EQ(cam->activeOverride, older->id);
}

// Most values slide from the configuration to the override over the blend time, but the distance
// factor takes its new value at once and keeps it until the blend-out is over.
TEST_F(OverrideCase, MaxDistanceFactorSwitchesWhileOthersBlend)
{
    config->SetCameraDistance(10.0f);
    config->SetMaxDistanceFactor(2.0f);
    CAMERAOVERRIDE* o = Override("o", 0.0f, 2.0f);
    o->SetOverrideCameraDistance(20.0f);
    o->SetOverrideMaxDistanceFactor(5.0f);
    o->SetOverridePitch(0.0f); // 0 counts
    // A negative value leaves the configured yaw in force, as the check on yaw further down shows.
    // 0 could not serve for this, since it is a valid angle.
    o->SetOverrideHeading(-1.0f);
    std::vector<float> distances, factors;
    for (int i = 0; i < 12; ++i) {
        o->Touch(player);
        Frame(cam, 0.25f);
        distances.push_back(cam->paramsInUse.distance);
        factors.push_back(cam->paramsInUse.maxDistanceFactor);
    }
    EXPECT_FLOAT_EQ(factors[0], 5.0f) << "at once";
    EXPECT_FLOAT_EQ(distances[0], 10.0f) << "starts from the configuration";
    // Frame i has i x 0.25 s of blending behind it. Index 4 is at 1 s of 2, so 10 + 0.5 x (20 -
    // 10) = 15, and index 11 at 2.75 s is held at the full 20.
    EXPECT_FLOAT_EQ(distances[4], 15.0f) << "halfway at 1 s of 2";
    EXPECT_FLOAT_EQ(distances[11], 20.0f);
    EXPECT_FLOAT_EQ(cam->paramsInUse.pitch, 0.0f);
    EXPECT_FLOAT_EQ(cam->paramsInUse.yaw, config->GetCameraYaw());
    // Blending out: the factor stays until the blend ran out.
    Frame(cam, 0.25f);
    // The frame before started the blend-out at 0, so these four bring it to 1 s of 2.
    Frame(cam, 0.25f, 4);
    EXPECT_FLOAT_EQ(cam->paramsInUse.maxDistanceFactor, 5.0f);
    EXPECT_FLOAT_EQ(cam->paramsInUse.distance, 15.0f) << "halfway back at 1 s";
    Frame(cam, 0.25f, 5);
    EXPECT_FALSE(cam->HasActiveOverride());
}

TEST_F(OverrideCase, TouchesThatChangeNothing)
{
    CAMERAOVERRIDE* o = Override("o", 0.0f, 1.0f);
    struct CASE {
        const char* what;
        bool ai, paused, playing;
    };
    const CASE cases[] = {
        {"AI-driven fighter", true, false, true},
        {"paused game", false, true, true},
        {"game not playing", false, false, false},
    };
    // The global is pointed at the fixture's game for these cases and given back at the end of the
    // test.
    IGAME* savedGame = g_Game;
    for (const CASE& c : cases) {
        player->SetAIControlled(c.ai);
        game.paused = c.paused;
        game.playing = c.playing;
        g_Game = &game;
        o->Touch(player);
        Frame(cam, 0.25f);
        // An empty table means the touch left no trace at all: it is not stored for later, when
        // the game resumes or the fighter is human-driven again.
        EXPECT_TRUE(cam->overrideTable.empty()) << c.what;
        EXPECT_FALSE(cam->activeOverride.IsSet()) << c.what;
    }
    // A plain actor is no player's character either.
    player->SetAIControlled(false);
    game.paused = false;
    game.playing = true;
    o->Touch(Actor("prop", VECTOR3()));
    EXPECT_TRUE(cam->overrideTable.empty());
    o->Touch(player);
    // The counterpart to the cases above: with a human-driven fighter in a running game the same
    // call does make an entry, so the empty tables were due to the conditions tested.
    EXPECT_EQ(cam->overrideTable.size(), 1u);
    g_Game = savedGame;
}

TEST_F(OverrideCase, PlacementByHolderAndType)
{
    CAMERAHOLDER* holder = Holder("h", VECTOR3(3.0f, 9.0f, -4.0f), 90.0f);
    holder->SetLookAtDistance(2.0f);
    CAMERAOVERRIDE* o = Override("o", 0.0f, 1.0f);
    o->SetCameraHolderName(LITESTRING("h"));
    EXPECT_FALSE(o->holder.IsSet()) << "resolved only after the first activation";
    // Activation looks the name up in the scene and stores the holder's id.
    o->SetActive(true);
    EXPECT_EQ(o->holder, holder->id);
    const VECTOR3 centre(1.0f, 0.0f, 1.0f);
    struct CASE {
        int32_t type;
        bool lookPlayer;
        VECTOR3 eye;
    };
    // Three coordinates unlike the holder's, so that each result shows which of them were
    // replaced.
    const CAMERASTATE base = [] {
        CAMERASTATE s;
        s.eye = VECTOR3(10.0f, 20.0f, 30.0f);
        return s;
    }();
    // The letters name the axes taken from the holder and the others stay as the view had them:
    // FIXEDXZ takes 3 and -4 and keeps the height of 20.
    const CASE cases[] = {
        {CAMERAOVERRIDE::FIXED, true, VECTOR3(3.0f, 9.0f, -4.0f)},
        {CAMERAOVERRIDE::FIXEDXZ, true, VECTOR3(3.0f, 20.0f, -4.0f)},
        {CAMERAOVERRIDE::FIXEDXY, false, VECTOR3(3.0f, 9.0f, 30.0f)},
        {CAMERAOVERRIDE::FIXEDZY, false, VECTOR3(10.0f, 9.0f, -4.0f)},
    };
    for (const CASE& c : cases) {
        o->SetMyType(c.type);
        o->SetLookPlayer(c.lookPlayer);
        CAMERASTATE view = base;
        o->PlaceCamera(view, centre);
        ExpectNear(view.eye, c.eye, 1e-5f, "eye");
        // Either a point 1.8 above the players' centre, here (1, 1.8, 1), or one straight ahead of
        // the placed eye in the holder's direction. For FIXEDXY that is (3, 9, 30) + 2 along +x =
        // (5, 9, 30).
        const VECTOR3 target = c.lookPlayer ? centre + VECTOR3(0.0f, 1.8f, 0.0f)
                                            : c.eye + holder->GetForwardVector() * 2.0f;
        ExpectNear(view.target, target, 1e-5f, "target");
        ExpectNear(view.up, holder->GetUpVector(), 1e-6f, "up");
    }
    // A holder that is not there: reported, the name emptied, nothing placed.
    CAMERAOVERRIDE* lost = Override("lost", 0.0f, 1.0f);
    // Active before it gets its name, so the look-up runs within SetCameraHolderName and its
    // report can be read right after.
    lost->SetActive(true);
    errors.Take();
    lost->SetCameraHolderName(LITESTRING("nowhere"));
    const std::vector<std::string> reports = errors.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "CAMERAOVERRIDE::SetCameraHolderName> could not find CAMERAHOLDER 'nowhere'");
    EXPECT_TRUE(lost->GetCameraHolderName().Empty());
    CAMERASTATE view = base;
    lost->PlaceCamera(view, centre);
    ExpectState(view, base, 0.0f, "no holder, no placement");
}

// ---- holders and limits -------------------------------------------------------------------------

TEST_F(ShooterCamera, GlobalHolderSlotAndJumps)
{
    SHOOTERCAMERA* cam = Camera();
    cam->AddTarget(Actor("t", VECTOR3()));
    CAMERAHOLDER* first = Holder("first", VECTOR3(0.0f, 10.0f, 0.0f));
    CAMERAHOLDER* second = Holder("second", VECTOR3(5.0f, 10.0f, 0.0f));
    first->SetOverrideGameCamera(true);
    second->SetOverrideGameCamera(true);
    // The order of the list is the order of stepping, and second steps first on purpose: the slot
    // goes by who steps first, not by who was created first.
    Step({second, first}, 0.1f);
    EXPECT_EQ(CAMERAHOLDER::Global(), second) << "the first to step";
    // The slot is taken, so stepping earlier does not win it back for first.
    Step({first, second}, 0.1f);
    EXPECT_EQ(CAMERAHOLDER::Global(), second);
    second->SetOverrideGameCamera(false);
    // Turning the setting off is not enough by itself: the holder gives up the slot when it next
    // steps.
    Step({second}, 0.1f);
    EXPECT_EQ(CAMERAHOLDER::Global(), nullptr);
    Step({first}, 0.1f);
    EXPECT_EQ(CAMERAHOLDER::Global(), first) << "after the release";
    // Without BlendBackFromOverride every frame jumps onto the holder.
    for (int i = 0; i < 3; ++i) {
        Frame(cam);
        // As with a finished pan, the jump asks for 2 unsmoothed frames and the frame itself uses
        // one up. A steady 1 shows that the jump is made anew each frame.
        EXPECT_EQ(cam->unsmoothedFrames, 1) << i;
        ExpectState(cam->applied, first->GetView(), 0.0f, "on the holder");
    }
    // Deactivating gives up the slot.
    first->SetActive(true);
    first->SetActive(false);
    EXPECT_EQ(CAMERAHOLDER::Global(), nullptr);
}

TEST_F(ShooterCamera, HolderHidesTheEditorsCameraModel)
{
    struct CASE {
        const char* model;
        const char* after;
    };
    const CASE cases[] = {{"QTMD:camera", ""}, {"QTMD:lamp", "QTMD:lamp"}};
    int n = 0;
    for (const CASE& c : cases) {
        CAMERAHOLDER* h = Holder(("h" + std::to_string(n++)).c_str(), VECTOR3());
        h->SetResources(0, LITESTRING(c.model));
        // The model is replaced on activation, so the resource is set before this call and read
        // after it.
        h->SetActive(true);
        // EXPECT_STREQ treats a null pointer and an empty string as different, so a null is turned
        // into "" before comparing.
        const char* now = h->GetResources(0).CStr();
        EXPECT_STREQ(now ? now : "", c.after) << c.model;
    }
}

TEST_F(ShooterCamera, LimitWallsHoldTheFocusBetweenTheirEnds)
{
    // A wall 10 wide through (0, 0, 5) across x; allowed side towards +z.
    auto* limit = Make<CAMERALIMIT>("limit");
    limit->SetPos(VECTOR3(0.0f, 0.0f, 5.0f));
    // The x scale is the wall's width: 10 about x = 0 reaches from -5 to 5, which is why the cases
    // at 6 and -5.5 pass beside it.
    limit->SetScale(VECTOR3(10.0f, 1.0f, 1.0f));
    limit->SetActive(true);
    struct CASE {
        VECTOR3 target, wantTarget;
    };
    const CASE cases[] = {
        {{2.0f, 1.0f, 3.0f}, {2.0f, 1.0f, 5.0f}},     // held back onto the wall, height kept
        {{2.0f, 1.0f, 7.0f}, {2.0f, 1.0f, 7.0f}},     // allowed side
        {{6.0f, 1.0f, 3.0f}, {6.0f, 1.0f, 3.0f}},     // past the wall's end
        {{-5.5f, 1.0f, 3.0f}, {-5.5f, 1.0f, 3.0f}},   // past the other end
    };
    for (const CASE& c : cases) {
        CAMERASTATE view;
        view.target = c.target;
        view.eye = c.target + VECTOR3(0.0f, 8.0f, 4.0f);
        CAMERALIMIT::ApplyAll(view, SAFEID());
        ExpectNear(view.target, c.wantTarget, 1e-5f, "target");
        // Eye and target move by the same amount, so the view's direction does not change. In the
        // first case both move by 2 along z, the target from 3 to 5 and the eye from 7 to 9.
        ExpectNear(view.eye, c.wantTarget + VECTOR3(0.0f, 8.0f, 4.0f), 1e-5f, "eye keeps its offset");
    }
    // Most recent first: a second wall at z 6 then the first; the result of the second is
    // already on the first's allowed side.
    auto* later = Make<CAMERALIMIT>("later");
    later->SetPos(VECTOR3(0.0f, 0.0f, 6.0f));
    later->SetScale(VECTOR3(10.0f, 1.0f, 1.0f));
    later->SetActive(true);
    EXPECT_EQ(CAMERALIMIT::FirstActive(), later);
    CAMERASTATE view;
    view.target = VECTOR3(0.0f, 0.0f, 0.0f);
    CAMERALIMIT::ApplyAll(view, SAFEID());
    ExpectNear(view.target, VECTOR3(0.0f, 0.0f, 6.0f), 1e-5f, "the later wall");
    later->SetActive(false);
    // With the head gone, the limit activated before it is first again.
    EXPECT_EQ(CAMERALIMIT::FirstActive(), limit);
}

// The active list through activations and deactivations in any order: most recent first, a
// limit leaving from the middle keeps both neighbours' links, and one activated again goes back
// to the head.
TEST_F(ShooterCamera, ActiveLimitsStayLinkedBothWays)
{
    CAMERALIMIT* limits[3] = {Make<CAMERALIMIT>("a"), Make<CAMERALIMIT>("b"), Make<CAMERALIMIT>("c")};
    auto order = [] {
        std::string names;
        // Names are one letter long here, so the size check ends the walk after eight limits even
        // if a bad link had turned the list into a ring.
        for (const CAMERALIMIT* l = CAMERALIMIT::FirstActive(); l && names.size() < 8; l = l->NextActive())
            names += l->GetName();
        return names;
    };
    for (CAMERALIMIT* l : limits)
        l->SetActive(true);
    EXPECT_EQ(order(), "cba");
    // Takes out the middle element, the case where both the link before and the link after have to
    // be joined.
    limits[1]->SetActive(false);
    EXPECT_EQ(order(), "ca");
    const char* why = nullptr;
    EXPECT_TRUE(CAMERALIMIT::ValidateActive(&why)) << why;
    limits[1]->SetActive(true);
    // After b went back to the head the list reads bca. Taking a off the tail leaves bc, and
    // activating it again puts it in front: abc.
    limits[0]->SetActive(false);
    limits[0]->SetActive(true);
    EXPECT_EQ(order(), "abc");
    EXPECT_TRUE(CAMERALIMIT::ValidateActive(&why)) << why;
    for (CAMERALIMIT* l : limits)
        l->SetActive(false);
    EXPECT_EQ(order(), "");
}

TEST_F(ShooterCamera, LimitBoundToOverrides)
{
    auto* over = Make<CAMERAOVERRIDE>("over");
    auto* limit = Make<CAMERALIMIT>("limit");
    limit->SetPos(VECTOR3(0.0f, 0.0f, 5.0f));
    limit->SetScale(VECTOR3(10.0f, 1.0f, 1.0f));
    // Set before activation, which is when the names are looked up and overrideCount is filled in.
    limit->SetOverrideName(0, LITESTRING("over"));
    limit->SetActive(true);
    EXPECT_EQ(limit->overrideCount, 1);
    CAMERASTATE view;
    view.target = VECTOR3(0.0f, 0.0f, 0.0f);
    // An empty id stands for no override in force, so a limit bound to one is passed over and the
    // target stays at 0.
    CAMERALIMIT::ApplyAll(view, SAFEID());
    EXPECT_EQ(view.target.z, 0.0f) << "its override is not in force";
    CAMERALIMIT::ApplyAll(view, over->id);
    EXPECT_EQ(view.target.z, 5.0f) << "in force";
    // Names that all fail: each reported, then it applies always.
    auto* loose = Make<CAMERALIMIT>("loose");
    loose->SetPos(VECTOR3(0.0f, 0.0f, 8.0f));
    loose->SetScale(VECTOR3(10.0f, 1.0f, 1.0f));
    loose->SetOverrideName(0, LITESTRING("a"));
    loose->SetOverrideName(1, LITESTRING("b"));
    // Two names were set but the list holds four slots. The unused ones are not reported on
    // activation, hence two reports below and not four.
    EXPECT_EQ(loose->names.size(), 4u);
    errors.Take();
    loose->SetActive(true);
    const std::vector<std::string> reports = errors.Take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "CameraLimit:loose did not found cameraoverride:a for slot:0");
    EXPECT_EQ(reports[1], "CameraLimit:loose did not found cameraoverride:b for slot:1");
    view.target = VECTOR3();
    CAMERALIMIT::ApplyAll(view, SAFEID());
    // The 8 comes from the unbound wall. The first wall at z 5 is still bound to its override and
    // takes no part.
    EXPECT_EQ(view.target.z, 8.0f);
}

// ---- camera animations --------------------------------------------------------------------------

struct AnimationCase : ShooterCamera {
    AnimationCase()
    {
        cam = Camera();
        target = Actor("t", VECTOR3());
        cam->AddTarget(target);
        animation = std::make_unique<CAMERAANIMATIONMASTER>("anim", nullptr);
    }
    SHOOTERCAMERA* cam = nullptr;
    ACTOR* target = nullptr;
    std::unique_ptr<CAMERAANIMATIONMASTER> animation;
};

TEST_F(AnimationCase, SlotChoiceAndStartScripts)
{
    // Just the first three slots get a type. The others stay NONE, and a random draw must not pick
    // them, which the range check below verifies.
    for (int32_t s = 0; s < 3; ++s) {
        animation->SetType(s, CAMERASLOT::kSetPosition);
        animation->SetOnStart(s, Script(("start" + std::to_string(s)).c_str()));
    }
    // Random slots: 0, 1 and 2 over seeds, no OnStart.
    bool seen[3] = {};
    // The fixed seed makes the 40 draws repeatable. With even odds, missing one of three slots
    // would happen about three times in ten million.
    SeedRandom(1);
    for (int draw = 0; draw < 40; ++draw) {
        cam->PlayCameraAnimation(animation.get(), -1);
        ASSERT_GE(cam->animationSlot, 0);
        ASSERT_LT(cam->animationSlot, 3);
        seen[cam->animationSlot] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    EXPECT_TRUE(recorder->runs.empty());
    // A given slot and a jump run their OnStart with the camera as context.
    animation->SetLife(1, 0.5f);
    animation->SetJumpToSlot(1, 2);
    cam->PlayCameraAnimation(animation.get(), 1);
    // 0.75 s in all, past slot 1's life of 0.5 s, so the jump to slot 2 falls within these frames.
    Frame(cam, 0.25f, 3);
    EXPECT_EQ(cam->animationSlot, 2);
    ASSERT_EQ(recorder->runs.size(), 2u);
    EXPECT_EQ(recorder->runs[0], "start1@cam");
    EXPECT_EQ(recorder->runs[1], "start2@cam");
    // A null template stops.
    cam->PlayCameraAnimation(nullptr, 0);
    EXPECT_EQ(cam->GetCameraAnimation(), nullptr);
}

TEST_F(AnimationCase, LifeAndBlendWeights)
{
    struct CASE {
        float life, blendIn, blendOut, at, weight;
    };
    // While blending in, the weight is time over BlendIn: 0.25 / 1. While blending out, it is the
    // life left over BlendOut: (3 - 2.5) / 1 = 0.5. With -1 there is no blend, and a life of -1
    // keeps the full weight at any time.
    const CASE cases[] = {
        {3.0f, 1.0f, -1.0f, 0.25f, 0.25f},
        {3.0f, -1.0f, 1.0f, 2.5f, 0.5f},
        {3.0f, -1.0f, -1.0f, 1.5f, 1.0f},
        {-1.0f, -1.0f, -1.0f, 100.0f, 1.0f},
    };
    for (const CASE& c : cases) {
        animation->SetType(0, CAMERASLOT::kSetPosition);
        animation->SetLife(0, c.life);
        animation->SetBlendIn(0, c.blendIn);
        animation->SetBlendOut(0, c.blendOut);
        cam->PlayCameraAnimation(animation.get(), 0);
        // The slot's clock is set by hand after the start, and the step that follows is 0 s long,
        // so the weight is taken at exactly this time.
        cam->slotTime = c.at;
        CAMERASTATE view;
        int32_t smoothing = -1;
        EXPECT_FLOAT_EQ(cam->StepCameraAnimation(0.0f, view, smoothing), c.weight) << c.at;
        EXPECT_EQ(smoothing, CAMERASLOT::kKeepPrevious);
    }
    // Life -1 never ends.
    Frame(cam, 10.0f, 5);
    EXPECT_EQ(cam->GetCameraAnimation(), animation.get());
    // Life 1 without a next slot ends.
    animation->SetLife(0, 1.0f);
    cam->PlayCameraAnimation(animation.get(), 0);
    // Two frames of 0.6 s make 1.2 s, past the life of 1 s.
    Frame(cam, 0.6f, 2);
    EXPECT_EQ(cam->GetCameraAnimation(), nullptr);
}

TEST_F(AnimationCase, SlotViews)
{
    target->SetPos(VECTOR3(1.0f, 0.0f, 2.0f));
    animation->SetType(0, CAMERASLOT::kRotateAround);
    animation->SetPos(0, VECTOR3(0.0f, 0.0f, 5.0f));
    animation->SetValues(0, VECTOR4(90.0f, 0.0f, 0.0f, 0.0f));
    animation->SetType(1, CAMERASLOT::kSetPosition);
    animation->SetPos(1, VECTOR3(0.0f, 3.0f, -4.0f));
    animation->SetLookAt(1, VECTOR3(0.0f, 1.0f, 0.0f));
    animation->SetType(2, CAMERASLOT::kPanToSlot);
    animation->SetValues(2, VECTOR4(2.0f, 0.0f, 0.0f, 0.0f));
    animation->SetSecondSlot(2, 1);
    animation->SetType(3, CAMERASLOT::kPanToSlot); // Values.x 0: already there
    animation->SetSecondSlot(3, 1);
    struct CASE {
        int32_t slot;
        float time;
        VECTOR3 eye, target;
    };
    // Slot 0 turns its offset (0, 0, 5) by 90 degrees to (5, 0, 0) around the target at (1, 0, 2).
    // Slot 2 is at 1 s of 2, halfway from its own unset position on the target to slot 1's: eye
    // height 3 / 2 = 1.5, look height 0.5. Slot 3 has no duration, so its end is used without
    // dividing by it.
    const CASE cases[] = {
        {0, 0.0f, {6.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 2.0f}},
        {1, 0.0f, {1.0f, 3.0f, -2.0f}, {1.0f, 1.0f, 2.0f}},
        {2, 1.0f, {1.0f, 1.5f, 0.0f}, {1.0f, 0.5f, 2.0f}},
        {3, 0.0f, {1.0f, 3.0f, -2.0f}, {1.0f, 1.0f, 2.0f}},
    };
    const std::vector<ACTOR*> targets = {target};
    for (const CASE& c : cases) {
        cam->PlayCameraAnimation(animation.get(), c.slot);
        cam->slotTime = c.time;
        CAMERASTATE view;
        CCBBehaviorMaster::GetInstance()->Update(view, view, targets, *cam, 0.0f, CAMERAPARAMS());
        ExpectNear(view.eye, c.eye, 1e-5f, "eye");
        ExpectNear(view.target, c.target, 1e-5f, "target");
    }
    // NONE: the goal as it was.
    cam->PlayCameraAnimation(animation.get(), 5);
    CAMERASTATE goal;
    goal.eye = VECTOR3(9.0f, 9.0f, 9.0f);
    CAMERASTATE view = goal;
    // The view passed in already holds the goal while the previous view is a blank one, so this
    // tells keeping the goal apart from falling back on the previous view.
    CCBBehaviorMaster::GetInstance()->Update(view, CAMERASTATE(), targets, *cam, 0.0f, CAMERAPARAMS());
    ExpectState(view, goal, 0.0f, "NONE");
}

TEST_F(AnimationCase, CopySourceMirrorsAnAnimatedCamera)
{
    // The killed shooter's camera plays an animation; the killer's camera mirrors it.
    FIGHTER* victim = Fighter("victim", VECTOR3(3.0f, 0.0f, 0.0f));
    SHOOTERCAMERA* victimCam = Camera("victimcam");
    victimCam->AddTarget(victim);
    animation->SetType(0, CAMERASLOT::kSetPosition);
    animation->SetPos(0, VECTOR3(0.0f, 2.0f, -6.0f));
    animation->SetLife(0, -1.0f);
    victimCam->PlayCameraAnimation(animation.get(), 0);
    // The victim's camera has to run first, because the copy takes over the position it ends up
    // with.
    Frame(victimCam);
    // The source is the killed fighter and not a camera: its camera and the animation playing
    // there are found through it.
    cam->SetCopySource(victim->id);
    EXPECT_EQ(cam->GetCopySourceAnimation(), animation.get());
    // A position neither camera uses, so that a write to the render camera cannot be missed. It is
    // set again before the split-screen check.
    renderCamera.SetPos(VECTOR3(-1.0f, -1.0f, -1.0f));
    Frame(cam);
    EXPECT_EQ(cam->position, victimCam->position);
    EXPECT_EQ(renderCamera.position, victimCam->position) << "shared screen: the render camera too";
    // Split screen: the render camera is left alone.
    ZIDER gui;
    auto* savedGui = g_Gui;
    g_Gui = &gui;
    gui.SetMultiplayerScreenLayout(ZIDER::LAYOUT_SPLIT);
    renderCamera.SetPos(VECTOR3(-1.0f, -1.0f, -1.0f));
    Frame(cam);
    EXPECT_EQ(cam->position, victimCam->position);
    EXPECT_EQ(renderCamera.position, VECTOR3(-1.0f, -1.0f, -1.0f));
    // The interface object is local to this test, so the global must not go on pointing at it.
    g_Gui = savedGui;
    // Without an animation the link goes.
    victimCam->PlayCameraAnimation(nullptr, 0);
    Frame(cam);
    EXPECT_FALSE(cam->copySource.IsSet());
}

// Checks mouse aiming against the oracle: the mouse position is cast through the active render
// camera into the world and turned into an aim direction for the player who owns the keyboard.
TEST_F(ShooterCamera, TheKeyboardOwnerAimsWithTheMouseThroughTheActiveCamera)
{
    ZIDER gui;
    INPUT input;
    IGUI* savedGui = g_Gui;
    IINPUT* savedInput = g_Input;
    g_Gui = &gui;
    g_Input = &input;
    FIGHTER* f = Fighter("f", VECTOR3());
    gui.keyboardOwner = 1;
    gui.mouseAim = false;
    // Starts away from zero, so that the check shows the function clears the aim and does not just
    // leave it alone.
    VECTOR3 aim(1, 1, 1);
    f->ReadAimInput(1, aim);
    EXPECT_EQ(aim, VECTOR3()) << "mouse aiming off";
    gui.mouseAim = true;
    // Random views looking down on the shooter from above and behind, the mouse anywhere.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::ostringstream cases;
    // Nine significant digits carry a float through text without loss, so both sides compute from
    // the same numbers.
    cases << std::setprecision(9);
    std::vector<VECTOR3> aims;
    for (int i = 0; i < 50; ++i) {
        const VECTOR3 at(u(rng) * 20.0f, u(rng), u(rng) * 20.0f);
        // The eye is 8 to 16 above the shooter and 7 to 13 behind, up to 5 to either side, so the
        // view slopes down in all the cases. The field of view runs from 35 to 65 degrees.
        const VECTOR3 eye = at + VECTOR3(u(rng) * 5.0f, 12.0f + u(rng) * 4.0f, -10.0f + u(rng) * 3.0f);
        const VECTOR3 forward = at - eye;
        const float fov = 50.0f + u(rng) * 15.0f;
        renderCamera.SetPos(eye);
        renderCamera.SetLook(forward, VECTOR3(0, 1, 0));
        renderCamera.SetFov(fov);
        // The matrices have to be rebuilt after the new position, direction and field of view, or
        // the mouse would be cast through the view of the round before.
        renderCamera.UpdateMatrices(true);
        input.mouse.x = 0.5f + u(rng) * 0.5f;
        input.mouse.y = 0.5f + u(rng) * 0.5f;
        f->SetPos(at);
        f->ReadAimInput(1, aim);
        aims.push_back(aim);
        // Aiming works around a point 1.5 above the shooter's feet, so the oracle is given that
        // point and not the position itself.
        const VECTOR3 p = at + VECTOR3(0, 1.5f, 0);
        cases << eye.x << ' ' << eye.y << ' ' << eye.z << ' ' << forward.x << ' ' << forward.y << ' ' << forward.z
              << " 0 1 0 " << fov << ' ' << renderCamera.aspectRatio << ' ' << p.x << ' ' << p.y << ' ' << p.z << ' '
              << input.mouse.x << ' ' << input.mouse.y << '\n';
    }
    std::istringstream want(Oracle("aim", cases.str()));
    for (const VECTOR3& got : aims) {
        float x = 0, z = 0;
        want >> x >> z;
        EXPECT_NEAR(got.x, x, 0.5f);
        // The aim is a direction in the ground plane, whatever the slope of the view, so its
        // height is exactly 0.
        EXPECT_EQ(got.y, 0.0f);
        EXPECT_NEAR(got.z, z, 0.5f);
    }
    // Another player aims with its keys.
    f->ReadAimInput(0, aim);
    EXPECT_EQ(aim, VECTOR3());
    // Both globals point at locals of this test and have to be restored before those go out of
    // scope.
    g_Gui = savedGui;
    g_Input = savedInput;
}

} // namespace
} // namespace vossik_test
