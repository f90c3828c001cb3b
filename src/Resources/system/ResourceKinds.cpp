// The table of the engine's kind factories: set, read and cleared by kind.
#include "Resources/system/ResourceKinds.h"

#include <strings.h>

namespace vossik {

// Each kind: type name, four-letter tag, kind flags and whether it is enabled by default.
const RESOURCEKIND kEngineKinds[kEngineKindCount] = {
    {"PHYSIC", "PHYS", 0x10, true},
    {"SOUNDFX", "SDFX", 0x10, true},
    {"SOUND", "SNFX", 0x02, true},
    {"VIDEO", "VIDE", 0x10, true},
    {"FLASH", "SWFM", 0x02, true},
    {"TEXTURE", "QKTT", 0x10, true},
    {"WEBCAM", "WCAM", 0x10, true},
    {"SHADER", "SHDR", 0x10, true},
    {"PARTICLEEMITTER", "PAEM", 0x02, true},
    {"MESH", "MESH", 0x00, false},
    {"BONEDMODEL", "BNMD", 0x02, true},
    {"RENDERTOTEXTURE", "RETT", 0x10, true},
    {"SIMPLEMODEL", "QTMD", 0x02, false},
    {"DECAL", "DECL", 0x22, true},
    {"MESHDECAL", "MDEC", 0x02, true},
    {"TEXT", "TEXT", 0x02, true},
    {"POLYTRAIL", "PYTR", 0x02, true},
    {"TESLA", "TESL", 0x02, true},
    {"CPRIMITIVE3", "CLP3", 0x02, true},
    {"LIGHT", "LGHT", 0x02, true},
    {"RENDERPRIMITIVE", "RPRI", 0x02, true},
    {"RenderVertexModel", "RVMP", 0x02, true},
    {"COLLISIONMESH", "QCOM", 0x02, true},
    {"PATH", "PATH", 0x02, true},
    {"PATHREPOSITORY", "PARE", 0x10, true},
    {"ACTORRESOURCES", "ACRS", 0x10, true},
    {"SCRIPTS", "SCRI", 0x10, true},
    {"UNISTRINGS", "UNIS", 0x10, true},
    {"CURSOR", "CRSR", 0x10, true},
    {"APISHADER", "APSH", 0x10, true},
    {"KEYFX", "KYFX", 0x00, false},
    {"KEYFXTRACK", "KEYT", 0x10, true},
    {"EMITTER", "EMIT", 0x02, true},
    {"FX", "FXFX", 0x02, true},
    {"GUIPROGRESSBAR", "GPGB", 0x19, true},
    {"GUIGROUP", "GGRP", 0x19, true},
    {"GUIACTOR", "GACT", 0x19, true},
    {"GUIRESOURCE", "GRES", 0x19, true},
    {"GUIBUTTON", "GBUT", 0x19, true},
    {"GUIEDITBOX", "GEBX", 0x19, true},
    {"GUISCROLLBAR", "GBAR", 0x19, true},
    {"GUILABEL", "GLBL", 0x19, true},
    {"GUIPICTURE", "GPCT", 0x19, true},
    {"GUIRICHTEXT", "GRTX", 0x19, true},
    {"GUIMESSAGE", "GMSG", 0x18, true},
};

namespace {
// Runs parallel to kEngineKinds: slot i holds the factory for row i, so reordering the rows moves
// the slots with them. The slots start null before any dynamic initialisation, so a factory
// installed from another file's static constructor is not wiped later.
KINDFACTORY g_factories[kEngineKindCount] = {};
} // namespace

bool SetEngineKindFactory(const char* typeName, KINDFACTORY factory)
{
    // The whole type name must match, and the tag is not consulted: "mesh" stops at row 9 and does
    // not touch MESHDECAL at row 14, while "DECL" matches no row.
    for (int i = 0; i < kEngineKindCount; ++i)
        if (strcasecmp(kEngineKinds[i].typeName, typeName) == 0) {
            // A second install for the same kind replaces the first, and passing null empties the
            // slot.
            g_factories[i] = factory;
            return true;
        }
    // Reached only when no row matched, so the table is unchanged.
    return false;
}

// The factory installed for the kind at a table index, or null.
KINDFACTORY GetEngineKindFactory(int index)
{
    // Valid indices are 0 to 44. Null covers both an index outside that range and a kind with no
    // factory installed, so callers cannot tell the two apart.
    return index >= 0 && index < kEngineKindCount ? g_factories[index] : nullptr;
}

void ClearEngineKindFactories()
{
    // The reference makes the assignment reach the table itself; a by-value loop variable would
    // clear only a copy.
    for (KINDFACTORY& f : g_factories)
        f = nullptr;
}

} // namespace vossik
