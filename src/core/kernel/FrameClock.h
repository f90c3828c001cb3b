#pragma once
#include <cstdint>

namespace vossik {

// The frame's clock. The kernel owns it (it is the kernel's base) and writes it in its time step,
// once per frame; physics, scripts' delays, the scene, the renderer and the game read it.
struct FRAMECLOCK {
    float gameTime = 0;         // sum of the game steps, seconds
    float gameStep = 0;         // this frame's game step; 0 while the game is paused
    float timeFactor = 1.0f;    // multiplies the measured step (not at a fixed rate)
    float realStep = 0;         // this frame's real step, after the limit
    float realTime = 0;         // sum of the real steps (at a fixed rate: frame count / rate)
    float maxFrameTime = 0.05f; // upper limit of the measured real step; 0 or less: none
    int32_t gameFrameCount = 0; // frames in which game time advanced
    int32_t realFrameCount = 0; // frames processed
    int32_t fixedRate = 0;      // frames per second; above 0 selects fixed steps
};

// The running kernel's clock, read-only. Without a kernel (tools, tests, before the first
// start-up step) a clock at its starting values: every time 0, time factor 1.
const FRAMECLOCK& KernelClock();

} // namespace vossik
