// Leaderboard templates and their manager, which makes a board for every template the file
// names.
#include "game/templates/LeaderboardMaster.h"

#include "Resources/system/Resources.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/EngineRunners.h"
#include "game/templates/GameTemplateKeys.h"

#include <cstring>

namespace vossik {

// Describes leaderboards as data and finds them by name. One attribute table ties each key to its
// getter and setter, and CopyFrom passes that same table to the key copy. The manager makes the
// boards and makes sure their class is registered first; Leaderboards reaches that manager through
// the resource registry, and FindBoard then looks up a single board.
const char LEADERBOARDMASTER::kTimeFrameNames[3][kEnumNameField] = {"All Time", "Monthly", ""};
// Indexed by DATATYPE, so the order must follow the enum: 0 is "Score", 1 is "Time".
const char LEADERBOARDMASTER::kDataTypeNames[3][kEnumNameField] = {"Score", "Time", ""};

#define VSK_LEAD_ATT(Name, Code, ...) VSK_ATT(LEADERBOARDMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
// A key added here is also copied by CopyFrom; the empty row has to stay last.
ATTINFO LEADERBOARDMASTER::s_attributes[] = {
    VSK_LEAD_ATT(PageHint, ATT_INT),
    VSK_LEAD_ATT(TimeFrame, ATT_ENUM, 1, LEADERBOARDMASTER::kTimeFrameNames[0]),
    VSK_LEAD_ATT(DataType, ATT_ENUM, 1, LEADERBOARDMASTER::kDataTypeNames[0]),
    VSK_LEAD_ATT(Title, ATT_STRING),
    VSK_LEAD_ATT(LevelId, ATT_INT),
    VSK_LEAD_ATT(XenonId, ATT_INT),
    VSK_LEAD_ATT(PS3Id, ATT_INT),
    ATTINFO{},
};
#undef VSK_LEAD_ATT

CMDINFO LEADERBOARDMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS LEADERBOARDMASTER::s_runner{"LEADERBOARDMASTER", "Leaderboard", &runner::RESOURCEMASTER,
                                        LEADERBOARDMASTER::s_commands, LEADERBOARDMASTER::s_attributes};

bool LEADERBOARDMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<LEADERBOARDMASTER*>(other);
    // The null test comes first so the base never gets a failed cast; if the base refuses, no key
    // is copied.
    if (!source || !RESOURCEMASTER::CopyFrom(source))
        return false;
    CopyTemplateKeys(this, source, s_attributes);
    return true;
}

// A 600-byte title keeps its first 511 bytes and loses 89.
void LEADERBOARDMASTER::SetTitle(const LITESTRING& v)
{
    // The title field holds 512 bytes with its terminator.
    const char* text = v.CStr() ? v.CStr() : "";
    if (std::strlen(text) <= 511) {
        m_title.Assign(text);
        return;
    }
    char cut[512];
    std::memcpy(cut, text, 511);
    // memcpy stopped before the source's terminator, so one is added.
    cut[511] = 0;
    m_title.Assign(cut);
}

// The template class is registered here when it is not yet, whatever order the registrations ran in.
RESOURCEMASTER* LEADERBOARDMANAGER::CreateMaster(const char* name)
{
    EnsureTemplateClass(LEADERBOARDMASTER::s_runner);
    return new LEADERBOARDMASTER(name, this);
}

int32_t LEADERBOARDMANAGER::GetTypeId() const { return EnsureTemplateClass(LEADERBOARDMASTER::s_runner); }

LEADERBOARDMASTER* LEADERBOARDMANAGER::FindBoard(const char* name)
{
    // The cast also turns a master of another class into null.
    return name ? dynamic_cast<LEADERBOARDMASTER*>(FindMaster(name)) : nullptr;
}

LEADERBOARDMANAGER* Leaderboards()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<LEADERBOARDMANAGER*>(registry->FindManager("LEADERBOARD")) : nullptr;
}

} // namespace vossik
