#pragma once
// Registry entries the game's class list names but no class of this area defines: the game's
// network manager (its class lives in the network area, above the game) and the bloom and
// render-pass callbacks, whose type records these are.
#include "core/objects/RunnerRegistry.h"
#include "game/play/Game.h"
#include "game/common/GameClassType.h"
#include "game/play/GameQuadTree.h"
#include "game/play/Verure.h"

#include <vector>

namespace vossik {

namespace leastclass {
extern RUNNERCLASS NETMANXA;
extern RUNNERCLASS BLOOMBC;
extern RUNNERCLASS RENDERPASSBC;
} // namespace leastclass

} // namespace vossik
