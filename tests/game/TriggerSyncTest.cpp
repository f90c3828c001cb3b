// The synchronised trigger on a loopback session: the host decides and tells the client which
// command ran for which toucher (bytes against the Python packer); offline it is a trigger; a
// message from a peer that is not the host, cut short or naming a command outside the list is
// dropped.
#include "../Scene/ScriptRunRecorder.h"
#include "../net/Loopback.h"
#include "../net/NetTestHelpers.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/level/TriggerSync.h"

#include <gtest/gtest.h>

namespace vossik_test {
namespace {

// The recorder is registered as the interpreter of this type, so every command built with it ends
// up as a recorded run.
constexpr int32_t kType = kScriptTypeCount - 1;
constexpr int32_t kSyncType = 10; // a factory slot of the loopback scenes

class TriggerSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The command manager, the type index and the factory slot are globals. Their old values
        // are kept here and put back in TearDown, so later tests do not meet this fixture's
        // objects.
        saved = g_CmdMgr;
        recorder = new SCRIPTRUNRECORDER();
        ASSERT_TRUE(commands.RegisterInterpreter(kType, recorder));
        g_CmdMgr = &commands;
        savedIndex = TRIGGERSYNC::s_actorTypeIndex;
        savedFactory = g_ActorTypes.factories[kSyncType];
        TRIGGERSYNC::s_actorTypeIndex = kSyncType;
        // The cast fixes the lambda's return type as ACTOR*; one returning TRIGGERSYNC* would not
        // convert to the table's function pointer type.
        g_ActorTypes.factories[kSyncType] = [] { return static_cast<ACTOR*>(new TRIGGERSYNC()); };
    }
    void TearDown() override
    {
        g_CmdMgr = saved;
        TRIGGERSYNC::s_actorTypeIndex = savedIndex;
        g_ActorTypes.factories[kSyncType] = savedFactory;
    }
    // The trigger, a replicated toucher and a plain one on both peers, as a map loads them.
    void Build()
    {
        // Both peers create the same actors in the same order, and the checks below confirm that
        // the net ids agree, which lets a message from one side find its counterpart. A test on a
        // live session calls Connect before this.
        for (int i = 0; i < 2; ++i) {
            trig[i] = static_cast<TRIGGERSYNC*>(s.MakeLockstep(i, kSyncType, "trig"));
            ASSERT_NE(trig[i], nullptr);
            trig[i]->SetCommand(0, MakeScriptValue("cmd0", kType));
            trig[i]->SetCommand(1, MakeScriptValue("cmd1", kType));
            // Runs for index -1, while 0 and 1 pick from the command list.
            trig[i]->SetLeftTriggerCommand(MakeScriptValue("leave", kType));
            trig[i]->SetSendToToucher(true);
            rep[i] = s.MakeLockstep(i, REPACTOR::s_typeIndex, "rep");
            plain[i] = s.MakeLockstep(i, 0, "plain");
        }
        ASSERT_EQ(trig[0]->netId, trig[1]->netId);
        ASSERT_EQ(trig[0]->IsRegistered(), s.Net(0).IsConnected());
        ASSERT_EQ(rep[0]->netPart->netId, rep[1]->netPart->netId);
        s.Use(0);
        // Drops whatever the set-up reported, so each test reads its own reports.
        s.errors.Take();
    }
    // Reads what side 0, the host, has sent; traffic from the client is not included.
    std::vector<std::vector<uint8_t>> Internal() { return MessagesOfType(s.side[0].link->sent, NMT_ACTOR_INTERNAL); }
    // Hands out the runs and clears them, so each check sees those since the previous call. Both
    // peers share the one recorder.
    std::vector<std::string> Runs()
    {
        std::vector<std::string> out = recorder->runs;
        recorder->runs.clear();
        return out;
    }
    // One message as the receive step hands it on: the view past its type byte.
    void Deliver(int32_t peer, std::vector<uint8_t> bytes)
    {
        // The bytes start with the message kind, 50 for a trigger run, and go straight to the
        // client's trigger, whatever peer is named as the sender.
        NETMSG source(bytes.data(), uint32_t(bytes.size()), 0.0f);
        NETMSG view;
        view.InitReadView(source);
        trig[1]->OnInternalMsg(peer, view);
    }

    LOOPSESSION s;
    CMDMGR commands;
    CMDMGR* saved = nullptr;
    SCRIPTRUNRECORDER* recorder = nullptr;
    int32_t savedIndex = -1;
    ACTOR* (*savedFactory)() = nullptr;
    TRIGGERSYNC* trig[2] = {};
    ACTOR* rep[2] = {};
    ACTOR* plain[2] = {};
};

TEST_F(TriggerSync, OfflineItIsAPlainTrigger)
{
    Build();
    SAFEID toucher = rep[0]->id;
    trig[0]->DoTrigger(toucher, 1);
    trig[0]->DoTrigger(toucher, -1);
    trig[0]->SetSendToToucher(false);
    trig[0]->DoTrigger(toucher, 0);
    // An index outside the list runs nothing, which is why three runs are expected from four
    // calls.
    trig[0]->DoTrigger(toucher, 5); // no command there
    EXPECT_EQ(Runs(), (std::vector<std::string>{"cmd1@rep", "leave@rep", "cmd0@trig"}));
    EXPECT_TRUE(s.side[0].link->sent.empty());
}

TEST_F(TriggerSync, TheClientRunsOnlyWhatTheHostSends)
{
    s.Connect();
    Build();
    s.Use(1);
    SAFEID clientToucher = rep[1]->id;
    // On the client the call runs nothing, neither at once nor after a frame.
    trig[1]->DoTrigger(clientToucher, 1);
    EXPECT_TRUE(Runs().empty());
    s.Frame();
    EXPECT_TRUE(Runs().empty());

    s.Use(0);
    SAFEID hostToucher = rep[0]->id;
    trig[0]->DoTrigger(hostToucher, 1);
    // The host runs the command at once, without waiting for the network. Emptying the recorder
    // here leaves the later check with the client's runs alone.
    EXPECT_EQ(Runs(), std::vector<std::string>{"cmd1@rep"});
    trig[0]->DoTrigger(hostToucher, -1);
    EXPECT_EQ(Runs(), std::vector<std::string>{"leave@rep"});
    s.Frame();
    s.Frame();
    EXPECT_EQ(Runs(), (std::vector<std::string>{"cmd1@rep", "leave@rep"}));

    const auto sent = Internal();
    ASSERT_EQ(sent.size(), 2u);
    // After this head come the command index as one byte and the toucher's net id. Index -1
    // travels as 255.
    const std::string head = "u8 5;" + Sid(trig[0]->netId) + ";u8 50;";
    EXPECT_EQ(sent[0], PythonPack(head + "u8 1;" + Sid(rep[0]->netPart->netId)));
    EXPECT_EQ(sent[1], PythonPack(head + "u8 255;" + Sid(rep[0]->netPart->netId)));
    EXPECT_TRUE(s.errors.Take().empty());
}

TEST_F(TriggerSync, AToucherWithoutReplicationIsSentAsTheNullId)
{
    s.Connect();
    Build();
    SAFEID toucher = plain[0]->id;
    trig[0]->DoTrigger(toucher, 0);
    // The host still runs the command for the plain toucher; just the id it sends is replaced. The
    // client cannot resolve that id and runs the command with its own trigger.
    EXPECT_EQ(s.errors.Take(), std::vector<std::string>{"Toucher plain is not a netactor, sending invalid id"});
    EXPECT_EQ(Runs(), std::vector<std::string>{"cmd0@plain"});
    s.Frame();
    s.Frame();
    EXPECT_EQ(Runs(), std::vector<std::string>{"cmd0@trig"});
    const auto sent = Internal();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PythonPack("u8 5;" + Sid(trig[0]->netId) + ";u8 50;u8 0;sid -1 -1 0"));
    // The null id as its eight closing bytes: -1 in four bytes, -1 in two and 0 in two.
    const std::vector<uint8_t> nullId{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_TRUE(std::equal(nullId.begin(), nullId.end(), sent[0].end() - 8));

    // Without SendToToucher nothing is reported.
    trig[0]->SetSendToToucher(false);
    trig[0]->DoTrigger(toucher, 0);
    EXPECT_TRUE(s.errors.Take().empty());
}

TEST_F(TriggerSync, ForgedOrCutMessagesAreDropped)
{
    s.Connect();
    Build();
    s.Use(1);
    const SAFEID id = rep[1]->netPart->netId;
    // Lays the id out as it travels, serial in four bytes, then index and type in two each, so a
    // complete message is ten bytes long.
    std::vector<uint8_t> idBytes(8);
    std::memcpy(idBytes.data(), &id.serial, 4);
    std::memcpy(idBytes.data() + 4, &id.index, 2);
    std::memcpy(idBytes.data() + 6, &id.type, 2);
    auto message = [&](uint8_t index) {
        std::vector<uint8_t> m{50, index};
        m.insert(m.end(), idBytes.begin(), idBytes.end());
        return m;
    };
    struct ROW {
        int32_t peer;
        std::vector<uint8_t> bytes;
        const char* run; // null: dropped with a report
    };
    // The index byte is taken as signed: 0xFF is -1, the leave command, while 0xFE is -2 and 0x80
    // is -128, and neither names a command. 4 and 127 lie past the commands set. Peer 1 is not the
    // host, and the last two rows end inside the toucher's id and before the index.
    const ROW rows[] = {
        {0, message(1), "cmd1@rep"},  {0, message(0xFF), "leave@rep"}, {1, message(1), nullptr},
        {0, message(0xFE), nullptr},  {0, message(0x80), nullptr},     {0, message(4), nullptr},
        {0, message(127), nullptr},   {0, {50, 1, 2, 3}, nullptr},     {0, {50}, nullptr},
    };
    for (const ROW& row : rows) {
        Deliver(row.peer, row.bytes);
        const auto runs = Runs();
        const auto reports = s.errors.Take();
        if (row.run) {
            EXPECT_EQ(runs, std::vector<std::string>{row.run});
            EXPECT_TRUE(reports.empty());
        } else {
            // The rejected index is printed to tell the rows apart; the size test keeps the
            // one-byte message from being read past its end.
            EXPECT_TRUE(runs.empty()) << int(row.bytes.size() > 1 ? row.bytes[1] : 0);
            EXPECT_EQ(reports.size(), 1u);
        }
    }
    // Another kind is ignored without a report; an unknown toucher runs with the trigger.
    Deliver(0, {51, 1});
    EXPECT_TRUE(Runs().empty());
    EXPECT_TRUE(s.errors.Take().empty());
    std::vector<uint8_t> unknown{50, 0, 9, 9, 9, 9, 9, 0, 1, 0};
    // SendToToucher is still true while this message is handled, so the trigger is chosen because
    // the id resolves to no actor, not because of the flag.
    Deliver(0, unknown);
    trig[1]->SetSendToToucher(false);
    EXPECT_EQ(Runs(), std::vector<std::string>{"cmd0@trig"});
}

} // namespace
} // namespace vossik_test
