#pragma once
// The least form of the game's classes whose own work has not arrived: a registry entry (name,
// parent, empty tables) and, for the game object, its class. Each is replaced by its real class.
#include "core/RunnerRegistry.h"
#include "game/Game.h"
#include "game/GameClassType.h"
#include "game/GameQuadTree.h"
#include "game/Verure.h"

#include <vector>

namespace vossik {

namespace leastclass {
extern RUNNERCLASS NETMANXA;
extern RUNNERCLASS BLOOMBC;
extern RUNNERCLASS RENDERPASSBC;
extern RUNNERCLASS SHOOTERMASTER;
extern RUNNERCLASS SPIRITMASTER;
extern RUNNERCLASS VEHICLEMASTER;
} // namespace leastclass

} // namespace vossik
