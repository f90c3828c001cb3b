// Replicated actors between a host and a client over the loopback transport: creation, variable
// updates, names, internal messages, actor lists, ownership, and what a peer may not do.
#include "Loopback.h"
#include "NetTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace vossik {
// Hands out m_createdBy by reference, so a test can push a peer's count off and back in the
// manager itself rather than in a copy.
struct NETMANTESTLINKS {
    static std::vector<int32_t>& CreatedBy(NETMAN& n) { return n.m_createdBy; }
};
} // namespace vossik

namespace vossik_test {
namespace {

// Lower-case hex without prefix or leading zeros: 0x0A gives "a". Sixteen characters are more than
// the eight digits and closing zero a 32-bit value needs.
std::string Hex(uint32_t u)
{
    char b[16];
    std::snprintf(b, sizeof b, "%x", u);
    return b;
}

// Copies the bits, where a cast would convert the number: 5.5f gives 0x40b00000, not 5. The Python
// packer takes its floats in this form.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Hands a composed message to a side as if it came from the other peer.
void Deliver(LOOPSESSION& s, int side, NETMSG& m, float time = 1.0f)
{
    // The receiving side must be current, since handlers work on g_Scene and g_NetMan. The message
    // skips the inbox and its length prefixes and goes straight to the base handler, so the
    // refusals of that handler can be tested with hand-made messages. Side 0 is current again on
    // return, whatever it was before.
    s.Use(side);
    // Set before the view is made, as the loopback receive step builds its source message with the
    // packet's time already in it.
    m.time = time;
    NETMSG view;
    view.InitReadView(m);
    s.Net(side).OnBaseMsgFromPeer(1 - side, view);
    s.Use(0);
}

// Counts what stands in the scene and ignores the manager's table. Tests check both, because an
// actor could leave one and stay in the other.
int32_t CountReplicated(SCENE& scene)
{
    int32_t n = 0;
    for (ACTOR* a = scene.Actors().First(); a; a = scene.Actors().Next(a))
        n += a->netPart != nullptr;
    return n;
}

// Must stay the first test: the default-name counter is process-wide and starts at 0.
TEST(NetActor, ShortNamesGetNumberedDefaults)
{
    LOOPSESSION s;
    s.Connect();
    // Indexed by the length byte. This works only because length 0 is tried first and takes
    // counter value 0, and length 1 then takes value 1.
    const char* expected[] = {"unknown_0", "unknown_1"};
    for (uint8_t length : {uint8_t(0), uint8_t(1)}) {
        REPACTOR* a = s.MakeRep(1);
        NETMSG m(NMT_ACTOR_CREATE);
        // The length counts the closing zero, so 1 is an empty name just as 0 is. No character
        // follows; UnpackInitData has to settle on the default from the length alone.
        m.WriteUInt8(length);
        NETMSG view;
        view.InitReadView(m);
        a->UnpackInitData(view);
        EXPECT_STREQ(a->GetName(), expected[length]);
    }
    EXPECT_TRUE(s.Reported("Name is too short using default name:unknown_1"));
}

TEST(NetActor, NetNamesGoAsLengthCharactersZero)
{
    // 254 characters is the longest name that fits: with the closing zero the length is 255, the
    // largest value of its byte. The 300-character name is therefore cut to its first 254.
    struct CASE {
        std::string name;
        size_t sentCharacters;
    } cases[] = {{"hello", 5}, {"", 0}, {std::string(254, 'n'), 254}, {std::string(300, 'n'), 254}};
    LOOPSESSION s;
    for (const CASE& c : cases) {
        REPACTOR* a = s.MakeRep(0, c.name.c_str());
        NETMSG m(NMT_ACTOR_CREATE);
        a->PackInitData(m);
        // One byte each for the message type, the length and the closing zero, plus the
        // characters: "hello" makes 8 bytes, the empty name 3.
        ASSERT_EQ(m.ByteCount(), 1 + 1 + c.sentCharacters + 1);
        EXPECT_EQ(m.Data()[1], c.sentCharacters + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Data()) + 2, c.sentCharacters),
                  c.name.substr(0, c.sentCharacters));
        EXPECT_EQ(m.Data()[m.ByteCount() - 1], 0);
    }
}

TEST(NetActor, OnlyChangedEnabledVariablesAreSent)
{
    LOOPSESSION s;
    s.Connect();
    REPACTOR* a = s.MakeRep(0);
    ASSERT_TRUE(a->IsRegistered());
    LOOPPEER& link = *s.side[0].link;
    // Four frames last about 0.067 s, two update intervals of 0.03333 s, so an update round has
    // come by and found nothing to send.
    for (int i = 0; i < 4; ++i)
        s.Frame();
    EXPECT_EQ(MessagesOfType(link.sent, NMT_ACTOR_CREATE).size(), 1u);
    EXPECT_TRUE(MessagesOfType(link.sent, NMT_ACTOR_NOTIFY).empty()); // nothing changed yet

    // The cases build on each other: values, the disabled variable and what was last sent carry
    // over from one to the next. Bits follow the list order c, b, a, with a value after each 1. In
    // the first case c gives 0, b gives 1 and 5.5, and a gives 0.
    struct CASE {
        const char* name;
        float a, b, c;
        bool disableB;
        std::string bits; // the Python packer's form of the presence bits and values
    } cases[] = {
        {"only the second changed", 0, 5.5f, 0, false, "b 0;b 1;f " + Hex(FloatBits(5.5f)) + ";b 0"},
        {"the disabled second sends a 0", 1.25f, -3.0f, 0, true, "b 0;b 0;b 1;f " + Hex(FloatBits(1.25f))},
        {"none changed sends nothing", 1.25f, -3.0f, 0, true, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        a->a = c.a, a->b = c.b, a->c = c.c;
        // The constructor adds a, b, c and the list runs c, b, a, so the entry after the head is
        // b.
        if (c.disableB)
            a->netVars->next->Disable();
        link.sent.clear();
        // Three frames last 0.05 s, longer than one update interval. Exactly one message is
        // expected, so a value once sent must not go out again while it stays the same.
        for (int i = 0; i < 3; ++i)
            s.Frame();
        const auto notes = MessagesOfType(link.sent, NMT_ACTOR_NOTIFY);
        if (c.bits.empty()) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        // The whole message is compared: the type byte 4, the actor's net id, then the presence
        // bits and values.
        EXPECT_EQ(notes[0], PythonPack("u8 4;" + Sid(a->netId) + ";" + c.bits));
        EXPECT_EQ(s.Net(0).lastUpdateNetId, a->netId.serial);
        // Only sent is cleared between cases, so the indexes of sentFlags no longer match those of
        // sent. The last entry still belongs to the last packet.
        EXPECT_EQ(link.sentFlags.back(), 0u); // unreliable
    }
}

TEST(NetActor, CopiesTakeTheOwnersValues)
{
    LOOPSESSION s;
    s.Connect();
    REPACTOR* host = s.MakeRep(0, "door");
    host->b = 7.0f;
    // The host steps first in each frame, so what it sends reaches the client within that frame.
    // Six frames leave time for the create and for an update round carrying b.
    for (int i = 0; i < 6; ++i)
        s.Frame();
    s.Use(1);
    ACTOR* copyActor = s.side[1].scene.FindActor("door");
    ASSERT_NE(copyActor, nullptr);
    auto* copy = static_cast<REPACTOR*>(copyActor);
    EXPECT_EQ(copy->b, 7.0f);
    EXPECT_EQ(copy->ownerPeer, 0);
    EXPECT_TRUE(copy->announced);
    // The callback count shows that b arrived through a variable update.
    EXPECT_GE(copy->varsRead, 1);
    EXPECT_EQ(s.Net(1).netActors->Count(), 1);
}

TEST(NetActor, OlderValuesAreConsumedNotApplied)
{
    LOOPSESSION s;
    REPACTOR* a = s.MakeRep(1);
    // Builds an update without the actor's id, which UnpackNetVars does not read. Presence bits
    // and values come in list order: c, b, then a 0 for a.
    auto update = [&](float time, float c, float b) {
        NETMSG m(NMT_ACTOR_NOTIFY);
        m.WriteBool(true);
        m.WriteFloat(c);
        m.WriteBool(true);
        m.WriteFloat(b);
        m.WriteBool(false);
        m.time = time;
        NETMSG view;
        view.InitReadView(m);
        a->UnpackNetVars(view);
        // Under 8 bits left means that every variable was read, also when the update was too old
        // to apply. Stopping early would leave whole values unread.
        EXPECT_EQ(view.BitsLeft() < 8, true);
    };
    update(2.0f, 1.0f, 2.0f);
    EXPECT_EQ(a->c, 1.0f);
    EXPECT_EQ(a->b, 2.0f);
    update(2.0f, 5.0f, 6.0f); // same time: read past, not applied
    update(1.0f, 7.0f, 8.0f);
    EXPECT_EQ(a->c, 1.0f);
    EXPECT_EQ(a->b, 2.0f);
    // A later time is applied again, so refused updates do not block the ones after them.
    update(3.0f, 9.0f, 10.0f);
    EXPECT_EQ(a->c, 9.0f);
    EXPECT_EQ(a->b, 10.0f);
}

TEST(NetActor, DuplicateCreatesAndBadTypesCreateNothing)
{
    LOOPSESSION s;
    s.Connect();
    // A complete create message as a host would send it: id, type index, and the name "x" with
    // length 2 for the letter and its zero. Only the id and the type vary, so a refusal comes from
    // one of these.
    auto create = [&](SAFEID id, int32_t type) {
        NETMSG m(NMT_ACTOR_CREATE);
        m.WriteSafeIdRef(id);
        m.WriteInt32(type);
        m.WriteUInt8(2);
        m.WriteUInt8('x');
        m.WriteUInt8(0);
        Deliver(s, 1, m);
    };
    const SAFEID id(0, 0, SAFEID_NETACTOR);
    create(id, REPACTOR::s_typeIndex);
    // The same id again must not make a second actor.
    create(id, REPACTOR::s_typeIndex);
    EXPECT_EQ(CountReplicated(s.side[1].scene), 1);
    // Three indexes name no type at all. Index 0 does create an actor, but one without a
    // replication part, which has to be taken out of the scene again.
    struct CASE {
        int32_t type;
        const char* report;
    } bad[] = {{-1, "invalid type index -1"}, {46, "invalid type index 46"},
               {0x7FFFFFFF, "invalid type index 2147483647"}, {0, "has no replication part, removed"}};
    for (const CASE& c : bad) {
        SCOPED_TRACE(c.type);
        // Each case gets an id not used before, so it cannot be refused as a duplicate: the
        // serials are 99, 146, 147 and 100.
        create(SAFEID(100 + c.type % 50, 3, SAFEID_NETACTOR), c.type);
        EXPECT_TRUE(s.Reported(c.report));
        EXPECT_EQ(s.side[1].scene.Actors().Count(), 1);
        EXPECT_EQ(s.Net(1).netActors->Count(), 1);
    }
}

TEST(NetActor, RemovalBeforeAnnouncementSendsNoDestroy)
{
    LOOPSESSION s;
    s.Connect();
    REPACTOR* early = s.MakeRep(0);
    REPACTOR* late = s.MakeRep(0);
    ASSERT_EQ(s.Net(0).netActors->Count(), 2);
    // No send step has run yet, so the client has not heard of this actor and needs no destroy for
    // it.
    s.side[0].scene.RemoveActor(early);
    EXPECT_EQ(s.Net(0).netActors->Count(), 1);
    s.Frame(); // late is announced
    // Kept now, because the actor must not be touched once it is removed.
    const SAFEID lateId = late->netId;
    s.side[0].scene.RemoveActor(late);
    EXPECT_EQ(s.Net(0).netActors->Count(), 0);
    s.Frame();
    // The log was never cleared, so a destroy for the early actor would show up here too.
    const auto destroys = MessagesOfType(s.side[0].link->sent, NMT_ACTOR_DESTROY);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(destroys[0], PythonPack("u8 3;" + Sid(lateId)));
    // Ids are local: the client registered only the late actor, under another id than the host's.
    EXPECT_TRUE(s.Reported("could not find Net ID: 1 1"));
}

TEST(NetActor, InternalMessagesNeedANetId)
{
    LOOPSESSION s;
    REPACTOR* loose = s.MakeRep(0); // made outside a session: never registered
    NETMSG payload(31);
    payload.WriteUInt8(9);
    // The check comes before any choice of peer, so all four ways of sending refuse alike and no
    // packet leaves.
    EXPECT_EQ(loose->SendInternalMsgToHost(payload), NR_INVALIDNETID);
    EXPECT_EQ(loose->SendInternalMsgToPeer(payload, 1), NR_INVALIDNETID);
    EXPECT_EQ(loose->SendInternalMsgToClients(payload), NR_INVALIDNETID);
    EXPECT_EQ(loose->SendInternalMsgToAll(payload, 0), NR_INVALIDNETID);
    EXPECT_TRUE(s.Reported("Couldn't send msg for rep. It's not registered"));
    EXPECT_TRUE(s.side[0].link->sent.empty());

    // The owner's internal messages reach its copies; a copy's reach nothing the owner has not
    // let through (AcceptsInternalFrom).
    s.Connect();
    REPACTOR* host = s.MakeRep(0, "lever");
    for (int i = 0; i < 3; ++i)
        s.Frame();
    s.Use(1);
    auto* copy = static_cast<REPACTOR*>(s.side[1].scene.FindActor("lever"));
    ASSERT_NE(copy, nullptr);
    // Sending succeeds on the client. The refusal happens at the host, when it receives the
    // message for an actor it owns itself.
    EXPECT_EQ(copy->SendInternalMsgToHost(payload), NR_OK);
    // Two frames are needed in this direction: the host receives before the client sends, so the
    // packet waits in its inbox until the next frame.
    s.Frame();
    s.Frame();
    EXPECT_TRUE(host->internal.empty());
    EXPECT_TRUE(s.Reported("internal message 31 for lever, which it does not own, from peer 1 refused"));
    s.Use(0);
    EXPECT_EQ(host->SendInternalMsgToAll(payload, kNetReliable), NR_OK);
    s.Frame();
    s.Frame();
    // OnInternalMsg stores the type and then the first payload byte.
    EXPECT_EQ(copy->internal, (std::vector<int>{31, 9}));
}

TEST(NetActor, ActorListsRemoveWhatTheHostLacks)
{
    LOOPSESSION s;
    s.Connect();
    REPACTOR* keep = s.MakeRep(0, "keep");
    s.MakeRep(0, "drop");
    for (int i = 0; i < 3; ++i)
        s.Frame();
    ASSERT_EQ(CountReplicated(s.side[1].scene), 2);
    s.Use(1);
    // Net ids are local to each side, so a list meant for the client has to name the client's own
    // id of the actor.
    const SAFEID keptAtClient = static_cast<REPACTOR*>(s.side[1].scene.FindActor("keep"))->netId;
    s.Use(0);

    // The list names one actor the client has and one it lacks, and leaves out "drop". One message
    // thus tests keeping, asking and removing.
    NETMSG list(NMT_ACTOR_LIST);
    list.WriteSafeIdRef(keptAtClient);
    const SAFEID unknown(77, 7, SAFEID_NETACTOR);
    list.WriteSafeIdRef(unknown);
    Deliver(s, 1, list);
    EXPECT_EQ(CountReplicated(s.side[1].scene), 1);
    EXPECT_NE(s.side[1].scene.FindActor("keep"), nullptr);
    s.Use(1);
    // Only the client's send step runs. The answer stays in the host's inbox, and the host is
    // given a hand-made one below.
    s.Net(1).SendStep();
    EXPECT_EQ(MessagesOfType(s.side[1].link->sent, NMT_ACTOR_LIST_MISSING).back(),
              PythonPack("u8 14;" + Sid(unknown)));
    EXPECT_EQ(s.Net(1).events.back(), "list processed");

    // An empty list is valid and means the host has no actors, so every copy goes. The client
    // still answers, with the type byte alone.
    NETMSG empty(NMT_ACTOR_LIST);
    Deliver(s, 1, empty);
    EXPECT_EQ(CountReplicated(s.side[1].scene), 0);
    EXPECT_EQ(s.Net(1).netActors->Count(), 0);
    s.Use(1);
    s.Net(1).SendStep();
    EXPECT_EQ(MessagesOfType(s.side[1].link->sent, NMT_ACTOR_LIST_MISSING).back(), std::vector<uint8_t>{14});

    // The host answers a missing list by announcing the actor again to that peer.
    s.Use(0);
    // The first announcement of "keep" is still in the log and would be counted with the new one.
    s.side[0].link->sent.clear();
    NETMSG missing(NMT_ACTOR_LIST_MISSING);
    missing.WriteSafeIdRef(keep->netId);
    // The host does not know this id either and must pass over it, which leaves a single create.
    missing.WriteSafeIdRef(unknown);
    Deliver(s, 0, missing);
    s.Net(0).SendStep();
    const auto creates = MessagesOfType(s.side[0].link->sent, NMT_ACTOR_CREATE);
    ASSERT_EQ(creates.size(), 1u);
    // The name follows the type index: length 5, the letters of "keep" and the closing zero.
    EXPECT_EQ(creates[0], PythonPack("u8 2;" + Sid(keep->netId) + ";i32 " + std::to_string(REPACTOR::s_typeIndex) +
                                     ";u8 5;u8 107;u8 101;u8 101;u8 112;u8 0"));
}

TEST(NetActor, PeersMayNotActOnOthersActors)
{
    LOOPSESSION s;
    s.Connect();
    REPACTOR* hostOwned = s.MakeRep(0, "mine");
    for (int i = 0; i < 3; ++i)
        s.Frame();
    const SAFEID id = hostOwned->netId;

    NETMSG destroy(NMT_ACTOR_DESTROY);
    destroy.WriteSafeIdRef(id);
    // Delivered on side 0, so the message counts as sent by peer 1, which does not own the actor.
    Deliver(s, 0, destroy);
    EXPECT_TRUE(s.Reported("peer 1 may not destroy"));
    EXPECT_EQ(s.Net(0).netActors->Count(), 1);

    NETMSG own(NMT_OWNERSHIP);
    own.WriteSafeIdRef(id);
    Deliver(s, 0, own);
    EXPECT_TRUE(s.Reported("peer 1 may not hand over"));
    EXPECT_EQ(hostOwned->ownerPeer, 0);

    NETMSG list(NMT_ACTOR_LIST);
    // On a client an empty list removes every copy. Here it must change nothing, since lists are
    // taken from the host only.
    Deliver(s, 0, list);
    EXPECT_TRUE(s.Reported("NMT_ACTOR_LIST from peer 1, not the host, dropped"));
    EXPECT_EQ(s.Net(0).netActors->Count(), 1);

    NETMSG missing(NMT_ACTOR_LIST_MISSING);
    Deliver(s, 1, missing);
    EXPECT_TRUE(s.Reported("NMT_ACTOR_LIST_MISSING from peer 0 on a client, dropped"));

    // The host may hand the copy over and end it.
    s.Use(1);
    auto* copy = static_cast<REPACTOR*>(s.side[1].scene.FindActor("mine"));
    ASSERT_NE(copy, nullptr);
    NETMSG give(NMT_OWNERSHIP);
    give.WriteSafeIdRef(copy->netId);
    Deliver(s, 1, give);
    EXPECT_EQ(copy->ownerPeer, 1);
    NETMSG unknownOwner(NMT_OWNERSHIP);
    unknownOwner.WriteSafeIdRef(SAFEID(5, 5, SAFEID_NETACTOR));
    Deliver(s, 1, unknownOwner);
    EXPECT_TRUE(s.Reported("Ownership could not be changed: Actor with netId 5 5 not found"));
    NETMSG end(NMT_ACTOR_DESTROY);
    end.WriteSafeIdRef(copy->netId);
    // The copy belongs to peer 1 by now, yet the host's destroy is still obeyed.
    Deliver(s, 1, end);
    EXPECT_EQ(CountReplicated(s.side[1].scene), 0);
}

TEST(NetActor, LockstepCreationSendsNoCreate)
{
    LOOPSESSION s;
    s.Connect();
    // The flag must be set while the actor registers. Registration then marks it as announced, and
    // no create is sent for it later.
    s.Net(0).lockstepCreation = 1;
    REPACTOR* a = s.MakeRep(0);
    EXPECT_TRUE(a->IsRegistered());
    EXPECT_TRUE(a->announced);
    s.Net(0).lockstepCreation = 0;
    for (int i = 0; i < 3; ++i)
        s.Frame();
    EXPECT_TRUE(MessagesOfType(s.side[0].link->sent, NMT_ACTOR_CREATE).empty());
}

TEST(NetActor, LeavingALevelForgetsEveryPart)
{
    LOOPSESSION s;
    s.Connect();
    REPACTOR* a = s.MakeRep(0);
    REPACTOR* b = s.MakeRep(0);
    s.Frame();
    ASSERT_TRUE(a->announced && b->announced);
    const SAFEID old = b->netId;
    s.Net(0).ResetNetActors();
    EXPECT_EQ(s.Net(0).netActors->Count(), 0);
    EXPECT_FALSE(a->announced);
    EXPECT_FALSE(b->announced);
    EXPECT_EQ(b->netId, old); // the parts keep their old ids
    // Pushing by hand shows the first id being given out again. The table is then cleared, so it
    // no longer holds the part when the session deletes its actors.
    EXPECT_EQ(s.Net(0).netActors->Push(a), SAFEID(0, 0, SAFEID_NETACTOR)); // serials restart
    s.Net(0).netActors->Clear();
}

TEST(NetActor, UpdateRoundsComeEveryThirtiethOfASecond)
{
    LOOPSESSION s;
    s.Connect();
    REPACTOR* a = s.MakeRep(0);
    std::vector<float> roundTimes;
    for (int frame = 0; frame < 240; ++frame) {
        // A change in every frame makes sure that each round that falls due has something to send
        // and so can be seen.
        a->a += 1.0f;
        // Marks the end of the log, so only packets of this frame are searched.
        const size_t before = s.side[0].link->sent.size();
        s.Frame(1.0f / 240.0f);
        const std::vector<std::vector<uint8_t>> fresh(s.side[0].link->sent.begin() + long(before),
                                                      s.side[0].link->sent.end());
        if (!MessagesOfType(fresh, NMT_ACTOR_NOTIFY).empty())
            roundTimes.push_back(s.kernel.realTime);
    }
    ASSERT_GE(roundTimes.size(), 2u);
    for (size_t i = 1; i < roundTimes.size(); ++i)
        EXPECT_GE(roundTimes[i] - roundTimes[i - 1], s.Net(0).updateInterval - 1e-4f);
    // One second of frames holds 1 / 0.03333 rounds, less at most one for the frame grid.
    EXPECT_GE(roundTimes.size(), size_t(1.0f / s.Net(0).updateInterval) - 8);
    // 1 / 0.03333 truncates to 30, which puts the accepted count between 22 and 31. Eight frames
    // of 1/240 s just exceed the interval, giving 30 rounds in the ideal case.
    EXPECT_LE(roundTimes.size(), size_t(1.0f / s.Net(0).updateInterval) + 1);
}

// What both sides sent, logged and hold after the exchange the packet fuzz target runs per
// input, with a reply from the client's own actor and a late change on the host's.
std::string Exchange(LOOPSESSION& s)
{
    // Every step here is fixed, because the returned text is compared as a whole. The time comes
    // to three frames of 1/60 s and six of 0.25 s, 1.55 s in all.
    s.Connect();
    s.MakeRep(0, "first");
    s.MakeRep(0, "second")->b = 2.0f;
    REPACTOR* own = s.MakeRep(1, "own");
    for (int i = 0; i < 3; ++i)
        s.Frame();
    own->c = 4.0f;
    for (int i = 0; i < 6; ++i)
        s.Frame(0.25f);
    std::string out;
    for (int i = 0; i < 2; ++i) {
        out += "side " + std::to_string(i) + " state " + std::to_string(s.Net(i).GetState()) + " time " +
               std::to_string(s.Net(i).sessionTime) + " parts " + std::to_string(s.Net(i).netActors->Count()) +
               " actors " + std::to_string(s.side[i].scene.Actors().Count()) + "\n";
        for (const auto& packet : s.side[i].link->sent) {
            for (uint8_t b : packet)
                out += Hex(b) + " ";
            out += "\n";
        }
        for (const std::string& e : s.Net(i).events)
            out += e + "\n";
    }
    return out;
}

// Everything a session can change that the exchange above does not reset by itself.
void Disturb(LOOPSESSION& s)
{
    // Picks a state and a session type other than the ones Exchange uses, so a leftover of either
    // would show.
    s.Connect(NS_LOBBY, INETMAN::LIVE);
    for (int i = 0; i < 5; ++i)
        s.MakeRep(i % 2, "other")->a = float(i);
    s.Net(0).measuring = true;
    s.Net(0).quality = 3;
    s.Net(1).updateInterval = 0.5f;
    s.Net(1).keyedStoreA[7] = {1, 2};
    s.Net(0).SetGraphScale(VECTOR2(1, 1));
    for (int i = 0; i < 40; ++i)
        s.Frame(0.4f);
    s.Net(0).ChangeState(NS_ENDING, NR_FAILED);
    // From here the client's packets fail, so the last actor and frame leave unsent work behind
    // for Reset to drop.
    s.side[1].link->failSends = true;
    s.MakeRep(1, "unsent")->a = 9.0f;
    s.Frame();
}

// The packet fuzz target keeps one session for the process: after a reset it must run the same
// exchange exactly as a new session does, else a crash input would not replay on its own.
TEST(NetActor, AResetSessionRunsAsANewOne)
{
    std::string fresh;
    {
        // The block ends this session before the next one is built. Its destructor restores the
        // globals that the next constructor saves.
        LOOPSESSION s;
        fresh = Exchange(s);
    }
    // The host's two actors reached the client, beside its own.
    ASSERT_NE(fresh.find("side 1 state 7 time 1.550000 parts 2 actors 3"), std::string::npos) << fresh;
    LOOPSESSION s;
    // The second round starts from a session that was already reset and used once, so leftovers
    // that build up over several resets are found too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Disturb(s);
        s.Reset();
        EXPECT_EQ(Exchange(s), fresh);
    }
}

} // namespace
} // namespace vossik_test

namespace vossik_test {
namespace {

// A copy made here by the other peer's announcement, and each rule of the replication table
// broken on it by hand and put back.
TEST(NetActor, ValidateFindsEveryBrokenEntry)
{
    LOOPSESSION s;
    s.Connect();
    s.MakeRep(0);
    s.Frame();
    s.Frame();
    // The client's manager is used because its part was created by peer 0, which gives it a
    // creator and a count to break.
    NETMAN& n = s.Net(1);
    ASSERT_EQ(n.netActors->Count(), 1);
    NETACTOR* copy = n.netActors->GetObject(n.netActors->FirstId());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->createdBy, 0);
    const char* why = nullptr;
    ASSERT_TRUE(n.Validate(&why)) << why;
    const SAFEID id = copy->netId;
    const uint8_t owner = copy->ownerPeer;
    NETVARBASE* last = copy->netVars;
    ASSERT_TRUE(last && last->next);
    // Finds the end of the variable list, where one case ties the tail back to the head to form a
    // ring.
    while (last->next)
        last = last->next;
    std::vector<int32_t>& made = vossik::NETMANTESTLINKS::CreatedBy(n);
    // Each break comes with its own repair, run right after the check, so every case starts from a
    // valid table and fails for one reason only.
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    const CASE cases[] = {
        {"a part naming another entry", [&] { copy->netId = SAFEID(id.serial + 1, id.index, id.type); },
         [&] { copy->netId = id; }},
        {"an owner outside the slots", [&] { copy->ownerPeer = uint8_t(n.peers.size()); },
         [&] { copy->ownerPeer = owner; }},
        {"a creation not counted", [&] { copy->createdBy = NETACTOR::kNoPeer; }, [&] { copy->createdBy = 0; }},
        {"a count without its part", [&] { ++made[1]; }, [&] { --made[1]; }},
        {"a variable list coming round", [&] { last->next = copy->netVars; }, [&] { last->next = nullptr; }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        // Reset for each case, so a reason left by an earlier one cannot pass for this one's.
        why = nullptr;
        EXPECT_FALSE(n.Validate(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.mendIt();
        EXPECT_TRUE(n.Validate(&why)) << c.what << ": " << why;
    }
    EXPECT_TRUE(s.Reported("NETMAN::Validate>"));
    s.errors.Forget("NETMAN::Validate>");
    // A full frame after the repairs shows that the table can still be worked with, the once
    // circular list included.
    s.Frame();
    EXPECT_TRUE(n.Validate(&why)) << why;
}

} // namespace
} // namespace vossik_test
