// Passes on the Direct3D 9 renderer over the recording back end: the layer's class registration,
// clear masks, back-buffer, render-target and multiple-target begins and ends.
#include "TextureTemplateFixture.h"
#include "../ShellCommand.h"

#include "Scene/Camera.h"
#include "core/objects/EngineRunners.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RunnerRegistry.h"
#include "render/shaders/ApiShaderMaster.h"
#include "render/dx9/PassCallbacksDX9.h"
#include "render/dx9/RenderPassDX9.h"
#include "render/dx9/ShaderDX9Master.h"
#include "render/dx9/DirectXShader.h"

#include <cstring>
#include <functional>
#include <sstream>

using namespace vossik;
using namespace dx9test;

namespace {

// ---- registration ----

class REGISTRYSNAPSHOT {
public:
    // Copies the whole global registry on construction and puts it back on destruction. Tests
    // declare it first, so it is destroyed last and the registry is restored after the other
    // locals are gone, even when an ASSERT leaves the test early.
    REGISTRYSNAPSHOT() : m_saved(new RUNNERREGISTRY(g_RunnerRegistry)) {}
    ~REGISTRYSNAPSHOT() { g_RunnerRegistry = *m_saved; }

private:
    std::unique_ptr<RUNNERREGISTRY> m_saved;
};

TEST(Direct3D9Registration, LayerClassesFollowTheEngineInTableOrder)
{
    REGISTRYSNAPSHOT keep;
    ERRORCAPTURE errors;
    LoadRunnersInformation();
    // The count after the engine's classes is the id that the first layer class must get.
    const int32_t first = g_RunnerRegistry.count;
    RegisterDirect3D9Runners();
    const struct {
        RUNNERCLASS* cls;
        const char* name;
        const RUNNERCLASS* parent;
    } rows[] = {{&RENDERERDX9::s_runner, "RENDERERDX9", &runner::RENDERER},
                {&RENDERPASSDX9::s_runner, "RENDERPASSDX9", &runner::RENDERPASS},
                {&DIRECTXSHADERMASTER::s_runner, "DIRECTXSHADERMASTER", &runner::APISHADERMASTER},
                {&SHADERDX9MASTER::s_runner, "SHADERDX9MASTER", &runner::SHADERMASTER}};
    // The row order is the registration order: row 0 must have id first, row 3 must have first +
    // 3. A class added to the layer or moved within it needs the same change here.
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].cls->id, first + int32_t(i));
        EXPECT_STREQ(g_RunnerRegistry.typeName[rows[i].cls->id], rows[i].name);
        EXPECT_EQ(RunnerParentId(rows[i].cls->id), rows[i].parent->id);
    }
    EXPECT_EQ(g_RunnerRegistry.count, first + int32_t(std::size(rows)));
    EXPECT_TRUE(errors.Take().empty());
}

TEST(Direct3D9Registration, MissingParentAndFullRegistryAreReported)
{
    REGISTRYSNAPSHOT keep;
    ERRORCAPTURE errors;
    ResetRunnerRegistry();
    // The parent's id is faked as undefined to provoke the report. It lives in the class object
    // and not in the registry, so the snapshot would not restore it and the test does so itself
    // right after the call.
    const int32_t parentId = runner::RENDERPASS.id;
    runner::RENDERPASS.id = kUndefinedClassId;
    RegisterRunner(RENDERPASSDX9::s_runner);
    runner::RENDERPASS.id = parentId;
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RENDERPASSDX9::CMD_init> father type of RENDERPASSDX9 should "
                                                       "be defined before (or is incorrectly defined)!"}));

    // Room for two of the four: the rest are refused and the full registry is reported.
    LoadRunnersInformation();
    // Names every slot above the engine's classes, so the lowered count below leaves named slots
    // under it and just two free ones at the end.
    for (int32_t id = g_RunnerRegistry.count; id < kMaxRunners; ++id)
        std::snprintf(g_RunnerRegistry.typeName[id], kRunnerNameSize, "FILLER%d", int(id));
    g_RunnerRegistry.count = kMaxRunners - 2;
    // Drops whatever was reported so far, so that the messages checked below come from the layer's
    // registration alone.
    errors.Take();
    RegisterDirect3D9Runners();
    EXPECT_EQ(g_RunnerRegistry.count, kMaxRunners);
    const std::vector<std::string> messages = errors.Take();
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(messages.empty());
    for (const std::string& m : messages)
        EXPECT_EQ(m, "ERROR!! LoadRunnersInformation>FATAL ERROR, max number of supported command runners exceeded");
}

TEST(Direct3D9Registration, PassSlotMakesTheLayerPass)
{
    REGISTRYSNAPSHOT keep;
    // The maker slot is static and outlives the renderer, so it is saved here and restored at the
    // end for later tests.
    RENDERPASS* (*saved)() = RENDERER::s_makePass;
    LoadRunnersInformation();
    RegisterDirect3D9Runners();
    InstallDirect3D9Platform();
    RENDERER renderer;
    ASSERT_TRUE(renderer.CreateRenderPass("sky"));
    RENDERPASS* pass = renderer.FindPass("sky");
    ASSERT_NE(pass, nullptr);
    // Checks the real C++ type; the two checks after it cover the name and parent that the runner
    // tables report.
    EXPECT_NE(dynamic_cast<RENDERPASSDX9*>(pass), nullptr);
    EXPECT_STREQ(pass->GetTypeName(), "RENDERPASSDX9");
    EXPECT_EQ(pass->GetParentTypeId(), runner::RENDERPASS.id);
    // The engine's pass attributes are reached through the parent.
    EXPECT_NE(FindAttributeRow(pass->GetTypeId(), "EraseOnStart"), nullptr);
    RENDERER::s_makePass = saved;
    ResetPluginFactoryTable();
}

// ---- clear masks ----

TEST(PassClearMask, MaskFollowsTheEraseSwitches)
{
    // Mask bits are 1 for colour, 2 for depth and 4 for stencil. With no setter called the flag
    // word is used: flags 1 0 1 give 1 + 4 = 5. Once a setter has run, the mask starts from 7
    // whatever the flags were: switching only stencil off gives 7 - 4 = 3, even with all flags
    // false.
    const struct {
        const char* name;
        bool onStart, zBuffer, stencil; // flag word before any setter
        std::vector<std::pair<int, bool>> setters; // 0 EraseOnStart, 1 EraseZBuffer, 2 EraseStencil
        int32_t mask;
    } rows[] = {
        {"no setter, flags 1 0 1", true, false, true, {}, 5},
        {"no setter, all flags", true, true, true, {}, 7},
        {"no setter, no flags", false, false, false, {}, 0},
        {"only EraseOnStart on", false, false, false, {{0, true}}, 7},
        {"only EraseZBuffer off", true, true, true, {{1, false}}, 5},
        {"only EraseStencil off", false, false, false, {{2, false}}, 3},
        {"all off in turn", true, true, true, {{0, false}, {1, false}, {2, false}}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RENDERPASS pass;
        // Written straight into the flag word, because going through the setters would already
        // change how the mask is built.
        pass.eraseOnStart = row.onStart;
        pass.eraseZBuffer = row.zBuffer;
        pass.eraseStencil = row.stencil;
        for (const auto& [which, on] : row.setters) {
            if (which == 0)
                pass.SetEraseOnStart(on);
            else if (which == 1)
                pass.SetEraseZBuffer(on);
            else
                pass.SetEraseStencil(on);
        }
        EXPECT_EQ(pass.GetClearMask(), row.mask);
        // The flag word follows each setter's value.
        for (const auto& [which, on] : row.setters)
            EXPECT_EQ(which == 0 ? pass.eraseOnStart : which == 1 ? pass.eraseZBuffer : pass.eraseStencil, on);
    }
}

// ---- begins and ends ----

class DX9PASSES : public TEXTURETEMPLATETEST {
protected:
    // Extends the texture fixture so that created passes are RENDERPASSDX9 objects, the program's
    // first clear counts as done, and four render-target slots are available. The base runs first
    // because the renderer is set up there.
    void SetUp() override
    {
        TEXTURETEMPLATETEST::SetUp();
        RENDERER::s_makePass = &RENDERPASSDX9::Make;
        RENDERERDX9::s_firstClearDone = true;
        // The end of a multiple-target pass touches as many slots as this, which is why the tests
        // expect four binds.
        renderer.caps[CAP_RENDERTARGETS] = 4;
    }
    // The current pass is dropped before the passes themselves are reset, so the renderer is not
    // left pointing at a removed pass. The static maker goes back to null before the base tears
    // down.
    void TearDown() override
    {
        renderer.SetCurrentPass(nullptr);
        renderer.ResetRenderPasses();
        RENDERER::s_makePass = nullptr;
        TEXTURETEMPLATETEST::TearDown();
    }
    // The pass belongs to the renderer and stays valid until TearDown resets the passes; callers
    // don't delete it.
    RENDERPASS* Pass(const char* name)
    {
        renderer.CreateRenderPass(name);
        return renderer.FindPass(name);
    }
    std::vector<D3DRECORD> Clears() const { return Calls({"Clear"}); }
    // Records hold the device call's arguments in order: for Clear these are count, rectangles,
    // flags, colour, depth and stencil, so the flags are at index 2.
    static int64_t Flags(const D3DRECORD& clear) { return clear.args[2]; }
    // The argument lists of the calls of those names, in order.
    std::vector<std::vector<int64_t>> Args(const std::vector<std::string>& names) const
    {
        std::vector<std::vector<int64_t>> out;
        for (const D3DRECORD& r : Calls(names))
            out.push_back(r.args);
        return out;
    }
    // Gives the colour surface's address in the form the log records pointers, so it can be
    // compared with SetRenderTarget arguments. A null texture, or one without a Direct3D 9 base,
    // gives 0, which equals a recorded null surface; callers must rule that out themselves.
    static int64_t Surface(TEXTUREMASTER* t)
    {
        auto* base = t ? dynamic_cast<TEXTUREBASEDX9*>(t->GetCurrentTexture()) : nullptr;
        return base ? int64_t(reinterpret_cast<intptr_t>(base->colorSurface)) : 0;
    }
};

TEST_F(DX9PASSES, FirstClearOfTheProgramIncludesTheColourTarget)
{
    RENDERPASS* pass = Pass("main");
    pass->SetEraseOnStart(false); // mask 6
    renderer.SetCurrentPass(pass);
    // SetUp marks the first clear as done, so it has to be undone here.
    RENDERERDX9::s_firstClearDone = false;
    // Both frames use mask 6, depth and stencil. The first one adds the colour target on top, and
    // the second follows the mask alone.
    const struct {
        int64_t flags;
    } frames[] = {{D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL}, {D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL}};
    for (const auto& frame : frames) {
        // The log is emptied per frame, so that one clear is counted for each begin.
        g_log->Clear();
        ASSERT_TRUE(renderer.StartBackBufferRendering(pass));
        renderer.EndBackBufferRendering();
        const auto clears = Clears();
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_EQ(Flags(clears[0]), frame.flags);
    }
}

TEST_F(DX9PASSES, BackBufferBeginSetsTargetsSceneViewportAndClear)
{
    RENDERPASS* pass = Pass("main");
    pass->SetUseAppBackgroundColor(false);
    pass->SetBackgroundColor(RGB(0x12, 0x34, 0x56));
    renderer.SetCurrentPass(pass);
    ASSERT_TRUE(renderer.StartBackBufferRendering(pass));
    EXPECT_TRUE(renderer.IsInScene());
    // Filters the log to these calls, so the order is checked without depending on other state
    // calls between them. The viewport must come before the clear, because Direct3D limits a clear
    // to the viewport.
    const auto calls = Only(g_log->Calls(), {"SetRenderTarget", "SetDepthStencilSurface", "BeginScene", "SetViewport",
                                             "Clear", "EndScene"});
    EXPECT_EQ(calls, (std::vector<std::string>{"SetRenderTarget", "SetDepthStencilSurface", "BeginScene",
                                               "SetViewport", "Clear"}));
    const auto clear = Clears().at(0);
    EXPECT_EQ(Flags(clear), D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    // The COLORREF made by RGB(0x12, 0x34, 0x56) is 0x00563412; the device gets red in the high
    // colour byte instead, with zero alpha.
    EXPECT_EQ(clear.args[3], 0x00123456);
    // Floats are logged as their bit pattern, hence Bits for the depth value; the stencil value
    // after it is a plain integer.
    EXPECT_EQ(clear.args[4], Bits(1.0f));
    EXPECT_EQ(clear.args[5], 0);
    EXPECT_EQ(Calls({"SetRenderTarget"}).at(0).args[0], 0);

    // A second begin inside the scene begins no second scene.
    g_log->Clear();
    ASSERT_TRUE(renderer.StartBackBufferRendering(pass));
    // Inside an open scene the targets are left alone as well, not just the scene.
    EXPECT_EQ(Calls({"BeginScene", "SetRenderTarget"}).size(), 0u);
    renderer.EndBackBufferRendering();
    EXPECT_FALSE(renderer.IsInScene());
    EXPECT_EQ(Calls({"EndScene"}).size(), 1u);
}

TEST_F(DX9PASSES, RenderAreaGivesTheViewport)
{
    // The 960 wide display is centred in a 1280 wide buffer, so it starts at (1280 - 960) / 2 =
    // 160. Areas are fractions of the display: the quarter inset starts at 160 + 0.25 * 960 = 400
    // and 0.25 * 720 = 180, and spans 0.5 * 960 = 480 by 0.5 * 720 = 360. An area of all zeros
    // counts as the whole display.
    renderer.width = 1280;
    renderer.height = 720;
    renderer.displayWidth = 960;
    renderer.displayHeight = 720;
    const struct {
        const char* name;
        VECTOR4 area;
        std::vector<int64_t> viewport; // x, y, w, h
    } rows[] = {{"quarter inset", {0.25f, 0.25f, 0.75f, 0.75f}, {400, 180, 480, 360}},
                {"all zero: the display", {0, 0, 0, 0}, {160, 0, 960, 720}},
                {"whole", {0, 0, 1, 1}, {160, 0, 960, 720}}};
    RENDERPASS* pass = Pass("main");
    renderer.SetCurrentPass(pass);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pass->SetRenderArea(row.area);
        g_log->Clear();
        ASSERT_TRUE(renderer.StartBackBufferRendering(pass));
        const auto viewports = Args({"SetViewport"});
        ASSERT_EQ(viewports.size(), 1u);
        // The first four arguments are integers and can be compared as a list; the depth range
        // after them is logged as float bits.
        EXPECT_EQ(std::vector<int64_t>(viewports[0].begin(), viewports[0].begin() + 4), row.viewport);
        EXPECT_EQ(viewports[0][4], Bits(0.0f));
        EXPECT_EQ(viewports[0][5], Bits(1.0f));
        // Closing the scene lets the next row go through a full begin again.
        renderer.EndBackBufferRendering();
    }
}

TEST_F(DX9PASSES, BackBufferFailuresAreReported)
{
    RENDERPASS* pass = Pass("main");
    renderer.SetCurrentPass(pass);
    // The queued result is returned by the next BeginScene, so the failure hits exactly the begin
    // under test.
    g_log->QueueResult("BeginScene", D3DERR_INVALIDCALL);
    EXPECT_FALSE(renderer.StartBackBufferRendering(pass));
    EXPECT_FALSE(renderer.IsInScene());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RENDERER::StartBackBufferRendering> Could not BeginScene:" +
                                                       std::to_string(int(D3DERR_INVALIDCALL))}));

    // A failing clear ends the scene it began.
    g_log->Clear();
    // Here BeginScene succeeds and the clear fails, so the begin has to close the scene itself
    // before returning false.
    g_log->QueueResult("Clear", D3DERR_INVALIDCALL);
    EXPECT_FALSE(renderer.StartBackBufferRendering(pass));
    EXPECT_FALSE(renderer.IsInScene());
    EXPECT_EQ(Calls({"EndScene"}).size(), 1u);
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RENDERER::StartBackBufferRendering> Could not clear the backbuffer"}));

    // ... and says so when that end fails too.
    g_log->QueueResult("Clear", D3DERR_INVALIDCALL);
    g_log->QueueResult("EndScene", D3DERR_INVALIDCALL);
    EXPECT_FALSE(renderer.StartBackBufferRendering(pass));
    EXPECT_FALSE(renderer.IsInScene());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RENDERER::StartBackBufferRendering> Could not clear the backbuffer",
                                                       "End scene return error when trying to exit on invalid clear"}));

    // A failing end keeps the scene open.
    ASSERT_TRUE(renderer.StartBackBufferRendering(pass));
    // Unlike the failed begin above, a failed regular end leaves IsInScene true, since the device
    // did not accept the end.
    g_log->QueueResult("EndScene", D3DERR_INVALIDCALL);
    renderer.EndBackBufferRendering();
    EXPECT_TRUE(renderer.IsInScene());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RENDERER::EndBackBufferRendering> Could not EndScene of backbuffer"}));
    // ... so the next begin opens no scene of its own.
    g_log->Clear();
    ASSERT_TRUE(renderer.StartBackBufferRendering(pass));
    EXPECT_EQ(Calls({"BeginScene"}).size(), 0u);
}

// A pass with its own camera supplies the projection; a pass whose camera is null and whose camera
// name finds nobody falls back to the renderer's active camera.
TEST_F(DX9PASSES, BackBufferTakesThePassCameraProjection)
{
    RENDERPASS* pass = Pass("main");
    renderer.SetCurrentPass(pass);
    CAMERA own;
    own.SetFov(30.0f);
    pass->camera = &own;
    ASSERT_TRUE(renderer.StartBackBufferRendering(pass));
    // Matrix 2 is the projection. All 16 floats are compared bytewise, so it must be an exact copy
    // and not a recomputed matrix.
    EXPECT_EQ(std::memcmp(renderer.GetMatrix(2), own.GetProjectionMatrix().m, sizeof(float) * 16), 0);
    renderer.EndBackBufferRendering();
    // The camera is a local of this test while the pass lives until TearDown, so the pointer is
    // cleared before the camera goes away.
    pass->camera = nullptr;
    pass->cameraName = "nobody";
    ASSERT_NE(renderer.GetActiveRenderCamera(), nullptr);
    ASSERT_TRUE(renderer.StartBackBufferRendering(pass));
    EXPECT_EQ(std::memcmp(renderer.GetMatrix(2), renderer.GetActiveRenderCamera()->GetProjectionMatrix().m,
                          sizeof(float) * 16),
              0);
    renderer.EndBackBufferRendering();
}

// Walks through the begin's checks one at a time: a null target, a target without a texture, then
// no current pass. Each has its own message, and each step sets up just enough to get past the
// check before it.
TEST_F(DX9PASSES, TextureBeginFailures)
{
    RENDERPASS* pass = Pass("p");
    EXPECT_FALSE(renderer.StartTextureRendering(static_cast<RENDERTOTEXTUREMASTER*>(nullptr)));
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RENDERER::StartTextureRendering> null rtt"}));
    // A target whose texture template was never lent out.
    RENDERTOTEXTUREMASTER* lonely = Target("lonely", 16, 16);
    EXPECT_FALSE(renderer.StartTextureRendering(lonely));
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{"RENDERER::StartTextureRendering> could not get texture master for rtt:lonely"}));
    RENDERTOTEXTUREMASTER* glow = Target("glow", 32, 16);
    // Taking a use gives the target its texture, so the begin gets past the texture check and
    // fails on the missing pass. The Release at the end gives the use back.
    glow->AddPassUse();
    renderer.SetCurrentPass(nullptr);
    EXPECT_FALSE(renderer.StartTextureRendering(glow));
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RENDERER::StartTextureRendering> No render pass!"}));
    // Cube faces fail silently.
    renderer.SetCurrentPass(pass);
    // The first call has no target and the second has one without a texture; both return false and
    // add no message.
    EXPECT_FALSE(renderer.StartCubeTextureRendering(nullptr, 0));
    EXPECT_FALSE(renderer.StartCubeTextureRendering(lonely, 0));
    EXPECT_TRUE(errors.Take().empty());
    glow->Release();
}

// Three passes in a row draw into one target. The first restarts it with a full clear; the others
// continue it and clear just what their own switches ask for, so what was drawn before is kept.
TEST_F(DX9PASSES, ConsecutivePassesOnOneTargetContinueIt)
{
    Target("glow", 32, 16);
    RENDERPASS* first = Pass("first");
    RENDERPASS* second = Pass("second");
    RENDERPASS* third = Pass("third");
    for (RENDERPASS* p : {first, second, third}) {
        p->target = RENDERPASS::TARGET_TEXTURE;
        p->SetRenderToTextureName("glow");
    }
    // All three switches off give mask 0 for the second pass, so it issues no clear at all. The
    // third keeps only the colour bit.
    second->SetEraseOnStart(false);
    second->SetEraseZBuffer(false);
    second->SetEraseStencil(false);
    third->SetEraseZBuffer(false);
    third->SetEraseStencil(false);
    const struct {
        RENDERPASS* pass;
        int64_t clearFlags; // 0: no clear
        bool viewport;      // restarted: the target's viewport is set again
    } rows[] = {{first, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, true},
                {second, 0, false},
                {third, D3DCLEAR_TARGET, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pass->GetName());
        renderer.SetCurrentPass(row.pass);
        // Resolved before the begin, which is handed the pass's renderTexture.
        RENDERTOTEXTUREMASTER* target = row.pass->ResolveRenderTarget();
        ASSERT_NE(target, nullptr);
        g_log->Clear();
        ASSERT_TRUE(renderer.StartTextureRendering(row.pass->renderTexture));
        EXPECT_EQ(renderer.GetRenderingInto(), target->GetTexture());
        const auto clears = Clears();
        if (row.clearFlags) {
            // A fatal check, as the next line reads the first record.
            ASSERT_EQ(clears.size(), 1u);
            EXPECT_EQ(Flags(clears[0]), row.clearFlags);
        } else {
            EXPECT_TRUE(clears.empty());
        }
        // The texture itself sets its viewport on every start; the restart sets it once more.
        const auto viewports = Args({"SetViewport"});
        ASSERT_FALSE(viewports.empty());
        // The first pass expects 1 from the texture plus 1 from the restart, 2 in all; a
        // continuing pass expects just the texture's own.
        EXPECT_EQ(viewports.size(), row.viewport ? 2u : 1u);
        // Arguments 2 and 3 are width and height. The last viewport set is the one in force, so it
        // must match the 32 by 16 target.
        EXPECT_EQ(viewports.back()[2], 32);
        EXPECT_EQ(viewports.back()[3], 16);
        renderer.EndTextureRendering(row.pass->renderTexture);
        // After the end no target is current, so the next pass has to start the texture again even
        // when it continues it.
        EXPECT_EQ(renderer.GetRenderingInto(), nullptr);
        EXPECT_EQ(Calls({"EndScene"}).size(), 1u);
    }
}

// A continued target whose start fails is not drawn into.
TEST_F(DX9PASSES, ContinuedTargetThatCannotStartFails)
{
    Target("glow", 32, 16);
    RENDERPASS* first = Pass("first");
    RENDERPASS* second = Pass("second");
    for (RENDERPASS* p : {first, second}) {
        p->target = RENDERPASS::TARGET_TEXTURE;
        p->SetRenderToTextureName("glow");
        ASSERT_NE(p->ResolveRenderTarget(), nullptr);
    }
    // Only the second pass is made current and begun; the first one exists just as its predecessor
    // on the same target.
    renderer.SetCurrentPass(second);
    // Makes the texture's own start fail. The begin must pass this on as false and issue no clear,
    // because the clear would land on whatever target is still bound.
    g_log->QueueResult("SetRenderTarget", D3DERR_INVALIDCALL);
    EXPECT_FALSE(renderer.StartTextureRendering(second->renderTexture));
    EXPECT_TRUE(Clears().empty());
}

TEST_F(DX9PASSES, ShaderVersionZeroTakesTheProjectionTransform)
{
    Target("glow", 8, 8);
    RENDERPASS* pass = Pass("p");
    pass->target = RENDERPASS::TARGET_TEXTURE;
    pass->SetRenderToTextureName("glow");
    ASSERT_NE(pass->ResolveRenderTarget(), nullptr);
    renderer.SetCurrentPass(pass);
    // With shader version 0 the projection goes to the device as a fixed-function transform. With
    // version 2 no SetTransform is expected, so the log is emptied for each version.
    for (int32_t version : {0, 2}) {
        SCOPED_TRACE(version);
        renderer.caps[CAP_SHADERVERSION] = version;
        g_log->Clear();
        ASSERT_TRUE(renderer.StartTextureRendering(pass->renderTexture));
        const auto transforms = Args({"SetTransform"});
        EXPECT_EQ(transforms.size(), version == 0 ? 1u : 0u);
        if (!transforms.empty()) {
            EXPECT_EQ(transforms[0][0], D3DTS_PROJECTION);
        }
        renderer.EndTextureRendering(pass->renderTexture);
    }
}

// Checks the exact order of binds and clears for three targets, the slot list the renderer keeps,
// and how the end empties the slots again.
TEST_F(DX9PASSES, SeveralTargetsAreBoundClearedAndListed)
{
    Target("A", 16, 16);
    Target("B", 16, 16);
    Target("C", 16, 16);
    RENDERPASS* pass = Pass("mrt");
    pass->SetMode(RENDERPASS::MODE_MULTIPLERENDERTARGETS);
    pass->SetMRTRenderToTextures(0, "A");
    pass->SetMRTRenderToTextures(1, "B");
    pass->SetMRTRenderToTextures(2, "C");
    renderer.SetCurrentPass(pass);
    TEXTUREMASTER* a = pass->GetMrtTarget(0)->GetTexture();
    TEXTUREMASTER* b = pass->GetMrtTarget(1)->GetTexture();
    TEXTUREMASTER* c = pass->GetMrtTarget(2)->GetTexture();
    ASSERT_TRUE(a && b && c);
    // Surface gives 0 for a missing surface, which would make the comparisons below meaningless.
    ASSERT_NE(Surface(a), 0);
    // The fourth entry is null although the count is 4; it must leave its slot out of the list.
    TEXTUREMASTER* targets[4] = {a, b, c, nullptr};
    g_log->Clear();
    ASSERT_TRUE(renderer.SetMrtRenderTargets(targets, 4, nullptr));
    // Binds are written as slot and surface. The codes are -1 for a colour-only clear to zero, -2
    // for a depth surface change and -3 for any other clear. B and C are first bound to slots 0
    // and 1 and cleared to zero together, since Clear affects all bound targets. Then slot 1 is
    // emptied, A is bound to slot 0 and gets the pass's own clear, and B and C return on slots 1
    // and 2, untouched by that clear.
    std::vector<std::vector<int64_t>> expected = {
        {0, Surface(b)}, {1, Surface(c)}, {-1}, {1, 0}, {0, Surface(a)}, {-2}, {-3}, {1, Surface(b)}, {2, Surface(c)}};
    std::vector<std::vector<int64_t>> got;
    for (const D3DRECORD& r : Calls({"SetRenderTarget", "Clear", "SetDepthStencilSurface"})) {
        // A colour-only clear counts as -1 only if its colour and depth values are both zero, so a
        // clear to another colour would show up as -3.
        if (r.call == "Clear")
            got.push_back({Flags(r) == D3DCLEAR_TARGET && r.args[4] == Bits(0.0f) && r.args[3] == 0 ? -1 : -3});
        else if (r.call == "SetDepthStencilSurface")
            got.push_back({-2});
        else
            got.push_back(r.args);
    }
    EXPECT_EQ(got, expected);
    const int32_t* slots = renderer.GetActiveMrtSlots();
    // Used slots hold their own index and the rest hold -1: three targets give 0, 1, 2, then -1.
    EXPECT_EQ(std::vector<int32_t>(slots, slots + 5), (std::vector<int32_t>{0, 1, 2, -1, -1}));

    // The end gives slot 0 back to the back buffer and empties the others.
    g_log->Clear();
    renderer.EndMrtRendering();
    const auto bound = Args({"SetRenderTarget"});
    ASSERT_EQ(bound.size(), 4u);
    // Slot 0 only has to get some surface, while the slots after it must be emptied with null.
    EXPECT_EQ(bound[0][0], 0);
    EXPECT_NE(bound[0][1], 0);
    for (int slot = 1; slot < 4; ++slot)
        EXPECT_EQ(bound[size_t(slot)], (std::vector<int64_t>{slot, 0}));
    // A single zero argument: the depth surface is unbound at the end, not replaced.
    EXPECT_EQ(Args({"SetDepthStencilSurface"}), (std::vector<std::vector<int64_t>>{{0}}));
}

// With a null first entry slot 0 falls back to the back buffer, and a given depth template
// supplies the depth surface in place of the default one.
TEST_F(DX9PASSES, NullMainTargetTakesTheBackBufferAndDepthTemplateItsSurface)
{
    Target("depth", 16, 16, 1);
    RENDERTOTEXTUREMASTER* depthTarget = Target("d", 16, 16);
    // Without this use the target would have no texture to take the depth surface from; it is
    // given back at the end.
    depthTarget->AddPassUse();
    RENDERPASS* pass = Pass("mrt");
    renderer.SetCurrentPass(pass);
    TEXTUREMASTER* depth = depthTarget->GetTexture();
    auto* base = dynamic_cast<TEXTUREBASEDX9*>(depth->GetCurrentTexture());
    ASSERT_NE(base, nullptr);
    TEXTUREMASTER* targets[1] = {nullptr};
    g_log->Clear();
    ASSERT_TRUE(renderer.SetMrtRenderTargets(targets, 1, depth));
    const auto bound = Args({"SetRenderTarget"});
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0][0], 0);
    // Slot 0 must get a surface even though the list named none.
    EXPECT_NE(bound[0][1], 0);
    EXPECT_EQ(Args({"SetDepthStencilSurface"}),
              (std::vector<std::vector<int64_t>>{{int64_t(reinterpret_cast<intptr_t>(base->depthSurface))}}));
    const int32_t* slots = renderer.GetActiveMrtSlots();
    // Slot 0 counts as active although its entry was null.
    EXPECT_EQ(std::vector<int32_t>(slots, slots + 5), (std::vector<int32_t>{0, -1, -1, -1, -1}));
    renderer.EndMrtRendering();
    depthTarget->Release();
}

// ---- post-process callbacks ----

// Program templates by name only: enough for lookups and override programs.
class TESTPROGRAMS : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new APISHADERMASTER(name, this); }
};

// Adds a current pass for the callbacks to work on, plus helpers for program templates and for
// counting binds. Without AddProgram no shader programs exist, which some tests rely on.
class DX9CALLBACKS : public DX9PASSES {
protected:
    void SetUp() override
    {
        DX9PASSES::SetUp();
        pass = Pass("post");
        renderer.SetCurrentPass(pass);
    }
    void TearDown() override
    {
        // The light source is a static function object. One test stores a lambda that refers to
        // its locals, so it is cleared here before another test could call it.
        RCBDEBUGSHADOWMAP::s_selectedLight = nullptr;
        DX9PASSES::TearDown();
    }
    // Creates the program manager on the first call and registers it with the world, so that
    // callbacks can find the programs by name. Programs must be added before the callback that
    // looks them up is built.
    APISHADERMASTER* AddProgram(const char* name)
    {
        if (!programs) {
            programs = new TESTPROGRAMS();
            world->registry->AddManager(programs, "APISHADER", 0x10);
        }
        return static_cast<APISHADERMASTER*>(programs->CreateAndAddMaster(name));
    }
    // The render-target binds at slot 0 of that texture since the last Clear.
    int Binds(TEXTUREMASTER* t) const
    {
        // Each match adds 1. The test for a zero surface stops a texture without a surface from
        // matching binds of null.
        int n = 0;
        for (const D3DRECORD& r : Calls({"SetRenderTarget"}))
            n += r.args[0] == 0 && r.args[1] == Surface(t) && Surface(t) != 0;
        return n;
    }
    TEXTUREMASTER* Rtt(const char* name) const { return textures->GetRTTBitmap(name); }

    // Owned by the renderer and made anew for each test.
    RENDERPASS* pass = nullptr;
    // Null until the first AddProgram.
    TESTPROGRAMS* programs = nullptr;
};

TEST_F(DX9CALLBACKS, CallbacksAreMadeByNameInAnyLetterCase)
{
    using IS = std::function<bool(RENDERPASSCALLBACK*)>;
    // Takes a typed null pointer purely to carry the callback class; it is never dereferenced. The
    // result tells whether an object has that class by dynamic_cast.
    auto is = [](auto* sample) -> IS {
        using T = std::remove_pointer_t<decltype(sample)>;
        return [](RENDERPASSCALLBACK* c) { return dynamic_cast<T*>(c) != nullptr; };
    };
    // The names show that letter case is ignored while the whole name must match: kawase alone
    // makes nothing, although KAWASE_BLOOM does.
    const struct {
        const char* name;
        IS kind; // null: nothing is made
    } rows[] = {{"bloom3", is((RCBBLOOM3*)nullptr)},
                {"BLOOM3", is((RCBBLOOM3*)nullptr)},
                {"Debug_ShadowMap", is((RCBDEBUGSHADOWMAP*)nullptr)},
                {"KAWASE_BLOOM", is((RCBKAWASEBLOOM*)nullptr)},
                {"motion_BLUR", is((RCBMOTIONBLUR*)nullptr)},
                {"depth_of_field", is((RCBDEPTHOFFIELD*)nullptr)},
                {"RenderScreen", is((RCBRENDERSCREEN*)nullptr)}, // the core's own
                {"bloom", nullptr},                             // the game's renderer answers it
                {"kawase", nullptr},
                {"", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The caller owns the callback that CreateCallback returns.
        std::unique_ptr<RENDERPASSCALLBACK> made(renderer.CreateCallback(row.name, pass));
        // A row given nullptr holds an empty function, which tests as false.
        if (!row.kind) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(row.kind(made.get()));
        EXPECT_EQ(made->pass, pass);
    }
}

TEST_F(DX9CALLBACKS, MotionBlurWithoutItsTargetTouchesNothing)
{
    // No MotionBlurTex target exists when the callback is built, so PrePass must return before any
    // device call.
    RCBMOTIONBLUR blur(pass);
    g_log->Clear();
    EXPECT_FALSE(blur.PrePass(pass));
    EXPECT_TRUE(g_log->Records().empty());
}

TEST_F(DX9CALLBACKS, MotionBlurBlendsAndKeepsTheFrame)
{
    // The target has to exist before the callback, which looks it up and holds it on construction.
    Target("MotionBlurTex", 32, 32);
    RCBMOTIONBLUR blur(pass);
    ASSERT_EQ(blur.Held().size(), 1u);
    renderer.SetBlurIntensity(0.3f);
    g_log->Clear();
    EXPECT_FALSE(blur.PrePass(pass));
    // Only w carries the blur intensity; the other components are zeroed.
    const VECTOR4 param = renderer.GetShaderConstants()->g_specialVector[0];
    EXPECT_EQ(param.x, 0.0f);
    EXPECT_EQ(param.y, 0.0f);
    EXPECT_EQ(param.z, 0.0f);
    EXPECT_EQ(param.w, 0.3f);
    // Without its programs it reports and draws nothing, but still keeps the frame.
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{"RCBMOTIONBLUR::PrePass> could not set vs/ps: motionblur/vs motionblur/ps"}));
    EXPECT_EQ(Calls({"DrawIndexedPrimitive", "DrawPrimitive", "DrawPrimitiveUP"}).size(), 0u);
    const auto copies = Calls({"StretchRect"});
    // The one copy keeps the current frame for the next blur. Arguments 0 and 2 are the source and
    // destination surfaces, and argument 4 is the filter.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0].args[0], 0);
    EXPECT_NE(copies[0].args[2], 0);
    EXPECT_EQ(copies[0].args[4], D3DTEXF_LINEAR);
    EXPECT_FALSE(renderer.IsInScene());
    // A set skip flag is cleared instead of drawing.
    blur.SetSkipNextDraw(true);
    EXPECT_FALSE(blur.PrePass(pass));
    EXPECT_FALSE(blur.GetSkipNextDraw());
}

// Covers the settings the callback imposes on the renderer, how the pass count turns into blur
// draws, and the texture and sampler state left at the end.
TEST_F(DX9CALLBACKS, FourTapBloomPassesFollowThePassCount)
{
    for (const char* name : {"kawase_bloom/tex0", "kawase_bloom/tex1", "kawase_bloom/tex2"})
        Target(name, 32, 32);
    // This value must be gone after the next line: the constructor overwrites the renderer's
    // threshold, blend factor and pass count with its own defaults.
    renderer.SetBloomThreshold(0.9f);
    RCBKAWASEBLOOM bloom(pass);
    EXPECT_EQ(renderer.GetBloomThreshold(), 0.4f);
    EXPECT_EQ(renderer.GetBloomBlendFactor(), 1.0f);
    EXPECT_EQ(renderer.GetBloomGaussianPasses(), 6);
    EXPECT_TRUE(bloom.PrePass(pass));
    TEXTUREMASTER* tex1 = Rtt("kawase_bloom/tex1");
    TEXTUREMASTER* tex2 = Rtt("kawase_bloom/tex2");
    // Blur passes run in pairs, tex1 then tex2, so an odd count loses its last one: 1 gives none,
    // 5 gives 4. For 5 passes tex1 is bound 2 times and tex2 1 + 2 = 3 times. The last offset left
    // behind is the number of blur draws over 512, here 4 / 512.
    const struct {
        int32_t passes;
        int intoTex1, intoTex2; // the bright pass writes tex2 once
        float lastOffset;       // -1: no blur pass wrote one
    } rows[] = {{1, 0, 1, -1.0f}, {2, 1, 2, 2.0f / 512}, {5, 2, 3, 4.0f / 512}, {6, 3, 4, 6.0f / 512}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.passes);
        renderer.SetBloomGaussianPasses(row.passes);
        renderer.SetBloomBlendFactor(0.75f);
        // A value no blur pass writes, so the row without blur shows that w was left alone.
        renderer.GetShaderConstants()->g_bloomBrightness = VECTOR4(0, 0, 0, -1.0f);
        g_log->Clear();
        bloom.PostPass(pass);
        EXPECT_EQ(bloom.GetPasses(), row.passes);
        EXPECT_EQ(Binds(tex1), row.intoTex1);
        EXPECT_EQ(Binds(tex2), row.intoTex2);
        const VECTOR4 b = renderer.GetShaderConstants()->g_bloomBrightness;
        EXPECT_EQ(b.x, 0.4f);
        EXPECT_EQ(b.y, 0.75f);
        EXPECT_EQ(b.w, row.lastOffset);
        // The scene is copied into tex0 first, linear-filtered.
        const auto copies = Calls({"StretchRect"});
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].args[4], D3DTEXF_LINEAR);
        // The final add reads tex2 on stage 1; stages 0-3 end on wrap addressing.
        auto* tex2Base = dynamic_cast<TEXTUREBASEDX9*>(tex2->GetCurrentTexture());
        // Keeps the last texture bound to stage 1. Null binds are skipped, because they only
        // release the stage afterwards.
        int64_t lastStage1 = -1;
        for (const D3DRECORD& r : Calls({"SetTexture"}))
            if (r.args[0] == 1 && r.args[1] != 0)
                lastStage1 = r.args[1];
        EXPECT_EQ(lastStage1, int64_t(reinterpret_cast<intptr_t>(tex2Base->texture)));
        // Column 0 holds U and column 1 holds V. Later calls overwrite earlier ones, so the final
        // state of each stage remains, and a stage that was never set stays 0 and fails.
        int64_t address[4][2] = {};
        for (const D3DRECORD& r : Calls({"SetSamplerState"}))
            if (r.args[0] < 4 && (r.args[1] == D3DSAMP_ADDRESSU || r.args[1] == D3DSAMP_ADDRESSV))
                address[r.args[0]][r.args[1] == D3DSAMP_ADDRESSV] = r.args[2];
        // Packs both modes into one number: U and V must each be wrap, as any other pair of modes
        // gives a different value.
        for (int stage = 0; stage < 4; ++stage)
            EXPECT_EQ(address[stage][0] * 10 + address[stage][1], D3DTADDRESS_WRAP * 11) << stage;
    }
}

TEST_F(DX9CALLBACKS, DepthOfFieldDrawsBlurAmountsThenMixes)
{
    // Built before its targets exist, so its PrePass refuses. A second callback is built once they
    // are there.
    RCBDEPTHOFFIELD missing(pass);
    EXPECT_FALSE(missing.PrePass(pass));
    for (const char* name : {"DOF/original", "DOF/depth", "DOF/blur"})
        Target(name, 32, 32);
    // The two programs are found by these names and must show up as the renderer's override
    // shaders after PrePass.
    APISHADERMASTER* objectVs = AddProgram("DOF/OBJ_VS");
    APISHADERMASTER* objectPs = AddProgram("DOF/OBJ_PS");
    RCBDEPTHOFFIELD dof(pass);
    EXPECT_TRUE(dof.PrePass(pass));
    EXPECT_TRUE(renderer.AreOverrideShadersActive());
    EXPECT_EQ(renderer.GetOverrideVertexShader(), objectVs);
    EXPECT_EQ(renderer.GetOverridePixelShader(), objectPs);
    EXPECT_EQ(renderer.GetCullMode(), RENDERER::CULL_NONE);
    EXPECT_EQ(renderer.GetBlendMode(), RENDERERDX9::BLEND_OPAQUE);
    // Objects drawn under the override shaders need depth testing and depth writing, so both must
    // have been switched on at some point.
    const RS states = RenderStates();
    EXPECT_NE(std::find(states.begin(), states.end(), std::make_pair<int64_t, int64_t>(D3DRS_ZENABLE, 1)), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), std::make_pair<int64_t, int64_t>(D3DRS_ZWRITEENABLE, 1)),
              states.end());

    g_log->Clear();
    dof.PostPass(pass);
    // The override has to end here, or what is drawn next would still use the blur-amount
    // programs.
    EXPECT_FALSE(renderer.AreOverrideShadersActive());
    EXPECT_EQ(Calls({"StretchRect"}).size(), 2u);
    const auto clears = Clears();
    // Must hold before clears.back() is read.
    ASSERT_FALSE(clears.empty());
    // The last clear covers colour and depth but not stencil, with black and the far depth 1.
    EXPECT_EQ(Flags(clears.back()), D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    EXPECT_EQ(clears.back().args[3], 0);
    EXPECT_EQ(clears.back().args[4], Bits(1.0f));
    // Original, depth and blur on stages 0 to 2.
    int64_t stage[3] = {};
    for (const D3DRECORD& r : Calls({"SetTexture"}))
        if (r.args[0] < 3 && r.args[1] != 0)
            stage[r.args[0]] = r.args[1];
    const char* names[3] = {"DOF/original", "DOF/depth", "DOF/blur"};
    for (int s = 0; s < 3; ++s) {
        auto* base = dynamic_cast<TEXTUREBASEDX9*>(Rtt(names[s])->GetCurrentTexture());
        EXPECT_EQ(stage[s], int64_t(reinterpret_cast<intptr_t>(base->texture))) << names[s];
    }
}

// Checks two static kernel builders: the Gaussian one against a written table and the bright
// filter against values from a Python script.
TEST_F(DX9CALLBACKS, ThreeStageBloomKernelsAndOptions)
{
    VECTOR4 kernel[9];
    RCBBLOOM3::GaussianKernel(kernel, 2.5f);
    // Entries run row by row over a 3 by 3 grid. Entry 5 has x = 5 % 3 - 1 = 1 and y = 5 / 3 - 1 =
    // 0, with weight 9; the centre is entry 4 with weight 1. The second argument is copied into w
    // of each entry.
    const float weights[9] = {3, 9, 3, 9, 1, 9, 3, 9, 3};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(kernel[k].x, float(k % 3 - 1)) << k;
        EXPECT_EQ(kernel[k].y, float(k / 3 - 1)) << k;
        EXPECT_EQ(kernel[k].z, weights[k]) << k;
        EXPECT_EQ(kernel[k].w, 2.5f) << k;
    }
    // Reuses the array, so all nine entries must be overwritten; w in particular has to go from
    // 2.5 to 0.
    RCBBLOOM3::BrightFilterKernel(kernel, 640, 360);
    // The script must be given the same width and height as the call above.
    const testshell::SHELLRESULT r = testshell::Run(std::string("/usr/bin/python3 ") + VOSSIK_SOURCE_DIR +
                                                    "/tests/render/postfx_oracle.py kernel 640 360");
    ASSERT_EQ(r.code, 0);
    std::istringstream expected(r.out);
    for (int k = 0; k < 9; ++k) {
        float x, y, length, w;
        // Fails if the script prints fewer than four numbers for an entry.
        ASSERT_TRUE(expected >> x >> y >> length >> w);
        EXPECT_EQ(kernel[k].x, x) << k;
        EXPECT_EQ(kernel[k].y, y) << k;
        // The length alone is compared with a small float tolerance; the offsets must match
        // exactly.
        EXPECT_FLOAT_EQ(kernel[k].z, length) << k;
        EXPECT_EQ(kernel[k].w, 0.0f) << k;
    }
}

// Targets are looked up on the first PrePass and not on construction, held once however many times
// PrePass runs, and released with the callback.
TEST_F(DX9CALLBACKS, ThreeStageBloomHoldsItsTargetsFromTheFirstPrePass)
{
    for (const char* name : {"m_scene", "bloom/brightPass", "bloom/pass1", "bloom/pass2"})
        Target(name, 64, 36);
    renderer.SetBloomBrightness(RGB(255, 51, 0));
    renderer.SetBloomThreshold(0.25f);
    renderer.SetBloomExposure(1.5f);
    renderer.SetBloomBlendFactor(0.5f);
    renderer.SetBloomAuxliary(0.125f);
    TEXTUREMASTER* scene = Rtt("m_scene");
    // Taken before the callback exists, so the counts below show its own use alone.
    const int32_t usesBefore = scene->GetUseCount();
    {
        RCBBLOOM3 bloom(pass);
        EXPECT_FALSE(bloom.TargetsFound());
        EXPECT_TRUE(bloom.Held().empty());
        // The options are exposure, blend factor, focus switch and auxiliary value. With bloom off
        // the first two become the neutral 1 and 0, while the auxiliary value is passed through in
        // each row.
        const struct {
            bool bloomOn, focusOn;
            VECTOR4 options;
        } rows[] = {{true, false, {1.5f, 0.5f, 0.0f, 0.125f}},
                    {false, false, {1.0f, 0.0f, 0.0f, 0.125f}},
                    {false, true, {1.0f, 0.0f, 1.0f, 0.125f}}};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.bloomOn * 2 + row.focusOn);
            renderer.values[OPT_BLOOM] = row.bloomOn;
            renderer.values[OPT_FOCUSBLUR] = row.focusOn;
            EXPECT_TRUE(bloom.PrePass(pass));
            EXPECT_TRUE(bloom.TargetsFound());
            EXPECT_EQ(bloom.Held().size(), 4u); // no "bloom/focus"
            const SHADERCONSTANTS& block = *renderer.GetShaderConstants();
            EXPECT_EQ(block.g_bloomRenderOptions.x, row.options.x);
            EXPECT_EQ(block.g_bloomRenderOptions.y, row.options.y);
            EXPECT_EQ(block.g_bloomRenderOptions.z, row.options.z);
            EXPECT_EQ(block.g_bloomRenderOptions.w, row.options.w);
            // The colour is scaled to 0 to 1, so 51 becomes 51 / 255 = 0.2, and the threshold goes
            // into w.
            EXPECT_EQ(block.g_bloomBrightness.x, 1.0f);
            EXPECT_EQ(block.g_bloomBrightness.y, 0.2f);
            EXPECT_EQ(block.g_bloomBrightness.z, 0.0f);
            EXPECT_EQ(block.g_bloomBrightness.w, 0.25f);
            EXPECT_FALSE(renderer.IsInScene());
        }
        // Three PrePass calls add one use only.
        EXPECT_EQ(scene->GetUseCount(), usesBefore + 1);
    }
    EXPECT_EQ(scene->GetUseCount(), usesBefore);
}

// The focus target exists in both rows, so the option alone decides whether it is drawn.
TEST_F(DX9CALLBACKS, ThreeStageBloomBlursFocusOnlyWithItsOption)
{
    for (const char* name : {"m_scene", "bloom/brightPass", "bloom/pass1", "bloom/pass2", "bloom/focus"})
        Target(name, 16, 16);
    RCBBLOOM3 bloom(pass);
    renderer.SetFocusBlurPasses(3);
    renderer.SetBloomGaussianPasses(2);
    const struct {
        bool focusOn;
        int intoFocus;
    } rows[] = {{false, 0}, {true, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.focusOn);
        renderer.values[OPT_FOCUSBLUR] = row.focusOn;
        g_log->Clear();
        ASSERT_TRUE(bloom.PrePass(pass));
        EXPECT_EQ(bloom.Held().size(), 5u);
        // The focus blur binds its target once per focus pass. The bloom binds stay the same in
        // both rows, so the two blurs don't affect each other.
        EXPECT_EQ(Binds(Rtt("bloom/focus")), row.intoFocus);
        EXPECT_EQ(Binds(Rtt("bloom/pass1")), 1);
        EXPECT_EQ(Binds(Rtt("bloom/pass2")), 2);
        // The composition is one full-screen strip on the back buffer.
        const auto draws = Calls({"DrawPrimitiveUP"});
        // Focus draws, three for the bloom and one for the composition: 0 + 3 + 1 = 4 with the
        // option off and 3 + 3 + 1 = 7 with it on.
        ASSERT_EQ(draws.size(), size_t(row.intoFocus + 3 + 1));
        EXPECT_EQ(draws.back().args[0], D3DPT_TRIANGLESTRIP);
    }
}

TEST_F(DX9CALLBACKS, ThreeStageBloomWithoutItsTargetsDrawsNothing)
{
    // The bright-pass target is left out on purpose.
    for (const char* name : {"m_scene", "bloom/pass1", "bloom/pass2"})
        Target(name, 16, 16);
    RCBBLOOM3 bloom(pass);
    g_log->Clear();
    EXPECT_FALSE(bloom.PrePass(pass));
    // True here means that the lookup has been made, not that it found each target; PrePass
    // returning false is what tells a caller that one is missing.
    EXPECT_TRUE(bloom.TargetsFound());
    EXPECT_EQ(Calls({"DrawPrimitiveUP", "BeginScene", "StretchRect"}).size(), 0u);
    EXPECT_FALSE(renderer.IsInScene());
}

// Full-screen strips would draw as outlines in wireframe mode. The fill mode must go to solid once
// and back to wireframe once, over PrePass and PostPass together.
TEST_F(DX9CALLBACKS, ThreeStageBloomFillsSolidInWireframeMode)
{
    for (const char* name : {"m_scene", "bloom/brightPass", "bloom/pass1", "bloom/pass2"})
        Target(name, 16, 16);
    RCBBLOOM3 bloom(pass);
    renderer.wireframe = true;
    g_log->Clear();
    ASSERT_TRUE(bloom.PrePass(pass));
    bloom.PostPass(pass);
    std::vector<int64_t> fills;
    for (const auto& [state, value] : RenderStates())
        if (state == D3DRS_FILLMODE)
            fills.push_back(value);
    EXPECT_EQ(fills, (std::vector<int64_t>{D3DFILL_SOLID, D3DFILL_WIREFRAME}));
    renderer.wireframe = false;
}

// Without a selected light the view draws nothing but still closes the scene it begins. With one,
// it draws the shadow map and then lines over it.
TEST_F(DX9CALLBACKS, ShadowMapViewNeedsASelectedLight)
{
    RCBDEBUGSHADOWMAP view(pass);
    EXPECT_FALSE(view.PrePass(pass));
    g_log->Clear();
    view.PostPass(pass);
    EXPECT_EQ(Calls({"DrawPrimitiveUP", "DrawIndexedPrimitive"}).size(), 0u);
    EXPECT_EQ(Calls({"BeginScene"}).size(), 1u);
    EXPECT_EQ(Calls({"EndScene"}).size(), 1u) << "the scene it began is ended";
    EXPECT_FALSE(renderer.IsInScene());

    Target("shadow", 16, 16);
    TEXTUREMASTER* map = Rtt("shadow");
    // Holds a reference for as long as the light hands the map out; the ReleaseRef at the end
    // matches it.
    map->AddRef();
    MATRIX4 lightViewProjection;
    lightViewProjection.OrthoLH(40.0f, 40.0f, 1.0f, 100.0f);
    // The function fills in the light and returns true if one is selected. It captures the map and
    // the matrix by reference, so it may not be called after this test; TearDown clears it.
    RCBDEBUGSHADOWMAP::s_selectedLight = [&](RCBDEBUGSHADOWMAP::SELECTEDLIGHT& light) {
        light.shadowMap = map;
        light.viewProjection = lightViewProjection;
        return true;
    };
    EXPECT_TRUE(view.PrePass(pass));
    g_log->Clear();
    view.PostPass(pass);
    const auto draws = Calls({"DrawPrimitiveUP"});
    // Two draws: a strip of 2 triangles, hence 4 vertices of 28 bytes each, then a list of 4
    // separate lines.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[0], D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draws[0].args[1], 2);
    EXPECT_EQ(draws[0].args[3], 28);
    EXPECT_EQ(draws[1].args[0], D3DPT_LINELIST);
    EXPECT_EQ(draws[1].args[1], 4);
    EXPECT_FALSE(renderer.IsInScene());
    map->ReleaseRef();
}

TEST(ShadowMapView, FrustumCornersMatchTheOracle)
{
    CAMERA camera;
    camera.SetPos(VECTOR3(3.0f, 4.0f, -10.0f));
    camera.SetFov(50.0f);
    camera.SetFarClipping(40.0f);
    camera.UpdateMatrices(true);
    MATRIX4 view, projection, light;
    view.LookAtLH(VECTOR3(20, 30, -20), VECTOR3(0, 0, 0), VECTOR3(0, 1, 0));
    projection.OrthoLH(60.0f, 60.0f, 1.0f, 200.0f);
    // Row-vector order: the light's view comes first and its projection second.
    MATRIX4::Multiply(view, projection, light);
    VECTOR3 corners[8];
    RCBDEBUGSHADOWMAP::FrustumCorners(camera.GetInverseViewProjectionMatrix(), light, corners);
    std::ostringstream input;
    // Nine significant digits are enough to write a float as text and read the same value back.
    input.precision(9);
    // The cast gives both list entries the same pointer type, which the braced list needs. The
    // script gets the camera's view-projection matrix itself, while FrustumCorners is given its
    // inverse.
    for (const MATRIX4* m : {&camera.GetViewProjectionMatrix(), static_cast<const MATRIX4*>(&light)})
        for (float v : m->m)
            input << v << ' ';
    const testshell::SHELLRESULT r = testshell::Run("echo '" + input.str() + "' | /usr/bin/python3 " +
                                                    VOSSIK_SOURCE_DIR + "/tests/render/postfx_oracle.py frustum");
    ASSERT_EQ(r.code, 0);
    std::istringstream expected(r.out);
    for (int k = 0; k < 8; ++k) {
        double x, y, z;
        ASSERT_TRUE(expected >> x >> y >> z);
        // A tolerance is needed here, since the script's results are read as doubles while the
        // corners are floats that went through several matrix products.
        EXPECT_NEAR(corners[k].x, x, 1e-5) << k;
        EXPECT_NEAR(corners[k].y, y, 1e-5) << k;
        EXPECT_NEAR(corners[k].z, z, 1e-5) << k;
    }
}

} // namespace
