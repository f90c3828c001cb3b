// A voice that pans itself in 3D: the direction of its channel from the listener becomes a speaker-
// level matrix, blended with the channel's 2D pan by the 3D pan level.
#include "audio/core/channels/ChannelRealManual3D.h"
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/channels/SpeakerLevels.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstring>

namespace SONO {

namespace {

constexpr float kDegrees = 57.29577951308232f;

// Levels of one input direction (x right, z forward) on the pair of sorted speakers
// around it, written into column j of the matrix.
void panDirection(const SystemI& s, int w, float xj, float zj, float key, float m[8][16], int j)
{
    int count = s.numSortedSpeakers();
    if (xj == 0.0f && zj == 0.0f) {
        for (int i = 0; i < 8; ++i)
            if (i != 3 && s.speaker(i).active)
                m[i][j] = 1.4142135f / float(w);
        return;
    }
    if (count == 1) {
        m[s.sortedSpeaker(0)->index][j] = 1.0f;
        return;
    }
    for (int k = 1; k <= w; ++k) {
        const Speaker* a = s.sortedSpeaker(k - 1);
        const Speaker* b = s.sortedSpeaker(k < count ? k : 0);
        if (!a || !b) {
            for (int i = 0; i < count; ++i)
                m[s.sortedSpeaker(i)->index][j] = 1.0f;
            return;
        }
        if (a->key == b->key)
            continue;
        float end = b->key < a->key ? b->key + 8.0f : b->key;
        if (!((a->key <= key && key < end) || (a->key <= key + 8.0f && key + 8.0f < end)))
            continue;
        if (a->pairNotOpposite) {
            float pa = b->zn * xj - b->xn * zj;
            float pb = a->xn * zj - a->zn * xj;
            float k2 = a->winding / std::sqrt(pa * pa + pb * pb);
            m[a->index][j] = k2 * pa;
            m[b->index][j] = k2 * pb;
        } else {
            float d = a->xn * xj + a->zn * zj;
            float root = std::sqrt(2.0f - d * d);
            m[a->index][j] = (root + d) * 0.5f;
            m[b->index][j] = (root - d) * 0.5f;
        }
        return;
    }
}

// Speaker (0 FL, 1 FR, 2 C, 3 LFE, 4 BL, 5 BR, 6 SL, 7 SR) fed by each output channel.
// The level matrix here has a row per speaker; outputs and the channel's stored
// levels have a row per output channel, and quad and 5.0 have no row for some speakers.
int outputSpeaker(int speakerMode, int output)
{
    static const int kQuad[4] = {0, 1, 4, 5};
    static const int kFive[5] = {0, 1, 2, 4, 5};
    switch (speakerMode) {
    case SPEAKERMODE_QUAD: return output < 4 ? kQuad[output] : -1;
    case SPEAKERMODE_SURROUND: return output < 5 ? kFive[output] : -1;
    default: return output < 8 ? output : -1;
    }
}

// Output channel of a speaker, -1 when the speaker mode has none.
int speakerOutput(int speakerMode, int speaker)
{
    for (int output = 0; output < 8; ++output)
        if (outputSpeaker(speakerMode, output) == speaker)
            return output;
    return -1;
}

// Blends the channel's own level rows (by output channel) into the 3D rows of the w
// panned speakers: front pair always, centre from 3, back pair from 4, side pair from 6.
void blendStoredLevels(float m[8][16], const float levels[8][16], int columns, int w, float L, int speakerMode)
{
    static const int kRows[7] = {0, 1, 2, 4, 5, 6, 7};
    static const int kFrom[7] = {0, 0, 3, 4, 4, 6, 6};
    for (int k = 0; k < 7; ++k) {
        const int output = speakerOutput(speakerMode, kRows[k]);
        if (w >= kFrom[k] && output >= 0)
            for (int j = 0; j < columns; ++j)
                m[kRows[k]][j] = L * m[kRows[k]][j] + (1.0f - L) * levels[output][j];
    }
}

// Input offsets of a spread multichannel source, in units of the spread angle.
float spreadOffset(int n, int j)
{
    static const float k4[] = {-1, 1, 0, 0};
    static const float k6[] = {-0.5f, 0.5f, 0, 0, -1, 1};
    static const float k8[] = {-0.333f, 0.333f, 0, 0, -1, 1, -0.667f, 0.667f};
    switch (n) {
    case 4: return k4[j];
    case 6: return k6[j];
    case 8: return k8[j];
    default: return 2.0f * float(j) / float(n - 1) - 1.0f;
    }
}

} // namespace

Result ChannelRealManual3D::alloc()
{
    angle = 0.0f;
    return ChannelReal::alloc();
}

Result ChannelRealManual3D::update(uint32_t elapsedMs)
{
    Result r = ChannelReal::update(elapsedMs);
    if (r != RESULT_OK || subchannel != 0 || !parent)
        return r;
    if (!(parent->flags & ChannelI::FLAG_3D_CHANGED)) {
        int listeners = 1;
        system->get3DNumListeners(&listeners);
        bool moved = false;
        for (int i = 0; i < listeners; ++i)
            moved = moved || system->listener(i).moved || system->listener(i).turned;
        if (!moved)
            return RESULT_OK;
    }
    return update3DLevels(); // the channel has just computed its 3D factors
}

Result ChannelRealManual3D::setSpeakerMix(const float levels[8])
{
    if (!levels)
        return ERR_INVALID_PARAM;
    std::memcpy(sentMix, levels, sizeof sentMix);
    return RESULT_OK;
}

int ChannelRealManual3D::inputChannels() const
{
    if (sound)
        return sound->parent ? sound->parent->channels : sound->channels;
    // A played unit of no fixed width takes its input's, the mix's at most.
    if (dsp)
        return dsp->description.channels > 0 ? dsp->description.channels : (system ? system->outputChannels() : 2);
    return 0;
}

namespace {

// The sound's unit direction as the listener hears it: x along the listener's right, z along
// its forward axis. angle gets the degrees between forward and the sound.
Result listenerDirection(SystemI& system, const ChannelI& c, bool headRelative, float* x, float* z, float* angle)
{
    const Listener& l = system.listener(0);
    float r[3], right[3], fwd[3];
    if (headRelative) {
        const float rr[3] = {1, 0, 0}, ff[3] = {0, 0, 1};
        for (int i = 0; i < 3; ++i) {
            r[i] = c.position3D[i];
            right[i] = rr[i];
            fwd[i] = ff[i];
        }
    } else {
        const float lp[3] = {l.position.x, l.position.y, l.position.z};
        for (int i = 0; i < 3; ++i)
            r[i] = c.position3D[i] - lp[i];
        right[0] = l.right.x, right[1] = l.right.y, right[2] = l.right.z;
        fwd[0] = l.forward.x, fwd[1] = l.forward.y, fwd[2] = l.forward.z;
    }
    if (system.initFlags() & INIT_RIGHT_HANDED) {
        fwd[2] = -fwd[2];
        r[2] = -r[2];
    }
    float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (!std::isfinite(len)) {
        // A far sound's offset squared (or the offset) overflows a float, which would leave no
        // direction: measured in double.
        const float lp[3] = {l.position.x, l.position.y, l.position.z};
        unitOffset(c.position3D, headRelative ? nullptr : lp, system.initFlags() & INIT_RIGHT_HANDED, r);
        len = 1.0f;
    }
    for (float& v : r)
        v = len > 0.0f ? v / len : 0.0f;
    *x = r[0] * right[0] + r[1] * right[1] + r[2] * right[2];
    *z = r[0] * fwd[0] + r[1] * fwd[1] + r[2] * fwd[2];
    if (std::fabs(*x) > 1.01f || std::fabs(*z) > 1.01f)
        return ERR_INVALID_VECTOR; // the listener's axes are not of unit length
    *angle = std::acos(*z < -1 ? -1 : (*z > 1 ? 1 : *z)) * kDegrees;
    return RESULT_OK;
}

// Direction of each input: all at (x, z), or fanned out over the spread angle s (radians).
void spreadDirections(float x, float z, float s, int inputs, float dir[16][2])
{
    for (int j = 0; j < inputs && j < 16; ++j) {
        if (s == 0.0f || inputs == 1) {
            dir[j][0] = x;
            dir[j][1] = z;
        } else {
            float t = -0.5f * spreadOffset(inputs, j) * s;
            dir[j][0] = std::cos(t) * x - std::sin(t) * z;
            dir[j][1] = std::sin(t) * x + std::cos(t) * z;
        }
    }
}

// Speakers a direction pans between (w) and output rows (outputs) of a speaker mode;
// w stays 0 where the mode has no 3D panning.
void speakerLayout(int speakerMode, int* w, int* outputs)
{
    switch (speakerMode) {
    case SPEAKERMODE_STEREO: *w = 2, *outputs = 2; break;
    case SPEAKERMODE_QUAD: *w = 4, *outputs = 4; break;
    case SPEAKERMODE_SURROUND: *w = 5, *outputs = 5; break;
    case SPEAKERMODE_5POINT1:
    case SPEAKERMODE_MATRIX_STEREO: *w = 5, *outputs = 6; break;
    case SPEAKERMODE_7POINT1: *w = 7, *outputs = 8; break;
    default: break;
    }
}

// The 3D part of the matrix: the LFE row, then each input's direction on its speaker pair.
void panInputs(const SystemI& system, const Channel3D& a, int inputs, const float dir[16][2], float x, float z, int w,
               float m[8][16])
{
    const float g = speakerAngleKey(x, z);
    const float lfe = system.speaker(3).active ? a.lfeMix : 0.0f;
    for (int j = 0; j < inputs && j < 16; ++j)
        m[3][j] = lfe;
    if (a.panLevel > 0.0f)
        for (int j = 0; j < inputs && j < 16; ++j) {
            bool same = dir[j][0] == x && dir[j][1] == z;
            panDirection(system, w, dir[j][0], dir[j][1], same ? g : speakerAngleKey(dir[j][0], dir[j][1]), m, j);
        }
}

// One input: the 2D pan, speaker mix or stored levels blended in by 1 - pan level.
void blendMono2D(const ChannelI& c, int w, int speakerMode, float m[8][16])
{
    const Channel3D& a = c.attributes3D;
    const float L = a.panLevel, e = 1.0f - L;
    switch (c.panMode) {
    case ChannelI::PAN_BY_PAN: {
        float q = (c.pan + 1.0f) * 0.5f;
        m[0][0] = L * m[0][0] + e * std::sqrt(1.0f - q);
        m[1][0] = L * m[1][0] + e * std::sqrt(q);
        for (int r : {2, 4, 5, 6, 7})
            m[r][0] *= L;
        break;
    }
    case ChannelI::PAN_BY_SPEAKER_MIX:
        for (int r : {0, 1, 2, 4, 5, 6, 7})
            m[r][0] = e * a.speakerMix[r] + L * m[r][0];
        break;
    case ChannelI::PAN_BY_SPEAKER_LEVELS:
        if (c.haveSpeakerLevels)
            blendStoredLevels(m, c.speakerLevels, 1, w, L, speakerMode);
        break;
    default: break;
    }
}

// Several inputs: their 2D levels blended in by 1 - pan level.
void blendInputs2D(const ChannelI& c, int inputs, int layout, int w, int speakerMode, float m[8][16])
{
    const Channel3D& a = c.attributes3D;
    const float L = a.panLevel, e = 1.0f - L;
    if (c.panMode == ChannelI::PAN_BY_SPEAKER_LEVELS) {
        blendStoredLevels(m, c.speakerLevels, inputs < 16 ? inputs : 16, w, L, speakerMode);
        return;
    }
    float levels[8];
    if (c.panMode == ChannelI::PAN_BY_PAN) {
        float q = (c.pan + 1.0f) * 0.5f;
        float left = q <= 0.5f ? 1.0f : 2.0f * (1.0f - q);
        float right = q <= 0.5f ? 2.0f * q : 1.0f;
        const bool pair = inputs == 2 && layout != LAYOUT_ALL_MONO;
        const float two[8] = {left, right, 0, 0, 0, 0, 0, 0};
        const float all[8] = {left, right, 1, 1, left, right, left, right};
        std::memcpy(levels, pair ? two : all, sizeof levels);
    } else {
        std::memcpy(levels, a.speakerMix, sizeof levels);
    }
    float flat[8 * 16] = {};
    int count = 0;
    calculateSpeakerLevels(levels, speakerMode, inputs, layout, flat, &count);
    for (int r = 0; r < 8; ++r) {
        const int output = speakerOutput(speakerMode, r);
        for (int j = 0; j < inputs && j < 16; ++j)
            m[r][j] = L * m[r][j] + e * (count && output >= 0 ? flat[output * count + j] : 0.0f);
    }
}

// Matrix-encoded stereo: each input's speaker column is encoded onto the front pair.
void encodeMatrixStereo(int inputs, float m[8][16])
{
    for (int j = 0; j < inputs && j < 16; ++j) {
        const float col[8] = {m[0][j], m[1][j], m[2][j], m[3][j], m[4][j], m[5][j], m[6][j], m[7][j]};
        float stereo[8 * 16] = {};
        int count = 0;
        calculateSpeakerLevels(col, SPEAKERMODE_MATRIX_STEREO, 1, LAYOUT_NORMAL, stereo, &count);
        m[0][j] = count ? stereo[0] : 0.0f;
        m[1][j] = count ? stereo[1] : 0.0f;
        for (int r : {2, 4, 5, 6, 7})
            m[r][j] = 0.0f;
    }
}

} // namespace

// Steps:
//   1. the sound's direction from the one listener (none with several listeners);
//   2. a direction per input, fanned out by the spread;
//   3. the voice's frequency, which carries the doppler factor;
//   4. the speaker layout of the speaker mode (without 3D panning: volume only);
//   5. each direction panned onto its speaker pair, with the LFE row;
//   6. the 2D levels blended in by 1 - pan level: one input goes out as a speaker mix;
//   7. matrix-encoded stereo folds each column onto the front pair;
//   8. a spread mono source averages its two columns, and each output row is sent.
Result ChannelRealManual3D::update3DLevels()
{
    if (!(mode & MODE_3D) || !parent || !system)
        return RESULT_OK;
    int n = inputChannels();
    if (n <= 0)
        return ERR_INVALID_HANDLE;
    ChannelI& c = *parent;
    const Channel3D& a = c.attributes3D;
    const int layout = sound ? layoutOfSpeakerWord(sound->channelLayout) : LAYOUT_NORMAL;

    float x = 0.0f, z = 0.0f;
    int listeners = 1;
    system->get3DNumListeners(&listeners);
    if (listeners == 1) {
        Result r = listenerDirection(*system, c, mode & MODE_HEAD_RELATIVE, &x, &z, &angle);
        if (r != RESULT_OK)
            return r;
    }

    const float s = a.spread / kDegrees;
    const bool spreadMono = s != 0.0f && n == 1;
    const int inputs = spreadMono ? 2 : n;
    float dir[16][2];
    spreadDirections(x, z, s, inputs, dir);

    // The doppler factor takes effect in the voice's frequency.
    setFrequency(c.frequency * (c.channelGroup ? c.channelGroup->effectivePitch : 1.0f));

    int speakerMode = SPEAKERMODE_STEREO;
    system->getSpeakerMode(&speakerMode);
    int w = 0, outputs = 0;
    speakerLayout(speakerMode, &w, &outputs);
    VSK_ASSERT(outputs <= 8 && w <= 7, "a speaker layout larger than the speaker matrix below");
    if (w == 0)
        return setVolume(c.volume);

    float m[8][16];
    std::memset(m, 0, sizeof m);
    panInputs(*system, a, inputs, dir, x, z, w, m);

    if (!spreadMono && n < 2) {
        blendMono2D(c, w, speakerMode, m);
        const float mix[8] = {m[0][0], m[1][0], m[2][0], a.lfeMix, m[4][0], m[5][0], m[6][0], m[7][0]};
        Result r = setSpeakerMix(mix);
        if (r != RESULT_OK)
            return r;
        return setVolume(c.volume);
    }
    if (a.panLevel < 1.0f)
        blendInputs2D(c, inputs, layout, w, speakerMode, m);
    if (speakerMode == SPEAKERMODE_MATRIX_STEREO && (!sound || (sound->mode & MODE_SOFTWARE)))
        encodeMatrixStereo(inputs, m);

    // The matrix-encoded mode mixes to a stereo output: rows past the output's
    // channels have nowhere to go.
    if (speakerMode == SPEAKERMODE_MATRIX_STEREO && outputs > system->outputChannels())
        outputs = system->outputChannels();
    int sent = inputs;
    if (spreadMono) {
        for (int r = 0; r < 8; ++r)
            m[r][0] = (m[r][0] + m[r][1]) * 0.5f;
        sent = 1;
    }
    for (int row = 0; row < outputs; ++row) {
        Result r = setSpeakerLevels(row, m[outputSpeaker(speakerMode, row)], sent);
        if (r != RESULT_OK)
            return r;
    }
    return setVolume(c.volume);
}

} // namespace SONO
