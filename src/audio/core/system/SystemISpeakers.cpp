// Speaker placement for 3D panning: the speaker mode's default positions, user positions, and the
// speakers sorted by angle around the listener.
#include "audio/core/system/SystemI.h"

#include <cmath>

namespace SONO {

// A cheap angle stand-in that orders directions around the listener: no trigonometry needed.
float speakerAngleKey(float x, float z)
{
    if (x == 0.0f && z == 0.0f)
        return 0.0f;
    // The key walks the square around the listener: 0 at front left, growing clockwise, up to 8.
    float ax = std::fabs(x), az = std::fabs(z);
    if (az >= ax) {
        float key = x / az + 1.0f;
        return z < 0.0f ? 6.0f - key : key;
    }
    float key = 3.0f - z / ax;
    return x < 0.0f ? 10.0f - key : key;
}

// Places one speaker (0-7) by hand and sorts the speakers again.
Result SystemI::set3DSpeakerPosition(int speaker, float x, float y, bool active)
{
    if (speaker < 0 || speaker > 7)
        return ERR_INVALID_PARAM;
    // The y given is the depth: positions lie in the horizontal plane.
    Speaker& s = speakers_[speaker];
    s.index = speaker;
    s.active = active;
    s.x = x;
    s.y = 0.0f;
    s.z = y;
    s.key = speakerAngleKey(x, y);
    sortSpeakers();
    return RESULT_OK;
}

// Before init: the mode's channel count and its default speaker positions; raw places none.
Result SystemI::setSpeakerMode(int mode)
{
    if (initialised_)
        return ERR_INITIALIZED;
    struct Place {
        int speaker;
        float x, z;
    };
    // Unit-circle positions: x to the right, z to the front.
    static const Place kQuad[] = {{0, -1, 1}, {1, 1, 1}, {4, -1, -1}, {5, 1, -1}};
    static const Place kFive[] = {{0, -1, 1}, {1, 1, 1}, {2, 0, 1}, {4, -1, -1}, {5, 1, -1}};
    static const Place kStereo[] = {{0, -1, 0}, {1, 1, 0}};
    static const Place kSeven[] = {{0, -0.5f, 0.866f}, {1, 0.5f, 0.866f}, {2, 0, 1},       {4, -0.707f, -0.707f},
                                   {5, 0.707f, -0.707f}, {6, -1, 0},       {7, 1, 0}};
    const Place* places = nullptr;
    int count = 0, channels = -1;
    // Each mode's channel count and placed speakers; raw keeps the positions as they are.
    switch (mode) {
    case SPEAKERMODE_RAW:
        speakerMode_ = SPEAKERMODE_RAW;
        return RESULT_OK;
    case SPEAKERMODE_MONO: channels = 1; break;
    case SPEAKERMODE_STEREO: channels = 2; places = kStereo; count = 2; break;
    case SPEAKERMODE_QUAD: channels = 4; places = kQuad; count = 4; break;
    case SPEAKERMODE_SURROUND: channels = 5; places = kFive; count = 5; break;
    case SPEAKERMODE_5POINT1: channels = 6; places = kFive; count = 5; break;
    case SPEAKERMODE_7POINT1: channels = 8; places = kSeven; count = 7; break;
    case SPEAKERMODE_MATRIX_STEREO: channels = 2; places = kFive; count = 5; break;
    default: break;
    }
    speakerMode_ = mode;
    if (channels > 0) {
        outputChannels_ = channels;
        // Only the placed speakers take part; the LFE is never panned to.
        for (int i = 0; i < 8; ++i)
            if (i != 3)
                speakers_[i].active = false;
        for (int i = 0; i < count; ++i) {
            Speaker& s = speakers_[places[i].speaker];
            s.index = places[i].speaker;
            s.active = true;
            s.x = places[i].x;
            s.y = 0.0f;
            s.z = places[i].z;
            s.key = speakerAngleKey(s.x, s.z);
        }
    }
    sortSpeakers();
    return RESULT_OK;
}

// Orders the active speakers around the listener for 3D panning. Steps:
//   1. the speaker mode's slots (none for raw), each taking the active speaker of least key;
//   2. each sorted speaker's normalised direction and angle key;
//   3. each neighbouring pair's winding and whether it is opposite across the listener.
void SystemI::sortSpeakers()
{
    numSorted_ = 0;
    for (Speaker*& s : sorted_)
        s = nullptr;
    if (speakerMode_ == SPEAKERMODE_RAW)
        return;
    // Quad and matrix stereo take up to six slots; other modes one per output channel.
    int slots = (speakerMode_ == SPEAKERMODE_QUAD || speakerMode_ == SPEAKERMODE_MATRIX_STEREO) ? 6 : outputChannels_;
    if (slots > 8)
        slots = 8;
    bool chosen[8] = {};
    // Step 1: each slot takes the unplaced speaker of least key; the LFE (3), and the centre in quad,
    // are never placed.
    for (int slot = 0; slot < slots; ++slot) {
        int best = -1;
        for (int i = 0; i < 8; ++i) {
            if (i == 3 || (speakerMode_ == SPEAKERMODE_QUAD && i == 2) || !speakers_[i].active || chosen[i])
                continue;
            if (best < 0 || speakers_[i].key < speakers_[best].key)
                best = i;
        }
        if (best < 0)
            break;
        chosen[best] = true;
        sorted_[numSorted_++] = &speakers_[best];
    }
    // Step 2: unit directions in the horizontal plane and their keys.
    for (int i = 0; i < numSorted_; ++i) {
        Speaker& s = *sorted_[i];
        float len = std::sqrt(s.x * s.x + s.z * s.z);
        s.xn = len > 0.0f ? s.x / len : 0.0f;
        s.yn = 0.0f;
        s.zn = len > 0.0f ? s.z / len : 0.0f;
        s.key = speakerAngleKey(s.xn, s.zn);
        s.pairNotOpposite = false;
        s.winding = 1.0f;
    }
    int n = numSorted_;
    if (n < 2)
        return;
    // A pair more than half a turn apart (such as a stereo pair) is turned into two opposite
    // directions along the line between them, so the panner has a direction on each side.
    for (int i = 0; i < n; ++i) {
        Speaker& a = *sorted_[i];
        Speaker& b = *sorted_[(i + 1) % n];
        if (b.key - a.key > 4.0f || (b.key < a.key && a.key - b.key < 4.0f)) {
            float dx = a.xn - b.xn, dz = a.zn - b.zn;
            float len = std::sqrt(dx * dx + dz * dz);
            if (len > 0.0f) {
                dx /= len;
                dz /= len;
            }
            a.xn = dx;
            a.zn = dz;
            b.xn = -dx;
            b.zn = -dz;
            a.key = speakerAngleKey(a.xn, a.zn);
            b.key = speakerAngleKey(b.xn, b.zn);
            break;
        }
    }
    // Step 3: each neighbouring pair's winding, and whether the pair faces across the listener.
    for (int i = 0; i < n; ++i) {
        Speaker& a = *sorted_[i];
        Speaker& b = *sorted_[(i + 1) % n];
        if (a.key == b.key)
            continue;
        a.pairNotOpposite = std::fabs(std::fabs(a.key - b.key) - 4.0f) > 0.002f;
        if (a.pairNotOpposite)
            a.winding = (a.xn * b.zn - a.zn * b.xn > 0.0f) ? 1.0f : -1.0f;
    }
}

} // namespace SONO
