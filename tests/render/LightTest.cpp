// Lights on the Direct3D 9 renderer over the recording device: the frame's light table and the
// fading of point lights, each object's light bits and ambient sum, the template's box and blink,
// and the light set-up of one draw (slots, constants, key bits).
#include "Dx9StateFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "core/kernel/Kernel.h"
#include "math/Matrix4.h"
#include "render/device/Light.h"
#include "render/device/LightManager.h"
#include "render/RenderKinds.h"
#include "core/objects/RunnerRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vossik;
using namespace dx9test;

namespace {

// The comma expression runs InstallRenderKinds while this unit's statics are initialised and then
// yields true. The variable exists only for that side effect, so that the kinds are installed
// before a test body runs.
const bool g_installed = (InstallRenderKinds(), true);

// The smallest concrete RENDEROBJECT: its overrides draw nothing, so a test can set lightMask,
// flags and bounds and read back lightBits and ambientSum without any geometry.
class PLAINOBJECT : public RENDEROBJECT {
public:
    void Render() override {}
    void RenderGeometry() override {}
    void SetZSort(int) override {}
    int GetZSort() override { return 0; }
    bool IsOpaque() override { return true; }
};

// Puts a light manager into a fresh registry and points the global resources, renderer and kernel
// at this test's own objects. Tests make templates with Template(), place copies with Light(),
// then call SelectFrameLights(), which has to run before the table, the frame bits or a draw's
// light set-up mean anything.
class LIGHTTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        registry = std::make_unique<RESOURCES>();
        // The fixture never deletes the manager: it is handed to the registry on the next line,
        // and this pointer is only for access until TearDown resets the registry.
        lights = new LIGHTMANAGER();
        registry->AddManager(lights, "LIGHT", 0x02);
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        g_Renderer = &renderer;
        g_Kernel = &kernel;
        // With a zero step fades stand still however often the frame's lights are selected; tests
        // of fading set their own step.
        kernel.gameStep = 0.0f;
        // Empties what the set-up may have recorded, so that a test counts only its own errors.
        errors.Take();
    }
    void TearDown() override
    {
        // The registry is destroyed while g_Kernel and g_Renderer are still set, so clean-up code
        // that goes through them does not meet null. The previous g_Resources comes back only
        // afterwards.
        registry.reset();
        g_Kernel = nullptr;
        g_Renderer = nullptr;
        g_Resources = m_savedResources;
        DX9STATETEST::TearDown();
    }
    // Without a name the template gets a serial one (l0, l1 and so on), so several templates in a
    // test do not clash.
    LIGHTMASTER* Template(int32_t type, const char* name = nullptr)
    {
        const std::string n = name ? name : "l" + std::to_string(m_serial++);
        auto* m = static_cast<LIGHTMASTER*>(lights->CreateAndAddMaster(n.c_str()));
        m->SetType(type);
        return m;
    }
    // Asks the registry for a copy of the template; each call gives a separate light. The world
    // position is written directly as well, so the light counts as placed without being stepped.
    LIGHTRESOURCE* Light(LIGHTMASTER* m, const VECTOR3& at = VECTOR3())
    {
        auto* l = dynamic_cast<LIGHTRESOURCE*>(registry->GetResourceById(m->id));
        l->SetPosition(at);
        l->SetActive(true);
        l->worldPosition = at;
        return l;
    }
    // Reads the frame table slot by slot, so a comparison with it checks the order as well as the
    // content.
    std::vector<LIGHTRESOURCE*> Table() const
    {
        std::vector<LIGHTRESOURCE*> out;
        for (uint32_t i = 0; i < lights->GetSelectedLightCount(); ++i)
            out.push_back(lights->GetSelectedLight(int32_t(i)));
        return out;
    }

    std::unique_ptr<RESOURCES> registry;
    LIGHTMANAGER* lights = nullptr;
    KERNEL kernel;
    int m_serial = 0;

private:
    IRESOURCES* m_savedResources = nullptr;
};

// ---- frame table ----

TEST_F(LIGHTTEST, FrameTableOrdersCastersThenTypeMaskAndPriority)
{
    LIGHTMASTER* spot = Template(LIGHTMASTER::SPOT);
    LIGHTMASTER* pointLow = Template(LIGHTMASTER::POINT);
    pointLow->SetLightPriority(-5);
    LIGHTMASTER* pointHigh = Template(LIGHTMASTER::POINT);
    pointHigh->SetLightPriority(3);
    LIGHTMASTER* dirWide = Template(LIGHTMASTER::DIRECTIONAL);
    dirWide->SetLightMask(7);
    LIGHTMASTER* dirNegative = Template(LIGHTMASTER::DIRECTIONAL);
    dirNegative->SetLightMask(-1); // signed: below every positive mask
    LIGHTMASTER* caster = Template(LIGHTMASTER::SPOT);
    caster->SetCastShadows(true);
    LIGHTMASTER* ambient = Template(LIGHTMASTER::AMBIENT);
    // The index here is the order of creation, which differs from the expected table, so leaving
    // the list unsorted would not pass.
    LIGHTRESOURCE* order[] = {Light(spot),    Light(pointLow),    Light(pointHigh), Light(dirWide),
                              Light(dirNegative), Light(caster), Light(ambient)};
    lights->SelectFrameLights();
    // The shadow caster comes first although it is a spot. The rest go ambient, directional,
    // point, spot; mask 7 precedes mask -1, and priority 3 precedes -5.
    const std::vector<LIGHTRESOURCE*> expected = {order[5], order[6], order[3], order[4],
                                                  order[2], order[1], order[0]};
    ASSERT_EQ(Table(), expected);
    // A light's bit is its slot in the table: the caster in slot 0 has 1, the plain spot in slot 6
    // has 64.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i]->frameBit, 1u << i) << i;
    // Seven lights fill slots 0 to 6, so 7 is one past the end and -1 lies before the start; both
    // give null instead of reading outside the table.
    EXPECT_EQ(lights->GetSelectedLight(7), nullptr);
    EXPECT_EQ(lights->GetSelectedLight(-1), nullptr);
}

TEST_F(LIGHTTEST, FortyLightsTakeTheFirst32InListOrderAndWeakLightsGetNoBit)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::DIRECTIONAL);
    std::vector<LIGHTRESOURCE*> all;
    for (int i = 0; i < 40; ++i)
        all.push_back(Light(m));
    // A factor of 0.0009 is too weak to count as lit, so this light must take no slot from the
    // other 39.
    all[0]->SetDiffuseFactor(0.0009f);
    // A stale bit planted by hand: the zero expected below then shows that selection clears the
    // bit of a light it leaves out.
    all[0]->frameBit = 0x80;
    lights->SelectFrameLights();
    ASSERT_EQ(lights->GetSelectedLightCount(), 32u);
    const std::vector<LIGHTRESOURCE*> table = Table();
    EXPECT_EQ(all[0]->frameBit, 0u);
    // Equal keys: the table holds copies 1..32, the 33rd onwards are out.
    std::vector<LIGHTRESOURCE*> sorted(table);
    // Both lists are sorted by address because only membership matters here; the order among
    // lights with equal keys is not part of the check.
    std::sort(sorted.begin(), sorted.end());
    std::vector<LIGHTRESOURCE*> want(all.begin() + 1, all.begin() + 33);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want);
}

TEST_F(LIGHTTEST, ShadowPointLightsBeyondTheLimitFadeByDistanceAndReturn)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::POINT);
    m->SetCastShadows(true);
    LIGHTRESOURCE* a = Light(m, VECTOR3(1, 0, 0));
    LIGHTRESOURCE* b = Light(m, VECTOR3(2, 0, 0));
    LIGHTRESOURCE* c = Light(m, VECTOR3(10, 0, 0));
    // With a quarter per step, a marked light needs four steps to go from 1 to 0.
    kernel.gameStep = 0.25f;
    // The first selection only marks c, the farthest of three where two may stay. Its fade is
    // still 1, because fades are moved before marks are set.
    lights->SelectFrameLights();
    EXPECT_EQ(c->fadingOut, 1);
    EXPECT_EQ(a->fadingOut + b->fadingOut, 0);
    for (int i = 0; i < 3; ++i)
        lights->SelectFrameLights();
    EXPECT_FLOAT_EQ(c->fade, 0.25f); // three steps of 0.25 down from 1
    // The fourth step brings the fade to 0, and in the same call the light loses its bit and its
    // place in the table.
    lights->SelectFrameLights();
    EXPECT_FLOAT_EQ(c->fade, 0.0f);
    EXPECT_EQ(c->frameBit, 0u);
    EXPECT_EQ(lights->GetSelectedLightCount(), 2u);
    // The distances are now 9 for a, 8 for b and 0 for c. A light that has faded out completely is
    // still ranked, otherwise c could never come back.
    lights->referencePoint = VECTOR3(10, 0, 0); // now a is the farthest
    lights->SelectFrameLights();
    EXPECT_EQ(c->fadingOut, 0);
    EXPECT_EQ(a->fadingOut, 1);
    lights->SelectFrameLights();
    // The fade moves before the marks change, so a starts down one step later.
    EXPECT_FLOAT_EQ(c->fade, 0.25f);
    EXPECT_FLOAT_EQ(a->fade, 0.75f);
}

TEST_F(LIGHTTEST, PointListBackWithinItsLimitClearsFadingMarks)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::POINT);
    m->SetCastShadows(true);
    Light(m, VECTOR3(1, 0, 0));
    LIGHTRESOURCE* b = Light(m, VECTOR3(2, 0, 0));
    LIGHTRESOURCE* far = Light(m, VECTOR3(10, 0, 0));
    // With half a unit per step, one selection after the marking already leaves a visible change
    // in the fade.
    kernel.gameStep = 0.5f;
    lights->SelectFrameLights();
    ASSERT_EQ(far->fadingOut, 1);
    b->SetActive(false); // two lights left, within the limit of 2
    lights->SelectFrameLights();
    EXPECT_EQ(far->fadingOut, 0);
    // The previous call still lowered the fade to 0.5 before it cleared the mark, so this one
    // raises it by 0.5, back to 1.
    lights->SelectFrameLights();
    EXPECT_FLOAT_EQ(far->fade, 1.0f);
}

TEST_F(LIGHTTEST, ZeroSpecularPointLightSkipsFadingButEntersTheTable)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::POINT);
    std::vector<LIGHTRESOURCE*> many;
    for (int i = 0; i < 7; ++i)
        many.push_back(Light(m, VECTOR3(float(i), 0, 0)));
    // By far the most distant light: if it were ranked with the others it would be the first to
    // fade.
    LIGHTRESOURCE* quiet = Light(m, VECTOR3(100, 0, 0));
    quiet->SetSpecularFactor(0.0f);
    // A whole unit per step: the first selection marks the seventh light, the second takes its
    // fade from 1 to 0 and drops it.
    kernel.gameStep = 1.0f;
    lights->SelectFrameLights();
    lights->SelectFrameLights();
    EXPECT_EQ(quiet->fadingOut, 0);
    EXPECT_NE(quiet->frameBit, 0u);
    EXPECT_EQ(many[6]->fadingOut, 1); // the seventh of six lit plain point lights
    EXPECT_EQ(many[6]->frameBit, 0u);
}

// ---- per object ----

TEST_F(LIGHTTEST, ObjectLightsFollowMasksVolumesAndAmbientSums)
{
    LIGHTMASTER* amb = Template(LIGHTMASTER::AMBIENT);
    amb->SetColor(RGB(200, 100, 50));
    LIGHTRESOURCE* ambient = Light(amb);
    LIGHTMASTER* dir = Template(LIGHTMASTER::DIRECTIONAL);
    // The directional light answers to mask bit 2 only, while the other two keep the template's
    // default, which matches bit 1 but not bit 2. The last two cases rely on this split.
    dir->SetLightMask(2);
    Light(dir);
    LIGHTMASTER* pt = Template(LIGHTMASTER::POINT);
    pt->SetRange(1.0f);
    // Step has to follow SetRange, as it rebuilds the template's box; UpdateVolume then gives the
    // copy its volume, here from -1 to 1 on each axis.
    pt->Step();
    LIGHTRESOURCE* point = Light(pt, VECTOR3(0, 0, 0));
    point->UpdateVolume();
    lights->SelectFrameLights();
    // Table: ambient 0, directional 1, point 2.
    struct CASE {
        const char* what;
        float diffuse;
        uint32_t objectMask;
        bool bounds;
        VECTOR3 mn, mx;
        uint32_t bits;
        uint32_t ambient;
    } cases[] = {
        {"half ambient", 0.5f, 3, false, {}, {}, 0x6u, 0xFF643219u},
        {"weak ambient", 0.0009f, 3, false, {}, {}, 0x6u, 0u},
        {"touching the point's box", 1.0f, 3, true, {1, 0, 0}, {2, 1, 1}, 0x6u, 0xFFC86432u},
        {"apart from it", 1.0f, 3, true, {1.01f, 0, 0}, {2, 1, 1}, 0x2u, 0xFFC86432u},
        {"mask 1 only", 1.0f, 1, false, {}, {}, 0x4u, 0xFFC86432u},
        {"mask 2 only", 1.0f, 2, false, {}, {}, 0x2u, 0u},
    };
    for (const CASE& k : cases) {
        // Changed after the frame table was built, so the weak case shows that the factor is read
        // again for each object.
        ambient->SetDiffuseFactor(k.diffuse);
        PLAINOBJECT o;
        o.lightMask = k.objectMask;
        if (k.bounds) {
            // Without this flag the bounds are not consulted and the point light reaches the
            // object wherever it is.
            o.flags |= RENDEROBJECT::kHasBounds;
            o.bounds.SetFromMinMax(k.mn, k.mx);
        }
        lights->SelectLightsForObject(&o);
        EXPECT_EQ(o.lightBits, k.bits) << k.what;
        EXPECT_EQ(o.ambientSum, k.ambient) << k.what;
    }
}

TEST_F(LIGHTTEST, TwoAmbientLightsSaturatePerChannel)
{
    LIGHTMASTER* amb = Template(LIGHTMASTER::AMBIENT);
    amb->SetColor(RGB(200, 100, 250));
    Light(amb);
    Light(amb);
    lights->SelectFrameLights();
    PLAINOBJECT o;
    lights->SelectLightsForObject(&o);
    // The sums are 400, 200 and 500. Red and blue stop at 255 without carrying into the next
    // channel, and green stays 200 (0xC8).
    EXPECT_EQ(o.ambientSum, 0xFFFFC8FFu);
}

// ---- template ----

TEST_F(LIGHTTEST, SpotBoxEnclosesTheConeAtTheRoundedAngle)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::SPOT);
    m->SetRange(10.0f);
    m->Step();
    // The far plane's half-width through the same 0.017 radians per degree.
    const double half = std::tan(60.0 * 0.017 / 2.0) * 10.0;
    EXPECT_NEAR(m->GetBoundingBoxMin().x, -half, 1e-4);
    EXPECT_NEAR(m->GetBoundingBoxMax().x, half, 1e-4);
    EXPECT_NEAR(m->GetBoundingBoxMin().y, -half, 1e-4);
    EXPECT_NEAR(m->GetBoundingBoxMax().y, half, 1e-4);
    // The box starts at the near plane, not at the light itself.
    EXPECT_NEAR(m->GetBoundingBoxMin().z, 0.1, 1e-5);
    EXPECT_NEAR(m->GetBoundingBoxMax().z, 10.0, 1e-4);
    // Changing the type alone is not enough: the next Step rebuilds the box, now a cube reaching
    // the range in every direction.
    m->SetType(LIGHTMASTER::POINT);
    m->Step();
    EXPECT_EQ(m->GetBoundingBoxMin(), VECTOR3(-10, -10, -10));
    EXPECT_EQ(m->GetBoundingBoxMax(), VECTOR3(10, 10, 10));
}

TEST_F(LIGHTTEST, BlinkRunsFromDimToBrightAndBack)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::POINT);
    m->SetColor(RGB(0, 0, 0));
    m->SetColorTo(RGB(200, 100, 0));
    m->SetBlink(true);
    m->SetBlinkTime(VECTOR2(0.2f, 0.2f));
    m->SetBlinkPeriod(VECTOR2(0.4f, 0.4f));
    LIGHTRESOURCE* l = Light(m);
    kernel.gameStep = 0.05f;
    // The blink follows half a sine wave over 0.2 seconds, in four steps of 0.05. A quarter of the
    // way through, red is 200 x sin(45 degrees) = 141.4, cut to 141, and green is 70.7. The peak
    // may come out as 199 or 200 from rounding.
    struct STEP {
        int rmin, rmax, g;
    } steps[] = {{0, 0, 0}, {141, 141, 70}, {199, 200, 99}, {141, 141, 70}, {0, 0, 0}};
    for (const STEP& s : steps) {
        l->Step();
        EXPECT_GE(l->color.r, s.rmin);
        EXPECT_LE(l->color.r, s.rmax);
        EXPECT_NEAR(l->color.g, s.g, 1);
        EXPECT_EQ(l->color.b, 0);
    }
    // The countdown restarts (within one step of float drift) and the colour rises again.
    bool again = false;
    // Either of the two steps may show the first rising value, since drift can delay the restart
    // by one.
    for (int i = 0; i < 2; ++i) {
        l->Step();
        again = again || l->color == RGB(141, 70, 0);
    }
    EXPECT_TRUE(again);
}

TEST_F(LIGHTTEST, TemplateSettersReachCopiesStillHoldingTheOldValue)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::POINT);
    m->SetColor(RGB(10, 20, 30));
    LIGHTRESOURCE* same = Light(m);
    LIGHTRESOURCE* own = Light(m);
    // This copy leaves the template's values before the template changes; the other one still
    // holds (10, 20, 30) and the default factor.
    own->SetColor(RGB(1, 2, 3));
    own->SetDiffuseFactor(0.3f);
    // The template passes the new colour on to the copy that matches its old one and leaves the
    // other alone. The diffuse factor follows the same rule, each attribute by itself.
    m->SetColor(RGB(50, 60, 70));
    m->SetDiffuseFactor(2.0f);
    EXPECT_EQ(same->color, RGB(50, 60, 70));
    EXPECT_EQ(own->color, RGB(1, 2, 3));
    EXPECT_FLOAT_EQ(same->diffuseFactor, 2.0f);
    EXPECT_FLOAT_EQ(own->diffuseFactor, 0.3f);
}

// A copy's own attributes by name, through the text form entity files and scripts write: each
// stores on the copy alone; the template's other settings are no attributes of the copy.
TEST_F(LIGHTTEST, CopyAttributesByName)
{
    LoadRunnersInformation();
    LIGHTMASTER* m = Template(LIGHTMASTER::POINT);
    m->SetColor(RGB(10, 20, 30));
    LIGHTRESOURCE* l = Light(m);
    const struct {
        const char* name;
        const char* text;
    } rows[] = {
        {"Color", "1 2 3"}, {"Specular", "4 5 6"}, {"LightMask", "12"}, {"DiffuseFactor", "0.25"}, {"SpecularFactor", "3"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The lookup goes by name on the copy, and the row found is what the text setter below
        // writes through.
        const ATTINFO* row = l->FindAttribute(r.name, -1);
        ASSERT_NE(row, nullptr);
        CMDBASE::SetAttributeFromText(l, *row, 0, 0, r.text);
        char back[512];
        l->GetShortStringAttribute(back, r.name, 0);
        // std::stod stops after the first number, so for the two colours this compares only the
        // red channel; the checks after the loop cover the whole values.
        EXPECT_EQ(std::stod(back), std::stod(r.text));
    }
    EXPECT_EQ(l->color, RGB(1, 2, 3));
    EXPECT_EQ(l->specularColor, RGB(4, 5, 6));
    EXPECT_EQ(l->lightMaskInst, 12u);
    EXPECT_FLOAT_EQ(l->diffuseFactor, 0.25f);
    EXPECT_FLOAT_EQ(l->specularFactor, 3.0f);
    EXPECT_EQ(m->GetColor(), RGB(10, 20, 30)) << "the template keeps its own";
    EXPECT_TRUE(errors.Take().empty());
    // Range belongs to the template, so looking it up on a copy finds nothing.
    EXPECT_EQ(l->FindAttribute("Range", -1), nullptr);
}

TEST_F(LIGHTTEST, MissingProjectionTextureIsReportedAtEveryStep)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::SPOT, "lamp");
    m->SetProjectTexture(LITESTRING("nothing"));
    Light(m);
    errors.Take();
    for (int i = 0; i < 2; ++i) {
        m->Step();
        // Take empties the list, so one entry in the second round is a new report and not the
        // first one left over.
        const std::vector<std::string> e = errors.Take();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0], "Could not get Projection texture for light:lamp");
    }
}

TEST_F(LIGHTTEST, BadNumbersNeitherCrashNorLight)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero and negative ranges, a cone with no opening, one of 180 degrees where the half-angle
    // tangent has its pole, a NaN factor, and NaN in range, angle and position together.
    struct CASE {
        float range, fov, factor;
        VECTOR3 at;
    } cases[] = {{0, 60, 1, {}}, {-1, 60, 1, {}}, {10, 0, 1, {}}, {10, 180, 1, {}}, {10, 60, nan, {}},
                 {nan, nan, 1, {nan, nan, nan}}};
    for (const CASE& k : cases) {
        for (int32_t type : {LIGHTMASTER::POINT, LIGHTMASTER::SPOT, LIGHTMASTER::AMBIENT}) {
            LIGHTMASTER* m = Template(type);
            m->SetRange(k.range);
            m->SetProjectionFov(k.fov);
            m->SetColor(RGB(10, 10, 10));
            m->Step();
            LIGHTRESOURCE* l = Light(m, k.at);
            l->SetDiffuseFactor(k.factor);
            l->Step();
            lights->SelectFrameLights();
            PLAINOBJECT o;
            // Bounds are set so that the volume test also runs on the bad numbers.
            o.flags |= RENDEROBJECT::kHasBounds;
            o.bounds.SetFromMinMax(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1));
            lights->SelectLightsForObject(&o);
            // Comparisons with NaN are false, so a check that only rejects factors below a limit
            // would let this light in; it must get no bit.
            if (std::isnan(k.factor)) {
                EXPECT_EQ(l->frameBit, 0u);
            }
            // The result is not checked; the call is here to take whatever was selected through
            // the draw's set-up without a crash.
            renderer.ApplyLights(0, o.lightBits, o.ambientSum, true, true, 4, 2, false);
            // Takes the light out of the next selection, so each of the 18 combinations is tried
            // on its own.
            l->SetActive(false);
        }
    }
}

// ---- one draw's light set-up ----

class SETUPLIGHTSTEST : public LIGHTTEST {
protected:
    // Turns shadow maps and spot lights on, so that a light is left over because of a limit or a
    // rule under test, not because of an option.
    void SetUp() override
    {
        LIGHTTEST::SetUp();
        renderer.SetOptionValue(OPT_SHADOWMAP, 1);
        renderer.SetOptionValue(OPT_SPOTLIGHTS, 1);
    }
    // Runs the light set-up of one draw. The bits name slots of the frame table, and the result
    // holds those still waiting for a further call. The ambient colour is fixed at 0x336699.
    uint32_t Apply(uint32_t bits, bool additive, uint32_t maxLights = 4, uint32_t maxSpots = 2,
                   bool lightmapped = false, bool shadows = true)
    {
        return renderer.ApplyLights(1, bits, 0x00336699u, additive, shadows, maxLights, maxSpots, lightmapped);
    }
    SHADERCONSTANTS& C() { return *renderer.GetShaderConstants(); }
};

TEST_F(SETUPLIGHTSTEST, SlotLimitsFollowTheShaderVersion)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::DIRECTIONAL);
    for (int i = 0; i < 5; ++i)
        Light(m);
    lights->SelectFrameLights();
    // Version 2 takes two directional lights at once and leaves slots 2 to 4 (0x1C); version 3
    // takes four, even when nine are allowed. Each one applied sets a key bit, starting at 0x2 for
    // the first. The last case applies fewer lights than the one before, so old key bits must be
    // cleared.
    struct CASE {
        int32_t version;
        uint32_t maxLights;
        uint32_t left;
        uint32_t keyBits;
    } cases[] = {{2, 4, 0x1C, 0x6}, {3, 4, 0x10, 0x1E}, {3, 9, 0x10, 0x1E}, {3, 1, 0x1E, 0x2}};
    for (const CASE& k : cases) {
        renderer.caps[CAP_SHADERVERSION] = k.version;
        EXPECT_EQ(Apply(0x1F, false, k.maxLights), k.left) << k.version << " " << k.maxLights;
        EXPECT_EQ(renderer.pixelKey.light & 0x1E, k.keyBits);
        EXPECT_EQ(renderer.vertexKey.light & 0x1E, k.keyBits);
    }
}

TEST_F(SETUPLIGHTSTEST, NoBitsWritesTheAmbientAndKeepsOnlyForeignKeyBits)
{
    // Both keys start with every bit set, so the values expected below show exactly which bits the
    // set-up clears and which it leaves to others.
    renderer.vertexKey.light = 0xFFFFFFFFu;
    renderer.pixelKey.light = 0xFFFFFFFFu;
    EXPECT_EQ(Apply(0, false), 0u);
    // The alpha is 1 although the top byte of the colour passed in is 0.
    EXPECT_EQ(C().g_ambient, VECTOR4(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f));
    EXPECT_EQ(renderer.vertexKey.light, 0x9fdf0001u | KEY_PERPIXEL_LIGHTING);
    EXPECT_EQ(renderer.pixelKey.light, 0x9fdf0001u | KEY_PERPIXEL_LIGHTING | KEY_CAMERA_LIGHT);
    // An additive call writes black, so the ambient light is not added a second time on top of an
    // earlier pass. A lightmapped object gets black as well.
    Apply(0, true);
    EXPECT_EQ(C().g_ambient, VECTOR4(0, 0, 0, 1));
    Apply(0, false, 4, 2, true);
    EXPECT_EQ(C().g_ambient, VECTOR4(0, 0, 0, 1));
}

TEST_F(SETUPLIGHTSTEST, SpotsWaitForTheAdditiveCall)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::SPOT);
    for (int i = 0; i < 3; ++i)
        Light(m);
    lights->SelectFrameLights();
    renderer.caps[CAP_SHADERVERSION] = 3;
    // Without the additive flag all three spots are handed back untouched and no spot bit is set
    // in the key.
    EXPECT_EQ(Apply(0x7, false), 0x7u);
    EXPECT_EQ(renderer.pixelKey.light & 0x60, 0u);
    // Two spots fit and the third is left as 0x4. With a limit of one, two are left as 0x6.
    EXPECT_EQ(Apply(0x7, true), 0x4u);
    EXPECT_EQ(renderer.pixelKey.light & 0x60, 0x60u);
    EXPECT_EQ(Apply(0x7, true, 4, 1), 0x6u);
    renderer.SetOptionValue(OPT_SPOTLIGHTS, 0);
    // With the option off the spots count as done although none is applied, so a caller repeating
    // until nothing is left would still finish.
    EXPECT_EQ(Apply(0x7, true), 0u);
    EXPECT_EQ(renderer.pixelKey.light & 0x60, 0u);
}

TEST_F(SETUPLIGHTSTEST, ShadowedLightTakesSlotZero)
{
    LIGHTMASTER* pt = Template(LIGHTMASTER::POINT);
    pt->SetColor(RGB(255, 0, 0));
    LIGHTMASTER* dir = Template(LIGHTMASTER::DIRECTIONAL);
    dir->SetCastShadows(true);
    dir->SetColor(RGB(0, 255, 0));
    dir->SetQuality(LIGHTMASTER::HIGH);
    LIGHTRESOURCE* point = Light(pt);
    LIGHTRESOURCE* first = Light(dir);
    LIGHTRESOURCE* second = Light(dir);
    lights->SelectFrameLights();
    ASSERT_EQ(Table(), (std::vector<LIGHTRESOURCE*>{first, second, point}));
    // An unshadowed light met before the shadowed one.
    std::swap(lights->frameLights[0], lights->frameLights[2]);
    renderer.caps[CAP_SHADERVERSION] = 3;
    EXPECT_EQ(Apply(0x3, false), 0u);
    // The shadowed green light was met second but holds constant slot 0, which pushes the red
    // point light to slot 1.
    EXPECT_EQ(C().g_lightColor[0], VECTOR4(0, 1, 0, 1));
    EXPECT_EQ(C().g_lightColor[1], VECTOR4(1, 0, 0, 1));
    // The key has separate bits per type, moved up by the constant slot: directional in slot 0
    // gives 0x2, point in slot 1 gives 0x80 shifted once, 0x100.
    EXPECT_EQ(renderer.pixelKey.light & 0x1E, 0x2u);
    EXPECT_EQ(renderer.pixelKey.light & 0x780, 0x100u);
    EXPECT_EQ(renderer.pixelKey.light & 0xE000, 0x8000u);
    EXPECT_EQ(renderer.vertexKey.light & 0xE000, 0x8000u);
    // After the swap, table slot 2 holds the variable named first, so that is the light left over
    // as 0x4.
    EXPECT_EQ(Apply(0x7, false), 0x4u); // the second shadowed directional light is left
    EXPECT_EQ(Apply(0x7, false, 4, 2, false, false), 0x0u); // without shadows all three fit
    // The quality is read from the template at each set-up, without a new selection. It changes
    // the field in the pixel key from 0x8000 to 0x2000, while the vertex key stays the same.
    dir->SetQuality(LIGHTMASTER::LOW);
    Apply(0x2, false);
    EXPECT_EQ(renderer.pixelKey.light & 0xE000, 0x2000u);
    EXPECT_EQ(renderer.vertexKey.light & 0xE000, 0x8000u);
}

TEST_F(SETUPLIGHTSTEST, LightmappedObjectsDropLightsThatDoNotAffectThem)
{
    LIGHTMASTER* none = Template(LIGHTMASTER::DIRECTIONAL);
    none->SetLightmapEffect(LIGHTMASTER::NOEFFECT);
    LIGHTMASTER* onlyShadow = Template(LIGHTMASTER::DIRECTIONAL);
    onlyShadow->SetLightmapEffect(LIGHTMASTER::ONLYCASTSHADOWS);
    LIGHTMASTER* affects = Template(LIGHTMASTER::DIRECTIONAL);
    affects->SetLightmapEffect(LIGHTMASTER::SHADOWS_AND_SPECULARS);
    // White, so the empty specular constant expected at the end cannot come from a black template
    // colour.
    affects->SetSpecular(RGB(255, 255, 255));
    Light(none);
    Light(onlyShadow);
    Light(affects);
    lights->SelectFrameLights();
    renderer.caps[CAP_SHADERVERSION] = 3;
    // The two dropped lights count as done: nothing is handed back, so they do not return in a
    // later call.
    EXPECT_EQ(Apply(0x7, false, 4, 2, true), 0u);
    EXPECT_EQ(renderer.pixelKey.light & 0x1E, 0x2u); // only one light applied
    EXPECT_EQ(C().g_lightSpecular[0], VECTOR4());
}

TEST_F(SETUPLIGHTSTEST, ConstantsScaleColourByFadeOpacityAndFactor)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::POINT);
    m->SetColor(RGB(255, 51, 0));
    m->SetSpecular(RGB(0, 255, 102));
    m->SetRange(4.0f);
    LIGHTRESOURCE* l = Light(m, VECTOR3(1, 2, 3));
    l->SetDiffuseFactor(0.5f);
    l->SetSpecularFactor(2.0f);
    l->SetOpacity(0.5f);
    lights->SelectFrameLights();
    // Written after the selection, which manages the fades itself.
    l->fade = 0.5f;
    Apply(0x1, false);
    // Fade x opacity x diffuse factor = 0.125. Green is 51 / 255 = 0.2 of that, and w carries the
    // bare scale.
    const float s = 0.5f * 0.5f * 0.5f;
    const VECTOR4 colour = C().g_lightColor[0];
    EXPECT_FLOAT_EQ(colour.x, s);
    EXPECT_FLOAT_EQ(colour.y, 0.2f * s);
    EXPECT_FLOAT_EQ(colour.z, 0.0f);
    EXPECT_FLOAT_EQ(colour.w, s);
    // Specular uses its own factor in place of the diffuse one: 0.5 x 0.5 x 2 = 0.5, so blue is
    // 102 / 255 x 0.5 = 0.2.
    const float t = 0.5f * 0.5f * 2.0f;
    const VECTOR4 specular = C().g_lightSpecular[0];
    EXPECT_FLOAT_EQ(specular.x, 0.0f);
    EXPECT_FLOAT_EQ(specular.y, t);
    EXPECT_FLOAT_EQ(specular.z, 0.4f * t);
    EXPECT_FLOAT_EQ(specular.w, t);
    // The w component is one over the range: 1 / 4 = 0.25.
    EXPECT_EQ(C().g_lightPosition[0], VECTOR4(1, 2, 3, 0.25f));
    EXPECT_EQ(renderer.pixelKey.light & 0x780, 0x80u);
}

TEST_F(SETUPLIGHTSTEST, UndefinedTypeIsReportedAndCountsAsApplied)
{
    LIGHTMASTER* m = Template(LIGHTMASTER::DIRECTIONAL);
    Light(m);
    lights->SelectFrameLights();
    // Set directly on the field after the selection, so the light already holds a slot when the
    // draw meets a type it does not know.
    m->type = 7;
    errors.Take();
    EXPECT_EQ(Apply(0x1, false), 0u);
    const std::vector<std::string> e = errors.Take();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], "RENDERER::SetupLights> Undefined light");
    // The mask 0x7FE joins the directional (0x1E), spot (0x60) and point (0x780) bits: the light
    // is used up without setting one of them.
    EXPECT_EQ(renderer.pixelKey.light & 0x7FE, 0u);
}

} // namespace
