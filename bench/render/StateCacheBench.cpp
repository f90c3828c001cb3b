// The renderer's cached states on the null device: a material-like run of 24 state calls and a
// draw, 22 of them unchanged, against the same run forwarded to the device with the cache
// bypassed; and one redundant cached setter against one call forwarded to the null device.
// Counter device_calls: device calls per run, counted on a logging device.
#include "render/dx9/RendererDX9.h"

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vossik;

struct RIG {
    explicit RIG(bool logging)
    {
        ok = vossik_bench::BENCHDEVICE::Start(renderer, logging, log);
        renderer.caps[CAP_SHADERVERSION] = 2;
    }
    ~RIG()
    {
        renderer.Release();
        SetDirect3DMaker(nullptr);
    }
    RENDERERDX9 renderer;
    std::shared_ptr<RECORDINGLOG> log;
    bool ok = false;
};

// 24 state calls of a material: two change from draw to draw (blend and cull), 22 repeat.
void CachedRun(RENDERERDX9& r, int flip)
{
    r.SetBlendMode(flip ? 2 : 5);
    r.SetCullMode(flip ? 1 : 2);
    for (int i = 0; i < 2; ++i) {
        r.SetZTest(true);
        r.SetZWrite(true);
        r.SetDepthFunc(3);
        r.SetAlphaTest(-1);
        r.SetSpecular(false);
        r.SetVertexFormat(2);
        r.SetZTest(true);
        r.SetZWrite(true);
        r.SetDepthFunc(3);
        r.SetAlphaTest(-1);
        r.SetSpecular(false);
    }
    r.RenderTriangleList(0, 10);
}

// The same 24 calls, each forwarded to the device.
void BypassedRun(RENDERERDX9& r, int flip)
{
    IDirect3DDevice9* d = g_D3DDevice;
    d->SetRenderState(D3DRS_SRCBLEND, flip ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
    d->SetRenderState(D3DRS_CULLMODE, flip ? D3DCULL_CW : D3DCULL_CCW);
    for (int i = 0; i < 2; ++i) {
        d->SetRenderState(D3DRS_ZENABLE, 1);
        d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        d->SetRenderState(D3DRS_SPECULARENABLE, 0);
        d->SetVertexDeclaration(r.GetDeclarations().GetDeclaration(2));
        d->SetRenderState(D3DRS_ZENABLE, 1);
        d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    }
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 10);
}

template <void (*RUN)(RENDERERDX9&, int)>
double DeviceCallsPerRun()
{
    RIG rig(true);
    RUN(rig.renderer, 0); // warm: the cache holds the run's values
    RUN(rig.renderer, 1);
    rig.log->Clear();
    RUN(rig.renderer, 0);
    return double(rig.log->Calls().size());
}

template <void (*RUN)(RENDERERDX9&, int)>
void BM_MaterialRun(benchmark::State& state)
{
    const double calls = DeviceCallsPerRun<RUN>();
    RIG rig(false);
    if (!rig.ok) {
        state.SkipWithError("no device");
        return;
    }
    int flip = 0;
    for (auto _ : state) {
        RUN(rig.renderer, flip);
        flip ^= 1;
    }
    state.counters["device_calls"] = calls;
}
BENCHMARK(BM_MaterialRun<CachedRun>)->Name("MaterialRun/cached");
BENCHMARK(BM_MaterialRun<BypassedRun>)->Name("MaterialRun/bypassed");

void BM_RedundantCachedSetter(benchmark::State& state)
{
    RIG rig(false);
    rig.renderer.SetZWrite(true);
    for (auto _ : state)
        rig.renderer.SetZWrite(true);
}
BENCHMARK(BM_RedundantCachedSetter);

void BM_ForwardedToNullDevice(benchmark::State& state)
{
    RIG rig(false);
    for (auto _ : state)
        g_D3DDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
}
BENCHMARK(BM_ForwardedToNullDevice);

} // namespace
