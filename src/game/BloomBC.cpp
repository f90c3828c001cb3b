/*
 * Publishes a bloom callback's two filter modes and aura level to scripts by name, through the
 * class's getters and setters, and copies them between instances; type queries are answered from
 * the runner registry.
 */
#include "game/BloomBC.h"

#include "core/RunnerRegistry.h"
#include "game/GameLeastClasses.h"

namespace vossik {

// A mode is the index of its name here, so the default mode 3 reads as "trilineal".
const char BLOOMBC::kFilterNames[6][kEnumNameField] = {"none", "lineal", "bilineal", "trilineal", "anisotropic", ""};

ATTINFO BLOOMBC::s_attributes[] = {
    VSK_ATT(BLOOMBC, "FinalComposeSceneFiltering", ATT_ENUM, GetFinalComposeSceneFiltering,
            SetFinalComposeSceneFiltering, 1, kFilterNames[0]),
    VSK_ATT(BLOOMBC, "FinalComposeBrightFiltering", ATT_ENUM, GetFinalComposeBrightFiltering,
            SetFinalComposeBrightFiltering, 1, kFilterNames[0]),
    VSK_ATT(BLOOMBC, "AuraLevel", ATT_INT, GetAuraLevel, SetAuraLevel),
    ATTINFO{},
};

int32_t BLOOMBC::GetTypeId() const { return leastclass::BLOOMBC.id; }
int32_t BLOOMBC::GetParentTypeId() const { return RunnerParentId(leastclass::BLOOMBC.id); }
const char* BLOOMBC::GetTypeName() const { return RunnerTypeName(leastclass::BLOOMBC.id); }

bool BLOOMBC::CopyFrom(CMDBASE* source)
{
    // A null source or one of another type fails the cast, and nothing has been changed by then.
    auto* other = dynamic_cast<BLOOMBC*>(source);
    if (!other)
        return false;
    SetFinalComposeSceneFiltering(other->GetFinalComposeSceneFiltering());
    SetFinalComposeBrightFiltering(other->GetFinalComposeBrightFiltering());
    SetAuraLevel(other->GetAuraLevel());
    return true;
}

} // namespace vossik
