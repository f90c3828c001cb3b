// Vertex declarations, the fixed-function vertex codes, and the cached render and sampler states
// of the Direct3D 9 renderer on the recording back end.
#include "Dx9StateFixture.h"

#include "platform/gfx/D3DXHelpers.h"
#include "render/formats/VertexFormat.h"

#include <set>
#include <type_traits>

using namespace vossik;
using namespace dx9test;

namespace {

// A stage's filter is a mode, not a number.
static_assert(!std::is_invocable_v<decltype(&RENDERERDX9::SetTextureFilter), RENDERERDX9&, int32_t, int32_t>);
// The counterpart of the check above: with the enum in place the call compiles, so the first one
// fails on the integer argument and not on some other mismatch in the signature.
static_assert(std::is_invocable_v<decltype(&RENDERERDX9::SetTextureFilter), RENDERERDX9&, int32_t, TEXTUREFILTER>);

// ---- declarations ----

struct ELEMENTROW {
    // Holds only what differs between elements; stream and method are expected to be 0 throughout
    // and are checked as constants.
    uint16_t offset;
    uint8_t type, usage, index;
};

// Compares each format's element list with a hand-written layout, then checks the end marker and
// the stride. The elements are packed without padding, so each offset is the previous offset plus
// the previous size: code 10 runs 0, 12, 28, 44, 56, 72 and ends at 80.
TEST(VertexDeclarationTable, ElementListsFollowTheLayouts)
{
    const uint8_t F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4, C = D3DDECLTYPE_D3DCOLOR;
    const uint8_t P = D3DDECLUSAGE_POSITION, N = D3DDECLUSAGE_NORMAL, CO = D3DDECLUSAGE_COLOR,
                  T = D3DDECLUSAGE_TEXCOORD, TG = D3DDECLUSAGE_TANGENT, BW = D3DDECLUSAGE_BLENDWEIGHT,
                  BI = D3DDECLUSAGE_BLENDINDICES;
    // The position in this list is the format code, with an empty row for code 0. A new format
    // needs its row at the matching place, because the loop below indexes up to VF_COUNT without a
    // bounds check.
    const std::vector<std::vector<ELEMENTROW>> expected = {
        {},
        {{0, F3, P, 0}, {12, C, CO, 0}, {16, F2, T, 0}},
        {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}},
        {{0, F3, P, 0}, {12, F3, N, 0}, {24, C, CO, 0}, {28, F2, T, 0}},
        {{0, F4, P, 0}, {16, C, CO, 0}, {20, F2, T, 0}},
        {{0, F3, P, 0}, {12, C, CO, 0}, {16, F2, T, 0}, {24, F2, T, 1}},
        {{0, F3, P, 0}, {12, F3, N, 0}, {24, C, CO, 0}, {28, F2, T, 0}, {36, F2, T, 1}},
        {{0, F4, P, 0}, {16, F2, T, 0}},
        {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TG, 0}, {40, F2, T, 0}},
        {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TG, 0}, {40, C, CO, 0}, {44, F2, T, 0}},
        {{0, F3, P, 0}, {12, F4, BW, 0}, {28, F4, BI, 0}, {44, F3, N, 0}, {56, F4, TG, 0}, {72, F2, T, 0}},
        {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TG, 0}, {40, C, CO, 0}, {44, F2, T, 0}, {52, F2, T, 1}},
        {{0, F3, P, 0}, {12, F3, N, 0}, {24, F4, TG, 0}, {40, C, CO, 0}, {44, C, CO, 1}, {48, F2, T, 0}},
        {{0, F3, P, 0}, {12, C, CO, 0}, {16, F2, T, 0}, {24, F2, T, 1}},
        {{0, F3, P, 0}, {12, F3, N, 0}, {24, F3, TG, 0}, {36, F2, T, 0}},
        {{0, F3, P, 0}, {12, F4, BW, 0}, {28, F4, BI, 0}, {44, F3, N, 0}, {56, F3, TG, 0}, {68, F2, T, 0}},
        {{0, F3, P, 0}, {12, F4, BW, 0}, {28, F4, BI, 0}, {44, F3, N, 0}, {56, F4, TG, 0}, {72, C, CO, 0},
         {76, F2, T, 0}},
        {{0, F3, P, 0}, {12, C, CO, 0}, {16, F2, T, 0}},
        {{0, F3, P, 0}},
        {{0, F3, P, 0}, {12, C, CO, 0}},
        {{0, F3, P, 0}, {12, F3, N, 0}},
        {{0, F3, P, 0}, {12, F2, T, 0}},
        {{0, F3, P, 0}, {12, F2, T, 0}, {20, F2, T, 1}},
        {{0, F3, P, 0}, {12, F3, N, 0}, {24, F2, T, 0}, {32, F2, T, 1}},
    };
    for (int32_t code = 1; code < VF_COUNT; ++code) {
        SCOPED_TRACE(GetVertexFormatName(code));
        const D3DVERTEXELEMENT9* list = VERTEXDECLARATIONSDX9::GetElements(code);
        ASSERT_NE(list, nullptr);
        const std::vector<ELEMENTROW>& rows = expected[size_t(code)];
        uint32_t end = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(list[i].Stream, 0);
            EXPECT_EQ(list[i].Offset, rows[i].offset) << i;
            EXPECT_EQ(list[i].Type, rows[i].type) << i;
            EXPECT_EQ(list[i].Method, 0);
            EXPECT_EQ(list[i].Usage, rows[i].usage) << i;
            EXPECT_EQ(list[i].UsageIndex, rows[i].index) << i;
            // Sizes are 8 bytes for two floats, 4 for a colour, 12 for three floats and 16 for
            // anything else, which here means four floats. Code 1 ends at 16 + 8 = 24. A new
            // element type would need its own size here.
            end = rows[i].offset + (rows[i].type == F2 ? 8u : rows[i].type == C ? 4u : rows[i].type == F3 ? 12u : 16u);
        }
        // The entry right after the expected rows must be the end marker, so a list with an extra
        // element fails here even if all its earlier ones match.
        const D3DVERTEXELEMENT9& last = list[rows.size()];
        EXPECT_EQ(last.Stream, 0xFF);
        EXPECT_EQ(last.Offset, 0);
        EXPECT_EQ(last.Type, D3DDECLTYPE_UNUSED);
        EXPECT_EQ(last.Method, 0);
        EXPECT_EQ(last.Usage, 0);
        EXPECT_EQ(last.UsageIndex, 0);
        // The last element ends where the stride says.
        EXPECT_EQ(end, GetVertexFormatStride(code));
    }
    // Codes just outside the range on both sides, and the null format, give no list at all.
    for (int32_t code : {0, 24, -1})
        EXPECT_EQ(VERTEXDECLARATIONSDX9::GetElements(code), nullptr) << code;
    // Code 0 has a name although it has no list. Code 17 has the same elements as code 1 but is a
    // format of its own.
    EXPECT_STREQ(GetVertexFormatName(0), "NullVertex");
    EXPECT_STREQ(GetVertexFormatName(17), "PointSprite");
}

// The code is a sum of flags: position 0x002, normal 0x010, first colour 0x040, one texture set
// 0x100 or two 0x200. Code 3 has position, normal, colour and one set, so 0x002 + 0x010 + 0x040 +
// 0x100 = 0x152. Code 12 gives 0 because its tangent has no flag, although its two colours would.
TEST(VertexDeclarationTable, FixedFunctionCodes)
{
    const struct {
        int32_t code;
        uint32_t fvf;
    } rows[] = {
        {1, 0x142}, {2, 0x112}, {3, 0x152}, {5, 0x242}, {6, 0x252}, {12, 0}, {13, 0x242}, {17, 0x142}, {18, 0x002},
        {19, 0x042}, {20, 0x012}, {21, 0x102}, {22, 0x202}, {23, 0x212},
        // Screen positions are four floats, tangents and blend data have no code.
        {4, 0}, {7, 0}, {8, 0}, {10, 0}, {14, 0}, {15, 0}, {16, 0},
        // No list.
        {0, 0}, {24, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VERTEXDECLARATIONSDX9::GetFVF(row.code), row.fvf) << row.code;
}

// Feeds hand-made lists to the converter, where 0 means that no code describes the list. The first
// row is the one accepted: a second colour without a first is legal and gives 0x002 + 0x080 =
// 0x082. In the gap row the position ends at byte 12 but the coordinates start at 16.
TEST(VertexDeclarationTable, FixedFunctionCodeRefusesWhatItCannotHold)
{
    // Closes each list below, since the converter gets only a pointer and no length.
    const D3DVERTEXELEMENT9 end = D3DDECL_END;
    const struct {
        const char* what;
        std::vector<D3DVERTEXELEMENT9> list;
        uint32_t fvf;
    } rows[] = {
        {"colour 1 alone", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1}, end}, 0x082},
        {"normal after colour", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, {0, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}, end}, 0},
        {"a gap", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, end}, 0},
        {"texture set 1 without 0", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1}, end}, 0},
        {"three-float coordinates", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 0}, end}, 0},
        {"second stream", {{1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, end}, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(D3DXFVFFromDeclarator(row.list.data()), row.fvf) << row.what;
    EXPECT_EQ(D3DXFVFFromDeclarator(nullptr), 0u);
    // A list without an end marker stops at the longest legal length.
    std::vector<D3DVERTEXELEMENT9> endless(80, D3DVERTEXELEMENT9{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0});
    // Direct3D 9 allows 64 elements in a declaration, so with 80 in the vector a walk that stops
    // at that limit stays inside the memory.
    EXPECT_EQ(D3DXFVFFromDeclarator(endless.data()), 0u);
}

TEST_F(DX9STATETEST, DeclarationsAreBuiltInOrderAtDeviceCreation)
{
    // The fixture's Init made them: one object per code, even for equal lists.
    std::set<const void*> objects;
    for (int32_t code = 1; code < VF_COUNT; ++code) {
        ASSERT_NE(renderer.GetDeclarations().GetDeclaration(code), nullptr) << code;
        objects.insert(renderer.GetDeclarations().GetDeclaration(code));
    }
    // A set keeps equal pointers once, so 23 entries mean that codes 1 to 23 each own a separate
    // object.
    EXPECT_EQ(objects.size(), 23u);
    // Codes 1 and 17, and codes 5 and 13, have identical element lists, which is where sharing an
    // object would show.
    EXPECT_NE(renderer.GetDeclarations().GetDeclaration(1), renderer.GetDeclarations().GetDeclaration(17));
    EXPECT_NE(renderer.GetDeclarations().GetDeclaration(5), renderer.GetDeclarations().GetDeclaration(13));
    EXPECT_EQ(renderer.GetDeclarations().GetDeclaration(0), nullptr);
    EXPECT_EQ(renderer.GetDeclarations().GetDeclaration(24), nullptr);

    // Rebuilt with the third creation refused: that one is reported, the rest still built, in order.
    VERTEXDECLARATIONSDX9 table;
    // Results are used up one per call, in order. Codes start at 1, so the third result meets code
    // 3; the calls after it find the queue empty and succeed.
    g_log->QueueResult("CreateVertexDeclaration", D3D_OK);
    g_log->QueueResult("CreateVertexDeclaration", D3D_OK);
    g_log->QueueResult("CreateVertexDeclaration", D3DERR_OUTOFVIDEOMEMORY);
    // Builds a second table beside the renderer's own. The log was emptied after set-up, so the
    // creations counted below all come from this call.
    table.Build(g_D3DDevice);
    const std::vector<D3DRECORD> created = Calls({"CreateVertexDeclaration"});
    ASSERT_EQ(created.size(), 23u);
    for (int32_t code = 1; code < VF_COUNT; ++code) {
        size_t elements = 0;
        while (VERTEXDECLARATIONSDX9::GetElements(code)[elements].Stream != 0xFF)
            ++elements;
        // The recorded argument is the element count without the end marker, for example 3 for
        // code 1. Comparing it code by code also proves the order of creation.
        EXPECT_EQ(created[size_t(code - 1)].args[0], int64_t(elements)) << code;
        // Null for code 3 and for no other: one refused creation must not stop the loop or shift
        // later objects to another code.
        EXPECT_EQ(table.GetDeclaration(code) == nullptr, code == 3) << code;
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Error creating declaration for:ColorLighted3D"});
}

// With shaders available the format is set as a declaration object; at shader version 0 it is set
// as a fixed-function code. Either way one device call is made per change of format.
TEST_F(DX9STATETEST, SetVertexFormatIsCachedAndFollowsTheShaderVersion)
{
    renderer.SetVertexFormat(2);
    renderer.SetVertexFormat(2);
    // Both requests together make one call, since the second finds format 2 cached.
    ASSERT_EQ(Calls({"SetVertexDeclaration", "SetFVF"}).size(), 1u);
    EXPECT_EQ(Calls({"SetVertexDeclaration"})[0].args[0],
              int64_t(reinterpret_cast<uintptr_t>(renderer.GetDeclarations().GetDeclaration(2))));

    // Out of range: nothing set, the cache kept, reported.
    for (int32_t code : {24, -1}) {
        g_log->Clear();
        renderer.SetVertexFormat(code);
        EXPECT_TRUE(Calls({"SetVertexDeclaration", "SetFVF"}).empty()) << code;
        // The rejected code must not enter the cache, or a later request for format 2 would be
        // sent again and the renderer would report a format the device does not have.
        EXPECT_EQ(renderer.GetVertexFormat(), 2);
        EXPECT_EQ(errors.Take().size(), 1u) << code;
    }

    const struct {
        int32_t code;
        int64_t fvf;
    } rows[] = {{1, 0x142}, {2, 0x112}, {3, 0x152}, {5, 0x242}, {18, 0x002}, {10, 0}};
    renderer.caps[CAP_SHADERVERSION] = 0;
    for (const auto& row : rows) {
        // Asks for format 0 first, so that no row depends on the format the previous one left
        // behind. Clearing the log afterwards removes anything this step sent.
        renderer.SetVertexFormat(0);
        g_log->Clear();
        renderer.SetVertexFormat(row.code);
        const std::vector<D3DRECORD> calls = Calls({"SetVertexDeclaration", "SetFVF"});
        ASSERT_EQ(calls.size(), 1u) << row.code;
        EXPECT_EQ(calls[0].call, "SetFVF");
        // Code 10 has no fixed-function code, yet the call is still made, with 0.
        EXPECT_EQ(calls[0].args[0], row.fvf) << row.code;
    }
}

// ---- cached render states ----

TEST_F(DX9STATETEST, BlendModesSendTheirStatesAndCacheTheNumber)
{
    const struct {
        int32_t mode;
        RS states;
    } rows[] = {
        {1, {{D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}}},
        // Same states again: the cache holds the mode, not the states.
        {3, {{D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}}},
        {3, {}},
        {2, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}},
        {4, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}}},
        {5, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}},
        {6, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}},
        {0, {}},
        {7, {}},
        {-1, {}},
    };
    for (const auto& row : rows) {
        g_log->Clear();
        renderer.SetBlendMode(row.mode);
        EXPECT_EQ(RenderStates(), row.states) << row.mode;
        EXPECT_EQ(renderer.GetBlendMode(), row.mode);
    }
    // 7 was cached: 6 goes through again.
    g_log->Clear();
    // The device still holds the states of mode 6 here, but the cached number is 7 or later, so
    // all three states are sent once more.
    renderer.SetBlendMode(6);
    EXPECT_EQ(RenderStates().size(), 3u);
}

// Mirroring reverses the winding of triangles, so a reflection pass exchanges modes 1 and 2 and
// leaves 0 alone. The cache holds the mode after the exchange and is compared after it too: in the
// fourth row 2 is cached and 2 is requested, yet the request turns into 1 and is sent.
TEST_F(DX9STATETEST, CullModeSwapsInReflectionPasses)
{
    const struct {
        int32_t passMode, mode;
        RS states;
        int32_t cached;
    } rows[] = {
        {RENDERPASS::MODE_NORMAL, 1, {{D3DRS_CULLMODE, D3DCULL_CW}}, 1},
        {RENDERPASS::MODE_NORMAL, 1, {}, 1},
        {RENDERPASS::MODE_REFLECTION, 1, {{D3DRS_CULLMODE, D3DCULL_CCW}}, 2},
        {RENDERPASS::MODE_REFLECTION, 2, {{D3DRS_CULLMODE, D3DCULL_CW}}, 1},
        {RENDERPASS::MODE_REFLECTION, 0, {{D3DRS_CULLMODE, D3DCULL_NONE}}, 0},
        {RENDERPASS::MODE_NORMAL, 2, {{D3DRS_CULLMODE, D3DCULL_CCW}}, 2},
        {RENDERPASS::MODE_NORMAL, 3, {}, 2}, // no such mode
    };
    for (const auto& row : rows) {
        g_log->Clear();
        // The pass mode is written directly, without starting a pass; it must be set before the
        // call, which reads it to decide on the exchange.
        renderer.passMode = row.passMode;
        renderer.SetCullMode(row.mode);
        EXPECT_EQ(RenderStates(), row.states) << row.passMode << " " << row.mode;
        EXPECT_EQ(renderer.GetCullMode(), row.cached);
    }
}

// The reference is limited before it is compared with the cache: 300 is stored as 255, so the
// following 255 sends nothing. Negative values all mean off and are stored as -1, so -5 after -1
// is no change. Zero is not off: it enables the test and rejects pixels whose alpha is 0.
TEST_F(DX9STATETEST, AlphaTestLimitsTheReferenceAndCachesOff)
{
    const struct {
        int32_t reference;
        RS states;
        int32_t cached;
    } rows[] = {
        {300, {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 255}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}, 255},
        {255, {}, 255},
        {-1, {{D3DRS_ALPHATESTENABLE, 0}}, -1},
        {-1, {}, -1},
        {-5, {}, -1},
        {0, {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 0}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}, 0},
    };
    for (const auto& row : rows) {
        g_log->Clear();
        renderer.SetAlphaTest(row.reference);
        EXPECT_EQ(RenderStates(), row.states) << row.reference;
        EXPECT_EQ(renderer.GetAlphaTest(), row.cached);
    }
}

// The rows share one renderer and build on each other, so their order matters: each "again" row
// relies on the one before it. Depth, specular and depth-function requests are skipped when
// repeated, while wireframe is sent each time.
TEST_F(DX9STATETEST, DepthSpecularAndUncachedStates)
{
    const struct {
        const char* what;
        // A callable rather than a value, because some rows also change the shader version first.
        // That change stays: the tweening rows run at version 0.
        std::function<void(TESTRENDERER&)> call;
        RS states;
    } rows[] = {
        {"z test on", [](TESTRENDERER& r) { r.SetZTest(true); }, {{D3DRS_ZENABLE, 1}}},
        {"z test on again", [](TESTRENDERER& r) { r.SetZTest(true); }, {}},
        {"z test off", [](TESTRENDERER& r) { r.SetZTest(false); }, {{D3DRS_ZENABLE, 0}}},
        {"z write off", [](TESTRENDERER& r) { r.SetZWrite(false); }, {{D3DRS_ZWRITEENABLE, 0}}},
        {"z write off again", [](TESTRENDERER& r) { r.SetZWrite(false); }, {}},
        {"depth function 7", [](TESTRENDERER& r) { r.SetDepthFunc(7); }, {{D3DRS_ZFUNC, 8}}},
        {"depth function 7 again", [](TESTRENDERER& r) { r.SetDepthFunc(7); }, {}},
        {"depth function 8", [](TESTRENDERER& r) { r.SetDepthFunc(8); }, {}},
        {"specular on", [](TESTRENDERER& r) { r.SetSpecular(true); },
         {{D3DRS_SPECULARENABLE, 1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL}}},
        {"specular on again", [](TESTRENDERER& r) { r.SetSpecular(true); }, {}},
        {"specular off", [](TESTRENDERER& r) { r.SetSpecular(false); }, {{D3DRS_SPECULARENABLE, 0}}},
        {"wireframe", [](TESTRENDERER& r) { r.SetWireframe(true); }, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}},
        {"wireframe again", [](TESTRENDERER& r) { r.SetWireframe(true); }, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}},
        {"solid", [](TESTRENDERER& r) { r.SetWireframe(false); }, {{D3DRS_FILLMODE, D3DFILL_SOLID}}},
        {"colour write", [](TESTRENDERER& r) { r.SetColorWrite(true); }, {{D3DRS_COLORWRITEENABLE, 0xFFFFFFFF}}},
        {"no colour write", [](TESTRENDERER& r) { r.SetColorWrite(false); }, {{D3DRS_COLORWRITEENABLE, 0}}},
        {"lighting, version 2", [](TESTRENDERER& r) { r.SetLighting(true); }, {{D3DRS_LIGHTING, 1}}},
        {"lighting, version 3", [](TESTRENDERER& r) { r.caps[CAP_SHADERVERSION] = 3; r.SetLighting(true); }, {}},
        {"lighting, version 0", [](TESTRENDERER& r) { r.caps[CAP_SHADERVERSION] = 0; r.SetLighting(false); },
         {{D3DRS_LIGHTING, 0}}},
        {"no tweening", [](TESTRENDERER& r) { r.DisableTweening(); }, {{D3DRS_VERTEXBLEND, D3DVBF_DISABLE}}},
        {"tween 0.25", [](TESTRENDERER& r) { r.SetTweenFactor(0.25f); },
         {{D3DRS_VERTEXBLEND, D3DVBF_TWEENING}, {D3DRS_TWEENFACTOR, 0x3E800000}}},
    };
    for (const auto& row : rows) {
        g_log->Clear();
        row.call(renderer);
        // Depth function 7 arrives as 8, the last comparison Direct3D has, so 8 is out of range
        // and sends nothing. Lighting is sent at versions 2 and 0 but not at 3. The tween factor
        // travels as the bits of the float, and 0.25 is 0x3E800000.
        EXPECT_EQ(RenderStates(), row.states) << row.what;
    }
    // The flag follows the last request, which was for solid filling.
    EXPECT_FALSE(renderer.wireframe);
}

// A filter mode expands into minification, magnification and mip states, and the anisotropic one
// adds a maximum of 8. The border colour is sent only if at least one axis uses the border mode;
// its alpha is forced to 0xFF and red and blue change places, so 0x00123456 becomes 0xFF563412. An
// invalid filter, sampler or address mode drops the whole call, even when the other axis is valid.
TEST_F(DX9STATETEST, FilterAndAddressModes)
{
    using S = std::vector<std::array<int64_t, 3>>;
    const struct {
        const char* what;
        std::function<void(TESTRENDERER&)> call;
        S samplers;
    } rows[] = {
        {"none", [](TESTRENDERER& r) { r.SetTextureFilter(1, FILTER_NONE); },
         {{1, D3DSAMP_MINFILTER, D3DTEXF_POINT}, {1, D3DSAMP_MAGFILTER, D3DTEXF_POINT}, {1, D3DSAMP_MIPFILTER, D3DTEXF_NONE}}},
        {"lineal", [](TESTRENDERER& r) { r.SetTextureFilter(0, FILTER_LINEAL); },
         {{0, D3DSAMP_MINFILTER, D3DTEXF_POINT}, {0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}, {0, D3DSAMP_MIPFILTER, D3DTEXF_POINT}}},
        {"bilineal", [](TESTRENDERER& r) { r.SetTextureFilter(2, FILTER_BILINEAL); },
         {{2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR}, {2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}, {2, D3DSAMP_MIPFILTER, D3DTEXF_POINT}}},
        {"trilineal", [](TESTRENDERER& r) { r.SetTextureFilter(3, FILTER_TRILINEAL); },
         {{3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR}, {3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}, {3, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR}}},
        {"anisotropic", [](TESTRENDERER& r) { r.SetTextureFilter(4, FILTER_ANISOTROPIC); },
         {{4, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC}, {4, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
          {4, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR}, {4, D3DSAMP_MAXANISOTROPY, 8}}},
        {"filter 5", [](TESTRENDERER& r) { r.SetTextureFilter(0, TEXTUREFILTER(5)); }, {}},
        {"filter -1", [](TESTRENDERER& r) { r.SetTextureFilter(0, TEXTUREFILTER(-1)); }, {}},
        {"filter on sampler 32", [](TESTRENDERER& r) { r.SetTextureFilter(32, FILTER_BILINEAL); }, {}},
        {"wrap, mirror", [](TESTRENDERER& r) { r.SetTextureAddress(0, 0, 1, 0x123456); },
         {{0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR}}},
        {"clamp, border", [](TESTRENDERER& r) { r.SetTextureAddress(5, 2, 3, 0x00123456); },
         {{5, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, {5, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER},
          {5, D3DSAMP_BORDERCOLOR, 0xFF563412}}},
        {"border, wrap", [](TESTRENDERER& r) { r.SetTextureAddress(1, 3, 0, 0xFF0000FF); },
         {{1, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER}, {1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
          {1, D3DSAMP_BORDERCOLOR, 0xFFFF0000}}},
        {"address 4", [](TESTRENDERER& r) { r.SetTextureAddress(1, 4, 0, 0); }, {}},
    };
    for (const auto& row : rows) {
        g_log->Clear();
        row.call(renderer);
        S got;
        for (const D3DRECORD& r : Calls({"SetSamplerState"}))
            got.push_back({r.args[0], r.args[1], r.args[2]});
        // The comparison includes the order of the states, so reordering the calls in the renderer
        // breaks these rows even where the device would end up the same.
        EXPECT_EQ(got, row.samplers) << row.what;
    }
}

// ---- viewport and clears ----

TEST_F(DX9STATETEST, LetterboxClearsTheBarsBesideTheDisplay)
{
    const struct {
        uint16_t screenW, screenH, displayW, displayH;
        std::vector<std::array<int64_t, 4>> rects;
    } rows[] = {
        {1280, 720, 960, 720, {{0, 0, 160, 720}, {1120, 0, 1280, 720}}},
        {800, 600, 800, 450, {{0, 0, 800, 75}, {0, 525, 800, 600}}},
        {800, 600, 800, 600, {}},
    };
    for (const auto& row : rows) {
        renderer.width = row.screenW;
        renderer.height = row.screenH;
        renderer.displayWidth = row.displayW;
        renderer.displayHeight = row.displayH;
        g_log->Clear();
        std::vector<std::array<int64_t, 4>> got;
        renderer.ClearLetterbox();
        const std::vector<D3DRECORD> clears = Calls({"Clear"});
        // Both bars go into a single clear, and a display that fills the screen must make none: a
        // clear with no rectangles would wipe the whole viewport.
        ASSERT_EQ(clears.size(), row.rects.empty() ? 0u : 1u);
        if (clears.empty())
            continue;
        EXPECT_EQ(clears[0].args[0], 2);
        EXPECT_EQ(clears[0].args[2], int64_t(D3DCLEAR_TARGET));
        EXPECT_EQ(clears[0].args[3], 0);
        EXPECT_EQ(clears[0].args[4], 0);
        EXPECT_EQ(clears[0].args[5], 0);
        // Six fixed arguments come first, then left, top, right and bottom for each of the two
        // rectangles.
        ASSERT_EQ(clears[0].args.size(), 6u + 8u);
        for (int i = 0; i < 2; ++i)
            got.push_back({clears[0].args[6 + 4 * i], clears[0].args[7 + 4 * i], clears[0].args[8 + 4 * i],
                           clears[0].args[9 + 4 * i]});
        EXPECT_EQ(got, row.rects) << row.screenW << "x" << row.screenH;
    }
}

// Checks how the renderer's clear flags map to the device's, then the calls made by
// SetDefaultStates and their order. Flag 0x01 is the colour target and 0x10 the depth buffer. No
// flags at all means no call, but 0x04, which maps to neither, still makes one with device flags
// 0.
TEST_F(DX9STATETEST, ClearTargetViewportAndDefaults)
{
    const struct {
        uint32_t flags;
        int64_t device; // -1: no clear
    } rows[] = {{0, -1}, {0x01, D3DCLEAR_TARGET}, {0x10, D3DCLEAR_ZBUFFER}, {0x11, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
                {0x04, 0}};
    for (const auto& row : rows) {
        g_log->Clear();
        renderer.ClearTarget(row.flags);
        const std::vector<D3DRECORD> clears = Calls({"Clear"});
        ASSERT_EQ(clears.size(), row.device < 0 ? 0u : 1u) << row.flags;
        // The test is for a negative value, since 0 is a real expectation in the last row.
        if (row.device < 0)
            continue;
        // No rectangles, so the clear covers the whole viewport, with white and the farthest
        // depth, 1.0.
        EXPECT_EQ(clears[0].args[0], 0);
        EXPECT_EQ(clears[0].args[2], row.device);
        EXPECT_EQ(clears[0].args[3], 0xFFFFFFFF);
        EXPECT_EQ(clears[0].args[4], Bits(1.0f));
        EXPECT_EQ(clears[0].args[5], 0);
    }

    renderer.width = 1280;
    renderer.height = 720;
    renderer.displayWidth = 960;
    renderer.displayHeight = 720;
    // Puts a mode other than 0 in the cache; if 0 were cached already, the default cull state
    // would be skipped and the sequence below would be one call short.
    renderer.SetCullMode(1);
    g_log->Clear();
    renderer.SetDefaultStates();
    const std::vector<D3DRECORD> calls =
        Calls({"SetRenderState", "SetViewport", "SetVertexDeclaration", "SetVertexShader", "SetPixelShader"});
    std::vector<std::string> names;
    for (const D3DRECORD& r : calls)
        names.push_back(r.call);
    // The names are filtered but keep the order of the log, so this pins the sequence: shaders
    // unbound first, then the depth function, viewport, cull mode and vertex format.
    EXPECT_EQ(names, (std::vector<std::string>{"SetPixelShader", "SetVertexShader", "SetRenderState", "SetViewport",
                                               "SetRenderState", "SetVertexDeclaration"}));
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{D3DRS_ZFUNC, D3DCMP_LESSEQUAL}));
    // The viewport is the centred display area: x is (1280 - 960) / 2 = 160 and y is 0, because
    // the heights match. Depth spans the full range from 0 to 1.
    EXPECT_EQ(calls[3].args, (std::vector<int64_t>{160, 0, 960, 720, Bits(0.0f), Bits(1.0f)}));
    EXPECT_EQ(calls[4].args, (std::vector<int64_t>{D3DRS_CULLMODE, D3DCULL_NONE}));
    EXPECT_EQ(renderer.GetVertexFormat(), VF_SCREEN);
}

} // namespace
