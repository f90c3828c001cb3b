#pragma once
#include "Scene/net/NetMan.h"
#include "game/GameClassType.h"

#include <cstdint>
#include <vector>

namespace vossik {

// The game's network manager: the engine's manager without a transport, for at most four peers
// and four players. Only local sessions run.
class NETMANXA : public NETMANEMPTY {
public:
    static constexpr uint8_t kMaxPeers = 4;
    static constexpr uint8_t kMaxPlayers = 4;
    VSK_GAME_RUNNER_TYPE(s_runner, NETMANEMPTY)
    // Handed to the game's class list at start-up.
    static RUNNERCLASS s_runner;

    // Lowers the limits (refused once a manager exists) and puts the game's manager and
    // profile kind in the factory table. Called before the kernel starts.
    static void Install();
    // A peer left the game: its characters and other replicated actors pass to this peer, every
    // character's tree starts afresh and every blackboard re-reads who owns it.
    virtual void OnPeerLeft(int32_t peer);
};

// A player's profile as the network manager sees it: the data other peers ask for.
class NETPLAYERPROFILE : public INETPLAYERPROFILE {
public:
    // Message 7: the rest of the message is the profile's data.
    void ReadProfileData(NETMSG& message) override;
    void SetProfileIndex(int32_t i) override { index = i; }
    // Message 9 for a remote profile: the answer's data.
    void TakeDataAnswer(NETMSG& message) override;
    // A remote profile only reports; a local one answers with message 9 (index, data).
    void ProcessDataRequest(int32_t peer) override;

    int32_t index = -1;
    std::vector<uint8_t> data;
};

} // namespace vossik
