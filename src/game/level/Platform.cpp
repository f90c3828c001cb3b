// Platforms: actors characters stand on, in the quadtree for floor probes, and a script command
// that asks for a navigation-mesh update.
#include "game/level/Platform.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/QuadTree.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/common/GamePlay.h"
#include "game/common/TemplateKeys.h"

namespace vossik {

// A static platform is baked into the navigation mesh; a dynamic one is an obstacle that may move.
const char kPlatformTypeNames[3][kEnumNameField] = {"STATIC", "DYNAMIC", ""};

ATTINFO PLATFORMMASTER::s_attributes[] = {
    VSK_ATT(PLATFORMMASTER, "MyType", ATT_ENUM, GetMyType, SetMyType, 1, kPlatformTypeNames[0]),
    VSK_ATT(PLATFORMMASTER, "UseForFloor", ATT_BOOL, GetUseForFloor, SetUseForFloor),
    ATTINFO{},
};
CMDINFO PLATFORMMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS PLATFORMMASTER::s_runner{"PLATFORMMASTER", "Platform Template", &runner::ACTORRESOURCESMASTER,
                                     PLATFORMMASTER::s_commands, PLATFORMMASTER::s_attributes};

// Copies the type and floor flag after the resources template's keys.
bool PLATFORMMASTER::CopyFrom(CMDBASE* other)
{
    ACTORRESOURCESMASTER::CopyFrom(other);
    auto* source = dynamic_cast<PLATFORMMASTER*>(other);
    if (!source)
        return false;
    SetMyType(source->GetMyType());
    SetUseForFloor(source->GetUseForFloor());
    return true;
}

ATTINFO PLATFORM::s_attributes[] = {
    VSK_ATT(PLATFORM, "PlatformTemplate", ATT_STRING, GetPlatformTemplate, SetPlatformTemplate),
    VSK_ATT(PLATFORM, "MyType", ATT_ENUM, GetMyType, SetMyType, 1, kPlatformTypeNames[0]),
    VSK_ATT(PLATFORM, "UseForFloor", ATT_BOOL, GetUseForFloor, SetUseForFloor),
    ATTINFO{},
};
CMDINFO PLATFORM::s_commands[] = {
    ::vossik::CMDINFO{"RequestNavmeshUpdate", 0, 0, 0, &CmdThunk<PLATFORM, &PLATFORM::CmdRequestNavmeshUpdate>},
    CMDINFO{},
};
RUNNERCLASS PLATFORM::s_runner{"PLATFORM", "Platform", &runner::ACTOR, PLATFORM::s_commands, PLATFORM::s_attributes};

PLATFORM::PLATFORM()
{
    actorTypeName = "PLATFORM";
    // A platform is collision mesh, and floor unless its template says otherwise.
    SetFlag(kActorFloor, true);
    SetFlag(kActorCollisionMesh, true);
    quadEntry.actor = this;
}

PLATFORM::~PLATFORM()
{
    LeaveQuadTree();
}

// Safe to call twice (deactivated, then deleted): the second call finds no node.
void PLATFORM::LeaveQuadTree()
{
    if (quadEntry.node)
        QUADTREE::RemoveEntry(&quadEntry, quadEntry.node);
    quadEntry.node = nullptr;
    quadEntry.next = quadEntry.prev = nullptr;
    quadEntry.ClearColliders();
    quadEntry.mesh = nullptr;
}

void PLATFORM::SetPlatformTemplate(const LITESTRING& name)
{
    platformTemplateName.Assign(name.CStr());
    if (platformTemplateName.Empty()) {
        master = nullptr;
        return;
    }
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("PLATFORM") : nullptr;
    master = manager ? dynamic_cast<PLATFORMMASTER*>(manager->GetMaster(platformTemplateName.CStr())) : nullptr;
    if (!master) {
        ERRORLOG::LogError("%s> '%s' COULD NOT SET PLATFORM TEMPLATE:%s ", "PLATFORM::SetPlatformTemplate",
                           GetName() ? GetName() : "", platformTemplateName.CStr());
        return;
    }
    SetActorResourcesTemplate(master);
    // The corners are taken whatever the box mode; the actor's setters take them only in Manually mode.
    if (boundingBoxMode == BOXMODE_MANUALLY) {
        SetBoundingBoxMin(master->GetBoundingBoxMin());
        SetBoundingBoxMax(master->GetBoundingBoxMax());
    } else {
        boxMin = master->GetBoundingBoxMin();
        boxMax = master->GetBoundingBoxMax();
    }
    SetMyType(master->GetMyType());
    SetUseForFloor(master->GetUseForFloor());
}

void PLATFORM::SetMyType(int32_t v)
{
    // The type picks the physics template; other types keep the one they have.
    if (v == PLATFORM_STATIC)
        SetPhysicMaster(LITESTRING("platforms/static"));
    else if (v == PLATFORM_DYNAMIC)
        SetPhysicMaster(LITESTRING("platforms/dynamic"));
    myType = v;
}

// Whether characters may stand on it: the floor probes find only platforms flagged as floor.
void PLATFORM::SetUseForFloor(bool on)
{
    SetFlag(kActorFloor, on);
}

bool PLATFORM::RequestNavmeshUpdate()
{
    // A static platform is baked into the mesh: there is nothing to update.
    if (myType == PLATFORM_STATIC)
        return false;
    quadEntry.UpdateNavmeshObstacles();
    return true;
}

void PLATFORM::CmdRequestNavmeshUpdate(SRESULT& result, const CMDARGS&)
{
    result.SetBool(RequestNavmeshUpdate());
}

void PLATFORM::OnCreate()
{
    ACTOR::OnCreate();
    // A template named before its manager had loaded is looked up again now.
    if (!master)
        SetPlatformTemplate(platformTemplateName);
    // Active from the level's start until told otherwise.
    SetActivation(ACTIVATION_ONSTART);
    SetDeactivation(DEACTIVATION_MANUALLY);
}

void PLATFORM::OnActivate()
{
    ACTOR::OnActivate();
    if (!active)
        return;
    // Without a game object (tools, tests) the colliders are collected all the same: physics and
    // floor probes need them.
    if (IGAMEPLAY* game = GamePlay())
        game->AddToQuadTree(quadEntry); // collects the colliders too
    else
        quadEntry.CollectColliders();
    // A platform with a collider takes part in physics.
    SetMyType(myType);
    for (int32_t slot = 0; slot < kMaxResourceSlots; ++slot)
        if (dynamic_cast<CPRIMITIVE3RESOURCE*>(GetSlotResource(slot))) {
            SetPhysic(true);
            break;
        }
}

// An inactive platform is no floor and no obstacle.
void PLATFORM::OnDeactivate()
{
    LeaveQuadTree();
    ACTOR::OnDeactivate();
}

// A resource change gathers the colliders again while the platform is active.
void PLATFORM::SetResources(int32_t slot, const LITESTRING& text)
{
    ACTOR::SetResources(slot, text);
    if (active)
        quadEntry.CollectColliders();
}

bool PLATFORM::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    auto* other = dynamic_cast<PLATFORM*>(source);
    if (!other || other == this)
        return copied;
    SetPlatformTemplate(other->GetPlatformTemplate());
    SetMyType(other->GetMyType());
    SetUseForFloor(other->GetUseForFloor());
    return true;
}

} // namespace vossik
