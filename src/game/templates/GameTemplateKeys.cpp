// The game's template kinds by tag.
#include "game/templates/GameTemplateKeys.h"

#include "game/common/AITemplates.h"
#include "game/common/GameConfig.h"
#include "game/common/GameTemplates.h"
#include "game/templates/LeaderboardMaster.h"
#include "game/templates/LevelConfig.h"
#include "game/templates/NavMeshConfig.h"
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

// A template kind the game makes its own manager for, and the factory that makes it.
namespace {
// Turns a template kind's name into the function that makes its manager. A constant table pairs
// each name with a factory; most rows instantiate CreateGameTemplateManager, while NAVMESHCONFIG
// and PICTUREPAGE use creators of their own. GameTemplateKindFactory searches that table and hands
// back the function pointer without calling it, so a lookup constructs nothing. Nothing here
// changes after initialisation, so lookups do not depend on earlier ones.
struct GAMETEMPLATEKIND {
    // Must not be null in any row, because the lookup passes it straight to strcmp.
    const char* typeName;
    KINDFACTORY factory;
};

// By kind name: the manager each kind's template file is read into.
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

// Scans the table from the top and returns the first row whose whole name matches, with case.
// "SPIRITTRAP" therefore passes over the "SPIRIT" row and matches its own; a second row with the
// same name would never be reached.
KINDFACTORY GameTemplateKindFactory(const char* typeName)
{
    // strcmp needs a real string, so a null name is answered before the scan.
    if (!typeName)
        return nullptr;
    for (const GAMETEMPLATEKIND& kind : kGameTemplateKinds)
        if (std::strcmp(kind.typeName, typeName) == 0)
            return kind.factory;
    // Null tells the caller the kind is not in this table; it has to be tested before the result
    // is called.
    return nullptr;
}

} // namespace vossik
