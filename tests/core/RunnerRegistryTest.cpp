/*
 * Checks the registry that gives command classes their integer ids, links them to their parents
 * and answers lookups by name. A table of expected classes is compared with what the engine
 * registers, and small fixture classes add the cases of inherited, overridden and hidden rows.
 * RegistryFixture loads the engine classes first and then registers the fixtures from parent to
 * child, because a parent needs its id before a child can link to it. The registry is global, so
 * fixture ids are read from the RUNNERCLASS objects at the time of use and not written down as
 * numbers.
 */
#include "core/base/CallbackList.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdBase.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include "ErrorCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// The engine's classes and their parents, in registration order.
struct ENGINECLASS {
    const char* name;
    // An empty string marks a root, for which the registry is expected to give parent id -1.
    const char* parent;
};
// The position of a row is the id expected for that class, so inserting or moving a row shifts the
// ids after it. A parent has to stand above its children, since the parent id is also checked to
// be lower than the child's.
const ENGINECLASS kEngineClasses[] = {
    {"CMDBASE", ""},
    {"NESTEDCMDBASE", "CMDBASE"},
    {"KERNELCOMMANDS", "CMDBASE"},
    {"NETMAN", "CMDBASE"},
    {"RENDERER", "CMDBASE"},
    {"RENDERPASS", "CMDBASE"},
    {"RENDERPASSCALLBACK", "CMDBASE"},
    {"RCBRENDERSCREEN", "RENDERPASSCALLBACK"},
    {"VIDEOPLAYER", "CMDBASE"},
    {"VIDEORECORDER", "CMDBASE"},
    {"GAME", "CMDBASE"},
    {"SCENE", "CMDBASE"},
    {"GUI", "CMDBASE"},
    {"GUICONTROL", "CMDBASE"},
    {"GUICLICKABLE", "GUICONTROL"},
    {"GUIPROGRESSBAR", "GUICONTROL"},
    {"GUIGROUP", "GUICLICKABLE"},
    {"GUIACTOR", "GUICONTROL"},
    {"GUIRESOURCE", "GUICONTROL"},
    {"GUIBUTTON", "GUICLICKABLE"},
    {"GUIEDITBOX", "GUICLICKABLE"},
    {"GUISCROLLBAR", "GUICLICKABLE"},
    {"GUILABEL", "GUICONTROL"},
    {"GUIPICTURE", "GUICONTROL"},
    {"GUIRICHTEXT", "GUICONTROL"},
    {"GUIMESSAGESYSTEM", "CMDBASE"},
    {"GUIDEBUGMESSAGE", "CMDBASE"},
    {"RESOURCES", "CMDBASE"},
    {"PRECACHE", "CMDBASE"},
    {"RESOURCE", "CMDBASE"},
    {"RESOURCEMASTER", "CMDBASE"},
    {"GUICONTROLMASTER", "RESOURCEMASTER"},
    {"GUICLICKABLEMASTER", "GUICONTROLMASTER"},
    {"ATTACHABLEMASTER", "RESOURCEMASTER"},
    {"PHYSICMASTER", "RESOURCEMASTER"},
    {"SCRIPTSMASTER", "RESOURCEMASTER"},
    {"RENDERTOTEXTUREMASTER", "RESOURCEMASTER"},
    {"SHADERMASTER", "RESOURCEMASTER"},
    {"TEXTUREMASTER", "RESOURCEMASTER"},
    {"TEXTMASTER", "ATTACHABLEMASTER"},
    {"CURVEMASTER", "ATTACHABLEMASTER"},
    {"ANIMATEDMODELMASTER", "ATTACHABLEMASTER"},
    {"ANIMATEDMODELRESOURCE", "RESOURCE"},
    {"POLYTRAILMASTER", "CURVEMASTER"},
    {"TESLAMASTER", "CURVEMASTER"},
    {"PARTICLEEMITTERMASTER", "ATTACHABLEMASTER"},
    {"PARTICLEEMITTERRESOURCE", "RESOURCE"},
    {"EMITTERMASTER", "ATTACHABLEMASTER"},
    {"CPRIMITIVE3MASTER", "ATTACHABLEMASTER"},
    {"FXMASTER", "ATTACHABLEMASTER"},
    {"KEYFXMASTER", "RESOURCEMASTER"},
    {"KEYFXTRACKMASTER", "RESOURCEMASTER"},
    {"SOUNDMASTER", "ATTACHABLEMASTER"},
    {"SOUNDRESOURCE", "RESOURCE"},
    {"SOUNDFXMASTER", "RESOURCEMASTER"},
    {"BONEDMODELMASTER", "ANIMATEDMODELMASTER"},
    {"BONEDMODELRESOURCE", "ANIMATEDMODELRESOURCE"},
    {"DECALMASTER", "ATTACHABLEMASTER"},
    {"DECALRESOURCE", "CMDBASE"},
    {"FLASHMASTER", "RESOURCEMASTER"},
    {"FLASHRESOURCE", "ATTACHABLEMASTER"},
    {"VIDEOMASTER", "RESOURCEMASTER"},
    {"WEBCAMMASTER", "RESOURCEMASTER"},
    {"MESHDECALMASTER", "ATTACHABLEMASTER"},
    {"GUIPROGRESSBARMASTER", "GUICONTROLMASTER"},
    {"GUIGROUPMASTER", "GUICLICKABLEMASTER"},
    {"GUIACTORMASTER", "GUICONTROLMASTER"},
    {"GUIRESOURCEMASTER", "GUICONTROLMASTER"},
    {"GUIBUTTONMASTER", "GUICLICKABLEMASTER"},
    {"GUIEDITBOXMASTER", "GUICLICKABLEMASTER"},
    {"GUISCROLLBARMASTER", "GUICLICKABLEMASTER"},
    {"GUILABELMASTER", "GUICONTROLMASTER"},
    {"GUIPICTUREMASTER", "GUICONTROLMASTER"},
    {"MESHMASTER", "RESOURCEMASTER"},
    {"SIMPLEMODELMASTER", "ATTACHABLEMASTER"},
    {"GUIRICHTEXTMASTER", "GUICONTROLMASTER"},
    {"GUIMESSAGEMASTER", "GUICONTROLMASTER"},
    {"LIGHTMASTER", "ATTACHABLEMASTER"},
    {"LIGHTRESOURCE", "RESOURCE"},
    {"PATHMASTER", "ATTACHABLEMASTER"},
    {"PATHREPOSITORYMASTER", "RESOURCEMASTER"},
    {"ACTORRESOURCESMASTER", "ATTACHABLEMASTER"},
    {"RENDERPRIMITIVEMASTER", "ATTACHABLEMASTER"},
    {"RENDERPRIMITIVERESOURCE", "RESOURCE"},
    {"RenderVertexModelMASTER", "ATTACHABLEMASTER"},
    {"RenderVertexModelRESOURCE", "RESOURCE"},
    {"COLLISIONMESHMASTER", "ATTACHABLEMASTER"},
    {"COLLISIONMESHRESOURCE", "RESOURCE"},
    {"UNISTRINGSMASTER", "RESOURCEMASTER"},
    {"APISHADERMASTER", "RESOURCEMASTER"},
    {"CURSORMASTER", "RESOURCEMASTER"},
    {"ACTOR", "CMDBASE"},
    {"CAMERA", "ACTOR"},
    {"SPAWNERBASE", "ACTOR"},
    {"SPAWNERSINGLE", "SPAWNERBASE"},
    {"SPAWNERAREA", "SPAWNERSINGLE"},
    {"SPAWNER", "SPAWNERSINGLE"},
    {"SPAWNERGROUPBASE", "SPAWNERBASE"},
    {"SPAWNERGROUP", "SPAWNERGROUPBASE"},
    {"TRIGGER", "ACTOR"},
    {"PHYSICWORLD", "ACTOR"},
    {"PHYSICFIELD", "ACTOR"},
    {"GRAPHACTOR", "ACTOR"},
    {"ACTORGROUP", "ACTOR"},};

// Scriptable fixtures. OTHERBASE comes first so the scriptable part sits at an offset.
struct OTHERBASE {
    // The virtual destructor matters for the layout. Common ABIs place a base with virtual
    // functions ahead of one without, so if this were a plain struct the SCRIPTED part of DERIVED
    // could end up at offset zero.
    virtual ~OTHERBASE() = default;
    int64_t padding[3] = {};
};

// Ping is virtual so that the one row built from SCRIPTED::Ping can also reach an override in a
// derived class.
class SCRIPTED : public CMDBASE {
public:
    int32_t GetTypeId() const override;
    virtual void Ping(SRESULT& result, const CMDARGS& args) { result.SetString("base"); }
    int32_t Level() const { return level; }
    void SetLevel(int32_t v) { level = v; }
    // Public so that a test can compare the stored number without going through the attribute code
    // it is checking.
    int32_t level = 1;
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
};
// The default row closes the table. Its null name is the end mark, so new commands go in front of
// it.
CMDINFO SCRIPTED::s_commands[] = {VSK_CMD(SCRIPTED, Ping, 0, 0), CMDINFO{}};
// Here the end mark is the type ATT_END of the default row, not a null name.
ATTINFO SCRIPTED::s_attributes[] = {VSK_ATT(SCRIPTED, "Level", ATT_INT, Level, SetLevel), ATTINFO{}};

// Covers three cases at once: Ping is overridden without a row of its own, RunScript gets a row
// that hides the one in CMDBASE, and the scripted part is the second base.
class DERIVED : public OTHERBASE, public SCRIPTED {
public:
    int32_t GetTypeId() const override;
    // Reached through SCRIPTED's row, since DERIVED's own table does not list Ping.
    void Ping(SRESULT& result, const CMDARGS& args) override { result.SetString("derived"); }
    void RunScript(SRESULT& result, const CMDARGS& args) override { result.SetInt(7); }
    const LITESTRING& Label() const { return label; }
    void SetLabel(const LITESTRING& v) { label = v; }
    LITESTRING label;
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
};
CMDINFO DERIVED::s_commands[] = {VSK_CMD(DERIVED, RunScript, 0, 0), CMDINFO{}};
// "Name" here hides CMDBASE's row of the same name.
ATTINFO DERIVED::s_attributes[] = {VSK_ATT(DERIVED, "Name", ATT_STRING, Label, SetLabel), ATTINFO{}};

// Adds only its type id, so a row found for this class has to come from one of its parents.
class KERNELSUB : public KERNELCOMMANDS {
public:
    int32_t GetTypeId() const override;
};

// The parent is given by address and not by id, because ids exist only after registration.
RUNNERCLASS g_scripted{"SCRIPTED", "Scripted Thing", &runner::CMDBASE, SCRIPTED::s_commands, SCRIPTED::s_attributes};
// The second name ends in MASTER, and the display name is expected without that ending, as
// DERIVED.
RUNNERCLASS g_derived{"DERIVED", "DERIVEDMASTER", &g_scripted, DERIVED::s_commands, DERIVED::s_attributes};
// The null tables are placeholders: SetUp points both at empty tables before this class is
// registered.
RUNNERCLASS g_kernelSub{"KERNELSUB", "KERNELSUB", &runner::KERNELCOMMANDS, nullptr, nullptr};

// Reads the id at call time, so an object reports the number from the latest registration.
int32_t SCRIPTED::GetTypeId() const { return g_scripted.id; }
int32_t DERIVED::GetTypeId() const { return g_derived.id; }
int32_t KERNELSUB::GetTypeId() const { return g_kernelSub.id; }

// A single zeroed row is a complete empty table, as it is nothing but the end row.
CMDINFO g_empty[1] = {};
ATTINFO g_emptyAttributes[1] = {};

// The engine classes, then the fixtures.
struct RegistryFixture : ::testing::Test {
    void SetUp() override
    {
        // Has to come first: CMDBASE and KERNELCOMMANDS are parents of the fixtures and need their
        // ids, and the engine classes are expected at ids 0 to 103.
        LoadRunnersInformation();
        g_kernelSub.commands = g_empty;
        g_kernelSub.attributes = g_emptyAttributes;
        // SCRIPTED goes before DERIVED, which names it as parent. In the other order DERIVED would
        // be registered as a root and lose the inherited rows.
        ASSERT_TRUE(RegisterRunner(g_scripted));
        ASSERT_TRUE(RegisterRunner(g_derived));
        ASSERT_TRUE(RegisterRunner(g_kernelSub));
    }
};

// Looks the command up by the object's dynamic type and runs the row it finds. If there is no such
// command the result is returned as NOTSET, so a failed lookup shows up as a wrong value in the
// caller's check.
SRESULT Call(CMDBASE& object, const char* command)
{
    int32_t owner = -1;
    const CMDINFO* row = FindCommand(object.GetTypeId(), command, &owner);
    SRESULT result;
    if (row) {
        // Slot 0 carries the name of the command and real arguments start at 1, so a count of 1
        // means a call without arguments.
        SRESULT name;
        name.SetString(command);
        object.RunCommand(result, *row, CMDARGS(&name, 1, 1, SAFEID()));
    }
    return result;
}

} // namespace

TEST(RunnerNames, HashAndComparison)
{
    // A step adds the lower-cased character and then doubles: (0 + 97) x 2 = 194, then (194 + 98)
    // x 2 = 584. Without the folding, "AB" would give (130 + 66) x 2 = 392.
    EXPECT_EQ(NameHash("ab"), 584u);
    EXPECT_EQ(NameHash("AB"), 584u);
    EXPECT_EQ(NameHash(""), 0u);
    // A byte of 128 or more enters as a negative number.
    EXPECT_EQ(NameHash("\xff"), 0xFFFFFFFEu);
    // 97 x 2 = 194, the byte 0x80 counts as -128 and leaves 66, and doubling gives 132.
    EXPECT_EQ(NameHash("a\x80"), uint32_t((97 * 2 - 128) * 2));
    EXPECT_TRUE(RunnerNamesEqual("RunScript", "RUNSCRIPT"));
    EXPECT_FALSE(RunnerNamesEqual("RunScript", "RunScripts"));
    // The comparison looks at the first 30 characters only, so the differing 31st character goes
    // unseen.
    const std::string prefix(30, 'q');
    EXPECT_TRUE(RunnerNamesEqual((prefix + "x").c_str(), (prefix + "y").c_str()));
}

TEST(RunnerNames, EnumerationTables)
{
    // Names sit in fields of fixed width and an empty name ends the list. The functions get a
    // pointer to the first character, so they depend on kEnumNameField to step from name to name.
    static const char kOnOff[][kEnumNameField] = {"OFF", "ON", ""};
    EXPECT_EQ(GetEnumIndex(kOnOff[0], "ON"), 1);
    EXPECT_EQ(GetEnumIndex(kOnOff[0], "off"), 0);
    EXPECT_EQ(GetEnumIndex(kOnOff[0], "MAYBE"), -1);
    EXPECT_EQ(GetEnumIndex(nullptr, "ON"), -1);
    EXPECT_STREQ(GetEnumName(kOnOff[0], 1), "ON");
    // Index 2 is the closing row and -1 lies before the table. Both give an empty string and not
    // null, so the result can be printed directly.
    EXPECT_STREQ(GetEnumName(kOnOff[0], 2), "");
    EXPECT_STREQ(GetEnumName(kOnOff[0], -1), "");
}

TEST_F(RegistryFixture, EngineClassesInOrderWithParents)
{
    // The number is repeated in the loop below and in the command manager test, so a change to the
    // engine's class list has to be carried through to those places too.
    ASSERT_EQ(std::size(kEngineClasses), 104u);
    for (int32_t id = 0; id < 104; ++id) {
        const ENGINECLASS& c = kEngineClasses[id];
        EXPECT_STREQ(RunnerTypeName(id), c.name) << id;
        EXPECT_EQ(kEngineRunners[id]->id, id) << c.name;
        const int32_t parent = RunnerParentId(id);
        if (c.parent[0])
            EXPECT_STREQ(RunnerTypeName(parent), c.parent) << c.name;
        else
            EXPECT_EQ(parent, -1) << c.name;
        // Because a parent id is lower than the child's, a walk up the chain gets smaller at each
        // step and has to end at -1.
        EXPECT_LT(parent, id) << c.name;
        EXPECT_TRUE(IsKindOf(id, id)) << c.name;
    }
    EXPECT_EQ(runner::SCENE.id, FindRunnerByTypeName("scene"));
    // SOUNDMASTER loses its ending and shows as SOUND, while SPAWNERGROUP has a display text that
    // differs from its type name.
    EXPECT_STREQ(RunnerDisplayName(runner::SOUNDMASTER.id), "SOUND");
    EXPECT_STREQ(RunnerDisplayName(runner::SPAWNERGROUP.id), "Spawner Group");
    EXPECT_STREQ(RunnerDisplayName(runner::RenderVertexModelMASTER.id), "RenderVertexModel");
    EXPECT_STREQ(RunnerDisplayName(runner::SCENE.id), "SCENE");
    EXPECT_STREQ(RunnerDisplayName(g_scripted.id), "Scripted Thing");
    EXPECT_STREQ(RunnerDisplayName(g_derived.id), "DERIVED");
    // Classes whose tables come with their own areas: the end row alone.
    EXPECT_EQ(g_RunnerRegistry.commandTable[runner::SCENE.id]->name, nullptr);
    EXPECT_EQ(g_RunnerRegistry.attributeTable[runner::SCENE.id]->type, ATT_END);
    // CMDBASE's own rows, hashed at registration.
    const CMDINFO* rows = g_RunnerRegistry.commandTable[runner::CMDBASE.id];
    const char* names[] = {"RunScript", "CleanMyDelays", "InterpolateAtt", "Exist"};
    // Minimum and maximum argument counts, in the order of the names above: InterpolateAtt takes 4
    // or 5 arguments, CleanMyDelays none.
    const int32_t limits[][2] = {{1, 1}, {0, 0}, {4, 5}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_STREQ(rows[k].name, names[k]);
        EXPECT_EQ(rows[k].hash, NameHash(names[k]));
        EXPECT_EQ(rows[k].minArgs, limits[k][0]);
        EXPECT_EQ(rows[k].maxArgs, limits[k][1]);
    }
    EXPECT_EQ(rows[4].name, nullptr);
}

TEST_F(RegistryFixture, CommandManagerRunsTheEngineRegistrationFirst)
{
    // Static so that the lambda can write to it without a capture.
    static int32_t countSeen = -1;
    ClassRegistrationCallbacks.Clear();
    ClassRegistrationCallbacks.Append([] { countSeen = g_RunnerRegistry.count; });
    // SetUp has already filled the registry, fixtures included. Emptying it makes the count seen
    // in the callback come from Init alone, and 104 there proves that the engine classes were in
    // place before the callback ran.
    ResetRunnerRegistry();
    {
        CMDMGR manager;
        manager.Init();
    }
    // The callback list is global, so an entry left behind would run again for the next manager in
    // this process.
    ClassRegistrationCallbacks.Clear();
    EXPECT_EQ(countSeen, 104);
    EXPECT_EQ(g_RunnerRegistry.count, 104);
}

TEST_F(RegistryFixture, LookupsWalkTheParentChain)
{
    // SOUNDMASTER has no such row itself. The search climbs through ATTACHABLEMASTER and
    // RESOURCEMASTER to CMDBASE.
    const CMDINFO* upper = FindCommand(runner::SOUNDMASTER.id, "RUNSCRIPT");
    ASSERT_NE(upper, nullptr);
    // Compares addresses: both spellings must lead to the one row in the table, not to an equal
    // copy.
    EXPECT_EQ(upper, FindCommand(runner::SOUNDMASTER.id, "runscript"));
    EXPECT_STREQ(upper->name, "RunScript");
    EXPECT_EQ(FindCommand(runner::SOUNDMASTER.id, "NoSuchCommand"), nullptr);

    int32_t owner = -1;
    // The owner output receives the id of the class whose table held the row. DERIVED is asked
    // before its parents, so its own RunScript wins.
    const CMDINFO* hidden = FindCommand(g_derived.id, "RunScript", &owner);
    EXPECT_EQ(owner, g_derived.id);
    EXPECT_EQ(hidden, &DERIVED::s_commands[0]);
    EXPECT_EQ(FindCommand(g_derived.id, "Ping", &owner), &SCRIPTED::s_commands[0]);
    EXPECT_EQ(owner, g_scripted.id);

    EXPECT_EQ(FindAttributeRow(g_derived.id, "name"), &DERIVED::s_attributes[0]);
    EXPECT_EQ(FindAttributeRow(g_scripted.id, "NAME"), &CMDBASE::s_attributes[0]);
    EXPECT_EQ(FindAttributeRow(g_derived.id, "Level"), &SCRIPTED::s_attributes[0]);
    KERNELSUB kernelSub;
    // CMDBASE has a "Name" row, yet the attribute search on an object of this class does not reach
    // it.
    EXPECT_EQ(kernelSub.FindAttribute("Name", -1), nullptr);
    EXPECT_EQ(kernelSub.FindAttribute("", -1), nullptr);
    // The command walk does not stop at KERNELCOMMANDS.
    EXPECT_NE(FindCommand(g_kernelSub.id, "Exist"), nullptr);
}

TEST_F(RegistryFixture, NamesAgreeingInThirtyCharactersWithEqualHashesMatch)
{
    // "ac" and "ba" add the same to the hash: 4 x 97 + 2 x 99 = 4 x 98 + 2 x 97.
    const std::string prefix = "AVeryLongCommandNameOf30Chars_";
    ASSERT_EQ(prefix.size(), 30u);
    // Static because the row points at these characters, and row and class stay in the registry
    // after the test body returns.
    static std::string stored;
    stored = prefix + "ac";
    static CMDINFO rows[] = {CMDINFO{stored.c_str(), 0, 0, 0, nullptr}, CMDINFO{}};
    static RUNNERCLASS longNames{"LONGNAMES", "LONGNAMES", &runner::CMDBASE, rows, g_emptyAttributes};
    ASSERT_TRUE(RegisterRunner(longNames));
    // Makes sure the hashes really collide; otherwise the match on the next line would prove
    // nothing.
    ASSERT_EQ(NameHash((prefix + "ba").c_str()), NameHash(stored.c_str()));
    EXPECT_EQ(FindCommand(longNames.id, (prefix + "ba").c_str()), &rows[0]);
    // "bb" ends in 4 x 98 + 2 x 98 = 588 where the stored name has 586, so the hashes differ
    // although the first 30 characters agree.
    EXPECT_EQ(FindCommand(longNames.id, (prefix + "bb").c_str()), nullptr);
    // Equal hashes but a difference within the first 30 characters: no match.
    std::string other = stored;
    // A character weighs twice as much as the one after it, so adding 1 here and taking 2 from the
    // next leaves the hash unchanged.
    other[26] = char(other[26] + 1);
    other[27] = char(other[27] - 2);
    ASSERT_EQ(NameHash(other.c_str()), NameHash(stored.c_str()));
    EXPECT_EQ(FindCommand(longNames.id, other.c_str()), nullptr);
}

TEST_F(RegistryFixture, HandlersDispatchVirtuallyAndThroughBaseOffsets)
{
    DERIVED derived;
    SCRIPTED scripted;
    // The row was built from SCRIPTED::Ping, so the text "derived" shows that the call went
    // through the virtual table.
    EXPECT_STREQ(Call(derived, "Ping").GetString(), "derived");
    EXPECT_STREQ(Call(scripted, "Ping").GetString(), "base");
    EXPECT_EQ(Call(derived, "RunScript").GetInt(), 7);

    const ATTINFO* level = derived.FindAttribute("Level", -1);
    ASSERT_NE(level, nullptr);
    SRESULT v;
    v.SetInt(42);
    // The setter belongs to SCRIPTED, whose part of this object lies behind OTHERBASE. A call that
    // missed the offset would touch the wrong bytes, which is why the member itself is checked as
    // well as the getter.
    derived.SetAttribute(*level, v, 0);
    EXPECT_EQ(derived.level, 42);
    SRESULT out;
    derived.GetAttribute(out, *level, 0);
    EXPECT_EQ(out.GetInt(), 42);
}

TEST_F(RegistryFixture, KindOfFollowsParents)
{
    EXPECT_TRUE(IsKindOf(runner::SOUNDMASTER.id, runner::ATTACHABLEMASTER.id));
    EXPECT_FALSE(IsKindOf(runner::ATTACHABLEMASTER.id, runner::SOUNDMASTER.id));
    // Goes up three levels: ANIMATEDMODELMASTER, ATTACHABLEMASTER, RESOURCEMASTER.
    EXPECT_TRUE(IsKindOf(runner::BONEDMODELMASTER.id, runner::RESOURCEMASTER.id));
    EXPECT_FALSE(IsKindOf(runner::CAMERA.id, runner::RESOURCEMASTER.id));
    EXPECT_TRUE(IsKindOf(runner::SPAWNERGROUP.id, runner::ACTOR.id));
    EXPECT_EQ(CommonBaseType(runner::SOUNDMASTER.id, runner::TEXTMASTER.id), runner::ATTACHABLEMASTER.id);
    // The nearest shared ancestor counts: SPAWNERAREA climbs through SPAWNERSINGLE and
    // SPAWNERGROUP through SPAWNERGROUPBASE, and they meet at SPAWNERBASE, below ACTOR.
    EXPECT_EQ(CommonBaseType(runner::SPAWNERAREA.id, runner::SPAWNERGROUP.id), runner::SPAWNERBASE.id);
    // -1 is the id of an unregistered class and is a kind of nothing, on either side of the
    // question.
    EXPECT_FALSE(IsKindOf(-1, runner::CMDBASE.id));
    EXPECT_FALSE(IsKindOf(runner::CMDBASE.id, -1));
}

TEST_F(RegistryFixture, AClassBeforeItsParentActsAsARoot)
{
    ERRORCAPTURE capture;
    static RUNNERCLASS unregisteredParent{"LATEPARENT", "LATEPARENT", &runner::CMDBASE, g_empty, g_emptyAttributes};
    static RUNNERCLASS early{"EARLYCHILD", "EARLYCHILD", &unregisteredParent, g_empty, g_emptyAttributes};
    // Pins down the state the test depends on, a parent that has no id yet.
    unregisteredParent.id = -1;
    // Registration still succeeds. The wrong order is reported as an error message and the class
    // is kept without a parent.
    ASSERT_TRUE(RegisterRunner(early));
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"EARLYCHILD::CMD_init> father type of EARLYCHILD should be "
                                                       "defined before (or is incorrectly defined)!"});
    EXPECT_EQ(RunnerParentId(early.id), -1);
    // With no parent link the search ends at the class itself, so even the commands of CMDBASE are
    // out of reach.
    EXPECT_EQ(FindCommand(early.id, "RunScript"), nullptr);
    EXPECT_FALSE(IsKindOf(early.id, runner::CMDBASE.id));
}

TEST_F(RegistryFixture, The513thClassIsRefused)
{
    ERRORCAPTURE capture;
    static std::vector<RUNNERCLASS> fillers;
    // One filler per registry slot is more than needed, as SetUp has taken some slots already.
    // This keeps fillers[k] inside the vector after the loop, and no growth moves the registered
    // objects.
    fillers.assign(kMaxRunners, RUNNERCLASS{"FILLER", "FILLER", &runner::CMDBASE, g_empty, g_emptyAttributes});
    size_t k = 0;
    while (g_RunnerRegistry.count < kMaxRunners)
        ASSERT_TRUE(RegisterRunner(fillers[k++]));
    // Filling the last free slot must be silent; only the class after it is an error.
    EXPECT_TRUE(capture.Take().empty());
    EXPECT_FALSE(RegisterRunner(fillers[k]));
    EXPECT_EQ(fillers[k].id, -1);
    EXPECT_EQ(g_RunnerRegistry.count, kMaxRunners);
    // Reports the same text as the refused registration, which is why the message is expected
    // twice below.
    CheckRunnerCount();
    const std::string fatal = "ERROR!! LoadRunnersInformation>FATAL ERROR, max number of supported command runners exceeded";
    EXPECT_EQ(capture.Take(), (std::vector<std::string>{fatal, fatal}));
    // The first id past the end yields an empty name instead of a read beyond the table.
    EXPECT_STREQ(RunnerTypeName(kMaxRunners), "");
}

TEST_F(RegistryFixture, FactoryForAnUnregisteredClassIsRefused)
{
    ERRORCAPTURE capture;
    // -1 is what an unregistered class passes here. The factory is refused with a message, and
    // CreateEntity for that id then gives null.
    CMDBASE::RegisterObjectFactory(-1, [] { return static_cast<CMDBASE*>(new SCRIPTED); });
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"CMDBASE::RegisterObjectFactory> invalid CMDBASETYPE (-1), "
                                                       "missing ADDACTOR call or wrong order"});
    EXPECT_EQ(CMDBASE::CreateEntity(-1, "x"), nullptr);
}
