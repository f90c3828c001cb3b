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
#include "game/actors/BlurTarget.h"
#include "game/actors/CameraHolder.h"
#include "game/actors/CameraLimit.h"
#include "game/actors/CameraOverride.h"
#include "game/actors/Destructible.h"
#include "game/actors/Door.h"
#include "game/actors/FogOfWar.h"
#include "game/actors/GraphCamera.h"
#include "game/actors/GraphPatrol.h"
#include "game/actors/HideObject.h"
#include "game/actors/Level.h"
#include "game/actors/PowerUp.h"
#include "game/actors/ShadowVolume.h"
#include "game/actors/ShooterCamera.h"
#include "game/actors/SpawnerRange.h"
#include "game/actors/SpiritTrap.h"
#include "game/actors/TriggerSync.h"
#include "game/actors/Vehicle.h"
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


#undef VSK_LEAST_GAME_ACTOR

} // namespace vossik
