// Decals on the Direct3D 9 renderer over the recording device: flip-book frames over time,
// texture rectangles, screen and scene placement, their life (z-sort, masks, material, loading,
// commands, queued behaviours) and bad values from template files.
#include "../math/MathTestUtil.h"
#include "Dx9StateFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/objects/CmdArgs.h"
#include "core/kernel/Kernel.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "platform/Random.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/DecalResource.h"
#include "render/meshes/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/shaders/ShaderManager.h"
#include "render/dx9/TextureBaseDX9.h"
#include "render/dx9/TextureDX9Master.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

using namespace vossik;
using namespace dx9test;

namespace {

// Before any class is registered: the decal tables.
const bool g_installed = (InstallRenderKinds(), true);

// The matrix of a quaternion moves nothing, so transforming a point serves for directions too. The
// tests turn the quad's axes with it, because q and -q are the same rotation and comparing
// quaternions part by part could fail on equal ones.
VECTOR3 Rotate(const VECTOR3& v, const QUATERNION& q)
{
    MATRIX4 m;
    m.FromQuaternion(q);
    VECTOR3 out;
    MATRIX4::TransformPoint(out, v, m);
    return out;
}

// With unit vectors this is the cosine of the angle between them; with one unit axis it is how far
// the other vector reaches along that axis.
float Dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Builds a registry with material, mesh, decal and texture managers on top of the recording device
// and points the global renderer, kernel and resources at this test's own. Tests set game and real
// time by hand in kernel, call Step, then renderer.UpdateDecals to carry the decal's placement
// over to its mesh.
class DECALTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        // Replaced before the registry is built and put back only after it is gone, so the
        // registry lives wholly under the count of 0. Tests do their loading explicitly with
        // LoadNow and DrainDoneList.
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        meshes = new MESHMANAGER();
        registry->AddManager(meshes, "MESH", 0x00);
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        textures = new TEXTUREDX9MANAGER();
        registry->AddManager(textures, "TEXTURE", 0x10);
        // Saved before InstallFactory, so that TearDown can put back what was there before this
        // test.
        m_savedFactory = TEXTUREBASEFACTORY;
        TEXTUREBASEDX9::InstallFactory();
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        camera = renderer.GetMainCamera();
        // Drops whatever was reported during set-up, so later checks of the error list see only
        // what the test itself caused.
        errors.Take();
    }
    void TearDown() override
    {
        // The registry goes first, while the global kernel, renderer and resources are still set,
        // because the managers and their resources may reach for them as they are destroyed. The
        // manager pointers dangle from here on.
        registry.reset();
        TEXTUREBASEFACTORY = m_savedFactory;
        g_Kernel = nullptr;
        g_Renderer = nullptr;
        g_Resources = m_savedResources;
        BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        DX9STATETEST::TearDown();
    }
    // A material with a 4 x 2 flip book and a decal template of the same name.
    DECALMASTER* Template(const char* name)
    {
        // The decal template is given no material name; it finds the material through the name
        // they share. The flip book has 4 x 2 = 8 cells, numbered row by row.
        auto* material = static_cast<SHADERMASTER*>(shaders->CreateAndAddMaster(name));
        material->SetFlipX(0, 4);
        material->SetFlipY(0, 2);
        return static_cast<DECALMASTER*>(decals->CreateAndAddMaster(name));
    }
    // Each call hands out another copy of the template, so set the template's attributes before
    // calling: the copy's animation is already started when it returns. Null if the registry gives
    // no decal.
    DECALRESOURCE* Decal(DECALMASTER* master, bool activate = true)
    {
        auto* d = dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(master->id));
        if (d && activate)
            d->SetActive(true);
        return d;
    }
    // A colour texture of that size named in layer 0 of the material: once the material is in use
    // and the texture loaded, flip-book cells are inset by half a texel.
    TEXTUREMASTER* GiveTexture(SHADERMASTER* material, int32_t width, int32_t height)
    {
        auto* t = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(material->ShortName()));
        t->SetTextureType(TEXTUREMASTER::TYPE_COLOR);
        t->SetColorWidth(width);
        t->SetColorHeight(height);
        material->SetLayersDiffuseName(0, material->ShortName());
        return t;
    }
    void LoadTexture(TEXTUREMASTER* t)
    {
        // There is no loading item when nothing has to be loaded. Draining the done list here
        // completes the load on the test's own thread.
        if (BGLOADINGITEM* item = t->LoadingItem())
            registry->Loaders().LoadNow(item);
        registry->Loaders().DrainDoneList();
    }
    // Frames shown over steps of game time dt.
    std::vector<int32_t> Frames(DECALRESOURCE* d, float dt, int steps)
    {
        // The step length stays set in kernel after the return. Each Step is followed by reading
        // the frame, so the first value is what the decal shows after one step.
        kernel.gameStep = dt;
        std::vector<int32_t> out;
        for (int i = 0; i < steps; ++i) {
            d->Step();
            out.push_back(d->Frame());
        }
        return out;
    }
    void LookFrom(const VECTOR3& position, const QUATERNION& rotation)
    {
        camera->SetPos(position);
        camera->SetAng(rotation);
        // Recomputes the camera's matrices at once; the placement checks ask the camera for world
        // positions right after this.
        camera->UpdateMatrices(true);
    }
    VECTOR3 ToCamera() const
    {
        // The matrix keeps the camera's right, up and viewing axes in m[0..2], m[4..6] and
        // m[8..10]. The viewing axis is negated to point back at the viewer.
        MATRIX4 r;
        r.FromQuaternion(camera->GetRotation());
        return VECTOR3(-r.m[8], -r.m[9], -r.m[10]);
    }
    VECTOR3 CameraUp() const
    {
        MATRIX4 r;
        r.FromQuaternion(camera->GetRotation());
        return VECTOR3(r.m[4], r.m[5], r.m[6]);
    }

    KERNEL kernel;
    CAMERA* camera = nullptr;
    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* shaders = nullptr; // owned by the registry
    TEXTUREDX9MANAGER* textures = nullptr; // owned by the registry
    TEXTUREBASEMAKER m_savedFactory = nullptr;
    MESHMANAGER* meshes = nullptr;
    DECALMANAGER* decals = nullptr;

private:
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

TEST_F(DECALTEST, FlipBookFramesOverGameTime)
{
    enum : uint32_t { LOOP = DECALMASTER::FLAG_LOOP, FWBK = DECALMASTER::FLAG_FWBK };
    // Frames 0 to 3 over one second last 0.25 s each, so steps of 0.125 s show each twice,
    // beginning with the start frame itself. Going forward and back repeats the end frames (3, 3
    // and 0, 0), as each direction shows all four. A start above the last frame counts down. A
    // forced frame of -1 means none, and 7 is shown although it lies outside 0 to 3.
    const struct {
        const char* what;
        int32_t start, last;
        uint32_t flags;
        int64_t randomOffset;
        int32_t forced;
        float dt;
        std::vector<int32_t> frames;
        bool playingAfter;
    } rows[] = {
        {"once", 0, 3, 0, 0, -1, 0.125f, {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3}, false},
        {"forward and back, looping", 0, 3, FWBK | LOOP, 0, -1, 0.25f, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2}, true},
        {"forward and back once", 0, 3, FWBK, 0, -1, 0.25f, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0}, false},
        {"counting down", 5, 2, 0, 0, -1, 0.25f, {5, 4, 3, 2, 2, 2}, false},
        {"random offset", 0, 3, LOOP, 2, -1, 0.25f, {2, 3, 0, 1, 1, 3, 0, 1, 1}, true},
        {"forced frame", 0, 3, LOOP, 0, 7, 0.25f, {7, 7, 7, 7, 7, 7}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DECALMASTER* t = Template(row.what);
        t->SetAnimLen(1.0f);
        t->SetStartFrame(row.start);
        t->SetLastFrame(row.last);
        t->SetLoop(row.flags & LOOP);
        t->SetFwBk(row.flags & FWBK);
        t->SetDecalOrderForced(row.forced);
        DECALRESOURCE* d = Decal(t);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->animation.playing, 1);
        // Written after the copy is made and before its first Step, so the row's offset counts.
        // With offset 2 the four-frame loop begins 2, 3, 0, 1.
        d->animation.randomOffset = row.randomOffset;
        EXPECT_EQ(Frames(d, row.dt, int(row.frames.size())), row.frames);
        EXPECT_EQ(d->animation.playing, row.playingAfter);
    }
    // Game time stands still: so does the frame.
    DECALMASTER* still = Template("paused");
    still->SetAnimLen(1.0f);
    still->SetLastFrame(3);
    DECALRESOURCE* paused = Decal(still);
    EXPECT_EQ(Frames(paused, 0.0f, 4), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(DECALTEST, RandomStartFramesComeFromTheProjectGenerator)
{
    DECALMASTER* t = Template("random");
    t->SetAnimLen(1.0f);
    t->SetLastFrame(3);
    t->SetRandomStartFrame(true);
    // Both results are cut to whole frames, 0 and 2. The numbers are drawn in the order the copies
    // are made, so swapping the next two lines swaps the offsets.
    SeedRandom(1); // 41, 18467: 41 / 32768 x 4 = 0.005, 18467 / 32768 x 4 = 2.25
    DECALRESOURCE* first = Decal(t);
    DECALRESOURCE* second = Decal(t);
    EXPECT_EQ(first->animation.randomOffset, 0);
    EXPECT_EQ(second->animation.randomOffset, 2);
    // Without the flag, or with nothing to choose from, no number is drawn.
    DECALMASTER* plain = Template("plain");
    plain->SetAnimLen(1.0f);
    plain->SetLastFrame(3);
    SeedRandom(1);
    EXPECT_EQ(Decal(plain)->animation.randomOffset, 0);
    // The first number after the seed is still waiting, which proves that the plain template drew
    // none.
    EXPECT_EQ(Random15(), 41);
}

TEST_F(DECALTEST, CellRectanglesFlipAndReachTheQuadOnlyWhenTheFrameChanges)
{
    // FlipX 4, FlipY 2 on a 256 x 128 texture, frame 9: cell 1.
    SHADERMASTER& probe = *static_cast<SHADERMASTER*>(shaders->CreateAndAddMaster("probe"));
    probe.SetFlipX(0, 4);
    probe.SetFlipY(0, 2);
    GiveTexture(&probe, 256, 128);
    // The material must be in use before it has a layer texture, and the half-texel inset needs
    // the loaded texture's size.
    probe.Acquire();
    ASSERT_NE(probe.GetLayerTexture(0), nullptr);
    LoadTexture(probe.GetLayerTexture(0));
    ASSERT_EQ(probe.GetLayerTexture(0)->GetWidth(), 256u);
    // Cell 1 is the second column of the top row: 0.25 to 0.5 across, 0 to 0.5 down. Half a texel
    // is 1/512 of the 256-wide texture and 1/256 of the 128-high one, taken off at every edge.
    const float left = 0.25f + 1.0f / 512, right = 0.5f - 1.0f / 512, top = 1.0f / 256, bottom = 0.5f - 1.0f / 256;
    const struct {
        int32_t frame;
        float cell[4];
    } cells[] = {
        {1, {left, right, top, bottom}},
        {9, {left, right, top, bottom}},
        {-7, {left, right, top, bottom}},
        {INT_MIN, {0.0f + 1.0f / 512, 0.25f - 1.0f / 512, top, bottom}}, // INT_MIN mod 8 = 0
        {6, {0.5f + 1.0f / 512, 0.75f - 1.0f / 512, 0.5f + 1.0f / 256, 1.0f - 1.0f / 256}},
    };
    for (const auto& row : cells) {
        float uv[4];
        probe.GetFlipBookFrameUV(row.frame, uv);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(uv[i], row.cell[i]) << row.frame << " " << i;
    }

    const struct {
        int32_t flip;
        float uA, vA, uB, vB;
    } rows[] = {
        {DECALMASTER::FLIP_NONE, left, top, right, bottom},
        {DECALMASTER::FLIP_HORIZONTAL, right, top, left, bottom},
        {DECALMASTER::FLIP_VERTICAL, left, bottom, right, top},
        {DECALMASTER::FLIP_BOTH, right, bottom, left, top},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flip);
        DECALMASTER* t = Template(("flip" + std::to_string(row.flip)).c_str());
        GiveTexture(static_cast<SHADERMASTER*>(shaders->FindMaster(t->ShortName())), 256, 128);
        t->SetFlip(row.flip);
        DECALRESOURCE* d = Decal(t);
        d->SetSpecific(1);
        d->Step();
        // Vertices 0 and 1 share the first u, vertices 0 and 2 the first v. A flip only swaps the
        // ends of the rectangle and leaves the vertex positions alone.
        const float expected[4][2] = {{row.uA, row.vA}, {row.uA, row.vB}, {row.uB, row.vA}, {row.uB, row.vB}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(d->Vertices()[i].u, expected[i][0]) << i;
            EXPECT_FLOAT_EQ(d->Vertices()[i].v, expected[i][1]) << i;
        }
        EXPECT_EQ(d->shownFrame, 1);
        ASSERT_NE(d->Mesh(), nullptr);
        EXPECT_NE(d->Mesh()->dirty, 0);
        // The frame stays: the rectangle is not written again.
        d->Mesh()->dirty = 0;
        // An impossible coordinate serves as a marker: had Step written the rectangle again, the
        // -1 would be gone and the mesh marked dirty.
        d->vertices[0].u = -1.0f;
        d->Step();
        EXPECT_EQ(d->Vertices()[0].u, -1.0f);
        EXPECT_EQ(d->Mesh()->dirty, 0);
    }
}

TEST_F(DECALTEST, ScreenPlacementCoversTheViewAndFacesTheCamera)
{
    LookFrom(VECTOR3(1.0f, 2.0f, -3.0f), QUATERNION::FromAngles(20.0f, -10.0f, 0.0f));
    // The height of the view at depth 1. The width is h / 0.75 for a 4:3 picture, so a scale of
    // (1, 1) covers the whole view, and the last row's (0.5, 0.25) gives 0.667 h by 0.25 h.
    const float h = camera->viewPlaneHeight;
    ASSERT_GT(h, 0.0f);
    DECALMASTER* t = Template("screen");
    DECALRESOURCE* d = Decal(t);
    const struct {
        VECTOR2 pos, scale;
    } rows[] = {{{0.5f, 0.5f}, {1.0f, 1.0f}}, {{0.0f, 0.0f}, {1.0f, 1.0f}}, {{0.25f, 0.75f}, {0.5f, 0.25f}}};
    for (const auto& row : rows) {
        d->SetScreenPos(row.pos);
        d->SetScale2D(row.scale.x, row.scale.y);
        d->Step();
        renderer.UpdateDecals(1);
        const MESHRESOURCE* m = d->Mesh();
        ASSERT_NE(m, nullptr);
        EXPECT_V3_NEAR(m->position, camera->ScreenToWorld(row.pos, 1.0f), 1e-5f);
        EXPECT_V3_NEAR(m->scale, VECTOR3(row.scale.x * h / 0.75f, row.scale.y * h, 1.0f), 1e-6f);
        // The quad's normal (+z) points at the camera, its up axis is the camera's.
        EXPECT_V3_NEAR(Rotate(VECTOR3(0, 0, 1), m->orientation), ToCamera(), 1e-5f);
        EXPECT_V3_NEAR(Rotate(VECTOR3(0, 1, 0), m->orientation), CameraUp(), 1e-5f);
        EXPECT_EQ(d->lastCamera, camera);
    }
    // Top-left corner: the quad's centre on the view's corner at depth 1.
    d->SetScreenPos(VECTOR2(0.0f, 0.0f));
    // No Step is needed in between: UpdateDecals reads the new screen position directly.
    renderer.UpdateDecals(1);
    const VECTOR3 centre = camera->ScreenToWorld(VECTOR2(0.5f, 0.5f), 1.0f);
    const VECTOR3 corner = d->Mesh()->position;
    MATRIX4 r;
    r.FromQuaternion(camera->GetRotation());
    // Both points lie at depth 1, so their difference runs within the view plane and splits
    // cleanly into a part along the camera's right axis and one along its up axis.
    const VECTOR3 offset(corner.x - centre.x, corner.y - centre.y, corner.z - centre.z);
    EXPECT_NEAR(Dot(offset, VECTOR3(r.m[0], r.m[1], r.m[2])), -h / 0.75f / 2.0f, 1e-5f); // half a width left
    EXPECT_NEAR(Dot(offset, VECTOR3(r.m[4], r.m[5], r.m[6])), h / 2.0f, 1e-5f);           // half a height up

    // A later SetPosition puts the decal back into the scene.
    d->SetPosition(VECTOR3(4.0f, 5.0f, 6.0f));
    d->SetScale(VECTOR3(2.0f, 3.0f, 1.0f));
    d->Step();
    renderer.UpdateDecals(1);
    EXPECT_EQ(d->screenMode, 0);
    // Scene placement is compared with zero tolerance: position and scale reach the mesh
    // unchanged, without the view-height factor that screen decals get.
    EXPECT_V3_NEAR(d->Mesh()->position, VECTOR3(4.0f, 5.0f, 6.0f), 0.0f);
    EXPECT_V3_NEAR(d->Mesh()->scale, VECTOR3(2.0f, 3.0f, 1.0f), 0.0f);
    EXPECT_V3_NEAR(Rotate(VECTOR3(0, 0, 1), d->Mesh()->orientation), ToCamera(), 1e-5f);
}

TEST_F(DECALTEST, OrientationsOfTheBillboardOptions)
{
    LookFrom(VECTOR3(0.0f, 1.0f, -5.0f), QUATERNION::FromAngles(-35.0f, 15.0f, 0.0f));
    const VECTOR3 toCamera = ToCamera(), up = CameraUp();
    const QUATERNION billboard = QUATERNION::FromDirection(toCamera, up);
    const QUATERNION turn = QUATERNION::FromAngles(30.0f, 0.0f, 0.0f);
    const QUATERNION local = QUATERNION::FromAngles(15.0f, 40.0f, 0.0f);
    enum : uint32_t {
        LOOK = DECALMASTER::FLAG_ALWAYSLOOKCAMERA,
        NEVER = DECALMASTER::FLAG_NEVERROTATE,
    };
    // Facing decals roll about the view axis by the sum of both first angles, 30 + 15 = 45
    // degrees; the 40 of the local rotation adds nothing. FLAG_NEVERROTATE drops the roll. Without
    // facing, both rotations are combined in an order that depends on the placement: turn before
    // local in the product on screen, local before turn in the scene.
    const struct {
        const char* what;
        uint32_t flags;
        bool screen;
        QUATERNION expected;
        float rollDegrees; // facing rows: the quad's up against the camera's
    } rows[] = {
        {"facing, rolled by both yaws, screen", LOOK, true, QUATERNION(), 45.0f},
        {"facing, rolled by both yaws, scene", LOOK, false, QUATERNION(), 45.0f},
        {"never rotate, screen", LOOK | NEVER, true, billboard, 0.0f},
        {"never rotate, scene", LOOK | NEVER, false, billboard, 0.0f},
        {"own rotation, screen", 0, true, QUATERNION::Multiply(turn, local), 0.0f},
        {"own rotation, scene", 0, false, QUATERNION::Multiply(local, turn), 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DECALMASTER* t = Template(row.what);
        // Replaces the whole flag word, so none of a new template's default flags stays on in the
        // rows that do not name it.
        t->decalFlags = row.flags;
        t->SetLocalRotation(local);
        DECALRESOURCE* d = Decal(t);
        d->SetRotation(turn);
        if (row.screen)
            d->SetScreenPos(VECTOR2(0.5f, 0.5f));
        else
            d->SetPosition(VECTOR3(1.0f, 0.0f, 2.0f));
        d->Step();
        renderer.UpdateDecals(1);
        const QUATERNION o = d->Mesh()->orientation;
        if (row.flags & LOOK) {
            EXPECT_V3_NEAR(Rotate(VECTOR3(0, 0, 1), o), toCamera, 1e-5f);
            const float c = Dot(Rotate(VECTOR3(0, 1, 0), o), up);
            // Rounding can push the cosine just above 1, for which acos returns NaN. The angle has
            // no sign, so this checks the size of the roll and not its direction.
            EXPECT_NEAR(std::acos(std::min(1.0f, c)) * 180.0f / 3.14159265f, row.rollDegrees, 1e-2f);
        }
        // Two matching axes fix the whole rotation, as the third follows from them. The rows with
        // a roll carry only a placeholder as their expected rotation, so they must stay out of
        // here.
        if (row.rollDegrees == 0.0f) {
            EXPECT_V3_NEAR(Rotate(VECTOR3(1, 0, 0), o), Rotate(VECTOR3(1, 0, 0), row.expected), 1e-5f);
            EXPECT_V3_NEAR(Rotate(VECTOR3(0, 1, 0), o), Rotate(VECTOR3(0, 1, 0), row.expected), 1e-5f);
        }
    }
}

TEST_F(DECALTEST, RotationSpeedRollsByGameTimeAndQueuedFadesRunOnRealTime)
{
    DECALMASTER* t = Template("spin");
    t->SetRotationSpeed(VECTOR3(0.0f, 0.0f, 90.0f));
    // A facing decal is turned to the camera; with facing off, the spin itself reaches the mesh
    // and can be checked there.
    t->SetAlwaysLookCamera(false);
    DECALRESOURCE* d = Decal(t);
    d->SetScreenPos(VECTOR2(0.5f, 0.5f));
    kernel.gameStep = 0.5f;
    kernel.realStep = 0.5f;
    d->Step();
    d->Step();
    // One second of game time: a quarter turn about the view axis.
    EXPECT_V3_NEAR(Rotate(VECTOR3(1, 0, 0), d->localRotation), Rotate(VECTOR3(1, 0, 0), QUATERNION::FromAngles(0, 0, 90)),
                   1e-5f);
    renderer.UpdateDecals(1);
    EXPECT_V3_NEAR(Rotate(VECTOR3(1, 0, 0), d->Mesh()->orientation),
                   Rotate(VECTOR3(1, 0, 0), QUATERNION::FromAngles(0, 0, 90)), 1e-5f);

    // The game paused: no spin, but a queued fade goes on with real time.
    const QUATERNION held = d->localRotation;
    kernel.gameStep = 0.0f;
    std::vector<SRESULT> values(4);
    // Slot 0 holds the command's own name and the arguments follow, so B2FadeTo with its three
    // arguments passes a count of 4.
    values[0].SetString("B2FadeTo");
    values[1].SetFloat(1.0f);
    values[2].SetFloat(0.0f);
    values[3].SetFloat(1.0f);
    const CMDINFO* row = nullptr;
    // The command table has no length; a row with a null name ends it.
    for (const CMDINFO* r = DECALRESOURCE::s_commands; r->name; ++r)
        if (std::strcmp(r->name, "B2FadeTo") == 0)
            row = r;
    ASSERT_NE(row, nullptr);
    SRESULT result;
    row->handler(d, result, CMDARGS(values.data(), 4, kScriptTypeLua, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    d->Step();
    // Compared exactly: with a game step of 0 the rotation must not change even by rounding.
    EXPECT_TRUE(d->localRotation == held);
    EXPECT_NEAR(d->opacity, 0.5f, 1e-6f);
    renderer.UpdateDecals(1);
    // Half opacity is 0.5 * 255 = 127.5, cut to 127.
    EXPECT_EQ(d->Mesh()->alpha, 127);
    d->Step();
    EXPECT_NEAR(d->opacity, 0.0f, 1e-6f);
}

TEST_F(DECALTEST, ZSortMasksAndMeshSharing)
{
    DECALMASTER* t = Template("life");
    DECALRESOURCE* a = Decal(t);
    DECALRESOURCE* b = Decal(t);
    ASSERT_TRUE(a->Mesh() && b->Mesh());
    EXPECT_EQ(a->Mesh()->Mesh(), b->Mesh()->Mesh()); // one template: one draw
    // The quad's name is built from the template's name, the z-sort key and the effective layer
    // mask. Decals that agree in all three share one mesh template, and so one draw.
    EXPECT_STREQ(a->Mesh()->Mesh()->ShortName(), "life_0_1___d");

    // The same key does nothing; another moves the active decal to another template.
    const SAFEID meshBefore = a->meshId;
    a->SetZSort(0);
    EXPECT_EQ(a->meshId, meshBefore);
    // The decal gets a different mesh here, so pointers taken from Mesh() before the call must not
    // be used afterwards.
    a->SetZSort(7);
    ASSERT_NE(a->Mesh(), nullptr);
    EXPECT_STREQ(a->Mesh()->Mesh()->ShortName(), "life_7_1___d");
    EXPECT_NE(a->Mesh()->Mesh(), b->Mesh()->Mesh());

    // Mask 0 takes the template's; a decal whose mask misses the pass's is not placed.
    EXPECT_EQ(a->layerMask, 0u);
    EXPECT_EQ(a->EffectiveLayerMask(), 1u);
    b->SetLayerMask(2);
    ASSERT_NE(b->Mesh(), nullptr);
    EXPECT_STREQ(b->Mesh()->Mesh()->ShortName(), "life_0_2___d");
    a->SetPosition(VECTOR3(1, 1, 1));
    b->SetPosition(VECTOR3(2, 2, 2));
    // The pass mask is 2: b has it, while a, with an effective mask of 1, does not. The mesh a
    // received from SetZSort therefore still stands at the origin until the pass with mask 1.
    renderer.UpdateDecals(2);
    EXPECT_V3_NEAR(a->Mesh()->position, VECTOR3(0, 0, 0), 0.0f);
    EXPECT_V3_NEAR(b->Mesh()->position, VECTOR3(2, 2, 2), 0.0f);
    renderer.UpdateDecals(1);
    EXPECT_V3_NEAR(a->Mesh()->position, VECTOR3(1, 1, 1), 0.0f);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(DECALTEST, MaterialByNameHeldFromFirstCopyToLastAndLoadedFirst)
{
    // No Shader attribute: the material named like the template.
    DECALMASTER* own = Template("own");
    own->Precache();
    EXPECT_STREQ(own->GetShaderName(), "own");
    SHADERMASTER* material = own->GetShaderMaster();
    ASSERT_NE(material, nullptr);
    // The template itself holds this one use, taken by Precache before any copy exists.
    EXPECT_EQ(material->GetUseCount(), 1);
    DECALRESOURCE* d = Decal(own);
    // The kind is matched without regard to case. A kind the decal does not know gives null and a
    // reported error.
    EXPECT_EQ(d->FindObjectInMyContext("SHADER"), material);
    EXPECT_EQ(d->FindObjectInMyContext("shader"), material);
    EXPECT_EQ(d->FindObjectInMyContext("texture"), nullptr);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"DECALRESOURCE::FindObjectInMyContext> own Could not find:texture"});
    d->Release();
    EXPECT_EQ(material->GetUseCount(), 2); // the template (a free copy still exists) and its quad mesh
    EXPECT_EQ(own->shaderAcquired, 1);
    // Destroying the free copies makes the template let go of the material. The quad mesh still
    // holds one use, which ends only when the code-built meshes are removed.
    own->DestroyCopies(true);
    EXPECT_EQ(own->shaderAcquired, 0);
    EXPECT_EQ(material->GetUseCount(), 1);
    meshes->RemoveCodeBuiltMeshes();
    EXPECT_EQ(material->GetUseCount(), 0);

    // An unknown name: reported, the name left empty.
    DECALMASTER* lost = static_cast<DECALMASTER*>(decals->CreateAndAddMaster("lost"));
    lost->SetShaderName("nowhere");
    EXPECT_STREQ(lost->GetShaderName(), "");
    EXPECT_FALSE(lost->shaderId.IsSet());
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"DECALMASTER::SetShader - Shader nowhere not found for master lost"});

    // A material still loading: the template waits for it, then loads after it.
    DECALMASTER* late = Template("late");
    // The template may not have looked up its material yet, in which case it is found by name
    // instead.
    SHADERMASTER* lateMaterial = late->GetShaderMaster() ? late->GetShaderMaster()
                                                         : static_cast<SHADERMASTER*>(shaders->FindMaster("late"));
    // Its texture still loading keeps the material loading.
    GiveTexture(lateMaterial, 4, 4);
    late->SetShaderName("late");
    late->Precache();
    EXPECT_EQ(late->loadState, kMasterLoading);
    EXPECT_EQ(lateMaterial->GetUseCount(), 1);
    ASSERT_NE(late->LoadingItem(), nullptr);
    // Loading the template's item alone must bring in the material first: afterwards both are
    // loaded, though the material was never loaded by hand.
    EXPECT_TRUE(registry->Loaders().LoadNow(late->LoadingItem()));
    EXPECT_EQ(lateMaterial->loadState, kMasterLoaded);
    EXPECT_EQ(late->loadState, kMasterLoaded);
    registry->Loaders().DrainDoneList();
    EXPECT_TRUE(late->IsReady());
}

TEST_F(DECALTEST, CopyFromTakesOnlyTheDepth)
{
    DECALMASTER* t = Template("copy");
    DECALRESOURCE* a = Decal(t);
    DECALRESOURCE* b = Decal(t);
    a->SetDepth(5);
    a->SetScreenPos(VECTOR2(0.1f, 0.2f));
    a->SetSpecific(3);
    // Screen placement and the forced cell stay behind; b keeps its scene mode and frame 0.
    // Copying from a template is refused, since it is not a decal.
    EXPECT_TRUE(b->CopyFrom(a));
    EXPECT_EQ(b->GetDepth(), 5);
    EXPECT_EQ(b->screenMode, 0);
    EXPECT_EQ(b->Frame(), 0);
    EXPECT_FALSE(b->CopyFrom(t));

    // Templates copy their fourteen attributes.
    DECALMASTER* other = Template("other");
    t->SetAnimLen(2.5f);
    t->SetStartFrame(1);
    t->SetLastFrame(6);
    t->SetFlip(DECALMASTER::FLIP_VERTICAL);
    t->SetFwBk(true);
    t->SetRotationSpeed(VECTOR3(1, 2, 3));
    // The material name is copied as well: the target ends up with "copy" although a material
    // called "other" exists for it.
    ASSERT_TRUE(other->CopyFrom(t));
    EXPECT_STREQ(other->GetShaderName(), "copy");
    EXPECT_EQ(other->animLen, 2.5f);
    EXPECT_EQ(other->startFrame, 1);
    EXPECT_EQ(other->lastFrame, 6);
    EXPECT_EQ(other->flip, DECALMASTER::FLIP_VERTICAL);
    EXPECT_EQ(other->decalFlags, t->decalFlags);
    EXPECT_V3_NEAR(other->rotationSpeed, VECTOR3(1, 2, 3), 0.0f);
}

TEST(DecalTables, CommandRowsAndCounts)
{
    const std::map<std::string, int32_t> expected = {
        {"QueueBh2", 2}, {"ClearBh2Queue", 0}, {"B2FadeIn", 1}, {"B2FadeOut", 1}, {"B2FadeTo", 3},
        {"B2FadeToLoop", 3}, {"B2FadeToAndBackLoop", 3}, {"B2FadeToSwitch", 3}, {"B2Scale2To", 3},
        {"B2Scale2ToLoop", 3}, {"B2Scale2ToAndBackLoop", 3}, {"B2Scale2ToSwitch", 3}, {"B2Scale3To", 3},
        {"B2Rotate2", 3}, {"B2Rotate2Loop", 3}, {"B2Rotate2AndBackLoop", 3}, {"B2Rotate2Switch", 3},
        {"B2Rotate3", 3}, {"B2Rotate2To", 2}, {"B2Rotate3To", 2}, {"B2Die", 1}, {"B2FolllowMaxPath", 2},
        {"B2LookAtPath", 1}, {"B2Move", 3}, {"B2MoveTo", 2}, {"B2MoveToLoop", 2}, {"B2MoveToAndBackLoop", 2},
        {"B2MoveToSwitch", 2}, {"B2Move3", 3}, {"B2Goto3", 2}, {"SetScreenPos", 1}, {"GetScreenPos", 0},
        {"GetRotation", 0}, {"SetRotation", 1}, {"GetScale", 0}, {"SetScale", 1},
    };
    std::map<std::string, int32_t> found;
    int rows = 0;
    // Counting rows beside filling the map catches duplicates, which the map alone would merge: 36
    // rows and 36 distinct names mean that each name occurs once.
    for (const CMDINFO* r = DECALRESOURCE::s_commands; r->name; ++r, ++rows) {
        // Equal limits mean that a command takes exactly one number of arguments, the one listed
        // in the map.
        EXPECT_EQ(r->minArgs, r->maxArgs) << r->name;
        EXPECT_NE(r->handler, nullptr) << r->name;
        found[r->name] = r->minArgs;
    }
    EXPECT_EQ(rows, 36);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(runner::DECALRESOURCE.commands, DECALRESOURCE::s_commands);
    int attributes = 0;
    // Ends at a null name like the command table. A new attribute changes this count and belongs
    // in the template's CopyFrom too.
    for (const ATTINFO* a = DECALMASTER::s_attributes; a->name; ++a)
        ++attributes;
    EXPECT_EQ(attributes, 14);
}

TEST_F(DECALTEST, ScreenCommandsReadAndWriteThePlacement)
{
    DECALRESOURCE* d = Decal(Template("commands"));
    const auto run = [&](const char* name, std::vector<SRESULT> values) {
        // The list arrives by value, so the caller's arguments stay as they were while slot 0 is
        // made for the name. A name that is not in the table leaves the result untouched.
        values.insert(values.begin(), SRESULT());
        values[0].SetString(name);
        SRESULT result;
        for (const CMDINFO* r = DECALRESOURCE::s_commands; r->name; ++r)
            if (std::strcmp(r->name, name) == 0)
                r->handler(d, result, CMDARGS(values.data(), uint32_t(values.size()), kScriptTypeLua, SAFEID()));
        return result;
    };
    SRESULT v;
    v.SetV2(VECTOR2(0.25f, 0.75f));
    EXPECT_TRUE(run("SetScreenPos", {v}).GetBool());
    EXPECT_EQ(d->screenMode, 1);
    EXPECT_EQ(run("GetScreenPos", {}).GetV2().y, 0.75f);
    SRESULT angle;
    angle.SetFloat(30.0f);
    run("SetRotation", {angle});
    // The angle is kept as a rotation and worked out again when read, so it comes back only nearly
    // equal; positions and scales return exactly.
    EXPECT_NEAR(run("GetRotation", {}).GetFloat(), 30.0f, 1e-4f);
    SRESULT size;
    size.SetV2(VECTOR2(2.0f, 0.5f));
    run("SetScale", {size});
    EXPECT_EQ(run("GetScale", {}).GetV2().x, 2.0f);
    // A two-part scale leaves the depth scale at 1.
    EXPECT_EQ(d->GetScale().z, 1.0f);
}

// Values a template file can hold: frame arithmetic in 64 bits, no overflow, no crash.
TEST_F(DECALTEST, ExtremeTemplateValuesStayInRange)
{
    LookFrom(VECTOR3(0, 0, -5), QUATERNION());
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // INT_MIN to INT_MAX is 4294967296 frames, one more than 32 bits can count. A length of 1e-30
    // with a step of 1e30 gives a ratio of 1e60, beyond the range of float. Lengths that are zero,
    // negative or NaN must not start the animation, while an infinite one does.
    const struct {
        int32_t start, last;
        float animLen;
        VECTOR3 speed;
        bool playing;
    } rows[] = {
        {INT_MIN, INT_MAX, 1.0f, VECTOR3(), true},     {INT_MAX, INT_MIN, 1.0f, VECTOR3(), true},
        {INT_MIN, INT_MAX, 1e-30f, VECTOR3(), true},   {0, INT_MAX, 0.0f, VECTOR3(), false},
        {INT_MIN, 0, -1.0f, VECTOR3(), false},         {0, 3, nan, VECTOR3(), false},
        {INT_MAX, INT_MAX, 1e-30f, VECTOR3(), true},   {0, 3, 1.0f, VECTOR3(inf, 0, inf), true},
        {INT_MIN, INT_MAX, inf, VECTOR3(nan, 1, 2), true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(n);
        DECALMASTER* t = Template(("extreme" + std::to_string(n++)).c_str());
        // All of this precedes Decal, which starts the animation and, with the random flag set,
        // draws an offset from the same extreme range.
        t->SetStartFrame(row.start);
        t->SetLastFrame(row.last);
        t->SetAnimLen(row.animLen);
        t->SetRotationSpeed(row.speed);
        t->SetRandomStartFrame(true);
        t->SetLoop(true);
        t->SetFwBk(true);
        DECALRESOURCE* d = Decal(t);
        EXPECT_EQ(d->animation.playing, row.playing);
        for (float dt : {0.0f, 0.016f, 0.5f, 3.0f, 1e30f}) {
            kernel.gameStep = dt;
            kernel.realStep = dt;
            d->Step();
            if (row.playing) {
                // Start may lie above last, so the bounds are sorted first. Rows that do not play
                // are only required to get through stepping, placing and drawing.
                EXPECT_GE(d->Frame(), std::min(row.start, row.last));
                EXPECT_LE(d->Frame(), std::max(row.start, row.last));
            }
            renderer.UpdateDecals(1);
            // Drawing is part of the check: the infinite and NaN rotation speeds pass through Step
            // and placement into the quad, which must still render without a crash.
            d->Mesh()->Mesh()->Render();
        }
    }
}

} // namespace
