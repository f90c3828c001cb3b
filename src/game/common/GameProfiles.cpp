// The process-wide game profiles: installed by the networking layer (tests install fakes).
#include "game/common/GameProfiles.h"

namespace vossik {

namespace {
GAMEPROFILES* g_profiles = nullptr;
} // namespace

GAMEPROFILES* GameProfiles() { return g_profiles; }
void SetGameProfiles(GAMEPROFILES* profiles) { g_profiles = profiles; }

} // namespace vossik
