#pragma once
// The game's renderer: the Direct3D 9 renderer with the game's pass callbacks ("bloom",
// "gridrender"). The level's post-process values the bloom reads are the game object's
// (VERURE::levelValues), so no code needs this class back from the shell's renderer. Main thread.
#include "render/dx9/RendererDX9.h"

namespace vossik {

// ZUZAROVAZU: the game's own name for its renderer.
class ZUZAROVAZU : public RENDERERDX9 {
public:
    ~ZUZAROVAZU() override;
    // "bloom" and "gridrender" in any letter case; other names go to the layer's factory.
    RENDERPASSCALLBACK* CreateCallback(const char* name, RENDERPASS* pass) override;
};

// Puts the game's renderer and pass into the factory table's slots (after the graphics layer's).
void InstallGameRenderer();

} // namespace vossik
