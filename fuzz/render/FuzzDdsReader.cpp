// The DDS reader on any bytes: the header checks, then every part copied out, then the texture
// makers on a recording device without a log.
#include "platform/gfx/D3DXTextures.h"
#include "platform/gfx/DdsReader.h"
#include "platform/gfx/RecordingDevice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace vossik;

namespace {

// One recording device for the whole run, released at exit.
struct DEVICEHOLDER {
    DEVICEHOLDER()
    {
        d3d = new RECORDINGDIRECT3D(false);
        d3d->adapters.emplace_back();
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = pp.BackBufferHeight = 4;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
    }
    ~DEVICEHOLDER()
    {
        if (device)
            device->Release();
        d3d->Release();
    }
    RECORDINGDIRECT3D* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

IDirect3DDevice9* Device()
{
    static DEVICEHOLDER holder;
    return holder.device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so that a read past the end is a read past the allocation.
    const std::vector<uint8_t> file(data, data + size);
    DDSINFO info;
    std::string error;
    if (!ReadDdsInfo(file.data(), file.size(), &info, &error))
        return 0;
    for (const DDSPART& part : info.parts) {
        const size_t pitch = DdsRowBytes(info.format, part.width);
        std::vector<uint8_t> out(pitch * part.rows * part.depth);
        CopyDdsPart(file.data(), info, part, out.data(), pitch, pitch * part.rows);
    }
    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(Device(), file.data(), file.size(), 0, 0, D3DPOOL_MANAGED,
                                                      &texture, &error)))
        texture->Release();
    IDirect3DCubeTexture9* cube = nullptr;
    if (SUCCEEDED(D3DXCreateCubeTextureFromFileInMemory(Device(), file.data(), file.size(), &cube, &error)))
        cube->Release();
    return 0;
}
