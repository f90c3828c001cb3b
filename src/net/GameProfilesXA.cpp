// The player profiles as the front end uses them: the network manager's four game profiles by slot,
// only the first local one read, saved and linked to the online service.
#include "net/GameProfilesXA.h"

#include "game/front/Zider.h"
#include "net/online/OnlineService.h"
#include "net/profile/NetPlayerProfileXA.h"

#include <algorithm>
#include <iterator>

namespace vossik {

void GAMEPROFILESXA::Install()
{
    static GAMEPROFILESXA s_profiles;
    SetGameProfiles(&s_profiles);
}

NETPLAYERPROFILEXA* GAMEPROFILESXA::Profile(int32_t slot)
{
    return dynamic_cast<NETPLAYERPROFILEXA*>(GetNetPlayerProfile(slot));
}

// Remote profiles belong to players on other peers.
bool GAMEPROFILESXA::IsRemote(int32_t slot) const
{
    const NETPLAYERPROFILEXA* profile = Profile(slot);
    return profile && profile->remote;
}

// The peer a slot's player plays on: this peer for local profiles, the player's peer for remote
// ones; -1 when unknown.
int32_t GAMEPROFILESXA::PeerIndex(int32_t slot) const
{
    const NETPLAYERPROFILEXA* profile = Profile(slot);
    NETMAN* manager = GetNetMan();
    if (!profile || !manager)
        return -1;
    if (!profile->remote)
        return manager->localPeer;
    const NETPLAYER* player = manager->GetPlayer(profile->m_slotIndex);
    return player ? player->peer : -1;
}

PROFILERECORD* GAMEPROFILESXA::Record(int32_t slot)
{
    NETPLAYERPROFILEXA* profile = Profile(slot);
    return profile ? &profile->record : nullptr;
}

// Only the first local profile is saved; other slots are never written.
bool GAMEPROFILESXA::Write(int32_t slot)
{
    NETPLAYERPROFILEXA* profile = Profile(slot);
    return profile && profile->GetLocalIndex() == 0 && profile->SaveProfile();
}

// Reloads the first local profile's record; false for any other slot.
bool GAMEPROFILESXA::Read(int32_t slot)
{
    NETPLAYERPROFILEXA* profile = Profile(slot);
    if (!profile || profile->GetLocalIndex() != 0)
        return false;
    profile->ReadProfile();
    return true;
}

// 1 won, 0 not, 2 when the slot has no profile or the index is invalid.
int32_t GAMEPROFILESXA::CheckAchievement(int32_t slot, int32_t index) const
{
    NETPLAYERPROFILEXA* profile = Profile(slot);
    return profile ? profile->CheckAchievement(index, &profile->record) : 2;
}

bool GAMEPROFILESXA::WinAchievement(int32_t slot, ACHIEVEMENT achievement)
{
    NETPLAYERPROFILEXA* profile = Profile(slot);
    const int32_t list[1] = {achievement};
    return profile && profile->WinAchievements(1, list, &profile->record);
}

// The stored statistics of one level, copied out; false when there are none.
bool GAMEPROFILESXA::GetLevelStats(int32_t slot, int32_t level, float out[STATS_COUNT]) const
{
    NETPLAYERPROFILEXA* profile = Profile(slot);
    LEVELSTATS stats;
    if (!profile || !profile->GetLevelStats(stats, level))
        return false;
    std::copy(std::begin(stats.values), std::end(stats.values), out);
    return true;
}

// The profile's own display name (not the online one).
std::u16string GAMEPROFILESXA::Name(int32_t slot) const
{
    NETPLAYERPROFILEXA* profile = Profile(slot);
    return profile ? profile->NETPLAYERPROFILE::GetName() : std::u16string();
}

void GAMEPROFILESXA::SetVolumes(int32_t slot, float sound, float music)
{
    NETPLAYERPROFILEXA* profile = Profile(slot);
    if (!profile)
        return;
    profile->record.soundVolume = sound;
    profile->record.musicVolume = music;
    profile->SaveProfile();
}

void GAMEPROFILESXA::DispatchCallbacks() { RunOnlineCallbacks(); }

// Records a level's statistics in the profile.
void GAMEPROFILESXA::SetLevelStats(int32_t slot, int32_t level, const float stats[STATS_COUNT])
{
    NETPLAYERPROFILEXA* profile = Profile(slot);
    if (!profile || !stats)
        return;
    LEVELSTATS result;
    std::copy(stats, stats + STATS_COUNT, result.values);
    profile->SetLevelStats(level, result);
}

void GAMEPROFILESXA::CountRevive(int32_t slot)
{
    if (NETPLAYERPROFILEXA* profile = Profile(slot))
        profile->CountRevive();
}

// Back to single player: the first profile is local again and leaves its lobby slot.
void GAMEPROFILESXA::ResetLocalToSinglePlayer()
{
    if (NETPLAYERPROFILEXA* profile = Profile(0)) {
        profile->remote = false;
        profile->m_slotIndex = -1;
    }
}

// A session over the network: connected, and not a local-only session.
bool GAMEPROFILESXA::InNetworkSession() const
{
    const NETMAN* manager = GetNetMan();
    return manager && manager->IsConnected() && manager->sessionType != INETMAN::LOCAL;
}

// This machine plays one profile online, with the interface's main gamepad.
int32_t GAMEPROFILESXA::InputDevice(int32_t slot) const
{
    if (!Exists(slot) || IsRemote(slot))
        return -1;
    const ZIDER* gui = ZIDER::Instance();
    return gui ? gui->GetMainGamepad() : -1;
}

// The display name of the session's player at an index, or empty.
std::u16string GAMEPROFILESXA::PeerProfileName(int32_t index) const
{
    NETMAN* manager = GetNetMan();
    NETPLAYER* player = manager ? manager->GetPlayer(index) : nullptr;
    return player ? player->GetName() : std::u16string();
}

} // namespace vossik
