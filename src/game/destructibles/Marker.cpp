// Markers: destructibles the AI aims at, listed in the game while active.
#include "game/destructibles/Marker.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "ai/AIGame.h"
#include "game/common/TemplateKeys.h"

namespace vossik {

// The marker template adds a group, which the AI matches markers by, and a radius in world units.
ATTINFO MARKERMASTER::s_attributes[] = {
    VSK_ATT(MARKERMASTER, "MarkerGroup", ATT_INT, GetMarkerGroup, SetMarkerGroup),
    VSK_ATT(MARKERMASTER, "Radius", ATT_FLOAT, GetRadius, SetRadius),
    ATTINFO{},
};
CMDINFO MARKERMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS MARKERMASTER::s_runner{"MARKERMASTER", "Marker Template", &DESTRUCTIBLEMASTER::s_runner,
                                   MARKERMASTER::s_commands, MARKERMASTER::s_attributes};

bool MARKERMASTER::CopyFrom(CMDBASE* other)
{
    DESTRUCTIBLEMASTER::CopyFrom(other);
    auto* source = dynamic_cast<MARKERMASTER*>(other);
    if (!source)
        return false;
    SetMarkerGroup(source->GetMarkerGroup());
    SetRadius(source->GetRadius());
    return true;
}

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};

// The AI's game object keeps the list of active markers.
IAIGAME* MarkerGame() { return g_AIGame; }
} // namespace

ATTINFO MARKER::s_attributes[] = {
    VSK_ATT(MARKER, "MarkerTemplate", ATT_STRING, GetMarkerTemplate, SetMarkerTemplate),
    ATTINFO{},
};
RUNNERCLASS MARKER::s_runner{"MARKER", "Marker", &DESTRUCTIBLE::s_runner, g_noCommands, MARKER::s_attributes};

// Listed with the AI only while active (see OnActivate and OnDeactivate).
MARKER::MARKER()
{
    actorTypeName = "MARKER";
}

MARKER::~MARKER()
{
    if (IAIGAME* game = MarkerGame())
        game->LeaveMarkerList(this);
}

void MARKER::SetMarkerTemplate(const LITESTRING& name)
{
    markerTemplateName.Assign(name.CStr());
    if (markerTemplateName.Empty())
        return;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("MARKER") : nullptr;
    master = manager ? dynamic_cast<MARKERMASTER*>(manager->GetMaster(markerTemplateName.CStr())) : nullptr;
    if (master)
        SetDestructibleAttributesFromTemplate();
    else
        ERRORLOG::LogError("%s> '%s' COULD NOT SET MARKER TEMPLATE:%s ", "MARKER::SetMarkerTemplate",
                           GetName() ? GetName() : "", markerTemplateName.CStr());
}

int32_t MARKER::GetMarkerGroup() const
{
    auto* marker = dynamic_cast<MARKERMASTER*>(master);
    return marker ? marker->GetMarkerGroup() : 0;
}

// Copies the marker template's name after the destructible's attributes, applying it to the copy.
bool MARKER::CopyFrom(CMDBASE* source)
{
    const bool copied = DESTRUCTIBLE::CopyFrom(source);
    auto* other = dynamic_cast<MARKER*>(source);
    if (other && other != this)
        SetMarkerTemplate(other->GetMarkerTemplate());
    return copied;
}

void MARKER::OnActivate()
{
    // Listed before the base's activation scripts run, so that they find the marker among the game's.
    if (IAIGAME* game = MarkerGame())
        game->JoinMarkerList(this);
    DESTRUCTIBLE::OnActivate();
}

// Leaves the list before the base's deactivation, the reverse of OnActivate.
void MARKER::OnDeactivate()
{
    if (IAIGAME* game = MarkerGame())
        game->LeaveMarkerList(this);
    DESTRUCTIBLE::OnDeactivate();
}

} // namespace vossik
