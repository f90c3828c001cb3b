/*
 * Runs programs through a Direct3D 9 style device backed by GL and judges them by error codes and
 * by pixels read back from a 64 x 64 target. The usual path is to compile GLSL text to a code
 * buffer, create a program from it, bind it, draw and read the back buffer. The fixture gives a
 * test a fresh device with working programs, a declaration and a black target, so a test replaces
 * just the part it studies. Objects passed to Own are released in TearDown, before the device.
 */
#include "GlTestUtil.h"

#include <cmath>

namespace vossik::gltest {
namespace {

using GlProgram = GLDEVICETEST;

// Takes over the caller's reference. The text is copied into a string before Release, because the
// buffer owns the memory behind GetBufferPointer. Null is accepted, so a compile that gave no
// messages reaches the caller's text check instead of crashing.
std::string Messages(ID3DXBuffer* messages)
{
    std::string text = messages ? static_cast<const char*>(messages->GetBufferPointer()) : "";
    if (messages)
        messages->Release();
    return text;
}

// The device's compile refuses non-GLSL text with one message and returns the driver's log for
// text the driver refuses.
TEST_F(GlProgram, CompileRefusesHlslAndReturnsTheDriversLog)
{
    struct CASE {
        const char* text;
        const char* profile;
        const char* message; // part of the messages
    };
    // The last text is valid GLSL, so only its profile can cause the refusal. The second and third
    // have a version line and get as far as the driver.
    const CASE cases[] = {
        {"float4 Main() : COLOR { return 1; }", "ps_3_0", kGlslNotGlsl},
        {"#version 330 core\nvoid Main() { undefinedCall(); }\n", "ps_3_0", "undefinedCall"},
        {"#version 330 core\nvoid Main() { gl_Position = vec4(1) }\n", "vs_3_0", "error"},
        {"#version 330 core\nvoid Main() {}\n", "gs_4_0", "unknown profile"},
    };
    for (const CASE& c : cases) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* messages = nullptr;
        EXPECT_EQ(m_device->CompileShader(c.text, std::strlen(c.text), "Main", c.profile, &code, &messages),
                  D3DERR_INVALIDCALL);
        // A refused compile must leave this null; nothing here would release a buffer handed out
        // along with an error.
        EXPECT_EQ(code, nullptr);
        const std::string text = Messages(messages);
        // Looks for a fragment only, as the wording around it differs between drivers.
        EXPECT_NE(text.find(c.message), std::string::npos) << c.text << "\n" << text;
    }
}

// Macros and includes reach the program: the colour comes from a macro and an included function.
TEST_F(GlProgram, MacrosAndIncludesShapeTheProgram)
{
    // GREEN is used here, but BLUE_IS_RED only in the included text, so macros must apply after
    // the include is expanded.
    static const char kPixel[] = "#version 330 core\n"
                                 "#include \"tint.glsl\"\n"
                                 "out vec4 oC0;\n"
                                 "void Main() { oC0 = Tint(GREEN); }\n";
    // Returning false reports an unknown name; on success the callback fills the text that takes
    // the place of the include line.
    GLSLINCLUDE include = [](bool, const std::string& name, std::string* text) {
        if (name != "tint.glsl")
            return false;
        *text = "vec4 Tint(float g) { return vec4(BLUE_IS_RED ? 1.0 : 0.0, g, 0.0, 1.0); }\n";
        return true;
    };
    struct CASE {
        // The list is passed as a bare pointer without a count, so the empty third entry marks its
        // end.
        GLSLMACRO macros[3];
        D3DCOLOR expected;
    };
    // With GREEN 1.0 and BLUE_IS_RED false, Tint gives (0, 1, 0, 1), which reads back as
    // 0xFF00FF00. The second case gives (1, 0, 0, 1), or 0xFFFF0000.
    const CASE cases[] = {{{{"GREEN", "1.0"}, {"BLUE_IS_RED", "false"}, {}}, 0xFF00FF00},
                          {{{"GREEN", "0.0"}, {"BLUE_IS_RED", "true"}, {}}, 0xFFFF0000}};
    for (const CASE& c : cases) {
        ID3DXBuffer* code = Compile(kPixel, "ps_3_0", c.macros, include);
        ASSERT_NE(code, nullptr);
        IDirect3DPixelShader9* ps = nullptr;
        ASSERT_EQ(m_device->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &ps), D3D_OK);
        // Released before the draw, so the program must not depend on the code buffer any longer.
        code->Release();
        m_device->SetPixelShader(Own(ps));
        // The vertex colour is 0, so the expected opaque colours cannot come from the vertices.
        ASSERT_EQ(DrawFull(0), D3D_OK);
        EXPECT_EQ(ReadBack()[0], c.expected);
    }
}

// A constant register set through SetPixelShaderConstantF shows in the program, at the register
// the constant table gives.
TEST_F(GlProgram, PixelConstantShowsAtItsRegister)
{
    // A vec4 takes one register and a mat4 four: unused0 is at 0, unused1 at 1 to 4, and tint at
    // 5. A GL linker may drop the two unused uniforms, yet they must still hold their places in
    // the table.
    static const char kPixel[] = "#version 330 core\n"
                                 "uniform vec4 unused0;\n"
                                 "uniform mat4 unused1;\n"
                                 "uniform vec4 tint;\n"
                                 "out vec4 oC0;\n"
                                 "void Main() { oC0 = tint; }\n";
    ID3DXBuffer* code = Compile(kPixel, "ps_3_0");
    ASSERT_NE(code, nullptr);
    const std::vector<GLSLCONSTANT> table = GlConstantTable(code);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[2].name, "tint");
    EXPECT_EQ(table[2].registerIndex, 5u);
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &ps), D3D_OK);
    code->Release();
    m_device->SetPixelShader(Own(ps));
    // The second colour is drawn with the same program bound, so a changed constant must reach GL
    // without a new SetPixelShader.
    const float colours[][4] = {{1, 0.5f, 0, 1}, {0, 0, 1, 0.25f}};
    for (const auto& c : colours) {
        m_device->SetPixelShaderConstantF(table[2].registerIndex, c, 1);
        ASSERT_EQ(DrawFull(0), D3D_OK);
        // Packs alpha, red, green, blue from the top byte down. The first colour becomes
        // 0xFFFF8000, since 0.5 * 255 = 127.5 rounds to 128 here; GL may round it to 127, hence
        // the tolerance of one.
        const D3DCOLOR expected = D3DCOLOR(std::lround(c[3] * 255)) << 24 | D3DCOLOR(std::lround(c[0] * 255)) << 16 |
                                  D3DCOLOR(std::lround(c[1] * 255)) << 8 | D3DCOLOR(std::lround(c[2] * 255));
        EXPECT_LE(Distance(ReadBack()[0], expected), 1);
    }
}

// A world-view-projection uploaded as four row registers puts a vertex where v * M says.
TEST_F(GlProgram, WorldViewProjectionPlacesTheVertex)
{
    // In GLSL a vector on the left is dotted with the matrix columns, so the four registers must
    // arrive as rows. Taken as columns, they would give M * v and move the point.
    static const char kVertex[] = "#version 330 core\n"
                                  "uniform mat4 worldViewProj;\n"
                                  "in vec4 POSITION;\n"
                                  "void Main() { gl_Position = POSITION * worldViewProj; }\n";
    static const char kWhite[] = "#version 330 core\nout vec4 oC0;\nvoid Main() { oC0 = vec4(1.0); }\n";
    m_device->SetVertexShader(VertexShader(kVertex));
    m_device->SetPixelShader(PixelShader(kWhite));
    // Rows: a scale, a shear, a perspective divide by w = 1 + z / 2, a translation.
    const float m[16] = {0.5f, 0.1f, 0, 0, 0.2f, 0.4f, 0, 0, 0, 0, 0.5f, 0.5f, 0.1f, -0.3f, 0.1f, 1};
    // worldViewProj is the only uniform, so it starts at register 0 and fills four.
    ASSERT_EQ(m_device->SetVertexShaderConstantF(0, m, 4), D3D_OK);
    const float positions[][3] = {{0.3f, 0.2f, 0.4f}, {-1.2f, 0.9f, 1.0f}, {0.8f, -0.7f, 0.2f}};
    for (const auto& p : positions) {
        const float v[4] = {p[0], p[1], p[2], 1};
        float clip[4] = {};
        // Works out v * M on the CPU, with m[i * 4 + j] as row i, column j. The first position
        // gives clip x 0.29, y -0.19, w 1.2.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                clip[j] += v[i] * m[i * 4 + j];
        // Maps -1..1 after the divide to 0..64. For the first position x is 0.2417, which gives
        // 39.73 and so column 39.
        const int column = int(std::floor((clip[0] / clip[3] + 1) / 2 * kSize));
        // Clip y points up while row 0 is the top, so y is subtracted: -0.1583 gives 37.07, row
        // 37.
        const int row = int(std::floor((1 - clip[1] / clip[3]) / 2 * kSize));
        // Without this clear the search below could find the point left by the previous position.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        const VERTEX point{p[0], p[1], p[2], 1, 0, 0, 0xFFFFFFFF};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
        const std::vector<D3DCOLOR> pixels = ReadBack();
        // Pixels are stored row by row, so the index of the first lit one splits into column
        // (remainder) and row (quotient) by kSize.
        const auto lit = std::find(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        ASSERT_NE(lit, pixels.end()) << p[0] << " " << column << " " << row << " " << clip[2] / clip[3];
        EXPECT_EQ(int(lit - pixels.begin()) % int(kSize), column);
        EXPECT_EQ(int(lit - pixels.begin()) / int(kSize), row);
    }
}

// Each declaration usage reaches its attribute; colour bytes read as blue, green, red, alpha.
TEST_F(GlProgram, AttributesByDeclarationUsage)
{
    // The offsets 0, 16, 28 and 32 in the elements below must match this layout. The last field of
    // an element is the usage index, which makes the names COLOR1 and TEXCOORD3.
    struct INPUT {
        float position[4];
        float normal[3];
        uint8_t colourBytes[4];
        float texcoord3[2];
    };
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, 3, 0, 0, 0},  {0, 16, 2, 0, 3, 0}, {0, 28, 4, 0, 10, 1},
                                          {0, 32, 1, 0, 5, 3}, D3DDECL_END};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    m_device->SetVertexDeclaration(Own(decl));
    struct CASE {
        const char* expression;
        D3DCOLOR expected;
    };
    // Bytes 10 20 30 40 are blue, green, red, alpha, hence 0x40302010. The normal's 0.2, 0.4, 0.6
    // scale to 0x33, 0x66, 0x99, and the coordinate's 0.8, 0.2 to 0xCC, 0x33.
    const CASE cases[] = {{"COLOR1", 0x40302010},
                          {"vec4(NORMAL, 1.0)", 0xFF336699},
                          {"vec4(TEXCOORD3, 0.0, 1.0)", 0xFFCC3300}};
    for (const CASE& c : cases) {
        // All four inputs are declared but a case uses only the position and one other. The linker
        // may drop the rest, and the draw must still succeed with their elements in the
        // declaration.
        const std::string vs = std::string("#version 330 core\nin vec4 POSITION;\nin vec3 NORMAL;\nin vec4 COLOR1;\n"
                                           "in vec2 TEXCOORD3;\nout vec4 colour;\nvoid Main() { gl_Position = "
                                           "POSITION; colour = ") +
                               c.expression + "; }\n";
        m_device->SetVertexShader(VertexShader(vs.c_str()));
        static const char kPixel[] = "#version 330 core\nin vec4 colour;\nout vec4 oC0;\nvoid Main() { oC0 = colour; }\n";
        m_device->SetPixelShader(PixelShader(kPixel));
        INPUT quad[4];
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i)
            quad[i] = {{corners[i][0], corners[i][1], 0.5f, 1}, {0.2f, 0.4f, 0.6f}, {0x10, 0x20, 0x30, 0x40},
                       {0.8f, 0.2f}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(INPUT)), D3D_OK);
        EXPECT_LE(Distance(ReadBack()[0], c.expected), 1) << c.expression << std::hex << " " << ReadBack()[0];
    }
}

// Bad calls get a Direct3D error and leave no GL error (the fixture checks glGetError).
TEST_F(GlProgram, BadCallsFailCleanly)
{
    const std::vector<VERTEX> quad = Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
    // No pixel program, no vertex program, no declaration.
    m_device->SetPixelShader(nullptr);
    EXPECT_EQ(DrawQuad(quad), D3DERR_INVALIDCALL);
    // The working program goes back before the next piece is removed, so each refusal has a single
    // cause.
    m_device->SetPixelShader(m_colourPixel);
    m_device->SetVertexShader(nullptr);
    EXPECT_EQ(DrawQuad(quad), D3DERR_INVALIDCALL);
    m_device->SetVertexShader(m_passVertex);
    m_device->SetVertexDeclaration(nullptr);
    EXPECT_EQ(DrawQuad(quad), D3DERR_INVALIDCALL);
    m_device->SetVertexDeclaration(m_decl);
    // No stream, then a stream too short for the vertices asked for.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer9* vb = nullptr;
    // Room for exactly four vertices. A strip of two triangles needs four, so starting at 0 fits,
    // while starting at 1 would read vertex 4, past the end.
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(VERTEX) * 4, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    Own(vb);
    m_device->SetStreamSource(0, vb, 0, sizeof(VERTEX));
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPRIMITIVETYPE(99), 0, 1), D3DERR_INVALIDCALL);
    // Indexed without indices, and past the index buffer.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* ib = nullptr;
    // Six 16-bit indices, enough for two triangles from index 0; from index 3 they would need
    // indices 3 to 8.
    ASSERT_EQ(m_device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    Own(ib);
    m_device->SetIndices(ib);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
    // Formats GL lacks here, and multisampling.
    for (D3DFORMAT f : {D3DFMT_V8U8, D3DFMT_D24FS8, D3DFMT_R2VB, D3DFMT_G16R16}) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL) << f;
        // A refused creation must not hand out an object, as nothing here would release it.
        EXPECT_EQ(t, nullptr);
    }
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(m_device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, 0, &s, nullptr),
              D3DERR_INVALIDCALL);
    // A colour format is refused for a depth surface even without multisampling.
    EXPECT_EQ(m_device->CreateDepthStencilSurface(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr),
              D3DERR_INVALIDCALL);
    // Locks past a resource.
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    Own(t);
    D3DLOCKED_RECT r;
    // Left, top, right, bottom, with right and bottom exclusive: bottom 4 still fits the 4 x 4
    // texture, but right 5 does not.
    const RECT past{2, 2, 5, 4};
    EXPECT_EQ(t->LockRect(0, &r, &past, 0), D3DERR_INVALIDCALL);
    // The texture has one level, so level 1 does not exist.
    EXPECT_EQ(t->LockRect(1, &r, nullptr, 0), D3DERR_INVALIDCALL);
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(sizeof(VERTEX) * 4, 1, &data, 0), D3DERR_INVALIDCALL);
    // The size alone equals the whole buffer, so only the sum of offset and size shows the
    // overrun.
    EXPECT_EQ(vb->Lock(8, sizeof(VERTEX) * 4, &data, 0), D3DERR_INVALIDCALL);
    // A render target cannot be locked; a depth surface cannot be a colour target.
    IDirect3DSurface9* back = nullptr;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(back->LockRect(&r, nullptr, 0), D3DERR_INVALIDCALL);
    // GetBackBuffer handed out a reference, which is given back here and not through Own.
    back->Release();
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(m_device->SetRenderTarget(0, depth), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    depth->Release();
    // Starts at x 60 and is 8 wide, so it ends at 68 on a target 64 wide.
    const D3DVIEWPORT9 outside{60, 0, 8, 8, 0, 1};
    EXPECT_EQ(m_device->SetViewport(&outside), D3DERR_INVALIDCALL);
}

// A pair that fails to link: the draw fails, the driver's log is kept, nothing aborts.
TEST_F(GlProgram, FailingLinkKeepsTheLog)
{
    // Compiles by itself, as PixelShader expects; the clash over uv appears only when it is linked
    // with the vertex program, which is why the draw reports it.
    static const char kPixel[] = "#version 330 core\n"
                                 "in vec3 uv;\n" // the vertex program writes a vec2
                                 "out vec4 oC0;\n"
                                 "void Main() { oC0 = vec4(uv, 1.0); }\n";
    m_device->SetPixelShader(PixelShader(kPixel));
    EXPECT_EQ(DrawFull(0xFFFFFFFF), D3DERR_INVALIDCALL);
    EXPECT_FALSE(GlLinkLog(m_device).empty());
    // With the matching program back the same draw must work, so a failed pair may not spoil later
    // ones.
    m_device->SetPixelShader(m_colourPixel);
    EXPECT_EQ(DrawFull(0xFFFFFFFF), D3D_OK);
}

} // namespace
} // namespace vossik::gltest
