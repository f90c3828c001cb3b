// The process-wide game profiles and the stat names' index.
#include "game/GameProfiles.h"

#include "game/GameLeastClasses.h"
#include "game/KernelCommandsXA.h"
#include "game/Zider.h"
#include "game/destructibles/DestructibleMaster.h"
#include "gui/Input.h"

#include <cstring>

namespace vossik {

namespace {
GAMEPROFILES* g_profiles = nullptr;
} // namespace

GAMEPROFILES* GameProfiles() { return g_profiles; }
// Only the pointer is stored: the previous profiles are not freed, and the caller must keep the
// new ones alive while they are set.
void SetGameProfiles(GAMEPROFILES* profiles) { g_profiles = profiles; }

// The match is exact and case-sensitive. A null or unknown name gives -1, to be checked before it
// is used as an index.
int32_t StatsTypeIndex(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < PLAYERSLOT::kStats; ++i)
        if (std::strcmp(kStatsTypeNames[i], name) == 0)
            return i;
    return -1;
}

} // namespace vossik
