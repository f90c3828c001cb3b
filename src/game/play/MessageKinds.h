#pragma once
// Every one-byte message kind in one list: the engine's message types, the spawner's internal
// kinds and the game's kinds 28 to 93, whichever header holds each. The list is checked when it
// is compiled: no two kinds share a byte, and every byte from 28 to 93 is a game kind.
#include <cstdint>

namespace vossik {

// The name diagnostic messages give a kind ("START_LOADING" for 28, "ACTOR_INTERNAL" for 5); null
// for a byte that is no kind.
const char* MessageKindName(uint8_t kind);

} // namespace vossik
