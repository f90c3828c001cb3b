/*
 * Ties a marker's place in the game's marker list to its activation and lifetime; with no GAME
 * present the list step is skipped.
 */
#include "game/Marker.h"

#include "game/Game.h"

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS MARKER::s_runner{"MARKER", "MARKER", &DESTRUCTIBLE::s_runner, g_noCommands, g_noAttributes};

MARKER::MARKER() : NETACTOR(this) {}

MARKER::~MARKER()
{
    // A marker can be destroyed while still active, and the list must not keep pointing at it.
    if (auto* game = dynamic_cast<GAME*>(g_AIGame))
        game->LeaveMarkerList(this);
}

void MARKER::SetActive(bool on)
{
    ACTOR::SetActive(on);
    auto* game = dynamic_cast<GAME*>(g_AIGame);
    if (!game)
        return;
    if (on)
        game->JoinMarkerList(this);
    else
        game->LeaveMarkerList(this);
}

} // namespace vossik
