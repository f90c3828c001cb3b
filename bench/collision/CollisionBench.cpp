// The collision pass's pair loop over the test table beside the same loop over a no-op test,
// and mesh queries beside brute force and Bullet's ray test.
#include <memory>
#include <vector>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>

#include "CollisionTestSetup.h"
#include "QcoWriter.h"
#include "collision/Capsule3.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "collision/CollisionPass.h"
#include "collision/CollisionTests.h"
#include "collision/MeshGeometry.h"
#include "math/OOBox3.h"
#include "math/Sphere.h"
#include "platform/Random.h"

using namespace vossik;

namespace {

// Times two parts of collision: finding touching pairs among many colliders, and querying one
// large triangle mesh. The pair benchmarks run the same filters over a SCENE with real or no-op
// tests, over the entries directly or over PACKED copies, and one drives the engine's own pass.
// The mesh benchmarks share one BIGMESH and one list of segments, and set the engine's queries
// against loops over every face and against Bullet. Inputs come from the shared random generator,
// reseeded before each set is built, so compared runs see the same data.
float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / float(kRandomMax); }
// Takes three draws from the shared sequence, so adding or moving a call changes everything drawn
// after it.
VECTOR3 UniformVector(float lo, float hi) { return VECTOR3(Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)); }

// What the pair loop reads for one collider. The primitive is borrowed from SCENE::shapes, and
// entries with equal owners are never tested against each other.
struct ENTRY {
    int32_t group;
    int32_t mask;
    CPRIMITIVE3* primitive;
    int32_t owner;
};

// n colliders: one group bit and one mask bit of 20 (about 10 % of pairs match), spheres,
// boxes and capsules spread so that about 1 % of pairs touch.
struct SCENE {
    // Owns the shapes. Entries point at the shapes themselves, not at these slots, so they stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<CPRIMITIVE3>> shapes;
    std::vector<ENTRY> entries;

    explicit SCENE(int n)
    {
        // Seeding by n gives the table and no-op benchmarks the same scene for the same size.
        SeedRandom(uint32_t(n));
        const float side = 21.0f;
        for (int i = 0; i < n; ++i) {
            const VECTOR3 c = UniformVector(0, side);
            switch (i % 3) {
            case 0:
                shapes.push_back(std::make_unique<SPHERE3>(c, Uniform(0.5f, 1.0f)));
                break;
            case 1:
                shapes.push_back(std::make_unique<OOBOX3>(c, UniformVector(0.8f, 2.0f),
                                                          QUATERNION::FromAngles(Uniform(0, 360), 0, 0)));
                break;
            default: {
                auto capsule = std::make_unique<CAPSULE3>();
                capsule->SetFromPoints(c, c + VECTOR3(0, Uniform(0.5f, 2.0f), 0), Uniform(0.3f, 0.7f));
                shapes.push_back(std::move(capsule));
            }
            }
            // Each direction matches with a chance of 1 in 20, so a pair passes with 1 - 0.95 *
            // 0.95, or 9.75 %. Colliders 0 and 1 share owner 0, 2 and 3 share owner 1, and so on.
            entries.push_back({1 << (Random15() % 20), 1 << (Random15() % 20), shapes.back().get(), i / 2});
        }
    }
};

// Visits each unordered pair once, n * (n - 1) / 2 in all: 499500 for 1000 entries. NoOp swaps
// only the test, so the difference between the two forms is the cost of lookup and geometry.
template <bool NoOp>
int PairLoop(const std::vector<ENTRY>& e)
{
    int touching = 0;
    const size_t n = e.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (e[i].owner == e[j].owner) continue;
            // One direction is enough: a pair passes if either entry's group bit is in the other's
            // mask.
            if (!((e[j].group & e[i].mask) || (e[j].mask & e[i].group))) continue;
            CPRIMITIVE3* a = e[i].primitive;
            CPRIMITIVE3* b = e[j].primitive;
            const int ta = a->GetType(), tb = b->GetType();
            // The table is asked with the lower type first, and the arguments below are swapped
            // the same way, so each test gets its shapes in the order it was looked up for.
            const COLLISIONTESTS::TEST test =
                NoOp ? &COLLISIONTESTS::NoCollisionTest : (ta < tb ? COLLISIONTESTS::Get(ta, tb) : COLLISIONTESTS::Get(tb, ta));
            touching += ta < tb ? test(a, b, nullptr) : test(b, a, nullptr);
        }
    return touching;
}

void BM_PairLoop(benchmark::State& state)
{
    SCENE scene(int(state.range(0)));
    int touching = 0;
    for (auto _ : state) benchmark::DoNotOptimize(touching = PairLoop<false>(scene.entries));
    state.counters["touching"] = touching;
}
void BM_PairLoopNoOp(benchmark::State& state)
{
    SCENE scene(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(PairLoop<true>(scene.entries));
}
BENCHMARK(BM_PairLoop)->Arg(250)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairLoopNoOp)->Arg(250)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The real pass over registered colliders spread as in SCENE: spheres, boxes and capsules, one
// group and one mask bit of 20, two colliders per owner. The table's pair-loop rows time this
// beside BM_PackedPairLoop<kNoOp> (the loop below over as many colliders, a no-op test for
// every pair the masks let through); BM_PairLoop above is the bench's own loop, not the pass.
void BM_CollisionPass(benchmark::State& state)
{
    const int n = int(state.range(0));
    test::COLLIDERWORLD world;
    // The order must match the cases of the switch on i % 3 below, which choose the size for each
    // kind.
    CPRIMITIVE3MASTER* masters[3] = {world.Master("sphere", CPRIMITIVE3::kSphere),
                                     world.Master("box", CPRIMITIVE3::kOOBox),
                                     world.Master("capsule", CPRIMITIVE3::kCapsule)};
    SeedRandom(uint32_t(n));
    for (int i = 0; i < n; ++i) {
        const VECTOR3 c = UniformVector(0, 21.0f);
        VECTOR3 size;
        QUATERNION rotation;
        switch (i % 3) {
        // Sphere and capsule x sizes run over twice SCENE's radius ranges: 1.0 to 2.0 here for 0.5
        // to 1.0 there, and 0.6 to 1.4 for 0.3 to 0.7.
        case 0: size = VECTOR3(1, 1, 1) * Uniform(1.0f, 2.0f); break;
        case 1:
            size = UniformVector(0.8f, 2.0f);
            rotation = QUATERNION::FromAngles(Uniform(0, 360), 0, 0);
            break;
        default: size = VECTOR3(Uniform(0.6f, 1.4f), Uniform(0.5f, 2.0f), 1); break;
        }
        CPRIMITIVE3RESOURCE* collider = world.Place(masters[i % 3], c, size, rotation);
        collider->collisionGroup = 1 << (Random15() % 20);
        collider->collisionMask = 1 << (Random15() % 20);
        // Two colliders per owner as in SCENE, but counted from 1: colliders 0 and 1 get 1, 2 and
        // 3 get 2.
        collider->ownerActor = SAFEID(i / 2 + 1, 0, SAFEID_ACTOR);
    }
    // Called once, after the last collider has its masks and owner and before the first timed
    // pass.
    world.manager->MarkColliderArrayDirty();
    for (auto _ : state) {
        COLLISIONPASS::RunCollisionPass(*world.manager);
        benchmark::DoNotOptimize(world.manager->pairs.data());
    }
    state.counters["pairs"] = double(world.manager->pairs.size());
}
BENCHMARK(BM_CollisionPass)->Arg(250)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The same loop over the entries' fields copied into parallel arrays once per pass, the shape
// codes read once and the table entry fetched only for pairs that pass the filters; optionally
// with a bounding-sphere pre-test (spheres made in the same copy) before the table test.
struct PACKED {
    // Parallel arrays: index i means the same entry in all of them, so every entry must push to
    // each one.
    std::vector<int32_t> group, mask, owner, type;
    std::vector<CPRIMITIVE3*> primitive;
    std::vector<float> x, y, z, r;
    explicit PACKED(const std::vector<ENTRY>& e)
    {
        for (const ENTRY& en : e) {
            group.push_back(en.group);
            mask.push_back(en.mask);
            owner.push_back(en.owner);
            type.push_back(en.primitive->GetType());
            primitive.push_back(en.primitive);
            VECTOR3 c;
            // Stays 0 for a shape that none of the casts below matches, which would shrink its
            // bound to a point at c.
            float radius = 0;
            if (auto* s = dynamic_cast<SPHERE3*>(en.primitive)) {
                c = s->centre;
                radius = s->radius;
            } else if (auto* b = dynamic_cast<OOBOX3*>(en.primitive)) {
                c = b->Centre();
                radius = b->GetBoundingRadius();
            } else if (auto* k = dynamic_cast<CAPSULE3*>(en.primitive)) {
                c = k->axis.PointAt(0.5f);
                // The sphere around the axis midpoint has to reach the far end of a cap: an axis
                // of length 2 with radius 0.5 gives 1.5.
                radius = k->axis.length * 0.5f + k->radius;
            }
            x.push_back(c.x), y.push_back(c.y), z.push_back(c.z), r.push_back(radius);
        }
    }
};

enum LOOPKIND { kNoOp, kTable, kBoundedTable };

template <LOOPKIND Kind>
int PackedPairLoop(const PACKED& p)
{
    int touching = 0;
    const size_t n = p.group.size();
    for (size_t i = 0; i < n; ++i) {
        const int32_t gi = p.group[i], mi = p.mask[i], oi = p.owner[i], ti = p.type[i];
        const float xi = p.x[i], yi = p.y[i], zi = p.z[i], ri = p.r[i];
        for (size_t j = i + 1; j < n; ++j) {
            // The single | joins both mask tests into one value with one branch. This filter turns
            // most pairs away, so it comes before any type or primitive is read.
            if (!((p.group[j] & mi) | (p.mask[j] & gi)) || p.owner[j] == oi) continue;
            if (Kind == kNoOp) {
                touching += COLLISIONTESTS::NoCollisionTest(p.primitive[i], p.primitive[j], nullptr);
                continue;
            }
            if (Kind == kBoundedTable) {
                // Compares squares to avoid a root. With radii 1 and 1.5 the reach is 2.5: centres
                // 2 apart in x and in y give 8 > 6.25 and the pair is skipped. The bounds must
                // enclose their shapes, or touching pairs would be lost and the count would fall
                // below kTable's.
                const float dx = p.x[j] - xi, dy = p.y[j] - yi, dz = p.z[j] - zi, reach = p.r[j] + ri;
                if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
            }
            const int tj = p.type[j];
            touching += ti < tj ? COLLISIONTESTS::Get(ti, tj)(p.primitive[i], p.primitive[j], nullptr)
                                : COLLISIONTESTS::Get(tj, ti)(p.primitive[j], p.primitive[i], nullptr);
        }
    }
    return touching;
}

template <LOOPKIND Kind>
void BM_PackedPairLoop(benchmark::State& state)
{
    SCENE scene(int(state.range(0)));
    int touching = 0;
    for (auto _ : state) {
        // Built inside the timed loop on purpose, so the result includes the copy a real pass
        // would make each time.
        const PACKED packed(scene.entries);
        benchmark::DoNotOptimize(touching = PackedPairLoop<Kind>(packed));
    }
    state.counters["touching"] = touching;
}
BENCHMARK(BM_PackedPairLoop<kTable>)->Arg(250)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackedPairLoop<kBoundedTable>)->Arg(250)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackedPairLoop<kNoOp>)->Arg(250)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A 32,767-face mesh: a bumpy 128 x 128 grid less one face... built as quads and scattered faces.
struct BIGMESH {
    test::QCOMESH source;
    // Face indices filled in by the writer; the Bullet mesh is built in this order, so its
    // triangle k is source face order[k].
    std::vector<int> order;
    // Declared before mesh, which is built on its address, so it is destroyed after it. The same
    // holds for triangles and shape.
    COLLISIONMESHMASTER master{"bench"};
    std::unique_ptr<COLLISIONMESHRESOURCE> mesh;
    btTriangleMesh triangles;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    static constexpr float kSize = 100.0f;

    BIGMESH()
    {
        SeedRandom(5);
        // 127 cells a side need 128 vertices a side: 16384 vertices and 127 * 127 * 2 = 32258
        // faces.
        const int grid = 127;
        for (int z = 0; z <= grid; ++z)
            for (int x = 0; x <= grid; ++x)
                source.vertices.emplace_back(kSize * float(x) / grid, Uniform(0, 3), kSize * float(z) / grid);
        // Vertices were added row by row along x, so at(5, 2) is 2 * 128 + 5 = 261.
        auto at = [&](int x, int z) { return uint16_t(z * (grid + 1) + x); };
        for (int z = 0; z < grid; ++z)
            for (int x = 0; x < grid; ++x) {
                // Both triangles share the diagonal from (x + 1, z) to (x, z + 1) and wind the
                // same way, so their normals face the same side.
                source.faces.push_back({{at(x, z), at(x + 1, z), at(x, z + 1)}, 0});
                source.faces.push_back({{at(x + 1, z), at(x + 1, z + 1), at(x, z + 1)}, 0});
            }
        // Adds 509 small loose triangles with three vertices of their own. That brings the total
        // to 17911 vertices, which still fits the 16-bit indices.
        while (source.faces.size() < 32767) {
            const VECTOR3 c = UniformVector(0, kSize);
            const uint16_t base = uint16_t(source.vertices.size());
            for (int k = 0; k < 3; ++k) source.vertices.push_back(c + UniformVector(-1, 1));
            source.faces.push_back({{base, uint16_t(base + 1), uint16_t(base + 2)}, 0});
        }
        const std::vector<uint8_t> bytes = test::QCOWRITER::Write(source, &order);
        master.ReadCollisionMesh(bytes.data(), bytes.size(), "bench");
        mesh = std::make_unique<COLLISIONMESHRESOURCE>(&master);
        for (int f : order) {
            const test::QCOFACE& face = source.faces[size_t(f)];
            auto v = [&](int k) {
                const VECTOR3& p = source.vertices[face.index[k]];
                return btVector3(p.x, p.y, p.z);
            };
            triangles.addTriangle(v(0), v(1), v(2));
        }
        // The constructor builds the tree from the triangles present, so all of them must be added
        // first.
        shape = std::make_unique<btBvhTriangleMeshShape>(&triangles, true);
    }
    static BIGMESH& Get()
    {
        // Built on the first call and shared by the mesh benchmarks, which call Get before their
        // timed loops.
        static BIGMESH instance;
        return instance;
    }
};

// Three indices per face and three floats per vertex: face 2, corner 1 reads indices[7], and a
// value of 40 there means floats 120 to 122.
VECTOR3 Corner(const float* vertices, const uint16_t* indices, int face, int k)
{
    const float* p = vertices + 3 * indices[3 * face + k];
    return VECTOR3(p[0], p[1], p[2]);
}

// Seeds itself, so each mesh benchmark gets the same 256 segments whether or not BIGMESH was built
// just before. Each is 5 units long and starts at a height from -2 to 8, around a surface whose
// grid heights run from 0 to 3.
std::vector<std::pair<VECTOR3, VECTOR3>> Segments()
{
    SeedRandom(9);
    std::vector<std::pair<VECTOR3, VECTOR3>> out;
    for (int i = 0; i < 256; ++i) {
        const VECTOR3 s(Uniform(0, 100), Uniform(-2, 8), Uniform(0, 100));
        VECTOR3 d = UniformVector(-1, 1);
        d.Normalize();
        out.emplace_back(s, s + d * (BIGMESH::kSize / 20));
    }
    return out;
}

void BM_MeshSegment(benchmark::State& state)
{
    BIGMESH& big = BIGMESH::Get();
    const auto segments = Segments();
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index, which works because the list holds 256 segments, a power of
        // two: iteration 256 uses segment 0 again.
        const auto& s = segments[i++ & 255];
        VECTOR3 p, n;
        float d;
        int f;
        benchmark::DoNotOptimize(big.mesh->CollideSegment(s.first, s.second, p, n, &d, f, 0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void BM_MeshSegmentBruteForce(benchmark::State& state)
{
    BIGMESH& big = BIGMESH::Get();
    const auto segments = Segments();
    const float* v = big.master.Vertices();
    const uint16_t* idx = big.master.FaceIndices();
    const int faces = big.master.GetFaceCount();
    size_t i = 0;
    for (auto _ : state) {
        const auto& s = segments[i++ & 255];
        // Larger than any distance on this mesh, so the first hit replaces it; it stays as it is
        // when nothing is hit.
        float best = 3e38f;
        for (int f = 0; f < faces; ++f) {
            SEGMENTHIT hit;
            if (SegmentCrossesTriangle(Corner(v, idx, f, 0), Corner(v, idx, f, 1), Corner(v, idx, f, 2), s.first,
                                       s.second, hit) &&
                hit.distance < best)
                best = hit.distance;
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void BM_MeshSegmentBullet(benchmark::State& state)
{
    BIGMESH& big = BIGMESH::Get();
    const auto segments = Segments();
    struct CLOSEST : btTriangleRaycastCallback {
        using btTriangleRaycastCallback::btTriangleRaycastCallback;
        // Bullet stores the returned value as the new m_hitFraction and ignores triangles beyond
        // it, so returning the fraction leaves the closest hit.
        btScalar reportHit(const btVector3&, btScalar fraction, int, int) override { return fraction; }
    };
    size_t i = 0;
    for (auto _ : state) {
        const auto& s = segments[i++ & 255];
        const btVector3 a(s.first.x, s.first.y, s.first.z), b(s.second.x, s.second.y, s.second.z);
        // A fresh callback for each ray, since the last one's m_hitFraction has been narrowed by
        // its hits.
        CLOSEST ray(a, b);
        big.shape->performRaycast(&ray, a, b);
        benchmark::DoNotOptimize(ray.m_hitFraction);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void BM_MeshSphere(benchmark::State& state)
{
    BIGMESH& big = BIGMESH::Get();
    const auto segments = Segments();
    MESHCONTACT contacts[32];
    size_t i = 0;
    for (auto _ : state) {
        // Set to 0 for each query; the limit of 32 passed below matches the size of contacts.
        int count = 0;
        benchmark::DoNotOptimize(big.mesh->CollideSphere(SPHERE3(segments[i++ & 255].first, 2.0f), contacts, count, 32));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void BM_MeshSphereBruteForce(benchmark::State& state)
{
    BIGMESH& big = BIGMESH::Get();
    const auto segments = Segments();
    const float* v = big.master.Vertices();
    const uint16_t* idx = big.master.FaceIndices();
    const int faces = big.master.GetFaceCount();
    size_t i = 0;
    for (auto _ : state) {
        const VECTOR3 c = segments[i++ & 255].first;
        int count = 0;
        // Stops at 32 contacts, the limit given to CollideSphere. A face counts when its closest
        // point lies within the radius of 2, compared as squares against 4.
        for (int f = 0; f < faces && count < 32; ++f)
            count += VECTOR3::DistanceSquared(
                         ClosestPointOnTriangle(c, Corner(v, idx, f, 0), Corner(v, idx, f, 1), Corner(v, idx, f, 2)),
                         c) < 4.0f;
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MeshSegment);
BENCHMARK(BM_MeshSegmentBruteForce);
BENCHMARK(BM_MeshSegmentBullet);
BENCHMARK(BM_MeshSphere);
BENCHMARK(BM_MeshSphereBruteForce);

} // namespace
