// Bytes become messages from the other peers to the game's network manager, connected with four
// player slots and the game's profiles: each message is a kind byte and what follows, handed to
// the engine's dispatch (kinds 2 to 15, profile requests and answers with any slot or index) or
// to the game's (kind 28 and up). Then a frame of duties runs. Nothing may crash or read past a
// message.
// Input: repeated [peer byte][length byte][length bytes of message].
#include "core/interfaces/INetMan.h"
#include "net/game/NetManXA.h"
#include "net/online/OnlineService.h"
#include "net/profile/NetPlayerProfileXA.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/PluginFactoryTable.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vossik;

namespace {

struct SINKPEER : NETPEER {
    NETRESULT Send(const uint8_t*, uint32_t, uint32_t) override { return NR_OK; }
};

class FUZZNETMAN : public NETMANXA {
public:
    bool Init() override { return true; }
    void ShowMessage(const char*) override {}
    void RemoveMessage(const char*) override {}
    bool IsMessageShown(const char*) override { return false; }
    bool ReadPad(PADREADING&) override { return false; }
    void QuitToMainMenu() override {}
    void RunLua(const char*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FUZZNETMAN* net = [] {
        ERRORLOG::SetTestHook([](const char*) {});
        char pattern[] = "/tmp/vossik-fuzz-netgame-XXXXXX";
        PLAYERPROFILEPC::SetUserFolderOverride(mkdtemp(pattern));
        SetNetMaxValues(4, 4);
        PLUGINFACTORYTABLE.NETPLAYERPROFILE = []() -> INETPLAYERPROFILE* { return new NETPLAYERPROFILEXA(); };
        auto* made = new FUZZNETMAN();
        g_NetMan = made;
        made->CanStartTransport();
        static SINKPEER peers[4];
        static NETPLAYER slots[4];
        for (int i = 0; i < 4; ++i) {
            if (i != 0)
                made->peers[size_t(i)] = &peers[i];
            slots[i].profile = made->profiles[i].get();
            slots[i].profile->remote = i >= 2;
            slots[i].peer = i;
            slots[i].profileIndex = i & 1;
            made->players[size_t(i)] = &slots[i];
        }
        made->peerCount = 4;
        made->sessionType = INETMAN::LAN;
        made->ChangeState(NS_LOBBY, NR_OK);
        return made;
    }();
    net->finishedLoadingMask = 0;
    net->startTime = -1.0f;
    size_t at = 0;
    while (at + 2 <= size) {
        const int32_t peer = data[at] % 5; // 4: a peer outside the table
        const size_t length = data[at + 1];
        at += 2;
        if (length == 0 || length > size - at)
            break;
        NETMSG source(data + at, uint32_t(length), 1.0f);
        NETMSG view;
        view.InitReadView(source);
        at += length;
        if (view.Type() >= NMT_ACTOR_CREATE && view.Type() <= NMT_OWNERSHIP)
            net->OnBaseMsgFromPeer(peer, view);
        else
            net->OnMsgFromPeer(peer, view);
    }
    net->ReceiveStep();
    net->SendStep();
    return 0;
}
