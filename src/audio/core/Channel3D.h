#pragma once
#include <cstdint>

namespace SONO {

struct Vector3;

// A channel's 3D and panning settings beyond its plain position and distances.
struct Channel3D {
    // Channel mode bits that shape the 3D computation.
    enum : uint32_t {
        MODE_2D = 0x8,
        MODE_3D = 0x10,
        MODE_HEAD_RELATIVE = 0x40000,
        MODE_INVERSE_ROLLOFF = 0x100000,
        MODE_LINEAR_ROLLOFF = 0x200000,
        MODE_CUSTOM_ROLLOFF = 0x4000000,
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
