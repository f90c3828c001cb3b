// Shadow-map cameras against GLM's left-handed builders and their casters' mask, and the
// frame's shadow-map drawing on the recording device.
#include "ShadowTestFixture.h"
#include "GivenTexture.h"
#include "../ShellCommand.h"

#include "core/interfaces/IResources.h"
#include "Scene/Camera.h"
#include "math/Matrix4.h"
#include "render/textures/TextureBase.h"
#include "render/textures/TextureManager.h"
#include "render/dx9/PassCallbacksDX9.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

using namespace vossik;
using namespace dx9test;

namespace {

glm::vec3 G(const VECTOR3& v) { return glm::vec3(v.x, v.y, v.z); }

// Our row-vector m_ij is GLM's column-vector m[i][j].
float Difference(const MATRIX4& ours, const glm::mat4& g)
{
    // The result is the largest absolute difference over the 16 elements, so one tolerance bounds
    // each of them. No transpose is needed, as element 4 * i + j already pairs with g[i][j].
    float d = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            d = std::max(d, std::fabs(ours.m[4 * i + j] - g[i][j]));
    return d;
}

// Exact equality without a tolerance, for matrices that must have been left alone or copied as
// they are.
bool Same(const MATRIX4& a, const MATRIX4& b) { return std::equal(a.m, a.m + 16, b.m); }

// The angle is in degrees, and callers pass an axis of length one.
QUATERNION Turn(const VECTOR3& axis, float degrees)
{
    MATRIX4 m;
    m.RotationAxis(axis, degrees);
    return QUATERNION::FromMatrix(m);
}

// Supplies a current shadow light and objects that pass its caster test. The light has pass mask 2
// and frame bit 4; Caster meets the first and GatherCasters the second. A test places its casters,
// gathers them into the render list and then updates the camera, which reads both the list and the
// current light.
class SHADOWCAMERATEST : public SHADOWTEST {
protected:
    // A shadow-casting light of the type made current, with pass mask 2 and frame bit 4.
    LIGHTRESOURCE* Current(int32_t type)
    {
        LIGHTMASTER* m = Template(type);
        m->SetCastShadows(true);
        m->SetRenderPassMask(2);
        LIGHTRESOURCE* l = Light(m);
        // The bit is set by hand because these tests do not run the frame's light selection, which
        // would otherwise hand it out.
        l->frameBit = 1u << 2;
        renderer.SetCurrentShadowLight(l);
        return l;
    }
    // A caster of the current light: pass mask and frame bit met.
    CASTEROBJECT* Caster(const VECTOR3& c, float h = 0.1f)
    {
        CASTEROBJECT* o = Object(c, h);
        o->renderMask = 2;
        return o;
    }
    // Adds the light's frame bit to the bits each object already has. An object placed after this
    // call is not covered by it.
    void GatherCasters()
    {
        Gather();
        for (auto& o : objects)
            o->lightBits |= 1u << 2;
    }
    static std::vector<uint32_t> MaskBits(const CAMERA& c, uint32_t n)
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n; ++i)
            if (c.IsMaskBitSet(i))
                out.push_back(i);
        return out;
    }
};

TEST_F(SHADOWCAMERATEST, SpotCameraIsTheSquareWholeFieldFrustumOfGlm)
{
    CAMERA* c = Current(LIGHTMASTER::SPOT)->ShadowCamera();
    // The camera type decides which builder UpdateMatrices runs, so it is set before the update.
    c->cameraType = CAMERA::SPOT;
    c->SetPos(VECTOR3(3.0f, 4.0f, -2.0f));
    c->SetAng(Turn(VECTOR3(0.3f, 1.0f, 0.2f).GetNormalized(), 37.0f));
    c->SetFov(90.0f);
    c->SetNearClipping(0.5f);
    c->SetFarClipping(40.0f);
    c->UpdateMatrices(true);
    // GLM takes the full vertical angle in radians, so the camera's 90 degrees become 1.5707964.
    // The aspect ratio of 1 is that of a square map.
    const glm::mat4 P = glm::perspectiveLH_ZO(1.5707964f, 1.0f, 0.5f, 40.0f);
    const glm::mat4 V = glm::lookAtLH(G(c->position), G(c->position + c->forward), G(c->up));
    EXPECT_LE(Difference(c->projection, P), 1e-6f);
    EXPECT_LE(Difference(c->view, V), 1e-5f);
    // With column vectors GLM writes P * V for what row vectors write as view times projection;
    // the elements then agree in place.
    EXPECT_LE(Difference(c->viewProjection, P * V), 1e-5f);
    EXPECT_EQ(c->volume.kind, VIEWVOLUME::kPerspective);
    EXPECT_FALSE(c->viewStale || c->projectionStale || c->volumeStale);
}

// Object i is render-list entry i: the mask carries each object's own verdict, by kind.
TEST_F(SHADOWCAMERATEST, MaskBitsFollowTheListIndexAndTheCasterTest)
{
    struct ROW {
        const char* name;
        VECTOR3 at;
        std::function<void(RENDEROBJECT&)> change;
        bool spot, box, casters;
    };
    // The first five rows test the caster conditions, which hold for all three kinds. The rest
    // test the volume: the box covers x from -4 to 4 and z from 0 to 10, so objects at z = -5 or x
    // = 30 fall outside it, while the OSM kind takes casters wherever they are. An object without
    // bounds cannot be tested against a volume and is taken.
    const ROW rows[] = {
        {"inside", {0, 0, 5}, [](RENDEROBJECT&) {}, true, true, true},
        {"not queued", {0, 0, 5}, [](RENDEROBJECT& o) { o.flags &= ~RENDEROBJECT::kQueued; }, false, false, false},
        {"render mask apart", {0, 0, 5}, [](RENDEROBJECT& o) { o.renderMask = 1; }, false, false, false},
        {"excluded", {0, 0, 5}, [](RENDEROBJECT& o) { o.excludeMask = 6; }, false, false, false},
        {"light does not reach", {0, 0, 5}, [](RENDEROBJECT& o) { o.lightBits = 3; }, false, false, false},
        {"behind", {0, 0, -5}, [](RENDEROBJECT&) {}, false, false, true},
        {"behind without bounds", {0, 0, -5}, [](RENDEROBJECT& o) { o.flags &= ~RENDEROBJECT::kHasBounds; }, true,
         true, true},
        {"beside the region", {30, 0, 1}, [](RENDEROBJECT&) {}, false, false, true},
    };
    for (const ROW& row : rows)
        Caster(row.at);
    GatherCasters();
    // The changes come after GatherCasters, which would otherwise add frame bit 4 to the row with
    // light bits 3 and let the light reach it again.
    for (size_t i = 0; i < std::size(rows); ++i)
        rows[i].change(*objects[i]);

    LIGHTRESOURCE* light = Current(LIGHTMASTER::SPOT);
    CAMERA* c = light->ShadowCamera();
    c->SetNearClipping(0.5f);
    c->SetFarClipping(20.0f);
    c->SetFov(90.0f);
    for (int kind : {CAMERA::SPOT, CAMERA::OSBBSM, CAMERA::OSM}) {
        c->cameraType = kind;
        c->regionCentre = VECTOR3(0.0f, 0.0f, 5.0f);
        c->regionSize = VECTOR3(8.0f, 8.0f, 10.0f);
        for (uint32_t i = 0; i < 16; ++i)
            c->SetMaskBit(i); // stale bits: every build starts from the fill
        c->UpdateMatrices(true);
        // The list is the same for the three kinds, so a differing verdict can come only from the
        // camera type.
        for (size_t i = 0; i < std::size(rows); ++i) {
            const bool expected = kind == CAMERA::SPOT ? rows[i].spot : kind == CAMERA::OSBBSM ? rows[i].box
                                                                                              : rows[i].casters;
            EXPECT_EQ(c->IsMaskBitSet(uint32_t(i)), expected) << rows[i].name << " kind " << kind;
        }
        EXPECT_FALSE(c->IsMaskBitSet(uint32_t(std::size(rows)))) << "past the list";
    }
    // No object has an index this high, so only the fill can set the last bit. A fill of 0xFF sets
    // all eight bits of a byte.
    c->maskFill = 0xFF;
    c->UpdateMatrices(true);
    EXPECT_TRUE(c->IsMaskBitSet(CAMERA::kMaskBits - 1)) << "the fill reaches the last bit";
}

TEST_F(SHADOWCAMERATEST, CubeFaceTakesCastersInItsHalfDepthBox)
{
    // With a far distance of 10 the box runs from 0 to 5 forward and 10 to each side, and the
    // casters reach 0.1 from their centres. (9, 0, 4) is taken although a right-angled frustum
    // would be only 4 wide there; at 6 forward the near side is 5.9, and at 10.5 up the lower side
    // is 10.4, both outside.
    struct ROW {
        VECTOR3 local; // right, up, forward of the camera
        bool taken;
    } rows[] = {
        {{9, 0, 4}, true}, {{0, 0, 6}, false}, {{0, 0, -2}, false}, {{-9.5f, 9.5f, 0.5f}, true}, {{0, 10.5f, 1}, false},
    };
    LIGHTRESOURCE* light = Current(LIGHTMASTER::POINT);
    CAMERA* c = light->ShadowCamera();
    c->cameraType = CAMERA::CUBE;
    c->SetPos(VECTOR3(5.0f, -1.0f, 2.0f));
    // A cube face looks along an axis, so its turned box stays axis-aligned: here -x, up +y.
    MATRIX4 face;
    face.FromForwardUp(VECTOR3(0.0f, 1.0f, 0.0f), VECTOR3(-1.0f, 0.0f, 0.0f));
    c->SetAng(QUATERNION::FromMatrix(face));
    c->SetFarClipping(10.0f);
    // The axes are read back from the camera, so the rows are placed in its own frame, whatever
    // way the face is turned.
    const VECTOR3 right = c->GetRightVector(), up = c->GetUpVector(), forward = c->GetForwardVector();
    for (const ROW& row : rows)
        Caster(c->position + right * row.local.x + up * row.local.y + forward * row.local.z);
    GatherCasters();
    c->UpdateMatrices(true);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(c->IsMaskBitSet(uint32_t(i)), rows[i].taken) << i;
    // The test sets neither a near distance nor a field: a cube face is expected to have 0.1 and a
    // right angle.
    const glm::mat4 P = glm::perspectiveLH_ZO(1.5707964f, 1.0f, 0.1f, 10.0f);
    EXPECT_LE(Difference(c->projection, P), 1e-6f);
    EXPECT_FLOAT_EQ(c->fovY, 1.5707964f);
}

TEST_F(SHADOWCAMERATEST, RegionBoxFitsTheReportedRegion)
{
    CAMERA* c = Current(LIGHTMASTER::DIRECTIONAL)->ShadowCamera();
    c->cameraType = CAMERA::OSBBSM;
    c->SetPos(VECTOR3(100.0f, 50.0f, 0.0f)); // the region, not the position, places the box
    c->regionCentre = VECTOR3(1.0f, 2.0f, 3.0f);
    c->regionSize = VECTOR3(8.0f, 4.0f, 2.0f);
    c->UpdateMatrices(true);
    // The width is the region's x size, and the aspect ratio is height over width, 4 / 8 = 0.5.
    // The depth runs from 0 to the z size of 2, so the eye lies half a depth before the centre, at
    // z = 3 - 1 = 2.
    EXPECT_FLOAT_EQ(c->GetOrthoBoxWidth(), 8.0f);
    EXPECT_FLOAT_EQ(c->GetAspectRatio(), 0.5f);
    EXPECT_FLOAT_EQ(c->GetNearClipping(), 0.0f);
    EXPECT_FLOAT_EQ(c->GetFarClipping(), 2.0f);
    EXPECT_NEAR((c->boxEye - VECTOR3(1.0f, 2.0f, 2.0f)).Length(), 0.0f, 1e-6f);
    const glm::mat4 V = glm::lookAtLH(glm::vec3(1, 2, 2), glm::vec3(1, 2, 3), glm::vec3(0, 1, 0));
    // The region's 8 by 4 face becomes 4 to each side and 2 up and down, centred on the line of
    // sight.
    const glm::mat4 P = glm::orthoLH_ZO(-4.0f, 4.0f, -2.0f, 2.0f, 0.0f, 2.0f);
    EXPECT_LE(Difference(c->viewProjection, P * V), 1e-6f);
    EXPECT_EQ(c->volume.kind, VIEWVOLUME::kOrthographic);
    ASSERT_EQ(c->regionPoints.points.size(), 8u);
}

TEST_F(SHADOWCAMERATEST, CasterBoxCropsTheCastersToTheWholeMap)
{
    CAMERA* c = Current(LIGHTMASTER::DIRECTIONAL)->ShadowCamera();
    c->cameraType = CAMERA::OSM;
    c->SetAng(Turn(VECTOR3(1.0f, 0.0f, 0.2f).GetNormalized(), 50.0f));
    c->UpdateMatrices(true);
    // An orthographic scale is 2 over the extent, so a scale of 2 means a box one unit wide. That
    // is the fallback when there are no casters to fit, and it avoids dividing by an empty extent.
    EXPECT_FLOAT_EQ(c->projection.At(0, 0), 2.0f) << "no casters";
    EXPECT_FLOAT_EQ(c->projection.At(1, 1), 2.0f);

    const VECTOR3 centres[] = {{-4, 0, 3}, {5, 2, -1}, {0, 7, 8}, {1, -3, 0}};
    for (const VECTOR3& p : centres)
        Caster(p, 0.7f);
    GatherCasters();
    c->UpdateMatrices(true);
    // The bounds start inverted, so the first corner replaces both ends. All corners of all
    // casters go through the finished product, since the light is turned and any corner may be the
    // outermost.
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (const auto& o : objects)
        for (const VECTOR3& corner : o->bounds.corners) {
            VECTOR3 p;
            MATRIX4::TransformCoord(p, corner, c->viewProjection);
            lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
            lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
        }
    // Touching -1 and 1 on both axes means that the crop neither cuts off a caster nor leaves part
    // of the map unused.
    for (int a = 0; a < 2; ++a) {
        EXPECT_NEAR(lo[a], -1.0f, 1e-5f) << a;
        EXPECT_NEAR(hi[a], 1.0f, 1e-5f) << a;
    }
    EXPECT_EQ(MaskBits(*c, 8), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_F(SHADOWCAMERATEST, WithoutAShadowLightOnlyTheCubeMovesAndNoMaskChanges)
{
    const struct {
        int kind;
        bool viewChanges;
    } rows[] = {{CAMERA::SPOT, false}, {CAMERA::OSBBSM, false}, {CAMERA::OSM, false}, {CAMERA::CUBE, true}};
    Caster(VECTOR3(0.0f, 0.0f, 3.0f));
    GatherCasters();
    for (const auto& row : rows) {
        // This camera belongs to no light and none is current, so the builders that need a shadow
        // light must return before they write anything.
        CAMERA c;
        c.cameraType = row.kind;
        c.SetPos(VECTOR3(1.0f, 2.0f, 3.0f));
        MATRIX4 sentinel;
        sentinel.SetRow(3, 7.0f, 8.0f, 9.0f, 1.0f);
        c.view = c.projection = sentinel;
        // Bit 5 has to survive. With a light present the update starts the mask from the fill, so
        // a cleared bit here would mean that the mask was rebuilt.
        c.SetMaskBit(5);
        c.UpdateMatrices(true);
        EXPECT_EQ(!Same(c.view, sentinel), row.viewChanges) << row.kind;
        if (!row.viewChanges) {
            EXPECT_TRUE(Same(c.projection, sentinel)) << row.kind;
        }
        EXPECT_EQ(MaskBits(c, 16), std::vector<uint32_t>{5}) << row.kind;
    }
}

TEST_F(SHADOWCAMERATEST, PerspectiveMapSlidesBackExactlyWhenTheDepthRangeIsShallow)
{
    const struct {
        float zn, zf;
        bool slides;
    } rows[] = {{1.0f, 3.0f, true}, {1.0f, 2.0f, false}, {0.9f, 500.0f, true}, {2.0f, 5.0f, false}, {1.0f, 3.5f, true}};
    // The depth range is taken from the main camera, not from the camera under test, whose own
    // clipping distances are left alone.
    CAMERA* main = renderer.GetMainCamera();
    ASSERT_NE(main, nullptr);
    for (const auto& row : rows) {
        main->SetNearClipping(row.zn);
        main->SetFarClipping(row.zf);
        main->UpdateMatrices(true);
        CAMERA c;
        c.cameraType = CAMERA::PSM;
        c.SetAng(Turn(VECTOR3(1.0f, 0.0f, 0.0f), 60.0f));
        c.UpdateMatrices(true);
        // The slide happens when 1.5 * (zf - zn) is at least zf, that is, when zf is at least 3 *
        // zn. For 1 and 3 the two are equal and only 0.0001 is left; 1 and 3.5 give 3.75 - 3.5 =
        // 0.25 and the same margin; 2 and 5 give 4.5 against 5 and no slide.
        const float expected = row.slides ? 1.5f * (row.zf - row.zn) - row.zf + 0.0001f : 0.0f;
        EXPECT_FLOAT_EQ(c.GetSlideBackDistance(), expected) << row.zn << " " << row.zf;
        MATRIX4 product;
        MATRIX4::Multiply(c.viewProjection, c.inverseViewProjection, product);
        EXPECT_LE(Difference(product, glm::mat4(1.0f)), 1e-3f) << "the update inverts the builder's product";
    }
}

// ---- the frame's shadow maps ----

// A render target that logs its starts and ends into the draw log with negative tags.
class LOGGINGTARGET : public TEXTUREBASE {
public:
    // Objects log their index from 0 upwards, so negative tags keep target switches apart in the
    // same log. A flat map starts with -1 and ends with -2; cube faces start with -10 down to -15
    // and each ends with -20. The log is only pointed to and must outlive the target.
    LOGGINGTARGET(std::vector<std::pair<int, CASTEROBJECT::DRAW>>* log, bool cube) : m_log(log)
    {
        kind = cube ? KIND_SHADOWMAPCUBE : KIND_SHADOWMAP;
        flags = cube ? FLAG_CUBE : 0;
        width = height = 64;
    }
    bool StartRenderToTexture(int32_t) override { return Mark(-1); }
    bool EndRenderToTexture() override { return Mark(-2); }
    bool StartRenderToCubeTexture(int32_t face) override { return Mark(-10 - face); }
    bool EndRenderToCubeTexture() override { return Mark(-20); }

private:
    bool Mark(int tag)
    {
        // The record stays empty because only the tag and its place in the order count, and true
        // reports success so that drawing goes on.
        m_log->push_back({tag, {}});
        return true;
    }
    std::vector<std::pair<int, CASTEROBJECT::DRAW>>* m_log;
};

TEST_F(SHADOWCAMERATEST, ShadowMapsDrawEachLightsCastersIntoItsTarget)
{
    renderer.caps[CAP_SHADERVERSION] = 2;
    GIVENTEXTURE flat("flat", nullptr), cubeA("cubeA", nullptr), cubeB("cubeB", nullptr);
    flat.Give(new LOGGINGTARGET(&draws, false));
    cubeA.Give(new LOGGINGTARGET(&draws, true));
    cubeB.Give(new LOGGINGTARGET(&draws, true));

    LIGHTMASTER* dm = Template(LIGHTMASTER::DIRECTIONAL);
    LIGHTMASTER* pm = Template(LIGHTMASTER::POINT);
    LIGHTMASTER* sm = Template(LIGHTMASTER::SPOT);
    for (LIGHTMASTER* m : {dm, pm, sm}) {
        m->SetCastShadows(true);
        m->SetRenderPassMask(1);
    }
    pm->SetRange(10.0f);
    pm->Step();
    LIGHTRESOURCE* spot = Light(sm, VECTOR3(0.0f, 20.0f, 0.0f));
    LIGHTRESOURCE* point = Light(pm);
    point->UpdateVolume();
    LIGHTRESOURCE* sun = Light(dm);
    spot->shadowMap = &cubeB; // a cube on a spot: passed over
    point->shadowMap = &cubeA;
    sun->shadowMap = &flat;
    // The lights belong to the fixture and outlive this test, while the textures are locals. This
    // guard is declared after the textures and so runs before they are destroyed, also when an
    // assertion ends the test early.
    struct UNHOOK {
        std::vector<LIGHTRESOURCE*> lights;
        ~UNHOOK()
        {
            for (LIGHTRESOURCE* l : lights)
                l->shadowMap = nullptr;
        }
    } unhook{{spot, point, sun}};

    // The point light reaches 10, so objects 0 and 1 are within it and object 2, at 50, is not.
    // The directional light draws all four.
    const VECTOR3 at[] = {{3, 0, 0}, {0, 0, -3}, {50, 0, 0}, {0, 3, 0}};
    for (const VECTOR3& p : at)
        Object(p);
    // Lights are selected before the objects are gathered, and the masks of object 3 are
    // overwritten after that, so that gathering cannot replace them.
    lights->SelectFrameLights();
    Gather();
    objects[3]->lightMask = 2; // outside the point light's LightMask, though its bits say otherwise
    objects[3]->lightBits = 7;
    ASSERT_EQ(sun->frameBit, 1u);
    ASSERT_EQ(point->frameBit, 2u);
    draws.clear();
    g_log->Clear();
    RESOURCEMASTER* programs[2] = {&flat, &cubeA}; // any two templates: the switch is what counts
    renderer.SetOverrideShaders(programs[0], programs[1]);
    ASSERT_TRUE(renderer.AreOverrideShadersActive());

    renderer.PrepareShadowmaps();

    const VECTOR3 faces[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The directional map comes first although its light was made last. The spot light adds no
    // tags at all.
    std::vector<int> expected = {-1, 0, 1, 2, 3, -2};
    for (int f = 0; f < 6; ++f) {
        expected.push_back(-10 - f);
        for (int i = 0; i < 2; ++i) { // objects 2 (out of reach) and 3 (LightMask) never
            // Half the range of 10 gives the box a depth of 5. Object 0 at (3, 0, 0) is 3 along
            // the +x face and is drawn; on the -x face it is at -3 and left out. On the +y face it
            // is at 0, and its extent of 0.1 still touches the box, so it is drawn there too.
            const float along = VECTOR3::Dot(at[i], faces[f]);
            const VECTOR3 side = at[i] - faces[f] * along;
            if (along + 0.1f >= 0.0f && along - 0.1f <= 5.0f && std::fabs(side.x) <= 10.1f &&
                std::fabs(side.y) <= 10.1f && std::fabs(side.z) <= 10.1f)
                expected.push_back(i);
        }
        expected.push_back(-20);
    }
    std::vector<int> tags;
    for (const auto& d : draws)
        tags.push_back(d.first);
    EXPECT_EQ(tags, expected);

    // The flat map is drawn before the cube, so a face still at -1 means that the draw belongs to
    // the directional light.
    int face = -1;
    for (const auto& [tag, d] : draws) {
        if (tag <= -10 && tag > -20)
            face = -10 - tag;
        if (tag < 0)
            continue;
        EXPECT_TRUE(d.shadowFlag);
        // Overrides were active before the call, so each shadow draw must find them switched off.
        EXPECT_FALSE(d.overrideActive);
        LIGHTRESOURCE* owner = face < 0 ? sun : point;
        EXPECT_EQ(d.shadowLight, owner);
        EXPECT_EQ(d.camera, owner->ShadowCamera());
        const VECTOR3& eye = owner->ShadowCamera()->position;
        EXPECT_EQ(d.shadowLightPosW, VECTOR4(eye.x, eye.y, eye.z, 0.0f));
        if (face >= 0)
            EXPECT_LE((d.cameraForward - faces[face]).Length(), 1e-5f) << face;
        else
            EXPECT_TRUE(Same(d.view, sun->ShadowCamera()->view));
    }
    EXPECT_EQ(sun->ShadowCamera()->cameraType, CAMERA::OSM);
    const auto clears = Calls({"Clear"});
    // One clear for the flat map and one for each of the six faces make seven.
    EXPECT_EQ(clears.size(), 7u);
    for (const auto& clear : clears) {
        EXPECT_EQ(clear.args[2], int64_t(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
        EXPECT_EQ(uint32_t(clear.args[3]), 0xFFFFFFFFu) << "white, alpha 255";
    }
    // After the last map the shadow state is undone, so that the passes that follow draw with the
    // main camera and without a shadow light.
    EXPECT_FALSE(renderer.IsRenderingShadowMaps());
    EXPECT_EQ(renderer.GetCurrentShadowLight(), nullptr);
    EXPECT_EQ(renderer.GetCurrentRenderCamera(), renderer.GetMainCamera());
    EXPECT_FLOAT_EQ(renderer.GetShaderConstants()->g_lightPosition[0].w, 0.1f);
}

// The shadow lookup (world x the spot camera's view-projection) and the spot projector
// (world x V x P x T) of one draw against NumPy.
TEST_F(SHADOWCAMERATEST, ShadowLookupAndProjectorMatchNumpy)
{
    renderer.SetOptionValue(OPT_SHADOWMAP, 1);
    renderer.SetOptionValue(OPT_SPOTLIGHTS, 1);
    GIVENTEXTURE slide("slide", nullptr);
    auto* image = new TEXTUREBASE();
    image->width = 128;
    image->height = 64;
    slide.Give(image);
    LIGHTMASTER* m = Template(LIGHTMASTER::SPOT);
    m->SetCastShadows(true);
    m->SetProjectionFov(50.0f);
    m->SetRange(12.0f);
    m->SetNearClip(0.5f);
    m->projectionTexture = &slide;
    struct UNHOOK {
        LIGHTMASTER* m;
        ~UNHOOK() { m->projectionTexture = nullptr; }
    } unhook{m};
    const QUATERNION q = Turn(VECTOR3(0.4f, 1.0f, -0.3f).GetNormalized(), 40.0f);
    const VECTOR3 at(2.0f, 6.0f, -3.0f);
    LIGHTRESOURCE* l = Light(m, at);
    l->SetRotation(q);
    // The direction vectors are set from the same rotation, because the oracle gets them as its
    // only account of how the light is turned.
    l->forward = q.GetForward();
    l->up = q.GetUp();
    lights->SelectFrameLights();
    renderer.PrepareShadowmaps(); // places and fits the light's camera
    MATRIX4 world;
    world.RotationAxis(VECTOR3(0.0f, 0.0f, 1.0f), 30.0f);
    world.SetRow(3, 1.0f, -2.0f, 4.0f, 1.0f);
    // The world matrix has to be in place before ApplyLights, since both products start with it.
    renderer.GetShaderConstants()->g_matWorld = world;
    ASSERT_EQ(renderer.ApplyLights(1, 0x1, 0, true, true, 4, 2, false), 0u);

    std::ostringstream command;
    // Nine significant digits are enough to bring a float back unchanged, so the script works on
    // the same inputs.
    command.precision(9);
    command << "/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/render/light_oracle.py";
    for (float f : world.m)
        command << ' ' << f;
    for (const VECTOR3& v : {at, l->forward, l->up})
        command << ' ' << v.x << ' ' << v.y << ' ' << v.z;
    // The order is fixed between this command and the script: world matrix, position, forward, up,
    // field, near distance, range, then half a texel of the 128 by 64 image in each direction.
    command << " 50 0.5 12 " << 0.5f / 128.0f << ' ' << 0.5f / 64.0f;
    const testshell::SHELLRESULT r = testshell::Run(command.str());
    ASSERT_EQ(r.code, 0) << command.str();
    std::istringstream in(r.out);
    // The script prints the 16 elements of the shadow lookup and then the 16 of the projector.
    // Output that is too short fails here instead of leaving values unset.
    float expect[32];
    for (float& f : expect)
        ASSERT_TRUE(in >> f);
    const SHADERCONSTANTS& c = *renderer.GetShaderConstants();
    // The tolerance grows with the expected value: it is 2e-5 near zero and about 0.002 for an
    // element of 100.
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(c.g_matTextureProjection.m[k], expect[k], 2e-5f * (1.0f + std::fabs(expect[k]))) << "shadow " << k;
        EXPECT_NEAR(c.g_matTexture[2].m[k], expect[16 + k], 2e-5f * (1.0f + std::fabs(expect[16 + k])))
            << "projector " << k;
    }
}

// The light kind made before the texture kind is torn down after it: the copies, which go
// first, must give the projection texture and the shadow map back on their way.
TEST_F(SHADOWCAMERATEST, LightCopiesGiveTheirTexturesBackBeforeTheTextureKindGoes)
{
    auto local = std::make_unique<RESOURCES>();
    auto* localLights = new LIGHTMANAGER();
    local->AddManager(localLights, "LIGHT", 0x02);
    auto* textures = new TEXTUREMANAGER();
    local->AddManager(textures, "TEXTURE", 0x10);
    IRESOURCES* saved = g_Resources;
    // The global registry is switched while the templates are made, so that the name "slide" is
    // found in this one, and it is put back only after the local registry is gone.
    g_Resources = local.get();
    auto* slide = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("slide"));
    auto* map = static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster("depth"));
    auto* m = static_cast<LIGHTMASTER*>(localLights->CreateAndAddMaster("lamp"));
    m->SetType(LIGHTMASTER::SPOT);
    m->SetProjectTexture(LITESTRING("slide"));
    auto* l = dynamic_cast<LIGHTRESOURCE*>(local->GetResourceById(m->id));
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(m->projectionTexture, slide);
    // The shadow map is assigned directly, so the reference that the light gives back on its way
    // out has to be taken by hand.
    map->AddRef();
    l->shadowMap = map;
    errors.Take();
    local.reset(); // under AddressSanitizer a late release would read freed templates
    g_Resources = saved;
}

// The shadow-map view shows the frame table's first light: its map and its camera's product.
TEST_F(SHADOWCAMERATEST, ShadowMapViewShowsTheFirstSelectedLight)
{
    RENDERPASS pass;
    RCBDEBUGSHADOWMAP view(&pass);
    EXPECT_FALSE(view.PrePass(&pass)) << "no lights";
    LIGHTMASTER* plain = Template(LIGHTMASTER::POINT);
    LIGHTMASTER* caster = Template(LIGHTMASTER::SPOT);
    caster->SetCastShadows(true);
    // The plain light is made first, so the assertion below shows that selection puts shadow
    // casters ahead of the order of creation.
    Light(plain);
    LIGHTRESOURCE* first = Light(caster, VECTOR3(0.0f, 5.0f, 0.0f));
    GIVENTEXTURE map("map", nullptr);
    first->shadowMap = &map;
    struct UNHOOK {
        LIGHTRESOURCE* l;
        ~UNHOOK() { l->shadowMap = nullptr; }
    } unhook{first};
    lights->SelectFrameLights();
    ASSERT_EQ(lights->GetSelectedLight(0), first) << "casters lead the table";
    renderer.PrepareShadowmaps();
    ASSERT_TRUE(view.PrePass(&pass));
    RCBDEBUGSHADOWMAP::SELECTEDLIGHT shown;
    ASSERT_TRUE(RCBDEBUGSHADOWMAP::s_selectedLight(shown));
    EXPECT_EQ(shown.shadowMap, &map);
    EXPECT_TRUE(Same(shown.viewProjection, first->ShadowCamera()->viewProjection));
    // A default matrix would mean that the light's camera had not been fitted; the product must
    // come from PrepareShadowmaps.
    EXPECT_FALSE(Same(shown.viewProjection, MATRIX4()));
}

// Degenerate reaches, fields and NaN placements go through every shadow kind without a crash
// or an undefined operation, and no caster is marked past the list.
TEST_F(SHADOWCAMERATEST, BadNumbersPassThroughTheShadowCameras)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A range of zero or below leaves no depth, a field of 0 or 180 degrees has no usable tangent,
    // and a near distance of 0 flattens the projection. The last row puts NaN into every number at
    // once.
    const struct {
        float range, fov, nearClip;
        VECTOR3 at;
    } rows[] = {{0, 60, 0.1f, {}}, {-1, 60, 0.1f, {}}, {10, 0, 0.1f, {}}, {10, 180, 0.1f, {}}, {10, 60, 0, {}},
                {nan, nan, nan, {nan, nan, nan}}};
    GIVENTEXTURE flat("flat", nullptr), cube("cube", nullptr);
    auto* flatImage = new TEXTUREBASE();
    flatImage->kind = TEXTUREBASE::KIND_SHADOWMAP;
    flat.Give(flatImage);
    auto* cubeImage = new TEXTUREBASE();
    cubeImage->kind = TEXTUREBASE::KIND_SHADOWMAPCUBE;
    cubeImage->flags = TEXTUREBASE::FLAG_CUBE;
    cube.Give(cubeImage);
    Object(VECTOR3(0.0f, 0.0f, 3.0f));
    Object(VECTOR3(nan, 1.0f, 2.0f));
    for (const auto& row : rows) {
        for (int32_t type : {LIGHTMASTER::DIRECTIONAL, LIGHTMASTER::POINT, LIGHTMASTER::SPOT}) {
            LIGHTMASTER* m = Template(type);
            m->SetCastShadows(true);
            m->SetRenderPassMask(1);
            m->SetRange(row.range);
            m->SetProjectionFov(row.fov);
            m->SetNearClip(row.nearClip);
            m->Step();
            LIGHTRESOURCE* l = Light(m, row.at);
            // Each light gets a map of the kind that suits its type, as one with the wrong kind
            // would be passed over and its camera not exercised.
            l->shadowMap = type == LIGHTMASTER::POINT ? &cube : &flat;
            lights->SelectFrameLights();
            Gather();
            // Messages from the setup are taken away first, so the check after the call sees only
            // those of PrepareShadowmaps.
            errors.Take();
            renderer.PrepareShadowmaps();
            EXPECT_TRUE(errors.Take().empty()) << row.range << " " << type;
            EXPECT_FALSE(l->ShadowCamera()->IsMaskBitSet(uint32_t(objects.size()))) << row.range << " " << type;
            // The map is unhooked because the textures die before the light does, and the light is
            // switched off so that it does not take part in later rounds.
            l->shadowMap = nullptr;
            l->SetActive(false);
        }
        // The perspective kind reads the main camera's clipping distances, so the bad numbers go
        // in there to reach its builder.
        CAMERA* main = renderer.GetMainCamera();
        main->SetNearClipping(row.nearClip);
        main->SetFarClipping(row.range);
        main->SetFov(row.fov);
        CAMERA psm;
        psm.cameraType = CAMERA::PSM;
        psm.SetAng(Turn(VECTOR3(1.0f, 0.0f, 0.0f), 60.0f));
        psm.UpdateMatrices(true);
    }
}

} // namespace
