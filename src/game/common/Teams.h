#pragma once
// The sides a character or a projectile fights on. A character joins its team's list; a
// projectile takes its shooter's team, so it can pass through friends.
#include "ai/AIGame.h"

#include <cstdint>

namespace vossik {

enum SHOOTERTEAM : int32_t {
    TEAM_PLAYER0 = 0,
    TEAM_PLAYER1 = 1,
    TEAM_AI0 = 2,
    TEAM_NONE = 3, // in no team list
};
// The teams that have a list (TEAM_NONE has none), as many as the AI sees.
inline constexpr int32_t kShooterTeams = IAIGAME::kTeamCount;
static_assert(TEAM_NONE == kShooterTeams);

} // namespace vossik
