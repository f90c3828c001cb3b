// Vertex formats. One table gives each layout's channel offsets; the converters are generated
// from it, one per (destination, source) pair, each a straight run of fixed-size copies, and
// ConvertVertex only picks one from a 24 x 24 table. ConvertVertices loops the same copies inline
// for the formats static meshes load in, so a whole mesh converts in one pass.
#include "render/formats/VertexFormat.h"

#include "math/BoundsBox.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <emmintrin.h>

namespace vossik {

namespace {

constexpr int kNone = -1;

// Byte offsets of the channels; kNone where the layout has none. Position is always at 0.
struct LAYOUT {
    const char* name;
    uint32_t stride;
    uint32_t flags;
    bool screen; // four-float position
    int blend, normal, tangent, tangent3, color, specular, uv0, uv1;
};

// Byte offsets of each channel in each layout (kNone when absent). Flags are the layout's feature
// bits; the skinning channel (blend) is four weights then four indices, 32 bytes.
constexpr LAYOUT kLayouts[VF_COUNT] = {
    // name                      stride flags  screen blend normal tan4 tan3 color spec uv0 uv1
    {"NullVertex", 0, 0x0000, false, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {"NonLighted3D", 24, 0x0142, false, kNone, kNone, kNone, kNone, 12, kNone, 16, kNone},
    {"Lighted3D", 32, 0x0112, false, kNone, 12, kNone, kNone, kNone, kNone, 24, kNone},
    {"ColorLighted3D", 36, 0x0152, false, kNone, 12, kNone, kNone, 24, kNone, 28, kNone},
    {"Screen", 28, 0x0144, true, kNone, kNone, kNone, kNone, 16, kNone, 20, kNone},
    {"LightMapColor", 32, 0x0342, false, kNone, kNone, kNone, kNone, 12, kNone, 16, 24},
    {"LightMapNormalColor", 44, 0x0352, false, kNone, 12, kNone, kNone, 24, kNone, 28, 36},
    {"ScreenNoColor", 24, 0x0104, true, kNone, kNone, kNone, kNone, kNone, kNone, 16, kNone},
    {"Lighted3DTG", 48, 0x2112, false, kNone, 12, 24, kNone, kNone, kNone, 40, kNone},
    {"ColorLighted3DTG", 52, 0x2152, false, kNone, 12, 24, kNone, 40, kNone, 44, kNone},
    {"Lighted3DTGSkin", 80, 0x6112, false, 12, 44, 56, kNone, kNone, kNone, 72, kNone},
    {"LightMapNormalColorTG", 60, 0x2352, false, kNone, 12, 24, kNone, 40, kNone, 44, 52},
    {"ColorSpecularLighted3DTG", 56, 0x21D2, false, kNone, 12, 24, kNone, 40, 44, 48, kNone},
    {"NonLighted3D32", 32, 0x0342, false, kNone, kNone, kNone, kNone, 12, kNone, 16, 24},
    {"Lighted3DTG3", 44, 0x8112, false, kNone, 12, kNone, 24, kNone, kNone, 36, kNone},
    {"Lighted3DTG3Skin", 76, 0xC112, false, 12, 44, kNone, 56, kNone, kNone, 68, kNone},
    {"ColorLighted3DTGSkin", 84, 0x6152, false, 12, 44, 56, kNone, 72, kNone, 76, kNone},
    {"PointSprite", 24, 0x0042, false, kNone, kNone, kNone, kNone, 12, kNone, 16, kNone},
    {"Pos", 12, 0x0002, false, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {"PosDiffuse3D", 16, 0x0042, false, kNone, kNone, kNone, kNone, 12, kNone, kNone, kNone},
    {"PosNormal", 24, 0x0012, false, kNone, 12, kNone, kNone, kNone, kNone, kNone, kNone},
    {"PosTex", 20, 0x0102, false, kNone, kNone, kNone, kNone, kNone, kNone, 12, kNone},
    {"PosTex2", 28, 0x0302, false, kNone, kNone, kNone, kNone, kNone, kNone, 12, 20},
    {"PosNormalTex2", 40, 0x0312, false, kNone, 12, kNone, kNone, kNone, kNone, 24, 32},
};

// Code 0 is the empty layout; converting to or from it does nothing.
constexpr bool Valid(int32_t code) { return code >= 1 && code < VF_COUNT; }

// Each stride is the sum of its channels: nothing follows the last one.
constexpr bool StridesAreChannelSums()
{
    for (int c = 1; c < VF_COUNT; ++c) {
        const LAYOUT& l = kLayouts[c];
        const uint32_t sum = (l.screen ? 16 : 12) + (l.blend != kNone ? 32 : 0) + (l.normal != kNone ? 12 : 0) +
                             (l.tangent != kNone ? 16 : 0) + (l.tangent3 != kNone ? 12 : 0) +
                             (l.color != kNone ? 4 : 0) + (l.specular != kNone ? 4 : 0) + (l.uv0 != kNone ? 8 : 0) +
                             (l.uv1 != kNone ? 8 : 0);
        if (sum != l.stride)
            return false;
    }
    return true;
}
static_assert(StridesAreChannelSums());

// A layout pair resolves at compile time: each Convert<DST, SRC> copies exactly the channels both
// layouts have, with no tests at run time.
template <int DST, int SRC, size_t BYTES>
inline void Channel(int dstOffset, int srcOffset, const uint8_t* s, uint8_t* d)
{
    if (dstOffset != kNone && srcOffset != kNone)
        std::memcpy(d + dstOffset, s + srcOffset, BYTES);
}

template <int DST, int SRC>
void Convert(const uint8_t* s, uint8_t* d)
{
    constexpr LAYOUT dl = kLayouts[DST];
    constexpr LAYOUT sl = kLayouts[SRC];
    // Position and normal side by side in both layouts: one copy of the two.
    constexpr bool front = dl.normal == 12 && sl.normal == 12;
    std::memcpy(d, s, front ? 24 : 12);
    if constexpr (dl.screen && sl.screen)
        std::memcpy(d + 12, s + 12, 4);
    if constexpr (dl.blend != kNone && sl.blend != kNone)
        std::memcpy(d + dl.blend, s + sl.blend, 32);
    if constexpr (!front && dl.normal != kNone && sl.normal != kNone)
        std::memcpy(d + dl.normal, s + sl.normal, 12);
    if constexpr (dl.tangent != kNone && sl.tangent != kNone)
        std::memcpy(d + dl.tangent, s + sl.tangent, 16);
    if constexpr (dl.tangent3 != kNone && sl.tangent3 != kNone)
        std::memcpy(d + dl.tangent3, s + sl.tangent3, 12);
    if constexpr (dl.color != kNone && sl.color != kNone)
        std::memcpy(d + dl.color, s + sl.color, 4);
    if constexpr (dl.specular != kNone && sl.specular != kNone)
        std::memcpy(d + dl.specular, s + sl.specular, 4);
    if constexpr (dl.uv0 != kNone && sl.uv0 != kNone)
        std::memcpy(d + dl.uv0, s + sl.uv0, 8);
    if constexpr (dl.uv1 != kNone && sl.uv1 != kNone)
        std::memcpy(d + dl.uv1, s + sl.uv1, 8);
}

// The channels of DST that SRC lacks, zeroed (ConvertVertex leaves them as they were).
template <int DST, int SRC>
inline void ZeroAbsent(uint8_t* d)
{
    constexpr LAYOUT dl = kLayouts[DST];
    constexpr LAYOUT sl = kLayouts[SRC];
    if constexpr (dl.screen && !sl.screen)
        std::memset(d + 12, 0, 4);
    if constexpr (dl.blend != kNone && sl.blend == kNone)
        std::memset(d + dl.blend, 0, 32);
    if constexpr (dl.normal != kNone && sl.normal == kNone)
        std::memset(d + dl.normal, 0, 12);
    if constexpr (dl.tangent != kNone && sl.tangent == kNone)
        std::memset(d + dl.tangent, 0, 16);
    if constexpr (dl.tangent3 != kNone && sl.tangent3 == kNone)
        std::memset(d + dl.tangent3, 0, 12);
    if constexpr (dl.color != kNone && sl.color == kNone)
        std::memset(d + dl.color, 0, 4);
    if constexpr (dl.specular != kNone && sl.specular == kNone)
        std::memset(d + dl.specular, 0, 4);
    if constexpr (dl.uv0 != kNone && sl.uv0 == kNone)
        std::memset(d + dl.uv0, 0, 8);
    if constexpr (dl.uv1 != kNone && sl.uv1 == kNone)
        std::memset(d + dl.uv1, 0, 8);
}

// The position at p in lanes 0-2, read 12 bytes wide (lane 3 zero).
inline __m128 Point12(const uint8_t* p)
{
    float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(f, p, 12);
    return _mm_loadu_ps(f);
}

// One vertex of a run: a format into itself is one copy of its stride; otherwise the channels
// both have, after zeroing those only DST has.
template <int DST, int SRC>
inline void RunVertex(const uint8_t* s, uint8_t* d)
{
    if constexpr (DST == SRC) {
        std::memcpy(d, s, kLayouts[DST].stride);
    } else {
        ZeroAbsent<DST, SRC>(d);
        Convert<DST, SRC>(s, d);
    }
}

// count vertices SRC to DST in one pass, the bounds folded in while each source vertex is at
// hand. The fold is ComputeVertexBounds's, point by point in the same order; every point but
// the last is read 16 bytes wide (lane 3 is ignored), the last 12.
template <int DST, int SRC>
void ConvertRun(const uint8_t* s, uint8_t* d, uint32_t count, BOUNDSBOX* box)
{
    constexpr uint32_t from = kLayouts[SRC].stride, to = kLayouts[DST].stride;
    if (!box) {
        for (uint32_t i = 0; i < count; ++i, s += from, d += to) {
            RunVertex<DST, SRC>(s, d);
        }
        return;
    }
    __m128 lo = Point12(s), hi = lo;
    for (uint32_t i = 0; i + 1 < count; ++i, s += from, d += to) {
        const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(s));
        RunVertex<DST, SRC>(s, d);
        lo = _mm_min_ps(p, lo);
        hi = _mm_max_ps(p, hi);
    }
    const __m128 p = Point12(s);
    RunVertex<DST, SRC>(s, d);
    lo = _mm_min_ps(p, lo);
    hi = _mm_max_ps(p, hi);
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    box->SetMinMax(VECTOR3(l[0], l[1], l[2]), VECTOR3(h[0], h[1], h[2]));
}

// Fused conversion runs: convert and compute bounds in one pass over the vertices.
using RUN = void (*)(const uint8_t*, uint8_t*, uint32_t, BOUNDSBOX*);

// The formats a static mesh is loaded in, with and without tangents: every pair of them, the
// same format twice included, converts in one fused pass.
constexpr int32_t kRunFormats[] = {VF_LIGHTED3D,   VF_COLORLIGHTED3D,   VF_LIGHTMAPNORMALCOLOR,
                                   VF_LIGHTED3DTG, VF_COLORLIGHTED3DTG, VF_LIGHTMAPNORMALCOLORTG};
constexpr size_t kRunCount = sizeof kRunFormats / sizeof kRunFormats[0];

struct RUNTABLE {
    RUN to[kRunCount][kRunCount] = {};
};

template <size_t DST, size_t... SRC>
constexpr void FillRuns(RUN (&row)[kRunCount], std::index_sequence<SRC...>)
{
    ((row[SRC] = &ConvertRun<kRunFormats[DST], kRunFormats[SRC]>), ...);
}

template <size_t... DST>
constexpr RUNTABLE MakeRuns(std::index_sequence<DST...>)
{
    RUNTABLE t;
    (FillRuns<DST>(t.to[DST], std::make_index_sequence<kRunCount>()), ...);
    return t;
}

constexpr RUNTABLE kRuns = MakeRuns(std::make_index_sequence<kRunCount>());

// Index of a code in kRunFormats; kRunCount when it has no fused runs.
size_t RunIndex(int32_t code)
{
    for (size_t i = 0; i < kRunCount; ++i)
        if (kRunFormats[i] == code)
            return i;
    return kRunCount;
}

// Every layout pair has a converter (code 0 excepted), built at compile time.
using CONVERTER = void (*)(const uint8_t*, uint8_t*);

template <int DST, size_t... SRC>
constexpr void FillRow(CONVERTER (&row)[VF_COUNT], std::index_sequence<SRC...>)
{
    ((row[SRC] = (DST != 0 && SRC != 0) ? &Convert<DST, int(SRC)> : nullptr), ...);
}

struct CONVERTERTABLE {
    CONVERTER to[VF_COUNT][VF_COUNT] = {};
};

template <size_t... DST>
constexpr CONVERTERTABLE MakeTable(std::index_sequence<DST...>)
{
    CONVERTERTABLE t;
    (FillRow<int(DST)>(t.to[DST], std::make_index_sequence<VF_COUNT>()), ...);
    return t;
}

constexpr CONVERTERTABLE kConverters = MakeTable(std::make_index_sequence<VF_COUNT>());

inline uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

} // namespace

const char* GetVertexFormatName(int32_t code) { return code >= 0 && code < VF_COUNT ? kLayouts[code].name : ""; }
uint32_t GetVertexFormatStride(int32_t code) { return Valid(code) ? kLayouts[code].stride : 0; }
uint32_t GetVertexFormatFlags(int32_t code) { return Valid(code) ? kLayouts[code].flags : 0; }

bool VertexFormatIsScreen(int32_t code) { return Valid(code) && kLayouts[code].screen; }
bool VertexFormatHasColor(int32_t code) { return Valid(code) && kLayouts[code].color != kNone; }
bool VertexFormatHasSpecular(int32_t code) { return Valid(code) && kLayouts[code].specular != kNone; }
bool VertexFormatHasNormal(int32_t code) { return Valid(code) && kLayouts[code].normal != kNone; }
bool VertexFormatHasTangent(int32_t code) { return Valid(code) && kLayouts[code].tangent != kNone; }
bool VertexFormatHasTangent3(int32_t code) { return Valid(code) && kLayouts[code].tangent3 != kNone; }
bool VertexFormatHasSkin(int32_t code) { return Valid(code) && kLayouts[code].blend != kNone; }

int32_t VertexFormatGroup(int32_t code)
{
    if (!Valid(code))
        return 0;
    return (kLayouts[code].uv0 != kNone ? 1 : 0) + (kLayouts[code].uv1 != kNone ? 1 : 0);
}

// Every channel is made of 32-bit words and they fill the stride without gaps, so reversing
// each word of the stride is reversing each word of each channel.
void SwapVertexByteOrder(int32_t code, void* vertex)
{
    if (!Valid(code) || !vertex)
        return;
    auto* bytes = static_cast<uint8_t*>(vertex);
    for (uint32_t at = 0; at < kLayouts[code].stride; at += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + at, 4);
        word = Swap32(word);
        std::memcpy(bytes + at, &word, 4);
    }
}

void ComputeVertexBounds(const void* vertices, int32_t code, uint32_t count, BOUNDSBOX& box)
{
    if (!vertices || count == 0 || !Valid(code))
        return;
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    const uint32_t stride = kLayouts[code].stride;
    // Folded per axis in the order AddPoint takes them, so NaNs fall out the same way: min(p, lo)
    // keeps lo unless p is below it, as std::min(lo, p) does. The box is set once instead of
    // eight corners per point. Every point but the last is read 16 bytes wide (a stride is at
    // least 12, so the extra float is still inside the array).
    auto point = [&](uint32_t i) {
        float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(p, bytes + size_t(i) * stride, 12);
        return _mm_loadu_ps(p);
    };
    __m128 lo = point(0), hi = lo;
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + size_t(i) * stride));
        lo = _mm_min_ps(p, lo);
        hi = _mm_max_ps(p, hi);
    }
    if (count > 1) {
        const __m128 p = point(count - 1);
        lo = _mm_min_ps(p, lo);
        hi = _mm_max_ps(p, hi);
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    box.SetMinMax(VECTOR3(l[0], l[1], l[2]), VECTOR3(h[0], h[1], h[2]));
}

// Pairs of static-mesh layouts use the fused runs; other pairs go vertex by vertex.
void ConvertVertices(const void* source, int32_t sourceCode, void* destination, int32_t destinationCode,
                     uint32_t count, BOUNDSBOX* box)
{
    if (!Valid(destinationCode) || !Valid(sourceCode) || !source || !destination || count == 0)
        return;
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(destination);
    const size_t dst = RunIndex(destinationCode), src = RunIndex(sourceCode);
    if (dst < kRunCount && src < kRunCount) {
        kRuns.to[dst][src](s, d, count, box);
        return;
    }
    const uint32_t from = kLayouts[sourceCode].stride, to = kLayouts[destinationCode].stride;
    if (sourceCode == destinationCode) {
        std::memcpy(d, s, size_t(count) * to);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            std::memset(d + size_t(i) * to, 0, to);
            ConvertVertex(s + size_t(i) * from, d + size_t(i) * to, destinationCode, sourceCode);
        }
    }
    if (box)
        ComputeVertexBounds(d, destinationCode, count, *box);
}

void ConvertVertex(const void* source, void* destination, int32_t destinationCode, int32_t sourceCode)
{
    if (!Valid(destinationCode) || !Valid(sourceCode) || !source || !destination)
        return;
    kConverters.to[destinationCode][sourceCode](static_cast<const uint8_t*>(source),
                                                static_cast<uint8_t*>(destination));
}

} // namespace vossik
