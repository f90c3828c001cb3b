/*
 * Declares a bundle of tunable values with their defaults, reached by key through paired getters
 * and setters, plus the functions that pick which bundle is in force. The attribute table names
 * each key's getter and setter, and CopyFrom walks that same table, so copied values take the same
 * path as values set one by one. Two short lists, of characters and of songs, hold the indexed
 * keys, two keys to each list. The selection is a single shared pointer that owns nothing:
 * SelectGameConfig sets it, GetGameConfig fills it when it is null, and the destructor clears it.
 * After GetGameConfig has fallen back, CurrentGameConfig answers that configuration too.
 */
#pragma once
// The game configuration template ("GAMECONFIG", tag "GMCG"): the game-wide tuning every reader
// takes from the current configuration (GetGameConfig). Main thread.
#include "Resources/system/ResourceMaster.h"
#include "animation/AnimationTemplates.h"
#include "animation/TemplateList.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/ScriptValue.h"
#include "game/common/GamePlay.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// One entry of the character list, filled by two separate keys: Character writes the name and
// PlayerColor the colour at the same index. These initialisers also serve reads past the count,
// which answer "spy" and 255, 0, 0.
struct GAMECHARACTER {
    LITESTRING name{"spy"};
    RGB color{255, 0, 0};
};

// One entry of the song list, with the name from the key Song and the category from MusicCategory
// at the same index.
struct GAMESONG {
    LITESTRING name;
    int32_t category = 7; // outside the named categories: matches none
};

// The values are positions in kControlModeNames, so a new mode needs its name at the same position
// there: CONTROL_CINDERHOLLOW is 2 and "CINDERHOLLOW" is entry 2.
enum GAMECONTROLMODE : int32_t { CONTROL_TALLOWMERE = 0, CONTROL_BRACKENFELL = 1, CONTROL_CINDERHOLLOW = 2,
                                 CONTROL_DUSKWARDEN = 3 };

// A new key needs a member, a getter and setter pair here and a row in s_attributes; without the
// row CopyFrom leaves it behind. The setters are virtual and the plain ones store their value
// without a range check.
class GAMECONFIGMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "GMCG";
    // Sizes both m_songs and the Song and MusicCategory rows of s_attributes, so the list and its
    // keys keep the same limit.
    static constexpr int32_t kSongs = 16;
    // A bit of m_flags, while the two helper bits below belong to m_helpers. That is why two
    // constants can both be 0x01; testing one against the other word would read a different
    // setting.
    static constexpr uint32_t kUseAIPlayers = 0x01;
    static constexpr uint32_t kSafeSpawnHelpers = 0x01;
    static constexpr uint32_t kSteeringHelpers = 0x02;

    using RESOURCEMASTER::RESOURCEMASTER;
    // Clears the current configuration when it is this one.
    ~GAMECONFIGMASTER() override;
    VSK_RUNNER_TYPE(s_runner)

    // Every key of another game configuration through the setters, the tables emptied first;
    // false (nothing changed) for any other class.
    bool CopyFrom(CMDBASE* other) override;

// The name is pasted into Get and Set here and again in the attribute table's macro, so both
// places must spell it alike.
#define VSK_GMCG_FLOAT(Name, Member)                                                                                   \
    float Get##Name() const { return Member; }                                                                         \
    virtual void Set##Name(float v) { Member = v; }
    VSK_GMCG_FLOAT(CameraDistance, m_cameraDistance)
    VSK_GMCG_FLOAT(VehicleCameraDistanceFactor, m_vehicleCameraDistanceFactor)
    VSK_GMCG_FLOAT(MaxDistanceFactor, m_maxDistanceFactor)
    VSK_GMCG_FLOAT(InfluenceRadius, m_influenceRadius)
    VSK_GMCG_FLOAT(VehicleInfluenceRadius, m_vehicleInfluenceRadius)
    VSK_GMCG_FLOAT(InfluenceHeigh, m_influenceHeigh)
    VSK_GMCG_FLOAT(CameraPitch, m_cameraPitch)
    VSK_GMCG_FLOAT(CameraYaw, m_cameraYaw)
    VSK_GMCG_FLOAT(MinFocusRadius, m_minFocusRadius)
    VSK_GMCG_FLOAT(LookForwardSpeed, m_lookForwardSpeed)
    VSK_GMCG_FLOAT(InterestRadius, m_interestRadius)
    VSK_GMCG_FLOAT(PosSpring, m_posSpring)
    VSK_GMCG_FLOAT(PosTolerance, m_posTolerance)
    VSK_GMCG_FLOAT(PosDamping, m_posDamping)
    VSK_GMCG_FLOAT(TargetSpring, m_targetSpring)
    VSK_GMCG_FLOAT(TargetTolerance, m_targetTolerance)
    VSK_GMCG_FLOAT(TargetDamping, m_targetDamping)
    VSK_GMCG_FLOAT(ReviveTime, m_reviveTime)
    VSK_GMCG_FLOAT(ReviveDistance, m_reviveDistance)
    VSK_GMCG_FLOAT(ReviveWaitTime, m_reviveWaitTime)
    VSK_GMCG_FLOAT(AiLifeFactor, m_aiLifeFactor)
    VSK_GMCG_FLOAT(AiDamageFactor, m_aiDamageFactor)
    VSK_GMCG_FLOAT(AiScoreFactor, m_aiScoreFactor)
    VSK_GMCG_FLOAT(TargetOpacity, m_targetOpacity)
    VSK_GMCG_FLOAT(FadeTimer, m_fadeTimer)
    VSK_GMCG_FLOAT(FadeInStartTimer, m_fadeInStartTimer)
    VSK_GMCG_FLOAT(HumanReviveBonus, m_humanReviveBonus)
    VSK_GMCG_FLOAT(SpreeMultiplierTimer, m_spreeMultiplierTimer)
    VSK_GMCG_FLOAT(SurvivorBonus, m_survivorBonus)
    VSK_GMCG_FLOAT(FirstKnockdownPenalty, m_firstKnockdownPenalty)
    VSK_GMCG_FLOAT(KnockdownPenalty, m_knockdownPenalty)
    VSK_GMCG_FLOAT(AutoKickTimeout, m_autoKickTimeout)
    VSK_GMCG_FLOAT(AutoKickWarningTime, m_autoKickWarningTime)
#undef VSK_GMCG_FLOAT

#define VSK_GMCG_VALUE(Type, Name, Member)                                                                             \
    const Type& Get##Name() const { return Member; }                                                                   \
    virtual void Set##Name(const Type& v) { Member = v; }
    VSK_GMCG_VALUE(VECTOR3, CameraLookAt, m_cameraLookAt)
    VSK_GMCG_VALUE(VECTOR2, LookForwardXLimits, m_lookForwardXLimits)
    VSK_GMCG_VALUE(VECTOR2, LookForwardZLimits, m_lookForwardZLimits)
    VSK_GMCG_VALUE(VECTOR3, ScoreGuiOffset, m_scoreGuiOffset)
    VSK_GMCG_VALUE(VECTOR2, ScoreGuiScale, m_scoreGuiScale)
#undef VSK_GMCG_VALUE

#define VSK_GMCG_TEXT(Name, Member)                                                                                    \
    const LITESTRING& Get##Name() const { return Member; }                                                             \
    virtual void Set##Name(const LITESTRING& v) { Member.Assign(v.CStr()); }
    VSK_GMCG_TEXT(LoadingGroup, m_loadingGroup)
    VSK_GMCG_TEXT(HudGroup, m_hudGroup)
    VSK_GMCG_TEXT(PauseGroup, m_pauseGroup)
    VSK_GMCG_TEXT(ScoresGroup, m_scoresGroup)
    VSK_GMCG_TEXT(GameOverGroup, m_gameOverGroup)
    VSK_GMCG_TEXT(ReviveGroup, m_reviveGroup)
    VSK_GMCG_TEXT(ScoreGui, m_scoreGui)
#undef VSK_GMCG_TEXT

#define VSK_GMCG_INT(Name, Member)                                                                                     \
    int32_t Get##Name() const { return Member; }                                                                       \
    virtual void Set##Name(int32_t v) { Member = v; }
    VSK_GMCG_INT(ControlMode, m_controlMode)
    VSK_GMCG_INT(RankA, m_rank[0])
    VSK_GMCG_INT(RankB, m_rank[1])
    VSK_GMCG_INT(RankC, m_rank[2])
    VSK_GMCG_INT(RankD, m_rank[3])
    VSK_GMCG_INT(RankE, m_rank[4])
    VSK_GMCG_INT(SpreeMultiplierLimit, m_spreeMultiplierLimit)
    VSK_GMCG_INT(ReviveCountForAchievement, m_reviveCountForAchievement)
#undef VSK_GMCG_INT

    bool GetUseAIPlayers() const { return (m_flags & kUseAIPlayers) != 0; }
    virtual void SetUseAIPlayers(bool on) { m_flags = on ? m_flags | kUseAIPlayers : m_flags & ~kUseAIPlayers; }
    bool GetSafeSpawnHelpers() const { return (m_helpers & kSafeSpawnHelpers) != 0; }
    virtual void SetSafeSpawnHelpers(bool on) { SetHelper(kSafeSpawnHelpers, on); }
    bool GetSteeringHelpers() const { return (m_helpers & kSteeringHelpers) != 0; }
    virtual void SetSteeringHelpers(bool on) { SetHelper(kSteeringHelpers, on); }
    const SCRIPTVALUE& GetOnHumanRevive() const { return m_onHumanRevive; }
    virtual void SetOnHumanRevive(const SCRIPTVALUE& v) { m_onHumanRevive.Assign(v); }

    // Indexed keys: a read at or past the count answers the entry default.
    const LITESTRING& GetCharacter(int32_t i) const { return m_characters.At(i).name; }
    // Also the user interface's shooter template i while this is the current configuration.
    virtual void SetCharacter(int32_t i, const LITESTRING& v);
    RGB GetPlayerColor(int32_t i) const { return m_characters.At(i).color; }
    // Grows the same list as SetCharacter, so a colour may arrive before its name. When the list
    // gives no entry for the index, the value is dropped silently.
    virtual void SetPlayerColor(int32_t i, RGB v);
    const LITESTRING& GetSong(int32_t i) const { return m_songs.At(i).name; }
    virtual void SetSong(int32_t i, const LITESTRING& v);
    // Past the count this answers 7, while the named categories run from 0 (SEARCHING) to 6
    // (SUCCESS).
    int32_t GetMusicCategory(int32_t i) const { return m_songs.At(i).category; }
    virtual void SetMusicCategory(int32_t i, int32_t v);
    // CopyFrom takes this count for indexed keys whose name starts with C or P and SongCount for
    // the others, so the first letter of a new indexed key decides which list it is measured by.
    uint32_t CharacterCount() const { return m_characters.Count(); }
    uint32_t SongCount() const { return m_songs.Count(); }

    // Installed by the user interface: sets its PlayerShooterTemplate at an index.
    static void (*s_setPlayerShooterTemplate)(int32_t index, const char* name);

    // The attribute row receives only the address of the first name and no number of names; the
    // last entry stays blank after the four modes.
    static const char kControlModeNames[5][kEnumNameField];
    static const char kMusicCategoryNames[8][kEnumNameField];
    static CMDINFO s_commands[];
    // Ends with an empty ATTINFO, so new rows go before it.
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    // Changes one bit and keeps the other: with m_helpers at 0x01, turning kSteeringHelpers on
    // gives 0x03, and turning kSafeSpawnHelpers off then gives 0x02.
    void SetHelper(uint32_t bit, bool on) { m_helpers = on ? m_helpers | bit : m_helpers & ~bit; }

    // The initialisers from here on are what a key holds until something sets it.
    VECTOR3 m_cameraLookAt{0.0f, 1.8f, 0.0f};
    VECTOR2 m_lookForwardXLimits{-6.0f, 6.0f};
    VECTOR2 m_lookForwardZLimits{-2.0f, 4.0f};
    float m_cameraDistance = 10.0f;
    float m_vehicleCameraDistanceFactor = 5.0f;
    float m_maxDistanceFactor = 2.0f;
    float m_influenceRadius = 20.0f;
    float m_vehicleInfluenceRadius = 1.0f;
    float m_influenceHeigh = 3.0f;
    float m_cameraPitch = 75.0f;
    float m_cameraYaw = 0.0f;
    float m_minFocusRadius = 10.0f;
    float m_lookForwardSpeed = 2.0f;
    float m_interestRadius = 10.0f;
    float m_posSpring = 3.0f;
    float m_posTolerance = 1.0f;
    float m_posDamping = 0.05f;
    float m_targetSpring = 3.0f;
    float m_targetTolerance = 0.5f;
    float m_targetDamping = 0.05f;
    int32_t m_controlMode = CONTROL_BRACKENFELL;
    float m_reviveTime = 2.0f;
    float m_reviveDistance = 1.0f;
    float m_reviveWaitTime = 1.0f;
    // CopyFrom empties this list before copying, so a target with three characters that copies a
    // source with one ends with one, not with two stale entries behind it.
    TEMPLATELIST<GAMECHARACTER, kCharacters> m_characters;
    float m_aiLifeFactor = 1.25f;
    float m_aiDamageFactor = 0.5f;
    float m_aiScoreFactor = 3.0f;
    LITESTRING m_loadingGroup, m_hudGroup, m_pauseGroup, m_scoresGroup, m_gameOverGroup, m_reviveGroup;
    VECTOR3 m_scoreGuiOffset{0.0f, 2.0f, 0.0f};
    VECTOR2 m_scoreGuiScale{1.0f, 1.0f};
    LITESTRING m_scoreGui;
    float m_targetOpacity = 0.0f;
    float m_fadeTimer = 1.0f;
    float m_fadeInStartTimer = 1.0f;
    // Entries 0 to 4 are RankA to RankE. The defaults fall from 1000 to 200, but each setter
    // writes its own entry and nothing here enforces the order.
    int32_t m_rank[5] = {1000, 800, 600, 400, 200};
    TEMPLATELIST<GAMESONG, kSongs> m_songs;
    SCRIPTVALUE m_onHumanRevive;
    float m_humanReviveBonus = 1000.0f;
    int32_t m_spreeMultiplierLimit = 10;
    float m_spreeMultiplierTimer = 1.0f;
    float m_survivorBonus = 10000.0f;
    float m_firstKnockdownPenalty = 5000.0f;
    float m_knockdownPenalty = 500.0f;
    // AI players start switched on; both helpers in m_helpers start off.
    uint32_t m_flags = kUseAIPlayers;
    int32_t m_reviveCountForAchievement = 20;
    uint32_t m_helpers = 0;
    float m_autoKickTimeout = 50.0f;
    float m_autoKickWarningTime = 10.0f;
};

using GAMECONFIGMANAGER = TEMPLATEKINDMANAGER<GAMECONFIGMASTER>;

// The current configuration: the one a level made current, else "default" of the manager,
// created with all defaults when missing. Null only without a registry or a "GAMECONFIG" kind.
GAMECONFIGMASTER* GetGameConfig();
// The current configuration as set, without the fallback; null when none was.
GAMECONFIGMASTER* CurrentGameConfig();
// A level naming a configuration: it becomes current when the manager holds it; an unknown or
// empty name keeps the current one. Answers whether it changed.
bool SelectGameConfig(const char* name);

} // namespace vossik
