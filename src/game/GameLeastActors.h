#pragma once
// The least form of the game's actor classes whose own work has not arrived: the class over its
// engine or game base, its registry entry and its registered type index. Each is replaced by its
// real class.
#include "Scene/GraphActor.h"
#include "Scene/SceneTypes.h"
#include "Scene/Spawner.h"
#include "Scene/Trigger.h"
#include "ai/Squad.h"
#include "game/actors/AreaLight.h"
#include "game/actors/Destructible.h"
#include "game/actors/FogOfWar.h"
#include "game/actors/GraphPatrol.h"
#include "game/actors/HideObject.h"
#include "game/actors/Level.h"
#include "game/actors/ShadowVolume.h"
#include "game/actors/SpawnerRange.h"
#include "game/actors/TriggerSync.h"
#include "game/GameClassType.h"
#include "game/Shooter.h"

#include <vector>

namespace vossik {

#define VSK_LEAST_GAME_ACTOR(Class, Base)                                                                              \
    class Class : public Base {                                                                                        \
    public:                                                                                                            \
        VSK_GAME_RUNNER_TYPE(s_runner, Base)                                                                           \
        static inline int32_t s_actorTypeIndex = -1;                                                                   \
        int32_t GetActorTypeIndex() const override { return s_actorTypeIndex; }                                        \
        static RUNNERCLASS s_runner;                                                                                   \
    };

// The players' camera until its own work arrives: what the game object sets on it.
class SHOOTERCAMERA : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    static inline int32_t s_actorTypeIndex = -1;
    int32_t GetActorTypeIndex() const override { return s_actorTypeIndex; }
    static RUNNERCLASS s_runner;

    bool copyToMainCamera = false;
    int32_t unsmoothedFrames = 0; // frames shown without the springs
    float fov = 45.0f;
    std::vector<SAFEID> targets; // the shooters it follows
};

VSK_LEAST_GAME_ACTOR(POWERUP, ACTOR)
VSK_LEAST_GAME_ACTOR(SPIRIT, SHOOTER)
VSK_LEAST_GAME_ACTOR(VEHICLE, SHOOTER)
VSK_LEAST_GAME_ACTOR(DOOR, DESTRUCTIBLE)
VSK_LEAST_GAME_ACTOR(SPIRITHORDE, SPAWNERBASE)
VSK_LEAST_GAME_ACTOR(SPIRITTRAP, ACTOR)
VSK_LEAST_GAME_ACTOR(CAMERAHOLDER, ACTOR)
VSK_LEAST_GAME_ACTOR(CAMERAOVERRIDE, ACTOR)
VSK_LEAST_GAME_ACTOR(GRAPHCAMERA, GRAPHACTOR)
VSK_LEAST_GAME_ACTOR(CAMERALIMIT, ACTOR)
VSK_LEAST_GAME_ACTOR(BLURTARGET, ACTOR)

#undef VSK_LEAST_GAME_ACTOR

} // namespace vossik
