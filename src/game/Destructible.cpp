/*
 * Marks the actor damageable and ties its quadtree entry to its lifetime.
 */
#include "game/Destructible.h"

#include "collision/QuadTree.h"
#include "core/EngineRunners.h"

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS DESTRUCTIBLE::s_runner{"DESTRUCTIBLE", "DESTRUCTIBLE", &runner::ACTOR, g_noCommands, g_noAttributes};

DESTRUCTIBLE::DESTRUCTIBLE()
{
    actorFlags |= kActorDamageable;
    quadEntry.actor = this;
}

DESTRUCTIBLE::~DESTRUCTIBLE()
{
    // The entry is a member and dies with the actor, so the tree must let go of it first.
    QUADTREE::RemoveEntry(&quadEntry, quadEntry.node);
}

} // namespace vossik
