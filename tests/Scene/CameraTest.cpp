// The camera: matrices against GLM's left-handed 0..1 builders, kinds and aspect, dirty flags,
// the shake envelopes and the screen mapping.
#include "SceneWorld.h"

#include "core/objects/CmdArgs.h"
#include "core/interfaces/IGame.h"
#include "core/kernel/Kernel.h"
#include "platform/Random.h"
#include "Resources/system/IActor.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <memory>

using namespace vossik_test;

namespace {

glm::vec3 G(const VECTOR3& v) { return glm::vec3(v.x, v.y, v.z); }

// Largest difference between our m_ij and GLM's m[i][j], and the largest element of GLM's.
void Compare(const MATRIX4& ours, const glm::mat4& glm, float& difference, float& largest)
{
    // Both results are reset here, so callers can pass the same two variables again and again.
    difference = 0.0f;
    largest = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // GLM's first index is the column, so this pairing says that our rows hold GLM's
            // columns: the same sixteen floats in the same memory order.
            difference = std::max(difference, std::fabs(ours.m[4 * i + j] - glm[i][j]));
            largest = std::max(largest, std::fabs(glm[i][j]));
        }
}

// For matrices whose elements stay small enough for an absolute tolerance; the random placements
// use Compare with a bound relative to the largest element.
void ExpectNear(const MATRIX4& ours, const glm::mat4& glm, float tolerance, const char* what)
{
    float difference = 0.0f, largest = 0.0f;
    Compare(ours, glm, difference, largest);
    EXPECT_LE(difference, tolerance) << what;
}

// Takes one draw per call and includes both ends: for -1 to 1, draw 0 gives -1 and draw 32767
// gives 1.
float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / 32767.0f; }

QUATERNION RandomRotation()
{
    // C++ leaves the order of argument evaluation open, so which draw lands in which component may
    // differ between compilers. The tests compare against the camera's own rotation and do not
    // depend on it.
    QUATERNION q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    q.Normalize();
    return q;
}

// Puts a fresh kernel behind g_Kernel, because the shake reads its time step from there; tests set
// kernel->gameStep.
struct CameraTest : ::testing::Test, SCENEWORLD {
    CameraTest()
    {
        kernel = std::make_unique<KERNEL>();
        previousKernel = g_Kernel;
        g_Kernel = kernel.get();
    }
    // The old kernel is back in place before the member that owns this one is destroyed.
    ~CameraTest() override { g_Kernel = previousKernel; }
    // The reports of the switch over camera kinds, by line.
    int SwitchReports(int line)
    {
        int n = 0;
        const std::string text = "Switch used with default value in " + std::to_string(line) + " Scene\\Camera: undefined behavior";
        // Taking the reports empties the list, so a second call counts only what came in between;
        // reports with other text are dropped too.
        for (const std::string& m : errors.Take())
            n += m == text;
        return n;
    }

    std::unique_ptr<KERNEL> kernel;
    KERNEL* previousKernel = nullptr;
};

// A camera that counts its volume rebuilds.
struct COUNTINGCAMERA : CAMERA {
    void UpdateFrustum() override
    {
        // Counts the call and still does the real rebuild, so the camera behaves as usual.
        ++frustums;
        CAMERA::UpdateFrustum();
    }
    int frustums = 0;
};

} // namespace

TEST_F(CameraTest, NewCameraMatchesGlmPerspectiveAndLookAt)
{
    CAMERA camera;
    EXPECT_FLOAT_EQ(camera.aspectRatio, 4.0f / 3.0f);
    // The 60 degree field of view is horizontal. Half of it has tangent 0.57735, times the height
    // to width ratio 0.75 gives 0.43301, and twice the arc tangent of that is 0.81728 radians, the
    // number on the next line.
    EXPECT_NEAR(camera.fovY, 2.0 * std::atan(0.75 * std::tan(M_PI / 6.0)), 1e-6);
    EXPECT_NEAR(camera.fovY, 0.8172757f, 1e-6f);
    EXPECT_FLOAT_EQ(camera.viewPlaneHeight, 2.0f * camera.tanHalfFovY);
    EXPECT_EQ(camera.nearClipping, 0.9f);
    EXPECT_EQ(camera.farClipping, 500.0f);

    camera.SetPos(VECTOR3(3, -2, 7));
    camera.SetAng(QUATERNION::FromAngles(30.0f, -20.0f, 10.0f));
    // The test reads the projection and view fields directly, so they have to be brought up to
    // date first; the setters only mark them stale.
    camera.UpdateMatrices(false);
    ExpectNear(camera.projection, glm::perspectiveLH_ZO(camera.fovY, 4.0f / 3.0f, 0.9f, 500.0f), 1e-6f, "projection");
    const VECTOR3 p = camera.GetPos();
    // GLM wants a target point rather than a direction, hence position plus forward.
    ExpectNear(camera.view, glm::lookAtLH(G(p), G(p + camera.forward), G(camera.up)), 1e-6f, "view");
    EXPECT_EQ(camera.forward, camera.GetRotation().GetForward());
}

TEST_F(CameraTest, ThousandPlacementsMatchGlmViewProjectionAndInverse)
{
    // A fixed seed makes a failing index reproducible.
    SeedRandom(1234);
    CAMERA camera;
    for (int i = 0; i < 1000; ++i) {
        camera.SetPos(VECTOR3(Uniform(-20, 20), Uniform(-20, 20), Uniform(-20, 20)));
        camera.SetAng(RandomRotation());
        camera.SetFov(Uniform(20, 120));
        // Forward and up are read before any matrix is asked for, so SetAng must already have
        // refreshed them.
        const glm::mat4 view = glm::lookAtLH(G(camera.GetPos()), G(camera.GetPos() + camera.forward), G(camera.up));
        // GLM works with column vectors, so the view is on the right and applied first.
        const glm::mat4 viewProjection = glm::perspectiveLH_ZO(camera.fovY, camera.aspectRatio, 0.9f, 500.0f) * view;
        float difference = 0.0f, largest = 0.0f;
        Compare(camera.GetViewProjectionMatrix(), viewProjection, difference, largest);
        // The bound scales with the largest element, since the translation part grows with the
        // position: a largest element of 40 allows a difference of 4e-4.
        ASSERT_LE(difference, 1e-5f * largest) << "viewProjection " << i;
        // The inverse of the float product, taken in double so that only our rounding shows.
        Compare(camera.GetInverseViewProjectionMatrix(), glm::mat4(glm::inverse(glm::dmat4(viewProjection))), difference,
                largest);
        ASSERT_LE(difference, 1e-5f * largest) << "inverse " << i;
    }
}

// Within +-100 the float product's own rounding moves the inverse of the product by up to 1.2e-5
// of its largest element, so the inverse is held to the exact inverse of the camera's own view
// and projection (their product taken in double); GLM's float inverse of the product misses that
// by 2.5e-5 there, a general inverse is not enough.
TEST_F(CameraTest, InverseOverWideRangeMatchesExactInverseOfViewAndProjection)
{
    SeedRandom(4321);
    CAMERA camera;
    for (int kind : {CAMERA::PERSPECTIVE, CAMERA::ORTHOGONAL, CAMERA::CUBE}) {
        camera.SetCameraType(kind);
        for (int i = 0; i < 1000; ++i) {
            camera.SetPos(VECTOR3(Uniform(-100, 100), Uniform(-100, 100), Uniform(-100, 100)));
            camera.SetAng(RandomRotation());
            // Both sizes are set for every kind, although a perspective uses the angle and an
            // orthogonal box the width, so each placement takes the same nine draws.
            camera.SetFov(Uniform(20, 120));
            camera.SetOrthoBoxWidth(Uniform(1, 200));
            // The inverse is asked for first, which brings the view and projection up to date; the
            // loop below then reads the very matrices it belongs to.
            const MATRIX4& inverse = camera.GetInverseViewProjectionMatrix();
            glm::dmat4 view, projection;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    // Float to double is exact, so the reference starts from the camera's matrices
                    // without added error.
                    view[r][c] = camera.view.m[4 * r + c];
                    projection[r][c] = camera.projection.m[4 * r + c];
                }
            float difference = 0.0f, largest = 0.0f;
            Compare(inverse, glm::mat4(glm::inverse(projection * view)), difference, largest);
            ASSERT_LE(difference, 2e-6f * largest) << "kind " << kind << " placement " << i;
        }
    }
}

TEST_F(CameraTest, OrthogonalMatchesGlmOrtho)
{
    CAMERA camera;
    camera.SetCameraType(CAMERA::ORTHOGONAL);
    camera.SetOrthoBoxWidth(64.0f);
    camera.UpdateMatrices(false);
    // The box height follows from the width: 64 divided by 4/3 is 48, so the volume reaches 32 to
    // each side and 24 up and down.
    const float w = 64.0f, h = w / camera.aspectRatio;
    ExpectNear(camera.projection, glm::orthoLH_ZO(-w / 2, w / 2, -h / 2, h / 2, 0.9f, 500.0f), 1e-6f, "ortho");
    EXPECT_EQ(camera.GetFrustum().kind, VIEWVOLUME::kOrthographic);
}

TEST_F(CameraTest, KindsAndAspectTable)
{
    // Each row acts on a new camera and then checks it; the actions may also change the fixture's
    // renderer.
    struct ROW {
        const char* name;
        std::function<void(CAMERA&)> act;
        std::function<void(CAMERA&)> check;
    };
    const ROW rows[] = {
        {"Fov to its own value",
         [](CAMERA& c) {
             c.UpdateMatrices(false);
             // The derived value is spoiled on purpose. Setting the angle it already has must
             // compute it again, yet leave the projection flag clear.
             c.tanHalfFovY = 0.0f;
             c.SetFov(60.0f);
         },
         [](CAMERA& c) {
             EXPECT_FALSE(c.projectionStale);
             EXPECT_FLOAT_EQ(c.tanHalfFovY, 0.75f * std::tan(30.0f * CAMERA::kDegToRad));
         }},
        {"Fov changed",
         [](CAMERA& c) {
             // Matrices are made current first; otherwise the flag would already be set and the
             // check would prove nothing.
             c.UpdateMatrices(false);
             c.SetFov(90.0f);
         },
         [](CAMERA& c) { EXPECT_TRUE(c.projectionStale); }},
        {"P O P",
         [](CAMERA& c) {
             c.SetCameraType(CAMERA::ORTHOGONAL);
             // The orthogonal kind shows a field of view of 0, while the 60 is remembered for the
             // way back.
             EXPECT_EQ(c.fov, 0.0f);
             c.SetCameraType(CAMERA::PERSPECTIVE);
         },
         [](CAMERA& c) { EXPECT_EQ(c.fov, 60.0f); }},
        {"P O OSM P",
         [](CAMERA& c) {
             c.SetCameraType(CAMERA::ORTHOGONAL);
             // The angle is already 0 when this switch is made, and perspective then returns with
             // 0: the remembered 60 does not survive two such kinds in a row.
             c.SetCameraType(CAMERA::OSM);
             c.SetCameraType(CAMERA::PERSPECTIVE);
         },
         [](CAMERA& c) { EXPECT_EQ(c.fov, 0.0f); }},
        {"SPOT keeps Fov", [](CAMERA& c) { c.SetCameraType(CAMERA::SPOT); },
         [](CAMERA& c) {
             EXPECT_EQ(c.fov, 60.0f);
             EXPECT_TRUE(c.projectionStale);
         }},
        {"Screen 16:9",
         [this](CAMERA& c) {
             // The display ratio is height over width: 9/16 is 0.5625, and its reciprocal
             // 1.7777778 is the aspect.
             renderer.displayRatio = 0.5625f;
             c.UpdateMatrices(false);
         },
         [](CAMERA& c) {
             EXPECT_FLOAT_EQ(c.aspectRatio, 1.7777778f);
             EXPECT_FLOAT_EQ(c.projection.m[0], 1.0f / (c.tanHalfFovY * 1.7777778f));
         }},
        {"screenRatioOverride wins",
         [this](CAMERA& c) {
             renderer.displayRatio = 0.5625f;
             // The override is height over width as well, so 0.5 gives an aspect of 2 where the
             // display would give 1.7777778.
             c.screenRatioOverride = 0.5f;
             c.UpdateMatrices(false);
         },
         [](CAMERA& c) { EXPECT_FLOAT_EQ(c.aspectRatio, 2.0f); }},
        {"Target default", [](CAMERA& c) {
             c.SetAspectRatioType(CAMERA::ASPECT_TARGET);
             c.UpdateMatrices(false);
         },
         [](CAMERA& c) { EXPECT_FLOAT_EQ(c.aspectRatio, 800.0f / 600.0f); }},
        {"Target 1000 x 400",
         [this](CAMERA& c) {
             // The aspect here is target width over height, 1000 / 400 = 2.5; the display ratio of
             // 0.75 plays no part.
             renderer.targetWidth = 1000;
             renderer.targetHeight = 400;
             c.SetAspectRatioType(CAMERA::ASPECT_TARGET);
             c.UpdateMatrices(false);
         },
         [](CAMERA& c) { EXPECT_FLOAT_EQ(c.aspectRatio, 2.5f); }},
        {"Usr keeps",
         [this](CAMERA& c) {
             renderer.displayRatio = 0.5625f;
             // With this type the update must leave the given 3 alone, although the display ratio
             // set above would give 1.7777778.
             c.SetAspectRatioType(CAMERA::ASPECT_USR);
             c.SetAspectRatio(3.0f);
             c.UpdateMatrices(false);
         },
         [](CAMERA& c) {
             EXPECT_EQ(c.aspectRatio, 3.0f);
             EXPECT_FLOAT_EQ(c.projection.m[0], 1.0f / (c.tanHalfFovY * 3.0f));
         }},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // The renderer belongs to the fixture and outlives a row, so the values that rows change
        // are set again before each one.
        renderer.displayRatio = 0.75f;
        renderer.targetWidth = 800;
        renderer.targetHeight = 600;
        CAMERA camera;
        row.act(camera);
        row.check(camera);
    }
    // The last row leaves 0.5625 behind.
    renderer.displayRatio = 0.75f;
}

TEST_F(CameraTest, UnknownKindReportsAndKeepsMatrices)
{
    CAMERA camera;
    camera.SetPos(VECTOR3(1, 2, 3));
    // Valid matrices have to exist first, so that there is something to keep.
    camera.UpdateMatrices(false);
    errors.Take();
    const MATRIX4 view = camera.view, projection = camera.projection, product = camera.viewProjection;
    camera.SetCameraType(9);
    // The move matters: with the old position even a wrong rebuild would give the same view, and
    // the comparison below could not tell.
    camera.SetPos(VECTOR3(5, 5, 5));
    camera.UpdateMatrices(true);
    // The number is part of the expected report text. This one comes from the matrix rebuild, the
    // one further down from the volume rebuild.
    EXPECT_EQ(SwitchReports(575), 1);
    // Compares bit for bit: the matrices must be untouched, not merely close.
    EXPECT_EQ(std::memcmp(&camera.view, &view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&camera.projection, &projection, sizeof projection), 0);
    EXPECT_EQ(std::memcmp(&camera.viewProjection, &product, sizeof product), 0);
    camera.UpdateFrustum();
    EXPECT_EQ(SwitchReports(775), 1);
    // The volume counts as handled even for an unknown kind.
    EXPECT_FALSE(camera.volumeStale);
    EXPECT_EQ(camera.ScreenToWorld(VECTOR2(0.5f, 0.5f), 10.0f), VECTOR3());
}

TEST_F(CameraTest, UnchangedPositionAndIdleStepRebuildNothing)
{
    COUNTINGCAMERA camera;
    camera.SetPos(VECTOR3(4, 5, 6));
    camera.UpdateMatrices(false);
    // The count so far is the baseline, whatever the first update cost.
    const int frustums = camera.frustums;
    camera.view.m[0] = 42.0f; // a rebuild would overwrite it
    camera.SetPos(VECTOR3(4, 5, 6));
    EXPECT_FALSE(camera.viewStale);
    EXPECT_FALSE(camera.volumeStale);
    // A step with nothing stale must leave both the planted 42 and the rebuild count alone.
    camera.OnStep();
    EXPECT_EQ(camera.view.m[0], 42.0f);
    EXPECT_EQ(camera.frustums, frustums);
    camera.SetPos(VECTOR3(4, 5, 7));
    EXPECT_TRUE(camera.viewStale);
    // With a stale view the same call does rebuild, and the volume exactly once.
    camera.OnStep();
    EXPECT_NE(camera.view.m[0], 42.0f);
    EXPECT_EQ(camera.frustums, frustums + 1);
    // NaN differs from itself: always a change.
    camera.SetPos(VECTOR3(std::nanf(""), 0, 0));
    // Clears the flag, so that only the second NaN position can set it again.
    camera.UpdateMatrices(false);
    camera.SetPos(VECTOR3(std::nanf(""), 0, 0));
    EXPECT_TRUE(camera.viewStale);
}

TEST_F(CameraTest, JitterEnvelopeValues)
{
    CAMERA camera;
    // The arguments are the amplitude, then the seconds of rise, hold and fall, so this shake
    // lasts 1 + 2 + 1 = 4 seconds.
    camera.AddJitter(0.5f, 1.0f, 2.0f, 1.0f);
    kernel->gameStep = 0.5f;
    // Values after each half second: at 0.5 half of the rise gives 0.25, from 1 to 3 the full 0.5
    // holds, and at 3.5 half of the fall gives 0.25.
    const float expected[] = {0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f};
    for (float value : expected) {
        camera.StepJitter();
        ASSERT_EQ(camera.jitterEnvelopes.size(), 1u);
        EXPECT_FLOAT_EQ(camera.jitterEnvelopes[0].value, value);
        EXPECT_FLOAT_EQ(camera.jitterIntensity, value);
    }
    // The eighth step reaches 4 seconds, the end, and the envelope is removed.
    camera.StepJitter();
    EXPECT_TRUE(camera.jitterEnvelopes.empty());
}

TEST_F(CameraTest, JitterOffsetsFollowTheGeneratorAndCancel)
{
    CAMERA camera;
    const VECTOR3 start(10, 20, 30);
    camera.SetPos(start);
    camera.SetAng(QUATERNION::FromAngles(40.0f, 15.0f, 0.0f));
    camera.AddJitter(0.5f, 1.0f, 2.0f, 1.0f);
    kernel->gameStep = 0.5f;
    SeedRandom(77);
    // Reads the generator ahead, two draws for each of seven steps, then seeds it again so the
    // camera meets the same numbers.
    std::vector<int> draws;
    for (int i = 0; i < 14; ++i)
        draws.push_back(Random15());
    SeedRandom(77);
    // The shake moves along the camera's own right and up axes, which stay fixed here because only
    // the position changes.
    const VECTOR3 right = camera.GetRotation().GetRight(), up = camera.GetRotation().GetUp();
    const float sums[] = {0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f};
    for (int step = 0; step < 7; ++step) {
        SCOPED_TRACE(step);
        const float s = sums[step];
        // Maps a draw to the range -s to s: with s = 0.5, draw 0 gives -0.5 and draw 32767 gives
        // 0.5. The first draw of a step goes to the right axis, the second to up.
        const float r1 = -s + (float(draws[2 * step]) / 32767.0f) * 2.0f * s;
        const float r2 = -s + (float(draws[2 * step + 1]) / 32767.0f) * 2.0f * s;
        const VECTOR3 delta = right * r1 + up * r2;
        camera.OnStep();
        // The previous displacement is undone first: the camera sits at start + this delta.
        EXPECT_NEAR(camera.GetPos().x, start.x + delta.x, 1e-4f);
        // The tolerance leaves room for the float rounding that gathers as each displacement is
        // added and taken off again.
        EXPECT_NEAR(camera.GetPos().y, start.y + delta.y, 1e-4f);
        EXPECT_NEAR(camera.GetPos().z, start.z + delta.z, 1e-4f);
    }
    camera.OnStep(); // the envelope ends: only the undo remains
    camera.OnStep();
    EXPECT_NEAR(camera.GetPos().x, start.x, 1e-4f);
    EXPECT_NEAR(camera.GetPos().y, start.y, 1e-4f);
    EXPECT_NEAR(camera.GetPos().z, start.z, 1e-4f);
    EXPECT_EQ(camera.jitterIntensity, 0.0f);
}

TEST_F(CameraTest, OverlappingEnvelopesMoveAtMostOneUnit)
{
    CAMERA camera;
    // With no rise both envelopes are at full strength from the first step. Together they come to
    // 1.7, which has to be cut to 1.
    camera.AddJitter(0.9f, 0.0f, 5.0f, 0.0f);
    camera.AddJitter(0.8f, 0.0f, 5.0f, 0.0f);
    kernel->gameStep = 0.1f;
    SeedRandom(3);
    float largest = 0.0f;
    // Forty steps of 0.1 are 4 seconds, short of the 5 second hold, so both envelopes last through
    // the loop.
    for (int i = 0; i < 40; ++i) {
        camera.StepJitter();
        EXPECT_LE(camera.jitterIntensity, 1.0f);
        largest = std::max({largest, std::fabs(camera.jitterUndo.x), std::fabs(camera.jitterUndo.y)});
        EXPECT_LE(std::fabs(camera.jitterUndo.x), 1.0f);
        EXPECT_LE(std::fabs(camera.jitterUndo.y), 1.0f);
        // The camera is not turned, so right and up are the x and y axes and the shake has no part
        // along z.
        EXPECT_EQ(camera.jitterUndo.z, 0.0f);
    }
    EXPECT_GT(largest, 0.9f); // the clamp at 1 is reached, not some smaller bound
}

TEST_F(CameraTest, JitterCommandAndGameStates)
{
    CAMERA camera;
    kernel->gameStep = 0.5f;
    // A game that exists but is not playing ignores it.
    game.playing = false;
    camera.AddJitter(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(camera.jitterEnvelopes.empty());
    // Through the script command: exactly four floats.
    game.playing = true;
    // Slot 0 stays unset: the four floats start at index 1, which is the first index passed to
    // CMDARGS below.
    SRESULT args[5];
    args[1].SetFloat(0.5f);
    args[2].SetFloat(1.0f);
    args[3].SetFloat(2.0f);
    args[4].SetFloat(1.0f);
    SRESULT result;
    camera.Jitter(result, CMDARGS(args, 5, 1, SAFEID()));
    ASSERT_EQ(camera.jitterEnvelopes.size(), 1u);
    // The end is the sum of rise, hold and fall, 1 + 2 + 1.
    EXPECT_EQ(camera.jitterEnvelopes[0].end, 4.0f);
    EXPECT_EQ(camera.jitterEnvelopes[0].amplitude, 0.5f);
    EXPECT_TRUE(result.GetBool());
    // No game at all: queued, but no displacement.
    g_Game = nullptr;
    CAMERA lone;
    lone.SetPos(VECTOR3(1, 1, 1));
    lone.AddJitter(1.0f, 0.0f, 2.0f, 0.0f);
    EXPECT_EQ(lone.jitterEnvelopes.size(), 1u);
    lone.OnStep();
    EXPECT_EQ(lone.GetPos(), VECTOR3(1, 1, 1));
    // The envelope still runs and its intensity is computed; only the movement is left out.
    EXPECT_FLOAT_EQ(lone.jitterIntensity, 1.0f);
    // The fixture's game goes back behind the global, which this test had cleared.
    g_Game = &game;
}

TEST_F(CameraTest, WorldToScreenCentreAndRoundTrip)
{
    SeedRandom(99);
    CAMERA camera;
    camera.SetPos(VECTOR3(12, -3, 40));
    camera.SetAng(QUATERNION::FromAngles(-70.0f, 25.0f, 5.0f));
    // The depths run from just behind the near plane at 0.9 to just before the far plane at 500; a
    // point straight ahead must stay in the centre at each.
    for (float depth : {1.0f, 100.0f, 499.0f}) {
        const VECTOR2 s = camera.WorldToScreen(camera.GetPos() + camera.forward * depth);
        EXPECT_NEAR(s.x, 0.5f, 1e-5f) << depth;
        EXPECT_NEAR(s.y, 0.5f, 1e-5f) << depth;
    }
    for (int i = 0; i < 200; ++i) {
        const VECTOR2 in(Uniform(0, 1), Uniform(0, 1));
        const float depth = Uniform(1, 400);
        // Goes to the world and back, so the two mappings have to be inverses at any depth, not
        // just consistent at the centre.
        const VECTOR2 out = camera.WorldToScreen(camera.ScreenToWorld(in, depth));
        ASSERT_NEAR(out.x, in.x, 1e-5f) << i;
        ASSERT_NEAR(out.y, in.y, 1e-5f) << i;
    }
    // Top left is (0, 0): a point up and to the left lands there.
    const VECTOR3 corner = camera.ScreenToWorld(VECTOR2(0, 0), 10.0f);
    const VECTOR2 s = camera.WorldToScreen(corner);
    EXPECT_NEAR(s.x, 0.0f, 1e-5f);
    EXPECT_NEAR(s.y, 0.0f, 1e-5f);
    // A round trip alone would also pass with both mappings upside down; this ties screen y = 0 to
    // the camera's up side.
    EXPECT_GT(VECTOR3::Dot(corner - camera.GetPos(), camera.up), 0.0f);
    // The letter box moves x by the renderer's factor and offset.
    renderer.aspectFactor = 0.75f;
    renderer.aspectFactorOffset = 0.125f;
    // The centre 0.5 is scaled to 0.375 and shifted to 0.25.
    EXPECT_NEAR(camera.WorldToScreen(camera.GetPos() + camera.forward * 5.0f).x, 0.5f * 0.75f - 0.125f, 1e-5f);
    renderer.aspectFactor = 1.0f;
    renderer.aspectFactorOffset = 0.0f;
}

TEST_F(CameraTest, AttributesCopyAndClear)
{
    CAMERA a, b;
    a.SetCameraType(CAMERA::ORTHOGONAL);
    a.SetFarClipping(900.0f);
    a.SetNearClipping(2.0f);
    a.SetAspectRatioType(CAMERA::ASPECT_USR);
    a.SetAspectRatio(2.0f);
    a.SetOrthoBoxWidth(30.0f);
    // Slide back is switched off and the unit cube clip on, so the copy must carry a cleared flag
    // as well as a set one; the combined field is checked below.
    a.SetSlideBack(false);
    a.SetUnitCubeClip(true);
    a.SetZFarMax(1200.0f);
    a.SetZNearMin(3.0f);
    a.SetMinInfinityZ(4.0f);
    a.SetSlideBackDistance(5.0f);
    ASSERT_TRUE(b.CopyFrom(&a));
    EXPECT_EQ(b.cameraType, CAMERA::ORTHOGONAL);
    EXPECT_EQ(b.farClipping, 900.0f);
    EXPECT_EQ(b.nearClipping, 2.0f);
    EXPECT_EQ(b.aspectRatioType, CAMERA::ASPECT_USR);
    EXPECT_EQ(b.aspectRatio, 2.0f);
    EXPECT_EQ(b.orthoBoxWidth, 30.0f);
    EXPECT_EQ(b.shadowFlags, CAMERA::FLAG_UNITCUBECLIP);
    EXPECT_EQ(b.zFarMax, 1200.0f);
    EXPECT_EQ(b.zNearMin, 3.0f);
    EXPECT_EQ(b.minInfinityZ, 4.0f);
    EXPECT_EQ(b.slideBackDistance, 5.0f);
    ACTOR plain;
    // A source that is no camera is refused.
    EXPECT_FALSE(b.CopyFrom(&plain));

    // Through the attribute table by name, as data files set them.
    const ATTINFO* row = b.FindAttribute("CameraType", b.GetTypeId());
    ASSERT_NE(row, nullptr);
    CMDBASE::SetAttributeFromText(&b, *row, 0, 0, "Perspective");
    EXPECT_EQ(b.cameraType, CAMERA::PERSPECTIVE);
    EXPECT_EQ(b.fov, 60.0f); // Fov remembered across the orthogonal kind (copied as 0, saved before)

    b.ResetTransform();
    EXPECT_EQ(b.GetPos(), VECTOR3());
    EXPECT_TRUE(b.jitterEnvelopes.empty());
}
