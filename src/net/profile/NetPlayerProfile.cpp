// The network side of a player's profile: its slot, whether it is remote, and profile data
// requested and answered between machines.
#include "net/profile/NetPlayerProfile.h"

#include "core/base/ErrorLog.h"
#include "core/base/Players.h"

namespace vossik {

NETPLAYERPROFILE* GetNetPlayerProfile(int32_t index)
{
    NETMAN* manager = GetNetMan();
    if (!manager || index < 0 || index >= 4)
        return nullptr;
    return dynamic_cast<NETPLAYERPROFILE*>(manager->profiles[index].get());
}

// Derived profiles say whether they are signed in; the base cannot know.
bool NETPLAYERPROFILE::IsLoggedIntoServer()
{
    ERRORLOG::LogError("NETPLAYERPROFILE: IsLoggedIntoServer not implemented, please override");
    return false;
}

bool NETPLAYERPROFILE::RequestRemoteData()
{
    if (!remote) {
        ERRORLOG::LogError("NETPLAYERPROFILE::RequestRemoteData-> Trying to request remote data for a local profile");
        return false;
    }
    NETMAN* manager = GetNetMan();
    if (!manager || m_slotIndex < 0 || m_slotIndex >= kPlayers)
        return false;
    NETPLAYER* player = manager->GetPlayer(m_slotIndex);
    if (!player)
        return false;
    NETMSG message(NMT_PROFILE_DATA_REQUEST);
    message.WriteUInt8(uint8_t(player->profileIndex));
    manager->SendMsgToPeer(player->peer, message);
    return true;
}

bool NETPLAYERPROFILE::ProcessDataRequestFrom(int32_t peer)
{
    if (remote) {
        ERRORLOG::LogError(
            "NETPLAYERPROFILE::ProcessDataRequest-> Request for data for a remote profile.... Ignoring it");
        return false;
    }
    NETMAN* manager = GetNetMan();
    if (!manager)
        return false;
    NETMSG message(NMT_PROFILE_DATA_ANSWER);
    message.WriteUInt8(uint8_t(m_slotIndex));
    WriteProfileData(message);
    manager->SendMsgToPeer(peer, message);
    return true;
}

} // namespace vossik
