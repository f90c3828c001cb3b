#pragma once
#include <cstdint>
#include "audio/api/SonoFlags.h"

namespace SONO {

struct Vector3;

// A channel's 3D and panning settings beyond its plain position and distances.
struct Channel3D {
    // The mode bits that shape the 3D computation, under the names this struct has always given.
    enum : uint32_t {
        MODE_2D = SONO::MODE_2D,
        MODE_3D = SONO::MODE_3D,
        MODE_HEAD_RELATIVE = SONO::MODE_HEAD_RELATIVE,
        MODE_INVERSE_ROLLOFF = SONO::MODE_INVERSE_ROLLOFF,
        MODE_LINEAR_ROLLOFF = SONO::MODE_LINEAR_ROLLOFF,
        MODE_CUSTOM_ROLLOFF = SONO::MODE_CUSTOM_ROLLOFF,
    };

    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    float coneOrientation[3] = {0.0f, 0.0f, 1.0f};
    const Vector3* rolloffPoints = nullptr; // x distance, y volume; owned by the caller
    int rolloffPointCount = 0;
    float dopplerLevel = 1.0f;
    float spread = 0.0f;      // degrees
    float panLevel = 1.0f;    // 0: all 2D pan, 1: all 3D position
    float lfeMix = 0.0f;
    float speakerMix[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float distance = 0.0f; // to the nearest listener
};

} // namespace SONO
