// The destructible template: damage factors, interactions, drops and the score popup's settings.
#include "game/destructibles/DestructibleMaster.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/objects/EngineRunners.h"
#include "game/common/TemplateKeys.h"

#include <cstring>

namespace vossik {

// Enum names as template files spell them, by value; the empty name ends each list.
const char kStatsTypeNames[STATS_COUNT + 1][kEnumNameField] = {"NONE",   "DAMAGEMULTIPLIER", "SCOREMULTIPLIER", "INVULNERABILITY",
                                                 "HEALTH", "SCORE",            "DAMAGES",         "LEVELTIME", ""};
const char kActionTypeNames[4][kEnumNameField] = {"NONE", "CYLINDER", "BOX", ""};
const char kActivationTypeNames[4][kEnumNameField] = {"HOLD BUTTON", "PRESS ONCE", "AUTO", ""};
const char kDropSelectionNames[3][kEnumNameField] = {"RANDOM", "ALL", ""};

namespace {
// The popup settings a template without DisplayScore answers with.
const SCOREGUISETTINGS& ScoreGuiDefaults()
{
    static const SCOREGUISETTINGS s_defaults;
    return s_defaults;
}
} // namespace

#define VSK_DSTR_ATT(Name, Code, ...) VSK_ATT(DESTRUCTIBLEMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO DESTRUCTIBLEMASTER::s_attributes[] = {
    // Life, recovery and how damage is taken.
    VSK_DSTR_ATT(Life, ATT_FLOAT),
    VSK_DSTR_ATT(LifeRecoveredPerSecond, ATT_FLOAT),
    VSK_DSTR_ATT(TimeBeforeRecovery, ATT_FLOAT),
    VSK_DSTR_ATT(WeakPointHeight, ATT_FLOAT),
    VSK_DSTR_ATT(DamageToParent, ATT_BOOL),
    VSK_DSTR_ATT(ReceiveHitFx, ATT_STRING),
    VSK_DSTR_ATT(ReceiveHitFxPos, ATT_V3),
    VSK_DSTR_ATT(DamageFactorTemplate, ATT_STRING),
    VSK_DSTR_ATT(PlayerDamageFactor, ATT_FLOAT),
    VSK_DSTR_ATT(MinDamagePower, ATT_FLOAT),
    VSK_DSTR_ATT(BlockHealth, ATT_FLOAT),
    VSK_DSTR_ATT(PrecacheList, ATT_STRING),
    // Standing on it; the health bar over it.
    VSK_DSTR_ATT(CanBePlatform, ATT_BOOL),
    VSK_DSTR_ATT(CanBeFloor, ATT_BOOL),
    VSK_DSTR_ATT(HealthBar, ATT_STRING),
    VSK_DSTR_ATT(HealthBarOffset, ATT_V3),
    VSK_DSTR_ATT(HealthBarScale, ATT_V2),
    VSK_DSTR_ATT(HealthBarOrientation, ATT_FLOAT),
    VSK_DSTR_ATT(Relative, ATT_BOOL),
    // Its physics body and how characters push it.
    VSK_DSTR_ATT(PhysicMaster, ATT_STRING),
    VSK_DSTR_ATT(PhysicOnStart, ATT_BOOL),
    VSK_DSTR_ATT(MaxShooterPush, ATT_FLOAT),
    VSK_DSTR_ATT(RelativePush, ATT_BOOL),
    // Scripts run on activation, every step, death and hits (soft below HitThreshold, hard above),
    // and when life falls past two thirds and one third.
    VSK_DSTR_ATT(OnActivateScript, ATT_SCRIPT),
    VSK_DSTR_ATT(OnActivateVariation, ATT_SCRIPT, DESTRUCTIBLEMASTER::kVariations),
    VSK_DSTR_ATT(OnDeactivateScript, ATT_SCRIPT),
    VSK_DSTR_ATT(OnStepScript, ATT_SCRIPT),
    VSK_DSTR_ATT(OnDeath, ATT_SCRIPT),
    VSK_DSTR_ATT(OnHit, ATT_SCRIPT),
    VSK_DSTR_ATT(OnSoftHit, ATT_SCRIPT),
    VSK_DSTR_ATT(OnHardHit, ATT_SCRIPT),
    VSK_DSTR_ATT(HitThreshold, ATT_FLOAT),
    VSK_DSTR_ATT(OnLife66, ATT_SCRIPT),
    VSK_DSTR_ATT(OnLife33, ATT_SCRIPT),
    // Where and how a fighter interacts with it; how it hangs on a parent.
    VSK_DSTR_ATT(ActionPos, ATT_V3),
    VSK_DSTR_ATT(ActionAng, ATT_ANG),
    VSK_DSTR_ATT(ActionScale, ATT_V3),
    VSK_DSTR_ATT(ActionType, ATT_ENUM, 1, kActionTypeNames[0]),
    VSK_DSTR_ATT(ActivationType, ATT_ENUM, 1, kActivationTypeNames[0]),
    VSK_DSTR_ATT(DefaultInteractive, ATT_STRING),
    VSK_DSTR_ATT(InteractionRelPos, ATT_V3),
    VSK_DSTR_ATT(AnimationsTemplate, ATT_STRING),
    VSK_DSTR_ATT(AttachBone, ATT_STRING),
    VSK_DSTR_ATT(AttachPos, ATT_V3),
    VSK_DSTR_ATT(AttachAng, ATT_ANG),
    VSK_DSTR_ATT(DontSync, ATT_BOOL),
    // What killing it is worth, and the popup that shows it.
    VSK_DSTR_ATT(Interaction, ATT_STRING, DESTRUCTIBLEMASTER::kInteractions),
    VSK_DSTR_ATT(Score, ATT_FLOAT),
    VSK_DSTR_ATT(StatsType, ATT_ENUM, 1, kStatsTypeNames[0]),
    VSK_DSTR_ATT(DisplayScore, ATT_BOOL),
    VSK_DSTR_ATT(ScoreGui, ATT_STRING),
    VSK_DSTR_ATT(ScoreGuiOffset, ATT_V3),
    VSK_DSTR_ATT(ScoreGuiScale, ATT_V2),
    // The power-ups it drops.
    VSK_DSTR_ATT(DropPos, ATT_V3),
    VSK_DSTR_ATT(DropSelection, ATT_ENUM, 1, kDropSelectionNames[0]),
    VSK_DSTR_ATT(DropRadius, ATT_FLOAT),
    VSK_DSTR_ATT(DropPowerup, ATT_STRING, DESTRUCTIBLEMASTER::kDrops),
    VSK_DSTR_ATT(DropCount, ATT_INT, DESTRUCTIBLEMASTER::kDrops),
    VSK_DSTR_ATT(DropSelectProbability, ATT_INT, DESTRUCTIBLEMASTER::kDrops),
    ATTINFO{},
};
#undef VSK_DSTR_ATT
CMDINFO DESTRUCTIBLEMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS DESTRUCTIBLEMASTER::s_runner{"DESTRUCTIBLEMASTER", "Destructible Template", &runner::ACTORRESOURCESMASTER,
                                         DESTRUCTIBLEMASTER::s_commands, DESTRUCTIBLEMASTER::s_attributes};

DESTRUCTIBLEMASTER::~DESTRUCTIBLEMASTER() = default;

void DESTRUCTIBLEMASTER::OnCreate()
{
    ACTORRESOURCESMASTER::OnCreate();
    const char* name = ShortName();
    // The players' vehicle is known by its template's name: its damage decides an achievement, and it
    // stays registered in the session when destroyed.
    m_playersVehicle = name && (std::strcmp(name, "player/the_one_true_rumbler") == 0 ||
                                std::strcmp(name, "player/the_not_so_one_and_only_rumbler") == 0);
}

void DESTRUCTIBLEMASTER::SetDamageFactorTemplate(const LITESTRING& v)
{
    m_damageFactorTemplate.Assign(v.CStr());
    m_damageTemplate = SAFEID();
}

DAMAGEMASTER* DESTRUCTIBLEMASTER::GetDamageTemplate()
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || m_damageFactorTemplate.Empty())
        return nullptr;
    // Found by name once, then by the kept handle; a handle gone stale looks the name up again.
    if (auto* kept = dynamic_cast<DAMAGEMASTER*>(registry->GetMasterById(m_damageTemplate)))
        return kept;
    RESOURCEMANAGER* manager = registry->FindManager("DAMAGE");
    auto* found = manager ? dynamic_cast<DAMAGEMASTER*>(manager->GetMaster(m_damageFactorTemplate.CStr())) : nullptr;
    m_damageTemplate = found ? found->id : SAFEID();
    return found;
}

// The indexed setters grow their list to the index given, so a file may list entries in any order.
void DESTRUCTIBLEMASTER::SetOnActivateVariation(int32_t i, const SCRIPTVALUE& v)
{
    if (SCRIPTENTRY* e = m_variations.Grow(i, "DESTRUCTIBLEMASTER::SetOnActivateVariation"))
        e->script.Assign(v);
}

void DESTRUCTIBLEMASTER::SetInteraction(int32_t i, const LITESTRING& v)
{
    if (NAMEENTRY* e = m_interactions.Grow(i, "DESTRUCTIBLEMASTER::SetInteraction"))
        e->name.Assign(v.CStr());
}

void DESTRUCTIBLEMASTER::SetDropPowerup(int32_t i, const LITESTRING& v)
{
    if (DROPENTRY* e = m_drops.Grow(i, "DESTRUCTIBLEMASTER::SetDropPowerup"))
        e->powerup.Assign(v.CStr());
}

void DESTRUCTIBLEMASTER::SetDropCount(int32_t i, int32_t v)
{
    if (DROPENTRY* e = m_drops.Grow(i, "DESTRUCTIBLEMASTER::SetDropCount"))
        e->count = v;
}

void DESTRUCTIBLEMASTER::SetDropSelectProbability(int32_t i, int32_t v)
{
    if (DROPENTRY* e = m_drops.Grow(i, "DESTRUCTIBLEMASTER::SetDropSelectProbability"))
        e->probability = v;
}

// The popup's settings exist only while DisplayScore is on; set to off they are dropped.
void DESTRUCTIBLEMASTER::SetDisplayScore(bool on)
{
    if (!on)
        m_scoreGui.reset();
    else if (!m_scoreGui)
        m_scoreGui = std::make_unique<SCOREGUISETTINGS>();
}

const LITESTRING& DESTRUCTIBLEMASTER::GetScoreGui() const
{
    return m_scoreGui ? m_scoreGui->gui : ScoreGuiDefaults().gui;
}

void DESTRUCTIBLEMASTER::SetScoreGui(const LITESTRING& v)
{
    if (m_scoreGui)
        m_scoreGui->gui.Assign(v.CStr());
}

const VECTOR3& DESTRUCTIBLEMASTER::GetScoreGuiOffset() const
{
    return m_scoreGui ? m_scoreGui->offset : ScoreGuiDefaults().offset;
}

void DESTRUCTIBLEMASTER::SetScoreGuiOffset(const VECTOR3& v)
{
    if (m_scoreGui)
        m_scoreGui->offset = v;
}

const VECTOR2& DESTRUCTIBLEMASTER::GetScoreGuiScale() const
{
    return m_scoreGui ? m_scoreGui->scale : ScoreGuiDefaults().scale;
}

void DESTRUCTIBLEMASTER::SetScoreGuiScale(const VECTOR2& v)
{
    if (m_scoreGui)
        m_scoreGui->scale = v;
}

bool DESTRUCTIBLEMASTER::CopyFrom(CMDBASE* other)
{
    ACTORRESOURCESMASTER::CopyFrom(other);
    auto* source = dynamic_cast<DESTRUCTIBLEMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    // The indexed lists are emptied first; CopyTemplateKeys asks the source how long each list is.
    m_variations.Clear();
    m_interactions.Clear();
    m_drops.Clear();
    CopyTemplateKeys(this, source, s_attributes, [](CMDBASE* s, const ATTINFO& row) -> uint32_t {
        auto* t = static_cast<DESTRUCTIBLEMASTER*>(s);
        if (std::strcmp(row.name, "OnActivateVariation") == 0)
            return t->VariationCount();
        if (std::strcmp(row.name, "Interaction") == 0)
            return t->InteractionCount();
        return t->DropEntryCount();
    });
    return true;
}

DESTRUCTIBLEMASTER* FindDestructibleTemplate(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("DESTRUCTIBLE") : nullptr;
    if (!manager || !name || !*name)
        return nullptr;
    return dynamic_cast<DESTRUCTIBLEMASTER*>(manager->GetMaster(name));
}

} // namespace vossik
