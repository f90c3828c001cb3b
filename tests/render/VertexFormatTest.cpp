// Vertex formats: the table and its queries, conversion against a reference copier driven by the
// layout table below, byte swapping against Python's struct packing, and bounds.
#include "../ShellCommand.h"

#include "math/BoundsBox.h"
#include "render/formats/VertexFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

using namespace vossik;

namespace {

// Marks a channel the format lacks in the offset columns below; 0 would not do, being the offset
// of the position.
constexpr int N = -1;

// The layouts as documented: name, stride, flags, the seven predicates, texture sets, offsets.
struct ROW {
    const char* name;
    // Stride is in bytes. The flags are compared as a whole, so the predicates beside them are
    // stated separately and not derived from them.
    uint32_t stride, flags;
    bool screen, color, specular, normal, tangent, tangent3, skin;
    int group;
    // Byte offsets from the start of the vertex. The position has no column because it sits at 0
    // in each real format, with 12 bytes, or 16 for screen formats, whose fourth float is w.
    int blend, normalAt, tangentAt, tangent3At, colorAt, specularAt, uv0, uv1;
};

// clang-format off
const ROW kRows[25] = {
    {"NullVertex", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N, N, N, N, N, N, N, N},
    {"NonLighted3D", 24, 0x0142, 0, 1, 0, 0, 0, 0, 0, 1, N, N, N, N, 12, N, 16, N},
    {"Lighted3D", 32, 0x0112, 0, 0, 0, 1, 0, 0, 0, 1, N, 12, N, N, N, N, 24, N},
    {"ColorLighted3D", 36, 0x0152, 0, 1, 0, 1, 0, 0, 0, 1, N, 12, N, N, 24, N, 28, N},
    {"Screen", 28, 0x0144, 1, 1, 0, 0, 0, 0, 0, 1, N, N, N, N, 16, N, 20, N},
    {"LightMapColor", 32, 0x0342, 0, 1, 0, 0, 0, 0, 0, 2, N, N, N, N, 12, N, 16, 24},
    {"LightMapNormalColor", 44, 0x0352, 0, 1, 0, 1, 0, 0, 0, 2, N, 12, N, N, 24, N, 28, 36},
    {"ScreenNoColor", 24, 0x0104, 1, 0, 0, 0, 0, 0, 0, 1, N, N, N, N, N, N, 16, N},
    {"Lighted3DTG", 48, 0x2112, 0, 0, 0, 1, 1, 0, 0, 1, N, 12, 24, N, N, N, 40, N},
    {"ColorLighted3DTG", 52, 0x2152, 0, 1, 0, 1, 1, 0, 0, 1, N, 12, 24, N, 40, N, 44, N},
    {"Lighted3DTGSkin", 80, 0x6112, 0, 0, 0, 1, 1, 0, 1, 1, 12, 44, 56, N, N, N, 72, N},
    {"LightMapNormalColorTG", 60, 0x2352, 0, 1, 0, 1, 1, 0, 0, 2, N, 12, 24, N, 40, N, 44, 52},
    {"ColorSpecularLighted3DTG", 56, 0x21D2, 0, 1, 1, 1, 1, 0, 0, 1, N, 12, 24, N, 40, 44, 48, N},
    {"NonLighted3D32", 32, 0x0342, 0, 1, 0, 0, 0, 0, 0, 2, N, N, N, N, 12, N, 16, 24},
    {"Lighted3DTG3", 44, 0x8112, 0, 0, 0, 1, 0, 1, 0, 1, N, 12, N, 24, N, N, 36, N},
    {"Lighted3DTG3Skin", 76, 0xC112, 0, 0, 0, 1, 0, 1, 1, 1, 12, 44, N, 56, N, N, 68, N},
    {"ColorLighted3DTGSkin", 84, 0x6152, 0, 1, 0, 1, 1, 0, 1, 1, 12, 44, 56, N, 72, N, 76, N},
    {"PointSprite", 24, 0x0042, 0, 1, 0, 0, 0, 0, 0, 1, N, N, N, N, 12, N, 16, N},
    {"Pos", 12, 0x0002, 0, 0, 0, 0, 0, 0, 0, 0, N, N, N, N, N, N, N, N},
    {"PosDiffuse3D", 16, 0x0042, 0, 1, 0, 0, 0, 0, 0, 0, N, N, N, N, 12, N, N, N},
    {"PosNormal", 24, 0x0012, 0, 0, 0, 1, 0, 0, 0, 0, N, 12, N, N, N, N, N, N},
    {"PosTex", 20, 0x0102, 0, 0, 0, 0, 0, 0, 0, 1, N, N, N, N, N, N, 12, N},
    {"PosTex2", 28, 0x0302, 0, 0, 0, 0, 0, 0, 0, 2, N, N, N, N, N, N, 12, 20},
    {"PosNormalTex2", 40, 0x0312, 0, 0, 0, 1, 0, 0, 0, 2, N, 12, N, N, N, N, 24, 32},
    {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N, N, N, N, N, N, N, N}, // 24: invalid
};
// clang-format on

TEST(VertexFormat, TableAndQueriesForEveryCode)
{
    // Code 24 is the first one past the real formats; its row expects the answers for an invalid
    // code: empty name, zero stride, no channels.
    for (int code = 0; code <= 24; ++code) {
        const ROW& r = kRows[code];
        SCOPED_TRACE(code);
        EXPECT_STREQ(GetVertexFormatName(code), r.name);
        EXPECT_EQ(GetVertexFormatStride(code), r.stride);
        EXPECT_EQ(GetVertexFormatFlags(code), r.flags);
        EXPECT_EQ(VertexFormatIsScreen(code), r.screen);
        EXPECT_EQ(VertexFormatHasColor(code), r.color);
        EXPECT_EQ(VertexFormatHasSpecular(code), r.specular);
        EXPECT_EQ(VertexFormatHasNormal(code), r.normal);
        EXPECT_EQ(VertexFormatHasTangent(code), r.tangent);
        EXPECT_EQ(VertexFormatHasTangent3(code), r.tangent3);
        EXPECT_EQ(VertexFormatHasSkin(code), r.skin);
        // The number of texture sets does not follow from the flags: PointSprite and PosDiffuse3D
        // both have 0x0042, yet the first has one set and the second none.
        EXPECT_EQ(VertexFormatGroup(code), r.group);
        // The stride is the sum of the channel sizes: nothing follows the last one.
        if (code >= 1 && code <= 23) {
            // For Lighted3DTGSkin this is 12 + 32 + 12 + 16 + 8 = 80. A new row whose offsets and
            // stride disagree about which channels exist fails here, before the conversion tests
            // rely on it.
            const uint32_t sum = (r.screen ? 16 : 12) + (r.blend != N ? 32 : 0) + (r.normalAt != N ? 12 : 0) +
                                 (r.tangentAt != N ? 16 : 0) + (r.tangent3At != N ? 12 : 0) + (r.colorAt != N ? 4 : 0) +
                                 (r.specularAt != N ? 4 : 0) + (r.uv0 != N ? 8 : 0) + (r.uv1 != N ? 8 : 0);
            EXPECT_EQ(sum, r.stride);
        }
    }
    // A negative code has to get the same answers as 24 rather than index in front of the table.
    EXPECT_EQ(GetVertexFormatStride(-1), 0u);
    EXPECT_STREQ(GetVertexFormatName(-1), "");
}

// The reference: copy each channel present on both sides, byte ranges from the table above.
void ReferenceConvert(const uint8_t* s, uint8_t* d, int dst, int src)
{
    // The destination code comes before the source code, as in ConvertVertex, although the data
    // pointers come source first. Both codes must be 1 to 23, since the position is copied without
    // a check.
    const ROW& a = kRows[dst];
    const ROW& b = kRows[src];
    std::memcpy(d, s, 12);
    // The w is carried over between two screen formats only; from any other source it is left as
    // it was.
    if (a.screen && b.screen)
        std::memcpy(d + 12, s + 12, 4);
    const struct {
        int dAt, sAt;
        size_t bytes;
    } channels[] = {{a.blend, b.blend, 32},         {a.normalAt, b.normalAt, 12},    {a.tangentAt, b.tangentAt, 16},
                    {a.tangent3At, b.tangent3At, 12}, {a.colorAt, b.colorAt, 4},     {a.specularAt, b.specularAt, 4},
                    {a.uv0, b.uv0, 8},               {a.uv1, b.uv1, 8}};
    // A channel missing on either side is skipped, so the destination keeps its old bytes there.
    // ConvertVertex must do the same, unlike ConvertVertices, which is expected to zero them.
    for (const auto& c : channels)
        if (c.dAt != N && c.sAt != N)
            std::memcpy(d + c.dAt, s + c.sAt, c.bytes);
}

// Extra bytes behind each destination, so that a write past the stride shows up as a changed byte
// instead of going unnoticed.
constexpr size_t kGuard = 16;
// The value of a byte nobody has written yet.
constexpr uint8_t kFill = 0xA5;

TEST(VertexFormat, ConvertEveryPairAgainstTheReference)
{
    // The fixed seed gives the same bytes on each run, so a failing pair can be reproduced.
    std::mt19937 random(7);
    for (int src = 0; src <= 24; ++src)
        for (int dst = 0; dst <= 24; ++dst) {
            SCOPED_TRACE(testing::Message() << src << " -> " << dst);
            // Enough for the longest format, whose stride is 84.
            std::vector<uint8_t> source(96);
            for (uint8_t& b : source)
                b = uint8_t(random());
            std::vector<uint8_t> got(kRows[dst].stride + kGuard, kFill);
            // Both buffers start with the same fill, so a channel that the source lacks has to
            // remain untouched in got to match.
            std::vector<uint8_t> want = got;
            ConvertVertex(source.data(), got.data(), dst, src);
            const bool valid = src >= 1 && src <= 23 && dst >= 1 && dst <= 23;
            // For an invalid pair want stays pure fill, which turns the comparison below into a
            // check that nothing was written.
            if (valid)
                ReferenceConvert(source.data(), want.data(), dst, src);
            ASSERT_EQ(got, want); // includes the 16 guard bytes after the stride
        }
}

// Bytes of the destination the conversion wrote (differing from the fill).
std::vector<bool> Written(int dst, int src)
{
    // The source is 0x11 throughout, so any byte copied from it differs from the fill. Random
    // bytes could contain 0xA5 and pass for unwritten.
    std::vector<uint8_t> source(96, 0x11);
    std::vector<uint8_t> out(kRows[dst].stride + kGuard, kFill);
    ConvertVertex(source.data(), out.data(), dst, src);
    std::vector<bool> w(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        w[i] = out[i] != kFill;
    return w;
}

// True if all bytes from `from` up to, but not including, from + bytes have the given state. The
// range must end within stride + kGuard; an empty one is true.
bool Range(const std::vector<bool>& w, int from, int bytes, bool written)
{
    for (int i = from; i < from + bytes; ++i)
        if (w[size_t(i)] != written)
            return false;
    return true;
}

// Spells out offsets by hand for chosen pairs, so a mistake shared by the layout table and the
// reference copier would still show.
TEST(VertexFormat, NamedConversions)
{
    // Lighted3DTG3 to itself: exactly the 44 bytes.
    auto w = Written(VF_LIGHTED3DTG3, VF_LIGHTED3DTG3);
    EXPECT_TRUE(Range(w, 0, 44, true));
    EXPECT_TRUE(Range(w, 44, 16, false));
    // Screen -> NonLighted3D: no w (the colour lands at 12 from the source's 16).
    std::vector<uint8_t> screen(28);
    const float xyzw[4] = {1, 2, 3, 4};
    std::memcpy(screen.data(), xyzw, 16);
    std::vector<uint8_t> flat(24, kFill);
    ConvertVertex(screen.data(), flat.data(), VF_NONLIGHTED3D, VF_SCREEN);
    float xyz[3];
    std::memcpy(xyz, flat.data(), 12);
    EXPECT_EQ(std::vector<float>(xyz, xyz + 3), (std::vector<float>{1, 2, 3}));
    // The source's colour bytes are zero, while the float 4 is not all zero bytes, so this
    // comparison tells a copied colour from a copied w.
    EXPECT_NE(std::memcmp(flat.data() + 12, &xyzw[3], 4), 0);
    // NonLighted3D -> Screen leaves w.
    w = Written(VF_SCREEN, VF_NONLIGHTED3D);
    EXPECT_TRUE(Range(w, 12, 4, false));
    // Colour at 16 and the first texture set at 20 together fill bytes 16 to 27.
    EXPECT_TRUE(Range(w, 16, 12, true));
    // Lighted3DTGSkin -> Lighted3DTG3Skin: position, blend, normal, uv0, not the tangent.
    w = Written(VF_LIGHTED3DTG3SKIN, VF_LIGHTED3DTGSKIN);
    // Position 12, blend 32 and normal 12 make the first 56 bytes. The source's 16-byte tangent
    // and the destination's 12-byte one count as different channels, so bytes 56 to 67 stay
    // unwritten.
    EXPECT_TRUE(Range(w, 0, 56, true));
    EXPECT_TRUE(Range(w, 56, 12, false));
    EXPECT_TRUE(Range(w, 68, 8, true));
    // Lighted3D -> NonLighted3D leaves the colour; LightMapNormalColorTG -> Lighted3DTG keeps uv0.
    w = Written(VF_NONLIGHTED3D, VF_LIGHTED3D);
    EXPECT_TRUE(Range(w, 12, 4, false));
    w = Written(VF_LIGHTED3DTG, VF_LIGHTMAPNORMALCOLORTG);
    // The source has each channel the destination needs, so no gap is left, although the texture
    // set moves from 44 to 40.
    EXPECT_TRUE(Range(w, 0, 48, true));
    // Invalid codes write nothing.
    std::vector<uint8_t> source(96, 0x22), out(96, kFill);
    // The pairs are destination, then source. Each has one valid code, so both arguments are shown
    // to be checked on their own.
    for (auto [dst, src] : {std::pair{0, 1}, {1, 0}, {24, 1}, {1, 24}, {-3, 2}, {2, 99}}) {
        ConvertVertex(source.data(), out.data(), dst, src);
        EXPECT_EQ(out, std::vector<uint8_t>(96, kFill)) << dst << " " << src;
    }
}

// Two digits make one byte, so "0aff" gives 10 and 255. A last digit without a partner is dropped.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(VertexFormat, SwapTurnsPythonBigEndianPackingIntoLittleEndian)
{
    // The script prints one line per format: the code, the vertex packed big-endian and the same
    // vertex packed little-endian, both in hex.
    const testshell::SHELLRESULT r = testshell::Run(std::string("/usr/bin/python3 ") + VOSSIK_SOURCE_DIR + "/tests/render/vertex_oracle.py swap");
    ASSERT_EQ(r.code, 0);
    std::istringstream lines(r.out);
    int code, seen = 0;
    std::string big, little;
    while (lines >> code >> big >> little) {
        SCOPED_TRACE(code);
        std::vector<uint8_t> vertex = FromHex(big);
        const std::vector<uint8_t> original = vertex;
        // Must stop the test on a mismatch, because the swap below works in place and goes by the
        // format's stride, not by the vector's size.
        ASSERT_EQ(vertex.size(), GetVertexFormatStride(code));
        SwapVertexByteOrder(code, vertex.data());
        EXPECT_EQ(vertex, FromHex(little));
        // Swapping is its own inverse, so a second pass must restore the big-endian bytes.
        SwapVertexByteOrder(code, vertex.data());
        EXPECT_EQ(vertex, original);
        ++seen;
    }
    // The loop ends quietly at the first line it cannot parse, or at once on empty output; the
    // count makes sure that as many lines came as there are real formats.
    EXPECT_EQ(seen, 23);
    std::vector<uint8_t> untouched(16, 0x5A);
    SwapVertexByteOrder(0, untouched.data());
    SwapVertexByteOrder(24, untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0x5A));
}

TEST(VertexFormat, BoundsOfOneAndOfManyVertices)
{
    const float one[6] = {1.5f, -2.0f, 3.25f, 0, 0, 0}; // PosNormal
    BOUNDSBOX box;
    ComputeVertexBounds(one, VF_POSNORMAL, 1, box);
    // The bounds are gathered in the box's corners; min and max are read only after Update has
    // run.
    box.Update();
    EXPECT_EQ(box.min, VECTOR3(1.5f, -2.0f, 3.25f));
    EXPECT_EQ(box.max, VECTOR3(1.5f, -2.0f, 3.25f));
    // Three vertices of stride 24: the box spans them, the normals are not read.
    const float three[18] = {0, 0, 0, 99, 99, 99, -1, 5, 2, -99, -99, -99, 4, -3, 1, 50, 50, 50};
    // The same box is used again and has to be replaced, not extended: the first vertex had z
    // 3.25, while the largest z expected below is 2.
    ComputeVertexBounds(three, VF_POSNORMAL, 3, box);
    box.Update();
    EXPECT_EQ(box.min, VECTOR3(-1, -3, 0));
    EXPECT_EQ(box.max, VECTOR3(4, 5, 2));
    // No vertices: the box stays.
    ComputeVertexBounds(three, VF_POSNORMAL, 0, box);
    // Format 0 has no position, so three vertices of it leave the box alone just as a count of 0
    // does.
    ComputeVertexBounds(three, 0, 3, box);
    box.Update();
    EXPECT_EQ(box.max, VECTOR3(4, 5, 2));
}

// The corners bit for bit (NaNs included), before any Update.
bool SameCorners(const BOUNDSBOX& a, const BOUNDSBOX& b)
{
    // Comparing floats with == would not do: a NaN never equals itself, and 0.0 equals -0.0
    // although their bits differ.
    return std::memcmp(a.corners, b.corners, sizeof a.corners) == 0;
}

// Runs of vertices against ConvertVertex one vertex at a time into zeros, for every pair of valid
// codes; positions mix signed zeros, NaNs and infinities, so the folded box must take them in
// ComputeVertexBounds's order to give the same bits.
TEST(VertexFormat, RunsConvertAsSingleVerticesAndFoldTheSameBox)
{
    std::mt19937 random(11);
    const float special[] = {0.0f, -0.0f, NAN, -NAN, INFINITY, -INFINITY, 1.0f, -1.0f, 2.5f};
    constexpr uint32_t kCount = 7;
    for (int src = 1; src <= 23; ++src)
        for (int dst = 1; dst <= 23; ++dst) {
            SCOPED_TRACE(testing::Message() << src << " -> " << dst);
            const size_t from = kRows[src].stride, to = kRows[dst].stride;
            std::vector<uint8_t> source(from * kCount);
            for (uint8_t& b : source)
                b = uint8_t(random());
            // Replaces about half of the position floats by special values. The position is at the
            // start of each vertex, so with stride 24 the y of vertex 2 is at 2 * 24 + 4 = 52.
            for (uint32_t i = 0; i < kCount; ++i)
                for (int k = 0; k < 3; ++k)
                    if (random() % 2)
                        std::memcpy(&source[i * from + size_t(k) * 4], &special[random() % 9], 4);
            std::vector<uint8_t> got(to * kCount + kGuard, kFill);
            // Zeros for the run, then resize adds fill for the guard only. Since got starts as
            // fill throughout, ConvertVertices must itself write zeros into channels the source
            // lacks.
            std::vector<uint8_t> want(to * kCount, 0);
            want.resize(got.size(), kFill);
            for (uint32_t i = 0; i < kCount; ++i)
                ConvertVertex(&source[i * from], &want[i * to], dst, src);
            BOUNDSBOX box, wantBox;
            ConvertVertices(source.data(), src, got.data(), dst, kCount, &box);
            ASSERT_EQ(got, want); // the guard bytes after the run included
            // The reference box is taken from the converted vertices in a separate pass, while
            // ConvertVertices folds its own along with the conversion.
            ComputeVertexBounds(want.data(), dst, kCount, wantBox);
            EXPECT_TRUE(SameCorners(box, wantBox));
            // Without a box, and for one vertex, the same bytes.
            std::vector<uint8_t> again(got.size(), kFill);
            ConvertVertices(source.data(), src, again.data(), dst, kCount, nullptr);
            EXPECT_EQ(again, want);
            std::vector<uint8_t> single(to + kGuard, kFill);
            // The box still holds the bounds of the seven vertices, so matching the one-vertex box
            // means the call starts it afresh.
            ConvertVertices(source.data(), src, single.data(), dst, 1, &box);
            EXPECT_TRUE(std::equal(single.begin(), single.begin() + std::ptrdiff_t(to), want.begin()));
            EXPECT_EQ(single[to], kFill);
            ComputeVertexBounds(want.data(), dst, 1, wantBox);
            EXPECT_TRUE(SameCorners(box, wantBox));
        }
    // Invalid codes and count 0 write nothing.
    std::vector<uint8_t> source(96, 0x11), out(96, kFill);
    // With a valid call even missing channels would turn to zero, so unchanged fill shows that the
    // call returned before touching the output.
    ConvertVertices(source.data(), 0, out.data(), VF_LIGHTED3D, 1, nullptr);
    ConvertVertices(source.data(), VF_LIGHTED3D, out.data(), 24, 1, nullptr);
    ConvertVertices(source.data(), VF_LIGHTED3D, out.data(), VF_LIGHTED3DTG, 0, nullptr);
    EXPECT_EQ(out, std::vector<uint8_t>(96, kFill));
}

} // namespace
