#pragma once
// The least form of the game's classes whose own work has not arrived: a registry entry (name,
// parent, empty tables) and, for the game object, its class. Each is replaced by its real class.
#include "core/RunnerRegistry.h"
#include "game/Game.h"
#include "game/GameClassType.h"

namespace vossik {

namespace leastclass {
extern RUNNERCLASS KERNELCOMMANDSXA;
extern RUNNERCLASS ZIDER;
extern RUNNERCLASS NETMANXA;
extern RUNNERCLASS BLOOMBC;
extern RUNNERCLASS RENDERPASSBC;
extern RUNNERCLASS DESTRUCTIBLEMASTER;
extern RUNNERCLASS SHOOTERMASTER;
extern RUNNERCLASS FIGHTERMASTER;
extern RUNNERCLASS SPIRITMASTER;
extern RUNNERCLASS VEHICLEMASTER;
extern RUNNERCLASS PLATFORMMASTER;
extern RUNNERCLASS DOORMASTER;
extern RUNNERCLASS MARKERMASTER;
extern RUNNERCLASS WEAPONMASTER;
extern RUNNERCLASS POWERUPMASTER;
extern RUNNERCLASS AMMOMASTER;
extern RUNNERCLASS DEBUFFMASTER;
extern RUNNERCLASS SPIRITTRAPMASTER;
extern RUNNERCLASS PICTUREPAGEMASTER;
extern RUNNERCLASS FUSIONBEAMMASTER;
extern RUNNERCLASS FUSIONSNAREMASTER;
extern RUNNERCLASS LEADERBOARDMASTER;
extern RUNNERCLASS PRECACHEXA;
} // namespace leastclass

// The game object of this game over the engine's.
class VERURE : public GAME {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, GAME)
    static RUNNERCLASS s_runner;
};

} // namespace vossik
