// The physics step against a plain library world of the same bodies, and the collision worker's
// wake-to-wait against a bare condition-variable ping-pong.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "CollisionPassTestUtil.h"
#include "MeshTestUtil.h"
#include "collision/physics/BulletConvert.h"
#include "math/OOBox3.h"

using namespace vossik;
using namespace vossik::test;

namespace {

constexpr float kGround = 100.0f;

// Lays the boxes out in a 32 by 32 grid with a spacing of 3, starting a new layer 1.5 higher after
// every 1024. Box 33 lands at (5, 3, 5). The largest count used here, 1000, fits in one layer with
// x and z no greater than 95.
VECTOR3 BoxPlace(int i)
{
    return VECTOR3(2.0f + 3.0f * float(i % 32), 3.0f + 1.5f * float(i / 1024), 2.0f + 3.0f * float((i / 32) % 32));
}

// Boxes at rest on a 2,000-face ground through the physics manager.
struct ENGINEWORLD : PHYSICFIXTURE<> {
    // The masters are registered before links are requested by their names, and each actor has its
    // position and its mesh or collider before SetUpLinkForActor sees it. Keep this order when
    // adding bodies.
    explicit ENGINEWORLD(int boxes)
    {
        EnableWorld();
        manager->SetStepTime(1.0f / 60.0f);
        mesh = LoadMesh(MakeMesh(40, 25, 0, kGround, 7));
        Master("ground", 0.0f, 4, 0.8f, kPhysicStatic);
        Master("crate", 1.0f, 4, 0.6f);
        ground.slots[0].mesh = mesh.get();
        manager->SetUpLinkForActor(&ground, manager->GetNewLink("ground"));
        for (int i = 0; i < boxes; ++i) {
            actors.push_back(std::make_unique<FAKEACTOR>("crate"));
            actors.back()->position = BoxPlace(i);
            actors.back()->slots[0].collider = std::make_shared<OOBOX3>(VECTOR3(), VECTOR3(0.8f, 0.8f, 0.8f), QUATERNION());
            manager->SetUpLinkForActor(actors.back().get(), manager->GetNewLink("crate"));
        }
    }
    void Step()
    {
        manager->PhysicStep();
        // Contacts left on the actors are dropped after each step, so the lists do not carry over
        // and make later steps differ from earlier ones.
        for (auto& a : actors)
            a->physicContacts.clear();
        ground.physicContacts.clear();
    }
    // Owned here while the ground's slot holds only a raw pointer. It is declared before ground,
    // so it is destroyed after it.
    std::unique_ptr<COLLISIONMESHMASTER> mesh;
    FAKEACTOR ground{"ground"};
    std::vector<std::unique_ptr<FAKEACTOR>> actors;
};

// The same bodies from plain library calls.
struct PLAINWORLD {
    // The strides are in bytes: 6 for three 16-bit indices and 12 for three floats. Bullet reads
    // the mesh's arrays in place, so the mesh must outlive this world. The casts are there because
    // the constructor takes non-const pointers.
    explicit PLAINWORLD(const COLLISIONMESHMASTER& mesh, int boxes)
        : dispatcher(&configuration), broadphase(btVector3(-100, -100, -100), btVector3(100, 100, 100), 8192),
          world(&dispatcher, &broadphase, &solver, &configuration),
          triangles(mesh.GetFaceCount(), reinterpret_cast<int*>(const_cast<uint16_t*>(mesh.FaceIndices())), 6,
                    mesh.VertexFloatCount() / 3, const_cast<float*>(mesh.Vertices()), 12),
          box(btVector3(0.4f, 0.4f, 0.4f))
    {
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        // The constructor assumes 32-bit indices. The type has to be corrected before the shape
        // below is made, because building its tree already reads the triangles.
        triangles.getIndexedMeshArray()[0].m_indexType = PHY_SHORT;
        groundShape = std::make_unique<btBvhTriangleMeshShape>(&triangles, true, true);
        // A mass of zero makes the body static in Bullet, so it needs no inertia and no motion
        // state.
        groundBody = std::make_unique<btRigidBody>(0.0f, nullptr, groundShape.get());
        world.addRigidBody(groundBody.get());
        btVector3 inertia;
        box.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < boxes; ++i) {
            states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), ToBullet(BoxPlace(i)))));
            bodies.push_back(std::make_unique<btRigidBody>(1.0f, states.back().get(), &box, inertia));
            world.addRigidBody(bodies.back().get());
        }
    }
    // The world keeps raw pointers to the bodies and, being declared earlier, is destroyed after
    // them. They are taken out first so that its destructor does not touch freed bodies.
    ~PLAINWORLD()
    {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
        world.removeRigidBody(groundBody.get());
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btAxisSweep3 broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btTriangleIndexVertexArray triangles;
    btBoxShape box;
    std::unique_ptr<btBvhTriangleMeshShape> groundShape;
    std::unique_ptr<btRigidBody> groundBody;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

void BM_PhysicStep(benchmark::State& state)
{
    ENGINEWORLD w(int(state.range(0)));
    // Two simulated seconds outside the timing let the boxes fall and settle, so the loop measures
    // resting contacts instead of the drop.
    for (int i = 0; i < 120; ++i)
        w.Step();
    for (auto _ : state)
        w.Step();
}
BENCHMARK(BM_PhysicStep)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PlainBulletStep(benchmark::State& state)
{
    auto mesh = LoadMesh(MakeMesh(40, 25, 0, kGround, 7));
    PLAINWORLD w(*mesh, int(state.range(0)));
    // The elapsed time equals the fixed step and one substep is allowed, so each call advances the
    // world by a single step of 1/60 s, the step time the engine world is given.
    for (int i = 0; i < 120; ++i)
        w.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    for (auto _ : state)
        w.world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
}
BENCHMARK(BM_PlainBulletStep)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// A threaded frame's two steps (kernel and worker) of 500 boxes.
void BM_TwoStepsOf500(benchmark::State& state)
{
    ENGINEWORLD w(500);
    for (int i = 0; i < 120; ++i)
        w.Step();
    for (auto _ : state) {
        w.Step();
        w.Step();
    }
}
BENCHMARK(BM_TwoStepsOf500)->Unit(benchmark::kMillisecond);

void BM_WakeToWaitEmptyPass(benchmark::State& state)
{
    PASSFIXTURE f;
    // With physics off the pass has little to do, so the time is mostly the handover to the worker
    // and back.
    f.manager->SetPhysicsEnabled(false);
    f.colliders->threaded = true;
    for (auto _ : state) {
        COLLISIONWORKER::ResumeCollisionThread();
        COLLISIONWORKER::WaitForCollisionThread();
    }
}
BENCHMARK(BM_WakeToWaitEmptyPass)->Unit(benchmark::kMicrosecond);

void BM_ConditionVariablePingPong(benchmark::State& state)
{
    std::mutex m;
    std::condition_variable cv;
    int turn = 0; // 0 main, 1 worker, 2 quit
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            // The predicate handles spurious wakeups and also a turn set before the worker first
            // gets here: it then returns at once instead of waiting for a notification already
            // sent.
            cv.wait(lock, [&] { return turn != 0; });
            if (turn == 2)
                return;
            turn = 0;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        turn = 1;
        cv.notify_all();
        // Waiting releases the mutex, which the worker needs before it can set turn back to 0.
        cv.wait(lock, [&] { return turn == 0; });
    }
    {
        // Set under the mutex, so the change cannot slip between the worker's check of turn and
        // its going to sleep, which would lose the notification and hang the join.
        std::lock_guard<std::mutex> lock(m);
        turn = 2;
    }
    cv.notify_all();
    worker.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->Unit(benchmark::kMicrosecond);

} // namespace
