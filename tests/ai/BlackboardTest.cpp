// The blackboard: its script commands as scripts call them (typed arguments), typed access,
// the change record and its wire form, and the custom handle type.
#include "BTFixture.h"

#include "Scene/net/BitStream.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// The test framework builds a new fixture for each test, so every test starts with its own world,
// error list and owner character.
struct BlackboardTest : ::testing::Test {
    BTWORLD world;
    FAKECHARACTER owner;

    // Calls the named command with typed arguments, as the Lua binding hands them over.
    SRESULT Call(BLACKBOARD& bb, const char* command, std::vector<SRESULT> values)
    {
        // Slot 0 holds the command name and the values follow from slot 1, so Register with
        // "speed" and 2.5 passes three arguments.
        std::vector<SRESULT> args(1);
        args[0].SetString(command);
        for (SRESULT& v : values)
            args.push_back(v);
        // The row is looked up by the board's runtime type id, so the class must be registered
        // before the call. An unknown command fails the test but does not crash it: the handler is
        // skipped and a default result comes back.
        const CMDINFO* row = FindCommand(bb.GetTypeId(), command);
        SRESULT result;
        EXPECT_NE(row, nullptr) << command;
        if (row)
            row->handler(&bb, result, CMDARGS(args.data(), uint32_t(args.size()), kScriptTypeLua, SAFEID()));
        return result;
    }
    static SRESULT Text(const char* t)
    {
        SRESULT r;
        r.SetString(t);
        return r;
    }
    static SRESULT Float(float f)
    {
        SRESULT r;
        r.SetFloat(f);
        return r;
    }
    static SRESULT Bool(bool b)
    {
        SRESULT r;
        r.SetBool(b);
        return r;
    }
    // Gives a true INT result, which a Lua number would not, so the refusal of integers can be
    // reached.
    static SRESULT Int(int32_t i)
    {
        SRESULT r;
        r.SetInt(i);
        return r;
    }
};

TEST_F(BlackboardTest, RegisterKeepsTheFirstTypeAndRefusesUnsupportedKinds)
{
    BLACKBOARD bb(&owner);
    EXPECT_STREQ(RunnerDisplayName(bb.GetTypeId()), "Blackboard");
    EXPECT_TRUE(Call(bb, "Register", {Text("speed"), Float(2.5f)}).GetBool());
    // Registering a known name again with another type answers true but neither retypes nor
    // overwrites it; the Get below still finds the float 2.5.
    EXPECT_TRUE(Call(bb, "Register", {Text("speed"), Bool(true)}).GetBool());
    SRESULT got = Call(bb, "Get", {Text("speed")});
    EXPECT_TRUE(got.Is(SRKIND::FLOAT));
    EXPECT_FLOAT_EQ(got.GetFloat(), 2.5f);
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{});

    // The refused name is not stored, so the Get that follows fails as well and the two reports
    // come in that order.
    EXPECT_FALSE(Call(bb, "Register", {Text("n"), Int(3)}).GetBool());
    EXPECT_FALSE(Call(bb, "Get", {Text("n")}).GetBool());
    EXPECT_EQ(world.errors.Take(),
              (std::vector<std::string>{"Sorry, variables of type INT cannot be registered in the blackboard",
                                        "Variable n is not in the blackboard"}));
    // The other kinds scripts can register.
    EXPECT_TRUE(Call(bb, "Register", {Text("where"), SRESULT(VECTOR3(1, 2, 3))}).GetBool());
    EXPECT_TRUE(Call(bb, "Register", {Text("facing"), SRESULT(QUATERNION(0, 0.6f, 0, 0.8f))}).GetBool());
    EXPECT_TRUE(Call(bb, "Get", {Text("where")}).Is(SRKIND::V3));
    EXPECT_TRUE(Call(bb, "Get", {Text("facing")}).Is(SRKIND::ANG));
    // Three are stored: speed, where and facing. The second speed and the refused n add nothing.
    EXPECT_EQ(bb.VariableCount(), 3u);
}

TEST_F(BlackboardTest, OnlyTheOwnerSetsAndAWrongTypeChangesNothing)
{
    owner.ownerPeer = 1; // no network: the local peer is 0
    BLACKBOARD remote(&owner);
    EXPECT_FALSE(remote.IsOwner());
    Call(remote, "Register", {Text("speed"), Float(2.5f)});
    EXPECT_FALSE(Call(remote, "Set", {Text("speed"), Float(4.0f)}).GetBool());
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{"Can't set variable speed. We're not the owner."});
    EXPECT_FLOAT_EQ(Call(remote, "Get", {Text("speed")}).GetFloat(), 2.5f);
    // Typed access is refused for a non-owner too, but silently: the error list taken further down
    // holds nothing from this call.
    EXPECT_FALSE(remote.SetVariable("speed", 4.0f));

    // The peer is set before the second board is built on the same character; the first board is
    // not used after this.
    owner.ownerPeer = 0;
    BLACKBOARD bb(&owner);
    Call(bb, "Register", {Text("speed"), Float(2.5f)});
    // True from the Set command does not mean that a value was stored: a wrong type and an unknown
    // name both answer true, without a report. An unsupported kind such as INT answers false and
    // reports.
    EXPECT_TRUE(Call(bb, "Set", {Text("speed"), Bool(true)}).GetBool());
    EXPECT_TRUE(Call(bb, "Set", {Text("absent"), Float(1.0f)}).GetBool());
    EXPECT_FALSE(Call(bb, "Set", {Text("speed"), Int(1)}).GetBool());
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{"Sorry, variables of type INT cannot be set"});
    EXPECT_FLOAT_EQ(Call(bb, "Get", {Text("speed")}).GetFloat(), 2.5f);
    EXPECT_EQ(bb.ChangedCount(), 0u);
    // The 64 becomes the message's first byte, which accounts for the 8 bits already used. With no
    // change to send, WriteChanges answers false and adds nothing after it.
    NETMSG message(64);
    EXPECT_FALSE(bb.WriteChanges(message));
    EXPECT_EQ(message.bitsUsed, 8u);
    bool flag = true;
    EXPECT_FALSE(bb.GetVariable("speed", flag)); // typed access of another type: missing
}

// A float and a bool set in one frame: one message, lower index first, the float's last value.
TEST_F(BlackboardTest, ChangesTravelByIndexAndApplyOnTheOtherSide)
{
    // Registration order sets the index: target 0, speed 1, angry 2. No names travel, so the
    // receiving board has to register the same variables in the same order.
    BLACKBOARD bb(&owner);
    bb.RegisterVariable("target", SAFEID());
    bb.RegisterVariable("speed", 1.0f);
    bb.RegisterVariable("angry", false);
    EXPECT_TRUE(bb.SetVariable("angry", true));
    EXPECT_TRUE(bb.SetVariable("speed", 3.0f));
    EXPECT_TRUE(bb.SetVariable("speed", 6.5f));
    // Three sets make two changes, because speed is recorded once and sends the value it holds at
    // the time of writing.
    EXPECT_EQ(bb.ChangedCount(), 2u);
    NETMSG message(64);
    ASSERT_TRUE(bb.WriteChanges(message));
    EXPECT_EQ(bb.ChangedCount(), 0u);
    // One byte of message id, then a 32-bit index with a 32-bit float, then a 32-bit index with a
    // single bit for the bool: 105 bits, which round up to 14 bytes.
    EXPECT_EQ(message.bitsUsed, 8u + 32 + 32 + 32 + 1);
    EXPECT_EQ(message.ByteCount(), 14u);
    const uint8_t* d = message.Data();
    EXPECT_EQ(d[0], 64);
    EXPECT_EQ(d[1], 1); // index 1, least significant byte first
    EXPECT_EQ(d[5] | d[6] << 8 | d[7] << 16 | uint32_t(d[8]) << 24, 0x40D00000u); // 6.5f
    EXPECT_EQ(d[9], 2);

    FAKECHARACTER other;
    other.ownerPeer = 1;
    BLACKBOARD remote(&other);
    remote.RegisterVariable("target", SAFEID());
    remote.RegisterVariable("speed", 1.0f);
    remote.RegisterVariable("angry", false);
    NETMSG received(message.Data(), message.ByteCount(), 0.0f);
    NETMSG view;
    view.InitReadView(received);
    // The last byte carries one bit of value and seven spare bits; those must not be taken for
    // another entry.
    EXPECT_TRUE(remote.ReadChanges(view));
    float speed = 0;
    bool angry = false;
    EXPECT_TRUE(remote.GetVariable("speed", speed));
    EXPECT_TRUE(remote.GetVariable("angry", angry));
    EXPECT_FLOAT_EQ(speed, 6.5f);
    EXPECT_TRUE(angry);
    // Values that arrive are applied without being marked as changed, so a receiver does not queue
    // them for sending.
    EXPECT_EQ(remote.ChangedCount(), 0u);
}

// The absorb record travels as its 88 bytes: ten ids of 8 bytes, the count, a reserved word. It
// has no script form, and a record cut short leaves the value as it was.
TEST_F(BlackboardTest, AbsorbRecordTravelsAsItsBytes)
{
    BLACKBOARD bb(&owner);
    ABSORBSNETIDS sent;
    // The first and last of the ten entries are filled and the eight between stay free, so both
    // ends of the array are checked.
    sent.ids[0] = SAFEID(0x01020304, 0x0506, 1);
    sent.ids[9] = SAFEID(-7, 12, 3);
    sent.count = 2;
    bb.RegisterVariable("ABSORBS_NET_IDS", ABSORBSNETIDS());
    ASSERT_TRUE(bb.SetVariable("ABSORBS_NET_IDS", sent));
    NETMSG message(64);
    ASSERT_TRUE(bb.WriteChanges(message));
    ASSERT_EQ(message.bitsUsed, 8u + 32 + 88 * 8);
    // Skips the first byte and the 4-byte index to reach the record itself.
    const uint8_t* d = message.Data() + 5;
    EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24, 0x01020304u);
    EXPECT_EQ(d[4] | d[5] << 8, 0x0506);
    EXPECT_EQ(d[8], 0xFF); // a free entry: serial -1
    // Ten ids of 8 bytes put the count at offset 80.
    EXPECT_EQ(d[80], 2);   // the count after the ten ids
    // The variable exists but cannot be shown to a script, so Get answers false with no report,
    // unlike the Get of an unregistered name.
    const SRESULT got = Call(bb, "Get", {Text("ABSORBS_NET_IDS")});
    EXPECT_FALSE(got.GetBool());
    EXPECT_TRUE(world.errors.Take().empty());

    FAKECHARACTER other;
    other.ownerPeer = 1;
    BLACKBOARD remote(&other);
    remote.RegisterVariable("ABSORBS_NET_IDS", ABSORBSNETIDS());
    // The order matters because both rounds use the same board: the full record changes it, so the
    // short one has to be tried while it still holds its defaults.
    for (uint32_t cut : {8u, 0u}) { // short first: the record stays as registered
        NETMSG received(message.Data(), message.ByteCount(), 0.0f);
        NETMSG view;
        view.InitReadView(received);
        // Taking off 8 bits removes just the final byte, part of the reserved word, and still the
        // whole record must be refused rather than partly copied.
        view.bitsUsed -= cut;
        EXPECT_EQ(remote.ReadChanges(view), cut == 0) << cut;
        ABSORBSNETIDS r;
        ASSERT_TRUE(remote.GetVariable("ABSORBS_NET_IDS", r));
        EXPECT_EQ(r.count, cut == 0 ? 2 : 0) << cut;
        EXPECT_EQ(r.ids[0], cut == 0 ? sent.ids[0] : SAFEID());
        EXPECT_EQ(r.ids[9], cut == 0 ? sent.ids[9] : SAFEID());
    }
}

TEST_F(BlackboardTest, ReceivedIndexOutOfRangeStopsAfterEarlierEntries)
{
    FAKECHARACTER other;
    other.ownerPeer = 1;
    BLACKBOARD remote(&other);
    remote.RegisterVariable("speed", 1.0f);
    remote.RegisterVariable("angry", false);
    // Two variables give the valid indexes 0 and 1, so 2 is the first past the end and -1 the
    // first below it.
    const struct {
        int32_t index;
        bool ok;
    } kCases[] = {{2, false}, {-1, false}, {1, true}};
    for (const auto& c : kCases) {
        remote.SetVariable("speed", 0.0f); // not the owner: nothing changes
        NETMSG m(64);
        // The entry for speed comes first and is valid, so its 9.0 must be applied even when the
        // second entry makes ReadChanges answer false.
        m.WriteInt32(0);
        m.WriteFloat(9.0f);
        m.WriteInt32(c.index);
        m.WriteBool(true);
        NETMSG received(m.Data(), m.ByteCount(), 0.0f);
        NETMSG view;
        view.InitReadView(received);
        EXPECT_EQ(remote.ReadChanges(view), c.ok) << c.index;
        float speed = 0;
        remote.GetVariable("speed", speed);
        EXPECT_FLOAT_EQ(speed, 9.0f);
    }
    // A value shorter than its type: stopped, the value unchanged.
    NETMSG m(64);
    m.WriteInt32(0);
    // Sixteen bits follow the index where a float needs 32.
    m.WriteUInt16(7);
    NETMSG received(m.Data(), m.ByteCount(), 0.0f);
    NETMSG view;
    view.InitReadView(received);
    EXPECT_FALSE(remote.ReadChanges(view));
}

TEST_F(BlackboardTest, HandleTypeIsTakenOnceAndZeroWhenTheTableIsFull)
{
    EXPECT_GE(BLACKBOARD::SafeIdType(), SAFEID_FIRSTCUSTOM);
    CMDMGR::ClearCustomSafeIdTypes();
    // Fills the table so that no slot is left for the blackboard's own registration; the Take
    // after it drops any reports made while filling.
    for (int i = 0; i < 10; ++i)
        CMDMGR::RegisterCustomSafeIdType(&BLACKBOARD::ResolveSafeId);
    world.errors.Take();
    BLACKBOARD::RegisterSafeIdType();
    // A failed registration stores 0 rather than keeping the earlier type, so 0 stands for having
    // no handle type.
    EXPECT_EQ(BLACKBOARD::SafeIdType(), 0);
    EXPECT_EQ(world.errors.Take(), std::vector<std::string>{"Fatal Error! Max number of supported custom SafeIdTypes exceeded"});
    // Back to one resolver slot for the blackboards of later tests.
    CMDMGR::ClearCustomSafeIdTypes();
    // The type is static and would stay 0 for tests that run later. After the clear, the
    // blackboard is first to register and gets the first custom number again.
    BLACKBOARD::RegisterSafeIdType();
    EXPECT_EQ(BLACKBOARD::SafeIdType(), SAFEID_FIRSTCUSTOM);
}

} // namespace
