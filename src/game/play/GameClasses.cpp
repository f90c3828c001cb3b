// The game's class table, parents before children, and the actor types it hands to the
// engine's registration at start-up.
#include "game/play/GameClasses.h"

#include "game/common/GameClassType.h"

#include "ai/NavMesh.h"
#include "ai/Squad.h"
#include "ai/bt/BTLeaf.h"
#include "ai/bt/BTLeastLeaves.h"
#include "ai/bt/BTTemplates.h"
#include "ai/bt/Blackboard.h"
#include "animation/AnimationMaster.h"
#include "animation/AttackMaster.h"
#include "animation/CameraAnimationMaster.h"
#include "animation/CollisionQueryMaster.h"
#include "animation/RagdollMaster.h"
#include "game/common/AITemplates.h"
#include "game/play/Game.h"
#include "game/common/GameConfig.h"
#include "game/play/GameLeastClasses.h"
#include "game/common/GameTemplates.h"
#include "game/front/KernelCommandsXA.h"
#include "game/templates/LeaderboardMaster.h"
#include "game/templates/LevelConfig.h"
#include "game/templates/NavMeshConfig.h"
#include "game/play/PrecacheXA.h"
#include "game/play/Room.h"
#include "game/look/ShaderBCMaster.h"
#include "game/front/Zider.h"
#include "game/cameras/BlurTarget.h"
#include "game/cameras/CameraHolder.h"
#include "game/cameras/CameraLimit.h"
#include "game/cameras/CameraOverride.h"
#include "game/cameras/GraphCamera.h"
#include "game/cameras/ShooterCamera.h"
#include "game/characters/Fighter.h"
#include "game/characters/FighterMaster.h"
#include "game/characters/PowerUp.h"
#include "game/characters/Shooter.h"
#include "game/cinematic/PicturePageMaster.h"
#include "game/destructibles/Destructible.h"
#include "game/destructibles/DestructibleMaster.h"
#include "game/destructibles/Door.h"
#include "game/destructibles/DoorMaster.h"
#include "game/destructibles/Marker.h"
#include "game/level/AreaLight.h"
#include "game/level/FogOfWar.h"
#include "game/level/GraphPatrol.h"
#include "game/level/Level.h"
#include "game/level/Platform.h"
#include "game/level/Rail.h"
#include "game/level/ShadowVolume.h"
#include "game/level/SpawnerRange.h"
#include "game/level/TriggerSync.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritHorde.h"
#include "game/spirits/SpiritMaster.h"
#include "game/spirits/SpiritTrap.h"
#include "game/spirits/SpiritTrapMaster.h"
#include "game/vehicles/Vehicle.h"
#include "game/vehicles/VehicleMaster.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/AmmoMaster.h"
#include "game/weapons/DebuffMaster.h"
#include "game/weapons/FusionBeam.h"
#include "game/weapons/FusionSnare.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"

#include <cstring>

namespace vossik {

namespace {

// Parents before children: masters before actors, DESTRUCTIBLE before SHOOTER before FIGHTER.
RUNNERCLASS* g_gameClasses[kGameClassCount] = {
    // The game's kernel commands, interface and game, then the stand-in classes of the net
    // manager and the two render passes.
    &KERNELCOMMANDSXA::s_runner,
    &ZIDER::s_runner,
    &VERURE::s_runner,
    &leastclass::NETMANXA,
    &leastclass::BLOOMBC,
    &leastclass::RENDERPASSBC,
    // The templates: what level and resource files name with a kind and a short name.
    &INTERACTIONMASTER::s_runner,
    &DESTRUCTIBLEMASTER::s_runner,
    &SHOOTERMASTER::s_runner,
    &FIGHTERMASTER::s_runner,
    &SPIRITMASTER::s_runner,
    &VEHICLEMASTER::s_runner,
    &PLATFORMMASTER::s_runner,
    &DOORMASTER::s_runner,
    &MARKERMASTER::s_runner,
    &WEAPONMASTER::s_runner,
    &ANIMATIONMASTER::s_runner,
    &POWERUPMASTER::s_runner,
    &AMMOMASTER::s_runner,
    &DAMAGEMASTER::s_runner,
    &DEBUFFMASTER::s_runner,
    &SPIRITTRAPMASTER::s_runner,
    &LEVELCONFIGMASTER::s_runner,
    &RAGDOLLMASTER::s_runner,
    &WORKTASKMASTER::s_runner,
    &FXCONFIGMASTER::s_runner,
    &GAMECONFIGMASTER::s_runner,
    &ATTACKMASTER::s_runner,
    &COMICMASTER::s_runner,
    &PICTUREPAGEMASTER::s_runner,
    &COMBOMASTER::s_runner,
    &CAMERAANIMATIONMASTER::s_runner,
    &SQUADCONFIGMASTER::s_runner,
    &NAVMESHCONFIGMASTER::s_runner,
    &OBSTACLEAVOIDANCEQUERYMASTER::s_runner,
    &COLLISIONQUERYMASTER::s_runner,
    &FUSIONBEAMMASTER::s_runner,
    &FUSIONSNAREMASTER::s_runner,
    &SHADERBCMASTER::s_runner,
    // The behaviour tree's composite and decorator nodes.
    &BTNODEMASTER::s_runner,
    &BTCOMPOSITENODEMASTER::s_runner,
    &BTSEQUENCENODEMASTER::s_runner,
    &BTSELECTORNODEMASTER::s_runner,
    &BTPARALLELNODEMASTER::s_runner,
    &BTDECORATORNODEMASTER::s_runner,
    &BTTIMERNODEMASTER::s_runner,
    &BTLOOPNODEMASTER::s_runner,
    &BTNEGATENODEMASTER::s_runner,
    &BTRETURNNODEMASTER::s_runner,
    &BTLOOKUPNODEMASTER::s_runner,
    &BTCONDITIONNODEMASTER::s_runner,
    // The 31 leaves, filled from the catalogue at registration.
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // The tree itself, the leaderboards, the blackboard and the precache lists.
    &BEHAVIORTREEMASTER::s_runner,
    &LEADERBOARDMASTER::s_runner,
    &BLACKBOARD::s_runner,
    &PRECACHEXA::s_runner,
    // The actor kinds, in the order of kGameActorTypes below.
    &HIDE::s_runner,
    &SHOOTERCAMERA::s_runner,
    &PLATFORM::s_runner,
    &DESTRUCTIBLE::s_runner,
    &LEVEL::s_runner,
    &TRIGGERSYNC::s_runner,
    &POWERUP::s_runner,
    &AALIGHT::s_runner,
    &SHOOTER::s_runner,
    &FIGHTER::s_runner,
    &SPIRIT::s_runner,
    &WEAPON::s_runner,
    &VEHICLE::s_runner,
    &DOOR::s_runner,
    &MARKER::s_runner,
    &ROOM::s_runner,
    &SPIRITHORDE::s_runner,
    &SPAWNERRANGE::s_runner,
    &SPAWNERBULLYING::s_runner,
    &AMMO::s_runner,
    &SPIRITTRAP::s_runner,
    &FOGOFWAR::s_runner,
    &CAMERAHOLDER::s_runner,
    &RAIL::s_runner,
    &CAMERAOVERRIDE::s_runner,
    &STARTPOS::s_runner,
    &GRAPHPATROL::s_runner,
    &GRAPHCAMERA::s_runner,
    &CAMERALIMIT::s_runner,
    &ENEMYSQUAD::s_runner,
    &BLURTARGET::s_runner,
    nullptr, // NAVMESH: its area's entry
    &SHADOWVOLUME::s_runner,
};

// Where the leaves and the navigation mesh's entry stand in the table above.
constexpr int kFirstLeaf = 51;
constexpr int kNavMeshPosition = 117;

// The leaves in list order; a built leaf replaces its least entry.
RUNNERCLASS* const kLeastLeaves[kBTLeafCount] = {
    nullptr, nullptr, nullptr, nullptr, nullptr,
    &leastclass::BTACTION_TRAILSMASTER, &leastclass::BTACTION_BUFFMASTER, &leastclass::BTACTION_DEBUFFMASTER,
    &leastclass::BTACTION_SPLITMASTER, &leastclass::BTACTION_ABSORBMASTER, nullptr,
    &leastclass::BTACTION_RUN_SCRIPTMASTER, nullptr, nullptr, nullptr, &leastclass::BTACTION_ATTACKMASTER,
    nullptr, nullptr, nullptr, &leastclass::BTACTION_SPAWN_SPIRITMASTER, nullptr,
    &leastclass::BTCONDITION_IS_BUFF_ONMASTER, &leastclass::BTCONDITION_HEALTH_LESS_THANMASTER, nullptr, nullptr,
    &leastclass::BTCONDITION_RANDOMBOOLMASTER, &leastclass::BTCONDITION_CHANGEPHASEMASTER,
    &leastclass::BTCONDITION_JUSTHITMASTER, &leastclass::BTCONDITION_EVAL_SCRIPTMASTER, nullptr, nullptr,
};

// Puts the AI area's built leaves, or the stand-ins for those it lacks, and the navigation mesh's
// class into their places in the table.
void FillAreaEntries()
{
    // Filled on every use: the AI area may register its leaf classes after this table was first read.
    for (int i = 0; i < kBTLeafCount; ++i) {
        RUNNERCLASS* built = g_BTLeafCatalogue[i].cls;
        g_gameClasses[kFirstLeaf + i] = built ? built : kLeastLeaves[i];
    }
    g_gameClasses[kNavMeshPosition] = &NavMeshRunnerClass();
}

// The factory and index setter each actor kind's row points at.
template <class T> ACTOR* Make() { return new T(); }
template <class T> void SetIndex(int32_t index) { T::s_actorTypeIndex = index; }

// Placeable 0: made only by game code (player cameras, characters, projectiles, the trap).
const GAMEACTORTYPE kGameActorTypes[kGameActorTypeCount] = {
    {&HIDE::s_runner, &Make<HIDE>, true, &SetIndex<HIDE>},
    {&SHOOTERCAMERA::s_runner, &Make<SHOOTERCAMERA>, false, &SetIndex<SHOOTERCAMERA>},
    {&PLATFORM::s_runner, &Make<PLATFORM>, true, &SetIndex<PLATFORM>},
    {&DESTRUCTIBLE::s_runner, &Make<DESTRUCTIBLE>, true, &SetIndex<DESTRUCTIBLE>},
    {&LEVEL::s_runner, &Make<LEVEL>, true, &SetIndex<LEVEL>},
    {&TRIGGERSYNC::s_runner, &Make<TRIGGERSYNC>, true, &SetIndex<TRIGGERSYNC>},
    {&POWERUP::s_runner, &Make<POWERUP>, true, &SetIndex<POWERUP>},
    {&AALIGHT::s_runner, &Make<AALIGHT>, true, &SetIndex<AALIGHT>},
    {&SHOOTER::s_runner, &Make<SHOOTER>, false, &SHOOTER::SetRegisteredTypeIndex},
    {&FIGHTER::s_runner, &Make<FIGHTER>, true, &FIGHTER::SetRegisteredTypeIndex},
    {&SPIRIT::s_runner, &Make<SPIRIT>, true, &SetIndex<SPIRIT>},
    {&WEAPON::s_runner, &Make<WEAPON>, true, &SetIndex<WEAPON>},
    {&VEHICLE::s_runner, &Make<VEHICLE>, true, &SetIndex<VEHICLE>},
    {&DOOR::s_runner, &Make<DOOR>, true, &SetIndex<DOOR>},
    {&MARKER::s_runner, &Make<MARKER>, true, &SetIndex<MARKER>},
    {&ROOM::s_runner, &Make<ROOM>, true, &SetIndex<ROOM>},
    {&SPIRITHORDE::s_runner, &Make<SPIRITHORDE>, true, &SetIndex<SPIRITHORDE>},
    {&SPAWNERRANGE::s_runner, &Make<SPAWNERRANGE>, true, &SetIndex<SPAWNERRANGE>},
    {&SPAWNERBULLYING::s_runner, &Make<SPAWNERBULLYING>, true, &SetIndex<SPAWNERBULLYING>},
    {&AMMO::s_runner, &Make<AMMO>, false, &SetIndex<AMMO>},
    {&SPIRITTRAP::s_runner, &Make<SPIRITTRAP>, false, &SetIndex<SPIRITTRAP>},
    {&FOGOFWAR::s_runner, &Make<FOGOFWAR>, true, &SetIndex<FOGOFWAR>},
    {&CAMERAHOLDER::s_runner, &Make<CAMERAHOLDER>, true, &SetIndex<CAMERAHOLDER>},
    {&RAIL::s_runner, &Make<RAIL>, true, &SetIndex<RAIL>},
    {&CAMERAOVERRIDE::s_runner, &Make<CAMERAOVERRIDE>, true, &SetIndex<CAMERAOVERRIDE>},
    {&STARTPOS::s_runner, &Make<STARTPOS>, true, &SetIndex<STARTPOS>},
    {&GRAPHPATROL::s_runner, &Make<GRAPHPATROL>, true, &SetIndex<GRAPHPATROL>},
    {&GRAPHCAMERA::s_runner, &Make<GRAPHCAMERA>, true, &SetIndex<GRAPHCAMERA>},
    {&CAMERALIMIT::s_runner, &Make<CAMERALIMIT>, true, &SetIndex<CAMERALIMIT>},
    {&ENEMYSQUAD::s_runner, &Make<ENEMYSQUAD>, true, &SetIndex<ENEMYSQUAD>},
    {&BLURTARGET::s_runner, &Make<BLURTARGET>, true, &SetIndex<BLURTARGET>},
    {nullptr, &Make<NAVMESH>, true, &SetIndex<NAVMESH>}, // its area's class entry
    {&SHADOWVOLUME::s_runner, &Make<SHADOWVOLUME>, true, &SetIndex<SHADOWVOLUME>},
};

} // namespace

RUNNERCLASS* GameClassEntry(int32_t position)
{
    if (position < 0 || position >= kGameClassCount)
        return nullptr;
    FillAreaEntries();
    return g_gameClasses[position];
}

bool HandInGameClass(RUNNERCLASS& cls)
{
    FillAreaEntries();
    // A class handed in replaces the table's entry of the same name, keeping its place.
    for (RUNNERCLASS*& entry : g_gameClasses)
        if (entry && std::strcmp(entry->typeName, cls.typeName) == 0) {
            entry = &cls;
            return true;
        }
    return false;
}

void RegisterGameClasses()
{
    FillAreaEntries();
    for (RUNNERCLASS* cls : g_gameClasses)
        RegisterRunner(*cls);
    // What the area registrations add besides their classes: the factories of the node templates
    // that were stored and the blackboard's handle type (process-wide, taken once).
    const RUNNERCLASS* const kNodes[] = {&BTSEQUENCENODEMASTER::s_runner, &BTSELECTORNODEMASTER::s_runner,
                                         &BTPARALLELNODEMASTER::s_runner, &BTTIMERNODEMASTER::s_runner,
                                         &BTLOOPNODEMASTER::s_runner,     &BTNEGATENODEMASTER::s_runner,
                                         &BTRETURNNODEMASTER::s_runner,   &BTLOOKUPNODEMASTER::s_runner};
    bool nodesHeld = true;
    for (const RUNNERCLASS* node : kNodes)
        nodesHeld = nodesHeld && RunnerHolds(*node);
    if (nodesHeld)
        RegisterNodeFactories();
    for (const BTLEAFROW& row : g_BTLeafCatalogue)
        if (row.cls && row.factory && RunnerHolds(*row.cls))
            CMDBASE::RegisterObjectFactory(row.cls->id, row.factory);
    if (BLACKBOARD::SafeIdType() == 0)
        BLACKBOARD::RegisterSafeIdType();
}

const GAMEACTORTYPE* GameActorTypeEntry(int32_t position)
{
    return position >= 0 && position < kGameActorTypeCount ? &kGameActorTypes[position] : nullptr;
}

int32_t RegisterGameActorTypes()
{
    // Each kind learns the index it was registered under, the one scenes create it by.
    for (const GAMEACTORTYPE& type : kGameActorTypes) {
        const RUNNERCLASS& cls = type.cls ? *type.cls : NavMeshRunnerClass();
        int32_t index = -1;
        if (g_ActorTypes.Register(cls, type.factory, type.placeable, &index) >= 0)
            type.setIndex(index);
    }
    return g_ActorTypes.count;
}

} // namespace vossik
