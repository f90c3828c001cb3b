#pragma once
// The part every character template shares ("Shooter Template"): AI, movement, feet collider,
// debuff tuning, the eight weapon slots and the behaviour-tree pairs. Never made alone: the
// fighter, spirit and vehicle templates derive from it. Main thread.
#include "ai/bt/AICharacter.h"
#include "game/destructibles/DestructibleMaster.h"

#include <cstdint>

namespace vossik {

class OBSTACLEAVOIDANCEQUERYMASTER;

// One weapon slot of a character template.
struct WEAPONSLOT {
    QUATERNION rotation;
    VECTOR3 position;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    LITESTRING weaponTemplate;
    float opacity = 1.0f;
    int32_t zSort = 1;
    int32_t resourceIndex = 0;
    LITESTRING bone;
};

// A behaviour-tree parameter; BTKey and BTVal write its halves by the same index.
struct BTPAIR {
    LITESTRING key;
    LITESTRING value;
};

enum SHOOTERMASTERFLAGS : uint32_t {
    SMF_USEMOVEMENTENCODING = 1u << 0,
    SMF_CANBEABSORBED = 1u << 1,
    SMF_HITPROPS = 1u << 2,
};
enum SHOOTERMASTERFLAGS2 : uint32_t {
    SMF2_DONTSYNCORIENTATION = 1u << 0,
    SMF2_ISVEHICLEENEMY = 1u << 1,
};

extern const char kAIStrategyNames[4][kEnumNameField];
extern const char kVelocityPlanningNames[4][kEnumNameField];

class SHOOTERMASTER : public DESTRUCTIBLEMASTER {
public:
    static constexpr int32_t kWeapons = 8;
    static constexpr int32_t kAttackScripts = AISCRIPTS::kAttackScripts; // as many as the AI reads
    static constexpr int32_t kBTPairs = 50;

    // Looks up the obstacle-avoidance template of the default name at once, so a template that
    // never sets the key still plans velocities; again later, as it may load after this one.
    SHOOTERMASTER(const char* name, RESOURCEMANAGER* manager);
    ~SHOOTERMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // The destructible part first; from another shooter template every key through its setter,
    // the lists emptied first and refilled entry by entry. False when the source is none.
    bool CopyFrom(CMDBASE* other) override;
    // Resolves the obstacle-avoidance name again: its template may have loaded after this one.
    void OnCreate() override;

#define VSK_SHTR_VALUE(Type, Name, Member)                                                                             \
    Type Get##Name() const { return Member; }                                                                          \
    virtual void Set##Name(Type v) { Member = v; }
#define VSK_SHTR_REF(Type, Name, Member)                                                                               \
    const Type& Get##Name() const { return Member; }                                                                   \
    virtual void Set##Name(const Type& v) { Member = v; }
#define VSK_SHTR_TEXT(Name, Member)                                                                                    \
    const LITESTRING& Get##Name() const { return Member; }                                                             \
    virtual void Set##Name(const LITESTRING& v) { Member.Assign(v.CStr()); }
#define VSK_SHTR_SCRIPT(Name, Member)                                                                                  \
    const SCRIPTVALUE& Get##Name() const { return Member; }                                                            \
    virtual void Set##Name(const SCRIPTVALUE& v) { Member.Assign(v); }
#define VSK_SHTR_BIT(Name, Word, Bit)                                                                                  \
    bool Get##Name() const { return (Word & (Bit)) != 0; }                                                             \
    virtual void Set##Name(bool on) { Word = on ? (Word | (Bit)) : (Word & ~uint32_t(Bit)); }
    VSK_SHTR_VALUE(float, RunSpeed, m_runSpeed)
    VSK_SHTR_TEXT(FeetCollider, m_feetCollider)
    VSK_SHTR_REF(VECTOR3, FeetColliderPos, m_feetColliderPos)
    VSK_SHTR_REF(VECTOR3, FeetColliderScale, m_feetColliderScale)
    VSK_SHTR_BIT(UseMovementEncoding, m_flags, SMF_USEMOVEMENTENCODING)
    VSK_SHTR_VALUE(float, MaxPushForce, m_maxPushForce)
    VSK_SHTR_VALUE(float, NoCollisionTime, m_noCollisionTime)
    VSK_SHTR_TEXT(BehaviorTree, m_behaviorTree)
    VSK_SHTR_SCRIPT(OnBTReset, m_onBTReset)
    VSK_SHTR_SCRIPT(OnBuff, m_onBuff)
    VSK_SHTR_SCRIPT(OnDebuff, m_onDebuff)
    VSK_SHTR_SCRIPT(OnTrailTick, m_onTrailTick)
    VSK_SHTR_SCRIPT(OnStartAbsorb, m_onStartAbsorb)
    VSK_SHTR_SCRIPT(OnEndAbsorb, m_onEndAbsorb)
    VSK_SHTR_BIT(CanBeAbsorbed, m_flags, SMF_CANBEABSORBED)
    VSK_SHTR_VALUE(float, EnergyTransfered, m_energyTransfered)
    VSK_SHTR_SCRIPT(OnAbsorption, m_onAbsorption)
    VSK_SHTR_VALUE(int32_t, AIStrategy, m_aiStrategy)
    VSK_SHTR_VALUE(int32_t, VelocityPlanning, m_velocityPlanning)
    const LITESTRING& GetObstacleAvoidanceQuery() const { return m_obstacleAvoidanceQuery; }
    // Stores the name and looks its template up; not found leaves no reference.
    virtual void SetObstacleAvoidanceQuery(const LITESTRING& v);
    VSK_SHTR_VALUE(float, SteeringRadius, m_steeringRadius)
    VSK_SHTR_VALUE(float, ViewCone, m_viewCone)
    VSK_SHTR_REF(VECTOR3, EyePosition, m_eyePosition)
    VSK_SHTR_TEXT(HeadBone, m_headBone)
    VSK_SHTR_BIT(HitProps, m_flags, SMF_HITPROPS)
    VSK_SHTR_TEXT(FeetEffect, m_feetEffect)
    VSK_SHTR_VALUE(float, ProgressiveSlowFactor, m_progressiveSlowFactor)
    VSK_SHTR_SCRIPT(OnProgressiveSlow, m_onProgressiveSlow)
    VSK_SHTR_SCRIPT(OnEndProgressiveSlow, m_onEndProgressiveSlow)
    VSK_SHTR_VALUE(float, HitSlowFactor, m_hitSlowFactor)
    VSK_SHTR_SCRIPT(OnHitSlow, m_onHitSlow)
    VSK_SHTR_SCRIPT(OnEndHitSlow, m_onEndHitSlow)
    VSK_SHTR_VALUE(float, ParalizeFactor, m_paralizeFactor)
    VSK_SHTR_SCRIPT(OnParalize, m_onParalize)
    VSK_SHTR_SCRIPT(OnEndParalize, m_onEndParalize)
    VSK_SHTR_VALUE(float, PushFactor, m_pushFactor)
    VSK_SHTR_SCRIPT(OnPush, m_onPush)
    VSK_SHTR_SCRIPT(OnEndPush, m_onEndPush)
    VSK_SHTR_BIT(DontSyncOrientation, m_flags2, SMF2_DONTSYNCORIENTATION)
    VSK_SHTR_BIT(IsVehicleEnemy, m_flags2, SMF2_ISVEHICLEENEMY)
#undef VSK_SHTR_VALUE
#undef VSK_SHTR_REF
#undef VSK_SHTR_TEXT
#undef VSK_SHTR_SCRIPT
#undef VSK_SHTR_BIT

    // Indexed keys; a read past the stored entries answers the defaults. A write at 8 or more
    // (the rows refuse such indices) is reported and ignored.
    const SCRIPTVALUE& GetOnAttack(int32_t i) const { return m_onAttack.At(i).script; }
    virtual void SetOnAttack(int32_t i, const SCRIPTVALUE& v);
    uint32_t OnAttackCount() const { return m_onAttack.Count(); }
    // Called after each weapon-slot write, so the shooters using the template re-equip that
    // slot at once; installed by the shooter.
    static void (*s_weaponSlotChanged)(SHOOTERMASTER* templ, int32_t slot);
    const LITESTRING& GetWeaponTemplate(int32_t i) const { return m_weapons.At(i).weaponTemplate; }
    virtual void SetWeaponTemplate(int32_t i, const LITESTRING& v);
    const VECTOR3& GetWeaponPos(int32_t i) const { return m_weapons.At(i).position; }
    virtual void SetWeaponPos(int32_t i, const VECTOR3& v);
    const QUATERNION& GetWeaponAng(int32_t i) const { return m_weapons.At(i).rotation; }
    virtual void SetWeaponAng(int32_t i, const QUATERNION& v);
    const VECTOR3& GetWeaponScale(int32_t i) const { return m_weapons.At(i).scale; }
    virtual void SetWeaponScale(int32_t i, const VECTOR3& v);
    float GetWeaponOpacity(int32_t i) const { return m_weapons.At(i).opacity; }
    virtual void SetWeaponOpacity(int32_t i, float v);
    int32_t GetWeaponZSort(int32_t i) const { return m_weapons.At(i).zSort; }
    virtual void SetWeaponZSort(int32_t i, int32_t v);
    int32_t GetWeaponRes(int32_t i) const { return m_weapons.At(i).resourceIndex; }
    virtual void SetWeaponRes(int32_t i, int32_t v);
    const LITESTRING& GetWeaponBone(int32_t i) const { return m_weapons.At(i).bone; }
    virtual void SetWeaponBone(int32_t i, const LITESTRING& v);
    uint32_t WeaponCount() const { return m_weapons.Count(); }
    const WEAPONSLOT& Weapon(int32_t i) const { return m_weapons.At(i); }
    const LITESTRING& GetBTKey(int32_t i) const { return m_btPairs.At(i).key; }
    virtual void SetBTKey(int32_t i, const LITESTRING& v);
    const LITESTRING& GetBTVal(int32_t i) const { return m_btPairs.At(i).value; }
    virtual void SetBTVal(int32_t i, const LITESTRING& v);
    uint32_t BTPairCount() const { return m_btPairs.Count(); }
    // The value of the first pair whose key is exactly `key`; null when none.
    const char* FindBTValue(const char* key) const;

    // The template the ObstacleAvoidanceQuery name resolved to; null when none did.
    OBSTACLEAVOIDANCEQUERYMASTER* GetObstacleAvoidanceTemplate() const;
    // Looks the name up again (a query template read after this one); main thread.
    void ResolveObstacleAvoidanceQuery();

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_runSpeed = 3.0f;
    LITESTRING m_feetCollider{"player/feet"};
    VECTOR3 m_feetColliderPos{0.0f, 0.5f, 0.0f};
    VECTOR3 m_feetColliderScale{1.0f, 1.0f, 1.0f};
    float m_maxPushForce = 500.0f;
    float m_noCollisionTime = 0.25f;
    LITESTRING m_behaviorTree;
    SCRIPTVALUE m_onBTReset;
    SCRIPTVALUE m_onBuff;
    SCRIPTVALUE m_onDebuff;
    SCRIPTVALUE m_onTrailTick;
    SCRIPTVALUE m_onStartAbsorb;
    SCRIPTVALUE m_onEndAbsorb;
    float m_energyTransfered = 10.0f;
    SCRIPTVALUE m_onAbsorption;
    int32_t m_aiStrategy = 0;
    int32_t m_velocityPlanning = 0;
    LITESTRING m_obstacleAvoidanceQuery{"default"};
    float m_steeringRadius = 0.6f;
    float m_viewCone = 120.0f;
    VECTOR3 m_eyePosition{0.0f, 1.8f, 0.0f};
    LITESTRING m_headBone;
    LITESTRING m_feetEffect;
    float m_progressiveSlowFactor = 1.0f;
    SCRIPTVALUE m_onProgressiveSlow;
    SCRIPTVALUE m_onEndProgressiveSlow;
    float m_hitSlowFactor = 1.0f;
    SCRIPTVALUE m_onHitSlow;
    SCRIPTVALUE m_onEndHitSlow;
    float m_paralizeFactor = 1.0f;
    SCRIPTVALUE m_onParalize;
    SCRIPTVALUE m_onEndParalize;
    float m_pushFactor = 1.0f;
    SCRIPTVALUE m_onPush;
    SCRIPTVALUE m_onEndPush;
    uint32_t m_flags = SMF_USEMOVEMENTENCODING | SMF_CANBEABSORBED | SMF_HITPROPS;
    uint32_t m_flags2 = 0;
    TEMPLATELIST<WEAPONSLOT, kWeapons> m_weapons;
    TEMPLATELIST<SCRIPTENTRY, kAttackScripts> m_onAttack;
    TEMPLATELIST<BTPAIR, kBTPairs> m_btPairs;
    SAFEID m_obstacleAvoidance; // resolved at each use
};

} // namespace vossik
