#pragma once
// The game's render pass: the engine's pass with the AuraPass flag that lets the game's materials
// add their aura draw in it. Main thread.
#include "render/RenderPass.h"

namespace vossik {

class GAMERENDERPASS : public RENDERPASS {
public:
    bool GetAuraPass() const { return auraPass; }
    virtual void SetAuraPass(bool on) { auraPass = on; }

    bool auraPass = false;
};

} // namespace vossik
