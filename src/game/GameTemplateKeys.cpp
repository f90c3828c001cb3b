// The game's template kinds by tag, and the copy of a template's keys that every game template's
// CopyFrom uses.
#include "game/GameTemplateKeys.h"

#include "core/CmdBase.h"
#include "core/SResult.h"
#include "game/AITemplates.h"
#include "game/GameConfig.h"
#include "game/GameTemplates.h"
#include "game/LeaderboardMaster.h"
#include "game/LevelConfig.h"
#include "game/NavMeshConfig.h"
#include "game/cinematic/PicturePageMaster.h"
#include "game/weapons/AmmoMaster.h"
#include "game/weapons/DebuffMaster.h"
#include "game/destructibles/DestructibleMaster.h"
#include "game/destructibles/DoorMaster.h"
#include "game/characters/FighterMaster.h"
#include "game/weapons/FusionBeam.h"
#include "game/weapons/FusionSnare.h"
#include "game/destructibles/Marker.h"
#include "game/level/Platform.h"
#include "game/characters/PowerUpMaster.h"
#include "game/spirits/SpiritMaster.h"
#include "game/spirits/SpiritTrapMaster.h"
#include "game/vehicles/VehicleMaster.h"
#include "game/weapons/WeaponMaster.h"

#include <cstring>

namespace vossik {

// Walks the table up to its ATT_END row and moves each value through GetAttribute and
// SetAttribute, not as raw memory. The table must have that closing row or the walk runs past its
// end, and both objects must understand its rows.
void CopyTemplateKeys(CMDBASE* target, CMDBASE* source, const ATTINFO* table, ELEMENTCOUNT elements)
{
    for (const ATTINFO* row = table; row->type != ATT_END; ++row) {
        // A single-valued row copies one element, while an array row asks the callback how many
        // the source has. Without a callback the length is unknown and the array row is skipped.
        const uint32_t n = row->count <= 1 ? 1u : (elements ? elements(source, *row) : 0u);
        // The row's own count caps the callback's answer: with a count of 50, an answer of 3
        // copies elements 0 to 2, and an answer of 60 stops after element 49. Target elements
        // beyond the copied ones are not cleared here.
        for (uint32_t i = 0; i < n && i < uint32_t(row->count); ++i) {
            // A fresh result for each element, so no value carries over from the one before.
            SRESULT value;
            source->GetAttribute(value, *row, int32_t(i));
            target->SetAttribute(*row, value, int32_t(i));
        }
    }
}

namespace {
struct GAMETEMPLATEKIND {
    const char* typeName;
    KINDFACTORY factory;
};

// Most kinds share one manager template; NAVMESHCONFIG and PICTUREPAGE name factories of their
// own. The tags are unique, so row order does not matter to the lookup; if a tag were repeated,
// the earlier row would win.
const GAMETEMPLATEKIND kGameTemplateKinds[] = {
    {"GAMECONFIG", &CreateGameTemplateManager<GAMECONFIGMANAGER>},
    {"LEVELCONFIG", &CreateGameTemplateManager<LEVELCONFIGMANAGER>},
    {"COMIC", &CreateGameTemplateManager<COMICMANAGER>},
    {"DAMAGE", &CreateGameTemplateManager<DAMAGEMANAGER>},
    {"FXCONFIG", &CreateGameTemplateManager<FXCONFIGMANAGER>},
    {"INTERACTION", &CreateGameTemplateManager<INTERACTIONMANAGER>},
    {"SQUADCONFIG", &CreateGameTemplateManager<SQUADCONFIGMANAGER>},
    {"WORKTASK", &CreateGameTemplateManager<WORKTASKMANAGER>},
    {"NAVMESHCONFIG", &CreateNavMeshConfigManager},
    {"OBSTACLEAVOIDANCEQUERY", &CreateGameTemplateManager<OBSTACLEAVOIDANCEQUERYMANAGER>},
    {"DESTRUCTIBLE", &CreateGameTemplateManager<DESTRUCTIBLEMANAGER>},
    {"VEHICLE", &CreateGameTemplateManager<VEHICLEMANAGER>},
    {"DOOR", &CreateGameTemplateManager<DOORMANAGER>},
    {"SPIRIT", &CreateGameTemplateManager<SPIRITMANAGER>},
    {"FIGHTER", &CreateGameTemplateManager<FIGHTERMANAGER>},
    {"PLATFORM", &CreateGameTemplateManager<PLATFORMMANAGER>},
    {"MARKER", &CreateGameTemplateManager<MARKERMANAGER>},
    {"PICTUREPAGE", &CreatePicturePageManager},
    {"AMMO", &CreateGameTemplateManager<AMMOMANAGER>},
    {"POWERUP", &CreateGameTemplateManager<POWERUPMANAGER>},
    {"DEBUFF", &CreateGameTemplateManager<DEBUFFMANAGER>},
    {"WEAPON", &CreateGameTemplateManager<WEAPONMANAGER>},
    {"FUSIONBEAM", &CreateGameTemplateManager<FUSIONBEAMMANAGER>},
    {"FUSIONSNARE", &CreateGameTemplateManager<FUSIONSNAREMANAGER>},
    {"LEADERBOARD", &CreateGameTemplateManager<LEADERBOARDMANAGER>},
    {"SPIRITTRAP", &CreateGameTemplateManager<SPIRITTRAPMANAGER>},
};
} // namespace

// Hands back the factory without calling it, so the caller decides when a manager is made. "DOOR"
// finds its row, while "Door" or a null name gives null, which must be checked before the call.
KINDFACTORY GameTemplateKindFactory(const char* typeName)
{
    if (!typeName)
        return nullptr;
    for (const GAMETEMPLATEKIND& kind : kGameTemplateKinds)
        if (std::strcmp(kind.typeName, typeName) == 0)
            return kind.factory;
    return nullptr;
}

} // namespace vossik
