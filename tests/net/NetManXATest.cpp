// The game's network manager: four peers and players, no transport, and its player profiles.
#include "Loopback.h"
#include "core/PluginFactoryTable.h"
#include "net/NetManXA.h"

#include <gtest/gtest.h>

namespace vossik_test {
namespace {

TEST(NetManXA, LowersTheLimitsBeforeTheManagerExists)
{
    ERRORCAPTURE errors;
    INETMAN* saved = g_NetMan;
    g_NetMan = nullptr;
    const uint8_t peers = g_NetMaxPeers, players = g_NetMaxPlayers;
    NETMANXA::Install();
    EXPECT_EQ(g_NetMaxPeers, 4);
    EXPECT_EQ(g_NetMaxPlayers, 4);
    std::unique_ptr<INETMAN> made(PLUGINFACTORYTABLE.NETMAN());
    auto* xa = dynamic_cast<NETMANXA*>(made.get());
    ASSERT_NE(xa, nullptr);
    EXPECT_EQ(xa->peers.size(), 4u);
    EXPECT_EQ(xa->players.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        auto* profile = dynamic_cast<NETPLAYERPROFILE*>(xa->profiles[i].get());
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->index, i);
    }

    g_NetMan = xa;
    EXPECT_FALSE(SetNetMaxValues(8, 32));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"NET MANAGER already built, cannot change MAX values!"});
    EXPECT_EQ(g_NetMaxPeers, 4);

    // Headless: Init fails, so the receive step never runs and nothing is connected.
    EXPECT_FALSE(xa->CanStartTransport());
    xa->ReceiveStep();
    EXPECT_FALSE(xa->IsConnected());
    xa->SetState(NS_PLAYING);
    FakeTicks() = 5'000'000'000;
    PROGRAMCLOCK::SetTickSource([] { return FakeTicks(); });
    xa->ReceiveStep();
    EXPECT_EQ(xa->sessionTime, 0.0f);
    PROGRAMCLOCK::SetTickSource(nullptr);
    xa->SetState(NS_IDLE);
    NETMSG m(40);
    EXPECT_EQ(xa->SendMsgToAll(m, 0), NR_NOTCONNECTED);

    g_NetMan = saved;
    g_NetMaxPeers = peers;
    g_NetMaxPlayers = players;
    ResetPluginFactoryTable();
}

TEST(NetManXA, ProfilesAnswerRequestsOnlyWhenLocal)
{
    LOOPSESSION s;
    s.Connect();
    NETPLAYERPROFILE profile;
    profile.SetProfileIndex(2);
    profile.data = {1, 2, 3};
    profile.remote = true;
    profile.ProcessDataRequest(1);
    EXPECT_TRUE(s.Reported("Request for data for a remote profile.... Ignoring it"));
    EXPECT_EQ(s.side[0].link->reliableBuffer.ByteCount(), 1u);

    profile.remote = false;
    profile.ProcessDataRequest(1);
    const NETMSG& batch = s.side[0].link->reliableBuffer;
    const std::vector<uint8_t> tail(batch.Data() + 5, batch.Data() + batch.ByteCount());
    EXPECT_EQ(tail, (std::vector<uint8_t>{5, NMT_PROFILE_DATA_ANSWER, 2, 1, 2, 3}));

    // The answer reaches the client's remote profile through the slot it names.
    NETPLAYERPROFILE remote;
    remote.remote = true;
    NETPLAYER player{&remote};
    s.Net(1).players[2] = &player;
    s.Frame();
    EXPECT_EQ(remote.data, (std::vector<uint8_t>{1, 2, 3}));
}

} // namespace
} // namespace vossik_test
