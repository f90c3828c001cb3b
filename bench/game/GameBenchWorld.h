#pragma once
// Set-up the game benches share: the game's classes registered with a scene, a resource registry
// and a kernel made current, and a bumpy ground of 2,000 faces (100 x 40 units) under a platform
// in the game's quadtree. The caller owns all of them and clears the globals when done.
#include "QcoWriter.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/CollisionMeshResource.h"
#include "core/base/CallbackList.h"
#include "core/kernel/Kernel.h"
#include "game/play/Game.h"
#include "game/play/Verure.h"
#include "game/level/Platform.h"
#include "platform/Random.h"

#include <memory>
#include <vector>

namespace vossik_bench {

inline void StartGameWorld(vossik::SCENE& scene, std::unique_ptr<vossik::RESOURCES>& registry,
                           vossik::KERNEL& kernel)
{
    using namespace vossik;
    ClassRegistrationCallbacks.Clear();
    ActorTypeCallbacks.Clear();
    InstallSceneDefaults();
    InstallGameRegistration();
    LoadRunnersInformation();
    ClassRegistrationCallbacks.Run();
    scene.Init();
    g_Scene = &scene;
    registry = std::make_unique<RESOURCES>();
    g_Resources = registry.get();
    g_Kernel = &kernel;
}

// 51 x 21 vertices 2 apart from (-50, -20), heights drawn from Random15 between 0 and top.
inline vossik::test::QCOMESH BumpyGround(float top)
{
    using namespace vossik;
    constexpr int kCellsX = 50, kCellsZ = 20;
    constexpr float kCell = 2.0f;
    test::QCOMESH m;
    for (int z = 0; z <= kCellsZ; ++z)
        for (int x = 0; x <= kCellsX; ++x)
            m.vertices.push_back(
                VECTOR3(x * kCell - 50.0f, top * float(Random15()) / float(kRandomMax), z * kCell - 20.0f));
    const auto at = [](int x, int z) { return uint16_t(z * (kCellsX + 1) + x); };
    for (int z = 0; z < kCellsZ; ++z)
        for (int x = 0; x < kCellsX; ++x) {
            m.faces.push_back({{at(x, z), at(x, z + 1), at(x + 1, z)}, 0});
            m.faces.push_back({{at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)}, 0});
        }
    return m;
}

// A platform over BumpyGround(top), its mesh read into meshMaster and made into mesh, in the
// quadtree of a 128 x 128 level.
inline vossik::PLATFORM* AddGroundPlatform(vossik::SCENE& scene, vossik::VERURE& game,
                                           vossik::COLLISIONMESHMASTER& meshMaster,
                                           std::unique_ptr<vossik::COLLISIONMESHRESOURCE>& mesh, float top)
{
    using namespace vossik;
    const std::vector<uint8_t> bytes = test::QCOWRITER::Write(BumpyGround(top));
    meshMaster.ReadCollisionMesh(bytes.data(), bytes.size(), "ground");
    mesh = std::make_unique<COLLISIONMESHRESOURCE>(&meshMaster);
    auto* platform = dynamic_cast<PLATFORM*>(scene.CreateActor(PLATFORM::s_actorTypeIndex));
    platform->OnCreate();
    platform->SetBoundingBoxMode(BOXMODE_MANUALLY);
    platform->SetBoundingBoxMin(VECTOR3(-50, 0, -20));
    platform->SetBoundingBoxMax(VECTOR3(50, 1, 20));
    game.quadTree.SetLevel(VECTOR3(), VECTOR3(128, 0, 128), 5);
    game.quadTree.AddToQuadTree(platform->quadEntry);
    platform->quadEntry.mesh = mesh.get();
    return platform;
}

} // namespace vossik_bench
