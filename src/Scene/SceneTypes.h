#pragma once
#include "Scene/Actor.h"
#include "Scene/Trigger.h"
#include "math/Matrix4.h"
#include "math/ViewVolume.h"

#include <vector>

namespace vossik {

// The engine's actor types that later work fills in: each has its class, its type index and its
// parent's, and nothing of its own yet beyond what other actors already call on it.

// The camera actor through which frames are drawn. This is its least form: a perspective view
// from the actor's position along a look direction (the rotation's forward until SetLook), the
// culling volume, and the links of the renderer's camera list.
class CAMERA : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::CAMERA)
    VSK_ACTOR_TYPE(ACTOR)
    enum : int32_t { kNormal = 0, kCube = 1 };

    // Tells the renderer (when there is one) so that it forgets the camera.
    ~CAMERA() override;

    // Rebuilds view, projection and volume when stale or when forced.
    void UpdateMatrices(bool force);
    // A fixed look direction and up vector in place of the rotation's.
    void SetLook(const VECTOR3& forward, const VECTOR3& up);
    VECTOR3 GetLookForward() const;
    VECTOR3 GetLookUp() const;
    // Height / width of the picture: screenRatioOverride when above 0, else 0.75.
    float GetScreenRatio() const { return screenRatioOverride > 0.0f ? screenRatioOverride : 0.75f; }

    MATRIX4 view;
    MATRIX4 projection;
    VIEWVOLUME volume;
    int32_t kind = kNormal;
    float fov = 1.0471976f; // vertical, radians
    float zNear = 1.0f;
    float zFar = 10000.0f;
    float screenRatioOverride = 0.0f; // 0: none
    bool matricesStale = true;
    bool lookSet = false;
    VECTOR3 lookForward{0.0f, 0.0f, 1.0f};
    VECTOR3 lookUp{0.0f, 1.0f, 0.0f};
    // The renderer's camera list; not owned.
    CAMERA* nextCamera = nullptr;
    CAMERA* prevCamera = nullptr;
};

// Base of the spawners: hears when an actor it spawned goes away.
class SPAWNERBASE : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::SPAWNERBASE)
    VSK_ACTOR_TYPE(ACTOR)
    virtual void OnSpawnRemoved(const SAFEID& spawned) { removedSpawns.push_back(spawned); }
    std::vector<SAFEID> removedSpawns;
};

class SPAWNERSINGLE : public SPAWNERBASE {
public:
    VSK_RUNNER_TYPE(runner::SPAWNERSINGLE)
    VSK_ACTOR_TYPE(SPAWNERBASE)
};

class SPAWNERAREA : public SPAWNERSINGLE {
public:
    VSK_RUNNER_TYPE(runner::SPAWNERAREA)
    VSK_ACTOR_TYPE(SPAWNERSINGLE)
};

class SPAWNER : public SPAWNERSINGLE {
public:
    VSK_RUNNER_TYPE(runner::SPAWNER)
    VSK_ACTOR_TYPE(SPAWNERSINGLE)
};

class SPAWNERGROUPBASE : public SPAWNERBASE {
public:
    VSK_RUNNER_TYPE(runner::SPAWNERGROUPBASE)
    VSK_ACTOR_TYPE(SPAWNERBASE)
};

class SPAWNERGROUP : public SPAWNERGROUPBASE {
public:
    VSK_RUNNER_TYPE(runner::SPAWNERGROUP)
    VSK_ACTOR_TYPE(SPAWNERGROUPBASE)
};

class GRAPHACTOR : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::GRAPHACTOR)
    VSK_ACTOR_TYPE(ACTOR)
};

// A named set of actors: members join and leave through their ActorGroupName. The hooks run
// around each change of Members.
class ACTORGROUP : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::ACTORGROUP)
    VSK_ACTOR_TYPE(ACTOR)
    virtual void OnAddingMember(ACTOR* member) {}
    virtual void OnMemberAdded(ACTOR* member) {}
    virtual void OnRemovingMember(ACTOR* member) {}
    virtual void OnMemberRemoved(ACTOR* member) {}

    std::vector<SAFEID> Members;
};

} // namespace vossik
