// The game's scene: the shadow volumes' box by type, contact frame and attached cameras; the
// shadow map's region from the volumes or from the camera (GLM's projection as the reference);
// the late movement pass; the destructibles' answers to notifications and physics release; the
// game's precache object.
#include "../render/Dx9TestUtil.h"
#include "LevelActorWorld.h"

#include "core/interfaces/IRenderer.h"
#include "Scene/Camera.h"
#include "ai/AIGame.h"
#include "core/kernel/App.h"
#include "core/interfaces/IPrecache.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RootNamespace.h"
#include "game/play/PrecacheXA.h"
#include "game/play/SceneXA.h"
#include "game/look/Zuzarovazu.h"
#include "game/characters/Fighter.h"
#include "game/level/Level.h"
#include "game/level/ShadowVolume.h"
#include "game/cameras/ShooterCamera.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace vossik_test {
namespace {

// Counts the two calls and does not pass them on to the base class, so the test needs no real
// template or physics body.
struct RECORDINGDESTRUCTIBLE : DESTRUCTIBLE {
    void ReapplyTemplate() override { ++reapplied; }
    void ReleasePhysics() override { ++released; }
    int reapplied = 0;
    int released = 0;
};

// Records the step length without moving the shooter, so an empty list means that no movement step
// was made.
struct STEPPINGSHOOTER : SHOOTER {
    void StepMovement(float dt) override { steps.push_back(dt); }
    std::vector<float> steps;
};

// Holds a scene of the game's type beside the test world. The volumes, players and cameras live in
// the world's scene, while the frame calls go to sx.
struct SceneXATest : ::testing::Test {
    SceneXATest()
    {
        // The globals point at members of this fixture during a test, so the old values are kept
        // and put back by the destructor.
        savedRenderer = g_Renderer;
        g_Renderer = &renderer;
        renderer.SetCurrentRenderCamera(&camera);
        savedGame = g_AIGame;
        g_AIGame = &world.game;
    }
    ~SceneXATest() override
    {
        // The scene's actors go first, while the game object and the renderer they may use are
        // still installed. The renderer then lets go of the camera before either member is
        // destroyed.
        sx.DeleteAllActors();
        g_AIGame = savedGame;
        renderer.SetCurrentRenderCamera(nullptr);
        g_Renderer = savedRenderer;
    }
    SHADOWVOLUME* Volume(const char* name, int32_t type, const VECTOR3& pos, const VECTOR3& scale)
    {
        SHADOWVOLUME* v = world.Make<SHADOWVOLUME>(name);
        v->SetShadowVolumeType(type);
        v->SetPos(pos);
        // The scale is the full edge length around the position: (2, 4, 6) at the origin reaches
        // from (-1, -2, -3) to (1, 2, 3).
        v->SetScale(scale);
        v->SetActivation(ACTIVATION_MANUALLY);
        v->SetActive(true);
        return v;
    }
    void Frame(int32_t frame)
    {
        // The frame number has to be in place before the update, because contact volumes are
        // judged by comparing it with the frame of their last touch.
        world.kernel.gameFrameCount = frame;
        sx.OnPreUpdate(kDt, 0.0f);
    }
    SRESULT GameRun(const char* name, std::vector<SRESULT> args)
    {
        SRESULT result;
        const CMDINFO* row = FindCommand(world.game.GetTypeId(), name);
        SRESULT head;
        head.SetString(name);
        // The command's own name goes in front as argument 0, and the real arguments follow it.
        // The vector is passed by value, so the caller's list is not changed.
        args.insert(args.begin(), head);
        world.game.RunCommand(result, *row, CMDARGS(args.data(), uint32_t(args.size()), kScriptTypeLua, SAFEID()));
        return result;
    }
    // Player 0 as a fighter with its own camera, whose applied target is given.
    SHOOTERCAMERA* PlayerCamera(const VECTOR3& target)
    {
        auto* player = dynamic_cast<FIGHTER*>(world.scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
        player->SetName("p0");
        player->playerSlot = 0;
        world.game.playerSlots[0] = player->id;
        world.game.playerCount = 1;
        SHOOTERCAMERA* cam = world.Make<SHOOTERCAMERA>("cam0");
        cam->AddTarget(player);
        // Written directly, without running the camera's update, so the test knows the exact
        // target.
        cam->applied.target = target;
        return cam;
    }
    static constexpr float kDt = 1.0f / 60.0f;

    LEVELACTORWORLD world;
    SCENEXA sx;
    ZUZAROVAZU renderer;
    CAMERA camera;
    IRENDERER* savedRenderer = nullptr;
    IAIGAME* savedGame = nullptr;
};

void ExpectBox(const VECTOR3& centre, const VECTOR3& size, const VECTOR3& lo, const VECTOR3& hi, float tolerance)
{
    // The box arrives as a centre and a full size, so half the size on either side gives the two
    // corners to compare.
    EXPECT_NEAR(centre.x - size.x * 0.5f, lo.x, tolerance);
    EXPECT_NEAR(centre.y - size.y * 0.5f, lo.y, tolerance);
    EXPECT_NEAR(centre.z - size.z * 0.5f, lo.z, tolerance);
    EXPECT_NEAR(centre.x + size.x * 0.5f, hi.x, tolerance);
    EXPECT_NEAR(centre.y + size.y * 0.5f, hi.y, tolerance);
    EXPECT_NEAR(centre.z + size.z * 0.5f, hi.z, tolerance);
}

TEST_F(SceneXATest, ShadowVolumesCountByTypeContactFrameAndAttachedCamera)
{
    VECTOR3 centre, size;
    Frame(10);
    EXPECT_FALSE(sx.shadowBoxValid);
    EXPECT_FALSE(sx.GetViewBounds(centre, size, nullptr)) << "no volume and no level";

    // The three volumes are placed far apart, so the box shows which of them count: the contact
    // volume would push the upper x to 11 and the cinematic one would pull the lower y to -21.
    Volume("game", SHADOWVOLUME::GAME, VECTOR3(0, 0, 0), VECTOR3(2, 4, 6));
    SHADOWVOLUME* contact = Volume("contact", SHADOWVOLUME::GAMECONTACT, VECTOR3(10, 0, 0), VECTOR3(2, 2, 2));
    Volume("cinematic", SHADOWVOLUME::CINEMATIC, VECTOR3(0, -20, 0), VECTOR3(2, 2, 2));
    Frame(10);
    ASSERT_TRUE(sx.GetViewBounds(centre, size, nullptr));
    ExpectBox(centre, size, VECTOR3(-1, -2, -3), VECTOR3(1, 2, 3), 0.0f);

    // Touched in frame 11: counts in 11 and 12, not in 13.
    world.kernel.gameFrameCount = 11;
    // The touch is noted with the frame count set just above. It reaches one frame further, so the
    // upper x is 11 in frames 11 and 12 and falls back to 1 in frame 13.
    contact->OnCollision(nullptr);
    for (int32_t frame : {11, 12, 13}) {
        SCOPED_TRACE(frame);
        Frame(frame);
        ASSERT_TRUE(sx.GetViewBounds(centre, size, nullptr));
        ExpectBox(centre, size, VECTOR3(-1, -2, -3), VECTOR3(frame <= 12 ? 11.0f : 1.0f, 2, 3), 0.0f);
    }

    // While a player camera is attached only the cinematic volume counts.
    PlayerCamera(VECTOR3());
    auto* rig = static_cast<ACTOR*>(world.scene.CreateActor(0));
    rig->SetName("rig");
    SRESULT name;
    name.SetString("rig");
    GameRun("CameraAttachTo", {name});
    ASSERT_TRUE(world.game.IsAnyCameraAttached());
    // Touched again in the frame that is tested, so the contact volume is left out because of the
    // attached camera and not because its touch is too old.
    contact->OnCollision(nullptr);
    Frame(13);
    ASSERT_TRUE(sx.GetViewBounds(centre, size, nullptr));
    ExpectBox(centre, size, VECTOR3(-1, -21, -1), VECTOR3(1, -19, 1), 0.0f);
}

// The reference: clip points through the inverse of GLM's perspectiveLH_ZO times the view, in
// double precision.
glm::dvec3 Unproject(const CAMERA& cam, double far, const glm::dvec3& clip)
{
    const glm::dmat4 view = glm::dmat4(glm::make_mat4(cam.view.m));
    const glm::dmat4 projection =
        glm::perspectiveLH_ZO(double(cam.fovY), double(cam.aspectRatio), double(cam.nearClipping), far);
    // The inverse leads from clip space back to the world. The result is homogeneous, so it must
    // be divided by w to become a point.
    const glm::dvec4 w = glm::inverse(projection * view) * glm::dvec4(clip, 1.0);
    return glm::dvec3(w) / w.w;
}

TEST_F(SceneXATest, WithoutVolumesTheLevelBoxSpansFocusFarPlaneAndCamera)
{
    LEVEL* level = world.Make<LEVEL>("level");
    // The box ends at the level's shadow distance of 60 and not at the camera's own far plane. The
    // shadow height of 8 gives 4 units above and 4 below the focus.
    level->SetShadowFarClip(60.0f);
    level->SetShadowHeight(8.0f);
    camera.SetPos(VECTOR3(3.0f, 12.0f, -20.0f));
    camera.SetAng(QUATERNION::FromAngles(30.0f, 25.0f, 0.0f));
    camera.SetFov(70.0f);
    camera.SetNearClipping(0.5f);

    struct ROW {
        const char* why;
        bool player;
    };
    // The order matters: the player camera made for the second row stays in the world, so the row
    // without a player has to come first.
    for (const ROW& row : {ROW{"one unit ahead of the camera", false}, ROW{"first player's camera target", true}}) {
        SCOPED_TRACE(row.why);
        if (row.player)
            PlayerCamera(VECTOR3(5.0f, 1.5f, 4.0f));
        Frame(1);
        VECTOR3 centre, size;
        ASSERT_TRUE(sx.GetViewBounds(centre, size, nullptr));

        glm::dvec3 focus;
        if (row.player) {
            focus = glm::dvec3(5.0, 1.5, 4.0);
        } else {
            // The point (0, 0, 1) in view space is one unit ahead of the camera, and the inverse
            // view matrix brings it into the world.
            const glm::dvec4 ahead = glm::inverse(glm::dmat4(glm::make_mat4(camera.view.m))) * glm::dvec4(0, 0, 1, 1);
            focus = glm::dvec3(ahead) / ahead.w;
        }
        // With a depth range of 0 to 1, z = 1 is the far plane. These two points are the middles
        // of its left and right edges.
        glm::dvec3 left = Unproject(camera, 60.0, glm::dvec3(-1, 0, 1));
        glm::dvec3 right = Unproject(camera, 60.0, glm::dvec3(1, 0, 1));
        left.y = focus.y - 4.0;
        right.y = focus.y + 4.0;
        // The camera's place is taken at the height of the focus, so its real height of 12 does
        // not stretch the box upwards.
        const glm::dvec3 eye(3.0, focus.y, -20.0);
        const glm::dvec3 lo = glm::min(glm::min(focus, left), glm::min(right, eye));
        const glm::dvec3 hi = glm::max(glm::max(focus, left), glm::max(right, eye));
        ExpectBox(centre, size, VECTOR3(float(lo.x), float(lo.y), float(lo.z)), VECTOR3(float(hi.x), float(hi.y), float(hi.z)),
                  1e-4f);
        EXPECT_GT(size.x, 1.0f); // the far plane's width, not a point
    }
}

// While the frame draws a light's shadow map the render camera is the light's own, whose region
// asks for this box: the box stays the view's (the main camera's). Measured on the light's camera
// it would follow the light, and a directional light's camera would ask itself again without end.
TEST_F(SceneXATest, WhileALightsMapIsDrawnTheBoxIsTheMainCamerasView)
{
    dx9test::Script();
    ASSERT_EQ(renderer.Init(), 0);
    // Takes away the fixture's camera, so the view is that of the renderer's own main camera,
    // which is set up below.
    renderer.SetCurrentRenderCamera(nullptr);
    LEVEL* level = world.Make<LEVEL>("level");
    level->SetShadowFarClip(30.0f);
    level->SetShadowHeight(6.0f);
    CAMERA* main = renderer.GetMainCamera();
    ASSERT_NE(main, nullptr);
    main->SetPos(VECTOR3(-4.0f, 10.0f, -12.0f));
    main->SetAng(QUATERNION::FromAngles(10.0f, 40.0f, 0.0f));
    Frame(1);
    VECTOR3 centre, size;
    ASSERT_TRUE(sx.GetViewBounds(centre, size, nullptr));

    CAMERA light;
    // Placed and turned quite differently from the main camera, so a box measured on it would
    // clearly differ from the one above.
    light.SetPos(VECTOR3(20.0f, 30.0f, 5.0f));
    light.SetAng(QUATERNION::FromAngles(-60.0f, 70.0f, 0.0f));
    for (int32_t kind : {CAMERA::OSM, CAMERA::OSBBSM, CAMERA::SPOT}) {
        SCOPED_TRACE(kind);
        light.SetCameraType(kind);
        renderer.SetCurrentRenderCamera(&light);
        VECTOR3 lightCentre, lightSize;
        ASSERT_TRUE(sx.GetViewBounds(lightCentre, lightSize, nullptr));
        ExpectBox(lightCentre, lightSize, centre - size * 0.5f, centre + size * 0.5f, 1e-5f);
    }
    // The light is a local object, so the renderer must drop it before the test ends, and it is
    // released before the Direct3D maker is taken away.
    renderer.SetCurrentRenderCamera(nullptr);
    renderer.Release();
    SetDirect3DMaker(nullptr);
}

TEST_F(SceneXATest, LateMovementRunsOnlyWhileTheGamePlays)
{
    STEPPINGSHOOTER stepping;
    stepping.SetActivation(ACTIVATION_MANUALLY);
    stepping.SetActive(true);
    // Asks for a movement step. The second shooter has no such request, so it gets its velocity
    // planned and makes no step.
    stepping.movementStep = 1;
    STEPPINGSHOOTER ai;
    ai.SetActivation(ACTIVATION_MANUALLY);
    ai.SetActive(true);
    ai.SetAIControlled(true);
    ai.desiredVelocity = VECTOR3(1, 0, 0);

    world.game.playing = false;
    // Neither this call, with the game not playing, nor the one of zero length may plan or step
    // anything. The third call has both conditions and does the work once.
    sx.OnPostUpdate(kDt, 0.0f);
    world.game.playing = true;
    sx.OnPostUpdate(0.0f, 0.0f);
    EXPECT_TRUE(stepping.steps.empty());
    EXPECT_EQ(ai.plannedVelocity, VECTOR3());
    sx.OnPostUpdate(kDt, 0.0f);
    EXPECT_EQ(stepping.steps, std::vector<float>{kDt});
    EXPECT_EQ(ai.plannedVelocity, VECTOR3(1, 0, 0)); // planned, then no step: no flag
    EXPECT_TRUE(ai.steps.empty());
    // Without a game object nothing runs.
    g_AIGame = nullptr;
    sx.OnPostUpdate(kDt, 0.0f);
    EXPECT_EQ(stepping.steps.size(), 1u);
}

TEST_F(SceneXATest, NotificationsAndPhysicsReleaseReachEveryDestructible)
{
    // A reference into the shared factory table, so the assignment below changes what the scene
    // creates for this type. The old factory is put back before the assertion that could leave the
    // test.
    auto& factory = g_ActorTypes.factories[DESTRUCTIBLE::s_actorTypeIndex];
    const auto saved = factory;
    factory = []() -> ACTOR* { return new RECORDINGDESTRUCTIBLE(); };
    auto* a = dynamic_cast<RECORDINGDESTRUCTIBLE*>(sx.CreateActor(DESTRUCTIBLE::s_actorTypeIndex));
    auto* b = dynamic_cast<RECORDINGDESTRUCTIBLE*>(sx.CreateActor(DESTRUCTIBLE::s_actorTypeIndex));
    factory = saved;
    ASSERT_TRUE(a && b);
    sx.CreateActor(0); // not a destructible
    // Two notifications and one release give different expected counts, so a mix-up of the two
    // calls would show.
    sx.NotifyActors();
    sx.NotifyActors();
    sx.ReleasePhysics();
    for (auto* d : {a, b}) {
        EXPECT_EQ(d->reapplied, 2);
        EXPECT_EQ(d->released, 1);
    }
}

TEST(PrecacheXATest, TheFactoryTableMakesTheGameObjectsAndPrecacheNamesOne)
{
    LEVELACTORWORLD world;
    EXPECT_EQ(RunnerParentId(PRECACHEXA::s_runner.id), FindRunnerByTypeName("PRECACHE"));
    // Installing changes a global table, so the whole of it is saved and then restored once both
    // objects have been made, before the first assertion that can leave the test.
    const PLUGINFACTORYSLOTS saved = PLUGINFACTORYTABLE;
    InstallGameSceneObjects();
    // The factories hand over ownership, so the smart pointers delete both objects at the end of
    // the test.
    std::unique_ptr<IPRECACHE> precache(PLUGINFACTORYTABLE.PRECACHE());
    std::unique_ptr<ISCENE> scene(PLUGINFACTORYTABLE.SCENE());
    PLUGINFACTORYTABLE = saved;
    ASSERT_NE(dynamic_cast<PRECACHEXA*>(precache.get()), nullptr);
    EXPECT_NE(dynamic_cast<SCENEXA*>(scene.get()), nullptr);
    EXPECT_STREQ(precache->GetTypeName(), "PRECACHEXA");
    IPRECACHE* previous = g_Precache;
    g_Precache = precache.get();
    EXPECT_EQ(FindRootNamespaceObject("precache"), precache.get());
    // Put back while the object still exists; it is deleted when the test ends and the global must
    // not go on pointing at it.
    g_Precache = previous;
}

} // namespace
} // namespace vossik_test
