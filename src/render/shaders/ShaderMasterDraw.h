#pragma once
// Shared pieces of the material draw paths (ShaderMasterRender.cpp, ShaderMasterPaths.cpp and the
// Direct3D 9 fixed-function passes): the UV set-up of one texture stage and the light set-up
// modes. Main thread, and only inside a material's draw on the Direct3D 9 renderer.
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class TEXTUREMASTER;

// The parameters of one stage's UV animation (a composite layer, the MultiLayer or Special set).
struct STAGEUV {
    int32_t effect = 0; // SHADERMASTER::UVEffect
    int32_t channel = 0;
    int32_t across = 1; // flip-book frames; below 1 counts as 1
    int32_t down = 1;
    float flipTime = 1; // 0 or less shows frame 0
    int32_t manualFrame = 0;
    VECTOR2 scale{1, 1};
    VECTOR2 speed{0, 0};
    VECTOR2 base{0, 0};
    float angSpeed = 0;  // degrees per second
    float angOffset = 0; // degrees
    VECTOR2 pivot{0.5f, 0.5f};
    VECTOR2 waveScaleFrequency{1, 1};
    VECTOR2 waveScaleAmplitude{0, 0};
    VECTOR2 waveShiftFrequency{1, 1};
    VECTOR2 waveShiftAmplitude{0, 0};
    float waveRotationAng = 0;
    float waveRotationFrequency = 1;

    // The wave part from a material kind's data, which names its fields alike.
    template <class DATA>
    void SetWave(const DATA& data)
    {
        pivot = data.wavePivot;
        waveScaleFrequency = data.waveScaleFrequency;
        waveScaleAmplitude = data.waveScaleAmplitude;
        waveShiftFrequency = data.waveShiftFrequency;
        waveShiftAmplitude = data.waveShiftAmplitude;
        waveRotationAng = data.waveRotationAng;
        waveRotationFrequency = data.waveRotationFrequency;
    }
};

// Mode and blend arguments of RENDERER::SetupLights as the materials pass them.
enum LIGHTSETUP : int32_t {
    LIGHTS_PROGRAMS = 0,       // program paths
    LIGHTS_SPECIAL = 2,        // Special path
    LIGHTS_FIXED = 4,          // fixed-function pipeline
    LIGHTS_FIRST = 0,          // the first batch draws with the material's blend
    LIGHTS_ADDITIVE = 1,       // further batches add
};

// The frame a timed flip book shows t seconds in, the whole book playing in flipTime seconds; a
// cycle of 0 or less (or a time that is not finite) shows frame 0, grid sides below 1 count as 1.
int32_t FlipBookFrameAt(float t, float flipTime, int32_t across, int32_t down);
// Seconds since start on the clock of TimeSpace (0 game, 1 real); 0 without a kernel.
float MaterialTime(int32_t timeSpace, float start);
// Stage UV constants (and, for stages 0-3, the texture matrix): identity, scroll, flip-book
// frame, or the whole animation with the stage's texture-coordinate source and address modes.
void SetIdentityUV(int32_t stage);
void SetScrollUV(int32_t stage, float t, const VECTOR2& scale, const VECTOR2& speed);
void SetFlipBookUV(int32_t stage, int32_t frame, int32_t across, int32_t down);
void SetStageAddress(int32_t stage, TEXTUREMASTER* texture);
void SetupStageUV(int32_t stage, const STAGEUV& uv, float t, TEXTUREMASTER* texture);

} // namespace vossik
