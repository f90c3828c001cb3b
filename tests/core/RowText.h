#pragma once
// An attribute row's current value as text, read through the row's own getter, for tables of
// defaults: integers and enums as numbers, booleans as true or false, strings quoted, textures
// as 'name' frame, vectors, colours and angles as comma lists; any other type as "type N".
#include "core/objects/AttInfo.h"
#include "core/objects/CmdBase.h"
#include "core/objects/SResult.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace vossik_test {

inline std::string RowText(const vossik::ATTINFO& row, vossik::CMDBASE* object, int32_t index = 0)
{
    using namespace vossik;
    char text[128] = "";
    switch (row.type) {
    case ATT_INT:
    case ATT_ENUM: std::snprintf(text, sizeof text, "%d", row.getter.i(object, index)); break;
    case ATT_BOOL: std::snprintf(text, sizeof text, "%s", row.getter.b(object, index) ? "true" : "false"); break;
    case ATT_FLOAT: std::snprintf(text, sizeof text, "%g", double(row.getter.f(object, index))); break;
    case ATT_STRING: std::snprintf(text, sizeof text, "'%s'", row.getter.s(object, index).CStr()); break;
    case ATT_TEXTURE: {
        const TEXTUREVALUE& t = row.getter.tex(object, index);
        std::snprintf(text, sizeof text, "'%s' %d", t.name.CStr(), t.frame);
        break;
    }
    case ATT_V2: {
        const VECTOR2& v = row.getter.v2(object, index);
        std::snprintf(text, sizeof text, "%g,%g", double(v.x), double(v.y));
        break;
    }
    case ATT_V3: {
        const VECTOR3& v = row.getter.v3(object, index);
        std::snprintf(text, sizeof text, "%g,%g,%g", double(v.x), double(v.y), double(v.z));
        break;
    }
    case ATT_RGB: {
        const RGB c = row.getter.rgb(object, index);
        std::snprintf(text, sizeof text, "%d,%d,%d", c.r, c.g, c.b);
        break;
    }
    case ATT_ANG: {
        const QUATERNION& q = row.getter.ang(object, index);
        std::snprintf(text, sizeof text, "%g,%g,%g,%g", double(q.x), double(q.y), double(q.z), double(q.w));
        break;
    }
    default: std::snprintf(text, sizeof text, "type %d", row.type);
    }
    return text;
}

} // namespace vossik_test
