#pragma once
// Test clips made at test time by the ffmpeg command-line tool from its test pattern, with the
// tool's own bgr24 frames as the reference, and a recording device to copy them into.
#include "../ShellCommand.h"
#include "gui/media/TextureRenderer.h"
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mediatest {

using namespace vossik;

// One folder per test run, removed when the run ends.
inline std::string TempFolder()
{
    struct FOLDER {
        FOLDER()
        {
            char pattern[] = "/tmp/vossik_media_XXXXXX";
            if (const char* made = mkdtemp(pattern))
                path = made;
        }
        ~FOLDER()
        {
            if (!path.empty())
                std::filesystem::remove_all(path);
        }
        std::string path;
    };
    static FOLDER folder;
    return folder.path;
}

inline bool Ffmpeg(const std::string& arguments)
{
    return testshell::Run("ffmpeg -nostdin -loglevel error -y " + arguments + " 2>&1").code == 0;
}

// A clip of the test pattern; cached per name for the test run.
inline std::string MakeClip(const std::string& name, const std::string& size, int frames, int rate,
                            const std::string& codec)
{
    const std::string path = TempFolder() + "/" + name;
    std::ifstream exists(path);
    if (exists.good())
        return path;
    const std::string args = "-f lavfi -i testsrc=size=" + size + ":rate=" + std::to_string(rate) + " -frames:v " +
                             std::to_string(frames) + " " + codec + " " + path;
    return Ffmpeg(args) ? path : std::string();
}

// The tool's own decoding: frames of width x 3 bytes per row, top row first.
inline std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& clip, int width, int height)
{
    const std::string raw = clip + ".bgr24";
    std::vector<std::vector<uint8_t>> frames;
    if (!Ffmpeg("-i " + clip + " -f rawvideo -pix_fmt bgr24 " + raw))
        return frames;
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = size_t(width) * height * 3;
    for (size_t at = 0; at + size <= all.size(); at += size)
        frames.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
    return frames;
}

// A texture's video area as bgr24 rows, top row first: texture row i holds bottom-up row i.
inline std::vector<uint8_t> TextureAsBgr(IDirect3DTexture9* texture, int width, int height)
{
    std::vector<uint8_t> out(size_t(width) * height * 3);
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)))
        return {};
    for (int row = 0; row < height; ++row) {
        const uint8_t* texel = static_cast<const uint8_t*>(locked.pBits) + size_t(row) * locked.Pitch;
        uint8_t* target = &out[size_t(height - 1 - row) * width * 3];
        for (int x = 0; x < width; ++x) {
            target[x * 3] = texel[x * 4];
            target[x * 3 + 1] = texel[x * 4 + 1];
            target[x * 3 + 2] = texel[x * 4 + 2];
        }
    }
    texture->UnlockRect(0);
    return out;
}

class MANUALCLOCK final : public MEDIACLOCK {
public:
    double Now() override { return seconds.load(); }
    std::atomic<double> seconds{0};
};

// A recording device of one adapter; pow2 sets the power-of-two texture capability.
struct RECORDINGDEVICE {
    explicit RECORDINGDEVICE(bool pow2 = false)
    {
        d3d = new RECORDINGDIRECT3D(true);
        d3d->adapters.emplace_back();
        if (pow2)
            d3d->adapters[0].caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED, &pp, &device);
        d3d->log->SetLogging(false);
    }
    ~RECORDINGDEVICE()
    {
        if (device)
            device->Release();
        d3d->Release();
    }
    RECORDINGDIRECT3D* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

} // namespace mediatest
