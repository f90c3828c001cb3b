#pragma once
// A scene for beams and snares: the destructible world with materials and mesh templates for the
// ribbons, colliders, collision meshes, projectiles, beam and snare kinds, and the collision
// worker installed (threaded or not). Snarable characters are test shooters that count their
// holds and wrap a sphere of radius 0.5 one unit above their feet. Loads run on this thread.
#include "../collision/QcoWriter.h"
#include "DestructibleWorld.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/ResourceManager.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionMeshManager.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "collision/CollisionPass.h"
#include "collision/CollisionWorker.h"
#include "game/characters/Shooter.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/FusionBeam.h"
#include "game/weapons/FusionBeamTask.h"
#include "game/weapons/FusionSnare.h"
#include "render/meshes/MeshManager.h"
#include "render/shaders/ShaderManager.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

// Test shooters count their holds; their snare sphere has radius 0.5 around (0, 1, 0).
struct SNARABLE : SHOOTER {
    void AddSnare() override { ++holds; }
    void RemoveSnare() override { --holds; }
    int32_t GetSnareCount() const override { return holds; }
    bool CanBeSnared() const override { return snarable; }
    void GetSnareMatrix(MATRIX4& out) const override
    {
        out = MATRIX4();
        out.SetRow(0, 0.5f, 0.0f, 0.0f, 0.0f);
        out.SetRow(1, 0.0f, 0.5f, 0.0f, 0.0f);
        out.SetRow(2, 0.0f, 0.0f, 0.5f, 0.0f);
        out.SetRow(3, position.x, position.y + 1.0f, position.z, 1.0f);
    }
    int32_t holds = 0;
    bool snarable = true;
};

struct BEAMWORLD : DESTRUCTIBLEWORLD {
    static constexpr float kStep = 0.125f; // exact in binary: lock times add up to 1 exactly

    explicit BEAMWORLD(bool threadedPass = false)
    {
        savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        savedHooks[0] = CPRIMITIVE3MANAGER::s_startWorker;
        savedHooks[1] = CPRIMITIVE3MANAGER::s_stopWorker;
        savedHooks[2] = CPRIMITIVE3MANAGER::s_collisionPass;
        COLLISIONWORKER::Install();
        colliders = new CPRIMITIVE3MANAGER();
        registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
        colliders->workerRunsPhysicStep = false;
        colliders->threaded = threadedPass;
        meshes = new COLLISIONMESHMANAGER();
        registry->AddManager(meshes, "COLLISIONMESH", 0x02);
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", kKindKeepsCopies | kKindHasTemplateFile);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"AMMO", "AMMO", 0x10, true},
                                         RESOURCEKIND{"FUSIONBEAM", "FBEM", 0x02, true},
                                         RESOURCEKIND{"FUSIONSNARE", "FSNR", 0x02, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        shaders->CreateAndAddMaster("glow");
        bodies = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("body"));
        bodies->SetPrimitiveType(CPRIMITIVE3::kSphere);
        ammo = registry->FindManager("AMMO");
        ammo->CreateAndAddMaster("impact");
        ammo->CreateAndAddMaster("snare");
        g_ActorTypes.factories[SHOOTER::s_actorTypeIndex] = [] { return static_cast<ACTOR*>(new SNARABLE()); };
        errors.Take();
    }
    ~BEAMWORLD()
    {
        for (FUSIONBEAMRESOURCE* beam : beams)
            if (beam->InUse())
                beam->Release();
        beams.clear();
        scene.DeleteAllActors();
        walls.clear();
        g_ActorTypes.factories[SHOOTER::s_actorTypeIndex] = savedFactory;
        registry.reset();
        CPRIMITIVE3MANAGER::s_startWorker = savedHooks[0];
        CPRIMITIVE3MANAGER::s_stopWorker = savedHooks[1];
        CPRIMITIVE3MANAGER::s_collisionPass = savedHooks[2];
        BGLOADERS::DefaultEnvironment().processorCount = savedProcessors;
    }

    static TEXTUREVALUE Glow()
    {
        TEXTUREVALUE t;
        t.name.Assign("glow");
        return t;
    }

    // A beam template with the given collision mask and no noise, so that shapes are exact.
    FUSIONBEAMMASTER* BeamTemplate(const char* name, int32_t mask = 1)
    {
        auto* t = static_cast<FUSIONBEAMMASTER*>(registry->FindManager("FUSIONBEAM")->CreateAndAddMaster(name));
        t->SetTexture(Glow());
        t->SetCollisionMask(mask);
        t->SetImpactAmmo(LITESTRING("impact"));
        t->SetSnareAmmo(LITESTRING("snare"));
        for (int32_t i = 0; i < 2; ++i) {
            t->SetNoiseLateralBoundsMin(i, VECTOR3());
            t->SetNoiseLateralBoundsMax(i, VECTOR3());
        }
        return t;
    }
    FUSIONSNAREMASTER* SnareTemplate(const char* name)
    {
        auto* t = static_cast<FUSIONSNAREMASTER*>(registry->FindManager("FUSIONSNARE")->CreateAndAddMaster(name));
        t->SetTexture(Glow());
        return t;
    }
    // Acquires a copy without precaching (the load on the spot is reported and dropped here).
    template <class T> T* Copy(RESOURCEMASTER* templ)
    {
        auto* c = dynamic_cast<T*>(templ->AcquireCopy());
        std::lock_guard<std::mutex> lock(errors.mutex);
        std::erase_if(errors.messages,
                      [](const std::string& m) { return m.find("(bad precaching!!)") != std::string::npos; });
        return c;
    }
    // A beam held by the shooter, aiming along its forward direction, activated.
    FUSIONBEAMRESOURCE* Beam(FUSIONBEAMMASTER* templ, SHOOTER* owner)
    {
        auto* beam = Copy<FUSIONBEAMRESOURCE>(templ);
        if (!beam)
            return nullptr;
        beam->AttachToActor(owner->id);
        beam->ATTACHABLERESOURCE::Step();
        beam->SetAimDirection(owner->GetForwardVector());
        beam->SetActive(true);
        beams.push_back(beam);
        return beam;
    }

    SNARABLE* Character(const char* name, const VECTOR3& at, int32_t team)
    {
        auto* s = dynamic_cast<SNARABLE*>(MakeActor<SHOOTER>(name, ""));
        if (!s)
            return nullptr;
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetTeam(team);
        s->SetActive(true);
        s->SetPos(at);
        return s;
    }
    SNARABLE* Player(const char* name, const VECTOR3& at = VECTOR3()) { return Character(name, at, TEAM_PLAYER0); }
    // An enemy with a model (slot 0) and a body (slot 1) a unit above its feet; neither blocks
    // beams of mask 1.
    SNARABLE* Enemy(const char* name, const VECTOR3& at)
    {
        SNARABLE* s = Character(name, at, TEAM_AI0);
        if (!s)
            return nullptr;
        for (int slot = 0; slot < 2; ++slot) {
            auto* c = Copy<CPRIMITIVE3RESOURCE>(bodies);
            c->AttachToActor(s->id);
            c->SetOffsetPosition(VECTOR3(0.0f, float(slot), 0.0f));
            c->SetActive(true);
            c->collisionGroup = 0x100;
            c->Step();
            s->AddResource(c->id);
        }
        colliders->MarkColliderArrayDirty();
        return s;
    }
    // A wall of category 1 across z = atZ for x in [fromX, fromX + 80) and y in [-10, 30).
    COLLISIONMESHRESOURCE* Wall(float atZ, float fromX = -40.0f)
    {
        vossik::test::QCOMESH tri;
        tri.vertices = {{fromX, -10, atZ}, {fromX + 160, -10, atZ}, {fromX, 70, atZ}};
        tri.faces = {{{0, 1, 2}, 0}};
        const std::vector<uint8_t> bytes = vossik::test::QCOWRITER::Write(tri);
        const std::string name = "wall" + std::to_string(walls.size());
        auto* m = static_cast<COLLISIONMESHMASTER*>(meshes->CreateAndAddMaster(name.c_str()));
        m->SetCategoryGroup(1);
        if (!m->ReadCollisionMesh(bytes.data(), bytes.size(), name.c_str()))
            return nullptr;
        walls.push_back(std::make_unique<COLLISIONMESHRESOURCE>(m));
        walls.back()->SetTransform(VECTOR3(), VECTOR3(1, 1, 1), QUATERNION());
        walls.back()->SetActive(true);
        return walls.back().get();
    }

    // One frame: the bodies follow their characters, every beam steps, then the collision pass
    // runs here or on the worker during the "render".
    void Frame(float step = kStep)
    {
        kernel.gameStep = step;
        kernel.gameTime += step;
        for (RESOURCE* c = colliders->firstActive; c; c = c->nextActive)
            c->Step();
        for (FUSIONBEAMRESOURCE* beam : beams)
            if (beam->InUse())
                beam->Step();
        if (colliders->threaded) {
            const bool woke = COLLISIONWORKER::WakeForFrame(step);
            if (COLLISIONWORKER::AwaitForFrame(woke))
                COLLISIONWORKER::DeliverPairs();
        } else {
            COLLISIONPASS::RunCollisionPass(*colliders);
        }
    }
    // Frames until the condition holds; how many ran (limit + 1 when it never held).
    int FramesUntil(const std::function<bool()>& done, int limit = 40)
    {
        for (int n = 1; n <= limit; ++n) {
            Frame();
            if (done())
                return n;
        }
        return limit + 1;
    }

    CPRIMITIVE3MANAGER* colliders = nullptr; // all managers owned by the registry
    COLLISIONMESHMANAGER* meshes = nullptr;
    SHADERMANAGER* shaders = nullptr;
    RESOURCEMANAGER* ammo = nullptr;
    CPRIMITIVE3MASTER* bodies = nullptr;
    std::vector<FUSIONBEAMRESOURCE*> beams; // copies of their templates
    std::vector<std::unique_ptr<COLLISIONMESHRESOURCE>> walls;
    ACTORTYPETABLE::FACTORY savedFactory = g_ActorTypes.factories[SHOOTER::s_actorTypeIndex];
    CPRIMITIVE3MANAGER::HOOK savedHooks[3] = {};
    std::function<int()> savedProcessors;
};

} // namespace vossik_test
