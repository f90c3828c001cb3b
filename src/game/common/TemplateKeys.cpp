// The copy of a template's keys that every game template's CopyFrom uses.
#include "game/common/TemplateKeys.h"

#include "core/objects/CmdBase.h"
#include "core/objects/SResult.h"

namespace vossik {

void CopyTemplateKeys(CMDBASE* target, CMDBASE* source, const ATTINFO* table, ELEMENTCOUNT elements)
{
    for (const ATTINFO* row = table; row->type != ATT_END; ++row) {
        const uint32_t n = row->count <= 1 ? 1u : (elements ? elements(source, *row) : 0u);
        for (uint32_t i = 0; i < n && i < uint32_t(row->count); ++i) {
            SRESULT value;
            source->GetAttribute(value, *row, int32_t(i));
            target->SetAttribute(*row, value, int32_t(i));
        }
    }
}

} // namespace vossik
