// The base device texture, which fails every operation until the graphics layer installs its own.
#include "render/textures/TextureBase.h"

namespace vossik {

namespace {

TEXTUREBASE* MakeBareTexture() { return new TEXTUREBASE(); }

} // namespace

TEXTUREBASEMAKER TEXTUREBASEFACTORY = &MakeBareTexture;

} // namespace vossik
