// The program's registry as installed at start-up: the engine's 45 kinds, then the game's 33.
#include "game/play/ResourcesXA.h"

#include "animation/BonedModelSkel.h"
#include "app/EngineDefaults.h"
#include "gui/system/GraphicsLayer.h"
#include "../core/ErrorCapture.h"

#include "Resources/kinds/PlaceholderManager.h"
#include "core/base/CallbackList.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RunnerRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vossik;

namespace {

// Tables with a single default entry, for runner classes that bring no commands or attributes of
// their own.
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
// The first two type names are ones the registry flags as concrete node templates, the third one
// it does not. They have static storage because they are registered by reference and their ids are
// read back later.
RUNNERCLASS g_sequenceNode{"BTSEQUENCENODEMASTER", "Sequence", &runner::RESOURCEMASTER, g_noCommands, g_noAttributes};
RUNNERCLASS g_hitCondition{"BTCONDITION_JUSTHITMASTER", "JustHit", &runner::RESOURCEMASTER, g_noCommands,
                           g_noAttributes};
RUNNERCLASS g_otherNode{"BTCOMPOSITENODEMASTER", "Composite Node", &runner::RESOURCEMASTER, g_noCommands,
                        g_noAttributes};

// Follows the start-up path: the defaults are installed, the layers and the game registry are
// registered, and the registry is then made through the factory table, not constructed directly.
// The order of the registrations decides the order of the layers checked at the end.
TEST(ResourcesXA, CreatesTheSeventyEightKindsAndLayersInOrder)
{
    LoadRunnersInformation();
    // A type name that is already in the runner registry is not registered a second time.
    for (RUNNERCLASS* c : {&g_sequenceNode, &g_hitCondition, &g_otherNode})
        if (FindRunnerByTypeName(c->typeName) < 0)
            RegisterRunner(*c);
    InstallEngineDefaults();
    // In the program's registration order: the graphics layer, then the game.
    RegisterGraphicsLayer();
    RESOURCESXA::Register();
    // This has to hold before the next line, which calls through the table's entry.
    ASSERT_EQ(PLUGINFACTORYTABLE.RESOURCES, &RESOURCESXA::Create);
    // The unique_ptr owns the registry until the test ends; the pointer below only borrows it.
    std::unique_ptr<IRESOURCES> created(PLUGINFACTORYTABLE.RESOURCES());
    auto* registry = static_cast<RESOURCES*>(created.get());
    registry->CreateManagers();
    // Every kind in creation order: type name, tag, flag word (written out, not taken from the code's tables).
    const struct {
        const char* typeName;
        const char* tag;
        uint32_t flags;
    } rows[] = {
        {"PHYSIC", "PHYS", 0x14}, {"SOUNDFX", "SDFX", 0x14}, {"SOUND", "SNFX", 0x06}, {"VIDEO", "VIDE", 0x14},
        {"FLASH", "SWFM", 0x06}, {"TEXTURE", "QKTT", 0x14}, {"WEBCAM", "WCAM", 0x14}, {"SHADER", "SHDR", 0x14},
        {"PARTICLEEMITTER", "PAEM", 0x06}, {"MESH", "MESH", 0x00}, {"BONEDMODEL", "BNMD", 0x06},
        {"RENDERTOTEXTURE", "RETT", 0x14}, {"SIMPLEMODEL", "QTMD", 0x02}, {"DECAL", "DECL", 0x26},
        {"MESHDECAL", "MDEC", 0x06}, {"TEXT", "TEXT", 0x06}, {"POLYTRAIL", "PYTR", 0x06}, {"TESLA", "TESL", 0x06},
        {"CPRIMITIVE3", "CLP3", 0x06}, {"LIGHT", "LGHT", 0x06}, {"RENDERPRIMITIVE", "RPRI", 0x06},
        {"RenderVertexModel", "RVMP", 0x06}, {"COLLISIONMESH", "QCOM", 0x06}, {"PATH", "PATH", 0x06},
        {"PATHREPOSITORY", "PARE", 0x14}, {"ACTORRESOURCES", "ACRS", 0x14}, {"SCRIPTS", "SCRI", 0x14},
        {"UNISTRINGS", "UNIS", 0x14}, {"CURSOR", "CRSR", 0x14}, {"APISHADER", "APSH", 0x14}, {"KEYFX", "KYFX", 0x00},
        {"KEYFXTRACK", "KEYT", 0x14}, {"EMITTER", "EMIT", 0x06}, {"FX", "FXFX", 0x06},
        {"GUIPROGRESSBAR", "GPGB", 0x1d}, {"GUIGROUP", "GGRP", 0x1d}, {"GUIACTOR", "GACT", 0x1d},
        {"GUIRESOURCE", "GRES", 0x1d}, {"GUIBUTTON", "GBUT", 0x1d}, {"GUIEDITBOX", "GEBX", 0x1d},
        {"GUISCROLLBAR", "GBAR", 0x1d}, {"GUILABEL", "GLBL", 0x1d}, {"GUIPICTURE", "GPCT", 0x1d},
        {"GUIRICHTEXT", "GRTX", 0x1d}, {"GUIMESSAGE", "GMSG", 0x1c},
        {"OBSTACLEAVOIDANCEQUERY", "OBSQ", 0x14}, {"INTERACTION", "INTE", 0x14}, {"DESTRUCTIBLE", "DSTR", 0x14},
        {"FIGHTER", "FIGH", 0x14}, {"VEHICLE", "VEHI", 0x14}, {"SPIRIT", "SPRT", 0x14}, {"PLATFORM", "PLAT", 0x14},
        {"DOOR", "DOOR", 0x14}, {"MARKER", "ITPT", 0x14}, {"WEAPON", "WEAP", 0x14}, {"AMMO", "AMMO", 0x14},
        {"DAMAGE", "DAMG", 0x14}, {"DEBUFF", "DEBF", 0x14}, {"POWERUP", "PWUP", 0x14}, {"SPIRITTRAP", "SPTP", 0x14},
        {"ANIMATION", "ANIM", 0x14}, {"LEVELCONFIG", "LCFG", 0x14}, {"RAGDOLL", "RAGD", 0x14},
        {"WORKTASK", "WTAS", 0x14}, {"FXCONFIG", "FXCG", 0x14}, {"GAMECONFIG", "GMCG", 0x14},
        {"ATTACK", "ATCK", 0x14}, {"COMIC", "COMC", 0x14}, {"PICTUREPAGE", "PIAN", 0x14}, {"COMBO", "COMB", 0x14},
        {"CAMERAANIMATION", "CAMA", 0x14}, {"SQUADCONFIG", "SCFG", 0x14}, {"NAVMESHCONFIG", "NAVM", 0x14},
        {"COLLISIONQUERY", "CQRY", 0x14}, {"FUSIONBEAM", "FBEM", 0x06}, {"FUSIONSNARE", "FSNR", 0x06},
        {"BEHAVIORTREE", "BHVT", 0x14}, {"LEADERBOARD", "LEAD", 0x14},
    };
    // Ties the table to the loop's bound, so a row added or lost stops the build instead of
    // leaving a kind unchecked.
    static_assert(sizeof(rows) / sizeof(rows[0]) == 78);
    // Stops the test when the count is off, as the loop below fetches managers by index and uses
    // them without a null check.
    ASSERT_EQ(registry->ManagerCount(), 78);
    for (int i = 0; i < 78; ++i) {
        SCOPED_TRACE(rows[i].typeName);
        RESOURCEMANAGER* m = registry->GetManager(i);
        EXPECT_STREQ(registry->GetManagerTypeName(i), rows[i].typeName);
        EXPECT_STREQ(m->GetTypeCode(), rows[i].tag);
        EXPECT_EQ(m->registryIndex, i);
        // The flag word is read in two ways, from the manager itself and from the registry by type
        // id, and both must agree with the table.
        EXPECT_EQ(m->KindFlags(), rows[i].flags);
        EXPECT_EQ(registry->GetKindFlags(m->GetTypeId()), rows[i].flags);
    }
    // Registered concrete node templates carry 0x01; an abstract one does not.
    EXPECT_EQ(registry->GetKindFlags(g_sequenceNode.id), 0x01u);
    EXPECT_EQ(registry->GetKindFlags(g_hitCondition.id), 0x01u);
    EXPECT_EQ(registry->GetKindFlags(g_otherNode.id), 0u);
    // The engine's "Main", the graphics layer's "Reflection", then the game's six.
    const char* layers[] = {"Main", "Reflection", "Shadows", "Gui", "Distortion", "Minimap", "Bloom", "ProcessAura"};
    ASSERT_EQ(registry->RenderLayerCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(registry->RenderLayerName(i), layers[i]);
    // Names are matched without regard to case, and a layer's bit is its index: "Bloom" is number
    // 6, so its bit is 64.
    EXPECT_EQ(registry->RenderLayerBit("bloom"), 1u << 6);
}

} // namespace

namespace {

// Points the registry at an ini file in the test's temporary directory, so the result does not
// depend on a real game.ini.
struct LANGUAGEREGISTRY : RESOURCESXA {
    std::string iniPath;
    std::string GameIniPath() override { return iniPath; }
};

// SystemLang is passed as a plain function pointer and can't carry state, so the current case's
// value lives here. The pointer it returns is good until the next assignment.
std::string g_lang;
// Null for every other name acts like a variable that is not set, so the machine's own language
// settings can't influence the result.
const char* SystemLang(const char* name)
{
    return std::string(name) == "LANG" ? g_lang.c_str() : nullptr;
}

// The ini's language wins if it is supported and comes back in the case it was written in.
// Otherwise LANG decides, and a language or territory without a match ends in "english".
TEST(ResourcesXA, LanguageFromGameIniWhenSupportedElseFromTheSystem)
{
    const std::string dir = ::testing::TempDir() + "resourcesxa_lang/";
    std::filesystem::create_directories(dir);
    LANGUAGEREGISTRY registry;
    registry.iniPath = dir + "game.ini";
    registry.SetEnvironment(&SystemLang);
    struct CASE {
        const char* ini; // null: no file
        const char* lang;
        const char* expected;
    };
    // The LANG values differ from the ini's language on purpose, so each expected name shows which
    // source was used: "GERMAN" beats fr_FR, while "dutch" gives way to de_DE.
    const CASE cases[] = {
        {"[GUI]\nLanguage=GERMAN\n", "fr_FR", "GERMAN"}, // as read
        {"[GUI]\nLanguage=dutch\n", "de_DE.UTF-8", "german"}, // known but not supported
        {"[GUI]\nOther=1\n", "fr_FR", "french"},
        {nullptr, "es_ES", "spanish"},
        {nullptr, "it_IT", "italian"},
        {nullptr, "ja_JP", "english"},
        {nullptr, "", "english"},
        {"[GUI]\nLanguage=klingon\n", "C", "english"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.expected);
        // The file of the case before must go, or a case without an ini would still read it.
        std::filesystem::remove(registry.iniPath);
        if (c.ini)
            std::ofstream(registry.iniPath) << c.ini;
        g_lang = c.lang;
        EXPECT_STREQ(registry.GetOSLanguage("ignored"), c.expected);
    }
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// The game's list replaces the engine's: "Ambient" is the engine's only group, and in the game's
// registry it is unknown and gives no bit. "gui" finds "GUI" at index 13 whatever its case, so its
// bit is 1 << 13.
TEST(ResourcesXA, LightGroupsOfTheEngineAndTheGame)
{
    RESOURCES engine;
    engine.GetLightGroups();
    ASSERT_EQ(engine.LightGroupCount(), 1);
    EXPECT_STREQ(engine.LightGroupName(0), "Ambient");
    RESOURCESXA game;
    game.GetLightGroups();
    ASSERT_EQ(game.LightGroupCount(), 14);
    EXPECT_STREQ(game.LightGroupName(3), "group0");
    EXPECT_STREQ(game.LightGroupName(13), "GUI");
    EXPECT_EQ(game.LightGroupBit("gui"), 1u << 13);
    EXPECT_EQ(game.LightGroupBit("Ambient"), 0u);
}

// Filled by the hook below, which has no captures and so needs a global to write to.
std::vector<std::pair<std::string, int>> g_priorities;

// Runs the command twice: first without any message kind, where the first name is reported and
// nothing else, then with templates that leave a gap in the list.
TEST(ResourcesXA, CriticalMessagePrioritiesStopAtTheFirstMissingTemplate)
{
    LoadRunnersInformation();
    RESOURCESXA registry;
    ERRORCAPTURE errors;
    registry.SetCriticalMessagesPriority(); // no GUIMESSAGE kind at all
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RESOURCESXA::SetCriticalMessagesPriority> GUIMESSAGEMASTER "
                                                       "profile/reading doesn't exist"}));
    // Entry 44 is the last of the engine's 45 kinds, GUIMESSAGE. The placeholder manager is
    // enough, since the templates are only looked up by name.
    ASSERT_TRUE(registry.CreateKind(kEngineKinds[44], &PLACEHOLDERMANAGER::Create));
    RESOURCEMANAGER* messages = registry.FindManager("GUIMESSAGE");
    // "dlc/error" is left out while "resolution/confirm" exists. That the latter gets no priority
    // shows that the run ends at the gap and does not skip over it.
    for (const char* name : {"profile/reading", "dlc/loading", "resolution/confirm"})
        messages->CreateAndAddMaster(name);
    RESOURCESXA::s_setMessagePriority = [](RESOURCEMASTER* m, int32_t p) { g_priorities.emplace_back(m->ShortName(), p); };
    registry.SetCriticalMessagesPriority();
    // The hook is static and outlives this registry, so it is taken out again before other tests
    // run.
    RESOURCESXA::s_setMessagePriority = nullptr;
    // The two templates found before the gap keep their priorities; the failure does not undo
    // them.
    EXPECT_EQ(g_priorities, (std::vector<std::pair<std::string, int>>{{"profile/reading", 5}, {"dlc/loading", 4}}));
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RESOURCESXA::SetCriticalMessagesPriority> GUIMESSAGEMASTER "
                                                       "dlc/error doesn't exist"}));
}

} // namespace

namespace {

// Calls a command as a script would, with one string argument. The command is a member pointer, so
// the same helper serves both the ignoring and the activating one. The arguments live on this
// function's stack and last just for the call.
SRESULT RunWithName(RESOURCES& registry, void (RESOURCES::*command)(SRESULT&, const CMDARGS&), const char* name)
{
    SRESULT args[2]; // element 0 is the command's name
    args[0].SetString("command");
    args[1].SetString(name);
    SRESULT result;
    (registry.*command)(result, CMDARGS(args, 2, 0, SAFEID()));
    return result;
}

// The commands answer true even when they switch nothing, so their result says little; the state
// is read from the models manager instead.
TEST(ResourcesXA, AnimationCallbackCommandsSwitchOnlyKnownPlays)
{
    InstallEngineDefaults();
    RESOURCESXA registry;
    BONEDMODELSKELMANAGER models;
    // Makes play 12 known to the manager. Play 13 is never started and serves as the unknown one.
    models.StartEvents(12);
    EXPECT_TRUE(RunWithName(registry, &RESOURCES::IgnoreAnimationCallbacks, "12").GetBool());
    EXPECT_FALSE(models.AreEventsEnabled(12));
    EXPECT_TRUE(RunWithName(registry, &RESOURCES::IgnoreAnimationCallbacks, "13").GetBool());
    // SetEventsEnabled answers false for a play it doesn't know, which shows that the command
    // before it left no entry for 13.
    EXPECT_FALSE(models.SetEventsEnabled(13, true)) << "an unknown play is not added by the command";
    EXPECT_TRUE(RunWithName(registry, &RESOURCES::IgnoreAnimationCallbacks, "12x").GetBool());
    // Play 12 has to be enabled again first: while it is off, a wrongly accepted "12x" would go
    // unnoticed.
    RunWithName(registry, &RESOURCES::ActiveAnimationCallbacks, "12");
    EXPECT_TRUE(models.AreEventsEnabled(12));
    RunWithName(registry, &RESOURCES::IgnoreAnimationCallbacks, "12x");
    EXPECT_TRUE(models.AreEventsEnabled(12)) << "text that is not a play id switches nothing";
}

} // namespace
