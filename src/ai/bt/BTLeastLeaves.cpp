// The least form of the leaf classes whose own work has not arrived: a registry entry each (name,
// parent, empty tables).
#include "ai/bt/BTLeastLeaves.h"

#include "ai/bt/BTTemplates.h"

namespace vossik::leastclass {

namespace {
// Defines constant-shaped registry entries for a set of leaf classes, all pointing at the same two
// one-element tables, so an entry differs from the next only in its name, display name and parent.
// Since the tables are shared and writable, a change to either element would show in every entry.
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

// Display names as the leaf catalogue gives them.
#define VSK_LEAST_LEAF(Name, Display, Parent) RUNNERCLASS Name{#Name, Display, &(Parent), g_noCommands, g_noAttributes}

// The macro makes the type name from the identifier, so this line yields an object
// BTACTION_TRAILSMASTER whose name is "BTACTION_TRAILSMASTER"; renaming the object renames the
// class too.
VSK_LEAST_LEAF(BTACTION_TRAILSMASTER, "Action: Trails", BTNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTACTION_BUFFMASTER, "Action: Buff", BTNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTACTION_DEBUFFMASTER, "Action: Debuff", BTNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTACTION_SPLITMASTER, "Action: Split", BTNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTACTION_ABSORBMASTER, "Action: Absorb", BTNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTACTION_RUN_SCRIPTMASTER, "Action: Run Script", BTNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTACTION_ATTACKMASTER, "Action: Attack", BTNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTACTION_SPAWN_SPIRITMASTER, "Action: Spawn Spirit", BTNODEMASTER::s_runner);
// From here on the parent is the condition base, matching the "Condition: " prefix; it's the
// father BTLEAFMASTER also picks for nodes that aren't actions.
VSK_LEAST_LEAF(BTCONDITION_IS_BUFF_ONMASTER, "Condition: Buff On", BTCONDITIONNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTCONDITION_HEALTH_LESS_THANMASTER, "Condition: Health < x", BTCONDITIONNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTCONDITION_RANDOMBOOLMASTER, "Condition: Random < x", BTCONDITIONNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTCONDITION_CHANGEPHASEMASTER, "Condition: Change Phase", BTCONDITIONNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTCONDITION_JUSTHITMASTER, "Condition: Just Hit", BTCONDITIONNODEMASTER::s_runner);
VSK_LEAST_LEAF(BTCONDITION_EVAL_SCRIPTMASTER, "Condition: Eval x", BTCONDITIONNODEMASTER::s_runner);

#undef VSK_LEAST_LEAF

} // namespace vossik::leastclass
