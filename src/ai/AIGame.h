#pragma once
// What the AI area reads of the game object. The game implements it; tests give a fake.
#include <functional>

namespace vossik {

class IAICHARACTER;

class IAIGAME {
public:
    virtual ~IAIGAME() = default;

    // The current map's file name ("level3.xml"); null or empty while none is set.
    virtual const char* GetCurrentMapName() const = 0;
    // Visits the active characters of the teams 0, 1 and 2, team by team, each list in order.
    virtual void ForEachActiveCharacter(const std::function<void(IAICHARACTER&)>& visit) = 0;
};

// Set by the game object while it exists; null otherwise. Main thread only.
extern IAIGAME* g_AIGame;

} // namespace vossik
