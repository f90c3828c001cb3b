#pragma once
// The game's precache-set object ("precache" in scripts): the engine's precache sets under the
// game's class name. Main thread.
#include "Resources/system/Precache.h"
#include "game/common/GameClassType.h"

namespace vossik {

class PRECACHEXA : public PRECACHE {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, PRECACHE)
    static RUNNERCLASS s_runner;
};

} // namespace vossik
