/*
 * Saves meshes through the library with the flags that select the big-endian variant, then checks
 * the written file from outside the library. A mesh is either loaded from test data or built by a
 * helper, saved under a .kmf name, and found beside it as .kmfw. A separate Python script turns
 * that file into text lines, which the tests filter by prefix and compare, and a few fields are
 * also read straight from the bytes. Further cases give the saver meshes it must refuse, and check
 * the error it sets and mostly that no file is left behind.
 */
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/io/SkelDump.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/io/SkelSaver.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {
// The variant as the independent Python reader sees it.
std::string ParseVariant(const std::string& path, bool header)
{
    // The header argument must match how the file was saved: flags 0x18 write a header, 0x8 alone
    // does not. The script's error stream is merged into the output so that a failure message
    // shows why it failed.
    std::string output;
    const int rc = RunCommand("python3 " VOSSIK_SOURCE_DIR "/tools/skel/kmfw_dump.py " + path + (header ? " --header" : "")
                                  + " 2>&1",
                              output);
    EXPECT_EQ(rc, 0) << output;
    return output;
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a plain starts-with test.
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    }
    return out;
}

// The first texture coordinate repeats every five vertices and the second is the set number, so a
// submesh of five or more vertices has five distinct pairs per set. The caller hands the returned
// submesh to a mesh, which then owns it.
SkelCoreSubmesh* Submesh(int vertices, int faces, int sets, float uvBase = 0)
{
    auto* s = new SkelCoreSubmesh;
    EXPECT_TRUE(s->Reserve(vertices, sets, faces, 0));
    for (int v = 0; v < vertices; ++v) {
        auto& vx = s->GetVectorVertex()[v];
        vx.position = {float(v), 0.5f, -1.0f};
        vx.normal = {0, 0, 1};
        for (int m = 0; m < sets; ++m)
            s->SetTextureCoordinate(v, m, {uvBase + float(v % 5), float(m)});
    }
    for (int f = 0; f < faces; ++f) {
        SkelCoreSubmesh::Face face;
        // Wrapping by the vertex count keeps every corner valid however many faces are asked for.
        face.vertexId[0] = uint16_t(f % vertices);
        face.vertexId[1] = uint16_t((f + 1) % vertices);
        face.vertexId[2] = uint16_t((f + 2) % vertices);
        s->SetFace(f, face);
    }
    return s;
}

// Floats go through the dump's own formatting, so the expected lines can be compared with the
// script's output as text.
std::string G(float v) { return SkelDump::Float(v); }
} // namespace

TEST(SkelBigEndian, FixtureMeshEveryFieldAsHeld)
{
    const std::string dir = TestDir("kmfw-fixture");
    std::unique_ptr<SkelCoreMesh> mesh(SkelLoader::LoadCoreMesh(DataPath("mesh_1010_f0.kmf")));
    ASSERT_TRUE(mesh);
    // 0x18 is the 24 that the expected header line shows.
    ASSERT_TRUE(SkelSaver::SaveCoreMesh(dir + "/m.kmf", mesh.get(), 0x18));
    // A successful save stores the name the caller gave, not the .kmfw name of the file written.
    EXPECT_EQ(mesh->GetFilename(), dir + "/m.kmf");
    const std::string parsed = ParseVariant(dir + "/m.kmfw", true);

    std::string expected = "header magic KMFw version 1010 flags 24\n";
    // Numbers vertices straight through all submeshes, as the pooled arrays of the file do.
    int total = 0;
    std::vector<std::string> positions, normals, influences;
    std::vector<std::pair<float, float>> unique;
    // Indexed by submesh, then set, then vertex; the value is the position of that vertex's pair
    // in unique.
    std::vector<std::vector<std::vector<int>>> tcIndex;
    for (const SkelCoreSubmesh* s : mesh->GetVectorCoreSubmesh()) {
        for (const auto& v : s->GetVectorVertex()) {
            positions.push_back("position " + std::to_string(total) + " " + G(v.position.x) + " " + G(v.position.y) + " " + G(v.position.z));
            normals.push_back("normal " + std::to_string(total) + " " + G(v.normal.x) + " " + G(v.normal.y) + " " + G(v.normal.z));
            std::string inf = "influences " + std::to_string(total) + " " + std::to_string(v.vectorInfluence.size());
            for (const auto& i : v.vectorInfluence)
                inf += " " + std::to_string(i.boneId) + ":" + G(i.weight);
            influences.push_back(inf);
            ++total;
        }
        tcIndex.emplace_back();
        for (const auto& set : s->GetVectorVectorTextureCoordinate()) {
            tcIndex.back().emplace_back();
            for (const auto& tc : set) {
                auto it = std::find(unique.begin(), unique.end(), std::make_pair(tc.u, tc.v));
                // The index has to be taken before the pair is appended, because emplace_back can
                // invalidate the iterator. For a new pair it equals the current size, which is the
                // place the pair is about to get.
                tcIndex.back().back().push_back(int(it - unique.begin()));
                if (it == unique.end())
                    unique.emplace_back(tc.u, tc.v);
            }
        }
    }
    expected += "submeshes 2 vertices " + std::to_string(total) + " sets 2 unique " + std::to_string(unique.size()) + "\n";
    for (const auto& l : positions)
        expected += l + "\n";
    for (const auto& l : normals)
        expected += l + "\n";
    for (size_t i = 0; i < unique.size(); ++i)
        expected += "texcoord " + std::to_string(i) + " " + G(unique[i].first) + " " + G(unique[i].second) + "\n";
    for (const auto& l : influences)
        expected += l + "\n";
    // Only the leading part of the output is compared whole; the index lists after it are checked
    // below.
    EXPECT_EQ(parsed.substr(0, expected.size()), expected);

    // Lists: corners in the order first, third, second, pooled indices.
    const auto lists = Lines(parsed, "A list ");
    ASSERT_EQ(lists.size(), 2u);
    const auto& s0 = *mesh->GetCoreSubmesh(0);
    const auto& f0 = s0.GetVectorFace()[0];
    const int c[3] = {f0.vertexId[0], f0.vertexId[2], f0.vertexId[1]};
    std::string firstCorners;
    // A corner is written as position, normal, then one texture index per set. Position and normal
    // share the vertex number, so k appears twice.
    for (int k : c)
        firstCorners += std::to_string(k) + "," + std::to_string(k) + "," + std::to_string(tcIndex[0][0][k]) + ","
                        + std::to_string(tcIndex[0][1][k]) + " ";
    EXPECT_NE(lists[0].find(": " + firstCorners), std::string::npos) << lists[0];
    EXPECT_EQ(Lines(parsed, "B list ").size(), 2u);
    // Submesh 1's vertices follow submesh 0's four.
    EXPECT_NE(lists[1].find(": 4,4,"), std::string::npos) << lists[1];
}

TEST(SkelBigEndian, IndexWidthsPaddingHeadersAndSharing)
{
    const std::string dir = TestDir("kmfw-layout");
    {
        SkelCoreMesh mesh;
        mesh.AddCoreSubmesh(Submesh(3, 1, 1));
        ASSERT_TRUE(SkelSaver::SaveCoreMesh(dir + "/one.kmf", &mesh, 0x18));
        const std::string parsed = ParseVariant(dir + "/one.kmfw", true);
        const auto a = Lines(parsed, "A list 0");
        ASSERT_EQ(a.size(), 1u);
        // Three corners of three one-byte indices take 9 bytes and the list has 3 more, giving 12,
        // padded to 32. List B has one index per corner, so it is 3 + 3 = 6 bytes with the same
        // padding.
        EXPECT_NE(a[0].find("command 0x90 corners 3 length 12 padded 32: 0,0,0 2,2,2 1,1,1"), std::string::npos) << a[0];
        const auto b = Lines(parsed, "B list 0");
        ASSERT_EQ(b.size(), 1u);
        EXPECT_NE(b[0].find("corners 3 length 6 padded 32: 0 2 1"), std::string::npos) << b[0];
        EXPECT_EQ(Lines(parsed, "A offsets")[0], "A offsets 0 32");

        // Flag 0x8 alone: the count comes first and there is no set B.
        ASSERT_TRUE(SkelSaver::SaveCoreMesh(dir + "/plain.kmf", &mesh, 0x8));
        const std::string plain = ParseVariant(dir + "/plain.kmfw", false);
        EXPECT_EQ(Lines(plain, "submeshes 1 vertices 3").size(), 1u);
        EXPECT_TRUE(Lines(plain, "B ").empty());
        const auto bytes = ReadFileBytes(dir + "/plain.kmfw");
        EXPECT_EQ(vossik::LoadBE32(bytes.data()), 1u);
        // With the header, the submesh count that opened the plain file moves to byte 12, behind
        // the magic, version and flags.
        const auto headed = ReadFileBytes(dir + "/one.kmfw");
        EXPECT_EQ(std::string(headed.begin(), headed.begin() + 4), "KMFw");
        EXPECT_EQ(vossik::LoadBE32(&headed[4]), 1010u);
        EXPECT_EQ(vossik::LoadBE32(&headed[8]), 0x18u);
        EXPECT_EQ(vossik::LoadBE32(&headed[12]), 1u);
    }
    // The index width follows the pooled total, not a single submesh: 254 vertices use one byte
    // and 255 use two. The second submesh has only 10 vertices, so a per-submesh choice would fail
    // here.
    for (int n : {254, 255}) {
        SkelCoreMesh mesh;
        mesh.AddCoreSubmesh(Submesh(n - 10, 2, 1));
        mesh.AddCoreSubmesh(Submesh(10, 1, 1));
        ASSERT_TRUE(SkelSaver::SaveCoreMesh(dir + "/wide.kmf", &mesh, 0x8));
        const std::string parsed = ParseVariant(dir + "/wide.kmfw", false);
        EXPECT_EQ(Lines(parsed, "index bytes vertex " + std::string(n < 255 ? "1" : "2")).size(), 1u) << n;
    }
    {
        // Equal (u, v) pairs share one entry across sets and submeshes.
        SkelCoreMesh mesh;
        // Five u values in two sets make 10 pairs. The second submesh repeats them, so the pool
        // stays at 10.
        mesh.AddCoreSubmesh(Submesh(5, 1, 2));
        mesh.AddCoreSubmesh(Submesh(5, 1, 2));
        ASSERT_TRUE(SkelSaver::SaveCoreMesh(dir + "/shared.kmf", &mesh, 0x8));
        EXPECT_EQ(Lines(ParseVariant(dir + "/shared.kmfw", false), "submeshes 2 vertices 10 sets 2 unique 10").size(), 1u);
    }
}

TEST(SkelBigEndian, RefusedMeshes)
{
    const std::string dir = TestDir("kmfw-refused");
    {
        SkelCoreMesh mesh;
        // The submeshes have one and two texture sets, and a mesh must have the same number
        // throughout to be saved.
        mesh.AddCoreSubmesh(Submesh(3, 1, 1));
        mesh.AddCoreSubmesh(Submesh(3, 1, 2));
        // Reported through the library's error, nothing on standard output, no file left.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(SkelSaver::SaveCoreMesh(dir + "/sets.kmf", &mesh, 0x8));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ExpectError(SkelError::SKELERR_INTERNAL, "saver", dir + "/sets.kmfw");
        EXPECT_FALSE(std::filesystem::exists(dir + "/sets.kmfw"));
        // A refused save must not touch the mesh's stored name.
        EXPECT_EQ(mesh.GetFilename(), "");
    }
    // Pooled vertex indices are at most 16 bits: 65,536 vertices fit, one more would be cut.
    for (int total : {65536, 65537}) {
        SkelCoreMesh mesh;
        // 40000 + 25536 = 65536. Each submesh fits in 16 bits by itself, so only a check of the
        // sum can refuse 65537.
        mesh.AddCoreSubmesh(Submesh(40000, 1, 1));
        SkelCoreSubmesh* last = Submesh(total - 40000, 1, 1);
        // Points one corner at the last vertex, local 25535, which is pooled 40000 + 25535 =
        // 65535, the largest 16-bit value. In the refused case it would be 65536.
        last->GetVectorFace()[0].vertexId[2] = uint16_t(total - 40000 - 1);
        mesh.AddCoreSubmesh(last);
        const std::string name = dir + "/big" + std::to_string(total) + ".kmf";
        EXPECT_EQ(SkelSaver::SaveCoreMesh(name, &mesh, 0x8), total == 65536) << total;
        if (total > 65536) {
            ExpectError(SkelError::SKELERR_INTERNAL, "saver", name + "w");
            EXPECT_FALSE(std::filesystem::exists(name + "w"));
        } else {
            // The last corner of list A names vertex 65535 in its two bytes.
            const auto bytes = ReadFileBytes(name + "w");
            ASSERT_GT(bytes.size(), 4u);
            // Without a header the first word is the submesh count and the second the pooled
            // vertex count.
            EXPECT_EQ(vossik::LoadBE32(&bytes[4]), 65536u);
        }
    }
    {
        SkelCoreMesh mesh;
        SkelCoreSubmesh* s = Submesh(3, 1, 1);
        // Vertex 3 does not exist in a submesh of three, but pooled it would name the first vertex
        // of the next submesh. The check therefore has to be made per submesh, before indices are
        // pooled.
        s->GetVectorFace()[0].vertexId[2] = 3;
        mesh.AddCoreSubmesh(s);
        mesh.AddCoreSubmesh(Submesh(3, 1, 1));
        EXPECT_FALSE(SkelSaver::SaveCoreMesh(dir + "/face.kmf", &mesh, 0x8));
        ExpectError(SkelError::SKELERR_INTERNAL, "saver", dir + "/face.kmfw");
        EXPECT_FALSE(std::filesystem::exists(dir + "/face.kmfw"));
    }
    {
        SkelCoreMesh mesh;
        // 21846 faces have 65538 corners, more than an unsigned 16-bit count holds; 21845 faces
        // would give exactly 65535.
        mesh.AddCoreSubmesh(Submesh(3, 21846, 0));
        EXPECT_FALSE(SkelSaver::SaveCoreMesh(dir + "/many.kmf", &mesh, 0x8));
        ExpectError(SkelError::SKELERR_INTERNAL, "saver", dir + "/many.kmfw");
    }
    // The meshes lived in inner scopes, so by now they and the submeshes handed to them must be
    // gone.
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}
