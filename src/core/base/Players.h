#pragma once
#include <cstdint>

namespace vossik {

// The players a game holds: slot 0 is the main player's, slots run 0 to kPlayers - 1 everywhere
// (the input's player commands, the AI's targets, the profiles, the network's player slots, the
// front end's lobby).
inline constexpr int32_t kPlayers = 4;

} // namespace vossik
