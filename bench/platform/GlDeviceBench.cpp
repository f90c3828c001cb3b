// The OpenGL back end against raw GL in the same run, on the same kind of context: CPU cost per
// draw (one quad into a 1 x 1 viewport, the blend changing every draw) and the upload of a
// 1024 x 1024 A8R8G8B8 managed texture (both sides write the pixels to memory first, through the
// lock or into a buffer, and draw once with the texture, which is when the managed one goes up).
// Run under a display (xvfb-run) from a Release build.
#include "platform/gfx/GlDevice.h"

#include <GL/glcorearb.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace vossik;

namespace {

constexpr int kDraws = 10000;
constexpr uint32_t kSide = 1024;

// One corner in clip space, 16 bytes. Its size is the vertex stride on both the device side and
// the raw GL side, so the two read identical data.
struct VERTEX {
    float x, y, z, w;
};

// The entry point is named Main because Program passes that name to CompileShader. The raw GL
// shaders further down do the same work under the usual main.
const char kVertex[] = "#version 330 core\nin vec4 POSITION;\nvoid Main() { gl_Position = POSITION; }\n";
const char kPixel[] = "#version 330 core\nuniform sampler2D s0;\nout vec4 oC0;\n"
                      "void Main() { oC0 = texture(s0, vec2(0.5)); }\n";

// A device on a hidden window, with the quad, programs and a 1 x 1 viewport bound.
struct BENCHDEVICE {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* quad = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;

    // Returns false when video, the interface or the device cannot be had. The pointers not
    // reached by then stay null, which the destructor relies on. Call it before Gl or any drawing,
    // as it is what provides the context.
    bool Start()
    {
        // Video stays up for the whole run: starting it again and again only adds noise.
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video || !(d3d = MakeGlDirect3D()))
            return false;
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device) != D3D_OK)
            return false;
        // Strip order: top left, top right, bottom left, bottom right. With w at 1 the two
        // triangles cover all of clip space, so the quad fills whatever viewport is set.
        const VERTEX v[4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
        device->CreateVertexBuffer(sizeof v, 0, 0, D3DPOOL_MANAGED, &quad, nullptr);
        void* data = nullptr;
        quad->Lock(0, 0, &data, 0);
        std::memcpy(data, v, sizeof v);
        quad->Unlock();
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, 3, 0, 0, 0}, D3DDECL_END};
        device->CreateVertexDeclaration(elements, &decl);
        vs = reinterpret_cast<IDirect3DVertexShader9*>(Program(kVertex, "vs_3_0"));
        ps = reinterpret_cast<IDirect3DPixelShader9*>(Program(kPixel, "ps_3_0"));
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetVertexDeclaration(decl);
        device->SetStreamSource(0, quad, 0, sizeof(VERTEX));
        device->SetRenderState(D3DRS_CULLMODE, 1);
        // A single pixel is shaded per draw, which keeps the fill cost negligible beside the cost
        // of issuing the draw.
        const D3DVIEWPORT9 vp{0, 0, 1, 1, 0, 1};
        device->SetViewport(&vp);
        return true;
    }
    // Compiles the text and makes a vertex shader if the profile begins with v, otherwise a pixel
    // shader. The caller gets the reference and must cast the result back to the matching type, as
    // Start does with vs and ps.
    IUnknown9* Program(const char* text, const char* profile)
    {
        ID3DXBuffer* code = nullptr;
        device->CompileShader(text, std::strlen(text), "Main", profile, &code, nullptr);
        // Points into the compiled code's buffer, so that buffer is released only after the shader
        // has been created from it.
        const auto* function = static_cast<const uint32_t*>(code->GetBufferPointer());
        IUnknown9* out = nullptr;
        if (profile[0] == 'v') {
            IDirect3DVertexShader9* s = nullptr;
            device->CreateVertexShader(function, &s);
            out = s;
        } else {
            IDirect3DPixelShader9* s = nullptr;
            device->CreatePixelShader(function, &s);
            out = s;
        }
        code->Release();
        return out;
    }
    ~BENCHDEVICE()
    {
        // The resources go before the device and the device before the interface that made it.
        // Null entries are skipped, so this also works after Start failed partway.
        for (IUnknown9* o : std::initializer_list<IUnknown9*>{quad, decl, vs, ps, device, d3d})
            if (o)
                o->Release();
    }
};

// Looks up a GL function by name. It needs a current context, so it is called after Start. T must
// be the exact pointer type for that name, since the cast checks nothing.
template <class T>
T Gl(const char* name)
{
    return reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

void BM_DrawsThroughTheInterface(benchmark::State& state)
{
    BENCHDEVICE b;
    if (!b.Start()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    auto finish = Gl<PFNGLFINISHPROC>("glFinish");
    b.device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            // The value differs from the previous draw's, so the state really changes each time
            // and cannot be dismissed as a repeat. BM_DrawsRawGl alternates its source factor in
            // step.
            b.device->SetRenderState(D3DRS_SRCBLEND, i & 1 ? 5 : 2);
            b.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        // Waits until GL has completed the draws, so that queued work is charged to this iteration
        // and does not spill into the next.
        finish();
    }
    // Reports draws per second: three iterations of 10,000 draws count as 30,000 items.
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DrawsThroughTheInterface)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same quad and programs set up with GL directly, on the current context.
struct RAWQUAD {
    // These two lookups run as the object is constructed, so a RAWQUAD can only be made once a
    // context is current. They are kept as members to keep name lookups out of the timed loops.
    PFNGLDRAWARRAYSPROC drawArrays = Gl<PFNGLDRAWARRAYSPROC>("glDrawArrays");
    PFNGLFINISHPROC finish = Gl<PFNGLFINISHPROC>("glFinish");

    RAWQUAD()
    {
        auto createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
        auto shaderSource = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
        auto compile = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
        auto createProgram = Gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
        auto attach = Gl<PFNGLATTACHSHADERPROC>("glAttachShader");
        auto link = Gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
        auto use = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
        auto genVao = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
        auto bindVao = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
        auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
        auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
        auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
        auto attribPointer = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
        auto enableAttrib = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
        auto viewport = Gl<PFNGLVIEWPORTPROC>("glViewport");
        const char* vsText = "#version 330 core\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
        const char* psText = "#version 330 core\nuniform sampler2D s0;\nout vec4 c;\n"
                             "void main() { c = texture(s0, vec2(0.5)); }\n";
        const GLuint vs = createShader(GL_VERTEX_SHADER), ps = createShader(GL_FRAGMENT_SHADER);
        shaderSource(vs, 1, &vsText, nullptr);
        shaderSource(ps, 1, &psText, nullptr);
        compile(vs);
        compile(ps);
        const GLuint program = createProgram();
        attach(program, vs);
        attach(program, ps);
        link(program);
        use(program);
        GLuint vao = 0, vbo = 0;
        genVao(1, &vao);
        // The core profile needs a bound vertex array to draw. It must be bound before the
        // attribute calls below, because it is what records them.
        bindVao(vao);
        genBuffers(1, &vbo);
        bindBuffer(GL_ARRAY_BUFFER, vbo);
        const VERTEX v[4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
        bufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
        // The null pointer means offset 0 in the buffer bound to GL_ARRAY_BUFFER at this moment,
        // so the buffer has to be bound first.
        attribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(VERTEX), nullptr);
        enableAttrib(0);
        viewport(0, 0, 1, 1);
    }
    void Draw() { drawArrays(GL_TRIANGLE_STRIP, 0, 4); }
};

void BM_DrawsRawGl(benchmark::State& state)
{
    BENCHDEVICE b; // for its context; drawn with GL directly
    if (!b.Start()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    RAWQUAD quad;
    auto enable = Gl<PFNGLENABLEPROC>("glEnable");
    auto blendFunc = Gl<PFNGLBLENDFUNCPROC>("glBlendFunc");
    // Set straight on the context, behind the device's back. That is fine here because nothing is
    // drawn through the device afterwards.
    enable(GL_BLEND);
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            blendFunc(i & 1 ? GL_SRC_ALPHA : GL_ONE, GL_ZERO);
            quad.Draw();
        }
        quad.finish();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DrawsRawGl)->Unit(benchmark::kMillisecond)->Iterations(3);

// Makes 4,194,304 bytes of test pixels. A row is 4096 bytes, so i >> 12 is the row number and
// shifts each row's pattern by one: byte 0 is 0 and byte 4096, the start of row 1, is 1. Rows
// therefore differ from their neighbours.
std::vector<uint8_t> Pixels()
{
    std::vector<uint8_t> p(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 31 + (i >> 12));
    return p;
}

// Fill through a lock, then the first use uploads it.
void BM_UploadManagedTexture(benchmark::State& state)
{
    BENCHDEVICE b;
    if (!b.Start()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    auto finish = Gl<PFNGLFINISHPROC>("glFinish");
    const std::vector<uint8_t> pixels = Pixels();
    IDirect3DTexture9* t = nullptr;
    b.device->CreateTexture(kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    // Bound once before the loop. Each iteration rewrites the same texture while it stays bound,
    // so no creation or binding is timed.
    b.device->SetTexture(0, t);
    for (auto _ : state) {
        D3DLOCKED_RECT r;
        t->LockRect(0, &r, nullptr, 0);
        // One copy for the whole level, which relies on the locked rows lying 4096 bytes apart
        // with no padding between them.
        std::memcpy(r.pBits, pixels.data(), pixels.size());
        t->UnlockRect(0);
        b.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        finish();
    }
    // Unbound before the release, so the device no longer refers to the texture when this function
    // gives up its reference.
    b.device->SetTexture(0, nullptr);
    t->Release();
    // Counts the 4 MiB of pixels once per iteration, although they are also copied in memory
    // first. The raw version counts the same way, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * int64_t(pixels.size()));
}
BENCHMARK(BM_UploadManagedTexture)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_UploadRawTexImage2D(benchmark::State& state)
{
    BENCHDEVICE b;
    if (!b.Start()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    RAWQUAD quad;
    auto genTextures = Gl<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bindTexture = Gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto texImage = Gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    auto texParameteri = Gl<PFNGLTEXPARAMETERIPROC>("glTexParameteri");
    auto deleteTextures = Gl<PFNGLDELETETEXTURESPROC>("glDeleteTextures");
    const std::vector<uint8_t> pixels = Pixels();
    std::vector<uint8_t> staging(pixels.size());
    GLuint name = 0;
    genTextures(1, &name);
    bindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is ever supplied. Without this limit the default mipmapped filter would find
    // the texture incomplete and the shader would not sample the uploaded pixels.
    texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    for (auto _ : state) {
        // The pixels are written to memory first, as a loader writes them through a lock.
        std::memcpy(staging.data(), pixels.data(), pixels.size());
        // A8R8G8B8 lies in memory as blue, green, red, alpha on a little-endian machine, which is
        // what GL_BGRA with unsigned bytes describes. The call specifies the whole image anew each
        // time.
        texImage(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_BYTE, staging.data());
        quad.Draw(); // used once, as the managed texture is
        quad.finish();
    }
    deleteTextures(1, &name);
    state.SetBytesProcessed(state.iterations() * int64_t(pixels.size()));
}
BENCHMARK(BM_UploadRawTexImage2D)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
