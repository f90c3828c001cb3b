// The game configuration template: characters, player colours, songs and music categories, and
// the one configuration selected for the running game.
#include "game/common/GameConfig.h"

#include "Resources/system/Resources.h"
#include "core/objects/EngineRunners.h"
#include "game/common/TemplateKeys.h"
#include "platform/Assert.h"

namespace vossik {

namespace {
// The configuration the running game selected (a level may pick its own); not owned: the
// template's destructor clears it.
// The configuration in force; the level or the menus select it, GetGameConfig falls back to "default".
GAMECONFIGMASTER* g_currentGameConfig = nullptr;

// The game configurations' manager; null before the registry has made it.
GAMECONFIGMANAGER* GameConfigManager()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<GAMECONFIGMANAGER*>(registry->FindManager("GAMECONFIG")) : nullptr;
}

uint32_t ElementCount(CMDBASE* source, const ATTINFO& row)
{
    auto* config = static_cast<GAMECONFIGMASTER*>(source);
    // The indexed keys are Character and PlayerColor (the character list) and Song and MusicCategory
    // (the song list).
    const char first = row.name[0];
    return first == 'C' || first == 'P' ? config->CharacterCount() : config->SongCount();
}
} // namespace

const char GAMECONFIGMASTER::kControlModeNames[5][kEnumNameField] = {"TALLOWMERE", "BRACKENFELL", "CINDERHOLLOW",
                                                                      "DUSKWARDEN", ""};
const char GAMECONFIGMASTER::kMusicCategoryNames[8][kEnumNameField] = {"SEARCHING", "BATTLE", "CHASE", "DETENTION",
                                                                       "BOSS",      "HUMOR",  "SUCCESS", ""};

// Installed by the game's interface, which keeps the players' shooter templates; null in tools
// and tests.
void (*GAMECONFIGMASTER::s_setPlayerShooterTemplate)(int32_t, const char*) = nullptr;

#define VSK_GMCG_ATT(Name, Code, ...) VSK_ATT(GAMECONFIGMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO GAMECONFIGMASTER::s_attributes[] = {
    // The player cameras' framing and springs.
    VSK_GMCG_ATT(CameraDistance, ATT_FLOAT),
    VSK_GMCG_ATT(VehicleCameraDistanceFactor, ATT_FLOAT),
    VSK_GMCG_ATT(MaxDistanceFactor, ATT_FLOAT),
    VSK_GMCG_ATT(InfluenceRadius, ATT_FLOAT),
    VSK_GMCG_ATT(VehicleInfluenceRadius, ATT_FLOAT),
    VSK_GMCG_ATT(InfluenceHeigh, ATT_FLOAT),
    VSK_GMCG_ATT(CameraLookAt, ATT_V3),
    VSK_GMCG_ATT(CameraPitch, ATT_FLOAT),
    VSK_GMCG_ATT(CameraYaw, ATT_FLOAT),
    VSK_GMCG_ATT(MinFocusRadius, ATT_FLOAT),
    VSK_GMCG_ATT(LookForwardXLimits, ATT_V2),
    VSK_GMCG_ATT(LookForwardZLimits, ATT_V2),
    VSK_GMCG_ATT(LookForwardSpeed, ATT_FLOAT),
    VSK_GMCG_ATT(InterestRadius, ATT_FLOAT),
    VSK_GMCG_ATT(PosSpring, ATT_FLOAT),
    VSK_GMCG_ATT(PosTolerance, ATT_FLOAT),
    VSK_GMCG_ATT(PosDamping, ATT_FLOAT),
    VSK_GMCG_ATT(TargetSpring, ATT_FLOAT),
    VSK_GMCG_ATT(TargetTolerance, ATT_FLOAT),
    VSK_GMCG_ATT(TargetDamping, ATT_FLOAT),
    // Control, revival, the characters the players choose, and how the AI players count.
    VSK_GMCG_ATT(ControlMode, ATT_ENUM, 1, GAMECONFIGMASTER::kControlModeNames[0]),
    VSK_GMCG_ATT(ReviveTime, ATT_FLOAT),
    VSK_GMCG_ATT(ReviveDistance, ATT_FLOAT),
    VSK_GMCG_ATT(ReviveWaitTime, ATT_FLOAT),
    VSK_GMCG_ATT(Character, ATT_STRING, kCharacters),
    VSK_GMCG_ATT(PlayerColor, ATT_RGB, kCharacters),
    VSK_GMCG_ATT(AiLifeFactor, ATT_FLOAT),
    VSK_GMCG_ATT(AiDamageFactor, ATT_FLOAT),
    VSK_GMCG_ATT(AiScoreFactor, ATT_FLOAT),
    // The interface's screens, the score popup and how hide objects fade.
    VSK_GMCG_ATT(LoadingGroup, ATT_STRING),
    VSK_GMCG_ATT(HudGroup, ATT_STRING),
    VSK_GMCG_ATT(PauseGroup, ATT_STRING),
    VSK_GMCG_ATT(ScoresGroup, ATT_STRING),
    VSK_GMCG_ATT(GameOverGroup, ATT_STRING),
    VSK_GMCG_ATT(ReviveGroup, ATT_STRING),
    VSK_GMCG_ATT(ScoreGui, ATT_STRING),
    VSK_GMCG_ATT(ScoreGuiOffset, ATT_V3),
    VSK_GMCG_ATT(ScoreGuiScale, ATT_V2),
    VSK_GMCG_ATT(TargetOpacity, ATT_FLOAT),
    VSK_GMCG_ATT(FadeTimer, ATT_FLOAT),
    VSK_GMCG_ATT(FadeInStartTimer, ATT_FLOAT),
    // Scores for each rank; the songs by music category; bonuses, penalties and the helpers.
    VSK_GMCG_ATT(RankA, ATT_INT),
    VSK_GMCG_ATT(RankB, ATT_INT),
    VSK_GMCG_ATT(RankC, ATT_INT),
    VSK_GMCG_ATT(RankD, ATT_INT),
    VSK_GMCG_ATT(RankE, ATT_INT),
    VSK_GMCG_ATT(Song, ATT_STRING, GAMECONFIGMASTER::kSongs),
    VSK_GMCG_ATT(MusicCategory, ATT_ENUM, GAMECONFIGMASTER::kSongs, GAMECONFIGMASTER::kMusicCategoryNames[0]),
    VSK_GMCG_ATT(UseAIPlayers, ATT_BOOL),
    VSK_GMCG_ATT(HumanReviveBonus, ATT_FLOAT),
    VSK_GMCG_ATT(OnHumanRevive, ATT_SCRIPT),
    VSK_GMCG_ATT(SpreeMultiplierLimit, ATT_INT),
    VSK_GMCG_ATT(SpreeMultiplierTimer, ATT_FLOAT),
    VSK_GMCG_ATT(SurvivorBonus, ATT_FLOAT),
    VSK_GMCG_ATT(FirstKnockdownPenalty, ATT_FLOAT),
    VSK_GMCG_ATT(KnockdownPenalty, ATT_FLOAT),
    VSK_GMCG_ATT(ReviveCountForAchievement, ATT_INT),
    VSK_GMCG_ATT(SafeSpawnHelpers, ATT_BOOL),
    VSK_GMCG_ATT(SteeringHelpers, ATT_BOOL),
    VSK_GMCG_ATT(AutoKickTimeout, ATT_FLOAT),
    VSK_GMCG_ATT(AutoKickWarningTime, ATT_FLOAT),
    ATTINFO{},
};
#undef VSK_GMCG_ATT

CMDINFO GAMECONFIGMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS GAMECONFIGMASTER::s_runner{"GAMECONFIGMASTER", "Game Config", &runner::RESOURCEMASTER,
                                       GAMECONFIGMASTER::s_commands, GAMECONFIGMASTER::s_attributes};

GAMECONFIGMASTER::~GAMECONFIGMASTER()
{
    if (g_currentGameConfig == this)
        g_currentGameConfig = nullptr;
}

void GAMECONFIGMASTER::SetCharacter(int32_t i, const LITESTRING& v)
{
    GAMECHARACTER* entry = m_characters.Grow(i, "GAMECONFIGMASTER::SetCharacter");
    if (!entry)
        return;
    entry->name.Assign(v.CStr());
    // The selected configuration's characters are the players' shooter templates.
    if (g_currentGameConfig == this && s_setPlayerShooterTemplate)
        s_setPlayerShooterTemplate(i, entry->name.CStr());
}

void GAMECONFIGMASTER::SetPlayerColor(int32_t i, RGB v)
{
    if (GAMECHARACTER* entry = m_characters.Grow(i, "GAMECONFIGMASTER::SetPlayerColor"))
        entry->color = v;
}

void GAMECONFIGMASTER::SetSong(int32_t i, const LITESTRING& v)
{
    if (GAMESONG* entry = m_songs.Grow(i, "GAMECONFIGMASTER::SetSong"))
        entry->name.Assign(v.CStr());
}

void GAMECONFIGMASTER::SetMusicCategory(int32_t i, int32_t v)
{
    if (GAMESONG* entry = m_songs.Grow(i, "GAMECONFIGMASTER::SetMusicCategory"))
        entry->category = v;
}

bool GAMECONFIGMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GAMECONFIGMASTER*>(other);
    if (!source)
        return false;
    // Emptying the tables first would lose what a copy onto itself reads.
    if (source == this)
        return true;
    m_characters.Clear();
    m_songs.Clear();
    CopyTemplateKeys(this, source, s_attributes, &ElementCount);
    return true;
}

GAMECONFIGMASTER* CurrentGameConfig() { return g_currentGameConfig; }

GAMECONFIGMASTER* GetGameConfig()
{
    if (g_currentGameConfig)
        return g_currentGameConfig;
    GAMECONFIGMANAGER* manager = GameConfigManager();
    if (!manager)
        return nullptr;
    // Without a selection the "default" configuration, made empty when the file has none, so that
    // callers always get one.
    if (auto* found = dynamic_cast<GAMECONFIGMASTER*>(manager->FindMaster("default"))) {
        g_currentGameConfig = found;
        return found;
    }
    g_currentGameConfig = dynamic_cast<GAMECONFIGMASTER*>(manager->CreateAndAddMaster("default"));
    VSK_ASSERT(g_currentGameConfig, "the configurations' kind made no default configuration");
    return g_currentGameConfig;
}

bool SelectGameConfig(const char* name)
{
    if (!name || !name[0])
        return false;
    GAMECONFIGMANAGER* manager = GameConfigManager();
    auto* found = manager ? dynamic_cast<GAMECONFIGMASTER*>(manager->FindMaster(name)) : nullptr;
    if (!found)
        return false;
    g_currentGameConfig = found;
    return true;
}

} // namespace vossik
