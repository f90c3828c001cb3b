// Render passes and their callbacks against a kernel with Lua, a real template registry (scripts,
// textures, render targets, shader programs) and a renderer that records its device slots; the
// renderer's script face and root names in the same world.
#include "../core/KernelWorld.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/files/EntityFile.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/ScriptsManager.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SafeId.h"
#include "render/shaders/ApiShaderManager.h"
#include "render/device/RenderTarget.h"
#include "render/device/Renderer.h"
#include "render/textures/TextureManager.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// One log is shared by all tests here. PASSWORLD clears it once set-up is done and Frame clears it
// before each frame, so leftovers do not reach a comparison.
std::vector<std::string> g_device;

// The text is lower case without a prefix, so 0xff000000 gives "ff000000". At most eight digits
// and the end mark are written, which fit the 16 bytes.
std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// Records the device slots that passes and the screen-quad callback drive.
class PASSRENDERER : public RENDERER {
public:
    void SetCulling(int32_t mode) override { g_device.push_back("Cull " + std::to_string(mode)); }
    void SetDepthState(bool test, bool write) override
    {
        g_device.push_back("Depth " + std::to_string(test) + " " + std::to_string(write));
    }
    void SetAlphaBlending(int32_t mode) override { g_device.push_back("Blend " + std::to_string(mode)); }
    void SetStageClamp(int32_t stage, uint32_t border) override
    {
        g_device.push_back("Clamp " + std::to_string(stage) + " " + Hex(border));
    }
    void SetStageFilter(int32_t stage, bool linear) override
    {
        g_device.push_back("Filter " + std::to_string(stage) + " " + std::to_string(linear));
    }
    void SetStageTexture(int32_t stage, TEXTUREMASTER* t) override
    {
        g_device.push_back("Texture " + std::to_string(stage) + " " + (t ? t->GetName() : "null"));
    }
    bool StartBackBufferRendering(RENDERPASS* pass) override
    {
        // The pass's name is logged, or "none" when the caller gives no pass. That is how the
        // drawing of a screen quad can be told from a call that names its pass.
        g_device.push_back(std::string("StartBack ") + (pass ? pass->GetName() : "none"));
        // Answering true lets the caller go on to draw; the matching end call is logged
        // separately.
        return true;
    }
    void EndBackBufferRendering() override { g_device.push_back("EndBack"); }
    bool StartTextureRendering(int32_t) override
    {
        g_device.push_back("StartTexture");
        return true;
    }
    void EndTextureRendering(int32_t) override { g_device.push_back("EndTexture"); }
    bool SetVertexShader(RESOURCEMASTER* p) override
    {
        // The key is read at the moment of the call, so the log shows which permutation was
        // current when the program was set.
        g_device.push_back(std::string("VS ") + (p ? p->GetName() : "null") + " key " + Hex(vertexKey.vertex));
        // A null program always fails and leaves the counter alone. Otherwise the set fails while
        // the counter is above 0. With 1 the first set fails (1 <= 0 is false, the counter drops
        // to 0) and the next succeeds. Vertex and pixel programs share the one counter.
        return p && failPrograms-- <= 0;
    }
    bool SetPixelShader(RESOURCEMASTER* p) override
    {
        g_device.push_back(std::string("PS ") + (p ? p->GetName() : "null") + " key " + Hex(pixelKey.pixel));
        return p && failPrograms-- <= 0;
    }
    void RenderScreenQuad() override { g_device.push_back("Quad"); }
    void ResetStreams() override { g_device.push_back("ResetStreams"); }
    void SetClipPlane(int index, const VECTOR4* plane) override
    {
        // Only planes that are switched on are kept. Frame does not clear this list, so it grows
        // over the life of the renderer.
        if (plane)
            clipPlanes.push_back(*plane);
        g_device.push_back("Clip " + std::to_string(index) + (plane ? " on" : " off"));
    }
    void UpdateTransforms() override
    {
        // The base class runs first because it fills the shader constants from which the view
        // matrix is copied on the next line.
        RENDERER::UpdateTransforms();
        drawnView = GetShaderConstants()->g_matView;
        if (CAMERA* c = GetCurrentRenderCamera())
            drawnCameras.push_back({c->cameraType, c->GetPos(), c->forward, c->up});
    }
    struct DRAWNCAMERA {
        int32_t type;
        VECTOR3 pos, forward, up;
    };
    std::vector<DRAWNCAMERA> drawnCameras;

    int failPrograms = 0; // program sets that fail before they succeed
    std::vector<VECTOR4> clipPlanes;
    MATRIX4 drawnView;
};

// What has to be in place before the kernel exists is done here. As the first base of PASSWORLD it
// is constructed before KERNELWORLD and destroyed after it, so the processor count is restored
// last.
struct INSTALLED {
    INSTALLED()
    {
        SCRIPTSMANAGER::Install();
        saved = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
    }
    ~INSTALLED() { BGLOADERS::DefaultEnvironment().processorCount = saved; }
    std::function<int()> saved;
};

// Programs that note which default permutations were shared for which keys.
struct SHARINGPROGRAM : APISHADERMASTER {
    using APISHADERMASTER::APISHADERMASTER;
    // The override only takes notes and does not call the base class, so no permutation is really
    // shared.
    void SharePermutation(const SHADERKEY& key, const SHADERKEY& current) override { shared.push_back({key, current}); }
    struct SHARE {
        SHADERKEY key;
        SHADERKEY current;
    };
    std::vector<SHARE> shared;
};

struct SHARINGPROGRAMS : APISHADERMANAGER {
    // With this manager each program master is a SHARINGPROGRAM, which is what makes the unchecked
    // cast in PASSWORLD::Program valid.
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SHARINGPROGRAM(name, this); }
};

// Kernel, Lua, registry and an initialised recording renderer.
// A device target that is always made, at the size asked.
class TARGETTEXTURE : public TEXTUREBASE {
public:
    // No device is involved: the size and kind are noted and the call succeeds, so render targets
    // can be resolved and measured in a test.
    bool CreateRenderToTexture(int32_t w, int32_t h, int32_t targetKind, int32_t, bool, const char*) override
    {
        width = uint32_t(w);
        height = uint32_t(h);
        kind = targetKind;
        return true;
    }
};

// A test makes one of these and works through it. The renderer is a member, so it exists before
// the constructor body runs, but it is initialised only after the registry, the globals and the
// texture factory are ready.
struct PASSWORLD : INSTALLED, KERNELWORLD {
    PASSWORLD()
    {
        registry = std::make_unique<RESOURCES>();
        scripts = new SCRIPTSMANAGER();
        registry->AddManager(scripts, "SCRIPTS", 0x10);
        textures = new TEXTUREMANAGER();
        registry->AddManager(textures, "TEXTURE", 0x10);
        targets = new RENDERTOTEXTUREMANAGER();
        registry->AddManager(targets, "RENDERTOTEXTURE", 0x10);
        programs = new SHARINGPROGRAMS();
        registry->AddManager(programs, "APISHADER", 0x10);
        // The globals are set once all four managers are registered, so a lookup made during the
        // renderer's Init finds a complete registry.
        g_Resources = registry.get();
        g_Renderer = &renderer;
        savedFactory = TEXTUREBASEFACTORY;
        // The factory is replaced before Init, so every texture object made through it from then
        // on is a TARGETTEXTURE and needs no device.
        TEXTUREBASEFACTORY = []() -> TEXTUREBASE* { return new TARGETTEXTURE(); };
        renderer.width = 960;
        renderer.height = 720;
        EXPECT_EQ(renderer.Init(), 0);
        // Device calls and messages caused by the set-up are dropped, so a test starts with both
        // lists empty.
        g_device.clear();
        errors.Take();
    }
    // The order matters. Passes hold uses of textures, targets and programs, so they go first,
    // then the renderer, and only then the registry that owns those masters. The global resources
    // point back at the kernel world's own before the registry is freed.
    ~PASSWORLD()
    {
        renderer.ResetRenderPasses();
        renderer.Shutdown();
        g_Renderer = nullptr;
        g_Resources = &resources;
        registry.reset();
        TEXTUREBASEFACTORY = savedFactory;
    }
    TEXTUREBASEMAKER savedFactory = nullptr;
    bool LoadScript(const char* name, const char* lua)
    {
        // The script and the name are pasted into the XML as they are. A Lua text with a less-than
        // sign or an ampersand would break the document, so scripts passed in have to do without
        // them.
        const std::string xml = std::string("<?xml version=\"1.0\"?>\n<Vossik>\n<object type=\"SCRIPTSMASTER\" name=\"") +
                                name + "\"><properties><p n=\"Script\" l=\"lua\">" + lua +
                                "</p></properties></object>\n</Vossik>\n";
        return ENTITYFILE::LoadEntitiesFromXMLBuffer(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                                                     "data/templates/scripts.qxr");
    }
    TEXTUREMASTER* Texture(const char* name) { return static_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name)); }
    RENDERTOTEXTUREMASTER* Target(const char* name)
    {
        return static_cast<RENDERTOTEXTUREMASTER*>(targets->CreateAndAddMaster(name));
    }
    SHARINGPROGRAM* Program(const char* name) { return static_cast<SHARINGPROGRAM*>(programs->CreateAndAddMaster(name)); }
    RENDERPASS* Pass(const char* name)
    {
        // The result of the creation is not checked; when it fails the lookup gives null or an
        // older pass of that name.
        renderer.CreateRenderPass(name);
        return renderer.FindPass(name);
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (const auto& p : renderer.Passes())
            out.emplace_back(p->GetName());
        return out;
    }
    bool Reported(const std::string& text)
    {
        // All waiting messages are taken, not only the one asked for. A second question about the
        // same step would find an empty list, so ask once or use errors.Take directly.
        const std::vector<std::string> m = errors.Take();
        return std::find(m.begin(), m.end(), text) != m.end();
    }
    // One frame's device calls.
    std::vector<std::string> Frame()
    {
        g_device.clear();
        // The counter rises before it is used, so frames get the times 1, 2, 3 and so on and time
        // never stands still between two of them.
        renderer.ProcessRendering(double(++frames));
        return g_device;
    }

    // Members are destroyed in reverse order, so the renderer goes before this pointer. By then
    // the destructor has already emptied the registry.
    std::unique_ptr<RESOURCES> registry;
    SCRIPTSMANAGER* scripts = nullptr; // the managers are owned by the registry
    TEXTUREMANAGER* textures = nullptr;
    RENDERTOTEXTUREMANAGER* targets = nullptr;
    APISHADERMANAGER* programs = nullptr;
    PASSRENDERER renderer;
    int frames = 0;
};

// The whole text of a call must match, arguments included; "Clip 0" alone would not find "Clip 0
// on".
bool Has(const std::vector<std::string>& calls, const std::string& c)
{
    return std::find(calls.begin(), calls.end(), c) != calls.end();
}

} // namespace

// A new pass is checked with no world around it: no renderer, registry or kernel is needed to
// construct one and read its fields.
TEST(RenderPass, NewPassDefaultsAndAttributeTable)
{
    RENDERPASS a, b;
    EXPECT_EQ(a.target, RENDERPASS::TARGET_BACKBUFFER);
    EXPECT_EQ(a.renderFlag, 0);
    EXPECT_EQ(a.zsortMin, -255);
    EXPECT_EQ(a.zsortMax, 255);
    EXPECT_TRUE(a.enabled);
    EXPECT_EQ(a.size, VECTOR2(1, 1));
    EXPECT_EQ(a.renderArea, VECTOR4(0, 0, 0, 0));
    EXPECT_TRUE(a.useAppBackgroundColor && a.eraseOnStart && a.eraseZBuffer && a.eraseStencil);
    EXPECT_FALSE(a.updateMeshes);
    EXPECT_TRUE(a.updateDecals);
    EXPECT_FALSE(a.checkDecalUpdate);
    EXPECT_TRUE(a.useNormalMaps && a.useSpecular && a.useEnviroment && a.useEmissive && a.useSpotLights && a.useShadows);
    EXPECT_EQ(a.gaussianDeviation, 7.0f);
    EXPECT_EQ(a.gaussianMultiplier, 1.5f);
    EXPECT_EQ(a.gaussianMean, 0.0f);
    EXPECT_TRUE(a.useFocusBlur);
    EXPECT_EQ(a.globalDiffuseOpacity, 1.0f);
    EXPECT_EQ(a.GetBlendAlphaBlending(), RENDERPASS::BLEND_BLEND);
    EXPECT_EQ(a.GetReplaceAlphaBlending(), RENDERPASS::BLEND_REPLACE);
    EXPECT_EQ(a.GetMultiplyAlphaBlending(), RENDERPASS::BLEND_MULTIPLY);
    EXPECT_EQ(a.GetAddAlphaBlending(), RENDERPASS::BLEND_ADD);
    EXPECT_EQ(a.GetWeightedAddAlphaBlending(), RENDERPASS::BLEND_WEIGHTEDADD);
    // The global override starts as invalid, which means it has not been set. The five single
    // modes therefore keep the different values checked above.
    EXPECT_EQ(a.GetGlobalAlphaBlending(), RENDERPASS::BLEND_INVALID);
    EXPECT_EQ(a.zOrder, RENDERPASS::ZSORT);
    // All bits are set at the start, so the three erase switches and their clear bits agree from
    // the beginning.
    EXPECT_EQ(a.clearFlags, -1);
    EXPECT_EQ(a.callback, nullptr);
    EXPECT_EQ(a.id.type, SAFEID_RENDERPASS);
    EXPECT_EQ(a.id.index, 0);
    // Serials rise by one with each pass made, which is why the second pass b exists.
    EXPECT_EQ(b.id.serial, a.id.serial + 1);

    // The order of the names matters and not only their presence, since CopyFrom goes through the
    // table from top to bottom and later rows can overwrite what earlier ones set.
    const char* names[] = {"Enabled", "CameraName", "RenderToTextureName", "RenderToTextureSurface", "RenderFlag",
                           "RenderArea", "ZsortMin", "ZsortMax", "Size", "Offset", "Requires", "Mode",
                           "UseAppBackgroundColor", "BackgroundColor", "EraseOnStart", "EraseZBuffer", "EraseStencil",
                           "UpdateMeshes", "UpdateDecals", "CheckDecalUpdate", "Callback", "CallbackString1",
                           "CallbackString2", "CallbackString3", "CallbackString4", "UseNormalMaps", "UseSpecular",
                           "UseEnviroment", "UseEmissive", "UseSpotLights", "UseShadows", "ReflectionActor",
                           "AuxTextures", "GaussianDeviation", "GaussianMultiplier", "GaussianMean", "UseFocusBlur",
                           "GlobalDiffuseOpacity", "RenderOrder", "RenderFilter", "VertexShader", "PixelShader",
                           "RequiresDiffuseTexture", "BlendAlphaBlending", "ReplaceAlphaBlending",
                           "MultiplyAlphaBlending", "AddAlphaBlending", "WeightedAddAlphaBlending",
                           "GlobalAlphaBlending", "MRTRenderToTextures", "MRTFragmentOutputMethod", "MRTDepthTexture",
                           "ZOrder"};
    int i = 0;
    for (const ATTINFO* row = RENDERPASS::s_attributes; row->type != ATT_END; ++row, ++i) {
        // The limit stops the loop before it reads past the end of names if the table has grown.
        // The count after the loop catches a table that has shrunk.
        ASSERT_LT(i, 53);
        EXPECT_STREQ(row->name, names[i]);
    }
    EXPECT_EQ(i, 53);
}

TEST(RenderPass, SetupWithoutScriptMakesOneMainPass)
{
    PASSWORLD world;
    // This pass is there to show that SetupPasses discards the existing list before it builds a
    // new one.
    world.Pass("old");
    world.renderer.SetupPasses();
    ASSERT_EQ(world.Names(), std::vector<std::string>{"main"});
    RENDERPASS* main = world.renderer.FindPass("main");
    EXPECT_EQ(main->renderFlag, 1);
    EXPECT_EQ(main->target, RENDERPASS::TARGET_BACKBUFFER);
}

// The script adds main, puts shadow in front of it and appends ui, so the list reads shadow, main,
// ui although main was made first. Passes can be addressed as children of the renderer as soon as
// they are made.
TEST(RenderPass, RenderingScriptBuildsTheListAndLuaReachesPasses)
{
    PASSWORLD world;
    ASSERT_TRUE(world.LoadScript("renderer/default",
                                 "me.CreateRenderPass('main') me.CreateRenderPassAtStart('shadow') "
                                 "me.CreateRenderPass('ui') "
                                 "renderer.shadow.RenderFlag = 2 renderer.shadow.Mode = 1 "
                                 "renderer.shadow.ZsortMax = 100 renderer.main.RenderFlag = 1 "
                                 "renderer.ui.RenderFlag = 4 renderer.ui.CameraName = 'guicam' "
                                 "renderer.ui.EraseOnStart = false"));
    world.renderer.SetupPasses();
    EXPECT_STREQ(world.renderer.GetRenderingScript(), "renderer/default");
    ASSERT_EQ(world.Names(), (std::vector<std::string>{"shadow", "main", "ui"}));
    RENDERPASS* shadow = world.renderer.FindPass("shadow");
    RENDERPASS* ui = world.renderer.FindPass("ui");
    EXPECT_EQ(shadow->renderFlag, 2);
    EXPECT_EQ(shadow->mode, RENDERPASS::MODE_SHADOWMAP);
    EXPECT_EQ(shadow->zsortMax, 100);
    EXPECT_EQ(world.renderer.FindPass("main")->renderFlag, 1);
    EXPECT_EQ(ui->renderFlag, 4);
    EXPECT_EQ(ui->GetCamera(), world.renderer.GetGuiCamera());
    EXPECT_FALSE(ui->eraseOnStart);
    // Switching off EraseOnStart has to reach the clear flags as well, since both describe the
    // same choice.
    EXPECT_EQ(ui->clearFlags & RENDERPASS::CLEAR_COLOR, 0);
    EXPECT_TRUE(world.errors.Take().empty());

    // Scripts reach passes as children of "renderer".
    EXPECT_TRUE(world.RunLua("renderer.main.RenderFlag = renderer.main.RenderFlag + 4"));
    // The script read 1 and wrote 1 + 4 = 5, so both reading and writing go through to the pass.
    EXPECT_EQ(world.renderer.FindPass("main")->renderFlag, 5);
    EXPECT_EQ(world.renderer.FindObjectInMyContext("ui"), ui);
    EXPECT_EQ(world.renderer.FindObjectInMyContext("UI"), nullptr); // names are exact

    // Rebuilt from the stored script.
    world.renderer.DeleteRenderPass("main");
    // One pass is deleted and another changed, so the rebuild must both bring main back and undo
    // the 9.
    world.renderer.FindPass("shadow")->SetRenderFlag(9);
    EXPECT_TRUE(world.renderer.RunRenderingScript());
    ASSERT_EQ(world.Names(), (std::vector<std::string>{"shadow", "main", "ui"}));
    // The pass is looked up by name again, because a pointer taken before the rebuild cannot be
    // relied on afterwards.
    EXPECT_EQ(world.renderer.FindPass("shadow")->renderFlag, 2);
}

TEST(RenderPass, PassListOperations)
{
    PASSWORLD world;
    // Each row starts from the list a, b, c and gives an operation, its answer and the list that
    // must result. The answer is true even where nothing is found to delete. Asking for the
    // existing name b after an unknown pass also answers true and leaves the list as it was.
    const struct {
        const char* name;
        std::function<bool(RENDERER&)> op;
        bool answer;
        std::vector<std::string> list;
    } rows[] = {
        {"append", [](RENDERER& r) { return r.CreateRenderPass("d"); }, true, {"a", "b", "c", "d"}},
        {"at start", [](RENDERER& r) { return r.CreateRenderPassAtStart("d"); }, true, {"d", "a", "b", "c"}},
        {"after b", [](RENDERER& r) { return r.CreateRenderPassAfterPass("d", "b"); }, true, {"a", "b", "d", "c"}},
        {"after missing", [](RENDERER& r) { return r.CreateRenderPassAfterPass("b", "x"); }, true, {"a", "b", "c"}},
        {"delete b", [](RENDERER& r) { return r.DeleteRenderPass("b"); }, true, {"a", "c"}},
        {"delete missing", [](RENDERER& r) { return r.DeleteRenderPass("x"); }, true, {"a", "b", "c"}},
        {"reset", [](RENDERER& r) { return r.ResetRenderPasses(); }, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The list is rebuilt for every row, so the rows do not depend on their order.
        world.renderer.ResetRenderPasses();
        for (const char* n : {"a", "b", "c"})
            world.renderer.CreateRenderPass(n);
        EXPECT_EQ(row.op(world.renderer), row.answer);
        EXPECT_EQ(world.Names(), row.list);
    }
    // A factory that makes nothing.
    RENDERER::s_makePass = []() -> RENDERPASS* { return nullptr; };
    EXPECT_FALSE(world.renderer.CreateRenderPass("z"));
    // The factory is a static of the class. Null brings back the usual way of making passes,
    // without which the creations below and in later tests would fail too.
    RENDERER::s_makePass = nullptr;
    EXPECT_TRUE(world.Reported("Creation of pass:z failed"));
    // From a one-line script in the renderer's context.
    world.renderer.ResetRenderPasses();
    // In a one-line script the words after the command are its arguments, separated by spaces and
    // without quotes or brackets.
    EXPECT_TRUE(world.OneLine("renderer.CreateRenderPass first").GetBool());
    EXPECT_TRUE(world.OneLine("renderer.CreateRenderPassAfterPass second first").GetBool());
    EXPECT_EQ(world.Names(), (std::vector<std::string>{"first", "second"}));
}

// The lower-case names main and guicam, and the empty name, stand for the renderer's own cameras.
// Anything else is taken as the name of a camera actor in the scene and gives null when there is
// none.
TEST(RenderPass, CameraNames)
{
    PASSWORLD world;
    RENDERPASS* p = world.Pass("p");
    const struct {
        const char* name;
        CAMERA* expected;
    } rows[] = {
        {"", world.renderer.GetMainCamera()},
        {"main", world.renderer.GetMainCamera()},
        {"guicam", world.renderer.GetGuiCamera()},
        {"nobody", nullptr},
    };
    for (const auto& row : rows) {
        p->SetCameraName(row.name);
        EXPECT_EQ(p->GetCamera(), row.expected) << row.name;
    }
    // "Main" is an actor's name, looked up again when that actor goes.
    auto* first = new CAMERA();
    first->SetName("Main");
    world.scene.AddActor(first, "Camera");
    // With a capital letter this is not the reserved name, so the search goes to the scene and not
    // to the renderer's main camera.
    p->SetCameraName("Main");
    EXPECT_EQ(p->GetCamera(), first);
    // The pass remembers the actor it found by its id. Once the actor is gone the id no longer
    // resolves, and the name is searched again at the next call.
    EXPECT_EQ(p->cameraId, first->id);
    world.RemoveActor(first);
    EXPECT_EQ(p->GetCamera(), nullptr);
    auto* second = new CAMERA();
    second->SetName("main"); // actor names are found without regard to case
    world.scene.AddActor(second, "Camera");
    EXPECT_EQ(p->GetCamera(), second);
    // The renderer's lookup the pass goes through: camera actors only, by name without case.
    world.AddActor("probe");
    const struct {
        const char* name;
        CAMERA* expected;
    } lookups[] = {
        {nullptr, nullptr}, {"", nullptr}, {"nobody", nullptr}, {"probe", nullptr}, {"MAIN", second}, {"main", second},
    };
    for (const auto& l : lookups)
        EXPECT_EQ(RENDERER::FindCamera(l.name), l.expected) << (l.name ? l.name : "null");
    // A pass without camera draws with the main camera.
    p->SetRenderFlag(1);
    p->SetCameraName("x");
    world.Frame();
    // The target width equals the renderer's width, so the pass was drawn although its camera name
    // matches nothing.
    EXPECT_EQ(world.renderer.targetWidth, 960);
    world.RemoveActor(second);
}

TEST(RenderPass, RenderTargetsResolveReportAndCountUses)
{
    PASSWORLD world;
    RENDERTOTEXTUREMASTER* half = world.Target("half");
    // With this size type the width and height are factors of the frame: 960 * 0.5 = 480 and 720 *
    // 0.25 = 180. The target named fixed keeps the default type, where they are pixels.
    half->SetSizeType(RENDERTOTEXTUREMASTER::SIZE_FRAMEBUFFERFACTOR);
    half->SetWidth(0.5f);
    half->SetHeight(0.25f);
    RENDERTOTEXTUREMASTER* fixed = world.Target("fixed");
    fixed->SetWidth(256);
    fixed->SetHeight(64);

    const struct {
        const char* name;
        bool drawn;
        int32_t width, height;
        const char* report;
    } rows[] = {
        {"half", true, 480, 180, nullptr},
        {"fixed", true, 256, 64, nullptr},
        {"", false, 0, 0, "RenderToTexture resource '' does not exist!"},
        {"nope", false, 0, 0, "RenderToTexture resource 'nope' does not exist!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.renderer.ResetRenderPasses();
        RENDERPASS* p = world.Pass("t");
        p->SetRenderFlag(1);
        p->SetRenderToTextureName(row.name);
        // Setting a name switches the pass to drawing into a texture, even when the name is empty
        // or unknown. Such a pass is then skipped with a message; it does not fall back to the
        // back buffer.
        EXPECT_EQ(p->target, RENDERPASS::TARGET_TEXTURE);
        const std::vector<std::string> calls = world.Frame();
        EXPECT_EQ(Has(calls, "StartTexture"), row.drawn);
        if (row.drawn) {
            EXPECT_EQ(p->textureWidth, row.width);
            EXPECT_EQ(p->textureHeight, row.height);
        }
        // The messages are taken in every row, so a report from one row cannot satisfy or spoil
        // the next.
        const std::vector<std::string> messages = world.errors.Take();
        if (row.report)
            EXPECT_NE(std::find(messages.begin(), messages.end(), row.report), messages.end());
        else
            EXPECT_TRUE(messages.empty());
    }
    // One use per pass holding the target; the first binds its texture, the pass's end frees it.
    world.renderer.ResetRenderPasses();
    RENDERPASS* a = world.Pass("a");
    a->SetRenderToTextureName("half");
    ASSERT_EQ(a->GetRenderToTexture(), half);
    // The second call returns the target already held and takes no further use, so the count stays
    // at 1.
    EXPECT_EQ(a->GetRenderToTexture(), half);
    EXPECT_EQ(half->GetUseCount(), 1);
    TEXTUREMASTER* texture = half->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->ShortName(), "rtt/half");
    EXPECT_EQ(texture->GetUseCount(), 1);
    a->SetRenderToTextureName("fixed"); // the old reference goes at once
    EXPECT_EQ(half->GetUseCount(), 0);
    EXPECT_EQ(texture->GetUseCount(), 0);
    a->SetRenderToTextureName("half");
    a->GetRenderToTexture();
    // The texture was let go when the pass moved to the other target, and is loaded again because
    // the pass came back to this one.
    EXPECT_EQ(texture->GetLoadState(), kMasterLoaded);
    world.renderer.DeleteRenderPass("a");
    EXPECT_EQ(half->GetUseCount(), 0);
    EXPECT_EQ(texture->GetLoadState(), 0);
    // With the last use gone the device texture is dropped as well; the master itself stays in the
    // registry and can be asked.
    EXPECT_EQ(texture->GetCurrentTexture(), nullptr);
}

TEST(RenderPass, BlendEraseAndMrtSetters)
{
    PASSWORLD world;
    RENDERPASS* p = world.Pass("p");
    // Blend overrides: the global one sets all five; a later single one changes only itself.
    p->SetGlobalAlphaBlending(RENDERPASS::BLEND_DISABLED);
    p->SetAddAlphaBlending(RENDERPASS::BLEND_ADD);
    EXPECT_EQ(p->GetBlendAlphaBlending(), RENDERPASS::BLEND_DISABLED);
    EXPECT_EQ(p->GetReplaceAlphaBlending(), RENDERPASS::BLEND_DISABLED);
    EXPECT_EQ(p->GetMultiplyAlphaBlending(), RENDERPASS::BLEND_DISABLED);
    EXPECT_EQ(p->GetWeightedAddAlphaBlending(), RENDERPASS::BLEND_DISABLED);
    EXPECT_EQ(p->GetAddAlphaBlending(), RENDERPASS::BLEND_ADD);
    EXPECT_EQ(p->GetGlobalAlphaBlending(), RENDERPASS::BLEND_DISABLED);

    // Erase switches keep only the three clear bits, then set or clear their own.
    const struct {
        const char* name;
        void (RENDERPASS::*set)(bool);
        int32_t bit;
    } erase[] = {{"EraseOnStart", &RENDERPASS::SetEraseOnStart, RENDERPASS::CLEAR_COLOR},
                 {"EraseZBuffer", &RENDERPASS::SetEraseZBuffer, RENDERPASS::CLEAR_DEPTH},
                 {"EraseStencil", &RENDERPASS::SetEraseStencil, RENDERPASS::CLEAR_STENCIL}};
    for (const auto& row : erase) {
        // The start value has the three clear bits and many foreign ones. After switching off the
        // colour, for example, only depth and stencil remain: the foreign bits are gone and do not
        // come back.
        p->clearFlags = 0x7FFFFFF0 | 0x7;
        (p->*row.set)(false);
        EXPECT_EQ(p->clearFlags, 0x7 & ~row.bit) << row.name;
        (p->*row.set)(true);
        EXPECT_EQ(p->clearFlags, 0x7) << row.name;
    }

    // MRT output ids are 1-based list positions, for targets 1 to 3.
    const struct {
        int32_t index;
        const char* method;
        int32_t id;
    } outputs[] = {{1, "pso_MRT_default_output", 1},      {2, "pso_MRT_focusBloom_output", 3},
                   {3, "pso_MRT_blackBoolAlpha_output", 4}, {3, "missing", 0},
                   {0, "pso_MRT_black_output", 0}};
    for (const auto& row : outputs) {
        p->SetMRTFragmentOutputMethod(row.index, row.method);
        EXPECT_EQ(p->mrtOutputIds[row.index], row.id) << row.method;
        EXPECT_STREQ(p->GetMRTFragmentOutputMethod(row.index), row.method);
    }
    // Setting index 3 makes the list reach from 0 to 3, so it has four entries, and that is its
    // full length.
    EXPECT_EQ(p->mrtEntries.size(), 4u);
    p->SetMRTRenderToTextures(2, "rt2");
    // The number of targets is the highest index set plus one: 2 + 1 = 3, counting target 0.
    EXPECT_EQ(p->mrtTargets, 3);
    p->SetMRTRenderToTextures(4, "beyond");
    EXPECT_TRUE(world.Reported("RENDERPASS::SetMRTRenderToTextures> index 4 out of range"));
}

TEST(RenderPass, HeldTexturesProgramsAndCopy)
{
    PASSWORLD world;
    RENDERPASS* p = world.Pass("p");
    p->SetGlobalAlphaBlending(RENDERPASS::BLEND_DISABLED);
    p->SetAddAlphaBlending(RENDERPASS::BLEND_ADD);
    p->SetMRTFragmentOutputMethod(2, "pso_MRT_focusBloom_output");
    p->SetMRTRenderToTextures(2, "rt2");

    // Auxiliary textures hold one use each.
    TEXTUREMASTER* t1 = world.Texture("t1");
    TEXTUREMASTER* t2 = world.Texture("t2");
    p->SetAuxTextures(3, "t1");
    // Setting the same name again must not add a use, or the texture could never be freed by a
    // single release.
    p->SetAuxTextures(3, "t1");
    EXPECT_EQ(t1->GetUseCount(), 1);
    p->SetAuxTextures(3, "t2");
    EXPECT_EQ(t1->GetUseCount(), 0);
    // The replaced texture loses its last use and is unloaded at once.
    EXPECT_EQ(t1->GetLoadState(), 0);
    EXPECT_EQ(t2->GetUseCount(), 1);
    p->SetAuxTextures(-1, "t1");
    EXPECT_TRUE(world.Reported("RENDERPASS::SetAuxTextures> index -1 out of range"));

    // Override programs are looked up at once.
    APISHADERMASTER* vs = world.Program("shadow/vs");
    p->SetVertexShader("shadow/vs");
    // A name without a program leaves the pointer null; the pass then has no override for that
    // stage.
    p->SetPixelShader("shadow/missing");
    EXPECT_EQ(p->vertexShader, vs);
    EXPECT_EQ(p->pixelShader, nullptr);

    // The clear colour: the application's unless the current pass asks for its own.
    world.renderer.appBackgroundColor = RGB(1, 2, 3);
    p->SetBackgroundColor(RGB(9, 8, 7));
    // No pass is being drawn here, and this one still has its default of using the application's
    // colour, so its own colour has no effect.
    EXPECT_EQ(world.renderer.GetClearColor(), RGB(1, 2, 3));

    // CopyFrom: every attribute, the auxiliary textures and the MRT entries.
    RENDERPASS copy;
    p->SetRenderFlag(12);
    p->SetZOrder(RENDERPASS::ZPOSTRANSPARENTS);
    ASSERT_TRUE(copy.CopyFrom(p));
    EXPECT_EQ(copy.renderFlag, 12);
    EXPECT_EQ(copy.zOrder, RENDERPASS::ZPOSTRANSPARENTS);
    // Copied in table order: GlobalAlphaBlending comes after the five and sets them all.
    EXPECT_EQ(copy.GetAddAlphaBlending(), RENDERPASS::BLEND_DISABLED);
    EXPECT_EQ(copy.GetReplaceAlphaBlending(), RENDERPASS::BLEND_DISABLED);
    EXPECT_EQ(copy.GetGlobalAlphaBlending(), RENDERPASS::BLEND_DISABLED);
    EXPECT_STREQ(copy.GetAuxTextures(3), "t2");
    // The copy takes a use of its own for the texture, so either pass can go first without
    // unloading it for the other.
    EXPECT_EQ(t2->GetUseCount(), 2);
    EXPECT_STREQ(copy.GetMRTRenderToTextures(2), "rt2");
    EXPECT_EQ(copy.mrtOutputIds[2], 3);
    EXPECT_EQ(copy.vertexShader, vs);
    // An object of another class is refused with false, since its attributes would not match.
    CMDBASE other;
    EXPECT_FALSE(copy.CopyFrom(&other));
}

// The plane is given by the reflection actor: its position lies on the plane and its up direction
// is the normal. Without an actor the pass uses the ground plane through the origin.
TEST(RenderPass, ReflectionPlaneMirrorAndClipPlane)
{
    PASSWORLD world;
    RENDERPASS* p = world.Pass("mirror");
    EXPECT_EQ(p->GetReflectionPlane().n, VECTOR3(0, 1, 0));
    EXPECT_EQ(p->GetReflectionPlane().d, 0.0f);

    ACTOR* water = new ACTOR();
    water->SetName("water");
    water->active = true;
    water->SetPos(VECTOR3(1, 5, -2));
    // The tilt of 30 degrees gives a normal that does not lie along an axis, so mixed-up axes or
    // signs would show in the results.
    water->SetAng(QUATERNION::FromAngles(0.0f, 0.0f, 30.0f));
    world.scene.AddActor(water, "Dummy");
    p->SetReflectionActor("water");
    const PLANE3 plane = p->GetReflectionPlane();
    const VECTOR3 n = water->GetRotation().GetUp();
    EXPECT_NEAR(plane.n.x, n.x, 1e-6f);
    EXPECT_NEAR(plane.n.y, n.y, 1e-6f);
    EXPECT_NEAR(plane.Evaluate(water->GetPos()), 0.0f, 1e-5f);

    // Drawn: view = R x camera view, R keeping the plane and mapping p + n to p - n.
    p->SetRenderFlag(1);
    p->SetMode(RENDERPASS::MODE_REFLECTION);
    CAMERA* camera = world.renderer.GetMainCamera();
    camera->SetPos(VECTOR3(0, 10, -20));
    const std::vector<std::string> calls = world.Frame();
    ASSERT_TRUE(Has(calls, "Clip 0 on"));
    // Switching the plane off is the very next recorded call after switching it on, so it is not
    // left on for later passes.
    EXPECT_EQ(calls[size_t(std::find(calls.begin(), calls.end(), "Clip 0 on") - calls.begin()) + 1], "Clip 0 off");
    ASSERT_EQ(world.renderer.clipPlanes.size(), 1u);
    // The plane is handed to the renderer with all four signs turned, so the kept side is opposite
    // to the one the actor's up direction points to.
    EXPECT_EQ(world.renderer.clipPlanes[0], VECTOR4(-plane.n.x, -plane.n.y, -plane.n.z, -plane.d));
    const VECTOR3 onPlane = water->GetPos(), above = water->GetPos() + n;
    VECTOR3 seen, expected;
    // A mirror leaves the points of its own plane where they are, so the reflected view and the
    // camera's view must agree here.
    MATRIX4::TransformPoint(seen, onPlane, world.renderer.drawnView);
    MATRIX4::TransformPoint(expected, onPlane, camera->view);
    EXPECT_NEAR((seen - expected).Length(), 0.0f, 1e-4f);
    MATRIX4::TransformPoint(seen, above, world.renderer.drawnView);
    // A point one normal above the plane must appear where the camera would see its mirror image,
    // one normal below.
    MATRIX4::TransformPoint(expected, water->GetPos() - n, camera->view);
    EXPECT_NEAR((seen - expected).Length(), 0.0f, 1e-4f);

    // Without its actor the reflection pass is skipped.
    world.RemoveActor(water);
    const std::vector<std::string> skipped = world.Frame();
    EXPECT_FALSE(Has(skipped, "Clip 0 on"));
    // The recorded planes add up over all frames, so a count that is still 1 confirms that the
    // second frame set none.
    EXPECT_EQ(world.renderer.clipPlanes.size(), 1u);
}

TEST(RenderPass, CallbackObjectsIdsAndContext)
{
    PASSWORLD world;
    RENDERPASS* p = world.Pass("screen");
    // Callback names are compared without regard to case, and an unknown or empty name leaves no
    // RCBRENDERSCREEN behind. Because the rows share one pass, the "bloom" row also shows that an
    // earlier callback is removed.
    const struct {
        const char* name;
        bool made;
    } rows[] = {{"RenderScreen", true}, {"renderscreen", true}, {"RENDERSCREEN", true}, {"bloom", false}, {"", false}};
    for (const auto& row : rows) {
        p->SetCallback(row.name);
        EXPECT_EQ(dynamic_cast<RCBRENDERSCREEN*>(p->callback) != nullptr, row.made) << row.name;
    }
    p->SetCallback("RenderScreen");
    RENDERPASSCALLBACK* cb = p->callback;
    ASSERT_NE(cb, nullptr);
    // Keeping the object matters because a new one would lose its settings, such as the texture,
    // and handles to it would stop resolving.
    p->SetCallback("RenderScreen"); // the same name keeps the object
    EXPECT_EQ(p->callback, cb);
    EXPECT_EQ(cb->pass, p);
    EXPECT_EQ(cb->id.type, SAFEID_RENDERPASSCALLBACK);

    EXPECT_EQ(p->FindObjectInMyContext("RenderPassCallback"), cb);
    EXPECT_EQ(p->FindObjectInMyContext("Other"), nullptr);
    EXPECT_TRUE(world.Reported("RENDERPASS::FindObjectInMyContext> Invalid call"));
    // A null name gives null without a message, unlike a wrong name, which is reported.
    EXPECT_EQ(p->FindObjectInMyContext(nullptr), nullptr);
    EXPECT_TRUE(world.errors.Take().empty());

    // Handles of types 9 and 10 resolve through the renderer.
    EXPECT_EQ(GetObjectFromSafeId(p->id), p);
    EXPECT_EQ(GetObjectFromSafeId(cb->id), cb);
    // A serial that belongs to no pass gives null, so an old handle is told apart from a live one.
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(p->id.serial + 1000, 0, SAFEID_RENDERPASS)), nullptr);
    // And through Lua, the callback's attribute as a child of the pass.
    EXPECT_TRUE(world.RunLua("renderer.screen.RenderPassCallback.Texture = 'nothing'"));
    EXPECT_STREQ(static_cast<RCBRENDERSCREEN*>(cb)->GetTexture(), "nothing");
}

TEST(RenderPass, RenderScreenDrawsTheQuadInPrePass)
{
    PASSWORLD world;
    RENDERPASS* p = world.Pass("screen");
    p->SetCallback("renderscreen");
    auto* cb = static_cast<RCBRENDERSCREEN*>(p->callback);
    // Without a texture the pass is skipped.
    EXPECT_TRUE(world.Frame() == std::vector<std::string>{});

    TEXTUREMASTER* texture = world.Texture("screen/tex");
    cb->SetTexture("screen/tex");
    EXPECT_EQ(texture->GetUseCount(), 1);
    // Both keys start with values other than 0, so the "key 0" in the expected calls shows that
    // the callback resets them before it sets its programs.
    world.renderer.vertexKey.vertex = 0x200;
    world.renderer.pixelKey.pixel = 0x7;
    std::vector<std::string> calls = world.Frame();
    // Programs missing: reported once, set as none.
    const std::vector<std::string> expected = {"Cull 0",     "Depth 0 0",    "Blend 1",     "Clamp 0 ff000000",
                                               "Filter 0 1", "StartBack none", "VS null key 0", "PS null key 0",
                                               "Texture 0 screen/tex", "Quad", "EndBack", "ResetStreams"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(world.renderer.GetShaderConstants()->g_specialVector[0], VECTOR4(1, 0, 1, 0));
    EXPECT_EQ(world.renderer.GetShaderConstants()->g_specialVector[1], VECTOR4(1, 0, 1, 0));
    EXPECT_TRUE(world.Reported("RCBRENDERSCREEN::PrePass> could not set vs/ps: simple/RS_vs simple/RS_ps"));
    world.Program("simple/RS_vs"); // too late: looked up once
    calls = world.Frame();
    EXPECT_TRUE(Has(calls, "VS null key 0"));
    EXPECT_TRUE(world.errors.Take().empty());

    // With programs: set, and on failure shared from the default permutation and set again.
    world.renderer.ResetRenderPasses();
    p = world.Pass("screen2");
    p->SetCallback("RenderScreen");
    cb = static_cast<RCBRENDERSCREEN*>(p->callback);
    cb->SetTexture("screen/tex");
    auto* vs = dynamic_cast<SHARINGPROGRAM*>(world.programs->FindMaster("simple/RS_vs"));
    SHARINGPROGRAM* ps = world.Program("simple/RS_ps");
    ASSERT_NE(vs, nullptr);
    vs->SetHasDefaultOptions(true);
    ps->SetHasDefaultOptions(true);
    vs->SetVertex(0x30);
    // With one failure the first vertex set fails and the pixel set after it succeeds. The
    // callback then shares both default permutations and sets both programs again, hence two calls
    // of each.
    world.renderer.failPrograms = 1;
    calls = world.Frame();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "VS simple/RS_vs key 0"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PS simple/RS_ps key 0"), 2);
    ASSERT_EQ(vs->shared.size(), 1u);
    // The key handed over is the program's own default, 0x30, and not the renderer's current key,
    // which is 0.
    EXPECT_EQ(vs->shared[0].key.vertex, 0x30u);
    EXPECT_EQ(vs->shared[0].key.mrt, 0u);
    ASSERT_EQ(ps->shared.size(), 1u);
    // Without the shared flag no retry.
    ps->SetHasDefaultOptions(false);
    world.renderer.failPrograms = 1;
    calls = world.Frame();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "VS simple/RS_vs key 0"), 1);
    EXPECT_EQ(vs->shared.size(), 1u);
    // The pass's own drawing follows the quad when it has a RenderFlag.
    p->SetRenderFlag(1);
    calls = world.Frame();
    // The back buffer is started once for the quad and once for the pass's own drawing.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "StartBack none"), 2);
    world.renderer.ResetRenderPasses();
    // Deleting the pass destroys its callback, which gives back the use it held on the texture.
    EXPECT_EQ(texture->GetUseCount(), 0);
}

// A cube reflection pass is drawn six times, once per face, from the actor's position. The
// renderer notes the camera at each update of the transforms, so the record holds the cameras in
// face order.
TEST(RenderPass, CubeReflectionFaceCameras)
{
    PASSWORLD world;
    ACTOR* ball = new ACTOR();
    ball->SetName("ball");
    ball->active = true;
    ball->SetPos(VECTOR3(4, 2, -6));
    world.scene.AddActor(ball, "Dummy");
    RENDERPASS* p = world.Pass("cube");
    p->SetRenderFlag(1);
    p->SetMode(RENDERPASS::MODE_CUBEREFLECTION);
    p->SetRenderToTextureName("cubemap");
    p->SetReflectionActor("ball");
    world.renderer.drawnCameras.clear();
    world.Frame();
    const VECTOR3 directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // For the faces looking along y the up vector has to be another axis, because up and forward
    // may not be parallel; -z and +z are used there.
    const VECTOR3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    ASSERT_EQ(world.renderer.drawnCameras.size(), 6u);
    for (int f = 0; f < 6; ++f) {
        const auto& c = world.renderer.drawnCameras[size_t(f)];
        EXPECT_EQ(c.type, CAMERA::CUBE) << f;
        EXPECT_EQ(c.pos, ball->GetPos()) << f;
        EXPECT_EQ(c.forward, directions[f]) << f;
        EXPECT_EQ(c.up, ups[f]) << f;
    }
    // After the faces the drawing camera is the main one again, so later passes do not go on using
    // the cube camera.
    EXPECT_EQ(world.renderer.GetCurrentRenderCamera(), world.renderer.GetMainCamera());
    // Without its actor the pass is skipped.
    world.RemoveActor(ball);
    world.renderer.drawnCameras.clear();
    world.Frame();
    EXPECT_TRUE(world.renderer.drawnCameras.empty());
}

// The renderer and its two cameras are found under global names and carry handles of the
// root-namespace type, so scripts reach them although they are not actors in the scene.
TEST(RenderPass, RootNamesOfRendererAndCameras)
{
    PASSWORLD world;
    EXPECT_EQ(FindRootNamespaceObject("renderer"), &world.renderer);
    EXPECT_EQ(world.renderer.id.type, SAFEID_ROOTNAMESPACE);
    CAMERA* main = world.renderer.GetMainCamera();
    CAMERA* gui = world.renderer.GetGuiCamera();
    EXPECT_STREQ(main->GetName(), "camera");
    EXPECT_EQ(main->id.type, SAFEID_ROOTNAMESPACE);
    EXPECT_EQ(FindRootNamespaceObject("camera"), main);
    EXPECT_STREQ(gui->GetName(), "guicam");
    EXPECT_EQ(gui->id.type, SAFEID_ROOTNAMESPACE);
    EXPECT_EQ(GetObjectFromSafeId(main->id), main);
    // Scripts reach the cameras' attributes by those names.
    EXPECT_TRUE(world.RunLua("camera.Fov = 90"));
    EXPECT_EQ(main->fov, 90.0f);
}

TEST(RenderPass, ScriptFaceFromLua)
{
    PASSWORLD world;
    KOBJECT& probe = world.AddActor("probe");
    world.renderer.caps[CAP_SHADERVERSION] = 3;
    // The actor's Count serves as the way back from Lua: the script writes the answer there and
    // the test reads it from the object.
    ASSERT_TRUE(world.RunLua("probe.Count = renderer.GetCap('ShaderVersion')"));
    EXPECT_EQ(probe.count, 3);
    // The value is changed and asked again, so an answer remembered from the first call would be
    // noticed.
    world.renderer.caps[CAP_SHADERVERSION] = 2;
    ASSERT_TRUE(world.RunLua("probe.Count = renderer.GetCap('ShaderVersion')"));
    EXPECT_EQ(probe.count, 2);
    // The 7 tells a real answer of 0 from a script line that wrote nothing, since the count was 2
    // before.
    ASSERT_TRUE(world.RunLua("renderer.SetUsrOption('Shadows', 0) probe.Count = renderer.GetUsrOption('Shadows') + 7"));
    EXPECT_EQ(probe.count, 7);

    // Names of any bytes: each unknown one gives 0 and its message, nothing else. A zero byte
    // ends the name there.
    const struct {
        const char* lua;   // the name as a Lua expression
        const char* shown; // the name in the messages; null: not checked (cut by the reporter)
        bool userOption;   // the name reaching the renderer is a user option's
    } names[] = {
        {"''", "", false},
        {"'shadows'", "shadows", false},
        {"'\\001\\255\\127'", "\x01\xff\x7f", false},
        {"'Shadows\\000tail'", "Shadows", true},
        {"string.rep('x', 700)", nullptr, false},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.lua);
        // The start value of 99 is no possible answer, so a call that leaves the attribute
        // unwritten does not pass as a 0.
        probe.count = 99;
        probe.speed = 99;
        ASSERT_TRUE(world.RunLua((std::string("probe.Count = renderer.GetOption(") + n.lua + ")").c_str()));
        EXPECT_EQ(probe.count, 0);
        ASSERT_TRUE(world.RunLua((std::string("probe.Count = renderer.GetCap(") + n.lua + ")").c_str()));
        EXPECT_EQ(probe.count, 0);
        ASSERT_TRUE(world.RunLua((std::string("probe.Count = renderer.SetUsrOption(") + n.lua + ", 5)").c_str()));
        ASSERT_TRUE(world.RunLua((std::string("probe.Speed = renderer.GetUsrOption(") + n.lua + ")").c_str()));
        const std::vector<std::string> messages = world.errors.Take();
        if (n.shown) {
            const std::string named = std::string("Option ") + n.shown + " not found";
            // GetOption and GetCap each report the name once. The two user-option calls use a
            // message without a name, which is counted separately below.
            EXPECT_EQ(std::count(messages.begin(), messages.end(), named), 2);
        }
        const long notFound = std::count(messages.begin(), messages.end(), "Option not found");
        // Count holds the answer of SetUsrOption: the stored value 5 for a known option and 0 for
        // an unknown one.
        EXPECT_EQ(probe.count, n.userOption ? 5 : 0);
        EXPECT_EQ(probe.speed, n.userOption ? 5.0f : 0.0f);
        EXPECT_EQ(notFound, n.userOption ? 0 : 2);
        // A known user option leaves only the messages of GetOption and GetCap, an unknown one
        // adds two more. The total is also checked for the long name, whose text is not compared.
        EXPECT_EQ(messages.size(), n.userOption ? 2u : 4u);
    }
    // The name with the zero byte really wrote to the option: 5 has replaced the 0 set at the
    // start.
    EXPECT_EQ(world.renderer.GetUsrOption("Shadows"), 5);
}

// Attributes by the names scripts use: the eight GpuAux vectors each stand alone and reach their
// shader constant; enumerations take any of their names; names outside the table are refused.
TEST(RenderPass, AttributesByNameFromLua)
{
    PASSWORLD world;
    KOBJECT& probe = world.AddActor("probe");
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "renderer.GpuAux" + std::to_string(i);
        ASSERT_TRUE(world.RunLua((name + " = CreateV4(" + std::to_string(i) + ", 1, 2, 3)").c_str()));
        // Both ends of the vector go into one number. For i = 3 it is 3 * 10 + 3 = 33, so a lost
        // first or last component shows.
        ASSERT_TRUE(world.RunLua(("probe.Speed = " + name + ".x * 10 + " + name + ".w").c_str()));
        EXPECT_EQ(probe.speed, float(i * 10 + 3));
    }
    // The values are read in a second loop, after all eight have been written, so a vector that
    // overwrote a neighbour would be found. The constants are already up to date without a frame
    // being drawn.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(world.renderer.GetGpuAux(i), VECTOR4(float(i), 1, 2, 3)) << i;
        EXPECT_EQ(world.renderer.GetShaderConstants()->g_gpuAux[i], VECTOR4(float(i), 1, 2, 3)) << i;
    }
    EXPECT_TRUE(world.errors.Take().empty());

    // The rows build on each other: the blur mode stays at 1 from the second row on. The last two
    // show that names are also accepted in lower case.
    const struct {
        const char* lua;
        int32_t blurMode, blurBlend;
    } enums[] = {
        {"renderer.BlurMode = 'FADEFRAME'", 0, 0},
        {"renderer.BlurMode = 'LOOPBACK'", 1, 0},
        {"renderer.BlurBlend = 'weightedadd'", 1, 4},
        {"renderer.BlurBlend = 'multiply'", 1, 2},
    };
    for (const auto& e : enums) {
        SCOPED_TRACE(e.lua);
        ASSERT_TRUE(world.RunLua(e.lua));
        EXPECT_EQ(world.renderer.GetBlurMode(), e.blurMode);
        EXPECT_EQ(world.renderer.GetBlurBlend(), e.blurBlend);
    }

    // The old array name and a ninth vector are no attributes: nothing reads them and writing
    // them changes none of the eight.
    ASSERT_TRUE(world.RunLua("renderer.GpuAux = CreateV4(9, 9, 9, 9) renderer.GpuAux8 = CreateV4(9, 9, 9, 9)"));
    // The two tests are added as 1 and 2, so 3 means that both names read as nil, and any other
    // sum tells which one did not.
    ASSERT_TRUE(world.RunLua("probe.Count = (renderer.GpuAux == nil and 1 or 0) + (renderer.GpuAux8 == nil and 2 or 0)"));
    EXPECT_EQ(probe.count, 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(world.renderer.GetGpuAux(i).x, float(i)) << i;
    world.errors.Take();
}

TEST(RenderPass, CameraListInsertionAndRemoval)
{
    PASSWORLD world;
    const auto list = [&world] {
        std::vector<CAMERA*> out;
        for (CAMERA* c = world.renderer.GetCameraList(); c; c = c->nextCamera)
            out.push_back(c);
        return out;
    };
    CAMERA* main = world.renderer.GetMainCamera();
    CAMERA* gui = world.renderer.GetGuiCamera();
    ASSERT_EQ(list(), (std::vector<CAMERA*>{main, gui})); // the first inserted heads the list
    auto* extra = new CAMERA();
    // The hook is called directly and the camera is in no scene, so only the renderer's own list
    // is tested. The test therefore has to delete the camera itself.
    extra->OnInsertedInScene();
    extra->OnInsertedInScene(); // a second insert changes nothing
    main->OnInsertedInScene();
    // New cameras are added at the end, and cameras already in the list keep their places when
    // they are inserted again.
    EXPECT_EQ(list(), (std::vector<CAMERA*>{main, gui, extra}));
    EXPECT_EQ(extra->prevCamera, gui);
    delete extra; // its destructor unlinks it
    EXPECT_EQ(list(), (std::vector<CAMERA*>{main, gui}));
    // The neighbour's link is checked as well, because a pointer left here would lead to freed
    // memory at the next walk.
    EXPECT_EQ(gui->nextCamera, nullptr);
    // A pass holding the GUI camera forgets it with the camera.
    RENDERPASS* p = world.Pass("ui");
    p->SetCameraName("guicam");
    EXPECT_EQ(p->GetCamera(), gui);
}

// The camera list's check names each break made by hand and passes again once it is mended; a
// camera listed over a broken list stops the test build.
TEST(RenderPass, ValidateFindsABrokenCameraList)
{
    PASSWORLD world;
    CAMERA* main = world.renderer.GetMainCamera();
    CAMERA* gui = world.renderer.GetGuiCamera();
    auto* extra = new CAMERA();
    extra->OnInsertedInScene();
    const char* why = nullptr;
    ASSERT_TRUE(world.renderer.ValidateCameras(&why)) << why;
    // The cases below write exact neighbours back when they mend the list, so they depend on the
    // order main, gui, extra.
    ASSERT_TRUE(main->nextCamera == gui && gui->nextCamera == extra);
    struct CASE {
        const char* why;
        std::function<void()> breakIt, mend;
    };
    // Each case changes one link and names the message it must cause. In the last one the camera
    // follows itself, so a walk without a check for circles would never end.
    const CASE cases[] = {
        {"a camera's links disagree", [&] { extra->prevCamera = main; }, [&] { extra->prevCamera = gui; }},
        {"a camera's links disagree", [&] { main->prevCamera = extra; }, [&] { main->prevCamera = nullptr; }},
        {"the cameras run in a circle", [&] { extra->nextCamera = extra; }, [&] { extra->nextCamera = nullptr; }},
    };
    for (const CASE& k : cases) {
        k.breakIt();
        EXPECT_FALSE(world.renderer.ValidateCameras(&why)) << k.why;
        EXPECT_STREQ(why, k.why);
        k.mend();
        // The list must pass again before the next case starts; otherwise a break left behind
        // could be mistaken for the next one.
        EXPECT_TRUE(world.renderer.ValidateCameras(&why)) << why;
    }
    if (VSK_ASSERTS_ON) {
        // In this style the child process runs the test again from its start up to the death
        // check, instead of going on from a fork in the middle of it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        extra->prevCamera = main;
        auto* late = new CAMERA();
        // The insertion happens only in the child process. In the parent the new camera never
        // enters the list.
        EXPECT_DEATH(world.renderer.InsertCamera(late), "the camera list is broken");
        // The link is mended before either camera is deleted, because the destructor of a listed
        // camera unlinks it through these pointers.
        extra->prevCamera = gui;
        delete late;
    }
    delete extra;
    EXPECT_TRUE(world.renderer.ValidateCameras(&why)) << why;
}

// What other areas ask through the view: a layer's camera is the one of the first pass drawing any
// bit of its mask, the main camera when no pass does; the drawing camera follows the pass's.
TEST(RenderPass, ViewCamerasForLayersAndTheDrawingPass)
{
    PASSWORLD world;
    IRENDERVIEW* view = RenderView();
    ASSERT_EQ(view, &world.renderer);
    CAMERA* main = world.renderer.GetMainCamera();
    CAMERA* gui = world.renderer.GetGuiCamera();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(view->MainCamera(), main);
    EXPECT_EQ(view->GuiCamera(), gui);
    world.renderer.ResetRenderPasses();
    // With an empty list the answer is still a camera and not null, so callers get one to work
    // with before any pass exists.
    EXPECT_EQ(view->LayerCamera(4), main) << "no pass at all";
    RENDERPASS* scene = world.Pass("scene");
    scene->SetRenderFlag(1 | 2);
    scene->SetCameraName("main");
    RENDERPASS* hud = world.Pass("hud");
    hud->SetRenderFlag(2 | 4 | 8);
    hud->SetCameraName("guicam");
    RENDERPASS* lost = world.Pass("lost");
    lost->SetRenderFlag(16);
    lost->SetCameraName("nobody");
    const struct {
        int32_t mask;
        CAMERA* expected;
    } rows[] = {
        {1, main}, {4, gui}, {8 | 4, gui}, {2, main}, // the first pass that shares a bit
        {16, main},                                   // its pass names no camera
        {32, main},                                   // no pass draws it
    };
    for (const auto& row : rows)
        EXPECT_EQ(view->LayerCamera(row.mask), row.expected) << row.mask;

    // No frame has been drawn and no drawing camera set, so the main camera is given. Setting null
    // further down leads back to the same answer.
    EXPECT_EQ(view->DrawingCamera(), main);
    world.renderer.SetCurrentRenderCamera(gui);
    EXPECT_EQ(view->DrawingCamera(), gui);
    world.renderer.SetCurrentRenderCamera(nullptr);
    EXPECT_EQ(view->DrawingCamera(), main);

    // A shell renderer of another kind (a tool's, a test's) has no view and draws nothing here.
    IRENDERER other;
    g_Renderer = &other;
    // The global renderer's real class is checked first, so a plain IRENDERER gives null and is
    // not treated as a RENDERER.
    EXPECT_EQ(RenderView(), nullptr);
    EXPECT_EQ(RENDERER::Current(), nullptr);
    // The pointer has to be put back before the local renderer goes out of scope, since the
    // world's own clean-up runs after that.
    g_Renderer = &world.renderer;
}
