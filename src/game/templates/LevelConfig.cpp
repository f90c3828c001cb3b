// Level configuration templates and their manager: the level list in order, the relic counts,
// the selected level and the lookup by name, id or map.
#include "game/templates/LevelConfig.h"

#include "Resources/system/Resources.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/EngineRunners.h"
#include "game/templates/GameTemplateKeys.h"

#include <algorithm>
#include <cstring>

namespace vossik {

#define VSK_LCFG_ATT(Name, Code) VSK_ATT(LEVELCONFIGMASTER, #Name, Code, Get##Name, Set##Name)
// One attribute row per key of a level configuration file.
ATTINFO LEVELCONFIGMASTER::s_attributes[] = {
    VSK_LCFG_ATT(LevelMap, ATT_STRING),
    VSK_LCFG_ATT(LevelName, ATT_STRING),
    VSK_LCFG_ATT(LevelId, ATT_INT),
    VSK_LCFG_ATT(Hidden, ATT_BOOL),
    VSK_LCFG_ATT(Thumbnail, ATT_TEXTURE),
    VSK_LCFG_ATT(AltThumbnail, ATT_TEXTURE),
    VSK_LCFG_ATT(Cinematic, ATT_STRING),
    // A bit per relic the level holds (0-29); then the scores each rank needs.
    VSK_LCFG_ATT(RelicsInThisLevel, ATT_INT),
    VSK_LCFG_ATT(RankA, ATT_INT),
    VSK_LCFG_ATT(RankB, ATT_INT),
    VSK_LCFG_ATT(RankC, ATT_INT),
    VSK_LCFG_ATT(RankD, ATT_INT),
    VSK_LCFG_ATT(RankE, ATT_INT),
    ATTINFO{},
};
#undef VSK_LCFG_ATT

CMDINFO LEVELCONFIGMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS LEVELCONFIGMASTER::s_runner{"LEVELCONFIGMASTER", "Level Config", &runner::RESOURCEMASTER,
                                        LEVELCONFIGMASTER::s_commands, LEVELCONFIGMASTER::s_attributes};

// Asked for the last story level the profile has unlocked; unset, no story level (1 to 12) is offered.
int32_t (*LEVELCONFIGMANAGER::s_unlockedLevel)() = nullptr;

LEVELCONFIGMASTER::~LEVELCONFIGMASTER()
{
    // During the manager's own destruction the cast fails and the list dies with it.
    if (auto* owner = dynamic_cast<LEVELCONFIGMANAGER*>(manager))
        owner->Forget(this);
}

bool LEVELCONFIGMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<LEVELCONFIGMASTER*>(other);
    if (!source)
        return false;
    CopyTemplateKeys(this, source, s_attributes);
    return true;
}

int32_t LEVELCONFIGMASTER::CountRelics() const
{
    int32_t n = 0;
    for (int bit = 0; bit < 30; ++bit)
        n += (uint32_t(m_relics) >> bit) & 1u;
    return n;
}

LEVELCONFIGMANAGER* LevelConfigManager()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<LEVELCONFIGMANAGER*>(registry->FindManager("LEVELCONFIG")) : nullptr;
}

RESOURCEMASTER* LEVELCONFIGMANAGER::CreateMaster(const char* name)
{
    // A new level changes the list: it is rebuilt at the next read.
    EnsureTemplateClass(LEVELCONFIGMASTER::s_runner);
    m_rebuild = true;
    return new LEVELCONFIGMASTER(name, this);
}

int32_t LEVELCONFIGMANAGER::GetTypeId() const { return EnsureTemplateClass(LEVELCONFIGMASTER::s_runner); }

// A new manager starts at the first level of a list built at its first read.
void LEVELCONFIGMANAGER::Init()
{
    m_selected = 0;
    m_rebuild = false;
}

void LEVELCONFIGMANAGER::Forget(LEVELCONFIGMASTER* master)
{
    m_list.erase(std::remove(m_list.begin(), m_list.end(), master), m_list.end());
    m_rebuild = true;
}

void LEVELCONFIGMANAGER::RebuildIfNeeded()
{
    if (!m_list.empty() && !m_rebuild)
        return;
    // The menu's list: every level not hidden, sorted by name; the selection starts over.
    m_list.clear();
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (auto* level = dynamic_cast<LEVELCONFIGMASTER*>(m); level && !level->GetHidden())
            m_list.push_back(level);
    // Byte order of the names, unsigned, with case.
    std::sort(m_list.begin(), m_list.end(), [](const LEVELCONFIGMASTER* a, const LEVELCONFIGMASTER* b) {
        const char* x = a->ShortName() ? a->ShortName() : "";
        const char* y = b->ShortName() ? b->ShortName() : "";
        return std::strcmp(x, y) < 0;
    });
    m_selected = 0;
    m_rebuild = false;
}

LEVELCONFIGMASTER* LEVELCONFIGMANAGER::GetSelectedLevel()
{
    RebuildIfNeeded();
    if (m_list.empty())
        return nullptr;
    if (m_selected >= m_list.size())
        m_selected = 0;
    return m_list[m_selected];
}

// Moves the selection one level forward or back, wrapping at the ends; all offers locked story levels too.
LEVELCONFIGMASTER* LEVELCONFIGMANAGER::Step(int32_t direction, bool all)
{
    RebuildIfNeeded();
    if (m_list.empty())
        return nullptr;
    const int64_t n = int64_t(m_list.size());
    const int64_t from = m_selected < m_list.size() ? int64_t(m_selected) : 0;
    const int32_t unlocked = s_unlockedLevel ? s_unlockedLevel() : 0;
    // One full turn at most: with nothing selectable the selection stays.
    for (int64_t k = 1; k <= n; ++k) {
        const int64_t i = ((from + direction * k) % n + n) % n;
        const int32_t id = m_list[size_t(i)]->GetLevelId();
        // Story levels are offered up to the one the profile has unlocked; the others always.
        if (all || id > kLastStoryLevel || id <= unlocked) {
            m_selected = uint32_t(i);
            break;
        }
    }
    return m_list[m_selected < m_list.size() ? m_selected : 0];
}

LEVELCONFIGMASTER* LEVELCONFIGMANAGER::SelectNextLevel(bool all) { return Step(1, all); }

LEVELCONFIGMASTER* LEVELCONFIGMANAGER::SelectPrevLevel() { return Step(-1, false); }

LEVELCONFIGMASTER* LEVELCONFIGMANAGER::SelectLevelByName(const char* name)
{
    RebuildIfNeeded();
    if (!name)
        return nullptr;
    for (size_t i = 0; i < m_list.size(); ++i)
        if (std::strcmp(m_list[i]->ShortName() ? m_list[i]->ShortName() : "", name) == 0) {
            m_selected = uint32_t(i);
            return m_list[i];
        }
    return nullptr;
}

// Selects the level of the id; the selection is unchanged when none has it.
LEVELCONFIGMASTER* LEVELCONFIGMANAGER::SelectLevelById(int32_t levelId)
{
    RebuildIfNeeded();
    for (size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i]->GetLevelId() == levelId) {
            m_selected = uint32_t(i);
            return m_list[i];
        }
    return nullptr;
}

LEVELCONFIGMASTER* LEVELCONFIGMANAGER::FindLevelByMap(const char* map)
{
    if (!map)
        return nullptr;
    // Hidden levels count here: a map may be loaded that the menu does not offer.
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (auto* level = dynamic_cast<LEVELCONFIGMASTER*>(m); level && std::strcmp(level->GetLevelMap().CStr(), map) == 0)
            return level;
    return nullptr;
}

} // namespace vossik
