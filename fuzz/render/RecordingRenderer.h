// The renderer the render fuzz targets draw with: the Direct3D 9 renderer on a recording device of
// one 800 x 600 mode.
#pragma once

#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/dx9/RendererDX9.h"

#include <cstdio>

namespace vossik::fuzzing {

// Initialises the renderer on a new recording device and makes it the current one; a target whose
// renderer did not start would test nothing, so it says so. The device keeps no call log: a log
// that grows with every input would look like a leak to the fuzzer.
inline void StartRecordingRenderer(RENDERERDX9& renderer, const char* target)
{
    static RECORDINGDIRECT3D* next = nullptr;
    next = new RECORDINGDIRECT3D(false);
    RECORDINGADAPTER adapter;
    adapter.modes[D3DFMT_X8R8G8B8].push_back({800, 600, 60, D3DFMT_X8R8G8B8});
    next->adapters.push_back(adapter);
    SetDirect3DMaker([]() -> IDirect3D9* {
        IDirect3D9* d = next;
        next = nullptr;
        return d;
    });
    g_Renderer = &renderer;
    if (renderer.Init() != 0 || !renderer.GetMainCamera())
        std::fprintf(stderr, "%s: the renderer did not initialise\n", target);
}

} // namespace vossik::fuzzing
