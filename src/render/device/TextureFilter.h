#pragma once
#include "core/objects/AttInfo.h"

#include <cstdint>

namespace vossik {

// How the renderer samples a texture stage, from the nearest texel to anisotropic. A material's
// and the bloom pass's filtering attributes take these, by the names below.
enum TEXTUREFILTER : int32_t { FILTER_NONE = 0, FILTER_LINEAL, FILTER_BILINEAL, FILTER_TRILINEAL, FILTER_ANISOTROPIC };

// The modes' script names in value order; an empty name ends the list.
inline constexpr char kTextureFilterNames[6][kEnumNameField] = {"none",        "lineal", "bilineal", "trilineal",
                                                                 "anisotropic", ""};

} // namespace vossik
