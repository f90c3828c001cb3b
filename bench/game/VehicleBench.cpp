// 1,000 fixed ground steps of one six-wheel vehicle driving over a 2,000-face bumpy ground in
// the game's quadtree, beside the 6,000 wheel sphere queries those steps make, run alone against
// the same ground. Each iteration puts the vehicle back at its start so that both run the same
// path. The steps should cost at most 1.5 times the queries. The counter state_hash (read it with
// --benchmark_format=json) hashes the bits the steps leave, so a change meant to keep every result
// can be checked against the code before it.
#include "GameBenchWorld.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "collision/QuadTree.h"
#include "collision/QuadTreeActor.h"
#include "core/base/CallbackList.h"
#include "core/objects/EngineRunners.h"
#include "core/kernel/Kernel.h"
#include "game/play/Game.h"
#include "game/play/GameClasses.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/play/Verure.h"
#include "game/level/Platform.h"
#include "game/vehicles/Vehicle.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

constexpr int kSteps = 1000;

class WHEELCOPY : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
};
class WHEELMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    RESOURCE* CreateNewCopy() override { return new WHEELCOPY(this); }
};
class WHEELMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new WHEELMASTER(name, this); }
    const char* GetTypeCode() const override { return "WHEL"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

struct QUERY {
    VECTOR3 centre;
    float radius;
};

struct WORLD {
    WORLD() : meshMaster("ground")
    {
        SeedRandom(13);
        vossik_bench::StartGameWorld(scene, registry, kernel);
        for (const RESOURCEKIND& kind :
             {RESOURCEKIND{"AMMO", "AMMO", 0x10, true}, RESOURCEKIND{"WEAPON", "WEAP", 0x10, true},
              RESOURCEKIND{"VEHICLE", "VEHI", 0x10, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        auto* wheels = new WHEELMANAGER();
        registry->AddManager(wheels, "WHEEL", 0x10);
        wheels->CreateAndAddMaster("tyre");
        platform = vossik_bench::AddGroundPlatform(scene, game, meshMaster, mesh, 0.3f);
        platform->actorFlags |= kActorFloor;

        auto* t = dynamic_cast<VEHICLEMASTER*>(registry->FindManager("VEHICLE")->CreateAndAddMaster("truck"));
        t->SetChasisDamping(0.5f);
        t->SetSuspensionDamping(20.0f);
        t->SetSuspension(6000.0f);
        t->SetFriction(50.0f);
        t->SetWheelMass(50.0f);
        t->SetWheelAxisSize(0.4f);
        const VECTOR3 places[6] = {VECTOR3(-1, 0, 1.5f),  VECTOR3(1, 0, 1.5f), VECTOR3(-1, 0, -1.5f),
                                   VECTOR3(1, 0, -1.5f), VECTOR3(-1, 0, 0),   VECTOR3(1, 0, 0)};
        for (int32_t i = 0; i < 6; ++i) {
            t->SetWheelResource(i, LITESTRING("WHEL:tyre"));
            t->SetWheelPos(i, places[i]);
            t->SetWheelRadius(i, 0.5f);
        }
        scene.Lock();
        vehicle = dynamic_cast<VEHICLE*>(scene.CreateActor(VEHICLE::s_actorTypeIndex));
        vehicle->SetName("truck");
        vehicle->OnCreate();
        vehicle->SetPos(VECTOR3(-45, 0.8f, -10));
        vehicle->SetAng(QUATERNION::FromAngles(90, 0, 0));
        vehicle->SetVehicleTemplate(LITESTRING("truck"));
        vehicle->SetActivation(ACTIVATION_MANUALLY);
        vehicle->SetDeactivation(DEACTIVATION_MANUALLY);
        vehicle->SetActive(true);
        vehicle->RunFixedSteps(0.0f); // takes the gravity
        vehicle->forward = VECTOR3(1, 0, 0.2f).GetNormalized();
        vehicle->throttle = 0.05f;
        startPos = vehicle->GetPos();
        startRot = vehicle->GetRotation();
        for (int32_t i = 0; i < 6; ++i)
            startWheels[i] = vehicle->wheels[i];
        // The queries of one run: each wheel's sphere where its step asks, after the wheel's own
        // spring has moved it. The step is taken here in its public pieces so that the centre can
        // be read between them; a run of whole steps must end at the same place.
        Reset();
        const float h = VEHICLE::kFixedStep;
        for (int s = 0; s < kSteps; ++s) {
            vehicle->StepChassis(h);
            vehicle->driveMode = vehicle->brake ? DRIVE_BRAKE : vehicle->reverse ? DRIVE_REVERSE : DRIVE_FORWARD;
            const VECTOR3 up = vehicle->GetRotation().GetUp();
            for (int32_t i = 0; i < 6; ++i) {
                VEHICLEWHEELSTATE& w = vehicle->wheels[i];
                const VEHICLEWHEELSTATE before = w;
                vehicle->SteerWheel(i, h);
                queries.push_back({w.position, w.radius * vehicle->GetScale().x});
                w = before;
                vehicle->StepWheel(i, h);
                vehicle->PlaceWheel(up, w);
            }
        }
        const VECTOR3 inPieces = vehicle->GetPos();
        Reset();
        for (int s = 0; s < kSteps; ++s)
            vehicle->GroundStep(h);
        travelled = VECTOR3::Distance(vehicle->GetPos(), startPos);
        samePath = vehicle->GetPos() == inPieces;
        stateHash = StateHash();
    }
    ~WORLD()
    {
        platform->quadEntry.mesh = nullptr;
        scene.Unlock();
        scene.DeleteAllActors();
        game.quadTree.Free();
        g_Scene = nullptr;
        g_Resources = nullptr;
        g_Kernel = nullptr;
    }
    // FNV-1a over the bits of everything a run leaves: the chassis and every wheel's state. Any
    // change to what the steps compute shows here, not only a change of path.
    uint32_t StateHash() const
    {
        uint32_t hash = 2166136261u;
        const auto add = [&hash](const auto&... values) {
            for (const float f : {float(values)...}) {
                uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                for (int b = 0; b < 4; ++b)
                    hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 16777619u;
            }
        };
        const auto v3 = [&add](const VECTOR3& v) { add(v.x, v.y, v.z); };
        const VECTOR3 p = vehicle->GetPos(), v = vehicle->GetVel();
        const QUATERNION& q = vehicle->GetRotation();
        v3(p);
        v3(v);
        add(q.x, q.y, q.z, q.w);
        for (const VEHICLEWHEELSTATE& w : vehicle->wheels) {
            v3(w.position);
            v3(w.velocity);
            v3(w.forward);
            v3(w.driveDirection);
            v3(w.contactNormal);
            add(w.rotation.x, w.rotation.y, w.rotation.z, w.rotation.w, w.steering, w.groundTimer);
        }
        return hash;
    }
    void Reset()
    {
        vehicle->SetPos(startPos);
        vehicle->SetAng(startRot);
        vehicle->SetVel(VECTOR3());
        vehicle->force = VECTOR3();
        for (int32_t i = 0; i < 6; ++i)
            vehicle->wheels[i] = startWheels[i];
    }
    SCENE scene;
    std::unique_ptr<RESOURCES> registry;
    KERNEL kernel;
    VERURE game;
    COLLISIONMESHMASTER meshMaster;
    std::unique_ptr<COLLISIONMESHRESOURCE> mesh;
    PLATFORM* platform = nullptr;
    VEHICLE* vehicle = nullptr;
    VECTOR3 startPos;
    QUATERNION startRot;
    VEHICLEWHEELSTATE startWheels[6];
    std::vector<QUERY> queries;
    float travelled = 0.0f;
    bool samePath = false; // the whole steps ended where the steps in pieces did
    uint32_t stateHash = 0;
};

WORLD& World()
{
    static WORLD world;
    return world;
}

void BM_VehicleGroundSteps(benchmark::State& state)
{
    WORLD& w = World();
    if (!w.samePath)
        state.SkipWithError("the whole steps left the path the queries were taken on");
    for (auto _ : state) {
        w.Reset();
        for (int s = 0; s < kSteps; ++s)
            w.vehicle->GroundStep(VEHICLE::kFixedStep);
        benchmark::DoNotOptimize(w.vehicle->GetPos());
    }
    state.counters["travelled"] = w.travelled;
    state.counters["state_hash"] = double(w.stateHash);
}
BENCHMARK(BM_VehicleGroundSteps)->Unit(benchmark::kMillisecond);

void BM_WheelSphereQueries(benchmark::State& state)
{
    WORLD& w = World();
    if (!w.samePath)
        state.SkipWithError("the whole steps left the path the queries were taken on");
    std::vector<COLLISIONCONTACT> contacts;
    int64_t found = 0;
    for (auto _ : state) {
        for (const QUERY& q : w.queries) {
            contacts.clear();
            found += w.game.CollideSphere(q.centre, q.radius, contacts, true);
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["queries"] = double(w.queries.size());
    state.counters["contacts_per_run"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_WheelSphereQueries)->Unit(benchmark::kMillisecond);

} // namespace
