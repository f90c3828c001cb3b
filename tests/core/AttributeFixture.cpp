/*
 * Ties FIXTURE's attribute names to its accessors and describes both test classes to the runner
 * registry. RegisterFixtureClasses loads the engine's classes first, then adds these two. Row
 * searches by the id of FIXTURE's runner, so it belongs after that call.
 */
#include "AttributeFixture.h"

namespace vossik_test {

namespace {
const char kOnOff[][kEnumNameField] = {"OFF", "ON", ""};
CMDINFO g_noCommands[1] = {};
ATTINFO g_noAttributes[1] = {};

ATTINFO ReservedRow()
{
    ATTINFO row;
    row.name = "Reserved";
    row.type = 15;
    return row;
}
} // namespace

void HOLDER::Hold(CMDBASE* o)
{
    // Stores the bare pointer without taking ownership; o must not be null, as the name lookup
    // dereferences it. Only a HOLDER gets a link back.
    held.push_back(o);
    if (auto* h = dynamic_cast<HOLDER*>(o))
        h->holder = this;
}

// The empty row has to stay last. The 5 given for Slots must match the size of FIXTURE::slots.
ATTINFO FIXTURE::s_attributes[] = {
    VSK_ATT(FIXTURE, "Number", ATT_INT, GetNumber, SetNumber),
    VSK_ATT(FIXTURE, "Switch", ATT_ENUM, GetSwitch, SetSwitch, 1, kOnOff[0]),
    VSK_ATT(FIXTURE, "Flag", ATT_BOOL, GetFlag, SetFlag),
    VSK_ATT(FIXTURE, "Speed", ATT_FLOAT, GetSpeed, SetSpeed),
    VSK_ATT(FIXTURE, "Title", ATT_WSTRING, GetTitle, SetTitle),
    VSK_ATT(FIXTURE, "WideBuf", ATT_WBUFFER, GetWideBuf, SetWideBuf),
    VSK_ATT(FIXTURE, "Label", ATT_STRING, GetLabel, SetLabel),
    VSK_ATT(FIXTURE, "Buf", ATT_BUFFER, GetBuf, SetBuf),
    VSK_ATT(FIXTURE, "Size", ATT_V2, GetSize, SetSize),
    VSK_ATT(FIXTURE, "Pos", ATT_V3, GetPos, SetPos),
    VSK_ATT(FIXTURE, "Plane", ATT_V4, GetPlane, SetPlane),
    VSK_ATT(FIXTURE, "Ang", ATT_ANG, GetAng, SetAng),
    VSK_ATT(FIXTURE, "Color", ATT_RGB, GetColor, SetColor),
    VSK_ATT(FIXTURE, "Skin", ATT_TEXTURE, GetSkin, SetSkin),
    VSK_ATT(FIXTURE, "OnHit", ATT_SCRIPT, GetOnHit, SetOnHit),
    ReservedRow(),
    MakeObjectAttRow<FIXTURE, &FIXTURE::GetChild, &FIXTURE::SetChild, &FIXTURE::DetachChild>("Child", "FIXTURE"),
    VSK_ATT(FIXTURE, "Slots", ATT_INT, GetSlot, SetSlot, 5),
    ATTINFO{},
};

RUNNERCLASS g_holderRunner{"HOLDER", "HOLDER", &runner::CMDBASE, g_noCommands, g_noAttributes};
RUNNERCLASS g_fixtureRunner{"FIXTURE", "FIXTURE", &g_holderRunner, g_noCommands, FIXTURE::s_attributes};

void RegisterFixtureClasses()
{
    LoadRunnersInformation();
    // The parent goes first, since FIXTURE's runner refers to it.
    RegisterRunner(g_holderRunner);
    RegisterRunner(g_fixtureRunner);
}

const ATTINFO& Row(const char* name)
{
    const ATTINFO* row = FindAttributeRow(g_fixtureRunner.id, name);
    // An unknown name yields this shared default row instead of a null reference.
    static ATTINFO none;
    return row ? *row : none;
}

} // namespace vossik_test
