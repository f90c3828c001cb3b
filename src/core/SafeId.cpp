#include "core/SafeId.h"

#include "core/Kernel.h"
#include "core/KernelCommands.h"

namespace vossik {

inline constexpr int16_t kGlobalCommandObjectType = 20;

CMDBASE* GetObjectFromSafeId(const SAFEID& id)
{
    // The handle tables (actors, controls, templates, passes, root namespace, custom types)
    // answer their own types as they are added here.
    if (id.type == kGlobalCommandObjectType)
        return g_KernelCommands;
    return nullptr;
}

} // namespace vossik
