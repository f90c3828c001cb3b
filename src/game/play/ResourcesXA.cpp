// The game's resource registry: its template kinds and render layers, the OS language, the light
// groups and the motion controllers it creates.
#include "game/play/ResourcesXA.h"

#include "Resources/kinds/PlaceholderManager.h"
#include "animation/AnimationTemplates.h"
#include "animation/McRagdoll.h"
#include "ai/bt/BTTemplates.h"
#include "ai/bt/Blackboard.h"
#include "core/kernel/App.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/templates/NavMeshConfig.h"
#include "gui/system/GuiMessageSystem.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/text/IniFile.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RunnerRegistry.h"
#include "platform/Utf.h"

#include <cstdio>
#include <cstring>

namespace vossik {

// Every manager of the game reads a template file.
// Name, the four-letter tag of its templates, the kind's flags and whether it reads a template
// file.
const RESOURCEKIND kGameKinds[kGameKindCount] = {
    {"OBSTACLEAVOIDANCEQUERY", "OBSQ", 0x10, true},
    {"INTERACTION", "INTE", 0x10, true},
    {"DESTRUCTIBLE", "DSTR", 0x10, true},
    {"FIGHTER", "FIGH", 0x10, true},
    {"VEHICLE", "VEHI", 0x10, true},
    {"SPIRIT", "SPRT", 0x10, true},
    {"PLATFORM", "PLAT", 0x10, true},
    {"DOOR", "DOOR", 0x10, true},
    {"MARKER", "ITPT", 0x10, true},
    {"WEAPON", "WEAP", 0x10, true},
    {"AMMO", "AMMO", 0x10, true},
    {"DAMAGE", "DAMG", 0x10, true},
    {"DEBUFF", "DEBF", 0x10, true},
    {"POWERUP", "PWUP", 0x10, true},
    {"SPIRITTRAP", "SPTP", 0x10, true},
    {"ANIMATION", "ANIM", 0x10, true},
    {"LEVELCONFIG", "LCFG", 0x10, true},
    {"RAGDOLL", "RAGD", 0x10, true},
    {"WORKTASK", "WTAS", 0x10, true},
    {"FXCONFIG", "FXCG", 0x10, true},
    {"GAMECONFIG", "GMCG", 0x10, true},
    {"ATTACK", "ATCK", 0x10, true},
    {"COMIC", "COMC", 0x10, true},
    {"PICTUREPAGE", "PIAN", 0x10, true},
    {"COMBO", "COMB", 0x10, true},
    {"CAMERAANIMATION", "CAMA", 0x10, true},
    {"SQUADCONFIG", "SCFG", 0x10, true},
    {"NAVMESHCONFIG", "NAVM", 0x10, true},
    {"COLLISIONQUERY", "CQRY", 0x10, true},
    {"FUSIONBEAM", "FBEM", 0x02, true},
    {"FUSIONSNARE", "FSNR", 0x02, true},
    {"BEHAVIORTREE", "BHVT", 0x10, true},
    {"LEADERBOARD", "LEAD", 0x10, true},
};

// The behaviour-tree node classes whose templates are marked with kBehaviorNodeKindFlags at start-up.
const char* const kBehaviorNodeClasses[kBehaviorNodeClassCount] = {
    "BTSEQUENCENODEMASTER", "BTSELECTORNODEMASTER", "BTPARALLELNODEMASTER", "BTTIMERNODEMASTER",
    "BTLOOPNODEMASTER", "BTNEGATENODEMASTER", "BTRETURNNODEMASTER", "BTLOOKUPNODEMASTER",
    "BTACTION_RELEASE_TARGETMASTER", "BTACTION_PICK_TARGETMASTER", "BTACTION_FACETARGETMASTER",
    "BTACTION_FACEYAWMASTER", "BTACTION_ESCAPEMASTER", "BTACTION_TRAILSMASTER", "BTACTION_BUFFMASTER",
    "BTACTION_DEBUFFMASTER", "BTACTION_SPLITMASTER", "BTACTION_ABSORBMASTER", "BTACTION_TELEPORTMASTER",
    "BTACTION_RUN_SCRIPTMASTER", "BTACTION_WANDERMASTER", "BTACTION_CIRCLEMASTER", "BTACTION_FOLLOWMASTER",
    "BTACTION_ATTACKMASTER", "BTACTION_RELEASE_MARKERMASTER", "BTACTION_PICK_MARKERMASTER",
    "BTACTION_MOVE_TO_MARKERMASTER", "BTACTION_SPAWN_SPIRITMASTER", "BTCONDITION_NO_TARGETMASTER",
    "BTCONDITION_IS_BUFF_ONMASTER", "BTCONDITION_HEALTH_LESS_THANMASTER", "BTCONDITION_DISTANCE_NEAR_THANMASTER",
    "BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER", "BTCONDITION_RANDOMBOOLMASTER", "BTCONDITION_CHANGEPHASEMASTER",
    "BTCONDITION_JUSTHITMASTER", "BTCONDITION_EVAL_SCRIPTMASTER", "BTCONDITION_IS_MARKER_VALIDMASTER",
    "BTCONDITION_HASDIRECTPATHMASTER",
};

// The language ids the game supports.
const int32_t kGameSupportedLanguages[] = {0, 2, 4, 1, 3, kLanguageListEnd};

// The registry offers only the languages the game supports.
RESOURCESXA::RESOURCESXA()
{
    SetLanguages(kGameSupportedLanguages);
}

std::string RESOURCESXA::GameIniPath()
{
    std::string path = g_App ? ToUtf8(g_App->GetProfileFolder()) : std::string();
    // Appended only while the whole path fits; no folder reads nothing.
    if (!path.empty() && path.size() + std::strlen("game.ini") <= 510)
        path += "game.ini";
    return path;
}

const char* RESOURCESXA::GetOSLanguage(const char* /*folder*/)
{
    static char s_language[512];
    const std::string path = GameIniPath();
    // The language saved in "game.ini" when the game supports it, else the system locale's.
    IniGetString(path.c_str(), "Language", s_language, "GUI", sizeof s_language);
    const int id = LanguageIdOfName(s_language);
    if (id >= 0 && LanguageSupported(id))
        return s_language;
    std::snprintf(s_language, sizeof s_language, "%s", kLanguageNames[LanguageIdOfLocale(SystemLocale())]);
    return s_language;
}

// Gives a message template its priority; the hook keeps the interface's types out of the registry.
void (*RESOURCESXA::s_setMessagePriority)(RESOURCEMASTER*, int32_t) = [](RESOURCEMASTER* message, int32_t priority) {
    if (auto* m = dynamic_cast<GUIMESSAGEMASTER*>(message))
        m->SetPriority(priority);
};

void RESOURCESXA::GetLightGroups()
{
    static const char* const kGroups[] = {"Dynamic", "Exterior", "Interior", "group0", "group1",
                                          "group2",  "group3",   "group4",   "group5", "group6",
                                          "group7",  "group8",   "group9",   "GUI"};
    SetLightGroups(kGroups, int(sizeof(kGroups) / sizeof(kGroups[0])));
}

void RESOURCESXA::SetCriticalMessagesPriority()
{
    static const char* const kMessages[] = {"profile/reading", "dlc/loading", "dlc/error", "resolution/confirm",
                                            "leaderboards/inputName"};
    RESOURCEMANAGER* messages = FindManager("GUIMESSAGE");
    // The critical messages, from the highest priority (5) down.
    int32_t priority = 5;
    for (const char* name : kMessages) {
        RESOURCEMASTER* master = messages ? messages->FindMaster(name) : nullptr;
        if (!master) {
            ERRORLOG::LogError("%s> GUIMESSAGEMASTER %s doesn't exist", "RESOURCESXA::SetCriticalMessagesPriority", name);
            return;
        }
        if (s_setMessagePriority)
            s_setMessagePriority(master, priority);
        --priority;
    }
}

void RESOURCESXA::CreateGameKinds()
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return;
    // The game's managers replace the placeholders as they are built.
    for (const RESOURCEKIND& kind : kGameKinds) {
        KINDFACTORY own = AnimationTemplateKindFactory(kind.typeName);
        if (!own)
            own = GameTemplateKindFactory(kind.typeName);
        if (!own && std::strcmp(kind.typeName, "BEHAVIORTREE") == 0)
            own = &CreateBehaviorTreeManager;
        registry->CreateKind(kind, own ? own : &PLACEHOLDERMANAGER::Create);
    }
    // The behaviour-tree node templates have no manager of their own; registered ones are marked.
    for (const char* name : kBehaviorNodeClasses) {
        const int32_t id = FindRunnerByTypeName(name);
        if (id >= 0)
            registry->SetKindFlags(id, kBehaviorNodeKindFlags);
    }
}

void RESOURCESXA::AddGameRenderLayers()
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return;
    for (const char* name : {"Shadows", "Gui", "Distortion", "Minimap", "Bloom", "ProcessAura"})
        registry->AddRenderLayer(name);
}

void RESOURCESXA::Register()
{
    // The template classes are among the game's classes (InstallGameRegistration).
    ResourceManagerCallbacks.Append(&CreateGameKinds);
    ResourceSetupCallbacks.Append(&AddGameRenderLayers);
    PLUGINFACTORYTABLE.RESOURCES = &RESOURCESXA::Create;
}

CMDBASE* RESOURCESXA::CreateMotionController(const char* kind, RESOURCE* model)
{
    if (kind && std::strcmp(kind, "MCRAGDOLL") == 0)
        return MCRAGDOLL::Create(model);
    return RESOURCES::CreateMotionController(kind, model);
}

} // namespace vossik
