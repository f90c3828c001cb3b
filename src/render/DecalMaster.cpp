/*
 * Creates a new decal copy linked to the template it is made from.
 */
#include "render/DecalMaster.h"

#include "render/DecalResource.h"

namespace vossik {

RESOURCE* DECALMASTER::CreateNewCopy()
{
    return new DECALRESOURCE(this);
}

} // namespace vossik
