// (row, element index, text) into SetAttributeFromText and back out through the short text form,
// on an object with one attribute row per type code.
#include "AttributeFixture.h"

#include "core/objects/SResult.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace vossik;
using namespace vossik_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (RegisterFixtureClasses(), true);
    (void)registered;
    static const char* const kRows[] = {"Number", "Switch", "Flag", "Speed", "Title", "WideBuf", "Label",
                                        "Buf",    "Size",   "Pos",  "Plane", "Ang",   "Color",   "Skin",
                                        "OnHit",  "Reserved", "Child", "Slots", "Name"};
    if (size < 5)
        return 0;
    const char* rowName = kRows[data[0] % std::size(kRows)];
    int32_t index;
    std::memcpy(&index, data + 1, 4);
    if (data[0] & 0x80)
        index &= 7; // often near the 5-element row's range
    const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);

    FIXTURE object;
    const ATTINFO& row = Row(rowName);
    CMDBASE::SetAttributeFromText(&object, row, index, data[0] & 1, text.c_str());
    char buffer[512];
    object.GetShortStringAttribute(buffer, rowName, index);
    if (std::memchr(buffer, 0, sizeof buffer) == nullptr)
        __builtin_trap();

    SRESULT value;
    value.SetString(text.c_str());
    object.SetAttribute(row, value, index);
    object.GetPropValue(value, row, index);
    value.ToText(buffer, sizeof buffer);
    return 0;
}
