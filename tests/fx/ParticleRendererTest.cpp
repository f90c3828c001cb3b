// Particle batches on the Direct3D 9 renderer over the recording device: what each batch
// gathers, how it splits its draws and how it lays out quads and point sprites.
#include "../math/MathTestUtil.h"
#include "../render/Dx9StateFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "collision/physics/PhysicFieldObject.h"
#include "collision/physics/PhysicManager.h"
#include "core/base/ColorPack.h"
#include "core/kernel/Kernel.h"
#include "core/memory/PoolRegistry.h"
#include "core/objects/RunnerRegistry.h"
#include "fx/FxKinds.h"
#include "fx/particles/ParticleEmitterManager.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "fx/particles/ParticleRenderer.h"
#include "platform/Assert.h"
#include "render/RenderKinds.h"
#include "render/device/RenderPass.h"
#include "render/shaders/ShaderManager.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vossik;
using dx9test::g_log;

namespace {

// The static's initialiser runs on the first call only, so each test's SetUp may call this freely.
void RegisterOnce()
{
    static const bool done = [] {
        InstallRenderKinds();
        InstallFxKinds();
        LoadRunnersInformation();
        return true;
    }();
    (void)done;
}

// Primitive types as Direct3D numbers them, D3DPT_POINTLIST and D3DPT_TRIANGLELIST, held as 64-bit
// values to compare with the recorded arguments.
constexpr int64_t kPointList = 1;
constexpr int64_t kTriangleList = 4;

// Owns a registry with the shader and particle managers and points the global resources, renderer
// and kernel at its own objects while a test runs. Draws go to the recording device, so tests
// judge them by the logged calls and by the vertex arrays the renderer leaves behind.
class ParticleDraw : public dx9test::DX9STATETEST {
protected:
    void SetUp() override
    {
        RegisterOnce();
        DX9STATETEST::SetUp();
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        // Swapped before the registry is created and restored in TearDown after it is destroyed,
        // so the registry lives its whole life under the same setting.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", kKindKeepsCopies | kKindHasTemplateFile);
        particles = new PARTICLEEMITTERMANAGER();
        registry->AddManager(particles, "PARTICLEEMITTER", 0x02);
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        kernel.gameStep = 1.0f / 60.0f;
        shaders->CreateAndAddMaster("default");
        // This is the material that Template uses unless told otherwise. It has to exist by name
        // before a test makes its emitters.
        shaders->CreateAndAddMaster("glow");
        camera = renderer.GetMainCamera();
        // Clears what the set-up reported, so tests can expect an empty log.
        errors.Take();
    }
    void TearDown() override
    {
        // A test may have set a pass that lives on its own stack; it is gone by now, so the
        // renderer must not keep the pointer.
        renderer.SetCurrentPass(nullptr);
        // The registry goes while the global kernel, renderer and resources are still set, so
        // whatever its managers destroy can still reach them. The globals are reset only
        // afterwards.
        registry.reset();
        g_Kernel = nullptr;
        g_Renderer = nullptr;
        g_Resources = m_savedResources;
        BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        DX9STATETEST::TearDown();
    }
    // A template that adds no particles by itself and has no extent or gravity. Its particles are
    // therefore the ones a test emits, all born at the emitter's origin.
    PARTICLEEMITTERMASTER* Template(const char* name, int32_t type, int32_t capacity, const char* material = "glow")
    {
        auto* t = dynamic_cast<PARTICLEEMITTERMASTER*>(particles->CreateAndAddMaster(name));
        t->SetParticleType(type);
        t->SetMaxParticles(capacity);
        t->SetShader(LITESTRING(material));
        t->SetAutoEnabled(false);
        t->SetLifeRange(VECTOR2(10, 10));
        t->SetGravity(VECTOR3());
        t->SetEmitterSize(VECTOR3());
        return t;
    }
    // A built copy with n particles born at its origin, all of colour `colour`.
    PARTICLEEMITTERRESOURCE* Emitter(PARTICLEEMITTERMASTER* t, int32_t n, uint32_t colour = 0xff0000ffu)
    {
        auto* c = dynamic_cast<PARTICLEEMITTERRESOURCE*>(registry->GetResourceById(t->id));
        errors.Forget("(bad precaching!!)");
        if (!c)
            return nullptr;
        c->SetActive(true);
        t->EmitParticles(*c, 0.0f, n);
        // Paints each slot up to the capacity and not just n of them, so the colour is right
        // wherever the live particles sit.
        for (int32_t i = 0; i < c->Capacity(); ++i)
            c->current()[i].packedColor = colour;
        return c;
    }
    // (vertex count, triangle count) of each quad draw, in order.
    std::vector<std::pair<int64_t, int64_t>> QuadDraws() const
    {
        std::vector<std::pair<int64_t, int64_t>> out;
        // In DrawIndexedPrimitiveUP argument 2 is the vertex count, 3 the primitive count and 7
        // the stride. The stride of 24 bytes is a position of three floats, a packed colour and
        // two texture coordinates.
        for (const D3DRECORD& r : Calls({"DrawIndexedPrimitiveUP"})) {
            EXPECT_EQ(r.args[0], kTriangleList);
            EXPECT_EQ(r.args[7], 24);
            out.emplace_back(r.args[2], r.args[3]);
        }
        return out;
    }
    std::vector<int64_t> SpriteDraws() const
    {
        std::vector<int64_t> out;
        // DrawPrimitiveUP has no index arguments, so the primitive count is argument 1 and the
        // stride argument 3. For a point list the primitive count is the number of sprites.
        for (const D3DRECORD& r : Calls({"DrawPrimitiveUP"})) {
            EXPECT_EQ(r.args[0], kPointList);
            EXPECT_EQ(r.args[3], 24);
            out.push_back(r.args[1]);
        }
        return out;
    }
    static VECTOR3 At(const PARTICLEQUADVERTEX& v) { return VECTOR3(v.x, v.y, v.z); }
    void Turn(float yaw, float pitch)
    {
        camera->SetAng(QUATERNION::FromAngles(yaw, pitch, 0.0f));
        camera->UpdateMatrices(true);
    }

    KERNEL kernel;
    CAMERA* camera = nullptr;
    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* shaders = nullptr; // managers owned by the registry
    PARTICLEEMITTERMANAGER* particles = nullptr;

private:
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

TEST_F(ParticleDraw, QuadIndicesAreTwoTrianglesPerQuad)
{
    const uint16_t* indices = PARTICLERENDERER::QuadIndices();
    for (int32_t q = 0; q < PARTICLERENDERER::kMaxQuads - 1; ++q) {
        const int b = 4 * q;
        // The two triangles share the diagonal from corner b to corner b + 3. Quad 1 gives 4, 5, 7
        // and 7, 6, 4.
        const int expected[6] = {b, b + 1, b + 3, b + 3, b + 2, b};
        for (int k = 0; k < 6; ++k)
            ASSERT_EQ(indices[6 * q + k], uint16_t(expected[k])) << "quad " << q;
    }
}

TEST_F(ParticleDraw, TemplatesOfOneTypeMaterialAndZShareOneDraw)
{
    PARTICLEEMITTERRESOURCE* a = Emitter(Template("a", PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, 8), 3);
    PARTICLEEMITTERRESOURCE* b = Emitter(Template("b", PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, 8), 5);
    PARTICLEEMITTERRESOURCE* other = Emitter(Template("c", PARTICLEEMITTERMASTER::PARTICLE_DECAL, 8), 2);
    ASSERT_TRUE(a && b && other);
    // Sharing a batch is a matter of the same pointer: type, material and z order agree for these
    // two, while the decal differs in type and gets a batch of its own.
    ASSERT_EQ(a->Batch(), b->Batch());
    EXPECT_NE(a->Batch(), other->Batch());
    EXPECT_EQ(particles->BatchCount(), 2);
    EXPECT_NE(a->Batch()->flags & RENDEROBJECT::kQueued, 0u);
    g_log->Clear();
    a->Batch()->Render();
    // 3 + 5 = 8 quads in a single call, which makes 8 * 4 = 32 vertices and 8 * 2 = 16 triangles.
    EXPECT_EQ(QuadDraws(), (std::vector<std::pair<int64_t, int64_t>>{{32, 16}}));
    EXPECT_EQ(a->Batch()->GetDrawCount(), 8);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(ParticleDraw, DrawsSplitAtTheArraySize)
{
    // A draw takes at most 10664 particles, so 12000 split into 10664 and 1336. Exactly 10664 must
    // give one draw with no empty one after it. The full array has 42656 vertices, which 16-bit
    // indices can still reach.
    const struct {
        int32_t type;
        int32_t live;
        std::vector<std::pair<int64_t, int64_t>> quads;
        std::vector<int64_t> sprites;
    } cases[] = {
        {PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, 12000, {{4 * 10664, 2 * 10664}, {4 * 1336, 2 * 1336}}, {}},
        {PARTICLEEMITTERMASTER::PARTICLE_CAMERADECAL, 10664, {{4 * 10664, 2 * 10664}}, {}},
        {PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE, 12000, {}, {10664, 1336}},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The running number gives each template a name of its own, and its capacity equals the
        // number emitted so that none is turned away.
        PARTICLEEMITTERRESOURCE* e = Emitter(Template(("split" + std::to_string(k++)).c_str(), c.type, c.live), c.live);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->LiveCount(), c.live);
        g_log->Clear();
        e->Batch()->Render();
        EXPECT_EQ(QuadDraws(), c.quads);
        EXPECT_EQ(SpriteDraws(), c.sprites);
        e->Release();
    }
}

TEST_F(ParticleDraw, LimitsCapTheBatch)
{
    // The limit is spent in the order of the emitters: of 50, the first takes 40, the second the
    // remaining 10 and the third none. A limit of 0 means no limit.
    const struct {
        int32_t type;
        int32_t limit;
        std::vector<int32_t> live;
        std::vector<int32_t> drawn;
    } cases[] = {
        {PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, 50, {40, 40, 40}, {40, 10, 0}},
        {PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE, 50, {40, 40, 40}, {40, 10, 0}},
        // A limit of one still draws one sprite.
        {PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE, 1, {2}, {1}},
        {PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, 0, {3, 4}, {3, 4}},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " limit " + std::to_string(c.limit));
        std::vector<PARTICLEEMITTERRESOURCE*> emitters;
        for (size_t i = 0; i < c.live.size(); ++i) {
            PARTICLEEMITTERMASTER* t = Template(("limit" + std::to_string(k++)).c_str(), c.type, 40);
            t->SetParticleLimit(c.limit);
            // A z order of its own per case: the emitters of one case share a batch.
            emitters.push_back(Emitter(t, c.live[i], 0xff000000u | uint32_t(i + 1)));
            emitters.back()->SetZSort(10 + int32_t(&c - cases));
            // Emits again after the change of z order. The last case must draw 3 and 4 although 40
            // slots are free, so it holds only if that change dropped the first burst; without
            // this second one there would be nothing to draw.
            t->EmitParticles(*emitters.back(), 0.0f, c.live[i]);
            // The new particles need the colour again, because it is the tag that tells the
            // emitters apart in the shared vertex array: emitter i has i + 1 in the lowest byte.
            for (int32_t s = 0; s < emitters.back()->Capacity(); ++s)
                emitters.back()->current()[s].packedColor = 0xff000000u | uint32_t(i + 1);
        }
        PARTICLERENDERER* batch = emitters[0]->Batch();
        for (PARTICLEEMITTERRESOURCE* e : emitters)
            ASSERT_EQ(e->Batch(), batch);
        batch->Render();
        std::map<uint32_t, int32_t> byColour;
        const bool sprites = c.type == PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE;
        // Counts particles, not vertices: a sprite has one vertex, while a quad has four of the
        // same colour, so only every fourth is looked at.
        for (int32_t v = 0; v < batch->GetDrawCount(); ++v)
            ++byColour[sprites ? PARTICLERENDERER::PointSpriteVertices()[v].color
                               : PARTICLERENDERER::QuadVertices()[4 * v].color];
        // An emitter that drew nothing has no entry in the map; the lookup then creates one with
        // 0, which is what its row expects.
        for (size_t i = 0; i < c.drawn.size(); ++i)
            EXPECT_EQ(byColour[0xff000000u | uint32_t(i + 1)], c.drawn[i]) << "emitter " << i;
        for (PARTICLEEMITTERRESOURCE* e : emitters)
            e->Release();
    }
}

TEST_F(ParticleDraw, QuadCornersFollowTheLayout)
{
    // With the camera turned both ways, its right and up no longer lie along the world axes, so a
    // quad laid out on the wrong axes cannot match by luck.
    Turn(30.0f, -20.0f);
    const VECTOR3 up = camera->GetUpVector(), forward = camera->GetForwardVector();
    // The cross product is left at whatever length it has. The billboard row uses it as it is, and
    // the camera decal row normalizes it.
    const VECTOR3 right = VECTOR3::Cross(forward, up);
    const struct CASE {
        const char* what;
        int32_t type;
        bool follow;
        VECTOR3 motion; // position minus previous position
        VECTOR3 xAxis, zAxis; // where the corner's x and z go
    } cases[] = {
        {"billboard", PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, true, VECTOR3(), right, up},
        {"camera decal moving along the camera's right: not turned", PARTICLEEMITTERMASTER::PARTICLE_CAMERADECAL,
         true, right * 0.5f, right.GetNormalized(), up},
        {"camera decal moving along up: a quarter turn", PARTICLEEMITTERMASTER::PARTICLE_CAMERADECAL, true,
         up * 0.5f, VECTOR3(), VECTOR3()},
        {"decal without following: rows -X, Z, Y", PARTICLEEMITTERMASTER::PARTICLE_DECAL, false, VECTOR3(1, 0, 0),
         VECTOR3(-1, 0, 0), VECTOR3(0, 1, 0)},
        {"decal at rest: the emitter's x-z plane", PARTICLEEMITTERMASTER::PARTICLE_DECAL, true, VECTOR3(),
         VECTOR3(1, 0, 0), VECTOR3(0, 0, 1)},
        {"decal stretched along its motion along x", PARTICLEEMITTERMASTER::PARTICLE_DECAL, true, VECTOR3(2, 0, 0),
         VECTOR3(0, 1, 0), VECTOR3(1, 0, 0)},
    };
    int k = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        PARTICLEEMITTERMASTER* t = Template(("corners" + std::to_string(k++)).c_str(), c.type, 1);
        t->SetFollowSpeed(c.follow);
        PARTICLEEMITTERRESOURCE* e = Emitter(t, 1, 0x80402010u);
        ASSERT_NE(e, nullptr);
        PARTICLE& p = e->current()[0];
        p.position = VECTOR3(1, 2, 3);
        // The renderer takes the motion from the two positions, so the previous one is set back by
        // the wanted motion.
        e->previous()[0].position = p.position - c.motion;
        // Width and height differ, as do the cell's offsets and sizes in u and v, so a mix-up of
        // the two directions shows in the numbers.
        p.size[0] = 2.0f;
        p.size[1] = 1.0f;
        p.cell[0] = 0.25f;
        p.cell[1] = 0.5f;
        p.cellSize[0] = 0.25f;
        p.cellSize[1] = 0.5f;
        e->Batch()->Render();
        ASSERT_EQ(e->Batch()->GetDrawCount(), 1);
        const PARTICLEQUADVERTEX* v = PARTICLERENDERER::QuadVertices();
        // Each row is the corner's x and z in units of the size, then its u and v within the cell.
        // Both texture axes run against the corner axes: x = -0.5 has u = 1 and z = -0.5 has v =
        // 1.
        const float corners[4][4] = {{-0.5f, -0.5f, 1, 1}, {0.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 1, 0}, {0.5f, 0.5f, 0, 0}};
        VECTOR3 xAxis = c.xAxis, zAxis = c.zAxis;
        if (xAxis.IsZero()) {
            // Turned by atan2(1, 0) = 90 degrees about the forward axis.
            MATRIX4 facing, turn;
            facing.FromRows(right.GetNormalized(), forward, up);
            turn.RotationAxis(forward, 90.0f);
            MATRIX4::Multiply(facing, turn, facing);
            // After the turn, row 0 of the matrix is where the corner's x goes and row 2 where its
            // z goes, matching the order right, forward, up in which the rows were set.
            xAxis = VECTOR3(facing.At(0, 0), facing.At(0, 1), facing.At(0, 2));
            zAxis = VECTOR3(facing.At(2, 0), facing.At(2, 1), facing.At(2, 2));
            EXPECT_GT(std::fabs(VECTOR3::Dot(xAxis, up)), 0.99f) << "turned into the screen's vertical";
        }
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // For the billboard's corner 0 this is the position minus 1 * right minus 0.5 * up.
            const VECTOR3 want = p.position + xAxis * (corners[i][0] * 2.0f) + zAxis * (corners[i][1] * 1.0f);
            EXPECT_V3_NEAR(At(v[i]), want, 1e-4f);
            // The cell starts at 0.25 and is 0.25 wide, so u is 0.5 at corner 0 and 0.25 at corner
            // 1. In the same way v is 1.0 for the lower pair and 0.5 for the upper.
            EXPECT_FLOAT_EQ(v[i].u, corners[i][2] * 0.25f + 0.25f);
            EXPECT_FLOAT_EQ(v[i].v, corners[i][3] * 0.5f + 0.5f);
            EXPECT_EQ(v[i].color, 0x80402010u);
        }
        if (c.type == PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD) {
            // Size (2, 1): 2 along the right, 1 along up.
            EXPECT_NEAR((At(v[1]) - At(v[0])).Length(), 2.0f * right.Length(), 1e-4f);
            EXPECT_NEAR((At(v[2]) - At(v[0])).Length(), 1.0f, 1e-4f);
        }
        e->Release();
    }
}

TEST_F(ParticleDraw, ReflectionPassesMirrorQuadsNotSprites)
{
    RENDERPASS pass;
    pass.SetMode(RENDERPASS::MODE_REFLECTION);
    const struct {
        int32_t type;
        bool mirrored;
    } cases[] = {{PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, true}, {PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE, false}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PARTICLEEMITTERRESOURCE* e = Emitter(Template(("mirror" + std::to_string(k++)).c_str(), c.type, 1), 1);
        e->current()[0].position = VECTOR3(1, 2, 3);
        // A size of zero folds the quad onto its centre, so the y of any corner is the particle's
        // own and can be compared directly with 2 or -2.
        e->current()[0].size[0] = e->current()[0].size[1] = 0.0f;
        // The plain pass comes first and the reflecting one second on the same batch, so the
        // mirrored result cannot be left over from the first. The cast lets the braced list settle
        // on one pointer type.
        for (RENDERPASS* current : {static_cast<RENDERPASS*>(nullptr), &pass}) {
            renderer.SetCurrentPass(current);
            e->Batch()->Render();
            const float y = c.type == PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE
                                ? PARTICLERENDERER::PointSpriteVertices()[0].y
                                : PARTICLERENDERER::QuadVertices()[0].y;
            // The pass without a reflection actor mirrors through the ground plane.
            EXPECT_FLOAT_EQ(y, current && c.mirrored ? -2.0f : 2.0f);
        }
        renderer.SetCurrentPass(nullptr);
        e->Release();
    }
}

TEST_F(ParticleDraw, Reports)
{
    const struct CASE {
        const char* what;
        std::function<void()> run;
        const char* report;
        bool drawn;
    } cases[] = {
        {"a batch of no known type", [&] {
             // Type 9 matches no way of drawing, so the batch reports it and issues no draw
             // although it holds live particles.
             Emitter(Template("type9", 9, 4), 2)->Batch()->Render();
         }, "PARTICLERENDERER::Render> Technique not valid", false},
        {"quads without a material", [&] {
             PARTICLERENDERER batch;
             // The empty id leaves this batch without a material. The emitter is then listed in it
             // by hand, in addition to the batch its own template gave it.
             batch.Setup(PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, SAFEID(), 0);
             PARTICLEEMITTERRESOURCE* e = Emitter(Template("nomaterial", 2, 4), 2);
             PARTICLEBATCHITEM* item = batch.AddEmitter(4, e);
             batch.Render();
             // Taken off the list before the local batch goes out of scope.
             batch.RemoveEmitter(item);
         }, "PARTICLERENDERER::_RenderParticle> null shader", false},
        {"a quad item without an emitter", [&] {
             PARTICLEEMITTERRESOURCE* e = Emitter(Template("orphanquads", 2, 4), 2);
             // Adds an item with room but no emitter beside the real one. The batch must report
             // the empty item and still draw the real emitter's two particles, hence the expected
             // draw.
             PARTICLEBATCHITEM* item = e->Batch()->AddEmitter(4, nullptr);
             e->Batch()->Render();
             e->Batch()->RemoveEmitter(item);
         }, "PARTICLERENDERER::_RenderParticle>  - No particle emitter resource assigned to emitter!", true},
        {"a sprite item without an emitter", [&] {
             PARTICLEEMITTERRESOURCE* e = Emitter(Template("orphansprites", 0, 4), 2);
             PARTICLEBATCHITEM* item = e->Batch()->AddEmitter(4, nullptr);
             e->Batch()->Render();
             e->Batch()->RemoveEmitter(item);
         }, "PARTICLERENDERER::_RenderPointSprite - No particle emitter resource assigned to emitter!", true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        errors.Take();
        g_log->Clear();
        c.run();
        const std::vector<std::string> messages = errors.Take();
        // Looks for the message among all that were reported, so others that come with it do not
        // matter.
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.report), messages.end());
        EXPECT_EQ(!Calls({"DrawIndexedPrimitiveUP", "DrawPrimitiveUP"}).empty(), c.drawn);
    }
}

// The emitter list's check: a link, a capacity or a circle made by hand is named and the list is
// whole again once undone; the test build stops at the next change with a break.
TEST_F(ParticleDraw, ValidateFindsTheEmitterListBroken)
{
    PARTICLERENDERER batch;
    PARTICLEBATCHITEM* a = batch.AddEmitter(4, nullptr);
    PARTICLEBATCHITEM* b = batch.AddEmitter(8, nullptr);
    PARTICLEBATCHITEM* c = batch.AddEmitter(16, nullptr);
    // The stray item already links back to c. When c->next is pointed at it the back links still
    // agree, and the check that fails is the one on the number of items.
    PARTICLEBATCHITEM stray{1, nullptr, c, nullptr};
    const char* why = nullptr;
    ASSERT_TRUE(batch.Validate(&why)) << why;
    struct CASE {
        const char* why;
        std::function<void()> brk, mend;
    };
    // Each entry breaks one rule and then undoes it. The capacities add up to 4 + 8 + 16 = 28;
    // changing 8 to 9 makes the items sum to 29 while the kept total stays at 28.
    const CASE cases[] = {
        {"an item's back link is not the item before it", [&] { b->prev = c; }, [&] { b->prev = a; }},
        {"an item's back link is not the item before it", [&] { a->prev = c; }, [&] { a->prev = nullptr; }},
        {"more items listed than the emitter count", [&] { c->next = &stray; }, [&] { c->next = nullptr; }},
        {"the list does not end at its last item", [&] { b->next = nullptr; }, [&] { b->next = c; }},
        {"the items' capacities do not add up to the total", [&] { b->capacity = 9; }, [&] { b->capacity = 8; }},
    };
    for (const CASE& k : cases) {
        k.brk();
        EXPECT_FALSE(batch.Validate(&why)) << k.why;
        EXPECT_STREQ(why, k.why);
        // Mended before the next entry, so that each message is caused by one fault alone.
        k.mend();
        EXPECT_TRUE(batch.Validate(&why)) << why;
    }
    // Taking out the middle item has to join a and c in both directions, and the total drops from
    // 28 to 20.
    batch.RemoveEmitter(b);
    EXPECT_TRUE(batch.Validate(&why)) << why;
    EXPECT_EQ(batch.GetTotalCapacity(), 20);
    // The break at a change exists only where asserts are compiled in, so other builds leave this
    // part out.
    if (VSK_ASSERTS_ON) {
        // In this style the child process runs the test binary afresh up to the death statement.
        // The capacity is spoiled in the child only, so the list here stays whole.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(
            {
                c->capacity = 1;
                batch.AddEmitter(2, nullptr);
            },
            "a particle batch's emitter list is broken after an add");
    }
}

TEST_F(ParticleDraw, PointSpritesCarryPositionColourAndBothSizes)
{
    PARTICLEEMITTERMASTER* t = Template("sprites", PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE, 3);
    t->SetRelative(true);
    PARTICLEEMITTERRESOURCE* e = Emitter(t, 2, 0xff112233u);
    // The emitter moves while the particle's own position stays (1, 2, 3), so a vertex at x = 10 +
    // 1 = 11 shows that the offset is added when drawing.
    e->SetPosition(VECTOR3(10, 0, 0));
    e->current()[0].position = VECTOR3(1, 2, 3);
    e->current()[0].size[0] = 8.0f;
    e->current()[0].size[1] = 4.0f;
    e->Batch()->Render();
    ASSERT_EQ(e->Batch()->GetDrawCount(), 2);
    // Slots are walked from the last: slot 0 is the second vertex.
    const POINTSPRITEVERTEX& v = PARTICLERENDERER::PointSpriteVertices()[1];
    EXPECT_EQ(VECTOR3(v.x, v.y, v.z), VECTOR3(11, 2, 3)) << "a Relative template's particles follow the emitter";
    EXPECT_EQ(v.color, 0xff112233u);
    EXPECT_EQ(v.sizeX, 8.0f);
    EXPECT_EQ(v.sizeY, 4.0f);
}

TEST_F(ParticleDraw, AtMostAHundredForceFieldsAreTaken)
{
    struct PUSH : PHYSICFIELDSOURCE {
        VECTOR3 GetForceAt(const VECTOR3&, float) const override { return VECTOR3(1, 0, 0); }
    };
    PHYSICMANAGER physics;
    // Sized once up front, so the addresses handed to the physics manager stay valid.
    std::vector<PUSH> pushes(150);
    for (size_t i = 0; i < pushes.size(); ++i) {
        // Puts 50 nulls among the 150 real fields, the first of them at the very front. They must
        // be passed over without using up any of the hundred places.
        if (i % 3 == 0)
            physics.AddPhysicField(nullptr);
        physics.AddPhysicField(&pushes[i]);
    }
    particles->Update();
    ASSERT_EQ(particles->FieldCount(), 100);
    // The fields taken are the first hundred real ones in the order they were added, so pushes 100
    // to 149 are the ones left out.
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_EQ(particles->Fields()[i], &pushes[size_t(i)]) << i;
    errors.Take();
}

// A level's load sets aside the records of 16 copies of each template: the copies its first fight
// builds then cut no run from the pools (a cut run is a fresh page to fault in a frame of play),
// whatever their draw. Templates of one capacity share what is set aside for both; a reload sets
// aside nothing more; a template over the limit gets nothing (its copies cut their five runs).
TEST_F(ParticleDraw, CopiesOfALoadedLevelTakeTheRecordsSetAsideAtItsLoad)
{
    constexpr int32_t kCopies = PARTICLEEMITTERMANAGER::kCopiesSetAside;
    // Seven records over the limit for setting aside, so this template has to be passed over.
    constexpr int32_t kHuge = PARTICLEEMITTERMANAGER::kMaxRecordsSetAside + 7;
    PARTICLEEMITTERMASTER* sparks = Template("sparks", PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, 37);
    PARTICLEEMITTERMASTER* dust = Template("dust", PARTICLEEMITTERMASTER::PARTICLE_DECAL, 37);
    PARTICLEEMITTERMASTER* wisps = Template("wisps", PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE, 53);
    PARTICLEEMITTERMASTER* huge = Template("huge", PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, kHuge);
    particles->SetAsideRecords(kCopies);
    // The total counts runs over the whole process, so the test compares against this reading and
    // not against fixed numbers.
    const size_t setAside = POOLREGISTRY::RunsCutTotal();
    particles->SetAsideRecords(kCopies);
    EXPECT_EQ(POOLREGISTRY::RunsCutTotal(), setAside) << "a second load keeps what the first set aside";
    EXPECT_EQ(particles->RecordPool()->KeptRuns(size_t(kHuge)), 0u);

    // Builds 16 copies of three templates, 48 in all: 32 with 37 records and 16 with 53. None is
    // released in the loop, so a later copy cannot get by on the runs of an earlier one.
    for (int32_t i = 0; i < kCopies; ++i)
        for (PARTICLEEMITTERMASTER* t : {sparks, dust, wisps}) {
            // The number of live particles goes round 1, 2, 3, so the runs are shown to be usable
            // and not merely handed out.
            PARTICLEEMITTERRESOURCE* c = Emitter(t, 1 + i % 3);
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(c->Built());
            ASSERT_EQ(c->LiveCount(), 1 + i % 3);
        }
    EXPECT_EQ(POOLREGISTRY::RunsCutTotal(), setAside) << "the set-aside runs served every copy";
    ASSERT_NE(Emitter(sparks, 1), nullptr);
    EXPECT_EQ(POOLREGISTRY::RunsCutTotal(), setAside + 5) << "a copy past them cuts its five runs";
    ASSERT_NE(Emitter(huge, 1), nullptr);
    // Five runs for the seventeenth copy of sparks and five more for the huge one, which never had
    // any set aside.
    EXPECT_EQ(POOLREGISTRY::RunsCutTotal(), setAside + 10);
    errors.Take();
}

} // namespace
