#pragma once
// The game's template kinds by tag: the manager factory of each kind built in this area.
#include "Resources/system/ResourceKinds.h"
#include "game/common/TemplateKeys.h"

namespace vossik {

// The factory of one of the game's template kinds built in this area ("GAMECONFIG", "LEVELCONFIG",
// "COMIC", "DAMAGE", "FXCONFIG", "INTERACTION", "SQUADCONFIG", "WORKTASK", "NAVMESHCONFIG",
// "OBSTACLEAVOIDANCEQUERY", "PICTUREPAGE", "LEADERBOARD" and the game actors' kinds built here);
// null for any other kind (or none), which another area builds.
KINDFACTORY GameTemplateKindFactory(const char* typeName);

} // namespace vossik
