// Texture loading against its floors: a DDS file with its mip chain against a plain copy of its
// bytes, and a PNG turned into a four-level DXT1 texture against decoding plus compressing the
// same image once. Both on the recording back end without a log, one thread.
#include "platform/gfx/D3DXTextures.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/formats/ImageLoader.h"
#include "render/dx9/RendererDX9.h"
#include "render/dx9/TextureBaseDX9.h"

#include "DdsTestUtil.h"
#include "ImageEncoders.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDdsSide = 2048;
constexpr uint32_t kPngSide = 1024;

// A null recording device for the whole run, made the device textures go to.
struct DEVICE {
    DEVICE()
    {
        d3d = new RECORDINGDIRECT3D(false);
        d3d->adapters.emplace_back();
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = pp.BackBufferHeight = 4;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
        g_D3DDevice = device;
    }
    ~DEVICE()
    {
        g_D3DDevice = nullptr;
        device->Release();
        d3d->Release();
    }
    RECORDINGDIRECT3D* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

DEVICE& Device()
{
    static DEVICE d;
    return d;
}

const Bytes& DdsFile()
{
    static const Bytes file = [] {
        ddstest::DDSHEADER h;
        h.width = h.height = kDdsSide;
        h.fourCC = MakeFourCC('D', 'X', 'T', '5');
        h.flags |= 0x20000;
        h.mipCount = 12;
        size_t body = 0;
        for (uint32_t s = kDdsSide; s >= 1; s /= 2)
            body += size_t(std::max(1u, s / 4)) * std::max(1u, s / 4) * 16;
        Bytes blocks(body);
        for (size_t i = 0; i < body; ++i)
            blocks[i] = uint8_t(i * 2654435761u >> 24);
        return ddstest::WriteDds(h, blocks);
    }();
    return file;
}

void BM_DdsTexture(benchmark::State& state)
{
    DEVICE& d = Device();
    const Bytes& file = DdsFile();
    for (auto _ : state) {
        IDirect3DTexture9* t = nullptr;
        D3DXCreateTextureFromFileInMemoryEx(d.device, file.data(), file.size(), 0, 0, D3DPOOL_MANAGED, &t);
        benchmark::DoNotOptimize(t);
        t->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_DdsTexture)->Unit(benchmark::kMillisecond);

// The floor: the same bytes copied into fresh memory of the same size.
void BM_DdsPlainCopy(benchmark::State& state)
{
    const Bytes& file = DdsFile();
    for (auto _ : state) {
        Bytes copy(file.size());
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DdsFile().size()));
}
BENCHMARK(BM_DdsPlainCopy)->Unit(benchmark::kMillisecond);

const std::string& PngPath()
{
    static const std::string path = [] {
        imgtest::PngSpec s;
        s.width = s.height = kPngSide;
        s.rows.resize(size_t(kPngSide) * kPngSide * 3);
        for (uint32_t y = 0; y < kPngSide; ++y)
            for (uint32_t x = 0; x < kPngSide * 3; ++x)
                s.rows[size_t(y) * kPngSide * 3 + x] = uint8_t(((x >> 3) + (y >> 2)) ^ ((x * y) & 7));
        const Bytes png = imgtest::EncodePng(s);
        const std::string p = "/tmp/vossik_texture_bench_" + std::to_string(::getpid()) + ".png";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        return p;
    }();
    return path;
}

void BM_PngToDxt1FourLevels(benchmark::State& state)
{
    Device();
    for (auto _ : state) {
        TEXTUREBASEDX9 t;
        t.Load(PngPath().c_str(), nullptr, 4, true, true);
        benchmark::DoNotOptimize(t.texture);
    }
}
BENCHMARK(BM_PngToDxt1FourLevels)->Unit(benchmark::kMillisecond);

// The floor: decoding and compressing the same image once.
void BM_PngDecodeAndCompress(benchmark::State& state)
{
    Bytes blocks(size_t(kPngSide / 4) * (kPngSide / 4) * 8);
    for (auto _ : state) {
        IMAGELOADER image;
        image.Load(PngPath().c_str());
        image.ConvertFormat(IMAGEFORMAT_ARGB);
        IMAGELOADER::CompressDxtBlocks8(kPngSide, kPngSide, image.GetData(), blocks.data());
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_PngDecodeAndCompress)->Unit(benchmark::kMillisecond);

} // namespace
