// The character template: weapon slots, the obstacle-avoidance query and behaviour-tree values.
#include "game/characters/ShooterMaster.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "game/common/AITemplates.h"

#include <cstring>

namespace vossik {

// Binds the settings of a character template to named keys and keeps its lists of attack scripts,
// weapon slots and key/value pairs. Keys in the attribute table lead to a getter and a setter, and
// CopyFrom sends another template's values through those same setters, so loading and copying
// share their side effects. Two setters do more than store: the avoidance name is resolved to an
// id at once, and a weapon-slot write calls a process-wide hook. The lists grow on write, so
// CopyFrom empties them before it refills them.
const char kAIStrategyNames[4][kEnumNameField] = {"DUMB", "BEHAVIOR_TREE", "FOLLOWSQUAD", ""};
// Rows have the fixed width kEnumNameField, so the table is one contiguous block and its attribute
// row passes just the address of the first name.
const char kVelocityPlanningNames[4][kEnumNameField] = {"None", "Avoid Team", "Avoid All", ""};

// One name yields the key text and both accessors: RunSpeed with ATT_FLOAT gives "RunSpeed",
// GetRunSpeed and SetRunSpeed. Renaming an accessor here therefore renames the key as well.
// __VA_OPT__ adds the comma only when extra arguments follow, such as the array size kWeapons.
#define VSK_SHTR_ATT(Name, Code, ...) VSK_ATT(SHOOTERMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
// A new row also needs its line in CopyFrom, which names each value by hand and does not walk this
// table. The empty ATTINFO must stay last, since s_runner receives the array without a count.
ATTINFO SHOOTERMASTER::s_attributes[] = {
    // Movement, the feet collider and pushing.
    VSK_SHTR_ATT(RunSpeed, ATT_FLOAT),
    VSK_SHTR_ATT(FeetCollider, ATT_STRING),
    VSK_SHTR_ATT(FeetColliderPos, ATT_V3),
    VSK_SHTR_ATT(FeetColliderScale, ATT_V3),
    VSK_SHTR_ATT(UseMovementEncoding, ATT_BOOL),
    VSK_SHTR_ATT(MaxPushForce, ATT_FLOAT),
    VSK_SHTR_ATT(NoCollisionTime, ATT_FLOAT),
    // The behaviour tree and the scripts its actions run.
    VSK_SHTR_ATT(BehaviorTree, ATT_STRING),
    VSK_SHTR_ATT(OnBTReset, ATT_SCRIPT),
    VSK_SHTR_ATT(OnAttack, ATT_SCRIPT, SHOOTERMASTER::kAttackScripts),
    VSK_SHTR_ATT(OnBuff, ATT_SCRIPT),
    VSK_SHTR_ATT(OnDebuff, ATT_SCRIPT),
    VSK_SHTR_ATT(OnTrailTick, ATT_SCRIPT),
    VSK_SHTR_ATT(OnStartAbsorb, ATT_SCRIPT),
    VSK_SHTR_ATT(OnEndAbsorb, ATT_SCRIPT),
    VSK_SHTR_ATT(CanBeAbsorbed, ATT_BOOL),
    VSK_SHTR_ATT(EnergyTransfered, ATT_FLOAT),
    VSK_SHTR_ATT(OnAbsorption, ATT_SCRIPT),
    // Steering and senses.
    VSK_SHTR_ATT(AIStrategy, ATT_ENUM, 1, kAIStrategyNames[0]),
    VSK_SHTR_ATT(VelocityPlanning, ATT_ENUM, 1, kVelocityPlanningNames[0]),
    VSK_SHTR_ATT(ObstacleAvoidanceQuery, ATT_STRING),
    VSK_SHTR_ATT(SteeringRadius, ATT_FLOAT),
    VSK_SHTR_ATT(ViewCone, ATT_FLOAT),
    VSK_SHTR_ATT(EyePosition, ATT_V3),
    VSK_SHTR_ATT(HeadBone, ATT_STRING),
    // The weapon slots: which weapon, and where it hangs on the character.
    VSK_SHTR_ATT(WeaponTemplate, ATT_STRING, SHOOTERMASTER::kWeapons),
    VSK_SHTR_ATT(WeaponPos, ATT_V3, SHOOTERMASTER::kWeapons),
    VSK_SHTR_ATT(WeaponAng, ATT_ANG, SHOOTERMASTER::kWeapons),
    VSK_SHTR_ATT(WeaponScale, ATT_V3, SHOOTERMASTER::kWeapons),
    VSK_SHTR_ATT(WeaponOpacity, ATT_FLOAT, SHOOTERMASTER::kWeapons),
    VSK_SHTR_ATT(WeaponZSort, ATT_INT, SHOOTERMASTER::kWeapons),
    VSK_SHTR_ATT(WeaponRes, ATT_INT, SHOOTERMASTER::kWeapons),
    VSK_SHTR_ATT(WeaponBone, ATT_STRING, SHOOTERMASTER::kWeapons),
    VSK_SHTR_ATT(HitProps, ATT_BOOL),
    VSK_SHTR_ATT(FeetEffect, ATT_STRING),
    // How much of each debuff the character takes (0: immune), with its start and end scripts.
    VSK_SHTR_ATT(ProgressiveSlowFactor, ATT_FLOAT),
    VSK_SHTR_ATT(OnProgressiveSlow, ATT_SCRIPT),
    VSK_SHTR_ATT(OnEndProgressiveSlow, ATT_SCRIPT),
    VSK_SHTR_ATT(HitSlowFactor, ATT_FLOAT),
    VSK_SHTR_ATT(OnHitSlow, ATT_SCRIPT),
    VSK_SHTR_ATT(OnEndHitSlow, ATT_SCRIPT),
    VSK_SHTR_ATT(ParalizeFactor, ATT_FLOAT),
    VSK_SHTR_ATT(OnParalize, ATT_SCRIPT),
    VSK_SHTR_ATT(OnEndParalize, ATT_SCRIPT),
    VSK_SHTR_ATT(PushFactor, ATT_FLOAT),
    VSK_SHTR_ATT(OnPush, ATT_SCRIPT),
    VSK_SHTR_ATT(OnEndPush, ATT_SCRIPT),
    // Values the behaviour tree looks up by key.
    VSK_SHTR_ATT(BTKey, ATT_STRING, SHOOTERMASTER::kBTPairs),
    VSK_SHTR_ATT(BTVal, ATT_STRING, SHOOTERMASTER::kBTPairs),
    VSK_SHTR_ATT(DontSyncOrientation, ATT_BOOL),
    VSK_SHTR_ATT(IsVehicleEnemy, ATT_BOOL),
    ATTINFO{},
};
#undef VSK_SHTR_ATT
CMDINFO SHOOTERMASTER::s_commands[] = {CMDINFO{}};
// The destructible template's runner is given as the parent, so the tables above hold only what
// this class adds.
RUNNERCLASS SHOOTERMASTER::s_runner{"SHOOTERMASTER", "Shooter Template", &DESTRUCTIBLEMASTER::s_runner,
                                    SHOOTERMASTER::s_commands, SHOOTERMASTER::s_attributes};

SHOOTERMASTER::SHOOTERMASTER(const char* name, RESOURCEMANAGER* manager) : DESTRUCTIBLEMASTER(name, manager)
{
    // Member initialisers have already run, so the name looked up here is "default".
    ResolveObstacleAvoidanceQuery();
}

SHOOTERMASTER::~SHOOTERMASTER() = default;

void SHOOTERMASTER::OnCreate()
{
    DESTRUCTIBLEMASTER::OnCreate();
    ResolveObstacleAvoidanceQuery();
}

void SHOOTERMASTER::ResolveObstacleAvoidanceQuery()
{
    // Resolved when made, when created and when the name changes: the query template may load after
    // this one.
    m_obstacleAvoidance = SAFEID();
    // The reference was cleared first, so every early way out below leaves it unset and never
    // pointing at the template of a previous name.
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("OBSTACLEAVOIDANCEQUERY") : nullptr;
    if (!manager || m_obstacleAvoidanceQuery.Empty())
        return;
    // The cast gives null for a missing template and for one of another type alike. Only the id is
    // kept, not the pointer, so each use asks the registry again.
    if (auto* found = dynamic_cast<OBSTACLEAVOIDANCEQUERYMASTER*>(manager->GetMaster(m_obstacleAvoidanceQuery.CStr())))
        m_obstacleAvoidance = found->id;
}

void SHOOTERMASTER::SetObstacleAvoidanceQuery(const LITESTRING& v)
{
    // The name must be stored before the lookup, which reads the member and takes no argument.
    m_obstacleAvoidanceQuery.Assign(v.CStr());
    ResolveObstacleAvoidanceQuery();
}

OBSTACLEAVOIDANCEQUERYMASTER* SHOOTERMASTER::GetObstacleAvoidanceTemplate() const
{
    RESOURCES* registry = RESOURCES::Instance();
    // A type of 0 or less marks an id that resolved to nothing. ShooterAvoidance takes the null as
    // its cue to resolve the name again.
    if (!registry || m_obstacleAvoidance.type <= 0)
        return nullptr;
    return dynamic_cast<OBSTACLEAVOIDANCEQUERYMASTER*>(registry->GetMasterById(m_obstacleAvoidance));
}

// The attack scripts grow to the index a file names.
void SHOOTERMASTER::SetOnAttack(int32_t i, const SCRIPTVALUE& v)
{
    // Grow returns null for an index it refuses, and the value is then dropped; the text tells its
    // report which setter was called.
    if (SCRIPTENTRY* e = m_onAttack.Grow(i, "SHOOTERMASTER::SetOnAttack"))
        e->script.Assign(v);
}

// One pointer serves all shooter templates, so installing a handler replaces the previous one. It
// stays null until then, and the setters below test for that.
void (*SHOOTERMASTER::s_weaponSlotChanged)(SHOOTERMASTER* templ, int32_t slot) = nullptr;

// A slot changed re-equips the characters already using the template.
#define VSK_SHTR_WEAPON_SETTER(Name, Type, Field, Assign)                                                              \
    void SHOOTERMASTER::Set##Name(int32_t i, Type v)                                                                   \
    {                                                                                                                  \
        if (WEAPONSLOT* e = m_weapons.Grow(i, "SHOOTERMASTER::Set" #Name)) {                                           \
            Assign;                                                                                                    \
            if (s_weaponSlotChanged)                                                                                   \
                s_weaponSlotChanged(this, i);                                                                          \
        }                                                                                                              \
    }
// Each line expands to a whole setter, whose last argument uses the macro's own names: e is the
// slot, v the new value. The hook runs after the write, so the handler reads the new value; a
// refused index does not reach it. Values are not compared, so writing the same one again still
// calls the hook.
VSK_SHTR_WEAPON_SETTER(WeaponTemplate, const LITESTRING&, weaponTemplate, e->weaponTemplate.Assign(v.CStr()))
VSK_SHTR_WEAPON_SETTER(WeaponPos, const VECTOR3&, position, e->position = v)
VSK_SHTR_WEAPON_SETTER(WeaponAng, const QUATERNION&, rotation, e->rotation = v)
VSK_SHTR_WEAPON_SETTER(WeaponScale, const VECTOR3&, scale, e->scale = v)
VSK_SHTR_WEAPON_SETTER(WeaponOpacity, float, opacity, e->opacity = v)
VSK_SHTR_WEAPON_SETTER(WeaponZSort, int32_t, zSort, e->zSort = v)
VSK_SHTR_WEAPON_SETTER(WeaponRes, int32_t, resourceIndex, e->resourceIndex = v)
VSK_SHTR_WEAPON_SETTER(WeaponBone, const LITESTRING&, bone, e->bone.Assign(v.CStr()))
#undef VSK_SHTR_WEAPON_SETTER

// The behaviour-tree table: key i and value i form a pair; FindBTValue reads it.
void SHOOTERMASTER::SetBTKey(int32_t i, const LITESTRING& v)
{
    // Key and value may come in either order, as both setters grow the same list: SetBTVal(3)
    // followed by SetBTKey(3) completes pair 3.
    if (BTPAIR* e = m_btPairs.Grow(i, "SHOOTERMASTER::SetBTKey"))
        e->key.Assign(v.CStr());
}

void SHOOTERMASTER::SetBTVal(int32_t i, const LITESTRING& v)
{
    // Until its key is written, a value stays invisible to FindBTValue, which skips empty keys.
    if (BTPAIR* e = m_btPairs.Grow(i, "SHOOTERMASTER::SetBTVal"))
        e->value.Assign(v.CStr());
}

const char* SHOOTERMASTER::FindBTValue(const char* key) const
{
    // Null and "" mean different things to the caller: null says no pair has the key, "" says the
    // pair exists without a value. The text belongs to the pair, so do not keep the pointer across
    // a write to the list.
    if (!key)
        return nullptr;
    // The first pair with the key; keys without a value read as empty.
    for (uint32_t i = 0; i < m_btPairs.Count(); ++i) {
        const BTPAIR& p = m_btPairs.At(int32_t(i));
        // The match is exact and case-sensitive, and the lowest index wins: with "range"/"5" at 0
        // and "range"/"9" at 2 the answer is "5". Testing for an empty key first also keeps strcmp
        // away from a null text.
        if (!p.key.Empty() && std::strcmp(p.key.CStr(), key) == 0)
            return p.value.CStr() ? p.value.CStr() : "";
    }
    return nullptr;
}

bool SHOOTERMASTER::CopyFrom(CMDBASE* other)
{
    if (!DESTRUCTIBLEMASTER::CopyFrom(other))
        return false;
    // The destructible part is already copied here, so a false from the next test does not mean
    // that nothing changed.
    auto* s = dynamic_cast<SHOOTERMASTER*>(other);
    if (!s)
        return false;
    // This must come before the lists are cleared: copying a template onto itself would empty the
    // very lists it is about to read.
    if (s == this)
        return true;
    // 1. The indexed lists are emptied first: the source's may be shorter.
    m_onAttack.Clear();
    m_weapons.Clear();
    // 2. Movement and collision.
    SetRunSpeed(s->GetRunSpeed());
    // The setters are virtual, so a derived template that overrides one also sees the copied
    // value.
    SetFeetCollider(s->GetFeetCollider());
    SetFeetColliderPos(s->GetFeetColliderPos());
    SetFeetColliderScale(s->GetFeetColliderScale());
    // Changes its own bit of m_flags and leaves the others as they are.
    SetUseMovementEncoding(s->GetUseMovementEncoding());
    SetMaxPushForce(s->GetMaxPushForce());
    SetNoCollisionTime(s->GetNoCollisionTime());
    // 3. The behaviour tree and the buff and absorption scripts.
    SetBehaviorTree(s->GetBehaviorTree());
    SetOnBTReset(s->GetOnBTReset());
    SetOnBuff(s->GetOnBuff());
    SetOnDebuff(s->GetOnDebuff());
    SetOnTrailTick(s->GetOnTrailTick());
    SetOnStartAbsorb(s->GetOnStartAbsorb());
    SetOnEndAbsorb(s->GetOnEndAbsorb());
    SetCanBeAbsorbed(s->GetCanBeAbsorbed());
    SetEnergyTransfered(s->GetEnergyTransfered());
    SetOnAbsorption(s->GetOnAbsorption());
    // 4. The AI's steering and senses.
    SetAIStrategy(s->GetAIStrategy());
    SetVelocityPlanning(s->GetVelocityPlanning());
    // Copies the name, not the id, and the setter resolves it afresh for this template.
    SetObstacleAvoidanceQuery(s->GetObstacleAvoidanceQuery());
    SetSteeringRadius(s->GetSteeringRadius());
    SetViewCone(s->GetViewCone());
    SetEyePosition(s->GetEyePosition());
    SetHeadBone(s->GetHeadBone());
    SetHitProps(s->GetHitProps());
    SetFeetEffect(s->GetFeetEffect());
    // 5. The debuffs' factors and their start and end scripts.
    SetProgressiveSlowFactor(s->GetProgressiveSlowFactor());
    SetOnProgressiveSlow(s->GetOnProgressiveSlow());
    SetOnEndProgressiveSlow(s->GetOnEndProgressiveSlow());
    SetHitSlowFactor(s->GetHitSlowFactor());
    SetOnHitSlow(s->GetOnHitSlow());
    SetOnEndHitSlow(s->GetOnEndHitSlow());
    SetParalizeFactor(s->GetParalizeFactor());
    SetOnParalize(s->GetOnParalize());
    SetOnEndParalize(s->GetOnEndParalize());
    SetPushFactor(s->GetPushFactor());
    SetOnPush(s->GetOnPush());
    SetOnEndPush(s->GetOnEndPush());
    // 6. The indexed lists: attack scripts, weapon slots, behaviour-tree pairs.
    for (uint32_t i = 0; i < s->OnAttackCount(); ++i)
        SetOnAttack(int32_t(i), s->GetOnAttack(int32_t(i)));
    // The source is another object by now, so growing this list cannot move the loop's bound.
    for (uint32_t k = 0; k < s->WeaponCount(); ++k) {
        const int32_t i = int32_t(k);
        // Each of the eight setters calls the hook, so a source with 2 slots causes 16 calls.
        // Until SetWeaponBone has run, the handler sees a slot that is only partly copied.
        SetWeaponTemplate(i, s->GetWeaponTemplate(i));
        SetWeaponPos(i, s->GetWeaponPos(i));
        SetWeaponAng(i, s->GetWeaponAng(i));
        SetWeaponScale(i, s->GetWeaponScale(i));
        SetWeaponOpacity(i, s->GetWeaponOpacity(i));
        SetWeaponZSort(i, s->GetWeaponZSort(i));
        SetWeaponRes(i, s->GetWeaponRes(i));
        SetWeaponBone(i, s->GetWeaponBone(i));
    }
    // Like the other lists, this one may be cleared only after the self-copy test above.
    m_btPairs.Clear();
    for (uint32_t k = 0; k < s->BTPairCount(); ++k) {
        // Pairs with an empty key are copied too, which keeps every index the same as in the
        // source.
        SetBTKey(int32_t(k), s->GetBTKey(int32_t(k)));
        SetBTVal(int32_t(k), s->GetBTVal(int32_t(k)));
    }
    SetDontSyncOrientation(s->GetDontSyncOrientation());
    SetIsVehicleEnemy(s->GetIsVehicleEnemy());
    return true;
}

} // namespace vossik
