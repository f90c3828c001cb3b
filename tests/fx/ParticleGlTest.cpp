// Particles drawn by the Direct3D 9 renderer on the OpenGL back end into a 64 x 64 frame with a
// test material whose programs output the vertex colour: four camera-facing squares emitted
// from the vertices of a test source, and one point sprite sized by its program. The frame is
// saved as PNG and read back through ImageMagick; the squares' places come from GLM projecting
// their corners with the renderer's own view and projection. Label gl: runs under xvfb-run.
#include "../platform/MagickRgb.h"
#include "../render/FlatMaterialGlFixture.h"

#include "core/objects/RunnerRegistry.h"
#include "fx/FxKinds.h"
#include "fx/particles/ParticleEmitterManager.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "fx/particles/ParticleRenderer.h"
#include "fx/particles/ParticleSource.h"
#include "render/RenderKinds.h"
#include "Scene/Camera.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vossik;

using gltest::FLATMATERIAL;
using gltest::kConvert;

// The bytes are alpha 255, red 32, green 64 and blue 96. The squares test unpacks the same
// constant to recognise background pixels, and its red lies 223 steps from the particles' 255, so
// a tolerance of 1 cannot mix the two up.
constexpr D3DCOLOR kClear = 0xFF204060;

// Point sprites carry their sizes where quads carry texture coordinates.
const char kSpriteVertexProgram[] = "#version 330 core\n"
                                    "uniform mat4 g_matWorldViewProjection;\n"
                                    "in vec4 POSITION;\n"
                                    "in vec4 COLOR0;\n"
                                    "in vec4 TEXCOORD0;\n"
                                    "out vec4 colour;\n"
                                    "void Main() { gl_Position = POSITION * g_matWorldViewProjection;"
                                    " gl_PointSize = TEXCOORD0.x; colour = COLOR0; }\n";

// The points are the corners of a 2 x 2 square in the plane z = 0. Neighbours are 2 units apart
// while the squares drawn on them are 0.5 wide, so 1.5 units of background stay between squares
// for the outside probes to hit.
class FOURPOINTS : public PARTICLESOURCE {
public:
    int GetVertexCount() override { return 4; }
    int GetVertices(VECTOR3* positions, VECTOR2* uvs, int capacity) override
    {
        const VECTOR3 points[4] = {VECTOR3(-1, -1, 0), VECTOR3(1, -1, 0), VECTOR3(-1, 1, 0), VECTOR3(1, 1, 0)};
        // A caller with less room gets only the first points, and the return value tells it how
        // many entries were written. The uvs array is left untouched.
        const int n = std::min(capacity, 4);
        for (int i = 0; i < n; ++i)
            positions[i] = points[i];
        return n;
    }
    // The source's own space is taken as the parent space, so the points reach the emitter
    // unchanged.
    VECTOR3 SourceToParent(const VECTOR3& point) const override { return point; }
};

class PARTICLEGLTEST : public gltest::FLATGLTEST {
protected:
    void SetUp() override
    {
        // A function-local static runs its initialiser once per process, so the kinds are
        // registered a single time however many tests use the fixture. It comes before the base
        // SetUp, so the kinds are known by the time anything there needs them.
        static const bool registered = [] {
            InstallRenderKinds();
            InstallFxKinds();
            LoadRunnersInformation();
            return true;
        }();
        (void)registered;
        FLATGLTEST::SetUp();
    }
    void AddKinds() override
    {
        particles = new PARTICLEEMITTERMANAGER();
        registry->AddManager(particles, "PARTICLEEMITTER", 0x02);
    }
    // Dropping the registry also destroys the particle manager, so the particles pointer must not
    // be used after this.
    void UnloadKinds() override { registry.reset(); }
    // Makes a template and then asks the registry for a copy of it by id. Each random range has
    // equal ends and both birth colours are the same red, so whatever is drawn from them the
    // particle is red, of the given size, and has neither speed nor gravity to move it from its
    // birthplace.
    PARTICLEEMITTERRESOURCE* Emitter(const char* name, int32_t type, const char* material, float size)
    {
        auto* t = dynamic_cast<PARTICLEEMITTERMASTER*>(particles->CreateAndAddMaster(name));
        t->SetParticleType(type);
        t->SetShader(LITESTRING(material));
        t->SetMaxParticles(4);
        t->SetAutoEnabled(false);
        t->SetLifeRange(VECTOR2(10, 10));
        t->SetBirthSizeRange(VECTOR2(size, size));
        t->SetBirthColorStart(RGB(255, 0, 0));
        t->SetBirthColorEnd(RGB(255, 0, 0));
        t->SetBirthSpeedRange(VECTOR2(0, 0));
        t->SetGravity(VECTOR3());
        auto* c = dynamic_cast<PARTICLEEMITTERRESOURCE*>(registry->GetResourceById(t->id));
        // Discards this one report; left in the log it would fail the tests' closing check that
        // nothing was reported.
        errors.Forget("(bad precaching!!)");
        // A failed lookup comes back as null, which both tests assert against before they use the
        // emitter.
        if (c)
            c->SetActive(true);
        return c;
    }
    // Draws the batch into a cleared frame and reads it back as RGB rows.
    bool Frame(PARTICLERENDERER* batch, const char* file, std::vector<uint8_t>* rgb)
    {
        CAMERA* camera = renderer.GetMainCamera();
        camera->SetPos(VECTOR3(0, 0, -5));
        // The matrices must be rebuilt after the move and before the draw, since Project later
        // reads the renderer's matrices and has to see the ones the batch was drawn with.
        camera->UpdateMatrices(true);
        renderer.SetCullMode(0);
        EXPECT_EQ(g_D3DDevice->BeginScene(), D3D_OK);
        // Depth is cleared to the far value 1.0 along with the colour, so nothing left from an
        // earlier frame can hide the particles.
        EXPECT_EQ(g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
        batch->Render();
        EXPECT_EQ(g_D3DDevice->EndScene(), D3D_OK);
        std::vector<uint8_t> shown;
        uint32_t w = 0, h = 0;
        IDirect3DSurface9* back = nullptr;
        if (g_D3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK)
            return false;
        const HRESULT read = GlReadSurface(g_D3DDevice, back, &shown, &w, &h);
        // GetBackBuffer adds a reference to the surface. It is given back here, ahead of the
        // checks that may return early.
        back->Release();
        const std::string png = std::string(VOSSIK_BINARY_DIR) + "/tests/" + file;
        // The size must match exactly because the callers index the rows with kSide. The
        // conditions run left to right, so no PNG is written from a failed or wrongly sized read.
        if (read != D3D_OK || w != kSide || h != kSide || !WriteBgraPng(png, shown, w, h))
            return false;
        return gltest::MagickRgb(png, kSide, kSide, rgb);
    }
    // Pixel position of a world point through the view and projection the batch drew with.
    glm::vec2 Project(const VECTOR3& p) const
    {
        glm::mat4 view, projection;
        // A row-major matrix meant for row vectors and a GLM column-major matrix meant for column
        // vectors hold the same 16 floats in the same order, so a plain copy needs no transpose.
        // That is also why the product below reads projection * view * point.
        std::memcpy(glm::value_ptr(view), &renderer.viewMatrix, sizeof(float) * 16);
        std::memcpy(glm::value_ptr(projection), &renderer.projectionMatrix, sizeof(float) * 16);
        const glm::vec4 clip = projection * view * glm::vec4(p.x, p.y, p.z, 1.0f);
        // Divides by w and maps -1..1 onto 0..64, flipping y because image row 0 is at the top.
        // The point (0, 0) after the divide lands on pixel (32, 32), and (0.5, 0.5) on (48, 16).
        return glm::vec2((clip.x / clip.w + 1.0f) / 2.0f * float(kSide), (1.0f - clip.y / clip.w) / 2.0f * float(kSide));
    }

    PARTICLEEMITTERMANAGER* particles = nullptr; // owned by the registry
};

// Compares each channel on its own, limits included: with a tolerance of 1, a red of 254 passes
// for 255 and 253 does not. The bytes widen to int first, so the difference may go negative before
// abs.
bool Near(const uint8_t* p, int r, int g, int b, int tolerance)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

TEST_F(PARTICLEGLTEST, BillboardsEmittedFromFourVerticesAreRedSquares)
{
    // Frame reads its PNG through this program, so without it the test is skipped rather than
    // failed.
    if (::access(kConvert, X_OK) != 0)
        GTEST_SKIP() << kConvert << " is not installed";
    // Empties the log of whatever the set-up reported, so that the check at the end sees this
    // test's messages alone.
    errors.Take();
    VertexColourMaterial("quadcolour");
    PARTICLEEMITTERRESOURCE* e = Emitter("squares", PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD, "quadcolour", 0.5f);
    ASSERT_NE(e, nullptr);
    FOURPOINTS source;
    ASSERT_TRUE(e->EmitFrom(&source));
    ASSERT_EQ(e->LiveCount(), 4);
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(Frame(e->Batch(), "particle_squares.png", &rgb));
    // Three bytes a pixel, rows from the top: pixel (2, 1) starts at byte (64 + 2) * 3 = 198.
    const auto at = [&](int x, int y) { return rgb.data() + (size_t(y) * kSide + size_t(x)) * 3; };
    const int cr = int(kClear >> 16 & 0xFF), cg = int(kClear >> 8 & 0xFF), cb = int(kClear & 0xFF);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The centre is read from the live particle and not from the source's table, so the test
        // does not depend on which vertex went to which slot.
        const VECTOR3 centre = e->current()[i].position;
        // The square's corners at +-0.25 along x and y: it faces the camera on the z axis.
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (float dx : {-0.25f, 0.25f})
            for (float dy : {-0.25f, 0.25f}) {
                const glm::vec2 p = Project(centre + VECTOR3(dx, dy, 0));
                left = std::min(left, p.x);
                right = std::max(right, p.x);
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
        // Guards the probes below: half a unit must cover more than 4 pixels, which also makes the
        // 1.5 unit gap to the next square more than 12 pixels, well beyond the few pixels the
        // probes step out.
        ASSERT_GT(right - left, 4.0f);
        const glm::vec2 middle = Project(centre);
        const uint8_t* m = at(int(middle.x), int(middle.y));
        EXPECT_TRUE(Near(m, 255, 0, 0, 1)) << int(m[0]) << ", " << int(m[1]) << ", " << int(m[2]);
        // One probe beyond each side, with a margin for how edges are rounded. A square from x =
        // 20.4 to 26.2 is probed at 20 - 3 = 17 and 27 + 2 = 29.
        const int outside[4][2] = {{int(left) - 3, int(middle.y)}, {int(std::ceil(right)) + 2, int(middle.y)},
                                   {int(middle.x), int(top) - 3}, {int(middle.x), int(std::ceil(bottom)) + 2}};
        for (const auto& o : outside) {
            // A probe outside the frame is passed over, as at() does no range check of its own.
            if (o[0] < 0 || o[1] < 0 || o[0] >= int(kSide) || o[1] >= int(kSide))
                continue;
            const uint8_t* p = at(o[0], o[1]);
            EXPECT_TRUE(Near(p, cr, cg, cb, 1)) << o[0] << ", " << o[1] << ": " << int(p[0]) << ", " << int(p[1]);
        }
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

TEST_F(PARTICLEGLTEST, PointSpriteCoversItsSizeInPixels)
{
    if (::access(kConvert, X_OK) != 0)
        GTEST_SKIP() << kConvert << " is not installed";
    errors.Take();
    VertexColourMaterial("spritecolour", kSpriteVertexProgram);
    PARTICLEEMITTERRESOURCE* e = Emitter("sprite", PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE, "spritecolour", 8.0f);
    ASSERT_NE(e, nullptr);
    e->Template()->EmitParticles(*e, 0.0f, 1);
    ASSERT_EQ(e->LiveCount(), 1);
    // At the origin the sprite sits in the middle of the frame, so all 8 pixels of its width and
    // height are inside and can be counted.
    e->current()[0].position = VECTOR3();
    e->current()[0].size[1] = 3.0f; // only the recorded vertex shows the second size
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(Frame(e->Batch(), "particle_sprite.png", &rgb));
    // The bounds start inside out. If no pixel is red the width comes to -1 - 64 + 1 = -64, and
    // the size checks fail instead of passing by chance.
    int left = int(kSide), right = -1, top = int(kSide), bottom = -1, count = 0;
    for (int y = 0; y < int(kSide); ++y)
        for (int x = 0; x < int(kSide); ++x)
            if (Near(rgb.data() + (size_t(y) * kSide + size_t(x)) * 3, 255, 0, 0, 1)) {
                ++count;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_NEAR(right - left + 1, 8, 1);
    EXPECT_NEAR(bottom - top + 1, 8, 1);
    // The number of red pixels equals the area of their bounding box only when the box has no
    // holes: an 8 x 8 sprite must give 64.
    EXPECT_EQ(count, (right - left + 1) * (bottom - top + 1)) << "a filled square";
    EXPECT_EQ(PARTICLERENDERER::PointSpriteVertices()[0].sizeY, 3.0f);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{});
}

} // namespace
