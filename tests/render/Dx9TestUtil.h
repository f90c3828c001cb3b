#pragma once
// A scripted recording back end handed to the renderer through Direct3DCreate9, and a renderer
// whose outward reset steps leave a mark in the device log.
#include "core/kernel/Kernel.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/dx9/RendererDX9.h"

#include <memory>
#include <string>
#include <vector>

namespace dx9test {

using namespace vossik;

// The object the next Direct3DCreate9 returns; its log stays reachable after the renderer
// released the object.
inline RECORDINGDIRECT3D* g_next = nullptr;
inline std::shared_ptr<RECORDINGLOG> g_log;

inline IDirect3D9* TakeNext()
{
    IDirect3D9* d = g_next;
    g_next = nullptr;
    return d;
}

// One adapter that lists `modes` for X8R8G8B8 and answers yes to everything.
inline RECORDINGDIRECT3D* Script(std::vector<D3DDISPLAYMODE> modes = {{800, 600, 60, D3DFMT_X8R8G8B8}})
{
    auto* d3d = new RECORDINGDIRECT3D(true);
    RECORDINGADAPTER adapter;
    for (const D3DDISPLAYMODE& m : modes)
        adapter.modes[m.Format].push_back(m);
    d3d->adapters.push_back(adapter);
    g_next = d3d;
    g_log = d3d->log;
    SetDirect3DMaker(&TakeNext);
    return d3d;
}

inline std::vector<std::string> Only(const std::vector<std::string>& calls, const std::vector<std::string>& keep)
{
    std::vector<std::string> out;
    for (const std::string& c : calls)
        for (const std::string& k : keep)
            if (c == k)
                out.push_back(c);
    return out;
}

inline int Count(const std::vector<std::string>& calls, const std::string& name)
{
    int n = 0;
    for (const std::string& c : calls)
        n += c == name;
    return n;
}

// Frames are drawn only while a kernel exists: one for the scope of a test.
struct SCOPEDKERNEL {
    SCOPEDKERNEL() { g_Kernel = &kernel; }
    ~SCOPEDKERNEL() { g_Kernel = nullptr; }
    KERNEL kernel;
};

class TESTRENDERER : public RENDERERDX9 {
public:
    int32_t GetAntialiasingLevel() override { return antialiasing; }
    void ReleaseDeviceObjects() override
    {
        if (g_log)
            g_log->Note("ReleaseDeviceObjects");
        RENDERERDX9::ReleaseDeviceObjects();
    }
    void OnDeviceLost() override
    {
        if (g_log)
            g_log->Note("renderer lost step");
    }

    // Stands in for the light work: lightBatches batches, each call noted with its arguments.
    int32_t SetupLights(RENDEROBJECT*, int32_t batch, bool shadow, int32_t mode, int32_t blend, bool lightMap) override
    {
        lightCalls.push_back({batch, shadow, mode, blend, lightMap});
        return batch + 1 < lightBatches ? 1 : 0;
    }
    struct LIGHTCALL {
        int32_t batch;
        bool shadow;
        int32_t mode;
        int32_t blend;
        bool lightMap;
    };

    int32_t antialiasing = 0;
    int32_t lightBatches = 1;
    std::vector<LIGHTCALL> lightCalls;

protected:
    void NotifyDeviceLost() override
    {
        g_log->Note("lost notice");
        RENDERERDX9::NotifyDeviceLost();
    }
    void NotifyDeviceReset() override
    {
        g_log->Note("reset notice");
        RENDERERDX9::NotifyDeviceReset();
    }
    void ResizeWindow(int w, int h) override
    {
        g_log->Note("resize");
        RENDERERDX9::ResizeWindow(w, h);
    }
};

} // namespace dx9test
