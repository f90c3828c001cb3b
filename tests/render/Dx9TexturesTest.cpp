// Texture stages, texel-size constants and vertex textures of the Direct3D 9 renderer.
#include "Dx9StateFixture.h"

#include "GivenTexture.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/TextureBaseDX9.h"

#include <cstring>

using namespace vossik;
using namespace dx9test;

namespace {

// Stand-in device objects: the recording device only keeps their addresses.
template <class T>
T* Fake(uintptr_t address)
{
    // No object exists at the address, so the pointer may be stored and compared but never
    // dereferenced.
    return reinterpret_cast<T*>(address);
}

// Recorded call arguments are int64_t, so an expected pointer has to be widened the same way
// before the two can be compared.
int64_t Address(const void* p) { return int64_t(reinterpret_cast<uintptr_t>(p)); }

class DX9TEXTURETEST : public DX9STATETEST {
protected:
    // Builds a texture master whose current texture holds the given device pointers; any of the
    // three may be null, which is how a test selects the kind that gets bound. The result belongs
    // to the fixture, so callers must not delete it.
    TEXTUREMASTER* Template(uint32_t w, uint32_t h, IDirect3DBaseTexture9* cube, IDirect3DBaseTexture9* volume,
                            IDirect3DTexture9* plain)
    {
        auto base = std::make_unique<TEXTUREBASEDX9>();
        base->width = w;
        base->height = h;
        base->cubeTexture = cube;
        base->volumeTexture = volume;
        base->texture = plain;
        auto master = std::make_unique<GIVENTEXTURE>("t", nullptr);
        master->Give(base.release()); // the fields are borrowed: deleting it releases nothing
        masters.push_back(std::move(master));
        return masters.back().get();
    }
    // Holding the masters by unique_ptr keeps their addresses fixed when the vector grows, so
    // pointers returned by earlier Template() calls stay valid for the whole test.
    std::vector<std::unique_ptr<GIVENTEXTURE>> masters;
};

TEST_F(DX9TEXTURETEST, StagesBindCubeThenVolumeThenPlainAndCache)
{
    auto* cube = Fake<IDirect3DBaseTexture9>(0x100);
    auto* volume = Fake<IDirect3DBaseTexture9>(0x200);
    auto* plain = Fake<IDirect3DTexture9>(0x300);
    TEXTUREMASTER* all = Template(4, 8, cube, volume, plain);
    TEXTUREMASTER* noCube = Template(4, 8, nullptr, volume, plain);
    TEXTUREMASTER* onlyPlain = Template(4, 8, nullptr, nullptr, plain);
    TEXTUREMASTER* none = Template(4, 8, nullptr, nullptr, nullptr);
    // This master is never given a base at all, whereas "none" has a base whose three device
    // pointers are null. Both must be refused.
    TEXTUREMASTER noCurrent("empty", nullptr);
    // The rows run in order against one renderer and depend on each other: "again: cached" expects
    // no device call only because the row before it bound the same texture to stage 0.
    const struct {
        const char* what;
        int32_t stage;
        TEXTUREMASTER* texture;
        bool answer;
        int64_t bound; // -1: no device call
    } rows[] = {
        {"cube first", 0, all, true, 0x100},
        {"again: cached", 0, all, true, -1},
        {"volume next", 1, noCube, true, 0x200},
        {"plain last", 2, onlyPlain, true, 0x300},
        {"no device texture", 3, none, false, -1},
        {"no current texture", 3, &noCurrent, false, -1},
        {"null template", 3, nullptr, false, -1},
        {"stage 32", 32, all, false, -1},
        {"stage -1", -1, all, false, -1},
        // The recording device has 16 pixel stages and refuses higher ones without a record;
        // the renderer still caches what it bound.
        {"stage 31", 31, all, true, -1},
    };
    for (const auto& row : rows) {
        // Clearing the log for each row makes the count below cover that row's call alone.
        g_log->Clear();
        EXPECT_EQ(renderer.SetTexture(row.stage, row.texture), row.answer) << row.what;
        const auto calls = Calls({"SetTexture"});
        // This has to be an ASSERT, because calls[0] is read next and must exist.
        ASSERT_EQ(calls.size(), row.bound < 0 ? 0u : 1u) << row.what;
        if (row.bound >= 0) {
            EXPECT_EQ(calls[0].args, (std::vector<int64_t>{row.stage, row.bound})) << row.what;
        }
    }
    // Stage 31 holds its texture although the device recorded nothing, and stage 3 is still empty
    // after three refused calls.
    EXPECT_EQ(renderer.GetStageTexture(31), all->GetCurrentTexture());
    EXPECT_EQ(renderer.GetStageTexture(3), nullptr);
}

TEST_F(DX9TEXTURETEST, TheTargetBeingRenderedIntoIsNeverBound)
{
    TEXTUREMASTER* target = Template(4, 4, nullptr, nullptr, Fake<IDirect3DTexture9>(0x10));
    renderer.SetRenderingInto(target);
    // Skipping the render target counts as success: the answer is true, yet nothing reaches the
    // device and the stage stays empty.
    EXPECT_TRUE(renderer.SetTexture(0, target));
    EXPECT_TRUE(Calls({"SetTexture"}).empty());
    EXPECT_EQ(renderer.GetStageTexture(0), nullptr);
    renderer.SetRenderingInto(nullptr);
    // The same call now reaches the device, which shows that the skipped bind was not remembered;
    // otherwise this would pass for a repeat.
    EXPECT_TRUE(renderer.SetTexture(0, target));
    EXPECT_EQ(Calls({"SetTexture"}).size(), 1u);
}

TEST_F(DX9TEXTURETEST, TexelSizesForTheSixteenPixelStagesOnly)
{
    // Two neighbouring stages share one four-float slot: the slot is stage / 2, and an odd stage
    // uses z and w. Stage 6 gives slot 3 with x, y; stage 15 gives slot 7 with z, w.
    const struct {
        int32_t stage;
        uint32_t w, h;
        int slot;
        int half; // 0: x, y; 2: z, w
    } rows[] = {{0, 4, 8, 0, 0}, {1, 16, 2, 0, 2}, {6, 64, 32, 3, 0}, {15, 128, 256, 7, 2}};
    SHADERCONSTANTS& block = *renderer.GetShaderConstants();
    for (const auto& row : rows) {
        TEXTUREMASTER* t = Template(row.w, row.h, nullptr, nullptr, Fake<IDirect3DTexture9>(0x40 + row.stage));
        ASSERT_TRUE(renderer.SetTexture(row.stage, t));
        // Reads the slot as an array of four floats, so x, y, z and w must lie next to each other
        // in that order.
        const float* v = &block.g_texelSize[row.slot].x;
        // Exact comparison works because the sizes are powers of two, whose reciprocals a float
        // holds exactly, such as 1/4 = 0.25.
        EXPECT_EQ(v[row.half], 1.0f / float(row.w)) << row.stage;
        EXPECT_EQ(v[row.half + 1], 1.0f / float(row.h)) << row.stage;
    }
    // Stages 16 to 31 bind without writing anything into the block.
    std::vector<uint8_t> before(sizeof block);
    // The copy is taken after the rows above have written their sizes, so any difference found
    // later comes from stages 16 to 31. Comparing the whole block also catches a write beyond
    // g_texelSize.
    std::memcpy(before.data(), &block, sizeof block);
    for (int32_t stage = 16; stage < 32; ++stage) {
        TEXTUREMASTER* t = Template(2, 2, nullptr, nullptr, Fake<IDirect3DTexture9>(0x1000 + stage));
        EXPECT_TRUE(renderer.SetTexture(stage, t));
        EXPECT_EQ(renderer.GetStageTexture(stage), t->GetCurrentTexture());
    }
    EXPECT_EQ(std::memcmp(before.data(), &block, sizeof block), 0);
}

TEST_F(DX9TEXTURETEST, UnbindTextureEmptiesEveryStageHoldingIt)
{
    TEXTUREMASTER* shared = Template(4, 4, nullptr, nullptr, Fake<IDirect3DTexture9>(0x10));
    TEXTUREMASTER* other = Template(4, 4, nullptr, nullptr, Fake<IDirect3DTexture9>(0x20));
    for (int32_t stage : {0, 3, 20})
        ASSERT_TRUE(renderer.SetTexture(stage, shared));
    ASSERT_TRUE(renderer.SetTexture(1, other));
    // Drops the records of the binds above, leaving only what UnbindTexture() sends.
    g_log->Clear();
    renderer.UnbindTexture(shared->GetCurrentTexture());
    std::vector<std::vector<int64_t>> got;
    for (const D3DRECORD& r : Calls({"SetTexture"}))
        got.push_back(r.args);
    // Each record is a stage and a null texture. Stage 1 is absent because it holds the other
    // texture.
    EXPECT_EQ(got, (std::vector<std::vector<int64_t>>{{0, 0}, {3, 0}})); // 20: refused by the recording device
    // Stage 20 must be emptied too, although the device refused it: the renderer clears its own
    // entry whatever the device answers.
    for (int32_t stage : {0, 3, 20})
        EXPECT_EQ(renderer.GetStageTexture(stage), nullptr);
    EXPECT_EQ(renderer.GetStageTexture(1), other->GetCurrentTexture());
}

TEST_F(DX9TEXTURETEST, VertexTexturesByCapability)
{
    auto* plain = Fake<IDirect3DTexture9>(0x500);
    TEXTUREMASTER* t = Template(4, 4, nullptr, nullptr, plain);
    const float info[4] = {1, 2, 3, 4};
    // At capability 2 the texture goes to D3DDMAPSAMPLER between two D3DRS_POINTSIZE writes,
    // followed by the dummy buffer on stream 1 with offset 0 and stride 4. The checks go by index,
    // so the order of the calls is part of what is tested.
    renderer.caps[CAP_VERTEXTEXTURE] = 2;
    ASSERT_TRUE(renderer.SetVertexTexture(0, t, info));
    auto calls = Calls({"SetRenderState", "SetTexture", "SetStreamSource"});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{D3DRS_POINTSIZE, 0x70FF0001}));
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{D3DDMAPSAMPLER, Address(plain)}));
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{D3DRS_POINTSIZE, 0x71FF0001}));
    EXPECT_EQ(calls[3].args, (std::vector<int64_t>{1, Address(renderer.GetR2VBDummyBuffer()), 0, 4}));
    // The four info floats must arrive unchanged and in order in the shader constant block.
    const VECTOR4& slot = renderer.GetShaderConstants()->g_displacementMapInfo;
    EXPECT_EQ(std::vector<float>({slot.x, slot.y, slot.z, slot.w}), std::vector<float>({1, 2, 3, 4}));
    g_log->Clear();
    EXPECT_TRUE(renderer.SetVertexTexture(0, t, info)); // same template: nothing
    EXPECT_TRUE(g_log->Calls().empty());
    // Undoing it again puts the texture change between two render state writes, this time with a
    // null texture.
    ASSERT_TRUE(renderer.UnsetVertexTexture(0));
    calls = Calls({"SetRenderState", "SetTexture"});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{D3DRS_POINTSIZE, 0x71FF0051}));
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{D3DDMAPSAMPLER, 0}));
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{D3DRS_POINTSIZE, 0x70FF0000}));

    // Vertex texture fetch: the vertex sampler; a refusal forgets the template.
    renderer.caps[CAP_VERTEXTEXTURE] = 1;
    g_log->Clear();
    ASSERT_TRUE(renderer.SetVertexTexture(2, t, info));
    calls = Calls({"SetTexture"});
    ASSERT_EQ(calls.size(), 1u);
    // The index is added to the first vertex sampler, so index 2 addresses
    // D3DVERTEXTEXTURESAMPLER2.
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{D3DVERTEXTEXTURESAMPLER0 + 2, Address(plain)}));
    // Unsetting first keeps the next call from being taken as a repeat of the same template, so it
    // does reach the device and meets the queued refusal.
    renderer.UnsetVertexTexture(2);
    g_log->QueueResult("SetTexture", D3DERR_INVALIDCALL);
    EXPECT_FALSE(renderer.SetVertexTexture(2, t, info));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"RENDERERDX9::SetVertexTexture - Could not set texture"});
    g_log->Clear();
    // Had the refused template been kept, this call would end early as a repeat and the count
    // below would be 0.
    EXPECT_TRUE(renderer.SetVertexTexture(2, t, info)); // forgotten: tried again
    EXPECT_EQ(Calls({"SetTexture"}).size(), 1u);
}

} // namespace
