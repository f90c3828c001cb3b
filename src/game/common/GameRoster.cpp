// The characters' way to the player slots and team lists: the AI's game object, seen as a roster.
#include "game/common/GameRoster.h"

#include "ai/AIGame.h"

namespace vossik {

IGAMEROSTER* GameRoster() { return dynamic_cast<IGAMEROSTER*>(g_AIGame); }

} // namespace vossik
