#pragma once
// What behaviour trees, their leaves and the blackboard reach of the character they run on. The
// game's character implements it; this area sits below the game and knows it only through here.
#include <cstdint>

namespace vossik {

class BLACKBOARD;
class BTRUNNER;
class CMDBASE;

class IAICHARACTER {
public:
    virtual ~IAICHARACTER() = default;

    // The character as a scriptable object (its name and handle).
    virtual CMDBASE* AsObject() = 0;
    // The peer that owns the character and drives its tree.
    virtual uint8_t GetOwnerPeer() const = 0;
    // The value paired with key among the template's behaviour-tree key/value pairs (exact
    // match, first one wins); null when the template has none.
    virtual const char* FindBehaviorTreeValue(const char* key) = 0;
    // Null while no template was applied.
    virtual BLACKBOARD* GetBlackboard() = 0;
    // Null when the character runs no tree.
    virtual BTRUNNER* GetRunner() = 0;
    // The navigation mesh swapped tiles in: find the polygon again, reset the path state.
    virtual void OnNavigationChanged() {}
};

// The network game is active (a connected session).
bool IsNetworkGameActive();
// The local peer index (0 without a network manager).
int32_t LocalPeerIndex();

} // namespace vossik
