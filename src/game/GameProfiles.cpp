#include "game/GameProfiles.h"

#include "game/GameLeastClasses.h"
#include "game/KernelCommandsXA.h"
#include "game/Zider.h"
#include "game/actors/DestructibleMaster.h"
#include "core/Kernel.h"
#include "gui/Input.h"

#include <cstring>

namespace vossik {

namespace {
GAMEPROFILES* g_profiles = nullptr;
} // namespace

GAMEPROFILES* GameProfiles() { return g_profiles; }
void SetGameProfiles(GAMEPROFILES* profiles) { g_profiles = profiles; }

int32_t StatsTypeIndex(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < PLAYERSLOT::kStats; ++i)
        if (std::strcmp(kStatsTypeNames[i], name) == 0)
            return i;
    return -1;
}

bool VERURE::CanPause() const
{
    const ZIDER* gui = ZIDER::Instance();
    return !loading && levelFlowState != kLevelFlowIdle && !(gui && gui->pauseBlockCount > 0);
}

void VERURE::OnPause()
{
    if (ZIDER* gui = ZIDER::Instance())
        gui->ShowPauseMenu();
    if (auto* input = dynamic_cast<INPUT*>(g_Input))
        for (int pad = 0; pad < INPUT::kPads; ++pad)
            input->SetVibration(pad, 0, 0);
}

void VERURE::SaveAllProfiles()
{
    KERNELCOMMANDSXA::s_saveProfilesHook = [] {
        VERURE* game = VERURE::Instance();
        GAMEPROFILES* profiles = GameProfiles();
        if (!game || !profiles)
            return;
        for (const PLAYERSLOT& slot : game->slots)
            if (!slot.aiPlayer && profiles->Exists(slot.profile) && !profiles->IsRemote(slot.profile))
                profiles->Write(slot.profile, profiles->Record(slot.profile), GAMEPROFILES::kRecordSize);
    };
    KERNELCOMMANDSXA::s_saveProfilesHook();
}

} // namespace vossik
