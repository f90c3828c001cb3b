#pragma once
// The render benches' device: the Direct3D 9 renderer started on the null device, or on a logging
// device with one 800 x 600 mode whose log counts the device calls (counted once, outside the
// timing). One renderer at a time: the maker is process-wide.
#include "core/kernel/App.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/dx9/RendererDX9.h"

#include <memory>

namespace vossik_bench {

struct BENCHDEVICE {
    static inline vossik::RECORDINGDIRECT3D* made = nullptr;
    static inline bool logging = false;

    static vossik::IDirect3D9* Make()
    {
        made = logging ? new vossik::RECORDINGDIRECT3D(true) : vossik::MakeNullDirect3D();
        if (logging) {
            vossik::RECORDINGADAPTER adapter;
            adapter.modes[vossik::D3DFMT_X8R8G8B8].push_back({800, 600, 60, vossik::D3DFMT_X8R8G8B8});
            made->adapters.push_back(adapter);
        }
        return made;
    }

    // Inits renderer on a new device; log: the device's log. False when Init fails. The caller
    // releases the renderer and clears the maker (SetDirect3DMaker(nullptr)).
    static bool Start(vossik::RENDERERDX9& renderer, bool withLog, std::shared_ptr<vossik::RECORDINGLOG>& log)
    {
        vossik::g_Shell.windowsVersion = 9;
        logging = withLog;
        vossik::SetDirect3DMaker(&Make);
        const bool ok = renderer.Init() == 0;
        log = made->log;
        return ok;
    }
};

} // namespace vossik_bench
