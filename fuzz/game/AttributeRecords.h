#pragma once
// Attribute records of the game fuzz targets: read from the input one after the other and set
// on an object from text, as scripts set them, or past an array row's table straight through
// its setter, so that the class's own guard meets the index.
#include "../FuzzBytes.h"
#include "core/objects/CmdBase.h"
#include "core/text/LiteString.h"
#include "core/objects/RowText.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

// A kind byte, a row byte, a little-endian int32 index, a length byte and that many bytes of
// text (cut at the input's end).
struct ROWRECORD {
    uint8_t kind = 0;
    uint8_t row = 0;
    int32_t index = 0;
    std::string text;
};

// The record at `at`, which moves past it; false when fewer than its 7 fixed bytes are left.
inline bool NextRowRecord(const uint8_t* data, size_t size, size_t& at, ROWRECORD& r)
{
    if (at + 7 > size)
        return false;
    r.kind = data[at];
    r.row = data[at + 1];
    std::memcpy(&r.index, data + at + 2, 4);
    size_t length = data[at + 6];
    at += 7;
    length = length < size - at ? length : size - at;
    r.text.assign(reinterpret_cast<const char*>(data + at), length);
    at += length;
    return true;
}

inline int RowCount(const vossik::ATTINFO* rows)
{
    int n = 0;
    while (rows[n].type != vossik::ATT_END)
        ++n;
    return n;
}

// An array row at an index its table refuses, straight to the setter.
inline void SetPastTheTable(vossik::CMDBASE* object, const vossik::ATTINFO& row, int32_t index, const char* text)
{
    using namespace vossik;
    switch (row.type) {
    case ATT_INT:
    case ATT_ENUM: row.setter.i(object, index, int32_t(std::strtol(text, nullptr, 10))); break;
    case ATT_FLOAT: row.setter.f(object, index, std::strtof(text, nullptr)); break;
    case ATT_BOOL: row.setter.b(object, index, text[0] == '1'); break;
    case ATT_STRING: row.setter.s(object, index, LITESTRING(text)); break;
    default: break;
    }
}

inline void SetRowFromText(vossik::CMDBASE* target, const vossik::ATTINFO& row, int32_t index, const std::string& text)
{
    if (row.count > 1 && (index < 0 || index >= row.count))
        SetPastTheTable(target, row, index, text.c_str());
    else
        vossik::CMDBASE::SetAttributeFromText(target, row, row.count > 1 ? index : 0, 0, text.c_str());
}

// Sets element index of the row to a value of the kind the input picks: an integer, a float of
// any bits or text up to 39 bytes as a value, or that text read as the scripts read it.
inline void SetRowFromBytes(vossik::CMDBASE* t, const vossik::ATTINFO& row, int32_t index, FUZZBYTES& in)
{
    vossik::SRESULT value;
    switch (in.U8() % 4) {
    case 0: value.SetInt(in.I32()); break;
    case 1: {
        const int32_t bits = in.I32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        value.SetFloat(f);
        break;
    }
    case 2: value.SetString(in.Text(in.U8() % 40).c_str()); break;
    default: vossik::CMDBASE::SetAttributeFromText(t, row, index, 0, in.Text(in.U8() % 40).c_str()); return;
    }
    t->SetAttribute(row, value, index);
}

// A digest of every element of every key of the tables, each as its text (the object model's
// short text; a script's source), with the key's place and the element index. Two objects that
// read the same have the same digest. It takes the place of a dump of "Key[i]=text" lines: that
// text grew to hundreds of kilobytes per template, and building it was most of an input's time.
// Each text comes from the row at hand: a search of the class's tables by name for every element
// (as GetShortStringAttribute does) was then two thirds of it.
inline uint64_t KeysDigest(vossik::CMDBASE* object, std::initializer_list<const vossik::ATTINFO*> tables)
{
    using namespace vossik;
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    int32_t place = 0;
    char text[512];
    for (const ATTINFO* table : tables)
        for (const ATTINFO* row = table; row->type != ATT_END; ++row, ++place)
            for (int32_t i = 0; i < row->count; ++i) {
                text[0] = 0;
                if (row->type == ATT_SCRIPT)
                    std::snprintf(text, sizeof text, "%s", row->getter.script(object, i).source.CStr());
                else
                    GetShortStringOfRow(object, text, *row, i);
                const int32_t where[2] = {place, i};
                mix(where, sizeof where);
                mix(text, std::strlen(text) + 1);
            }
    return h;
}
