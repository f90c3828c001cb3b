// Collision meshes: loading and its messages, corrupt files, and the segment, sphere and
// capsule queries against brute force over every face.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BruteForce.h"
#include "CollisionTestSetup.h"
#include "MeshTestUtil.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/Resources.h"
#include "collision/Capsule3.h"
#include "collision/CollisionMeshManager.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "math/Matrix4.h"
#include "math/Sphere.h"

using namespace vossik;
using namespace vossik::test;

namespace {

using CollisionMesh = MESHFOLDERTEST;

// The one message that goes with a successful load. LoadCases pairs it with a root node that
// claims children but carries partition value 3.
const char* kNoPartition =
    "COLLISIONMESHMASTER::SetOctreeNodeData - Error, marked as it got children, but got no partition!";

// One horizontal triangle at height y, large enough for the segment probes.
QCOMESH Floor(float y, float half = 100.0f)
{
    // With the default half of 100 the corners in x and z are (-100, -100), (300, -100) and (-100,
    // 300). The long side runs along x + z = 200, so the whole square from -100 to 100 is covered
    // and probes near the origin stay clear of the edges.
    QCOMESH m;
    m.vertices = {{-half, y, -half}, {3 * half, y, -half}, {-half, y, 3 * half}};
    m.faces = {{{0, 1, 2}, 0}};
    return m;
}

// The header's face count f is passed apart from the faces, so a case can make the two disagree. A
// negative a stands for the vertex count, so a header with a negative third count has to be
// written by hand, as the "negative A" case does.
std::vector<uint8_t> SingleNode(const std::vector<VECTOR3>& vertices, int16_t f, const std::vector<QCOFACE>& faces,
                                int16_t a = -1)
{
    BYTEWRITER w;
    PutHeader(w, {}, int16_t(vertices.size()), f, a >= 0 ? a : int16_t(vertices.size()), false, false);
    for (const VECTOR3& v : vertices) PutVector(w, v);
    PutNode(w, int16_t(faces.size()), 3, false, 0, VECTOR3(-10, -10, -10), VECTOR3(10, 10, 10));
    for (const QCOFACE& face : faces) PutFace(w, face, false);
    return w.Bytes();
}

// Scales first, then rotates, then moves. ToLocal undoes these steps in reverse order, so a change
// here needs its mirror there, or the brute-force comparison checks the wrong points.
VECTOR3 ToWorld(const COLLISIONMESHRESOURCE& r, const VECTOR3& local)
{
    MATRIX4 m;
    m.FromQuaternion(r.GetRotation());
    const VECTOR3& s = r.GetScale();
    VECTOR3 w;
    MATRIX4::TransformPoint(w, VECTOR3(local.x * s.x, local.y * s.y, local.z * s.z), m);
    return w + r.GetPosition();
}

// The transpose of a pure rotation matrix is its inverse, which is why the scale stays out of the
// matrix and is divided out last. No scale component may be zero. With scale 2, position 10 and no
// rotation, world x 16 gives (16 - 10) / 2 = 3.
VECTOR3 ToLocal(const COLLISIONMESHRESOURCE& r, const VECTOR3& p)
{
    MATRIX4 m, t;
    m.FromQuaternion(r.GetRotation());
    MATRIX4::GetTranspose(m, t);
    VECTOR3 l;
    MATRIX4::TransformPoint(l, p - r.GetPosition(), t);
    return VECTOR3(l.x / r.GetScale().x, l.y / r.GetScale().y, l.z / r.GetScale().z);
}

// Loading and reporting are independent: the partition case loads and still reports. LoadMessages
// expects exactly one line when message is set and none when it is empty.
struct LOADCASE {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
    std::string message; // "" for none
};

std::vector<LOADCASE> LoadCases()
{
    const std::vector<VECTOR3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // The path has to match the file that LoadMessages writes, qco/case.qco below data/art.
    const std::string corrupt = "Corrupt collision mesh: data/art/qco/case.qco";
    std::vector<LOADCASE> cases;
    cases.push_back({"valid", SingleNode(tri, 1, {{{0, 1, 2}, 0}}), true, ""});
    // Without a single byte the first read already fails, so the version message is expected and
    // not the general corrupt one.
    cases.push_back({"empty file", {}, false, "Could not load render vertex model version"});
    {
        BYTEWRITER w;
        w.WriteU8(1);
        w.WriteU8(1);
        // Announces three materials, but only 32 bytes of name data follow before the file ends.
        w.WriteU8(3);
        w.WriteBytes(std::string(32, 'a').data(), 32);
        cases.push_back({"missing material names", w.Bytes(), false, "Could not read all material info"});
    }
    {
        BYTEWRITER w;
        w.WriteU8(1);
        w.WriteU8(1);
        // Stored as byte 254, which is -2 when read as a signed byte.
        w.WriteU8(uint8_t(-2));
        cases.push_back({"negative material count", w.Bytes(), false, corrupt});
    }
    // The counts are written as signed 16-bit values, so 32768 wraps to -32768 and 40000 to
    // -25536. These expect the limit message, unlike the negative third count below, which counts
    // as corrupt.
    for (auto [v, f] : {std::pair<int, int>{32768, 1}, {3, 40000}}) {
        BYTEWRITER w;
        PutHeader(w, {}, int16_t(v), int16_t(f), 3, false, false);
        cases.push_back({"V or F past 32767", w.Bytes(), false, "QCO reached limit of vertex or faces"});
    }
    {
        auto bytes = SingleNode(tri, 1, {{{0, 1, 2}, 0}});
        // The cut is made by record size, so both numbers must follow any change in what PutNode
        // and PutFace write.
        bytes.resize(bytes.size() - 31 - 6); // the node record and face gone: ends after the vertices
        cases.push_back({"truncated after the vertices", bytes, false, corrupt});
    }
    // Three vertices allow indices 0 to 2, so 3 is the first value out of range.
    cases.push_back({"index equal to A", SingleNode(tri, 1, {{{0, 1, 3}, 0}}), false, corrupt});
    // The node lists two faces while the header announces one, so storage sized from the header
    // would be too small.
    cases.push_back({"faces over F", SingleNode(tri, 1, {{{0, 1, 2}, 0}, {{0, 2, 1}, 0}}), false, corrupt});
    {
        BYTEWRITER w;
        PutHeader(w, {}, 3, 0, -3, false, false);
        cases.push_back({"negative A", w.Bytes(), false, corrupt});
    }
    {
        BYTEWRITER w;
        PutHeader(w, {}, 3, 1, 3, false, false);
        for (const VECTOR3& v : tri) PutVector(w, v);
        PutNode(w, -1, 3, false, 0, VECTOR3(), VECTOR3());
        cases.push_back({"negative node face count", w.Bytes(), false, corrupt});
    }
    {
        // Each node has children: child 0 continues the chain, never reaching child 1.
        BYTEWRITER w;
        PutHeader(w, {}, 3, 0, 3, false, false);
        for (const VECTOR3& v : tri) PutVector(w, v);
        // Each record nests one level deeper than the last. A loader that recursed without a bound
        // could run out of stack here; the case wants an ordinary corrupt-file failure instead.
        for (int i = 0; i < 10000; ++i) PutNode(w, 0, 1, true, 0, VECTOR3(), VECTOR3());
        cases.push_back({"10,000-deep chain", w.Bytes(), false, corrupt});
    }
    {
        BYTEWRITER w;
        PutHeader(w, {}, 3, 1, 3, false, false);
        for (const VECTOR3& v : tri) PutVector(w, v);
        // The 3 is the "no partition" value that leaf nodes use, here with the children flag set.
        // No child records follow, yet the load is expected to succeed, so the loader must not go
        // on to read them.
        PutNode(w, 1, 3, true, 0, VECTOR3(0, 0, 0), VECTOR3(1, 0, 1));
        PutFace(w, {{0, 1, 2}, 0}, false);
        cases.push_back({"children without a partition", w.Bytes(), true, kNoPartition});
    }
    return cases;
}

} // namespace

// Each case overwrites the same file and gets a new master, so nothing carries over from one case
// to the next in memory.
TEST_F(CollisionMesh, LoadMessages)
{
    for (const LOADCASE& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        WriteArt("qco/case.qco", c.bytes);
        COLLISIONMESHMASTER master("case");
        // Declared after the master, so it is destroyed first and removes its hook before the
        // master's destructor runs.
        REPORTS reports;
        EXPECT_EQ(master.LoadCollisionMesh("qco/case.qco"), c.loads);
        EXPECT_EQ(master.IsLoaded(), c.loads);
        if (c.message.empty()) {
            EXPECT_TRUE(reports.lines.empty());
        } else {
            // ASSERT and not EXPECT, because the next line indexes the list. It ends the whole
            // test, so the cases after a wrong count do not run.
            ASSERT_EQ(reports.lines.size(), 1u);
            EXPECT_EQ(reports.lines[0], c.message);
        }
        if (!c.loads) {
            EXPECT_EQ(master.GetFaceCount(), 0);
            // Nothing of the failed load stays behind: a good file loads next.
            WriteArt("qco/good.qco", SingleNode({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, 1, {{{0, 1, 2}, 0}}));
            // This is the same master as before: had the failed load left it marked as loaded, the
            // call would be refused as a repeated load.
            EXPECT_TRUE(master.LoadCollisionMesh("qco/good.qco"));
        }
    }
}

TEST_F(CollisionMesh, MissingShortAndRepeatedLoads)
{
    COLLISIONMESHMASTER master("floor");
    REPORTS reports;
    // A two-character name is refused without a report, whereas a longer name with no file behind
    // it reports the full path that was tried.
    EXPECT_FALSE(master.LoadCollisionMesh("ab"));
    EXPECT_TRUE(reports.lines.empty());
    EXPECT_FALSE(master.LoadCollisionMesh("qco/missing.qco"));
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_EQ(reports.lines[0], "Could not load:data/art/qco/missing.qco");

    WriteArt("qco/floor.qco", QCOWRITER::Write(Floor(0)));
    EXPECT_TRUE(master.LoadCollisionMesh("qco/floor.qco"));
    // A second load does not replace the mesh. It returns false, names the master in its report
    // and leaves the counts at 3 and 1 until the mesh is unloaded.
    EXPECT_FALSE(master.LoadCollisionMesh("qco/floor.qco"));
    ASSERT_EQ(reports.lines.size(), 2u);
    EXPECT_EQ(reports.lines[1], "CollisionMesh already loaded: floor");
    EXPECT_EQ(master.GetVertexCount(), 3);
    EXPECT_EQ(master.GetFaceCount(), 1);
    EXPECT_TRUE(master.UnloadCollisionMesh());
    EXPECT_FALSE(master.IsLoaded());
    EXPECT_EQ(master.GetVertexCount(), 0);
}

TEST_F(CollisionMesh, OptionalBlocksLoadTheSameMesh)
{
    // The 6 by 5 grid has 7 * 6 = 42 vertices and 60 faces. The 20 scattered triangles add 60
    // vertices and 20 faces, so every variant has 102 vertices and 80 faces.
    const QCOMESH base = MakeMesh(6, 5, 20, 10.0f, 3);
    std::vector<float> firstVertices;
    std::vector<uint16_t> firstIndices;
    // Three bits choose the optional blocks: 1 for material names, 2 for face materials, 4 for
    // normals. Variant 5 is 4 + 1, so names and normals without face materials. Variant 0 supplies
    // the reference arrays and has to run first.
    for (int variant = 0; variant < 8; ++variant) {
        SCOPED_TRACE(variant);
        QCOMESH mesh = base;
        if (variant & 1) mesh.materials = {"stone", "wood", "metal"};
        mesh.faceMaterials = (variant & 2) != 0;
        mesh.vertexNormals = (variant & 4) != 0;
        WriteArt("qco/v.qco", QCOWRITER::Write(mesh));
        COLLISIONMESHMASTER master("v");
        ASSERT_TRUE(master.LoadCollisionMesh("qco/v.qco"));
        EXPECT_EQ(master.GetMaterialCount(), (variant & 1) ? 3 : 0);
        if (variant & 1) {
            EXPECT_STREQ(master.GetMaterialNames()[1].data(), "wood");
        }
        EXPECT_EQ(master.FacesCarryMaterials(), (variant & 2) != 0);
        std::vector<float> vertices(master.Vertices(), master.Vertices() + master.VertexFloatCount());
        std::vector<uint16_t> indices(master.FaceIndices(), master.FaceIndices() + 3 * master.GetFaceCount());
        if (variant == 0) {
            firstVertices = vertices;
            firstIndices = indices;
            // Three floats per vertex, 306 here, so the array holds positions alone even when the
            // file carries normals.
            ASSERT_EQ(vertices.size(), 3 * base.vertices.size());
        } else {
            EXPECT_EQ(vertices, firstVertices);
            EXPECT_EQ(indices, firstIndices);
        }
        if (variant & 2) {
            // Face materials follow the file's face order.
            std::vector<int> order;
            // Written again just to fill order, which gives the index in mesh.faces for each face
            // of the file. This relies on the writer giving the same order for the same mesh.
            QCOWRITER::Write(mesh, &order);
            for (size_t f = 0; f < order.size(); ++f)
                ASSERT_EQ(master.FaceMaterials()[f], base.faces[size_t(order[f])].material);
        }
    }
}

// Fixtures from the Python writer, with and without the optional blocks, load the same mesh.
TEST_F(CollisionMesh, PythonFixturesLoadTheSameVertices)
{
    // The shell's exit code decides: anything but 0 skips the test instead of failing it.
    if (std::system("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "python3 not found";
    const std::string script = std::string(VOSSIK_SOURCE_DIR) + "/tools/collision/make_qco.py";
    const char* variants[] = {"", "--materials --face-materials --normals"};
    std::vector<float> first;
    for (const char* options : variants) {
        SCOPED_TRACE(options);
        // The script writes the file itself, so WriteArt is not there to create the folder.
        std::filesystem::create_directories(root / "data/art/qco");
        const std::string out = (root / "data/art/qco/py.qco").string();
        ASSERT_EQ(std::system(("python3 " + script + " " + out + " --grid 5 " + options).c_str()), 0);
        COLLISIONMESHMASTER master("py");
        REPORTS reports;
        ASSERT_TRUE(master.LoadCollisionMesh("qco/py.qco"));
        EXPECT_TRUE(reports.lines.empty());
        // A grid of 5 by 5 quads has 6 * 6 = 36 vertices and 5 * 5 * 2 = 50 faces.
        EXPECT_EQ(master.GetVertexCount(), 36);
        EXPECT_EQ(master.GetFaceCount(), 50);
        const std::vector<float> vertices(master.Vertices(), master.Vertices() + master.VertexFloatCount());
        // The first pass compares its vertices with themselves; the check has force from the
        // second pass on.
        if (first.empty()) first = vertices;
        EXPECT_EQ(vertices, first);
        COLLISIONMESHRESOURCE mesh(&master);
        VECTOR3 point, normal;
        float distance = 0;
        int face = -1;
        // A vertical probe through the grid shows that the fixture's tree can be walked, not just
        // that its arrays match.
        EXPECT_TRUE(mesh.CollideSegment(VECTOR3(3.3f, 5, 1.2f), VECTOR3(3.3f, -5, 1.2f), point, normal, &distance,
                                        face, 0));
    }
}

TEST_F(CollisionMesh, FitsTheBoxAndKeepsTheMeshOnRename)
{
    WriteArt("qco/a.qco", QCOWRITER::Write(MakeMesh(4, 4, 0, 8.0f, 5)));
    WriteArt("qco/b.qco", QCOWRITER::Write(Floor(0)));
    COLLISIONMESHMASTER master("a");
    master.SetBoundingBoxMode(kBoxDetectInGame);
    master.SetFileName("qco/a.qco");
    // Read after SetFileName and before the load, so the step of one checked below belongs to the
    // load alone.
    const int revision = master.BoxRevision();
    ASSERT_TRUE(master.LoadCollisionMesh(master.GetFileName().CStr()));
    const COLLISIONMESHNODE* root = master.Tree()->root;
    // In this mode the load takes the box from the root node unchanged, hence the exact
    // comparison.
    EXPECT_EQ(master.GetBoundingBoxMin(), root->min);
    EXPECT_EQ(master.GetBoundingBoxMax(), root->max);
    EXPECT_EQ(master.LocalBox().corners[5], root->max);
    EXPECT_EQ(master.BoxRevision(), revision + 1);
    EXPECT_NEAR(root->max.x, 8.0f, 1e-6f);

    REPORTS reports;
    // A new file name renames a loaded master at once, and the report already shows that name, but
    // the old mesh with its 4 * 4 * 2 = 32 faces stays. Replacing it takes an explicit unload and
    // then a load.
    master.SetFileName("qco/b.qco");
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_EQ(reports.lines[0], "CollisionMesh already loaded: qco/b.qco");
    EXPECT_STREQ(master.ShortName(), "qco/b.qco");
    EXPECT_EQ(master.GetFaceCount(), 32); // still the old mesh
    master.UnloadCollisionMesh();
    ASSERT_TRUE(master.LoadCollisionMesh(master.GetFileName().CStr()));
    EXPECT_EQ(master.GetFaceCount(), 1);

    // Manually: the box stays as set.
    COLLISIONMESHMASTER manual("m");
    manual.SetBoundingBoxMode(kBoxManually);
    ASSERT_TRUE(manual.LoadCollisionMesh("qco/a.qco"));
    // The test sets no box, so 0.5 is the value a new master starts with.
    EXPECT_EQ(manual.GetBoundingBoxMax(), VECTOR3(0.5f, 0.5f, 0.5f));
}

TEST_F(CollisionMesh, SegmentTouchingAPlaneAtAnEndMisses)
{
    WriteArt("qco/floor.qco", QCOWRITER::Write(Floor(0)));
    COLLISIONMESHMASTER master("floor");
    ASSERT_TRUE(master.LoadCollisionMesh("qco/floor.qco"));
    COLLISIONMESHRESOURCE mesh(&master);
    VECTOR3 point, normal;
    float distance = 0;
    int face = -1;
    // A segment has to cross the plane: stopping on it or starting on it is a miss. The third
    // probe runs from y 2 to y -1 and meets the plane 2 from its start.
    EXPECT_FALSE(mesh.CollideSegment(VECTOR3(1, 2, 1), VECTOR3(1, 0, 1), point, normal, &distance, face, 0));
    EXPECT_FALSE(mesh.CollideSegment(VECTOR3(1, 0, 1), VECTOR3(1, -3, 1), point, normal, &distance, face, 0));
    ASSERT_TRUE(mesh.CollideSegment(VECTOR3(1, 2, 1), VECTOR3(1, -1, 1), point, normal, &distance, face, 0));
    EXPECT_EQ(face, 0);
    EXPECT_FLOAT_EQ(distance, 2.0f);
    EXPECT_TRUE(Near3(point, VECTOR3(1, 0, 1)));
    EXPECT_TRUE(Near3(normal, VECTOR3(0, 1, 0)));
}

// A segment that starts exactly on a split and runs into the upper side finds the faces there.
TEST_F(CollisionMesh, SegmentStartingOnTheSplitWalksTheSideItRunsInto)
{
    // The tree is written by hand to put the split exactly at y 0: a root without faces, then the
    // empty lower child, then the upper child with the one face at y 2.
    BYTEWRITER w;
    PutHeader(w, {}, 3, 1, 3, false, false);
    for (const VECTOR3& v : {VECTOR3(-5, 2, -5), VECTOR3(5, 2, -5), VECTOR3(-5, 2, 5)}) PutVector(w, v);
    // The 1 selects y as the split axis and 0.0f is the split's position on it.
    PutNode(w, 0, 1, true, 0.0f, VECTOR3(-5, 0, -5), VECTOR3(5, 2, 5));
    PutNode(w, 0, 3, false, 0, VECTOR3(), VECTOR3());
    PutNode(w, 1, 3, false, 0, VECTOR3(-5, 2, -5), VECTOR3(5, 2, 5));
    PutFace(w, {{0, 1, 2}, 0}, false);
    WriteArt("qco/split.qco", w.Bytes());
    COLLISIONMESHMASTER master("split");
    ASSERT_TRUE(master.LoadCollisionMesh("qco/split.qco"));
    COLLISIONMESHRESOURCE mesh(&master);
    VECTOR3 point, normal;
    float distance = 0;
    int face = -1;
    // The start lies on the split, so a walk that counted it as lower and saw no crossing would
    // visit just the empty child. The next probe crosses that child first, from -3 up to 2, which
    // is 5. The last one ends on the split and hits after 5 - 2 = 3.
    EXPECT_TRUE(mesh.CollideSegment(VECTOR3(-1, 0, -1), VECTOR3(-1, 5, -1), point, normal, &distance, face, 0));
    EXPECT_FLOAT_EQ(distance, 2.0f);
    EXPECT_TRUE(mesh.CollideSegment(VECTOR3(-1, -3, -1), VECTOR3(-1, 5, -1), point, normal, &distance, face, 0));
    EXPECT_FLOAT_EQ(distance, 5.0f);
    EXPECT_TRUE(mesh.CollideSegment(VECTOR3(-1, 5, -1), VECTOR3(-1, 0, -1), point, normal, &distance, face, 0));
    EXPECT_FLOAT_EQ(distance, 3.0f);
}

// The queries take world-space shapes while the reference works in local space and double
// precision. Each random shape is therefore made locally, placed with ToWorld and brought back
// with ToLocal. Fixed seeds give the same shapes on every run.
TEST_F(CollisionMesh, QueriesEqualBruteForce)
{
    const float size = 40.0f;
    const QCOMESH source = MakeMesh(25, 20, 1000, size, 11);
    ASSERT_EQ(source.faces.size(), 2000u);
    std::vector<int> order;
    WriteArt("qco/big.qco", QCOWRITER::Write(source, &order));
    // The writer may reorder faces. Putting the source faces into file order makes the index f
    // below the same number that a query returns.
    const FILEFACES faces(source, order);
    COLLISIONMESHMASTER master("big");
    ASSERT_TRUE(master.LoadCollisionMesh("qco/big.qco"));
    COLLISIONMESHRESOURCE mesh(&master);
    // The scale differs per axis, so no single factor converts lengths between local and world
    // space.
    mesh.SetTransform(VECTOR3(10, -4, 7), VECTOR3(1.5f, 0.75f, 2.0f), QUATERNION::FromAngles(35, 20, -10));
    const double world = size * 2.0; // about the placed mesh's extent

    SeedRandom(21);
    int hits = 0;
    for (int i = 0; i < 10000; ++i) {
        const VECTOR3 ls(Uniform(-2, size + 2), Uniform(-6, 8), Uniform(-2, size + 2));
        const VECTOR3 le = ls + UnitVector() * Uniform(size / 20, size);
        const VECTOR3 ws = ToWorld(mesh, ls), we = ToWorld(mesh, le);
        // Taken from the world points and not from ls and le, so the reference includes the float
        // rounding that placing them caused.
        const D3 S(ToLocal(mesh, ws)), E(ToLocal(mesh, we));
        double best = 1e30, second = 1e30;
        int bestFace = -1;
        for (size_t f = 0; f < faces.Size(); ++f) {
            double t;
            if (!SegmentTriangle(S, E, faces.a[f], faces.b[f], faces.c[f], t)) continue;
            if (t < best) {
                // The old best becomes the runner-up before it is overwritten. Distances 5, 3 and
                // 4 end with best 3 and second 4.
                second = best;
                best = t;
                bestFace = int(f);
            } else {
                second = std::min(second, t);
            }
        }
        VECTOR3 point, normal;
        float distance = 0;
        int face = -1;
        const bool hit = mesh.CollideSegment(ws, we, point, normal, &distance, face, 0);
        if (bestFace < 0) {
            EXPECT_FALSE(hit) << i;
            continue;
        }
        // With a single face hit, second is still 1e30 and the sample is kept.
        if (second - best < 1e-4) continue; // two faces at one distance: either may win
        ++hits;
        ASSERT_TRUE(hit) << i;
        EXPECT_EQ(face, bestFace) << i;
        // Both values are lengths along the segment in local space: CollideSegment does not return
        // world units on a scaled mesh. The tolerance is 0.0001 * 40 = 0.004.
        EXPECT_NEAR(distance, best, 1e-4 * size) << i;
        // The local segment is at least about 40 / 20 = 2 long, so the division is well away from
        // zero.
        const D3 localHit = S + (E - S) * (best / Length(E - S));
        const VECTOR3 expected = ToWorld(mesh, VECTOR3(float(localHit.x), float(localHit.y), float(localHit.z)));
        EXPECT_TRUE(Near3(point, expected, float(1e-5 * world))) << i;
        EXPECT_NEAR(normal.Length(), 1.0f, 1e-5f);
    }
    // Keeps the comparison from passing on misses and skipped samples alone.
    EXPECT_GT(hits, 2500);

    // Spheres: the faces nearer than the radius, in face order, up to the maximum.
    int contacts = 0;
    for (int i = 0; i < 300; ++i) {
        const VECTOR3 centre(Uniform(-2, size + 2), Uniform(-3, 5), Uniform(-2, size + 2));
        SPHERE3 sphere(ToWorld(mesh, centre), Uniform(0.5f, 6.0f));
        // Every third sphere has room for just 5 contacts, which exercises the cut-off as well as
        // longer lists.
        const int maximum = (i % 3 == 0) ? 5 : 64;
        const D3 c(ToLocal(mesh, sphere.centre));
        // The x scale alone converts the radius, although the scales differ: a world radius of 3
        // becomes 3 / 1.5 = 2 in all directions. The reference follows the query's rule, so the
        // two must change together.
        const double r = sphere.radius / mesh.GetScale().x;
        std::vector<int> expected;
        bool borderline = false;
        for (size_t f = 0; f < faces.Size(); ++f) {
            const double d = PointTriangle(c, faces.a[f], faces.b[f], faces.c[f]);
            // Tested for every face, even once the list is full. So close to the radius, float and
            // double may disagree, so the whole sphere is dropped.
            if (std::fabs(d - r) < 1e-4) borderline = true;
            // Faces come in ascending order, so a full list holds the first ones and not the
            // nearest.
            if (d < r && expected.size() < size_t(maximum)) expected.push_back(int(f));
        }
        if (borderline) continue;
        std::vector<MESHCONTACT> out(static_cast<size_t>(maximum));
        int count = 0;
        EXPECT_EQ(mesh.CollideSphere(sphere, out.data(), count, maximum), !expected.empty());
        ASSERT_EQ(count, int(expected.size())) << i;
        for (int k = 0; k < count; ++k) {
            // A contact gives three times the face number, which is where the face's first entry
            // sits in FaceIndices(): face 7 gives 21. CollideSegment returns the plain number.
            EXPECT_EQ(out[size_t(k)].face, 3 * expected[size_t(k)]);
            EXPECT_EQ(out[size_t(k)].mesh, &mesh);
            EXPECT_GE(out[size_t(k)].depth, 0.0f);
        }
        contacts += count;
    }
    EXPECT_GT(contacts, 100);

    // Capsules: the faces nearer to the axis than the radius, at most 10.
    contacts = 0;
    for (int i = 0; i < 200; ++i) {
        const VECTOR3 a(Uniform(-2, size + 2), Uniform(-3, 5), Uniform(-2, size + 2));
        CAPSULE3 capsule;
        capsule.SetFromPoints(ToWorld(mesh, a), ToWorld(mesh, a + UnitVector() * Uniform(0, 6)), Uniform(0.3f, 3.0f));
        const D3 s(ToLocal(mesh, capsule.axis.start)), e(ToLocal(mesh, capsule.axis.end));
        const double r = capsule.radius / mesh.GetScale().x;
        std::vector<int> expected;
        bool borderline = false;
        for (size_t f = 0; f < faces.Size(); ++f) {
            // Far faces by a bound: the segment's distance to the centroid less the face's reach.
            const D3 centroid = (faces.a[f] + faces.b[f] + faces.c[f]) * (1.0 / 3.0);
            const double reach = std::max({Length(faces.a[f] - centroid), Length(faces.b[f] - centroid),
                                           Length(faces.c[f] - centroid)});
            // A segment with both ends at the centroid acts as a point. With the centroid 10 away,
            // a reach of 1 and r 2, the bound is 9, above 2.1, so the face is skipped. The extra
            // 0.1 is far wider than the borderline band, so no doubtful face is lost here.
            if (SegmentSegment(s, e, centroid, centroid) - reach > r + 0.1) continue;
            const double d = SegmentTriangleDistance(s, e, faces.a[f], faces.b[f], faces.c[f]);
            if (std::fabs(d - r) < 1e-3) borderline = true;
            if (d < r && expected.size() < 10) expected.push_back(int(f));
        }
        if (borderline) continue;
        // CollideCapsule takes no maximum, so the caller's array must have room for its fixed
        // limit of ten.
        MESHCONTACT out[10];
        int count = 0;
        EXPECT_EQ(mesh.CollideCapsule(capsule, out, count), !expected.empty());
        ASSERT_EQ(count, int(expected.size())) << i;
        for (int k = 0; k < count; ++k) EXPECT_EQ(out[k].face, 3 * expected[size_t(k)]);
        contacts += count;
    }
    EXPECT_GT(contacts, 50);
}

TEST_F(CollisionMesh, SphereTouchingExactlyMisses)
{
    QCOMESH m;
    m.vertices = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}};
    m.faces = {{{0, 1, 2}, 0}};
    WriteArt("qco/tri.qco", QCOWRITER::Write(m));
    COLLISIONMESHMASTER master("tri");
    ASSERT_TRUE(master.LoadCollisionMesh("qco/tri.qco"));
    COLLISIONMESHRESOURCE mesh(&master);
    MESHCONTACT out[4];
    int count = 0;
    // The centre is 1 above the triangle's plane, so radius 1 only touches it and misses, while
    // 1.5 goes 0.5 beyond it.
    EXPECT_FALSE(mesh.CollideSphere(SPHERE3(VECTOR3(1, 1, 1), 1.0f), out, count, 4));
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(mesh.CollideSphere(SPHERE3(VECTOR3(1, 1, 1), 1.5f), out, count, 4));
    ASSERT_EQ(count, 1);
    EXPECT_TRUE(Near3(out[0].point, VECTOR3(1, 0, 1)));
    EXPECT_TRUE(Near3(out[0].normal, VECTOR3(0, 1, 0)));
    EXPECT_NEAR(out[0].depth, 0.5f, 1e-6f); // from the contact down to the sphere's far side
    EXPECT_EQ(out[0].face, 0);

    // Placed twice as large: depth in world units.
    mesh.SetTransform(VECTOR3(0, 0, 0), VECTOR3(2, 2, 2), QUATERNION());
    count = 0;
    ASSERT_TRUE(mesh.CollideSphere(SPHERE3(VECTOR3(2, 2, 2), 3.0f), out, count, 4));
    EXPECT_NEAR(out[0].depth, 1.0f, 1e-5f);
    EXPECT_TRUE(Near3(out[0].point, VECTOR3(2, 0, 2), 1e-5f));
}

TEST_F(CollisionMesh, CapsuleContactsStopAtTen)
{
    WriteArt("qco/grid.qco", QCOWRITER::Write(MakeMesh(10, 10, 0, 10.0f, 8)));
    COLLISIONMESHMASTER master("grid");
    ASSERT_TRUE(master.LoadCollisionMesh("qco/grid.qco"));
    COLLISIONMESHRESOURCE mesh(&master);
    CAPSULE3 capsule;
    // The axis follows the grid line z 5 across eight columns, so the rows on both sides give 8 *
    // 2 * 2 = 32 faces with a corner on that line. Heights lie between 0 and 0.5, so all of them
    // are well within radius 1.
    capsule.SetFromPoints(VECTOR3(1, 0.2f, 5), VECTOR3(9, 0.2f, 5), 1.0f);
    MESHCONTACT out[10];
    int count = 0;
    ASSERT_TRUE(mesh.CollideCapsule(capsule, out, count));
    EXPECT_EQ(count, 10);
    for (const MESHCONTACT& c : out) {
        EXPECT_GE(c.depth, 0.0f);
        EXPECT_TRUE(std::isfinite(c.point.x));
    }
    // The count is read as well as written: ten on entry leaves no room, and the query returns
    // false although the capsule still touches the mesh. Callers have to zero it before a new
    // query.
    count = 10;
    EXPECT_FALSE(mesh.CollideCapsule(capsule, out, count));
}

TEST_F(CollisionMesh, ClosestSegmentHitOverMeshes)
{
    WriteArt("qco/floor.qco", QCOWRITER::Write(Floor(0)));
    // The very distant mesh gets a manager of its own, so the two searches do not see each other's
    // meshes.
    COLLISIONMESHMANAGER manager, lone;
    auto* master = static_cast<COLLISIONMESHMASTER*>(manager.CreateAndAddMaster("floor"));
    auto* deepMaster = static_cast<COLLISIONMESHMASTER*>(lone.CreateAndAddMaster("deep"));
    for (COLLISIONMESHMASTER* m : {master, deepMaster}) {
        // Sets bits 0 and 2, so the masks 0x4 and 0x1 match, while 0x2 shares no bit and must find
        // nothing.
        m->SetCategoryGroup(0x5);
        ASSERT_TRUE(m->LoadCollisionMesh("qco/floor.qco"));
    }
    COLLISIONMESHRESOURCE far(master), near(master), idle(master), deep(deepMaster);
    far.SetTransform(VECTOR3(0, -5, 0), VECTOR3(1, 1, 1), QUATERNION());
    near.SetTransform(VECTOR3(0, -3, 0), VECTOR3(1, 1, 1), QUATERNION());
    // Just 1 below the start, this copy would win the search if inactive copies counted.
    idle.SetTransform(VECTOR3(0, -1, 0), VECTOR3(1, 1, 1), QUATERNION()); // never activated
    deep.SetTransform(VECTOR3(0, -2e8f, 0), VECTOR3(1, 1, 1), QUATERNION());
    far.SetActive(true);
    near.SetActive(true);
    deep.SetActive(true);
    VECTOR3 point, normal;
    float distance = 0;
    int face = -1;
    COLLISIONMESHRESOURCE* which = nullptr;
    ASSERT_TRUE(manager.CollideSegmentClosest(VECTOR3(1, 0, 1), VECTOR3(1, -10, 1), 0x4, point, &distance, face,
                                              &which, normal));
    EXPECT_EQ(which, &near);
    EXPECT_FLOAT_EQ(distance, 3.0f);
    EXPECT_TRUE(Near3(point, VECTOR3(1, -3, 1)));
    EXPECT_FALSE(manager.CollideSegmentClosest(VECTOR3(1, 0, 1), VECTOR3(1, -10, 1), 0x2, point, &distance, face,
                                               &which, normal));

    // Distance and mesh outputs may be null. A hit 2e8 away also shows that the search must not
    // start from a smaller best distance.
    ASSERT_TRUE(lone.CollideSegmentClosest(VECTOR3(1, 0, 1), VECTOR3(1, -3e8f, 1), 0x1, point, nullptr, face, nullptr,
                                           normal));
    EXPECT_TRUE(lone.CollideSegmentClosest(VECTOR3(1, 0, 1), VECTOR3(1, -3e8f, 1), 0x1, point, &distance, face,
                                           &which, normal));
    EXPECT_EQ(which, &deep);
    EXPECT_FLOAT_EQ(distance, 2e8f);

    COLLISIONMESHMASTER unloaded("none");
    // With all category bits set, the miss is down to the master having no mesh.
    unloaded.SetCategoryGroup(-1);
    COLLISIONMESHRESOURCE empty(&unloaded);
    EXPECT_FALSE(empty.CollideSegment(VECTOR3(1, 0, 1), VECTOR3(1, -3, 1), point, normal, &distance, face, 0));
}

TEST_F(CollisionMesh, TemplatesLoadWithTheirFirstCopyAndUnloadAfterTheLast)
{
    RegisterCollisionClasses();
    auto saved = BGLOADERS::DefaultEnvironment().processorCount;
    // The replacement has to be in place while the registry is constructed. The saved function
    // goes back right after, so later tests see the default again.
    BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }; // loads run on this thread
    RESOURCES registry;
    BGLOADERS::DefaultEnvironment().processorCount = saved;
    int kind = 0;
    while (kind < kEngineKindCount && std::string(kEngineKinds[kind].typeName) != "COLLISIONMESH") ++kind;
    ASSERT_TRUE(registry.CreateKind(kEngineKinds[kind], GetEngineKindFactory(kind)));
    RESOURCEMANAGER* manager = registry.FindManager("QCOM");
    ASSERT_NE(dynamic_cast<COLLISIONMESHMANAGER*>(manager), nullptr);
    EXPECT_EQ(registry.FindManager("COLLISIONMESH"), manager);
    EXPECT_STREQ(manager->templateFileName.CStr(), "collisionmesh");

    WriteArt("qco/floor.qco", QCOWRITER::Write(Floor(0)));
    auto* master = static_cast<COLLISIONMESHMASTER*>(manager->CreateAndAddMaster("floor"));
    EXPECT_EQ(master->GetTypeId(), runner::COLLISIONMESHMASTER.id);
    // The file name arrives through its attribute row, as a template file gives it.
    const ATTINFO* row = FindAttributeRow(master->GetTypeId(), "FileName");
    ASSERT_NE(row, nullptr);
    // Setting the file name also renames the master, which is then found under "QCOM:" plus that
    // name. The mesh stays unloaded until a copy is acquired.
    row->setter.s(master, 0, LITESTRING("qco/floor.qco"));
    FindAttributeRow(master->GetTypeId(), "CategoryGroup")->setter.i(master, 0, 6);
    EXPECT_STREQ(master->FullName(), "QCOM:qco/floor.qco");
    EXPECT_EQ(registry.FindMasterByName("QCOM:qco/floor.qco"), master);
    EXPECT_FALSE(master->IsLoaded());
    EXPECT_EQ(master->loadState, kMasterReady);

    REPORTS reports;
    // Set by hand so that the load can be seen clearing it.
    registry.allLoaded = true;
    RESOURCE* first = master->AcquireCopy();
    ASSERT_NE(dynamic_cast<COLLISIONMESHRESOURCE*>(first), nullptr);
    EXPECT_TRUE(master->IsLoaded());
    EXPECT_EQ(master->loadState, kMasterLoaded);
    EXPECT_FALSE(registry.allLoaded); // the load went through the registry's loading mark
    // Not precached: the queued load ran on this thread, with the loaders' report.
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("needs to be acquired and is not ready (bad precaching!!)"), std::string::npos);
    RESOURCE* second = master->AcquireCopy();
    EXPECT_EQ(reports.lines.size(), 1u); // no second load
    EXPECT_EQ(master->GetFaceCount(), 1);

    // Copying a template copies its four values (and so its name).
    auto* twin = static_cast<COLLISIONMESHMASTER*>(manager->CreateAndAddMaster("twin"));
    // Settings are copied but the mesh is not, so the twin still has to load its own. A plain
    // RESOURCEMASTER is refused as a source.
    EXPECT_TRUE(twin->CopyFrom(master));
    EXPECT_STREQ(twin->GetFileName().CStr(), "qco/floor.qco");
    EXPECT_EQ(twin->GetCategoryGroup(), 6);
    EXPECT_FALSE(twin->IsLoaded());
    RESOURCEMASTER plain("plain", nullptr);
    EXPECT_FALSE(twin->CopyFrom(&plain));

    first->Release();
    master->TrimCopies(); // one copy still in use: the free one goes, the mesh stays
    EXPECT_TRUE(master->IsLoaded());
    second->Release();
    // With both copies released, this brings the counter to 0 and the mesh is unloaded along with
    // them.
    master->DestroyCopies(false);
    EXPECT_EQ(master->copiesCreated, 0);
    EXPECT_FALSE(master->IsLoaded());
}
