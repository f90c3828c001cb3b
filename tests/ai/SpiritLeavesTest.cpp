// Spawn Spirit, Split and Absorb in one-leaf trees over the fake world and a fake scene that
// makes spirits and copies, with Lua scripts that record their runs; the spawn message and the
// absorb record as another peer receives them, bad ones included.
#include "AIFakeWorld.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/net/BitStream.h"
#include "ai/bt/SpiritLeaves.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

using namespace vossik_test;

namespace {

using ROWS = std::vector<std::string>;

// std::to_string prints six decimals, so a yaw of 30 shows as 30.000000 in the trace.
std::string F(float v) { return std::to_string(v); }
// The text goes into the element as it stands, with nothing escaped. A script holding < or & would
// break the markup, and the scripts here quote their strings with single quotes.
std::string LuaProp(const std::string& name, const std::string& text)
{
    return "<p n=\"" + name + "\" l=\"lua\">" + text + "</p>";
}

// The tolerance holds for each axis on its own, not for the distance. A tolerance of 0 asks for
// exactly equal values, which the tests use where a position must be copied and not computed.
void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance, const std::string& what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The spirit templates the spawn list may name.
class SPIRITTEMPLATES : public RESOURCEMANAGER {
public:
    // The entry's index in names is also its index in masters. The match is exact and the first
    // one wins; an unknown name gives nullptr, which is how the "nosuch" test gets its error. The
    // pointer stays owned by this manager.
    RESOURCEMASTER* FindMaster(const char* name) override
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return masters[i].get();
        return nullptr;
    }
    // Both lists must grow together, since FindMaster uses one index for the two.
    void Add(const char* name)
    {
        names.push_back(name);
        masters.push_back(std::make_unique<RESOURCEMASTER>(name, this));
    }
    std::vector<std::string> names;
    // Held by pointer, so a master stays at its address when the list grows and pointers handed
    // out by FindMaster stay valid.
    std::vector<std::unique_ptr<RESOURCEMASTER>> masters;
};

// The boss on team 2 at (10, 0, 5) facing +Z, named "boss"; spirit templates "ghost", "wisp",
// "shade" and "imp".
struct SpiritLeaves : ::testing::Test {
    // Runs before each test, so the templates are registered before any tree is built from them.
    SpiritLeaves()
    {
        owner.SetName("boss");
        spirits = new SPIRITTEMPLATES();
        world.registry->AddManager(spirits, "SPIRIT", 0x10);
        for (const char* n : {"ghost", "wisp", "shade", "imp"})
            spirits->Add(n);
        // The counter is static and would carry on from the test before; from 0, the first spirit
        // of each test is named "_spawns/boss/bt_0".
        BTACTION_SPAWN_SPIRIT::NameCounter() = 0;
    }
    BTWORLD world;
    AISCRIPTWORLD scripts;
    // Must stand before scene and owner: members are built in the order they are declared, and
    // both are initialised from game.
    AIFAKEGAME game;
    FAKESCENE scene{game};
    AIFAKECHARACTER& owner = game.Add(2, VECTOR3(10, 0, 5));
    SPIRITTEMPLATES* spirits = nullptr; // owned by the registry

    // The spirits spawned so far, in spawn order: every character the scene made.
    std::vector<AIFAKECHARACTER*> Spawned()
    {
        // Picks the spirits by the start of their name; rfind from position 0 can match only
        // there. The owner and split copies such as "boss.1" are left out. The list covers the
        // whole test, not one tree, so tests with several trees take the size before and compare
        // the difference.
        std::vector<AIFAKECHARACTER*> out;
        for (auto& c : game.owned)
            if (std::string(c->GetName()).rfind("_spawns/", 0) == 0)
                out.push_back(c.get());
        return out;
    }
    // Gives nullptr when the tree has no runner or its first action is another kind of leaf. The
    // runner is gone after SpawnMessage::Adopt has moved it out, so those tests ask the adopted
    // runner instead.
    static BTACTION_SPAWN_SPIRIT* SpawnNode(LEAFTREE& leaf)
    {
        return leaf.runner ? dynamic_cast<BTACTION_SPAWN_SPIRIT*>(leaf.runner->Actions().at(0)) : nullptr;
    }
};

// Numbers the entries from 0 in the order given: {"ghost", "wisp"} writes SpawnResource 0 and
// SpawnResource 1.
std::string Resources(std::initializer_list<const char*> names)
{
    std::string props;
    int i = 0;
    for (const char* n : names)
        props += Prop("SpawnResource", n, i++);
    return props;
}

// ---- Spawn Spirit

TEST_F(SpiritLeaves, ThreeSpawnsThenTheLastSpawnScriptInTheFirstStep)
{
    // With a wave delay of 0 nothing separates the spawns, so all three and the end of the leaf
    // fall into one frame.
    LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER",
                  Resources({"ghost"}) + Prop("SpawnsTodoCount", "3") + Prop("WaveDelay", "0 0") +
                      LuaProp("OnSpawn", "Record('spawn')") + LuaProp("OnLastSpawn", "Record('last')"));
    EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);
    // OnSpawn runs once for each spirit, and OnLastSpawn comes after the third OnSpawn, not in
    // place of it.
    EXPECT_EQ(scripts.Take(), (ROWS{"spawn", "spawn", "spawn", "last"}));
    const std::vector<AIFAKECHARACTER*> made = Spawned();
    ASSERT_EQ(made.size(), 3u);
    BTACTION_SPAWN_SPIRIT* node = SpawnNode(leaf);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->liveCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(made[i]->GetName()), "_spawns/boss/bt_" + std::to_string(i));
        EXPECT_EQ(made[i]->spiritTemplate, "ghost");
        EXPECT_EQ(made[i]->spawnLeaf, node);
        EXPECT_EQ(made[i]->activations, 1);
        ExpectNear(made[i]->position, owner.position, 0.0f, "CENTER");
    }
    // Handed to the owner's spawner by default.
    EXPECT_EQ(owner.adopted.size(), 3u);
}

// Entry 0, entry 1 after its delay of 1.5 s, then a wave delay of 2 s before entry 0 again.
TEST_F(SpiritLeaves, SequenceWaitsEachEntrysDelayThenTheWaveDelay)
{
    LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER",
                  Resources({"ghost", "wisp"}) + Prop("SpawnDelay", "0", 0) + Prop("SpawnDelay", "1.5", 1) +
                      Prop("WaveSpawnMethod", "SEQUENCE") + Prop("WaveDelay", "2 2"));
    // dt 0.5: timer -0.5 -> ghost, +1.5 = 1.0; 0.5; 0.0 -> wisp, +2 = 2.0; 1.5, 1.0, 0.5, 0.0 -> ghost.
    const ROWS kExpected[] = {{"ghost"}, {}, {"wisp"}, {}, {}, {}, {"ghost"}, {}};
    // Counts the spirits already compared, so each frame's row holds only those made in that
    // frame. An empty row means the timer was still running.
    size_t seen = 0;
    for (const ROWS& expected : kExpected) {
        EXPECT_EQ(leaf.Frame(0.5f), BT_RUNNING);
        ROWS now;
        const std::vector<AIFAKECHARACTER*> made = Spawned();
        for (; seen < made.size(); ++seen)
            now.push_back(made[seen]->spiritTemplate);
        EXPECT_EQ(now, expected) << "frame " << world.kernel.gameFrameCount;
    }
}

TEST_F(SpiritLeaves, MaxInstancesWaitsInHalfSecondsUntilOneGoes)
{
    // Without SpawnsTodoCount the leaf has no end of its own; only the limit stops it, after two
    // spawns in the first frame.
    LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER", Resources({"ghost"}) + Prop("SpawnsMaxInstances", "2"));
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    ASSERT_EQ(Spawned().size(), 2u);
    // Ten frames make one second, long enough for the half-second wait to run out and be taken
    // again without a third spirit.
    for (int i = 0; i < 10; ++i)
        leaf.Frame(0.1f);
    EXPECT_EQ(Spawned().size(), 2u);
    BTACTION_SPAWN_SPIRIT* node = SpawnNode(leaf);
    AIFAKECHARACTER* gone = Spawned()[0];
    // Deactivated, then dead: it leaves the count once.
    gone->LeaveSpawnLeaf();
    // The second call and the direct removal after it must change nothing: the count goes from 2
    // to 1 once. If each call lowered it, the limit would let too many spirits in.
    gone->LeaveSpawnLeaf();
    node->RemoveSpawnedSpirit(gone);
    EXPECT_EQ(node->liveCount, 1);
    EXPECT_EQ(gone->spawnLeaf, nullptr);
    // The wait runs out within half a second: one more spawn, then the limit again.
    for (int i = 0; i < 5; ++i)
        leaf.Frame(0.1f);
    // Three were made in all, as the one that left is still a character of the game. The limit
    // looks at liveCount, which is back at 2.
    EXPECT_EQ(Spawned().size(), 3u);
    EXPECT_EQ(node->liveCount, 2);
}

TEST_F(SpiritLeaves, GlobalLimitCountsTheLevelsSpirits)
{
    const struct {
        int32_t counted;
        size_t spawns;
    } kCases[] = {{4, 1}, {5, 0}}; // a total equal to the limit still spawns
    for (const auto& c : kCases) {
        game.countedSpirits = c.counted;
        const size_t before = Spawned().size();
        // The wave delay of one second keeps a frame to a single spawn, so the result can only be
        // 1 or 0 and shows the limit alone.
        LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER",
                      Resources({"ghost"}) + Prop("SpawnsMaxGlobalInstances", "4") + Prop("WaveDelay", "1 1"));
        leaf.Frame(0.1f);
        EXPECT_EQ(Spawned().size() - before, c.spawns) << c.counted;
    }
}

// XZRING without randomness: entry n of 4 at n x 90 degrees, Dim.y from the centre, turned by
// the owner's rotation and facing away from the centre.
TEST_F(SpiritLeaves, RingSpreadsTheEntriesEvenly)
{
    // Three yaws, because at 0 a ring that ignored the owner's rotation would still pass.
    for (float yaw : {0.0f, 90.0f, 30.0f}) {
        SCOPED_TRACE(F(yaw));
        owner.Face(yaw);
        const size_t before = Spawned().size();
        LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER",
                      Resources({"ghost", "wisp", "shade", "imp"}) + Prop("WaveSpawnMethod", "SEQUENCE") +
                          Prop("SpawnAreaType", "XZRING") + Prop("SpawnAreaRandom", "0") +
                          Prop("SpawnAreaDim", "1 3 0 0") + Prop("SpawnAreaCenter", "0 0 2") +
                          Prop("SpawnsTodoCount", "4"));
        EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);
        const std::vector<AIFAKECHARACTER*> made = Spawned();
        ASSERT_EQ(made.size() - before, 4u);
        // SpawnAreaCenter is in the owner's space: "0 0 2" lies two metres ahead of it, whichever
        // way it faces.
        const VECTOR3 centre = owner.position + owner.GetForward() * 2.0f;
        for (int n = 0; n < 4; ++n) {
            // At yaw 90 the centre is (12, 0, 5). Entry 0 has an angle of 90 degrees and lands at
            // (15, 0, 5); entry 1 has 180 degrees and lands at (12, 0, 2).
            const float a = (yaw + 90.0f * float(n)) * float(kDegToRad);
            const VECTOR3 expected = centre + VECTOR3(std::sin(a), 0.0f, std::cos(a)) * 3.0f;
            ExpectNear(made[before + n]->position, expected, 1e-5f, "entry " + std::to_string(n));
            ExpectNear(made[before + n]->GetForward(), VECTOR3(std::sin(a), 0.0f, std::cos(a)), 1e-5f, "facing");
        }
    }
}

// CUBE without randomness spreads x evenly over [-Dim.x, Dim.x); a zero size gives no draw.
TEST_F(SpiritLeaves, CubeSpreadsXEvenly)
{
    owner.Face(90.0f);
    LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER",
                  Resources({"ghost", "wisp"}) + Prop("WaveSpawnMethod", "SEQUENCE") + Prop("SpawnAreaType", "CUBE") +
                      Prop("SpawnAreaRandom", "0") + Prop("SpawnAreaDim", "2 0 0 0") + Prop("SpawnsTodoCount", "2") +
                      Prop("WaveOrientation", "SPAWNER_ORIENTATION"));
    // A fixed seed, so that any random draw would repeat from run to run.
    SeedRandom(3);
    EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);
    const std::vector<AIFAKECHARACTER*> made = Spawned();
    ASSERT_EQ(made.size(), 2u);
    // The owner faces +X, so its local x runs along -Z.
    const VECTOR3 right = owner.GetRight();
    // Two entries share the width of 4, which makes steps of 2: local x is -2 and then 0. With
    // right along -Z the first stands at (10, 0, 7) and the second on the owner at (10, 0, 5).
    ExpectNear(made[0]->position, owner.position + right * -2.0f, 1e-5f, "entry 0");
    ExpectNear(made[1]->position, owner.position, 1e-5f, "entry 1");
    for (AIFAKECHARACTER* s : made)
        ExpectNear(s->GetForward(), owner.GetForward(), 1e-5f, "spawner orientation");
}

// Writing an entry grows the list to whole blocks of four, at most five; the copy takes all.
TEST_F(SpiritLeaves, SpawnListGrowsInBlocksOfFour)
{
    BTACTION_SPAWN_SPIRITMASTER master;
    EXPECT_EQ(master.SpawnListLength(), 0);
    const struct {
        int32_t index;
        int32_t length;
    } kSteps[] = {{0, 4}, {2, 4}, {4, 5}, {5, 5}, {-1, 5}};
    // Index 0 brings the first block of four and index 2 fits into it. Index 4 would need a second
    // block but the list stops at 5. Index 5 and -1 lie outside and must leave the length alone.
    for (const auto& s : kSteps) {
        master.SetSpawnDelay(s.index, 1.5f);
        EXPECT_EQ(master.SpawnListLength(), s.length) << s.index;
    }
    master.SetSpawnResource(3, LITESTRING("imp"));
    EXPECT_STREQ(master.GetSpawnResource(3).CStr(), "imp");
    // Reading past the list gives an empty name instead of touching memory beyond it.
    EXPECT_STREQ(master.GetSpawnResource(7).CStr(), "");
    // Entry 1 was never written; it came with the block that index 0 made, and starts at a delay
    // of 0.
    EXPECT_EQ(master.GetSpawnDelay(1), 0.0f);
    EXPECT_EQ(master.GetSpawnDelay(4), 1.5f);
    // Entry 3 has only a name and entry 2 only a delay, so the two checks below show that both
    // kinds of value are copied.
    BTACTION_SPAWN_SPIRITMASTER copy;
    EXPECT_TRUE(copy.CopyFrom(&master));
    EXPECT_STREQ(copy.GetSpawnResource(3).CStr(), "imp");
    EXPECT_EQ(copy.GetSpawnDelay(2), 1.5f);
}

// No valid entry: the even spread counts one, the spirit comes with no template.
TEST_F(SpiritLeaves, NoValidEntrySpawnsWithoutTemplate)
{
    for (const char* area : {"XZRING", "CUBE"}) {
        SCOPED_TRACE(area);
        const size_t before = Spawned().size();
        // No SpawnResource at all. Both area types are tried, since each spreads its entries with
        // its own arithmetic.
        LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER",
                      Prop("SpawnAreaType", area) + Prop("SpawnAreaRandom", "0") + Prop("SpawnAreaDim", "2 2 2 0") +
                          Prop("SpawnsTodoCount", "1"));
        EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);
        ASSERT_EQ(Spawned().size(), before + 1);
        AIFAKECHARACTER* s = Spawned().back();
        EXPECT_EQ(s->spiritTemplate, "");
        // Dividing the spread by an entry count of 0 would give an infinite or NaN position, which
        // this check would catch.
        EXPECT_TRUE(std::isfinite(s->position.x) && std::isfinite(s->position.z));
    }
}

TEST_F(SpiritLeaves, UnknownTemplateIsReportedAndEndsTheList)
{
    LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER",
                  Resources({"ghost", "nosuch", "wisp"}) + Prop("WaveSpawnMethod", "SEQUENCE") +
                      Prop("SpawnsTodoCount", "3"));
    // The list is cut at index 1, so "wisp" behind it is lost too. The sequence then has one entry
    // left and goes back to "ghost" for all three spawns.
    EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);
    // The whole list is compared, so the error must come once for the leaf and not again with each
    // spawn.
    EXPECT_EQ(world.errors.Take(), ROWS{"BTACTION_SPAWN_SPIRIT::OnStart> Spirit resource was not found:nosuch (index:1)"});
    for (AIFAKECHARACTER* s : Spawned())
        EXPECT_EQ(s->spiritTemplate, "ghost");
}

TEST_F(SpiritLeaves, SpawnNamesCountToOneHundredThousandThenStartAgain)
{
    BTACTION_SPAWN_SPIRIT::NameCounter() = 99999;
    LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER", Resources({"ghost"}) + Prop("SpawnsTodoCount", "3"));
    leaf.Frame(0.1f);
    ROWS names;
    for (AIFAKECHARACTER* s : Spawned())
        names.push_back(s->GetName());
    // 100000 is still handed out; only the name after it starts again at 0.
    EXPECT_EQ(names, (ROWS{"_spawns/boss/bt_99999", "_spawns/boss/bt_100000", "_spawns/boss/bt_0"}));
}

// Zero delays and no limit: the spawns of one step are bounded, so the step returns.
TEST_F(SpiritLeaves, EndlessZeroDelayWaveIsBoundedPerStep)
{
    LEAFTREE leaf(world, owner, "BTACTION_SPAWN_SPIRITMASTER", Resources({"ghost"}));
    // Still running: the bound ends the step, not the leaf.
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    EXPECT_EQ(Spawned().size(), 100u);
}

// The node goes first: its spirits live on without a link; a spirit that goes first leaves it.
TEST_F(SpiritLeaves, NodeAndSpiritsForgetEachOther)
{
    // Held by pointer so the tree can be destroyed in the middle of the test, while the spirits
    // live on.
    auto leaf = std::make_unique<LEAFTREE>(world, owner, "BTACTION_SPAWN_SPIRITMASTER",
                                           Resources({"ghost"}) + Prop("SpawnsTodoCount", "2"));
    leaf->Frame(0.1f);
    BTACTION_SPAWN_SPIRIT* node = SpawnNode(*leaf);
    std::vector<AIFAKECHARACTER*> made = Spawned();
    ASSERT_EQ(made.size(), 2u);
    // The team list holds plain pointers, so the spirit must leave it before it is destroyed, or
    // the list would keep a dangling one.
    game.teams[2].erase(std::find(game.teams[2].begin(), game.teams[2].end(), made[0]));
    // Erasing makes the iterator invalid, so the loop has to stop straight after it. From then on
    // made[0] dangles and only made[1] may be used.
    for (auto it = game.owned.begin(); it != game.owned.end(); ++it)
        if (it->get() == made[0]) {
            game.owned.erase(it); // destroyed: leaves the node on its way out
            break;
        }
    EXPECT_EQ(node->liveCount, 1);
    EXPECT_EQ(node->spawned.size(), 1u);
    leaf.reset();
    EXPECT_EQ(made[1]->spawnLeaf, nullptr);
    made[1]->LeaveSpawnLeaf(); // nothing left to tell
}

// ---- The spawn message

struct SpawnMessage : SpiritLeaves {
    // Puts both ends of the connection into one world: the owner runs here and sends, while the
    // replica belongs to peer 1 and receives. They share the name and team, but the replica stands
    // elsewhere.
    SpawnMessage()
    {
        game.networked = true;
        replica.ownerPeer = 1;
        replica.SetName("boss");
        replica.MakeBlackboard();
    }
    AIFAKECHARACTER& replica = game.Add(2, VECTOR3(-4, 0, 1));
    // The replica's tree is the character's own, as the message handler finds it.
    BTRUNNER& Adopt(LEAFTREE& tree)
    {
        // After the move the LEAFTREE has no runner. The returned reference lives as long as the
        // replica keeps its runner.
        replica.runner = std::move(tree.runner);
        return *replica.runner;
    }
    // The owner's message as the replica reads it: the kind byte already taken.
    bool Deliver(const std::vector<uint8_t>& bytes, uint32_t bits)
    {
        // The data is padded to whole bytes, so the byte count alone would let the reader run into
        // the padding. Setting bitsUsed gives it the true end, and a smaller value makes a message
        // that is cut short.
        NETMSG message(bytes.data(), uint32_t(bytes.size()), 0.0f);
        message.bitsUsed = bits;
        uint8_t kind = 0;
        message.ReadUInt8(kind);
        EXPECT_EQ(kind, kMsgSpawnSpirit);
        return ReceiveSpawnSpiritMessage(replica, message);
    }
    // Builds the message by hand, so a test can send indices that no owner would. The order of
    // kind, action, orientation and index is the order in which they are read. The action is cut
    // to one byte, so it must stay within 0 to 255.
    static std::vector<uint8_t> Message(int32_t action, const QUATERNION& q, int32_t index, uint32_t* bits)
    {
        NETMSG m(kMsgSpawnSpirit);
        m.WriteUInt8(uint8_t(action));
        m.WriteCompressedQuaternion(q.x, q.y, q.z, q.w);
        m.WriteInt32(index);
        *bits = m.bitsUsed;
        return std::vector<uint8_t>(m.Data(), m.Data() + m.ByteCount());
    }
};

TEST_F(SpawnMessage, OtherPeerCreatesTheSpiritWithTheSentOrientation)
{
    // Both peers build their tree from the same text. The message carries only an index into the
    // spawn list, so it means the same template only when the lists agree.
    const std::string props = Resources({"ghost", "wisp"}) + Prop("WaveSpawnMethod", "SEQUENCE") +
                              Prop("SpawnAreaType", "XZRING") + Prop("SpawnAreaRandom", "0") +
                              Prop("SpawnAreaDim", "0 3 0 0") + Prop("SpawnsTodoCount", "2");
    LEAFTREE mine(world, owner, "BTACTION_SPAWN_SPIRITMASTER", props);
    LEAFTREE theirs(world, replica, "BTACTION_SPAWN_SPIRITMASTER", props);
    BTRUNNER& runner = Adopt(theirs);
    auto* node = dynamic_cast<BTACTION_SPAWN_SPIRIT*>(runner.Actions().at(0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(mine.Frame(0.1f), BT_COMPLETED);
    ASSERT_EQ(owner.sent.size(), 2u);
    std::vector<AIFAKECHARACTER*> made = Spawned();
    ASSERT_EQ(made.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Kind, action, compressed orientation and list index: 100 bits, which take up 13 bytes.
        EXPECT_EQ(owner.sentBits[i], 8u + 8u + 52u + 32u);
        EXPECT_TRUE(Deliver(owner.sent[i], owner.sentBits[i]));
    }
    // Spawn order puts the owner's two spirits first and the replica's two behind them, hence
    // made[2 + i] against made[i].
    made = Spawned();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[2]->spiritTemplate, "ghost");
    EXPECT_EQ(made[3]->spiritTemplate, "wisp");
    for (size_t i = 0; i < 2; ++i) {
        // The tolerance is far wider than elsewhere because the orientation is squeezed into 52
        // bits and loses precision on the way.
        ExpectNear(made[2 + i]->GetForward(), made[i]->GetForward(), 2e-3f, "sent orientation");
        EXPECT_EQ(made[2 + i]->spawnLeaf, node);
    }
    // The replica's node (started by the owner's action sync) completes once as many spawns
    // arrived as it must make.
    EXPECT_EQ(node->OnStep(runner, 0.1f), BT_COMPLETED);
}

// A peer's action index or list index that this tree cannot use is dropped with a report.
TEST_F(SpawnMessage, BadIndicesAreDropped)
{
    LEAFTREE theirs(world, replica, "BTACTION_SPAWN_SPIRITMASTER", Resources({"ghost", "wisp"}));
    Adopt(theirs);
    // The tree has one action, so action 1 is the first bad one. List index 2 is the first past
    // the two named entries, though it lies inside the block of four; 5 is past the longest list,
    // and INT_MAX would overflow if anything were added to it before the check.
    const struct {
        int32_t action;
        int32_t index;
        bool taken;
    } kCases[] = {{0, 0, true}, {0, 1, true}, {200, 0, false}, {1, 0, false}, {0, 2, false},
                  {0, 5, false}, {0, -1, false}, {0, INT_MAX, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.action) + " " + std::to_string(c.index));
        const size_t before = Spawned().size();
        uint32_t bits = 0;
        const std::vector<uint8_t> bytes = Message(c.action, QUATERNION(), c.index, &bits);
        EXPECT_EQ(Deliver(bytes, bits), c.taken);
        EXPECT_EQ(Spawned().size() - before, c.taken ? 1u : 0u);
        // Take empties the list, so each case counts only its own report.
        EXPECT_EQ(world.errors.Take().size(), c.taken ? 0u : 1u);
    }
    // A short message reads nothing.
    uint32_t bits = 0;
    const std::vector<uint8_t> bytes = Message(0, QUATERNION(), 0, &bits);
    // Eight bits fewer leave 92, which cuts into the list index at the end.
    EXPECT_FALSE(Deliver(bytes, bits - 8));
}

TEST_F(SpawnMessage, ActionOfAnotherLeafIsNoSpawn)
{
    // Action 0 exists here but is a buff leaf. The handler has to check the kind of the action as
    // well as its index, and must not start the buff either.
    LEAFTREE theirs(world, replica, "BTACTION_BUFFMASTER");
    Adopt(theirs);
    uint32_t bits = 0;
    const std::vector<uint8_t> bytes = Message(0, QUATERNION(), 0, &bits);
    EXPECT_FALSE(Deliver(bytes, bits));
    EXPECT_TRUE(Spawned().empty());
    EXPECT_EQ(world.errors.Take().size(), 1u);
    EXPECT_FALSE(replica.buffed);
}

// ---- Split

TEST_F(SpiritLeaves, SplitAtTheLastGenerationMakesOneCopyThatNeverSplits)
{
    // Values other than the ones expected at the end, so the checks prove that the variation is
    // copied and the velocity planning is switched off.
    owner.variation = 4;
    owner.velocityPlanning = VP_AVOID_ALL;
    const std::string props = Prop("MaxGeneration", "0") + LuaProp("OnSplit", "Record('split')");
    LEAFTREE leaf(world, owner, "BTACTION_SPLITMASTER", props);
    EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);
    AIFAKECHARACTER* copy = scene.Find("boss.1");
    ASSERT_NE(copy, nullptr);
    // Both halves move on from generation 0 to 1. With MaxGeneration 0 the owner could still split
    // at 0, but nobody can at 1.
    EXPECT_EQ(owner.generation, 1);
    EXPECT_EQ(copy->generation, 1);
    EXPECT_EQ(copy->variation, 4);
    EXPECT_EQ(copy->activations, 1);
    ExpectNear(copy->position, owner.position, 0.0f);
    ExpectNear(copy->Agent().pos, owner.position, 0.0f, "agent");
    EXPECT_EQ(owner.velocityPlanning, VP_NONE);
    ExpectNear(owner.desiredVelocity, VECTOR3(), 0.0f, "no push");
    // OnSplit runs once for each half, the owner first; the context tells whose run it was.
    ASSERT_EQ(AISCRIPTWORLD::Records().size(), 2u);
    EXPECT_EQ(AISCRIPTWORLD::Records()[0].context, owner.id);
    EXPECT_EQ(AISCRIPTWORLD::Records()[1].context, copy->id);
    scripts.Take();
    const size_t characters = game.owned.size();
    // The copy's own split completes without a new character and without a script run, so a tree
    // shared by both halves cannot multiply them without end.
    LEAFTREE again(world, *copy, "BTACTION_SPLITMASTER", props);
    EXPECT_EQ(again.Frame(0.1f), BT_COMPLETED);
    EXPECT_EQ(game.owned.size(), characters);
    EXPECT_TRUE(scripts.Take().empty());
}

TEST_F(SpiritLeaves, SplitPushesTheHalvesApartForSplitTime)
{
    owner.runSpeed = 2.0f;
    owner.Face(90.0f);
    LEAFTREE leaf(world, owner, "BTACTION_SPLITMASTER",
                  Prop("SplitTime", "1.0") + Prop("CopyOnActivateVariationIndex", "7"));
    AIFAKECHARACTER* copy = nullptr;
    const VECTOR3 right = owner.GetRight();
    // 0.25 is exact in binary, so four frames bring the timer from 1.0 to exactly 0. The leaf ends
    // only below 0, in the fifth frame.
    for (int frame = 1; frame <= 4; ++frame) {
        EXPECT_EQ(leaf.Frame(0.25f), BT_RUNNING) << frame; // the timer reaches 0, not below
        copy = scene.Find("boss.1");
        ASSERT_NE(copy, nullptr);
        // The halves move at run speed along the owner's right axis. Facing 90 degrees that axis
        // is -Z, so the owner gets -2 and the copy +2 along z.
        ExpectNear(owner.desiredVelocity, right * 2.0f, 1e-6f, "owner");
        ExpectNear(copy->desiredVelocity, right * -2.0f, 1e-6f, "copy");
    }
    EXPECT_EQ(leaf.Frame(0.25f), BT_COMPLETED);
    // A set CopyOnActivateVariationIndex takes the place of the owner's variation.
    EXPECT_EQ(copy->variation, 7);
    EXPECT_EQ(owner.generation, 1);
}

TEST_F(SpiritLeaves, SplitEndsWhenTheCopyDiesOrCannotBeMade)
{
    LEAFTREE leaf(world, owner, "BTACTION_SPLITMASTER", Prop("SplitTime", "5"));
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    // Dies long before the five seconds are over, so only its death can end the leaf.
    scene.Find("boss.1")->alive = false;
    EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);

    scene.refuse = true;
    // The first split left it at 1. From 0 the check below shows that a refused split does not
    // raise it, while the velocity planning is switched off all the same.
    owner.generation = 0;
    owner.velocityPlanning = VP_AVOID_TEAM;
    LEAFTREE refused(world, owner, "BTACTION_SPLITMASTER");
    EXPECT_EQ(refused.Frame(0.1f), BT_COMPLETED);
    EXPECT_EQ(owner.generation, 0);
    EXPECT_EQ(owner.velocityPlanning, VP_NONE);
}

// ---- Absorb

struct Absorb : SpiritLeaves {
    Absorb()
    {
        AISCRIPTS& s = owner.Scripts();
        s.onStartAbsorb = Lua("Record('start')");
        s.onEndAbsorb = Lua("Record('end')");
        // Far enough below maxLife that the energy gained in these tests never reaches the limit.
        owner.life = 10.0f;
        owner.maxLife = 100.0f;
    }
    // A spirit of the team at p that can be absorbed and gives energy.
    AIFAKECHARACTER& Food(const VECTOR3& p, int32_t team = 2, bool absorbable = true)
    {
        AIFAKECHARACTER& c = game.Add(team, p);
        c.spirit = true;
        AISCRIPTS& s = c.Scripts();
        s.canBeAbsorbed = absorbable;
        s.energyTransfered = 2.5f;
        s.onAbsorption = Lua("Record('pulled')");
        return c;
    }
};

TEST_F(Absorb, TakesAtMostTenOwnTeamSpiritsInReach)
{
    std::vector<AIFAKECHARACTER*> taken;
    // The last one is about 1.86 m away (1.1 across, 1.5 ahead), so all twelve are within the
    // radius of 2 and only the limit can leave two out.
    for (int i = 0; i < 12; ++i)
        taken.push_back(&Food(owner.position + VECTOR3(0.1f * float(i), 0, 1.5f)));
    AIFAKECHARACTER& far = Food(owner.position + VECTOR3(0, 0, 3));
    AIFAKECHARACTER& enemy = Food(owner.position + VECTOR3(0, 0, 1), 0);
    AIFAKECHARACTER& solid = Food(owner.position + VECTOR3(0, 0, 1), 2, false);
    // Meets every condition but one: something else is already absorbing it.
    AIFAKECHARACTER& busy = Food(owner.position + VECTOR3(0, 0, 1));
    busy.beingAbsorbed = true;
    // MaxSpirit asks for 20, but the record has room for ten ids, and that is what holds.
    LEAFTREE leaf(world, owner, "BTACTION_ABSORBMASTER",
                  Prop("MaxSpirit", "20") + Prop("Radius", "2") + Prop("AttractionTime", "0.75"));
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    EXPECT_TRUE(owner.indestructible);
    // Each spirit's own script runs as it is taken, and the owner's start script once after all
    // ten.
    ROWS expected(10, "pulled");
    expected.push_back("start");
    EXPECT_EQ(scripts.Take(), expected);
    ABSORBSNETIDS record;
    ASSERT_TRUE(owner.board->GetVariable("ABSORBS_NET_IDS", record));
    EXPECT_EQ(record.count, 10);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        AIFAKECHARACTER& c = *taken[size_t(i)];
        EXPECT_EQ(c.beingAbsorbed, i < 10);
        if (i >= 10)
            continue;
        EXPECT_EQ(record.ids[i], c.netId);
        EXPECT_EQ(c.strategy, kStrategyDumb);
        // Each spirit flies to the owner's position and shrinks to half its size, both within the
        // AttractionTime.
        EXPECT_EQ(c.behaviors, (ROWS{"B2Goto3 (10.000000,0.000000,5.000000),0.750000",
                                     "B2Scale3To (1.000000,1.000000,1.000000),(0.500000,0.500000,0.500000),0.750000"}));
    }
    for (AIFAKECHARACTER* c : {&far, &enemy, &solid})
        EXPECT_TRUE(c->behaviors.empty());
}

TEST_F(Absorb, KillsArrivalsAndTurnsTheirEnergyIntoLife)
{
    AIFAKECHARACTER& a = Food(owner.position + VECTOR3(0, 0, 0.9f));
    AIFAKECHARACTER& b = Food(owner.position + VECTOR3(0.9f, 0, 0));
    LEAFTREE leaf(world, owner, "BTACTION_ABSORBMASTER");
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    scripts.Take();
    // The test moves the spirit itself; the leaf decides on an arrival by the squared distance to
    // the owner at each step.
    a.position = owner.position + VECTOR3(0, 0, 0.7f); // 0.49 < 0.5
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    EXPECT_EQ(a.kills, 1);
    EXPECT_FALSE(a.beingAbsorbed);
    EXPECT_FLOAT_EQ(owner.life, 12.5f);
    EXPECT_EQ(owner.healthBars, 1);
    // 0.25 + 0.25 is exact, so this meets the limit itself and shows that the comparison is
    // strict.
    b.position = owner.position + VECTOR3(0.5f, 0, 0.5f); // exactly 0.5: still flying
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    b.position = owner.position;
    EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);
    EXPECT_FLOAT_EQ(owner.life, 15.0f);
    EXPECT_EQ(owner.healthBars, 2);
    // The scripts of the start were taken above, so this also proves that the end script runs
    // once, not once for each spirit.
    EXPECT_EQ(scripts.Take(), ROWS{"end"});
    EXPECT_FALSE(owner.indestructible);
}

// A spirit that goes while it flies in is dropped without energy; the leaf ends with the others.
TEST_F(Absorb, SpiritThatGoesIsDropped)
{
    AIFAKECHARACTER& a = Food(owner.position + VECTOR3(0, 0, 0.9f));
    Food(owner.position + VECTOR3(0.9f, 0, 0));
    LEAFTREE leaf(world, owner, "BTACTION_ABSORBMASTER");
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    scripts.Take();
    // The leaf looks its spirits up by id at every step, so an empty id is the same to it as a
    // destroyed spirit.
    a.id = SAFEID(); // no longer in the scene's table
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    // The last character added, which is the second spirit.
    game.owned.back()->position = owner.position;
    EXPECT_EQ(leaf.Frame(0.1f), BT_COMPLETED);
    EXPECT_FLOAT_EQ(owner.life, 12.5f); // one spirit's energy
    EXPECT_EQ(a.kills, 0);
}

TEST_F(Absorb, EndedMidFlightReleasesTheSpirits)
{
    owner.indestructible = false;
    AIFAKECHARACTER& a = Food(owner.position + VECTOR3(0, 0, 0.9f));
    AIFAKECHARACTER& b = Food(owner.position + VECTOR3(0.9f, 0, 0));
    LEAFTREE leaf(world, owner, "BTACTION_ABSORBMASTER");
    EXPECT_EQ(leaf.Frame(0.1f), BT_RUNNING);
    EXPECT_TRUE(owner.indestructible);
    scripts.Take();
    // The release has to undo all that the start did: the mark, the strategy and the queued
    // behaviours. A spirit left on kStrategyDumb would never go back to its own tree.
    leaf.runner->Restart(); // the parent ends it
    for (AIFAKECHARACTER* c : {&a, &b}) {
        EXPECT_FALSE(c->beingAbsorbed);
        EXPECT_EQ(c->strategy, kStrategyBehaviorTree);
        EXPECT_TRUE(c->behaviors.empty());
        EXPECT_EQ(c->kills, 0);
    }
    EXPECT_EQ(scripts.Take(), ROWS{"end"});
    EXPECT_FALSE(owner.indestructible);
}

TEST_F(Absorb, NothingInReachFailsWithoutStarting)
{
    Food(owner.position + VECTOR3(0, 0, 5));
    // Set beforehand, so a leaf that simply cleared the flag at its end would fail; the second
    // half checks the other value.
    owner.indestructible = true;
    LEAFTREE leaf(world, owner, "BTACTION_ABSORBMASTER");
    EXPECT_EQ(leaf.Frame(0.1f), BT_FAILED);
    EXPECT_TRUE(scripts.Take().empty());
    EXPECT_TRUE(owner.indestructible); // restored as it was
    owner.indestructible = false;
    LEAFTREE again(world, owner, "BTACTION_ABSORBMASTER");
    EXPECT_EQ(again.Frame(0.1f), BT_FAILED);
    EXPECT_FALSE(owner.indestructible);
}

// Another peer starts the absorptions the record names; a count past ten is held to ten.
TEST_F(Absorb, OtherPeerFollowsTheRecord)
{
    AIFAKECHARACTER& replica = game.Add(2, VECTOR3(0, 0, 0));
    replica.ownerPeer = 1;
    replica.MakeBlackboard();
    replica.Scripts().onStartAbsorb = Lua("Record('start')");
    LEAFTREE leaf(world, replica, "BTACTION_ABSORBMASTER");
    std::vector<AIFAKECHARACTER*> food;
    ABSORBSNETIDS sent;
    for (int i = 0; i < 10; ++i) {
        // Fifty metres from the replica: this peer does not search for spirits itself and takes
        // what the record names, whatever the distance.
        food.push_back(&Food(VECTOR3(50, 0, float(i))));
        sent.ids[i] = food.back()->netId;
    }
    const struct {
        int32_t count;
        int32_t held;
    } kCases[] = {{2, 2}, {11, 10}, {INT_MAX, 10}, {-3, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.count);
        // A spirit still marked from the case before would be passed over as busy.
        for (AIFAKECHARACTER* f : food) {
            f->beingAbsorbed = false;
            f->behaviors.clear();
        }
        sent.count = c.count;
        BITSTREAM message;
        // The variable's index comes first in the message. The record is the last variable on the
        // board, as the lookup by name below confirms.
        message.WriteInt32(int32_t(replica.board->VariableCount() - 1));
        BBTRAITS<ABSORBSNETIDS>::Write(message, sent);
        // The record is written as 88 bytes whatever its count says, so the count can claim more
        // than the ids that come with it.
        EXPECT_EQ(message.bitsUsed, 32u + 88u * 8u);
        ASSERT_TRUE(replica.board->ReadChanges(message));
        ABSORBSNETIDS got;
        ASSERT_TRUE(replica.board->GetVariable("ABSORBS_NET_IDS", got));
        // The count is held to 0 to 10 as it is read, before anyone uses it as a loop bound over
        // the ten ids.
        EXPECT_EQ(got.count, c.held);
        // Started by the owner's action sync; it never decides on this peer.
        BTNODE* node = leaf.runner->Actions().at(0);
        // Running even when the record names nobody, as with a count of -3; the owner's tree would
        // fail in that case.
        EXPECT_EQ(node->OnStart(), BT_RUNNING);
        EXPECT_EQ(node->OnStep(*leaf.runner, 0.1f), BT_RUNNING);
        int pulled = 0;
        for (AIFAKECHARACTER* f : food)
            pulled += f->beingAbsorbed ? 1 : 0;
        EXPECT_EQ(pulled, c.held);
        ROWS expected(size_t(c.held), "pulled");
        // With no spirit pulled, the start script does not run either.
        if (c.held > 0)
            expected.push_back("start");
        EXPECT_EQ(scripts.Take(), expected);
        // Ends the leaf so that the next case starts it afresh with its own record.
        node->OnEnd();
    }
}

} // namespace
