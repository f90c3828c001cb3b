/*
 * Points the texture factory at a maker of plain zero-sized textures.
 */
#include "render/TextureBase.h"

namespace vossik {

namespace {

TEXTUREBASE* MakeBareTexture() { return new TEXTUREBASE(); }

} // namespace

TEXTUREBASEMAKER TEXTUREBASEFACTORY = &MakeBareTexture;

} // namespace vossik
