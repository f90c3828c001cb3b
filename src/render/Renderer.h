#pragma once
#include "core/IRenderer.h"

namespace vossik {

// The renderer base: frame, render queues, lights, passes. The engine has no default renderer;
// the graphics layer installs its own.
class RENDERER : public IRENDERER {
public:
    void SetFullscreenAndResolution(int width, int height) override;
    void SetScreenDisplaySize(int width, int height) override;
    // Counts the frame; the frame rate is recomputed once a second has passed.
    void Render() override;

private:
    double m_rateStart = -1;
    int m_rateFrames = 0;
};

} // namespace vossik
