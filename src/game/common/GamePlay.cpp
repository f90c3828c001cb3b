// The families' way to the game object: the AI's game object, seen through IGAMEPLAY.
#include "game/common/GamePlay.h"

#include "ai/AIGame.h"

namespace vossik {

IGAMEPLAY* GamePlay() { return dynamic_cast<IGAMEPLAY*>(g_AIGame); }

} // namespace vossik
