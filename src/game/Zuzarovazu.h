#pragma once
// The game's renderer: the Direct3D 9 renderer with the game's pass callbacks ("bloom",
// "gridrender") and the level's post-process values that the bloom reads. Main thread.
#include "render/dx9/RendererDX9.h"

namespace vossik {

// Filled from the level by VERURE::ApplyLevelPostProcess before each bloom frame.
struct LEVELRENDERVALUES {
    float focusBlurFactor = 0.0f;
    float bloomSourceFactor = 0.0f;
    float bloomFactor = 0.0f;
    VECTOR4 bloomLightFilter;
    float bloomThreshold = 0.0f;
    float bloomBlurMean = 0.0f;
    float bloomBlurMultiplier = 0.0f;
    float bloomBlurDeviation = 0.0f;
    VECTOR4 bloomBlurError;
    float noiseFactor = 0.0f;
    float focusBlurMean = 0.0f;
    float focusBlurMultiplier = 0.0f;
    float focusBlurDeviation = 0.0f;
    VECTOR4 focusBlurError;
    // Near unfocus, plane start, plane end, far unfocus (distances from the camera).
    VECTOR4 focusPlanes;
    VECTOR4 bloomColorFilter;
    VECTOR3 sepiaColor;
    float sepiaLevel = 0.0f;
    // Rows: input low, input high, output low, output high; (red, green, blue, 0) each.
    VECTOR4 colorLevels[4];
    VECTOR4 gamma{1.0f, 1.0f, 1.0f, 1.0f};
    bool colorCorrection = false;
};

class ZUZAROVAZU : public RENDERERDX9 {
public:
    ~ZUZAROVAZU() override;
    // "bloom" and "gridrender" in any letter case; other names go to the layer's factory.
    RENDERPASSCALLBACK* CreateCallback(const char* name, RENDERPASS* pass) override;

    // The renderer in use when it is the game's; else null.
    static ZUZAROVAZU* Instance();

    LEVELRENDERVALUES levelValues;
};

// Puts the game's renderer and pass into the factory table's slots (after the graphics layer's).
void InstallGameRenderer();

} // namespace vossik
