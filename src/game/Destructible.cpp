#include "game/Destructible.h"

#include "collision/QuadTree.h"

namespace vossik {

DESTRUCTIBLE::DESTRUCTIBLE()
{
    actorFlags |= kActorDamageable;
    quadEntry.actor = this;
}

DESTRUCTIBLE::~DESTRUCTIBLE()
{
    QUADTREE::RemoveEntry(&quadEntry, quadEntry.node);
}

} // namespace vossik
