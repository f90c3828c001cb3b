// The game's player profile: the network profile and the online profile in one object owning the
// player's 600-byte record.
#include "net/profile/NetPlayerProfileXA.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "game/common/GameConfig.h"
#include "game/front/Zider.h"
#include "gui/system/GuiCursor.h"
#include "gui/system/GuiMessageSystem.h"

namespace vossik {

// A fresh profile starts from a default record, which the base classes read and write through.
NETPLAYERPROFILEXA::NETPLAYERPROFILEXA()
{
    record.ClearOwnerFields();
    record.Reset();
    m_record = &record;
}

// Losing the profile (sign-out, device change) is signalled to the front end for its slot.
void NETPLAYERPROFILEXA::OnProfileChanged()
{
    if (ZIDER* gui = ZIDER::Instance())
        gui->SignalProfileLoss(m_localIndex);
}

void NETPLAYERPROFILEXA::SetLocalIndex(int32_t index)
{
    NETPLAYERPROFILE::SetLocalIndex(index);
    m_playerProfLocalIdx = index;
}

void NETPLAYERPROFILEXA::ReadProfile()
{
    record.Reset();
    Read(record);
}

bool NETPLAYERPROFILEXA::SaveProfile()
{
    if (m_playerProfLocalIdx != 0)
        return false;
    return Write(record);
}

void NETPLAYERPROFILEXA::OnFinishedReading(int32_t result)
{
    if (result == PROFILE_MISSING || result == PROFILE_WRONGSIZE) {
        record.Reset();
    } else if (result != PROFILE_OK) {
        ERRORLOG::LogError("%s> Some kind of error during reading profiles",
                           "NETPLAYERPROFILEXA::OnFinishedReadingProfile");
        return;
    }
    // A corrupt file must not reach the mixer: a volume outside 0..1 takes the default, and the
    // mended record replaces the file.
    if (result == PROFILE_OK && record.MendVolumes()) {
        ERRORLOG::LogError("%s> a volume outside 0..1 in the profile was reset to %g",
                           "NETPLAYERPROFILEXA::OnFinishedReadingProfile", double(PROFILERECORD::kDefaultVolume));
        SaveProfile();
    }
    ApplyVolumes(record.musicVolume, record.soundVolume);
}

void NETPLAYERPROFILEXA::OnFinishedSaving(int32_t result)
{
    if (result == PROFILE_OK)
        return;
    ShowMessage(result == PROFILE_NOSPACE ? "profile/no_space" : "profile/save_error");
}

void NETPLAYERPROFILEXA::ShowMessage(const char* key)
{
    GUI* gui = GUI::Instance();
    if (auto* messages = gui ? dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()) : nullptr)
        messages->DisplayMessage(key, CURSORMASTER::kDeviceMask);
}

void NETPLAYERPROFILEXA::ApplyVolumes(float music, float sound)
{
    if (auto* resources = dynamic_cast<RESOURCES*>(g_Resources)) {
        resources->SetMusicMasterVolume(music);
        resources->SetSoundMasterVolume(sound);
    }
}

// How many revives win the revive achievement, from the game configuration.
int32_t NETPLAYERPROFILEXA::ReviveCountForAchievement() const
{
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetReviveCountForAchievement() : 0;
}

void NETPLAYERPROFILEXA::SetLevelStats(int32_t level, const LEVELSTATS& result)
{
    if (!PROFILERECORD::IsLevelId(level)) {
        ERRORLOG::LogError("%s> Setting unexistent level. Id:%d", "NETPLAYERPROFILEXA::SetLevelStats", int(level));
        return;
    }
    float* kept = record.Level(level).values;
    const float* got = result.values;
    // A tie keeps the stored pair.
    if (got[STATS_SCORE] + got[STATS_DAMAGES] > kept[STATS_SCORE] + kept[STATS_DAMAGES]) {
        kept[STATS_SCORE] = got[STATS_SCORE];
        kept[STATS_DAMAGES] = got[STATS_DAMAGES];
    }
    if (kept[STATS_LEVELTIME] > got[STATS_LEVELTIME])
        kept[STATS_LEVELTIME] = got[STATS_LEVELTIME];
}

bool NETPLAYERPROFILEXA::GetLevelStats(LEVELSTATS& out, int32_t level) const
{
    if (!PROFILERECORD::IsLevelId(level)) {
        ERRORLOG::LogError("%s> Getting unexistent level. Id:%d", "NETPLAYERPROFILEXA::GetLevelStats", int(level));
        return false;
    }
    out = record.Level(level);
    return true;
}

void NETPLAYERPROFILEXA::CountRevive()
{
    const int32_t needed = ReviveCountForAchievement();
    int8_t& counter = record.reviveCounter;
    if (counter >= needed)
        return;
    ++counter;
    if (counter == needed) {
        const int32_t list[1] = {ACHIEVEMENT_HERO};
        WinAchievements(1, list, &record);
    }
}

// Sends an empty statistics row to the online service when writing stats is allowed.
void NETPLAYERPROFILEXA::WriteOnlineStats()
{
    if (!CanWriteStats())
        return;
    struct STATSROW {
        int32_t key = 0;
        int32_t flag = 1;
        uint8_t data[1024] = {};
    } row;
    WriteStats(&row);
}

} // namespace vossik
