/*
 * Builds an in-memory game for AI tests: characters, markers, a scene, a Lua command manager and a
 * driver for single behaviour-tree leaves. AIFAKEGAME, FAKESCENE and AISCRIPTWORLD each put
 * themselves or their objects into engine globals on construction and put the former values back
 * on destruction, so they must end in the reverse order of their creation. The scene owns no
 * characters; it searches and adds to the game's list, so the game has to outlive it. LEAFTREE
 * steps a tree frame by frame and reads the outcome from the shared trace.
 */
#include "AIFakeWorld.h"

#include "NavLevel.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/KernelCommands.h"
#include "Scene/net/BitStream.h"
#include "core/base/CallbackList.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "core/script/ScriptInterpreterLua.h"
#include "platform/Random.h"

#include <DetourNavMeshQuery.h>

namespace vossik_test {

namespace {
int32_t g_nextSerial = 100;
// The counter is never reset, so ids stay distinct across the tests of one process. The first
// serial is 101 with index 101; serial 6000 wraps to index 0, so an index can repeat while the
// serial still differs.
SAFEID NextNetId()
{
    const int32_t serial = ++g_nextSerial;
    return SAFEID(serial, int16_t(serial % 6000), 1);
}
} // namespace

AIFAKECHARACTER::AIFAKECHARACTER() : netId(NextNetId()) {}

void AIFAKECHARACTER::MakeBlackboard()
{
    board = std::make_unique<BLACKBOARD>(this);
    board->RegisterVariable("target", SAFEID());
    board->RegisterVariable("marker", SAFEID());
}

// Takes on the desired velocity at once, with no acceleration: 2 units/s for 0.5 s moves 1 unit.
// Without a current mesh or a path the step is free; otherwise the agent's resulting x and z
// replace it.
void AIFAKECHARACTER::Move(float dt)
{
    velocity = desiredVelocity;
    position += velocity * dt;
    NAVMESH* nav = NAVMESH::Current();
    if (nav && Agent().pathCount > 0) {
        Agent().MovePosition(nav->Query(), QueryFilter(), position);
        // The body keeps its own height on the floor; the mesh surface lies a little above it.
        position = VECTOR3(Agent().pos.x, position.y, Agent().pos.z);
    }
}

AISCRIPTS& AIFAKECHARACTER::Scripts()
{
    if (!scripts)
        scripts = std::make_unique<AISCRIPTS>();
    return *scripts;
}

// Copies the bytes, so the record does not depend on the message's lifetime. `sent` and `sentBits`
// grow together: the same index in both describes one message, and the bit count tells how much of
// the last byte is used.
void AIFAKECHARACTER::SendInternalMsg(NETMSG& message)
{
    sent.emplace_back(message.Data(), message.Data() + message.ByteCount());
    sentBits.push_back(message.bitsUsed);
}

FAKEMARKER::FAKEMARKER(const VECTOR3& p, int32_t group_) : position(p), group(group_), netId(NextNetId()) {}

// The polygon is flat: its second coordinate becomes world z and the height is 0. On failure `out`
// is left untouched.
bool FAKEROOM::RandomPoint(VECTOR3& out) const
{
    VECTOR2 p;
    if (!RandomPointInPolygon(polygon.data(), polygon.size(), p) || polygon.size() < 3)
        return false;
    out = VECTOR3(p.x, 0.0f, p.y);
    return true;
}

AIFAKEGAME::AIFAKEGAME() : saved(g_AIGame) { g_AIGame = this; }
AIFAKEGAME::~AIFAKEGAME()
{
    // Targets may go first: no character may point at a freed one while the rest are freed.
    for (auto& c : owned)
        c->SetCombatTarget(nullptr);
    g_AIGame = saved;
}

// Goes through teams 0, 1 and 2 in order. A character added with another team number is skipped
// here but still found by id. `visit` must not add to the team being walked, since that can
// reallocate the vector under the loop.
void AIFAKEGAME::ForEachActiveCharacter(const std::function<void(IAICHARACTER&)>& visit)
{
    for (int32_t t = 0; t < 3; ++t)
        ForEachTeamMember(t, visit);
}

void AIFAKEGAME::ForEachTeamMember(int32_t team, const std::function<void(IAICHARACTER&)>& visit)
{
    if (team < 0 || team >= 3)
        return;
    for (AIFAKECHARACTER* c : teams[team])
        visit(*c);
}

void AIFAKEGAME::ForEachActiveMarker(const std::function<void(IAIMARKER&)>& visit)
{
    for (FAKEMARKER* m : markers)
        visit(*m);
}

IAICHARACTER* AIFAKEGAME::FindCharacterByNetId(const SAFEID& id)
{
    for (auto& c : owned)
        if (c->netId == id)
            return c.get();
    return nullptr;
}

IAIMARKER* AIFAKEGAME::FindMarkerByNetId(const SAFEID& id)
{
    for (auto& m : ownedMarkers)
        if (m->netId == id)
            return m.get();
    return nullptr;
}

// The returned reference stays valid as more characters are added, because the vector holds
// pointers and only those move when it grows.
AIFAKECHARACTER& AIFAKEGAME::Add(int32_t team, const VECTOR3& p)
{
    owned.push_back(std::make_unique<AIFAKECHARACTER>());
    AIFAKECHARACTER& c = *owned.back();
    c.team = team;
    c.position = p;
    // The scene's handle differs from the network id, so a mix-up of the two shows.
    c.id = SAFEID(c.netId.serial + 1000000, c.netId.index, 1);
    c.MakeBlackboard();
    if (team >= 0 && team < 3)
        teams[team].push_back(&c);
    return c;
}

FAKEMARKER& AIFAKEGAME::AddMarker(const VECTOR3& p, int32_t group)
{
    ownedMarkers.push_back(std::make_unique<FAKEMARKER>(p, group));
    markers.push_back(ownedMarkers.back().get());
    return *ownedMarkers.back();
}

FAKESCENE::FAKESCENE(AIFAKEGAME& g) : game(g), saved(g_Scene) { g_Scene = this; }
FAKESCENE::~FAKESCENE() { g_Scene = saved; }

// Compares the scene handle, not the network id: a character with net serial 101 is found here
// under 1000101.
CMDBASE* FAKESCENE::GetActorBySafeId(const SAFEID& id)
{
    for (auto& c : game.owned)
        if (c->id == id)
            return c.get();
    return nullptr;
}

AIFAKECHARACTER* FAKESCENE::Find(const char* name)
{
    for (auto& c : game.owned)
        if (std::string(c->GetName()) == name)
            return c.get();
    return nullptr;
}

// Characters are searched before `others`, so a character wins when both carry the name.
CMDBASE* FAKESCENE::FindActorByName(const char* name)
{
    if (CMDBASE* c = Find(name))
        return c;
    for (CMDBASE* o : others)
        if (std::string(o->GetName()) == name)
            return o;
    return nullptr;
}

CMDBASE* FAKESCENE::CreateActorByTypeName(const char* typeName)
{
    if (refuse || std::string(typeName) != "SPIRIT")
        return nullptr;
    AIFAKECHARACTER& c = game.Add(2, VECTOR3());
    c.spirit = true;
    return &c;
}

// Copies only the fields set below; the duplicate gets its own ids and a fresh blackboard from
// Add. A null actor or one of another type yields null.
CMDBASE* FAKESCENE::DuplicateActor(CMDBASE* actor, const char* newName)
{
    auto* source = dynamic_cast<AIFAKECHARACTER*>(actor);
    if (refuse || !source)
        return nullptr;
    AIFAKECHARACTER& c = game.Add(source->team, source->position);
    c.SetName(newName);
    c.rotation = source->rotation;
    c.spirit = source->spirit;
    c.runSpeed = source->runSpeed;
    c.variation = source->variation;
    return &c;
}

namespace {
class SCRIPTKERNEL : public KERNELCOMMANDS {
public:
    int32_t GetTypeId() const override { return s_runner.id; }
    void Record(SRESULT& result, const CMDARGS& args)
    {
        AISCRIPTWORLD::Records().push_back({args.ArgText(1), args.context});
        result.SetBool(true);
    }
    void Wait(SRESULT& result, const CMDARGS& args) override
    {
        float due = 0.0f;
        args.GetFloatArg(1, due);
        result.SetBool(g_CmdMgr->YieldDelayed(args.scriptType, due, false, args.context));
    }
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;
};
// The empty entry ends the table, as only a pointer to it is passed on, without a count.
CMDINFO SCRIPTKERNEL::s_commands[] = {
    VSK_CMD(SCRIPTKERNEL, Record, 0, kUnlimitedArgs),
    VSK_CMD(SCRIPTKERNEL, Wait, 1, 1),
    CMDINFO{},
};
ATTINFO SCRIPTKERNEL::s_attributes[] = {ATTINFO{}};
RUNNERCLASS SCRIPTKERNEL::s_runner{"AISCRIPTKERNEL", "AISCRIPTKERNEL", &runner::KERNELCOMMANDS,
                                   SCRIPTKERNEL::s_commands, SCRIPTKERNEL::s_attributes};
} // namespace

AISCRIPTWORLD::AISCRIPTWORLD() : savedManager(g_CmdMgr), savedKernel(g_KernelCommands)
{
    // The runner is static and keeps the id of an earlier world, so it is reset before registering
    // again.
    SCRIPTKERNEL::s_runner.id = kUndefinedClassId;
    RegisterRunner(SCRIPTKERNEL::s_runner);
    manager = new CMDMGR();
    // The manager's constructor queued the engine's registration; the tree world has done it.
    ClassRegistrationCallbacks.Clear();
    g_CmdMgr = manager;
    g_KernelCommands = new SCRIPTKERNEL();
    manager->RegisterInterpreter(kScriptTypeLua, new SCRIPTINTERPRETERLUA());
    manager->GetInterpreter(kScriptTypeLua)->Init();
    Records().clear();
}

AISCRIPTWORLD::~AISCRIPTWORLD()
{
    // Both objects go while the globals still point at them, and the kernel after the manager, so
    // it is still there during the manager's teardown.
    delete manager;
    delete g_KernelCommands;
    g_CmdMgr = savedManager;
    g_KernelCommands = savedKernel;
}

void AISCRIPTWORLD::UpdateScripts(float gameTime)
{
    SCRIPTCLOCKS clocks;
    clocks.gameTime = gameTime;
    manager->UpdateDelayedScripts(clocks);
}

std::vector<SCRIPTRECORD>& AISCRIPTWORLD::Records()
{
    static std::vector<SCRIPTRECORD> records;
    return records;
}

// Drains the list: a second call without new records returns nothing.
std::vector<std::string> AISCRIPTWORLD::Take()
{
    std::vector<std::string> out;
    for (const SCRIPTRECORD& r : Records())
        out.push_back(r.what);
    Records().clear();
    return out;
}

SCRIPTVALUE Lua(const char* text) { return MakeScriptValue(text, kScriptTypeLua); }

LEAFTREE::LEAFTREE(BTWORLD& w, AIFAKECHARACTER& owner, const std::string& type, const std::string& props) : world(w)
{
    // The counter gives each tree its own name, leaftree1, leaftree2 and so on, so several can be
    // loaded into one world.
    static int s_trees = 0;
    const std::string name = "leaftree" + std::to_string(++s_trees);
    const std::string leaf = Obj(type, "leaf", props);
    const std::string probe = Obj("BTPROBENODEMASTER", "probe", Prop("Child", leaf));
    EXPECT_TRUE(world.Load(Tree(name, probe)));
    BEHAVIORTREEMASTER* tree = world.Tree(name.c_str());
    if (tree)
        runner.reset(tree->Instantiate(&owner));
    EXPECT_NE(runner, nullptr) << type;
}

BTSTATUS LEAFTREE::Frame(float dt)
{
    if (!runner)
        return BT_NONE;
    // Only entries added during this frame count; a result left by an earlier frame or tree would
    // otherwise be taken for this one. No new result means the leaf is still running.
    const size_t before = BTTrace().size();
    world.Frame(*runner, dt);
    for (size_t i = before; i < BTTrace().size(); ++i)
        if (BTTrace()[i].call == "result")
            return BTSTATUS(BTTrace()[i].status);
    return BT_RUNNING;
}

// Returns the 1-based frame that ended the run, or max + 1 if none did: with max 10, ending on the
// third frame gives 3, never ending gives 11. A tree that failed to load gives 1 with BT_NONE.
int LEAFTREE::RunUntilDone(float dt, int max, BTSTATUS* status)
{
    for (int i = 1; i <= max; ++i) {
        const BTSTATUS s = Frame(dt);
        if (s != BT_RUNNING) {
            if (status)
                *status = s;
            return i;
        }
    }
    if (status)
        *status = BT_RUNNING;
    return max + 1;
}

NAVLEVEL::NAVLEVEL()
{
    navtest::SmallLevel(nav);
    EXPECT_EQ(navtest::BuildAll(nav), navtest::kSmallLevelTilesBuilt);
}

} // namespace vossik_test
