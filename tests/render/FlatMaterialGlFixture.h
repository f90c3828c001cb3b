// A Direct3D 9 renderer on the OpenGL back end drawing into a square frame, with materials that
// draw in one flat colour through two small test programs. Label gl: skipped without a display.
#pragma once

#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "../platform/GlTestUtil.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "render/shaders/ShaderManager.h"
#include "render/dx9/RendererDX9.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace vossik::gltest {

// The entry point is called Main because Compile() asks for that name. With the vector on the
// left, GLSL forms each output component as the dot product of the position and one matrix column.
inline constexpr char kFlatVertexProgram[] = "#version 330 core\n"
                                             "uniform mat4 g_matWorldViewProjection;\n"
                                             "in vec4 POSITION;\n"
                                             "void Main() { gl_Position = POSITION * g_matWorldViewProjection; }\n";
// flatColour receives the material's colour, which Render() uploads to pixel register 0.
inline constexpr char kFlatPixelProgram[] = "#version 330 core\n"
                                            "uniform vec4 flatColour;\n"
                                            "out vec4 oC0;\n"
                                            "void Main() { oC0 = flatColour; }\n";
// The output "colour" has to keep its name and type, since the pixel program below takes its input
// by that name.
inline constexpr char kVertexColourProgram[] =
    "#version 330 core\n"
    "uniform mat4 g_matWorldViewProjection;\n"
    "in vec4 POSITION;\n"
    "in vec4 COLOR0;\n"
    "out vec4 colour;\n"
    "void Main() { gl_Position = POSITION * g_matWorldViewProjection; colour = COLOR0; }\n";
// Ignores the material's own colour; what is drawn comes from the vertices alone.
inline constexpr char kVertexColourPixelProgram[] = "#version 330 core\n"
                                                    "in vec4 colour;\n"
                                                    "out vec4 oC0;\n"
                                                    "void Main() { oC0 = colour; }\n";

// Draws with the test programs: world-view-projection rows in vertex registers 0-3, its colour
// in pixel register 0.
class FLATMATERIAL : public SHADERMASTER {
public:
    using SHADERMASTER::SHADERMASTER;
    // Draws one object with this material's programs and constants, taking the matrix from the
    // global renderer's constant block. The opacity is not used, so test materials always write
    // the alpha their program yields.
    bool Render(RENDEROBJECT* object, float opacity) override
    {
        ++renderCount;
        // The hook runs before any member is read, so a program or colour it changes takes effect
        // in this very draw.
        if (beforeDraw)
            beforeDraw(*this);
        auto* renderer = static_cast<RENDERER*>(g_Renderer);
        // The matrix is read from the constant block a few lines below, so it must be brought up
        // to date first.
        renderer->UpdateTransforms();
        g_D3DDevice->SetVertexShader(vertexProgram);
        g_D3DDevice->SetPixelShader(pixelProgram);
        // Four registers of four floats carry the whole 4 x 4 matrix.
        g_D3DDevice->SetVertexShaderConstantF(
            0, reinterpret_cast<const float*>(&renderer->GetShaderConstants()->g_matWorldViewProjection), 4);
        g_D3DDevice->SetPixelShaderConstantF(0, colour, 1);
        object->RenderGeometry();
        return true;
    }
    // Both programs are borrowed: the fixture keeps the list of them and releases them, so the
    // material must not.
    IDirect3DVertexShader9* vertexProgram = nullptr;
    IDirect3DPixelShader9* pixelProgram = nullptr;
    float colour[4] = {0, 0, 0, 1};
    // Runs first at each draw (a test picks the program or sets constants of its own there).
    std::function<void(FLATMATERIAL&)> beforeDraw;
};

// Since every master made here is a FLATMATERIAL, ProgramMaterial() may cast the result of
// CreateAndAddMaster() without a check.
class FLATMANAGER : public SHADERMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new FLATMATERIAL(name, this); }
};

// GLM's column-major storage of a column-vector matrix is the row-major storage of the
// row-vector matrix the engine uses.
inline MATRIX4 FromGlm(const glm::mat4& m)
{
    MATRIX4 out;
    // The 16 floats are copied as they lie, with no transposing. A GLM translation in m[3], floats
    // 12 to 14, therefore ends up in the fourth row.
    std::memcpy(static_cast<void*>(&out), &m[0][0], sizeof(float) * 16);
    return out;
}

// Swaps several globals (resources, renderer, Direct3D maker, processor count) for the length of a
// test, so SetUp() and TearDown() have to be changed together.
class FLATGLTEST : public GAMEFOLDERTEST {
protected:
    static constexpr uint32_t kSide = 64;

    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        // Being static, SDL's video start is tried once per process and its result is shared by
        // later tests.
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        // GTEST_SKIP leaves SetUp() here, before anything is replaced, but TearDown() still runs
        // and has to cope with that.
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        // The saved function also serves as a flag: while it is empty, TearDown() knows that
        // set-up never got this far.
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        materials = new FLATMANAGER();
        registry->AddManager(materials, "SHADER", 0x10);
        // At this point g_Resources still names the old registry and no device exists, so an
        // override should add its managers through "registry" and create no device objects.
        AddKinds();
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        // The maker must be in place before Init(), so that the renderer gets its device from the
        // OpenGL back end.
        SetDirect3DMaker([]() -> IDirect3D9* { return MakeGlDirect3D(); });
        g_Shell.windowsVersion = 9;
        renderer.width = kSide;
        renderer.height = kSide;
        renderer.aspectPolicy = 0;
        ASSERT_EQ(renderer.Init(), 0);
        PinGlDriver();
        g_Renderer = &renderer;
    }
    void TearDown() override
    {
        // Empty after a skipped set-up, when there is nothing to undo. A failed Init() still
        // passes, because the processor count was saved earlier.
        if (m_savedProcessors) {
            // The order matters: added kinds go while renderer and device still exist, then the
            // programs, then the device itself.
            UnloadKinds();
            g_Renderer = nullptr;
            for (IDirect3DVertexShader9* p : m_vertexPrograms)
                p->Release();
            for (IDirect3DPixelShader9* p : m_pixelPrograms)
                p->Release();
            renderer.Release();
            SetDirect3DMaker(nullptr);
            g_Resources = m_savedResources;
            // The materials die with the registry, after their programs have been released, so
            // their program pointers are already stale here.
            registry.reset();
            BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        }
        GAMEFOLDERTEST::TearDown();
    }
    // Kinds a test adds to the registry beside the materials, and unloads before the device goes.
    virtual void AddKinds() {}
    virtual void UnloadKinds() {}

    // Compiles the function Main of the text. The buffer returned is the caller's to release and
    // is null if the compiler produced none; compiler messages are dropped.
    ID3DXBuffer* Compile(const char* text, const char* profile)
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* messages = nullptr;
        g_D3DDevice->CompileShader(text, std::strlen(text), "Main", profile, &code, &messages);
        if (messages)
            messages->Release();
        return code;
    }
    // Sets only red, green and blue; alpha is fixed at 1, so the shape is opaque.
    FLATMATERIAL* Material(const char* name, float r, float g, float b)
    {
        FLATMATERIAL* m = ProgramMaterial(name, kFlatVertexProgram, kFlatPixelProgram);
        const float c[4] = {r, g, b, 1};
        std::copy(c, c + 4, m->colour);
        return m;
    }
    // A material drawing in the vertex colour; the vertex program passes COLOR0 on as "colour".
    FLATMATERIAL* VertexColourMaterial(const char* name, const char* vertexProgram = kVertexColourProgram)
    {
        return ProgramMaterial(name, vertexProgram, kVertexColourPixelProgram);
    }
    // A material drawing with the two programs, which go with the device.
    FLATMATERIAL* ProgramMaterial(const char* name, const char* vertexProgram, const char* pixelProgram)
    {
        auto* m = static_cast<FLATMATERIAL*>(materials->CreateAndAddMaster(name));
        ID3DXBuffer* vs = Compile(vertexProgram, "vs_3_0");
        ID3DXBuffer* ps = Compile(pixelProgram, "ps_3_0");
        // An ASSERT cannot be used in a function that returns a value, so a failed compile is
        // reported and the null checks below carry on.
        EXPECT_TRUE(vs && ps);
        if (vs) {
            g_D3DDevice->CreateVertexShader(static_cast<const uint32_t*>(vs->GetBufferPointer()), &m->vertexProgram);
            // The code buffer is only needed to create the shader, which lives on in the list that
            // TearDown() releases.
            vs->Release();
            m_vertexPrograms.push_back(m->vertexProgram);
        }
        if (ps) {
            g_D3DDevice->CreatePixelShader(static_cast<const uint32_t*>(ps->GetBufferPointer()), &m->pixelProgram);
            ps->Release();
            m_pixelPrograms.push_back(m->pixelProgram);
        }
        return m;
    }

    ERRORCAPTURE errors;
    std::unique_ptr<RESOURCES> registry;
    FLATMANAGER* materials = nullptr; // owned by the registry
    RENDERERDX9 renderer;

private:
    std::vector<IDirect3DVertexShader9*> m_vertexPrograms;
    std::vector<IDirect3DPixelShader9*> m_pixelPrograms;
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

} // namespace vossik::gltest
