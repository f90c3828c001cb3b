#pragma once
// The network side of a player's profile: its local index, whether it stands for a player on
// another machine, the player slot it fills, its name, and the request and answer of profile
// data between machines (messages 8 and 9, sent reliably to one peer). Main thread only.
#include "Scene/net/NetMan.h"

#include <string>

namespace vossik {

class NETPLAYERPROFILE : public INETPLAYERPROFILE {
public:
    static constexpr size_t kNameUnits = 511;

    // The manager's calls.
    void ReadProfileData(NETMSG& message) override { OnProfileData(message); }
    void SetProfileIndex(int32_t index) override { SetLocalIndex(index); }
    void TakeDataAnswer(NETMSG& message) override { ReadRemoteProfileData(message); }
    void ProcessDataRequest(int32_t peer) override { ProcessDataRequestFrom(peer); }

    virtual bool IsLoggedIntoServer();
    virtual const std::u16string& GetName() const { return m_name; }
    virtual void OnProfileChanged() {}
    // Message 7: nothing is carried in this game.
    virtual void OnProfileData(NETMSG& message) {}
    virtual void SetLocalIndex(int32_t index) { m_localIndex = index; }
    virtual void WriteProfileData(NETMSG& message) {}
    virtual void ReadRemoteProfileData(NETMSG& message) {}
    virtual bool CanWriteStats() { return true; }
    virtual int32_t WriteStats(const void* table) { return NR_FAILED; }

    // A remote profile asks the peer of its slot for the data of the profile behind it (message
    // 8 with that profile's index there); false for a local profile or a slot without a player. The answer
    // comes back as message 9.
    bool RequestRemoteData();
    // Message 8 from a peer: a local profile answers with message 9 (its slot, then its data).
    bool ProcessDataRequestFrom(int32_t peer);

    void SetName(const std::u16string& name) { m_name = name.substr(0, kNameUnits); }
    int32_t GetLocalIndex() const { return m_localIndex; }

    int32_t m_slotIndex = -1; // the player slot this profile fills; -1: none

protected:
    int32_t m_localIndex = -1;
    std::u16string m_name;
};

// The four profiles of the network manager by index (0-3); null without a manager or outside.
NETPLAYERPROFILE* GetNetPlayerProfile(int32_t index);

} // namespace vossik
