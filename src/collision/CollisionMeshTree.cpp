// The tree record: the file header's counts and flags and the root.
#include "collision/CollisionMeshTree.h"

namespace vossik {

namespace {
using NODEPOOL = LOCKEDPOOL<MESHNODEPOOLTAG, sizeof(COLLISIONMESHNODE)>;
}

COLLISIONMESHNODE* COLLISIONMESHNODE::Create()
{
    void* p = NODEPOOL::malloc();
    return p ? new (p) COLLISIONMESHNODE() : nullptr;
}

void COLLISIONMESHNODE::Destroy(COLLISIONMESHNODE* node)
{
    if (!node) return;
    Destroy(node->child[0]);
    Destroy(node->child[1]);
    node->~COLLISIONMESHNODE();
    NODEPOOL::free(node);
}

} // namespace vossik
