#pragma once
// The player character's 28 action states. Each is a stateless, process-wide singleton: Start
// sets up movement, animation and locks, Step decides when to leave, End gives back what Start
// took. The fighter keeps only the id of its current state and switches through
// FIGHTER::SetFighterActionState. Main thread only.
#include <cstdint>

namespace vossik {

class FIGHTER;

class IFighterActionState {
public:
    virtual ~IFighterActionState() = default;
    virtual void Start(FIGHTER& fighter) = 0;
    virtual void Step(FIGHTER& fighter, float dt) = 0;
    virtual void End(FIGHTER& fighter) = 0;
    virtual const char* Name() const = 0;
};

// Names by state id, zero-padded; the 28th is empty. Looked up case-insensitively over at most
// kActionStateNameLength characters.
inline constexpr int32_t kActionStateNameLength = 30;
extern const char ActionStateNames[28][kActionStateNameLength];

// Fills the table of state singletons in id order; later calls change nothing.
void InitializeFighterStates();
// The state object of an id; null for ids outside 0..27 or without an object.
IFighterActionState* FighterActionState(int32_t id);

} // namespace vossik
