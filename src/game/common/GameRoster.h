#pragma once
// What the characters keep in any game object, this game's or the plain one the tests run: the
// handle of each player slot's character and the AI's copy of the team lists. The game object
// implements it; the characters reach it only through here. Main thread.
#include "core/objects/SafeId.h"

#include <cstdint>

namespace vossik {

class IAICHARACTER;

class IGAMEROSTER {
public:
    virtual ~IGAMEROSTER() = default;

    // The slot's character in the scene's table; unset for none or a slot outside 0-3.
    virtual SAFEID PlayerHandle(int32_t slot) const = 0;
    // A slot outside 0-3 is ignored.
    virtual void SetPlayerHandle(int32_t slot, const SAFEID& id) = 0;
    // A character joins the end of its team's list once, and leaves it; a team outside 0-2 is
    // ignored.
    virtual void JoinTeamList(int32_t team, IAICHARACTER* character) = 0;
    virtual void LeaveTeamList(int32_t team, IAICHARACTER* character) = 0;
};

// The AI's game object seen as a roster; null when there is none.
IGAMEROSTER* GameRoster();

} // namespace vossik
