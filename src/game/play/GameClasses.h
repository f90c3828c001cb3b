#pragma once
// The game's 119 script classes and 33 actor types, registered after the engine's in one fixed
// order so that their ids continue the engine's numbering.
#include "Scene/Scene.h"
#include "core/objects/RunnerRegistry.h"

#include <cstdint>

namespace vossik {

inline constexpr int kGameClassCount = 119;
inline constexpr int kGameActorTypeCount = 33;

// The list's entry at a position (0-based); null outside the list.
RUNNERCLASS* GameClassEntry(int32_t position);
// A layer above the game hands in its own class for the list's entry of the same type name,
// which it replaces in its place; false when the list has no such entry. Before registration runs.
bool HandInGameClass(RUNNERCLASS& cls);
// Registers the list in order, each class after its parent, then the factories of the node
// templates and the blackboard's handle type. A class the registry refuses (it is full) is
// reported and skipped. A class-registration callback.
void RegisterGameClasses();

struct GAMEACTORTYPE {
    RUNNERCLASS* cls;
    ACTORTYPETABLE::FACTORY factory;
    bool placeable;
    void (*setIndex)(int32_t index); // the class's registered type index
};
// The table's row at a position (0-based); null outside it.
const GAMEACTORTYPE* GameActorTypeEntry(int32_t position);
// Enters the 33 types after the engine's, in order; answers the new count. A refused type (the
// table is full) is reported and skipped. An actor-type callback.
int32_t RegisterGameActorTypes();

} // namespace vossik
