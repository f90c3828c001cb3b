#pragma once
// The destructible template ("DESTRUCTIBLE", tag "DSTR"): life, damage factors, event scripts,
// score, drops and interaction settings of crates, props and every character. It is the parent of
// the shooter, door, marker and weapon templates. Main thread.
#include "Resources/kinds/ActorResourcesMaster.h"
#include "animation/AnimationTemplates.h"
#include "animation/TemplateList.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SafeId.h"
#include "core/objects/ScriptValue.h"
#include "game/common/GamePlay.h"
#include "game/common/GameTemplates.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>

namespace vossik {

enum ACTIONTYPE : int32_t { ACTIONTYPE_NONE = 0, ACTIONTYPE_CYLINDER = 1, ACTIONTYPE_BOX = 2 };
enum ACTIVATIONTYPE : int32_t { ACTIVATIONTYPE_HOLD = 0, ACTIVATIONTYPE_PRESS = 1, ACTIVATIONTYPE_AUTO = 2 };
enum DROPSELECTION : int32_t { DROP_RANDOM = 0, DROP_ALL = 1 };

// The script names of STATSTYPE (game/common/GamePlay.h), for the destructible's and the
// power-up's stat fields.
extern const char kStatsTypeNames[STATS_COUNT + 1][kEnumNameField];
extern const char kActionTypeNames[4][kEnumNameField];
extern const char kActivationTypeNames[4][kEnumNameField];
extern const char kDropSelectionNames[3][kEnumNameField];

// One drop entry of a template (the actor's own entries add a relic id).
struct DROPENTRY {
    LITESTRING powerup;
    int32_t count = 1;
    int32_t probability = 100;
    int32_t relicId = 0;
};

struct SCRIPTENTRY {
    SCRIPTVALUE script;
};

struct NAMEENTRY {
    LITESTRING name;
};

// The score popup's settings; they exist only while DisplayScore is set.
struct SCOREGUISETTINGS {
    VECTOR3 offset{0.0f, 2.0f, 0.0f};
    VECTOR2 scale{1.0f, 1.0f};
    LITESTRING gui;
};

class DESTRUCTIBLEMASTER : public ACTORRESOURCESMASTER {
public:
    static constexpr const char* kTag = "DSTR";
    static constexpr int32_t kVariations = 10;
    static constexpr int32_t kInteractions = 8;
    static constexpr int32_t kDrops = 8;

    using ACTORRESOURCESMASTER::ACTORRESOURCESMASTER;
    ~DESTRUCTIBLEMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // The resource list first; then, from another destructible template, every key through the
    // setters, its lists emptied first and refilled entry by entry.
    bool CopyFrom(CMDBASE* other) override;
    // Marks the template created and works out the players'-vehicle flag from its name.
    void OnCreate() override;

#define VSK_DSTR_VALUE(Type, Name, Member)                                                                             \
    Type Get##Name() const { return Member; }                                                                          \
    virtual void Set##Name(Type v) { Member = v; }
#define VSK_DSTR_REF(Type, Name, Member)                                                                               \
    const Type& Get##Name() const { return Member; }                                                                   \
    virtual void Set##Name(const Type& v) { Member = v; }
#define VSK_DSTR_TEXT(Name, Member)                                                                                    \
    const LITESTRING& Get##Name() const { return Member; }                                                             \
    virtual void Set##Name(const LITESTRING& v) { Member.Assign(v.CStr()); }
#define VSK_DSTR_SCRIPT(Name, Member)                                                                                  \
    const SCRIPTVALUE& Get##Name() const { return Member; }                                                            \
    virtual void Set##Name(const SCRIPTVALUE& v) { Member.Assign(v); }
    VSK_DSTR_VALUE(float, Life, m_life)
    VSK_DSTR_VALUE(float, LifeRecoveredPerSecond, m_lifeRecoveredPerSecond)
    VSK_DSTR_VALUE(float, TimeBeforeRecovery, m_timeBeforeRecovery)
    VSK_DSTR_VALUE(float, WeakPointHeight, m_weakPointHeight)
    VSK_DSTR_VALUE(bool, DamageToParent, m_damageToParent)
    VSK_DSTR_TEXT(ReceiveHitFx, m_receiveHitFx)
    VSK_DSTR_REF(VECTOR3, ReceiveHitFxPos, m_receiveHitFxPos)
    const LITESTRING& GetDamageFactorTemplate() const { return m_damageFactorTemplate; }
    // Forgets the damage template looked up for the previous name.
    virtual void SetDamageFactorTemplate(const LITESTRING& v);
    VSK_DSTR_VALUE(float, PlayerDamageFactor, m_playerDamageFactor)
    VSK_DSTR_VALUE(float, MinDamagePower, m_minDamagePower)
    VSK_DSTR_VALUE(float, BlockHealth, m_blockHealth)
    VSK_DSTR_TEXT(PrecacheList, m_precacheList)
    VSK_DSTR_VALUE(bool, CanBePlatform, m_canBePlatform)
    VSK_DSTR_VALUE(bool, CanBeFloor, m_canBeFloor)
    VSK_DSTR_TEXT(HealthBar, m_healthBar)
    VSK_DSTR_REF(VECTOR3, HealthBarOffset, m_healthBarOffset)
    VSK_DSTR_REF(VECTOR2, HealthBarScale, m_healthBarScale)
    VSK_DSTR_VALUE(float, HealthBarOrientation, m_healthBarOrientation)
    VSK_DSTR_VALUE(bool, Relative, m_relative)
    VSK_DSTR_TEXT(PhysicMaster, m_physicMaster)
    VSK_DSTR_VALUE(bool, PhysicOnStart, m_physicOnStart)
    VSK_DSTR_VALUE(float, MaxShooterPush, m_maxShooterPush)
    VSK_DSTR_VALUE(bool, RelativePush, m_relativePush)
    VSK_DSTR_SCRIPT(OnActivateScript, m_onActivateScript)
    VSK_DSTR_SCRIPT(OnDeactivateScript, m_onDeactivateScript)
    VSK_DSTR_SCRIPT(OnStepScript, m_onStepScript)
    VSK_DSTR_SCRIPT(OnDeath, m_onDeath)
    VSK_DSTR_SCRIPT(OnHit, m_onHit)
    VSK_DSTR_SCRIPT(OnSoftHit, m_onSoftHit)
    VSK_DSTR_SCRIPT(OnHardHit, m_onHardHit)
    VSK_DSTR_VALUE(float, HitThreshold, m_hitThreshold)
    VSK_DSTR_SCRIPT(OnLife66, m_onLife66)
    VSK_DSTR_SCRIPT(OnLife33, m_onLife33)
    VSK_DSTR_REF(VECTOR3, ActionPos, m_actionPos)
    VSK_DSTR_REF(QUATERNION, ActionAng, m_actionAng)
    VSK_DSTR_REF(VECTOR3, ActionScale, m_actionScale)
    VSK_DSTR_VALUE(int32_t, ActionType, m_actionType)
    VSK_DSTR_VALUE(int32_t, ActivationType, m_activationType)
    VSK_DSTR_TEXT(DefaultInteractive, m_defaultInteractive)
    VSK_DSTR_REF(VECTOR3, InteractionRelPos, m_interactionRelPos)
    VSK_DSTR_TEXT(AnimationsTemplate, m_animationsTemplate)
    VSK_DSTR_TEXT(AttachBone, m_attachBone)
    VSK_DSTR_REF(VECTOR3, AttachPos, m_attachPos)
    VSK_DSTR_REF(QUATERNION, AttachAng, m_attachAng)
    VSK_DSTR_VALUE(bool, DontSync, m_dontSync)
    VSK_DSTR_VALUE(float, Score, m_score)
    VSK_DSTR_VALUE(int32_t, StatsType, m_statsType)
    VSK_DSTR_REF(VECTOR3, DropPos, m_dropPos)
    VSK_DSTR_VALUE(int32_t, DropSelection, m_dropSelection)
    VSK_DSTR_VALUE(float, DropRadius, m_dropRadius)
#undef VSK_DSTR_VALUE
#undef VSK_DSTR_REF
#undef VSK_DSTR_TEXT
#undef VSK_DSTR_SCRIPT

    // The lists; an entry past the end reads its default.
    const SCRIPTVALUE& GetOnActivateVariation(int32_t i) const { return m_variations.At(i).script; }
    virtual void SetOnActivateVariation(int32_t i, const SCRIPTVALUE& v);
    uint32_t VariationCount() const { return m_variations.Count(); }
    const LITESTRING& GetInteraction(int32_t i) const { return m_interactions.At(i).name; }
    virtual void SetInteraction(int32_t i, const LITESTRING& v);
    uint32_t InteractionCount() const { return m_interactions.Count(); }
    const LITESTRING& GetDropPowerup(int32_t i) const { return m_drops.At(i).powerup; }
    virtual void SetDropPowerup(int32_t i, const LITESTRING& v);
    int32_t GetDropCount(int32_t i) const { return m_drops.At(i).count; }
    virtual void SetDropCount(int32_t i, int32_t v);
    int32_t GetDropSelectProbability(int32_t i) const { return m_drops.At(i).probability; }
    virtual void SetDropSelectProbability(int32_t i, int32_t v);
    uint32_t DropEntryCount() const { return m_drops.Count(); }

    // Creates the score-popup settings when set, gives them back when cleared.
    bool GetDisplayScore() const { return m_scoreGui != nullptr; }
    virtual void SetDisplayScore(bool on);
    // While DisplayScore is clear the setters store nothing and the getters read the defaults.
    const LITESTRING& GetScoreGui() const;
    virtual void SetScoreGui(const LITESTRING& v);
    const VECTOR3& GetScoreGuiOffset() const;
    virtual void SetScoreGuiOffset(const VECTOR3& v);
    const VECTOR2& GetScoreGuiScale() const;
    virtual void SetScoreGuiScale(const VECTOR2& v);

    // The DAMAGE template named by DamageFactorTemplate, looked up on first use; null when none.
    DAMAGEMASTER* GetDamageTemplate();
    bool IsPlayersVehicle() const { return m_playersVehicle; }
    // Set by the spirit template for the wrong-colour achievement.
    bool HasWrongColorFlag() const { return m_wrongColor; }
    void SetWrongColorFlag(bool on) { m_wrongColor = on; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_life = 5.0f;
    float m_lifeRecoveredPerSecond = 0.0f;
    float m_timeBeforeRecovery = 0.0f;
    float m_weakPointHeight = 1.6f;
    bool m_damageToParent = true;
    LITESTRING m_receiveHitFx;
    VECTOR3 m_receiveHitFxPos;
    LITESTRING m_damageFactorTemplate;
    float m_playerDamageFactor = 1.0f;
    float m_minDamagePower = 0.0f;
    float m_blockHealth = 0.0f;
    LITESTRING m_precacheList;
    bool m_canBePlatform = false;
    bool m_canBeFloor = false;
    LITESTRING m_healthBar;
    VECTOR3 m_healthBarOffset;
    VECTOR2 m_healthBarScale{0.04f, 0.01f};
    float m_healthBarOrientation = 0.0f;
    bool m_relative = true;
    LITESTRING m_physicMaster;
    bool m_physicOnStart = true;
    float m_maxShooterPush = -1.0f;
    bool m_relativePush = true;
    SCRIPTVALUE m_onActivateScript;
    SCRIPTVALUE m_onDeactivateScript;
    SCRIPTVALUE m_onStepScript;
    SCRIPTVALUE m_onDeath;
    SCRIPTVALUE m_onHit;
    SCRIPTVALUE m_onSoftHit;
    SCRIPTVALUE m_onHardHit;
    float m_hitThreshold = 30.0f;
    SCRIPTVALUE m_onLife66;
    SCRIPTVALUE m_onLife33;
    VECTOR3 m_actionPos;
    QUATERNION m_actionAng;
    VECTOR3 m_actionScale{1.0f, 1.0f, 1.0f};
    int32_t m_actionType = ACTIONTYPE_NONE;
    int32_t m_activationType = ACTIVATIONTYPE_HOLD;
    LITESTRING m_defaultInteractive;
    VECTOR3 m_interactionRelPos{0.0f, 1.5f, 0.0f};
    LITESTRING m_animationsTemplate;
    LITESTRING m_attachBone;
    VECTOR3 m_attachPos;
    QUATERNION m_attachAng;
    bool m_dontSync = false;
    float m_score = 0.0f;
    int32_t m_statsType = STATS_SCORE;
    VECTOR3 m_dropPos{0.0f, 1.0f, 0.0f};
    int32_t m_dropSelection = DROP_ALL;
    float m_dropRadius = 1.0f;
    TEMPLATELIST<SCRIPTENTRY, kVariations> m_variations;
    TEMPLATELIST<NAMEENTRY, kInteractions> m_interactions;
    TEMPLATELIST<DROPENTRY, kDrops> m_drops;
    std::unique_ptr<SCOREGUISETTINGS> m_scoreGui;
    SAFEID m_damageTemplate; // resolved at each use, looked up again once stale
    bool m_playersVehicle = false;
    bool m_wrongColor = false;
};

using DESTRUCTIBLEMANAGER = TEMPLATEKINDMANAGER<DESTRUCTIBLEMASTER>;

// The destructible template of that short name; null for no name, and (no template made) when
// no file defined it.
DESTRUCTIBLEMASTER* FindDestructibleTemplate(const char* name);

} // namespace vossik
