// The catalogue of behaviour-tree leaf classes: registration, creation by name and the leaves'
// shared reporting and attribute copies.
#include "ai/bt/BTLeaf.h"

#include "ai/bt/CombatLeaves.h"
#include "ai/bt/MarkerLeaves.h"
#include "ai/bt/MoveLeaves.h"
#include "ai/bt/SpiritLeaves.h"
#include "ai/bt/TargetLeaves.h"
#include "core/objects/SResult.h"

#include <cstring>

namespace vossik {

namespace {
// Joins each leaf class of the catalogue to a class id and to a function that creates its template
// object, and holds the helpers that work from such an id. RegisterLeafClasses walks the table and
// hands each row to RegisterLeafClass, which gets the id and files the row's MakeLeaf instance
// under it. The remaining functions serve BTLEAFMASTER in the header: CreateNode reports an
// unsuitable owner through ReportLeafOwner, and CopyFrom passes its own rows to CopyOwnAttributes.
// Both rely on the object's type id being the one under which the class was registered.
template <class T>
CMDBASE* MakeLeaf()
{
    // Each instantiation has the same plain signature, so a catalogue row can store its address as
    // a factory. The object comes from a bare new, and nothing here keeps a pointer to it.
    return new T();
}
} // namespace

// Rows are filled in place as the leaves are built.
BTLEAFROW g_BTLeafCatalogue[kBTLeafCount] = {
    {"BTACTION_RELEASE_TARGETMASTER", "Action: Release Target", true, &BTACTION_RELEASE_TARGETMASTER::s_runner, &MakeLeaf<BTACTION_RELEASE_TARGETMASTER>},
    {"BTACTION_PICK_TARGETMASTER", "Action: Pick Target", true, &BTACTION_PICK_TARGETMASTER::s_runner, &MakeLeaf<BTACTION_PICK_TARGETMASTER>},
    {"BTACTION_FACETARGETMASTER", "Action: Face Target", true, &BTACTION_FACETARGETMASTER::s_runner, &MakeLeaf<BTACTION_FACETARGETMASTER>},
    {"BTACTION_FACEYAWMASTER", "Action: Face Yaw", true, &BTACTION_FACEYAWMASTER::s_runner, &MakeLeaf<BTACTION_FACEYAWMASTER>},
    {"BTACTION_ESCAPEMASTER", "Action: Escape", true, &BTACTION_ESCAPEMASTER::s_runner, &MakeLeaf<BTACTION_ESCAPEMASTER>},
    {"BTACTION_TRAILSMASTER", "Action: Trails", true, &BTACTION_TRAILSMASTER::s_runner, &MakeLeaf<BTACTION_TRAILSMASTER>},
    {"BTACTION_BUFFMASTER", "Action: Buff", true, &BTACTION_BUFFMASTER::s_runner, &MakeLeaf<BTACTION_BUFFMASTER>},
    {"BTACTION_DEBUFFMASTER", "Action: Debuff", true, &BTACTION_DEBUFFMASTER::s_runner, &MakeLeaf<BTACTION_DEBUFFMASTER>},
    {"BTACTION_SPLITMASTER", "Action: Split", true, &BTACTION_SPLITMASTER::s_runner, &MakeLeaf<BTACTION_SPLITMASTER>},
    {"BTACTION_ABSORBMASTER", "Action: Absorb", true, &BTACTION_ABSORBMASTER::s_runner, &MakeLeaf<BTACTION_ABSORBMASTER>},
    {"BTACTION_TELEPORTMASTER", "Action: Teleport", true, &BTACTION_TELEPORTMASTER::s_runner, &MakeLeaf<BTACTION_TELEPORTMASTER>},
    {"BTACTION_RUN_SCRIPTMASTER", "Action: Run Script", true, &BTACTION_RUN_SCRIPTMASTER::s_runner, &MakeLeaf<BTACTION_RUN_SCRIPTMASTER>},
    {"BTACTION_WANDERMASTER", "Action: Wander", true, &BTACTION_WANDERMASTER::s_runner, &MakeLeaf<BTACTION_WANDERMASTER>},
    {"BTACTION_CIRCLEMASTER", "Action: Circle", true, &BTACTION_CIRCLEMASTER::s_runner, &MakeLeaf<BTACTION_CIRCLEMASTER>},
    {"BTACTION_FOLLOWMASTER", "Action: Follow", true, &BTACTION_FOLLOWMASTER::s_runner, &MakeLeaf<BTACTION_FOLLOWMASTER>},
    {"BTACTION_ATTACKMASTER", "Action: Attack", true, &BTACTION_ATTACKMASTER::s_runner, &MakeLeaf<BTACTION_ATTACKMASTER>},
    {"BTACTION_RELEASE_MARKERMASTER", "Action: Release Marker", true, &BTACTION_RELEASE_MARKERMASTER::s_runner, &MakeLeaf<BTACTION_RELEASE_MARKERMASTER>},
    {"BTACTION_PICK_MARKERMASTER", "Action: Pick Marker", true, &BTACTION_PICK_MARKERMASTER::s_runner, &MakeLeaf<BTACTION_PICK_MARKERMASTER>},
    {"BTACTION_MOVE_TO_MARKERMASTER", "Action: Move to Marker", true, &BTACTION_MOVE_TO_MARKERMASTER::s_runner, &MakeLeaf<BTACTION_MOVE_TO_MARKERMASTER>},
    {"BTACTION_SPAWN_SPIRITMASTER", "Action: Spawn Spirit", true, &BTACTION_SPAWN_SPIRITMASTER::s_runner, &MakeLeaf<BTACTION_SPAWN_SPIRITMASTER>},
    {"BTCONDITION_NO_TARGETMASTER", "Condition: No Target", false, &BTCONDITION_NO_TARGETMASTER::s_runner, &MakeLeaf<BTCONDITION_NO_TARGETMASTER>},
    {"BTCONDITION_IS_BUFF_ONMASTER", "Condition: Buff On", false, &BTCONDITION_IS_BUFF_ONMASTER::s_runner, &MakeLeaf<BTCONDITION_IS_BUFF_ONMASTER>},
    {"BTCONDITION_HEALTH_LESS_THANMASTER", "Condition: Health < x", false, &BTCONDITION_HEALTH_LESS_THANMASTER::s_runner, &MakeLeaf<BTCONDITION_HEALTH_LESS_THANMASTER>},
    {"BTCONDITION_DISTANCE_NEAR_THANMASTER", "Condition: Target distance < x", false, &BTCONDITION_DISTANCE_NEAR_THANMASTER::s_runner, &MakeLeaf<BTCONDITION_DISTANCE_NEAR_THANMASTER>},
    {"BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER", "Condition: Player distance < x", false, &BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER::s_runner, &MakeLeaf<BTCONDITION_DISTANCE_NEAR_TO_PLAYERSMASTER>},
    {"BTCONDITION_RANDOMBOOLMASTER", "Condition: Random < x", false, &BTCONDITION_RANDOMBOOLMASTER::s_runner, &MakeLeaf<BTCONDITION_RANDOMBOOLMASTER>},
    {"BTCONDITION_CHANGEPHASEMASTER", "Condition: Change Phase", false, &BTCONDITION_CHANGEPHASEMASTER::s_runner, &MakeLeaf<BTCONDITION_CHANGEPHASEMASTER>},
    {"BTCONDITION_JUSTHITMASTER", "Condition: Just Hit", false, &BTCONDITION_JUSTHITMASTER::s_runner, &MakeLeaf<BTCONDITION_JUSTHITMASTER>},
    {"BTCONDITION_EVAL_SCRIPTMASTER", "Condition: Eval x", false, &BTCONDITION_EVAL_SCRIPTMASTER::s_runner, &MakeLeaf<BTCONDITION_EVAL_SCRIPTMASTER>},
    {"BTCONDITION_IS_MARKER_VALIDMASTER", "Condition: Marker Valid", false, &BTCONDITION_IS_MARKER_VALIDMASTER::s_runner, &MakeLeaf<BTCONDITION_IS_MARKER_VALIDMASTER>},
    {"BTCONDITION_HASDIRECTPATHMASTER", "Condition: Has direct path to", false, &BTCONDITION_HASDIRECTPATHMASTER::s_runner, &MakeLeaf<BTCONDITION_HASDIRECTPATHMASTER>},
};

// Ties the two halves of a leaf class together under one number: the runner class, which describes
// it, and the factory, which makes it.
int32_t RegisterLeafClass(RUNNERCLASS& cls, CMDBASE::FACTORY factory)
{
    // The id has to come first, since the factory is filed under it.
    const int32_t id = EnsureBTClass(cls);
    CMDBASE::RegisterObjectFactory(id, factory);
    return id;
}

// Goes through the table from top to bottom, so the row order is the registration order; moving a
// row changes when its class is registered.
void RegisterLeafClasses()
{
    // A null cls marks a row without a class. Such a row is passed over, and the rows after it are
    // still registered.
    for (BTLEAFROW& row : g_BTLeafCatalogue)
        if (row.cls)
            RegisterLeafClass(*row.cls, row.factory);
}

// Returns a pointer into the display name itself, not a copy, so the caller must not free it and
// may use it only as long as that name lives.
const char* LeafShortName(int32_t classId)
{
    const char* name = RunnerDisplayName(classId);
    // The match is exact, including case and the trailing space. For "Action: Face Yaw" the first
    // prefix has n = 8, and name + 8 is "Face Yaw".
    for (const char* prefix : {"Action: ", "Condition: "}) {
        const size_t n = std::strlen(prefix);
        if (std::strncmp(name, prefix, n) == 0)
            return name + n;
    }
    // A name with neither prefix comes back whole.
    return name;
}

// Only writes the log line; CreateNode itself then returns null, so the character gets no node for
// this leaf.
void ReportLeafOwner(int32_t classId)
{
    ERRORLOG::LogError("Leaves of type %s can only be applied to actors of type SHOOTER", LeafShortName(classId));
}

// Covers just the rows listed for classId, not those of its father; for conditions, CopyFrom runs
// the father's copy beforehand. It doesn't compare the two objects' types, so the caller must do
// that first, as CopyFrom does with typeid.
void CopyOwnAttributes(CMDBASE* target, CMDBASE* source, int32_t classId)
{
    // An id outside 0 to count - 1 gives null rows instead of an index past the table, and the
    // loop below then copies nothing.
    const ATTINFO* rows = classId >= 0 && classId < g_RunnerRegistry.count ? g_RunnerRegistry.attributeTable[classId]
                                                                           : nullptr;
    // The table carries no length: the ATT_END row stops the walk, so a table without one would be
    // read past its end.
    for (const ATTINFO* row = rows; row && row->type != ATT_END; ++row)
        for (int32_t i = 0; i < row->count; ++i) {
            // A row can hold several elements: with count 3, indices 0, 1 and 2 are each copied on
            // their own, through a new SRESULT every time, so no value is left over from the
            // element before.
            SRESULT value;
            source->GetAttribute(value, *row, i);
            target->SetAttribute(*row, value, i);
        }
}

} // namespace vossik
