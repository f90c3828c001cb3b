// The game's camera commands over the players' cameras, the trap camera, and the shooter's own
// camera commands (projectile follow, the killer's mirrored view, camera animations).
#include "../render/Dx9TestUtil.h"
#include "LevelActorWorld.h"

#include "animation/AnimationTemplates.h"
#include "animation/CameraAnimationMaster.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CollisionKinds.h"
#include "core/kernel/App.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IRenderer.h"
#include "game/play/Verure.h"
#include "game/look/Zuzarovazu.h"
#include "game/cameras/CameraHolder.h"
#include "game/cameras/ShooterCamera.h"
#include "game/characters/Fighter.h"
#include "game/level/HideObject.h"
#include "math/Primitive3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vossik_test {
namespace {

// A name of its own: a unity batch brings other files' ExpectNear helpers into this namespace.
void ExpectVectorNear(const VECTOR3& got, const VECTOR3& want, float tolerance, const std::string& what = "")
{
    // Runs the camera commands as a script would and checks the state they leave in the cameras.
    // The CameraCommands fixture builds three fighters over two cameras: the first two share one,
    // the third has its own, so a command for all players must reach both. GameRun calls commands
    // on the game object, while LEVELACTORWORLD::Run calls those of a fighter. SIGHTVERURE
    // replaces the line-of-sight answer to steer the trap camera's search, and CameraSight adds
    // real colliders to test occlusion. The fixture swaps the global renderer and puts it back
    // when it goes.
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// A game object whose line-of-sight answers the test gives.
class SIGHTVERURE : public VERURE {
public:
    bool IsLineClear(const VECTOR3& from, const VECTOR3& to) const override
    {
        // Queries are recorded before they are answered, so a test can check both how many there
        // were and where they started.
        asked.emplace_back(from, to);
        // With no function set, the real line-of-sight test answers.
        return clear ? clear(to) : VERURE::IsLineClear(from, to);
    }
    std::function<bool(const VECTOR3&)> clear;
    // Mutable because the overridden query is const.
    mutable std::vector<std::pair<VECTOR3, VECTOR3>> asked;
};

struct CameraCommands : ::testing::Test, LEVELACTORWORLD {
    CameraCommands()
    {
        savedRenderer = g_Renderer;
        g_Renderer = &renderer;
        game.playing = true;
        // Two players sharing one camera, a third with its own.
        shared = Make<SHOOTERCAMERA>("shared");
        own = Make<SHOOTERCAMERA>("own");
        for (int i = 0; i < 3; ++i) {
            players[i] = dynamic_cast<FIGHTER*>(scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
            players[i]->SetName(("p" + std::to_string(i)).c_str());
            players[i]->SetPos(VECTOR3(float(i), 0.0f, 0.0f));
            players[i]->playerSlot = i;
            // Slot and id are both filled in: commands such as MyKillerCopyMyCamera start from a
            // slot number and have to arrive at the fighter.
            game.playerSlots[i] = players[i]->id;
            (i < 2 ? shared : own)->AddTarget(players[i]);
        }
        game.playerCount = 3;
        holder = Make<CAMERAHOLDER>("holder");
        holder->SetPos(VECTOR3(0.0f, 10.0f, -5.0f));
        // Drops whatever the setup reported, so that tests can count just their own reports.
        errors.Take();
    }
    ~CameraCommands() override
    {
        renderer.SetCurrentRenderCamera(nullptr);
        // The renderer is a member and is destroyed before the LEVELACTORWORLD base, so the global
        // must stop pointing at it here.
        g_Renderer = savedRenderer;
    }
    SRESULT GameRun(VERURE& g, const char* name, std::vector<SRESULT> args = {})
    {
        SRESULT result;
        // The row is looked up by the object's type. An unknown name fails the test and returns a
        // result that was never filled in.
        const CMDINFO* row = FindCommand(g.GetTypeId(), name);
        if (!row) {
            ADD_FAILURE() << "no command " << name;
            return result;
        }
        SRESULT head;
        head.SetString(name);
        // Argument 0 is the command's own name, so {"holder"} for SetCameraTo is passed as
        // {"SetCameraTo", "holder"}.
        args.insert(args.begin(), head);
        g.RunCommand(result, *row, CMDARGS(args.data(), uint32_t(args.size()), kScriptTypeLua, SAFEID()));
        return result;
    }
    static SRESULT Text(const char* s)
    {
        SRESULT r;
        r.SetString(s);
        return r;
    }
    static SRESULT V3(const VECTOR3& v)
    {
        SRESULT r;
        r.SetV3(v);
        return r;
    }

    ZUZAROVAZU renderer;
    IRENDERER* savedRenderer = nullptr;
    SHOOTERCAMERA* shared = nullptr;
    SHOOTERCAMERA* own = nullptr;
    FIGHTER* players[3] = {};
    CAMERAHOLDER* holder = nullptr;
};

TEST_F(CameraCommands, SetAndPanToHolders)
{
    // CameraPanTo with time 0 acts as SetCameraTo: both rest on the holder's view at once.
    struct CASE {
        const char* command;
        std::vector<SRESULT> args;
        int32_t state;
    };
    const CASE cases[] = {
        {"SetCameraTo", {Text("holder")}, SHOOTERCAMERA::PAN_AT},
        {"CameraPanTo", {Text("holder"), Number(0.0f)}, SHOOTERCAMERA::PAN_AT},
        {"CameraPanTo", {Text("holder"), Number(2.0f)}, SHOOTERCAMERA::PAN_TO},
        {"CameraPanBack", {Number(0.0f)}, SHOOTERCAMERA::PAN_NONE},
    };
    // The cases share the cameras and run in order: the pan back starts from the unfinished
    // two-second pan before it, and time 0 must end that at once.
    for (const CASE& c : cases) {
        const SRESULT r = GameRun(game, c.command, c.args);
        EXPECT_TRUE(r.GetBool()) << c.command;
        for (SHOOTERCAMERA* cam : {shared, own}) {
            EXPECT_EQ(cam->panState, c.state) << c.command;
            // After a pan back no holder is involved, so the end view is checked just for the
            // other states.
            if (c.state != SHOOTERCAMERA::PAN_NONE) {
                EXPECT_EQ(cam->panEnd.eye, holder->position) << c.command;
            }
        }
    }
    EXPECT_EQ(game.PlayerCameras().size(), 2u) << "a shared camera counts once";
}

TEST_F(CameraCommands, UnknownHoldersAreReportedAndMoveNothing)
{
    Make<CAMERAHOLDER>("elsewhere"); // keeps the names apart from a plain actor
    auto* prop = static_cast<ACTOR*>(scene.CreateActor(0));
    prop->SetName("prop");
    struct CASE {
        const char* command;
        std::vector<SRESULT> args;
        const char* report;
    };
    const CASE cases[] = {
        {"SetCameraTo", {Text("prop")}, "VERURE::SetCameraTo > could not find actor:prop"},
        {"SetCameraTo", {Text("none")}, "VERURE::SetCameraTo > could not find actor:none"},
        {"CameraPanTo", {Text("prop"), Number(1.0f)}, "VERURE::CameraPanTo> Could not find actor:prop"},
    };
    for (const CASE& c : cases) {
        const SRESULT r = GameRun(game, c.command, c.args);
        EXPECT_FALSE(r.GetBool()) << c.command;
        const std::vector<std::string> reports = errors.Take();
        // Exactly one report is expected although two cameras are addressed, so the name is
        // resolved once and not per camera.
        ASSERT_EQ(reports.size(), 1u) << c.command;
        EXPECT_EQ(reports[0], c.report);
        EXPECT_EQ(shared->panState, SHOOTERCAMERA::PAN_NONE);
        EXPECT_EQ(own->panState, SHOOTERCAMERA::PAN_NONE);
    }
}

TEST_F(CameraCommands, AttachAndDetach)
{
    auto* rig = static_cast<ACTOR*>(scene.CreateActor(0));
    rig->SetName("rig");
    EXPECT_FALSE(game.IsAnyCameraAttached());
    EXPECT_TRUE(GameRun(game, "CameraAttachTo", {Text("rig")}).GetBool());
    EXPECT_TRUE(game.IsAnyCameraAttached());
    EXPECT_TRUE(shared->IsAttached() && own->IsAttached());
    // Attaching again keeps the behaviour from before; detaching twice keeps it too.
    GameRun(game, "CameraAttachTo", {Text("rig")});
    // The second round detaches cameras that are no longer attached; the command still answers
    // true.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(GameRun(game, "CameraDetach", {Number(0.0f)}).GetBool());
        EXPECT_EQ(shared->GetCameraBehavior(), CCBFixedView::GetInstance()) << i;
        EXPECT_FALSE(shared->attachedActor.IsSet());
    }
    EXPECT_FALSE(game.IsAnyCameraAttached());
}

TEST_F(CameraCommands, CameraHeadingOfTheMainCamera)
{
    // The renderer is not initialised yet, so there is no main camera and the heading falls back
    // to 0. This check has to stay before Init.
    EXPECT_FLOAT_EQ(GameRun(game, "GetCameraAng").GetFloat(), 0.0f) << "no main camera";
    dx9test::Script();
    ASSERT_EQ(renderer.Init(), 0);
    CAMERA* main = renderer.GetMainCamera();
    ASSERT_NE(main, nullptr);
    struct CASE {
        VECTOR3 forward;
        float degrees;
    };
    // The heading is measured from +z towards +x: forward (1, 0, 0) gives 90 and (-1, 0, 0) gives
    // -90.
    const CASE cases[] = {{{1, 0, 0}, 90.0f}, {{0, 0, 1}, 0.0f}, {{-1, 0, 0}, -90.0f}, {{0, 0, -1}, 180.0f}};
    for (const CASE& c : cases) {
        main->SetAng(QUATERNION::FromDirection(c.forward, VECTOR3(0.0f, 1.0f, 0.0f)));
        const float got = GameRun(game, "GetCameraAng").GetFloat();
        // Straight back is +180 or -180 by the sign of a zero.
        EXPECT_NEAR(c.degrees == 180.0f ? std::fabs(got) : got, c.degrees, 1e-3f) << c.degrees;
    }
    renderer.Release();
    SetDirect3DMaker(nullptr);
}

TEST_F(CameraCommands, TrapCameraIsCreatedAndPlaced)
{
    // A second game object beside the fixture's. The trap camera is found by name in the scene, so
    // the fixture's game can place the same camera at the end of the test.
    SIGHTVERURE g;
    g.CreateTrapCamera();
    auto* trap = dynamic_cast<CAMERAHOLDER*>(scene.FindActor("world/trap_cam"));
    ASSERT_NE(trap, nullptr);
    EXPECT_FLOAT_EQ(trap->lookAtDistance, 10.0f);
    EXPECT_EQ(trap->position, VECTOR3());
    EXPECT_EQ(trap->rotation, QUATERNION::FromAngles(0.0f, 20.0f, 0.0f));
    EXPECT_EQ(trap->GetActivation(), ACTIVATION_MANUALLY);
    EXPECT_EQ(trap->GetDeactivation(), DEACTIVATION_MANUALLY);
    EXPECT_TRUE(trap->active);

    const VECTOR3 point(2.0f, 0.0f, 3.0f), offset(0.0f, -4.0f, 6.0f);
    // The camera aims 0.05 above the given point, and the offset is subtracted from there: with
    // point (2, 0, 3) and offset (0, -4, 6) the eye is at (2, 4.05, -3).
    const VECTOR3 target = point + VECTOR3(0.0f, 0.05f, 0.0f);
    // The turned offsets, -60 to 290 degrees about the vertical.
    const auto turned = [&](int degrees) {
        const float a = float(degrees) * 0.017453292f;
        const float c = std::cos(a), s = std::sin(a);
        // Only x and z turn, so the height stays. At -60 degrees the offset (0, -4, 6) becomes
        // about (5.196, -4, 3), which puts the eye near (-3.196, 4.05, 0).
        return target - VECTOR3(offset.x * c - offset.z * s, offset.y, offset.x * s + offset.z * c);
    };
    struct CASE {
        const char* what;
        std::function<bool(const VECTOR3&)> clear;
        VECTOR3 eye;
    };
    // Each function clears one eye position or treats all alike, so the expected eye tells which
    // candidate was taken. When nothing is clear, the untouched offset is used in spite of the
    // blocked view.
    const CASE cases[] = {
        {"clear", [](const VECTOR3&) { return true; }, target - offset},
        {"first turn clear", [&](const VECTOR3& to) { return VECTOR3::Distance(to, turned(-60)) < 1e-4f; },
         turned(-60)},
        {"only 130 clear", [&](const VECTOR3& to) { return VECTOR3::Distance(to, turned(130)) < 1e-4f; },
         turned(130)},
        {"all blocked", [](const VECTOR3&) { return false; }, target - offset},
    };
    for (const CASE& c : cases) {
        g.clear = c.clear;
        // Emptied for each case, so the count after the loop belongs to the last one, where every
        // candidate is tried.
        g.asked.clear();
        trap->SetAng(QUATERNION());
        EXPECT_TRUE(g.FixTrapCamera("world/trap_cam", point, offset)) << c.what;
        ExpectVectorNear(trap->position, c.eye, 1e-4f, c.what);
        ExpectVectorNear(trap->GetForwardVector(), (target - c.eye).GetNormalized(), 1e-5f, c.what);
        // A level right axis means that the camera has no roll.
        EXPECT_NEAR(trap->GetRightVector().y, 0.0f, 1e-5f) << c.what;
        for (const auto& [from, to] : g.asked)
            EXPECT_EQ(from, target) << c.what;
    }
    // From -60 to 290 in steps of 10 makes 36 turns; the next, 300, would repeat -60. The 130
    // degree case is met on the 20th turn.
    EXPECT_EQ(g.asked.size(), 1u + 36u) << "the given offset, then -60 to 290";
    // An offset straight down: no right axis from the up vector; the camera's own serves.
    g.clear = [](const VECTOR3&) { return true; };
    // Looking straight down is parallel to the up vector, so their cross product is zero and gives
    // no right axis. A known rotation is set first so that the axis to be kept can be read before
    // the call.
    trap->SetAng(QUATERNION::FromAngles(30.0f, 0.0f, 0.0f));
    const VECTOR3 right = trap->GetRightVector();
    EXPECT_TRUE(g.FixTrapCamera("world/trap_cam", point, VECTOR3(0.0f, -5.0f, 0.0f)));
    ExpectVectorNear(trap->GetForwardVector(), VECTOR3(0.0f, -1.0f, 0.0f), 1e-5f, "down");
    ExpectVectorNear(trap->GetRightVector(), right, 1e-5f, "right kept");
    // Unknown names.
    errors.Take();
    EXPECT_FALSE(GameRun(game, "FixTrapCamera", {Text("nowhere"), V3(point), V3(offset)}).GetBool());
    const std::vector<std::string> reports = errors.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "VERURE::FixTrapCamera> trap camera:'nowhere' not found");
    // The same placement works through the script command, which passes the name and both vectors
    // as arguments.
    EXPECT_TRUE(GameRun(game, "FixTrapCamera", {Text("world/trap_cam"), V3(point), V3(offset)}).GetBool());
}

// ---- the shooter's side -------------------------------------------------------------------------

TEST_F(CameraCommands, ProjectileFollowEndsPastTheTarget)
{
    struct CASE {
        const char* what;
        bool locked;
        VECTOR3 ammoAt, velocity;
        bool follows;
    };
    // The target stands at x = 10. Ammo at 0 flies towards it; at 12 the target lies behind the
    // velocity; at 9.5 it is still ahead but just 0.5 away. The last case repeats the first
    // without a lock, so the missing target alone ends the follow.
    const CASE cases[] = {
        {"closing in", true, {0, 0, 0}, {5, 0, 0}, true},
        {"passed the target", true, {12, 0, 0}, {5, 0, 0}, false},
        {"within a unit", true, {9.5f, 0, 0}, {5, 0, 0}, false},
        {"no locked target", false, {0, 0, 0}, {5, 0, 0}, false},
    };
    FIGHTER* p = players[2];
    auto* target = static_cast<ACTOR*>(scene.CreateActor(0));
    target->SetPos(VECTOR3(10.0f, 0.0f, 0.0f));
    auto* ammo = static_cast<ACTOR*>(scene.CreateActor(0));
    for (const CASE& c : cases) {
        // A follow that ends changes the behaviour, the pan state and the followed id, so all
        // three are set again for each case.
        own->UseBehavior(CCBFollowAmmo::GetInstance());
        own->panState = SHOOTERCAMERA::PAN_NONE;
        p->followedAmmo = ammo->id;
        p->lockedTarget = c.locked ? target->id : SAFEID();
        ammo->SetPos(c.ammoAt);
        ammo->SetVel(c.velocity);
        p->UpdateProjectileCamera();
        EXPECT_EQ(p->GetFollowedAmmo().IsSet(), c.follows) << c.what;
        // The two instances have different types, and the conditional needs a common one, hence
        // the cast to the interface.
        EXPECT_EQ(own->GetCameraBehavior(), c.follows ? static_cast<ICameraBehavior*>(CCBFollowAmmo::GetInstance())
                                                : CCBCenteredShooter::GetInstance())
            << c.what;
        // Ending the follow starts a pan back and does not cut to the shooter's view.
        EXPECT_EQ(own->panState, c.follows ? SHOOTERCAMERA::PAN_NONE : SHOOTERCAMERA::PAN_BACK) << c.what;
        EXPECT_STREQ(LEVELACTORWORLD::Run(p, "GetCameraBehaviorName").GetString(), own->GetCameraBehavior()->GetName());
    }
}

TEST_F(CameraCommands, KillerMirrorsTheVictimsCamera)
{
    FIGHTER* victim = players[2];
    victim->lastAttackerSlot = 0;
    EXPECT_TRUE(LEVELACTORWORLD::Run(victim, "MyKillerCopyMyCamera").GetBool());
    // Slot 0 is the first player, whose camera is the shared one, so that camera now copies from
    // the victim's id.
    EXPECT_EQ(shared->copySource, victim->id);
    // Set by hand because the release is run on the victim and clears the victim's own camera, not
    // the killer's.
    own->SetCopySource(players[0]->id);
    EXPECT_TRUE(LEVELACTORWORLD::Run(victim, "ReleaseCopyCamera").GetBool());
    EXPECT_FALSE(own->copySource.IsSet());
    // Slots outside 0-3 and a victim without camera change nothing.
    victim->lastAttackerSlot = 7;
    shared->SetCopySource(SAFEID());
    // A slot out of range still answers true, whereas a victim without a camera answers false
    // further down.
    EXPECT_TRUE(LEVELACTORWORLD::Run(victim, "MyKillerCopyMyCamera").GetBool());
    EXPECT_FALSE(shared->copySource.IsSet());
    // The link has two sides, the camera's target list and the fighter's camera id, and the test
    // clears both.
    own->RemoveTarget(victim);
    victim->camera = SAFEID();
    EXPECT_FALSE(LEVELACTORWORLD::Run(victim, "MyKillerCopyMyCamera").GetBool());
    EXPECT_STREQ(LEVELACTORWORLD::Run(victim, "GetCameraBehaviorName").GetString(), "");
}

TEST_F(CameraCommands, ScriptsPlayCameraAnimations)
{
    registry->CreateKind(RESOURCEKIND{"CAMERAANIMATION", "CAMA", 0x10, true},
                         AnimationTemplateKindFactory("CAMERAANIMATION"));
    auto* anim = dynamic_cast<CAMERAANIMATIONMASTER*>(
        registry->FindManager("CAMERAANIMATION")->CreateAndAddMaster("spin"));
    ASSERT_NE(anim, nullptr);
    // Type and start script go into slot 1, and the command's second argument picks that slot.
    anim->SetType(1, CAMERASLOT::kRotateAround);
    anim->SetOnStart(1, Script("started"));
    FIGHTER* p = players[2];
    EXPECT_TRUE(LEVELACTORWORLD::Run(p, "UseCameraAnimationMaster", {Text("spin"), Number(1.0f)}).GetBool());
    EXPECT_EQ(own->GetCameraAnimation(), anim);
    EXPECT_EQ(own->animationSlot, 1);
    ASSERT_EQ(recorder->runs.size(), 1u);
    // The start script runs with the camera as its object, not the fighter that issued the
    // command.
    EXPECT_EQ(recorder->runs[0], "started@own");
    // An unknown template plays nothing and still answers true.
    own->PlayCameraAnimation(nullptr, 0);
    EXPECT_TRUE(LEVELACTORWORLD::Run(p, "UseCameraAnimationMaster", {Text("none"), Number(0.0f)}).GetBool());
    EXPECT_EQ(own->GetCameraAnimation(), nullptr);
    // SpecialKill kills first, then plays.
    EXPECT_TRUE(LEVELACTORWORLD::Run(p, "SpecialKill", {Text("spin"), Number(1.0f)}).GetBool());
    EXPECT_FALSE(p->IsAlive());
    EXPECT_EQ(own->GetCameraAnimation(), anim);
}

TEST_F(CameraCommands, ShooterLeavesItsCameraWhenItGoes)
{
    ASSERT_EQ(shared->targets.size(), 2u);
    const SAFEID second = players[1]->id;
    scene.RemoveActor(players[0]);
    // Just the removed player leaves the list. The other moves up to index 0 and keeps its camera
    // id, so a shared camera goes on with whoever is left.
    ASSERT_EQ(shared->targets.size(), 1u);
    EXPECT_EQ(shared->targets[0], second);
    EXPECT_EQ(players[1]->camera, shared->id);
}

} // namespace
} // namespace vossik_test

namespace vossik_test {
namespace {

// Colliders between the camera and the players: hide objects in group 0x8000 fade, and the
// trap camera's line of sight is blocked by group 193 only.
struct CameraSight : CameraCommands {
    CameraSight()
    {
        InstallCollisionKinds();
        primitives = new CPRIMITIVE3MANAGER();
        registry->AddManager(primitives, "CPRIMITIVE3", 0x02);
        // The mask 193 is 0x80 + 0x40 + 0x01. It contains the wall's 0x40 but not the hide box's
        // 0x8000, so one collider blocks the line of sight and the other doesn't.
        for (const auto& [name, group] : {std::pair<const char*, int32_t>{"hidebox", 0x8000}, {"wallbox", 0x40}}) {
            auto* m = static_cast<CPRIMITIVE3MASTER*>(primitives->CreateAndAddMaster(name));
            m->SetPrimitiveType(CPRIMITIVE3::kOOBox);
            m->SetCollisionGroup(group);
        }
    }
    ACTOR* Blocker(ACTOR* a, const char* collider, const VECTOR3& at)
    {
        a->SetPos(at);
        a->SetScale(VECTOR3(4.0f, 12.0f, 1.0f));
        a->SetActivation(ACTIVATION_MANUALLY);
        a->SetDeactivation(DEACTIVATION_MANUALLY);
        // The resource string names the collider template, so the template must have been added
        // before a blocker uses it.
        a->SetResources(0, LITESTRING((std::string("CLP3:") + collider).c_str()));
        a->SetActive(true);
        // Rebuilt by hand after activation, because the tests query the colliders straight away
        // without running a collision pass first.
        primitives->RebuildColliderArray();
        return a;
    }
    CPRIMITIVE3MANAGER* primitives = nullptr;
};

TEST_F(CameraSight, OccludersBetweenCameraAndPlayersFade)
{
    HIDE* near = Make<HIDE>("near");
    HIDE* aside = Make<HIDE>("aside");
    Blocker(near, "hidebox", VECTOR3(2.0f, 0.0f, 5.0f));
    Blocker(aside, "hidebox", VECTOR3(40.0f, 0.0f, 5.0f));
    players[2]->SetPos(VECTOR3(2.0f, 0.0f, 0.0f));
    players[2]->JoinTeamList(TEAM_PLAYER0);
    // The line from z = 10 to the player at z = 0 keeps x = 2 and crosses the near box at z = 5;
    // the other box stands at x = 40.
    own->SetPos(VECTOR3(2.0f, 0.0f, 10.0f));
    IGAME* savedGame = g_Game;
    // Without a global game the check must do nothing, so the first call leaves even the box in
    // the way alone.
    g_Game = nullptr;
    own->FadeOccluders();
    EXPECT_FALSE(near->hideRequested) << "only while a game exists";
    g_Game = &game;
    own->FadeOccluders();
    EXPECT_TRUE(near->hideRequested);
    EXPECT_FALSE(aside->hideRequested);
    // Every half second of the camera's frames.
    near->hideRequested = false;
    own->occlusionTimer = 0.5f;
    int checks = 0;
    // Twelve frames of 0.125 are 1.5 seconds, in which two checks are expected. The flag is
    // cleared after each frame, so one check can't be counted twice.
    for (int frame = 0; frame < 12; ++frame) {
        kernel.gameStep = 0.125f;
        Step({own}, 0.125f);
        if (near->hideRequested)
            ++checks;
        near->hideRequested = false;
    }
    EXPECT_EQ(checks, 2);
    players[2]->LeaveTeamList();
    g_Game = savedGame;
}

TEST_F(CameraSight, LineOfSightAsksMeshesAndCollidersWithMask193)
{
    const VECTOR3 from(0.0f, 0.0f, 0.0f), to(0.0f, 0.0f, 10.0f);
    EXPECT_TRUE(game.IsLineClear(from, to));
    auto* hide = Make<HIDE>("hide");
    Blocker(hide, "hidebox", VECTOR3(0.0f, 0.0f, 5.0f));
    EXPECT_TRUE(game.IsLineClear(from, to)) << "group 0x8000 is outside the mask";
    auto* wall = static_cast<ACTOR*>(scene.CreateActor(0));
    Blocker(wall, "wallbox", VECTOR3(0.0f, 0.0f, 5.0f));
    EXPECT_FALSE(game.IsLineClear(from, to));
    // This line runs along x at z = 0 and never reaches the wall at z = 5, so a wall blocks just
    // the lines that cross it.
    EXPECT_TRUE(game.IsLineClear(from, VECTOR3(10.0f, 0.0f, 0.0f)));
}

} // namespace
} // namespace vossik_test
