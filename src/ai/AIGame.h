#pragma once
// What the AI area reads of the game object. The game implements it; tests give a fake. The
// operations past the first two have neutral defaults (no players, no room, no markers).
#include "core/base/Players.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"

#include <cstdint>
#include <functional>

namespace vossik {

class IAICHARACTER;
class PLAYERSQUAD;
bool IsNetworkGameActive();

// A destination placed in a level; the game's markers implement it.
class IAIMARKER {
public:
    virtual ~IAIMARKER() = default;
    virtual VECTOR3 GetPosition() const = 0;
    virtual bool IsAlive() const = 0;
    virtual SAFEID GetNetId() const = 0;
    // The template's bit mask of the leaves that may pick it.
    virtual int32_t GetMarkerGroup() const = 0;
};

// The room the players are in, as far as the AI places characters in it.
class IAIROOM {
public:
    virtual ~IAIROOM() = default;
    // Inside the room's ground area (even-odd on x and z, through the area's transform).
    virtual bool ContainsPoint(const VECTOR3& point) const = 0;
    // A uniformly weighted random point of the area; false when the area has none.
    virtual bool RandomPoint(VECTOR3& out) const = 0;
    // A player character standing inside the room, or null.
    virtual IAICHARACTER* FindPlayerInside() const = 0;
    virtual bool IsActive() const { return true; }
};

class IAIGAME {
public:
    // The teams with a list of characters: the two players' and the AI's (the game's SHOOTERTEAM).
    static constexpr int32_t kTeamCount = 3;

    virtual ~IAIGAME() = default;

    // The current map's file name ("level3.xml"); null or empty while none is set.
    virtual const char* GetCurrentMapName() const = 0;
    // Visits the active characters of the teams 0, 1 and 2, team by team, each list in order.
    virtual void ForEachActiveCharacter(const std::function<void(IAICHARACTER&)>& visit) = 0;
    // The navigation mesh applied tiles it rebuilt: each character of the team lists finds its
    // place on the mesh again (its navigation callback). Nothing by default.
    virtual void NotifyTeamShooters() {}
    // One team's list of active characters from its head; a team outside 0-2 visits none.
    virtual void ForEachTeamMember(int32_t team, const std::function<void(IAICHARACTER&)>& visit) {}
    // The character of a player slot (0-3) when its handle still resolves; else null.
    virtual IAICHARACTER* GetPlayerCharacter(int32_t slot) { return nullptr; }
    // The room the game is in; null when none.
    virtual IAIROOM* GetCurrentRoom() { return nullptr; }
    // The active markers in the order they were activated.
    virtual void ForEachActiveMarker(const std::function<void(IAIMARKER&)>& visit) {}
    // A marker joins the end of that list once, and leaves it; no list by default.
    virtual void JoinMarkerList(IAIMARKER* marker) {}
    virtual void LeaveMarkerList(IAIMARKER* marker) {}
    // The character or marker whose replicated part has this network id; null when stale.
    virtual IAICHARACTER* FindCharacterByNetId(const SAFEID& id) { return nullptr; }
    virtual IAIMARKER* FindMarkerByNetId(const SAFEID& id) { return nullptr; }
    // The level's rooms; the room a lock holds the players in, or null.
    virtual void ForEachRoom(const std::function<void(IAIROOM&)>& visit) {}
    virtual IAIROOM* GetLockedRoom() { return nullptr; }
    // The squad of the player characters; null while no level runs.
    virtual PLAYERSQUAD* GetPlayerSquad() { return nullptr; }
    // The level's total of counted spirits.
    virtual int32_t GetCountedSpirits() const { return 0; }
    // Set while the game is networked.
    virtual bool IsNetworked() const { return IsNetworkGameActive(); }
};

// Set by the game object while it exists; null otherwise. Main thread only.
extern IAIGAME* g_AIGame;

} // namespace vossik
