// The families' way to the game's interface: the interface in use, seen through IGAMEFRONT.
#include "game/common/GameFront.h"

#include "core/interfaces/IGui.h"

namespace vossik {

IGAMEFRONT* GameFront() { return dynamic_cast<IGAMEFRONT*>(g_Gui); }

} // namespace vossik
