// Tangents: the documented quads and degenerate cases, and random meshes of the four formats
// against the NumPy transcription of the textbook per-face formula in vertex_oracle.py.
#include "../ShellCommand.h"
#include "../core/ErrorCapture.h"

#include "render/meshes/Tangents.h"
#include "render/formats/VertexFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;

namespace {

// Lighted3DTG: position, normal, tangent (4), uv0.
struct VTG {
    // Twelve floats without padding. The tangent starts at byte 24, after position and normal, and
    // uv0 at byte 40.
    float p[3], n[3], t[4], uv[2];
};
// The vertices are handed over as raw memory, so the struct has to match the format's stride
// exactly.
static_assert(sizeof(VTG) == 48);

// Puts a corner in the xz plane with its normal along +y. The tangent starts as four nines, so a
// vertex that is never written shows up.
VTG Corner(float x, float z, float u, float v)
{
    return VTG{{x, 0, z}, {0, 1, 0}, {9, 9, 9, 9}, {u, v}};
}

// As a vector the four floats compare exactly and print in full when they differ.
std::vector<float> Tangent(const VTG& v) { return {v.t[0], v.t[1], v.t[2], v.t[3]}; }

TEST(Tangents, QuadAndItsMirrorAndDegenerateCases)
{
    // Both triangles wind the same way and share the edge between 1 and 2, so their contributions
    // agree on the shared corners.
    const RenderFace quadFaces[2] = {{{0, 1, 2}}, {{2, 1, 3}}};
    const struct {
        const char* what;
        std::vector<VTG> vertices;
        std::vector<RenderFace> faces;
        // w tells the handedness: with u running against x the tangent turns to -x and w to -1.
        // Where nothing is summed the result is 0, 0, 0 with w -1, also for a vertex no face uses.
        std::vector<std::vector<float>> want; // per vertex x, y, z, w
    } rows[] = {
        {"u along +x, v along +z",
         {Corner(0, 0, 0, 0), Corner(1, 0, 1, 0), Corner(0, 1, 0, 1), Corner(1, 1, 1, 1)},
         {quadFaces[0], quadFaces[1]},
         {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}}},
        {"mirrored in u",
         {Corner(0, 0, 1, 0), Corner(1, 0, 0, 0), Corner(0, 1, 1, 1), Corner(1, 1, 0, 1)},
         {quadFaces[0], quadFaces[1]},
         {{-1, 0, 0, -1}, {-1, 0, 0, -1}, {-1, 0, 0, -1}, {-1, 0, 0, -1}}},
        {"texture coordinates on a line, one vertex unreferenced",
         {Corner(0, 0, 0, 0), Corner(1, 0, 1, 1), Corner(0, 1, 2, 2), Corner(5, 5, 0, 1)},
         {quadFaces[0]},
         {{0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}}},
        {"two corners within 1e-6: the face is skipped",
         {Corner(0, 0, 0, 0), Corner(1, 0, 1, 0), Corner(1.0000005f, 0.0000005f, 0, 1), Corner(1, 1, 1, 1)},
         {{{0, 1, 2}}},
         {{0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}}},
    };
    // In the third row the uv edges are (1,1) and (2,2), whose determinant 1*2 - 2*1 is 0. In the
    // last row it is 1, so only the nearness of the two positions, 5e-7 apart on each axis, can
    // have the face skipped.
    for (const auto& row : rows) {
        std::vector<VTG> v = row.vertices;
        CalculateTangents(uint32_t(row.faces.size()), uint32_t(v.size()), v.data(), VF_LIGHTED3DTG, row.faces.data());
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(Tangent(v[i]), row.want[i]) << row.what << ", vertex " << i;
    }
}

TEST(Tangents, OtherFormatsAreReportedAndLeftAlone)
{
    ERRORCAPTURE errors;
    // The fill value only has to be recognisable; the comparison at the end shows that no byte was
    // written.
    std::vector<uint8_t> vertices(3 * 32, 0x3C);
    const std::vector<uint8_t> before = vertices;
    const RenderFace face{{0, 1, 2}};
    for (int32_t format : {2, 0, 14, 10, 99}) {
        CalculateTangents(1, 3, vertices.data(), format, &face);
        // Take empties the capture, so each format has to give exactly one message of its own.
        EXPECT_EQ(errors.Take(), std::vector<std::string>{"missing CalculateTangents for vertex format: " +
                                                          std::to_string(format)});
    }
    EXPECT_EQ(vertices, before);
}

// One mesh from the script with the tangents it expects. The vertices stay raw bytes, since their
// stride depends on the format.
struct ORACLEMESH {
    int32_t format = 0;
    uint32_t vertexCount = 0, faceCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<RenderFace> faces;
    std::vector<float> want; // 4 per vertex
};

// Has the Python script write a mesh for the seed and format to a temporary file and cuts that
// into its parts. Returns false when the file cannot be made, the script fails or the size does
// not add up; m may then be partly filled, so callers assert on the result.
bool ReadOracle(int seed, int format, ORACLEMESH& m)
{
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/vossik-tangents-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    // Only the unique name is needed; the script opens the file by its path.
    close(fd);
    const std::string command = std::string("/usr/bin/python3 ") + VOSSIK_SOURCE_DIR +
                                "/tests/render/vertex_oracle.py tangents " + std::to_string(seed) + " " +
                                std::to_string(format) + " " + path;
    const bool ran = testshell::Run(command).code == 0;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks, so a failed run leaves no file behind.
    std::remove(path);
    if (!ran || bytes.size() < 12)
        return false;
    uint32_t head[3];
    std::memcpy(head, bytes.data(), 12);
    m.format = int32_t(head[0]);
    m.vertexCount = head[1];
    m.faceCount = head[2];
    const size_t vbytes = size_t(m.vertexCount) * GetVertexFormatStride(m.format);
    // Three 16-bit indices per face. The memcpy below relies on RenderFace having just this
    // layout.
    const size_t fbytes = size_t(m.faceCount) * 6;
    // Header, vertices, faces, then four floats per vertex. For 24 vertices of stride 48 and 61
    // faces that is 12 + 1152 + 366 + 384 = 1914 bytes. An exact match also keeps the copies below
    // inside the buffer.
    if (bytes.size() != 12 + vbytes + fbytes + size_t(m.vertexCount) * 16)
        return false;
    m.vertices.assign(bytes.begin() + 12, bytes.begin() + 12 + long(vbytes));
    m.faces.resize(m.faceCount);
    std::memcpy(m.faces.data(), bytes.data() + 12 + vbytes, fbytes);
    m.want.resize(size_t(m.vertexCount) * 4);
    std::memcpy(m.want.data(), bytes.data() + 12 + vbytes + fbytes, m.want.size() * 4);
    return true;
}

TEST(Tangents, RandomMeshesAgreeWithTheTextbookFormula)
{
    // The four formats differ in stride, but all have the tangent at byte 24, which the offsets
    // below depend on.
    for (int format : {VF_LIGHTED3DTG, VF_COLORLIGHTED3DTG, VF_LIGHTMAPNORMALCOLORTG, VF_COLORSPECULARLIGHTED3DTG})
        for (int seed : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " seed " << seed);
            ORACLEMESH m;
            ASSERT_TRUE(ReadOracle(seed, format, m));
            ASSERT_EQ(m.format, format);
            const uint32_t stride = GetVertexFormatStride(format);
            const std::vector<uint8_t> before = m.vertices;
            CalculateTangents(m.faceCount, m.vertexCount, m.vertices.data(), format, m.faces.data());
            int referenced = 0;
            for (uint32_t i = 0; i < m.vertexCount; ++i) {
                float t[4];
                std::memcpy(t, m.vertices.data() + size_t(i) * stride + 24, 16);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(t[k], m.want[i * 4 + k], 1e-5) << "vertex " << i << " component " << k;
                // w is a sign, so it has to match exactly, while x, y and z may differ by float
                // rounding.
                ASSERT_EQ(t[3], m.want[i * 4 + 3]) << "vertex " << i;
                referenced += (t[0] != 0 || t[1] != 0 || t[2] != 0) ? 1 : 0;
                // Nothing but the tangent changed.
                const uint8_t* a = m.vertices.data() + size_t(i) * stride;
                const uint8_t* b = before.data() + size_t(i) * stride;
                ASSERT_EQ(std::memcmp(a, b, 24), 0);
                // The tangent takes bytes 24 to 39; this compares the rest of the vertex up to the
                // stride.
                ASSERT_EQ(std::memcmp(a + 40, b + 40, stride - 40), 0);
            }
            // Keeps the test from passing on a mesh whose tangents are nearly all zero on both
            // sides.
            EXPECT_GT(referenced, int(m.vertexCount) / 2);
        }
}

// Vertices are finished four at a time with a scalar tail. The mesh listed backwards after three
// unused vertices moves vertices between blocks and tail (the faces, and so every sum, stay in
// order) and must give the same bits.
TEST(Tangents, VertexOrderChangesNoBit)
{
    ORACLEMESH m;
    ASSERT_TRUE(ReadOracle(3, VF_LIGHTED3DTG, m));
    // Vertex i moves to last - i. With n vertices, vertex 0 goes to slot n + 2 and vertex n - 1 to
    // slot 3, which leaves slots 0 to 2 unused.
    const uint32_t stride = GetVertexFormatStride(VF_LIGHTED3DTG), count = m.vertexCount + 3, last = count - 1;
    ASSERT_NE(count % 4, 0u) << "the moved mesh needs a tail";
    std::vector<uint8_t> moved(size_t(count) * stride, 0);
    for (uint32_t i = 0; i < m.vertexCount; ++i)
        std::memcpy(moved.data() + size_t(last - i) * stride, m.vertices.data() + size_t(i) * stride, stride);
    std::vector<RenderFace> faces = m.faces;
    // Indices get the same mapping as the vertices. The order of faces and of corners within a
    // face stays, and with it the order of the float additions.
    for (RenderFace& f : faces)
        for (uint16_t& i : f.index)
            i = uint16_t(last - i);
    CalculateTangents(m.faceCount, m.vertexCount, m.vertices.data(), VF_LIGHTED3DTG, m.faces.data());
    CalculateTangents(m.faceCount, count, moved.data(), VF_LIGHTED3DTG, faces.data());
    for (uint32_t i = 0; i < m.vertexCount; ++i)
        ASSERT_EQ(std::memcmp(m.vertices.data() + size_t(i) * stride, moved.data() + size_t(last - i) * stride, stride), 0)
            << "vertex " << i;
}

// Faces go four at a time with a single-face tail. A face with one corner three times adds
// nothing, so putting one to three of them first moves every face to another lane, and between
// the four-wide groups and the tail, and must change no bit; the mesh mixes in signed zeros,
// NaNs, infinities and corners closer than 1e-6.
TEST(Tangents, FaceGroupingChangesNoBit)
{
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    const float special[] = {0.0f, -0.0f, NAN, INFINITY, -INFINITY, 1e-7f, 1e30f};
    // 61 faces are fifteen groups of four and one over. Shifts of 1, 2 and 3 make 62, 63 and 64,
    // so the tail has 1, 2, 3 and finally no faces.
    constexpr uint32_t kVertices = 24, kFaces = 61;
    std::vector<VTG> mesh(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i) {
        float* f = &mesh[i].p[0];
        // About one value in four is a small whole number (0, 1 or 2), which makes equal
        // coordinates and zero differences common.
        for (int k = 0; k < 12; ++k)
            f[k] = random() % 4 == 0 ? float(random() % 3) : value(random);
        if (i >= 20) // a few vertices carry the special values
            f[random() % 12] = special[random() % 7];
    }
    mesh[1] = mesh[0];
    mesh[1].p[0] += 5e-7f; // close to vertex 0
    std::vector<RenderFace> faces(kFaces);
    for (RenderFace& f : faces)
        for (uint16_t& i : f.index)
            i = uint16_t(random() % kVertices);
    // Makes sure that at least one face has the two close corners. It sits in the last lane of the
    // first group, and a shift by one moves it to the first lane of the second.
    faces[3] = {{0, 1, 2}};
    std::vector<VTG> want = mesh;
    CalculateTangents(kFaces, kVertices, want.data(), VF_LIGHTED3DTG, faces.data());
    for (uint32_t shift = 1; shift <= 3; ++shift) {
        std::vector<RenderFace> shifted(shift, RenderFace{{7, 7, 7}});
        shifted.insert(shifted.end(), faces.begin(), faces.end());
        std::vector<VTG> got = mesh;
        CalculateTangents(uint32_t(shifted.size()), kVertices, got.data(), VF_LIGHTED3DTG, shifted.data());
        // Compares bytes, because a NaN is unequal to itself under == and the two signed zeros are
        // equal.
        for (uint32_t i = 0; i < kVertices; ++i)
            EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(VTG)), 0) << "shift " << shift << ", vertex " << i;
    }
}

// Over tangents already zero the sums start in place and give the clearing form's bits.
TEST(Tangents, OverZerosGivesTheSameBits)
{
    ORACLEMESH m;
    ASSERT_TRUE(ReadOracle(4, VF_COLORLIGHTED3DTG, m));
    const uint32_t stride = GetVertexFormatStride(VF_COLORLIGHTED3DTG);
    std::vector<uint8_t> zeroed = m.vertices;
    // CalculateTangentsOverZeros adds onto what is there, so its tangents must be zero beforehand;
    // the ordinary call gets the mesh as the script wrote it.
    for (uint32_t i = 0; i < m.vertexCount; ++i)
        std::memset(zeroed.data() + size_t(i) * stride + 24, 0, 16);
    CalculateTangents(m.faceCount, m.vertexCount, m.vertices.data(), VF_COLORLIGHTED3DTG, m.faces.data());
    CalculateTangentsOverZeros(m.faceCount, m.vertexCount, zeroed.data(), VF_COLORLIGHTED3DTG, m.faces.data());
    EXPECT_EQ(zeroed, m.vertices);
}

} // namespace
