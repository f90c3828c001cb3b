// The per-bone decomposition: which slot a triangle goes to, the rewritten vertices, the
// overflow stop, and the boxes around each slot's points.
#include "../core/ErrorCapture.h"

#include "animation/SkinDecomposition.h"
#include "render/device/RenderBuffers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace vossik;

namespace {
using CANDIDATE = SKINDECOMPOSITION::CANDIDATE;

// One 84-byte vertex: position, up to four (weight, slot) influences, a marker colour.
struct Influences {
    // Both arrays start at zero, so an influence a test leaves out has weight 0 and names slot 0.
    // That is how slot 0 can become a candidate without any weight.
    std::array<float, 4> weights{};
    std::array<float, 4> slots{};
};
// Appends one vertex by growing the buffer and copying each field to its byte offset: position at
// 0, weights at 12, slots at 28, colour at 72. The bytes in between stay zero.
void PutVertex(std::vector<uint8_t>& out, VECTOR3 p, const Influences& in)
{
    const size_t at = out.size();
    out.resize(at + SKINDECOMPOSITION::kVertexSize, 0);
    std::memcpy(&out[at], &p, 12);
    std::memcpy(&out[at + 12], in.weights.data(), 16);
    std::memcpy(&out[at + 28], in.slots.data(), 16);
    // Any value other than -1 serves here: the tests expect -1 in the output, so a colour copied
    // through unchanged would show.
    const uint32_t colour = 0x11223344;
    std::memcpy(&out[at + 72], &colour, 4);
}
// The offset counts bytes, not floats. Copying avoids reading a float through a pointer into a
// byte array.
float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    float f;
    std::memcpy(&f, &bytes[at], 4);
    return f;
}

// Bone ids start at 10 so that they differ from slot numbers: slot 2 holds bone 12, and writing
// the id where the slot belongs would fail a comparison.
BONEMODELPART Source(int firstVertex, int firstFace, int faceCount, int bones)
{
    BONEMODELPART part;
    part.firstVertex = firstVertex;
    part.firstFace = firstFace;
    part.faceCount = faceCount;
    part.boneCount = bones;
    for (int b = 0; b < bones; ++b)
        part.boneIds.push_back(10 + b);
    return part;
}
} // namespace

TEST(SkinDecomposition, SlotChoice)
{
    // A candidate reads as slot, weight, corners reached. In the second row slots 1 and 2 both
    // reach three corners and 1.8 beats 1.2. In the last row nobody reaches three, so the smallest
    // weight, 0.5, picks slot 2.
    const struct {
        const char* name;
        std::vector<CANDIDATE> candidates;
        int slot;
    } rows[] = {
        {"one candidate", {{3, 0.2f, 1}}, 3},
        {"heaviest reaching all corners", {{1, 1.2f, 3}, {2, 1.8f, 3}, {0, 0.0f, 1}}, 2},
        {"a heavier one short of a corner loses", {{1, 1.0f, 3}, {2, 2.0f, 2}}, 1},
        {"none reaches three corners: the lightest", {{1, 1.0f, 1}, {2, 0.5f, 2}, {3, 1.5f, 2}}, 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SKINDECOMPOSITION::ChooseSlot(row.candidates), row.slot) << row.name;
    // Reaching equally many corners, the two differ only in weight: 0.1 is below 0.9, so slot 4 is
    // returned although it is listed first and has the higher number.
    EXPECT_EQ(SKINDECOMPOSITION::LightestCandidate({{4, 0.1f, 1}, {2, 0.9f, 1}}), 4);
}

TEST(SkinDecomposition, TrianglesGoWholeToOneSlot)
{
    // In the split row slot 1 gathers 0.4 + 0.4 + 0.5 = 1.3 and slot 3 gathers 0.6 + 0.6 + 0.5 =
    // 1.7, so slot 3 takes the triangle even though the last corner is a tie. In the third row
    // slots 1 to 3 hold one corner each, and slot 0 comes in through the unused zero-weight
    // influences.
    const struct {
        const char* name;
        std::array<Influences, 3> corners;
        int slot;
    } rows[] = {
        {"fully on one bone", {{{{1, 0, 0, 0}, {2, 0, 0, 0}}, {{1, 0, 0, 0}, {2, 0, 0, 0}}, {{1, 0, 0, 0}, {2, 0, 0, 0}}}}, 2},
        {"split, both at every corner: the heavier",
         {{{{0.4f, 0.6f, 0, 0}, {1, 3, 0, 0}}, {{0.4f, 0.6f, 0, 0}, {1, 3, 0, 0}}, {{0.5f, 0.5f, 0, 0}, {1, 3, 0, 0}}}},
         3},
        {"one bone per corner: the lightest candidate, the empty slot 0",
         {{{{1, 0, 0, 0}, {1, 0, 0, 0}}, {{1, 0, 0, 0}, {2, 0, 0, 0}}, {{1, 0, 0, 0}, {3, 0, 0, 0}}}},
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> vertices;
        // The corners land at (0, 0, 1), (1, 1, 1) and (2, 4, 1). They are not on one line, and
        // each has its own x and y, so a swapped corner would be noticed below.
        for (int c = 0; c < 3; ++c)
            PutVertex(vertices, {float(c), float(c * c), 1.0f}, row.corners[size_t(c)]);
        const RenderFace face{{0, 1, 2}};
        SKINDECOMPOSITION decomposition;
        ASSERT_TRUE(decomposition.Build(vertices.data(), 3, &face, 1, {Source(0, 0, 1, 4)}));
        ASSERT_EQ(decomposition.VertexCount(), 3);
        const BONEMODELPART& part = decomposition.Parts()[0];
        // There is one flag per bone of the part, 1 only for the slot that received the triangle.
        // Comparing whole vectors also checks that there are exactly four.
        EXPECT_EQ(part.flags, (std::vector<uint8_t>{uint8_t(row.slot == 0), uint8_t(row.slot == 1), uint8_t(row.slot == 2),
                                                    uint8_t(row.slot == 3)}));
        const std::vector<uint8_t>& out = decomposition.Vertices();
        // Whatever the influences were, each written corner is bound to the chosen slot alone with
        // weight 1, while its position is carried over unchanged.
        for (int c = 0; c < 3; ++c) {
            const size_t at = size_t(c) * 84;
            EXPECT_EQ(FloatAt(out, at), float(c));
            EXPECT_EQ(FloatAt(out, at + 4), float(c * c));
            EXPECT_EQ(std::vector<float>({FloatAt(out, at + 12), FloatAt(out, at + 16), FloatAt(out, at + 20), FloatAt(out, at + 24)}),
                      (std::vector<float>{1, 0, 0, 0}));
            EXPECT_EQ(std::vector<float>({FloatAt(out, at + 28), FloatAt(out, at + 32), FloatAt(out, at + 36), FloatAt(out, at + 40)}),
                      (std::vector<float>{float(row.slot), 0, 0, 0}));
            int32_t colour;
            std::memcpy(&colour, &out[at + 72], 4);
            EXPECT_EQ(colour, -1);
        }
    }
}

TEST(SkinDecomposition, OverflowStopsOnceAndLeavesLaterPartsEmpty)
{
    // 48 triangles, each on its own slot, drawn over and over: the boxes stay small fits.
    std::vector<uint8_t> vertices;
    // Triangle t owns vertices 3t to 3t + 2 and puts full weight on slot t, which leaves no choice
    // of slot and fills all 48.
    for (int t = 0; t < 48; ++t)
        for (int c = 0; c < 3; ++c)
            PutVertex(vertices, {float(c), float(t), 0}, {{1, 0, 0, 0}, {float(t), 0, 0, 0}});
    // The first part's 21,500 faces would need 64,500 vertices, so the stop falls inside that part
    // and the second part's 500 faces are not reached.
    std::vector<RenderFace> faces(22000);
    for (size_t f = 0; f < faces.size(); ++f) {
        // Face 50 repeats triangle 2 and so uses vertices 6, 7 and 8. The largest index is 143,
        // well within 16 bits.
        const uint16_t first = uint16_t(3 * (f % 48));
        faces[f] = RenderFace{{first, uint16_t(first + 1), uint16_t(first + 2)}};
    }
    ERRORCAPTURE errors;
    SKINDECOMPOSITION decomposition;
    // Running out of room is not a failed build: the call still returns true, and Overflowed() is
    // what tells the caller that triangles were dropped.
    ASSERT_TRUE(decomposition.Build(vertices.data(), int(vertices.size() / 84), faces.data(), int(faces.size()),
                                    {Source(0, 0, 21500, 48), Source(0, 21500, 500, 48)}));
    EXPECT_TRUE(decomposition.Overflowed());
    // The first triangle to reach 62,995 is the last one: 20,999 triangles.
    EXPECT_EQ(decomposition.VertexCount(), 62997);
    EXPECT_LE(decomposition.VertexCount(), SKINDECOMPOSITION::kCapacity);
    EXPECT_EQ(decomposition.Parts()[0].vertexCount, 62997);
    EXPECT_EQ(decomposition.Parts()[1].vertexCount, 0);
    // A part after the stop still gets a flag for each of its 48 bones, all zero, so code that
    // indexes flags by slot needs no special case.
    EXPECT_EQ(decomposition.Parts()[1].flags, std::vector<uint8_t>(48, 0));
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{"BONEDMODELMASTER::_AcquirePhysicDecomposition> Overflow, no more vertex space"}));
}

TEST(SkinDecomposition, BadCornersAreSkippedAndNothingLeftIsAFailure)
{
    std::vector<uint8_t> vertices;
    for (int c = 0; c < 3; ++c)
        PutVertex(vertices, {float(c), 0, 0}, {{1, 0, 0, 0}, {0, 0, 0, 0}});
    // With three vertices the valid corners are 0 to 2, so the first face is out of range on any
    // base.
    const RenderFace faces[] = {{{0, 1, 3}}, {{0, 1, 2}}};
    SKINDECOMPOSITION decomposition;
    // Base 1 pushes the second face's corner 2 outside as well.
    EXPECT_FALSE(decomposition.Build(vertices.data(), 3, faces, 2, {Source(1, 0, 2, 1)}));
    EXPECT_EQ(decomposition.VertexCount(), 0);
    // The same object is built again after the failure. The first part drops face 0 and keeps face
    // 1; the second starts at face 1, asks for five faces and gets the one that exists: 3 + 3 = 6
    // vertices.
    ASSERT_TRUE(decomposition.Build(vertices.data(), 3, faces, 2, {Source(0, 0, 2, 1), Source(0, 1, 5, 1)}));
    EXPECT_EQ(decomposition.VertexCount(), 6) << "one face each; the face range stops at the faces";
}

TEST(SkinDecomposition, BoxesHoldTheirSlotsPoints)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    std::vector<uint8_t> vertices;
    const int vertexCount = 300;
    for (int v = 0; v < vertexCount; ++v) {
        // The main slot shifts the point by 4 along x, so slot 2's points centre on x = 8, and z
        // is flattened to within 0.9. Boxes of different slots therefore differ in place and are
        // far from cubes.
        const float slot = float(rng() % 5);
        const float other = float(rng() % 5);
        PutVertex(vertices, {coord(rng) + slot * 4, coord(rng), coord(rng) * 0.3f}, {{0.7f, 0.3f, 0, 0}, {slot, other, 0, 0}});
    }
    // Indices stay below 150, so the first part reads vertices 0 to 149 and the second, based at
    // 150, reads 150 to 299. No face is lost to a bad corner.
    std::vector<RenderFace> faces(400);
    for (RenderFace& f : faces)
        for (uint16_t& i : f.index)
            i = uint16_t(rng() % 150);
    SKINDECOMPOSITION decomposition;
    ASSERT_TRUE(decomposition.Build(vertices.data(), vertexCount, faces.data(), 400, {Source(0, 0, 200, 5), Source(150, 200, 200, 5)}));
    int boxes = 0;
    const std::vector<uint8_t>& out = decomposition.Vertices();
    for (const BONEMODELPART& part : decomposition.Parts())
        for (size_t slot = 0; slot < 5; ++slot) {
            OOBOX3 box = part.boxes[slot];
            VECTOR3 axes[3];
            box.GetAxes(axes);
            int points = 0;
            for (int v = part.firstVertex; v < part.firstVertex + part.vertexCount; ++v) {
                // Exact comparison is fine because slots are small whole numbers, which a float
                // holds exactly.
                if (FloatAt(out, size_t(v) * 84 + 28) != float(slot))
                    continue;
                VECTOR3 p;
                std::memcpy(&p, &out[size_t(v) * 84], 12);
                // A point is inside when its offset from the centre, projected on each box axis,
                // is at most half the size along that axis. The small slack absorbs rounding.
                const VECTOR3 d = p - box.Centre();
                const float half[3] = {box.Size().x / 2, box.Size().y / 2, box.Size().z / 2};
                for (int a = 0; a < 3; ++a)
                    EXPECT_LE(std::fabs(VECTOR3::Dot(d, axes[a])), half[a] + 1e-4f) << "slot " << slot << " vertex " << v;
                ++points;
            }
            EXPECT_EQ(points > 0, part.flags[slot] == 1);
            // Two parts of five slots give at most ten filled boxes. Requiring eight keeps the
            // test from passing on nearly empty output.
            boxes += points >= 3;
        }
    EXPECT_GE(boxes, 8);
}

TEST(SkinDecomposition, RandomGeometryStaysInsideItsScratch)
{
    // Slots anywhere (negative, past the bones, NaN), weights of any sign, faces past the
    // vertices: every written vertex names a slot of its part and the output keeps its room.
    std::mt19937 rng(11);
    // Floored, this range gives slots from -3 to 8 while a part has one to six bones, so slots
    // fall outside on both sides.
    std::uniform_real_distribution<float> any(-3.0f, 9.0f);
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> vertices;
        const int vertexCount = 50 + int(rng() % 200);
        for (int v = 0; v < vertexCount; ++v) {
            Influences in;
            for (int k = 0; k < 4; ++k) {
                in.weights[size_t(k)] = any(rng);
                in.slots[size_t(k)] = rng() % 17 == 0 ? std::nanf("") : std::floor(any(rng));
            }
            PutVertex(vertices, {any(rng), any(rng), any(rng)}, in);
        }
        std::vector<RenderFace> faces(500 + rng() % 3500);
        for (RenderFace& f : faces)
            for (uint16_t& i : f.index)
                i = uint16_t(rng() % uint32_t(vertexCount + 5));
        std::vector<BONEMODELPART> sources;
        // Face ranges may run past the face list and bases may push corners past the vertices. The
        // order in which the arguments are evaluated is not fixed, so compilers may build
        // different parts; the checks below do not depend on it.
        for (int p = 0; p < 4; ++p)
            sources.push_back(Source(int(rng() % 10), int(rng() % faces.size()), int(rng() % 4000), 1 + int(rng() % 6)));
        SKINDECOMPOSITION decomposition;
        // The result is ignored on purpose: a round may leave no usable triangle, and the
        // conditions below must hold either way.
        decomposition.Build(vertices.data(), vertexCount, faces.data(), int(faces.size()), sources);
        ASSERT_LE(decomposition.VertexCount(), SKINDECOMPOSITION::kCapacity);
        const std::vector<uint8_t>& out = decomposition.Vertices();
        for (const BONEMODELPART& part : decomposition.Parts())
            for (int v = part.firstVertex; v < part.firstVertex + part.vertexCount; ++v) {
                const float slot = FloatAt(out, size_t(v) * 84 + 28);
                // A NaN slot fails the first comparison, so it stops here before being converted
                // to an index on the next line.
                ASSERT_TRUE(slot >= 0.0f && slot < float(part.boneIds.size())) << slot;
                ASSERT_EQ(part.flags[size_t(slot)], 1);
            }
    }
}
