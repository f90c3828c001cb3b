// The game's render pass: the aura keys on top of the engine's pass.
#include "game/look/RenderPassBC.h"

#include "game/play/GameLeastClasses.h"

namespace vossik {

// Publishes the two aura switches as named boolean attributes, answers type queries from one class
// id, and copies the switches through the same accessors the table names; the empty entry closes
// the table.
ATTINFO RENDERPASSBC::s_attributes[] = {
    VSK_ATT(RENDERPASSBC, "AuraPass", ATT_BOOL, GetAuraPass, SetAuraPass),
    VSK_ATT(RENDERPASSBC, "AuraProcessing", ATT_BOOL, GetAuraProcessing, SetAuraProcessing),
    ATTINFO{},
};

int32_t RENDERPASSBC::GetTypeId() const { return leastclass::RENDERPASSBC.id; }
int32_t RENDERPASSBC::GetParentTypeId() const { return RunnerParentId(leastclass::RENDERPASSBC.id); }
const char* RENDERPASSBC::GetTypeName() const { return RunnerTypeName(leastclass::RENDERPASSBC.id); }

bool RENDERPASSBC::CopyFrom(CMDBASE* source)
{
    if (!RENDERPASSDX9::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<RENDERPASSBC*>(source);
    if (!other)
        return false;
    // Virtual setters, so an override sees the copied values; each changes only its own bit: flags
    // 1 copied over 2 give 3 here, then 1 after the next call.
    SetAuraPass(other->GetAuraPass());
    SetAuraProcessing(other->GetAuraProcessing());
    return true;
}

} // namespace vossik
