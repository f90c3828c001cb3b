#pragma once
// The game's edge pass: one full-screen draw of the edge program over the texture named by its
// pass's CallbackString2, tuned by the effect configuration "default". It never lets its pass
// draw objects. Main thread.
#include "render/device/RenderPass.h"

namespace vossik {

class APISHADERMASTER;
class TEXTUREMASTER;

class GRIDRENDER : public RENDERPASSCALLBACK {
public:
    explicit GRIDRENDER(RENDERPASS* pass);
    ~GRIDRENDER() override;

    // Draws and answers false: the pass stops here, without PostPass.
    bool PrePass(RENDERPASS*) override;
    void PostPass(RENDERPASS*) override {}

    TEXTUREMASTER* GetTexture() const { return m_texture; }

private:
    TEXTUREMASTER* m_texture = nullptr; // one use held
};

} // namespace vossik
