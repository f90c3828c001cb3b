// The program's registry as installed at start-up: the engine's 45 kinds, then the game's 33.
#include "game/ResourcesXA.h"

#include "animation/AnimationCallbackSwitches.h"
#include "app/EngineDefaults.h"
#include "../core/ErrorCapture.h"

#include "Resources/PlaceholderManager.h"
#include "core/CallbackList.h"
#include "core/PluginFactoryTable.h"
#include "core/RunnerRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vossik;

namespace {

CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
RUNNERCLASS g_sequenceNode{"BTSEQUENCENODEMASTER", "Sequence", &runner::RESOURCEMASTER, g_noCommands, g_noAttributes};
RUNNERCLASS g_hitCondition{"BTCONDITION_JUSTHITMASTER", "JustHit", &runner::RESOURCEMASTER, g_noCommands,
                           g_noAttributes};
RUNNERCLASS g_otherNode{"BTCOMPOSITENODEMASTER", "Composite Node", &runner::RESOURCEMASTER, g_noCommands,
                        g_noAttributes};

TEST(ResourcesXA, CreatesTheSeventyEightKindsAndLayersInOrder)
{
    LoadRunnersInformation();
    for (RUNNERCLASS* c : {&g_sequenceNode, &g_hitCondition, &g_otherNode})
        if (FindRunnerByTypeName(c->typeName) < 0)
            RegisterRunner(*c);
    InstallEngineDefaults();
    RESOURCESXA::Register();
    ASSERT_EQ(PLUGINFACTORYTABLE.RESOURCES, &RESOURCESXA::Create);
    std::unique_ptr<IRESOURCES> created(PLUGINFACTORYTABLE.RESOURCES());
    auto* registry = static_cast<RESOURCES*>(created.get());
    registry->CreateManagers();
    ASSERT_EQ(registry->ManagerCount(), 78);
    for (int i = 0; i < 78; ++i) {
        const RESOURCEKIND& kind = i < kEngineKindCount ? kEngineKinds[i] : kGameKinds[i - kEngineKindCount];
        SCOPED_TRACE(kind.typeName);
        RESOURCEMANAGER* m = registry->GetManager(i);
        EXPECT_STREQ(registry->GetManagerTypeName(i), kind.typeName);
        EXPECT_STREQ(m->GetTypeCode(), kind.tag);
        EXPECT_EQ(m->KindFlags(), kind.baseFlags | (kind.hasTemplateFile ? 0x04u : 0u));
    }
    EXPECT_STREQ(registry->GetManagerTypeName(45), "OBSTACLEAVOIDANCEQUERY");
    EXPECT_STREQ(registry->GetManager(53)->GetTypeCode(), "ITPT");
    EXPECT_EQ(registry->GetManager(74)->KindFlags(), 0x06u); // FUSIONBEAM
    EXPECT_STREQ(registry->GetManager(77)->GetTypeCode(), "LEAD");
    // Registered concrete node templates carry 0x01; an abstract one does not.
    EXPECT_EQ(registry->GetKindFlags(g_sequenceNode.id), 0x01u);
    EXPECT_EQ(registry->GetKindFlags(g_hitCondition.id), 0x01u);
    EXPECT_EQ(registry->GetKindFlags(g_otherNode.id), 0u);
    // The engine's "Main", then the game's six (the graphics layer's "Reflection" is not registered here).
    const char* layers[] = {"Main", "Shadows", "Gui", "Distortion", "Minimap", "Bloom", "ProcessAura"};
    ASSERT_EQ(registry->RenderLayerCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(registry->RenderLayerName(i), layers[i]);
    EXPECT_EQ(registry->RenderLayerBit("bloom"), 1u << 5);
}

} // namespace

namespace {

struct LANGUAGEREGISTRY : RESOURCESXA {
    std::string iniPath;
    std::string GameIniPath() override { return iniPath; }
};

std::string g_lang;
const char* SystemLang(const char* name)
{
    return std::string(name) == "LANG" ? g_lang.c_str() : nullptr;
}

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

std::vector<std::pair<std::string, int>> g_priorities;

TEST(ResourcesXA, CriticalMessagePrioritiesStopAtTheFirstMissingTemplate)
{
    LoadRunnersInformation();
    RESOURCESXA registry;
    ERRORCAPTURE errors;
    registry.SetCriticalMessagesPriority(); // no GUIMESSAGE kind at all
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RESOURCESXA::SetCriticalMessagesPriority> GUIMESSAGEMASTER "
                                                       "profile/reading doesn't exist"}));
    ASSERT_TRUE(registry.CreateKind(kEngineKinds[44], &PLACEHOLDERMANAGER::Create));
    RESOURCEMANAGER* messages = registry.FindManager("GUIMESSAGE");
    for (const char* name : {"profile/reading", "dlc/loading", "resolution/confirm"})
        messages->CreateAndAddMaster(name);
    RESOURCESXA::s_setMessagePriority = [](RESOURCEMASTER* m, int32_t p) { g_priorities.emplace_back(m->ShortName(), p); };
    registry.SetCriticalMessagesPriority();
    RESOURCESXA::s_setMessagePriority = nullptr;
    EXPECT_EQ(g_priorities, (std::vector<std::pair<std::string, int>>{{"profile/reading", 5}, {"dlc/loading", 4}}));
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RESOURCESXA::SetCriticalMessagesPriority> GUIMESSAGEMASTER "
                                                       "dlc/error doesn't exist"}));
}

} // namespace

namespace {

SRESULT RunWithName(RESOURCES& registry, void (RESOURCES::*command)(SRESULT&, const CMDARGS&), const char* name)
{
    SRESULT arg;
    arg.SetString(name);
    SRESULT result;
    (registry.*command)(result, CMDARGS(&arg, 1, 0, SAFEID()));
    return result;
}

TEST(ResourcesXA, AnimationCallbackCommandsSwitchOnlyKnownNames)
{
    InstallEngineDefaults();
    RESOURCESXA registry;
    ANIMATIONCALLBACKSWITCHES& switches = ANIMATIONCALLBACKSWITCHES::Instance();
    switches.Add("footstep");
    EXPECT_TRUE(RunWithName(registry, &RESOURCES::IgnoreAnimationCallbacks, "footstep").GetBool());
    EXPECT_FALSE(switches.IsActive("footstep"));
    EXPECT_TRUE(RunWithName(registry, &RESOURCES::IgnoreAnimationCallbacks, "unknown").GetBool());
    EXPECT_TRUE(switches.IsActive("unknown"));
    EXPECT_FALSE(switches.Set("unknown", false)); // not added by the command either
    RunWithName(registry, &RESOURCES::ActiveAnimationCallbacks, "footstep");
    EXPECT_TRUE(switches.IsActive("footstep"));
}

} // namespace
