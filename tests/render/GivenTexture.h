#pragma once
// A texture template handed a device texture whose objects the test made: the template owns
// the TEXTUREBASE, the device objects in its fields stay the test's (they are borrowed).
#include "render/textures/TextureMaster.h"

namespace vossik {

class GIVENTEXTURE : public TEXTUREMASTER {
public:
    using TEXTUREMASTER::TEXTUREMASTER;
    void Give(TEXTUREBASE* texture) { SetTexture(texture); }
};

} // namespace vossik
