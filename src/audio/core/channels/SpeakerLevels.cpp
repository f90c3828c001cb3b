// A sound's channel layout from its speaker word, and the speaker-level matrix each layout (mono to
// 7.1, matrix stereo) gives for a pan.
#include "audio/core/channels/SpeakerLevels.h"
#include "audio/api/SonoFlags.h"

#include <cmath>
#include <cstring>

namespace SONO {

namespace {

// Speaker rows of the full layout: front left and right, centre, LFE, back pair, side pair.
enum { FL, FR, C, LFE, BL, BR, SL, SR };

// A view of the output matrix (rows of n input columns) with the input column of each standard
// input, so one table serves the alternative six-channel order too.
struct Matrix {
    float* out;
    int n;
    int column[8]; // input position of each layout-0 input
    void set(int row, int input, float v) const { out[row * n + column[input]] = v; }
};

// One speaker.
// Each fill function writes the matrix of one speaker mode for n inputs (1, 2, 4, 6 or 8) from
// the per-speaker levels s. A mono source folds the levels into each row by power: the centre
// counts half to each side, the back a quarter.
bool fillMono(const Matrix& m, const float* s, int n)
{
    auto sq = [&](int i) { return s[i] * s[i]; };
    const float frontL = std::sqrt(sq(FL) + 0.5f * sq(C) + 0.25f * sq(BL));
    switch (n) {
    case 1: m.set(0, 0, frontL); return true;
    case 2:
        m.set(0, 0, frontL);
        m.set(0, 1, std::sqrt(sq(FR) + 0.5f * sq(C) + 0.25f * sq(BL)));
        return true;
    case 4: m.set(0, 0, s[FL]); m.set(0, 2, 0.5f * s[BL]); return true;
    case 6:
    case 8:
        for (int i = 0; i < n; ++i)
            m.set(0, i, s[i]);
        return true;
    }
    return false;
}

// The front pair (also the linear-pan stereo mode).
bool fillStereo(const Matrix& m, const float* s, int n)
{
    auto sq = [&](int i) { return s[i] * s[i]; };
    const float frontL = std::sqrt(sq(FL) + 0.5f * sq(C) + 0.25f * sq(BL));
    const float frontR = std::sqrt(sq(FR) + 0.5f * sq(C) + 0.25f * sq(BR));
    switch (n) {
    case 1: m.set(0, 0, frontL); m.set(1, 0, frontR); return true;
    case 2: m.set(0, 0, frontL); m.set(1, 1, frontR); return true;
    case 4:
        m.set(0, 0, s[FL]); m.set(0, 2, 0.5f * s[BL]);
        m.set(1, 1, s[FR]); m.set(1, 3, 0.5f * s[BR]);
        return true;
    case 6:
    case 8:
        m.set(0, 0, s[FL]); m.set(0, 2, 0.5f * s[C]); m.set(0, 3, 0.5f * s[LFE]); m.set(0, 4, 0.5f * s[BL]);
        m.set(1, 1, s[FR]); m.set(1, 2, 0.5f * s[C]); m.set(1, 3, 0.5f * s[LFE]); m.set(1, 5, 0.5f * s[BR]);
        if (n == 8) {
            m.set(0, 6, 0.75f * s[SL]);
            m.set(1, 7, 0.75f * s[SR]);
        }
        return true;
    }
    return false;
}

// Front and back pairs.
bool fillQuad(const Matrix& m, const float* s, int n)
{
    switch (n) {
    case 1: m.set(0, 0, s[FL] + s[C]); m.set(1, 0, s[FR] + s[C]); m.set(2, 0, s[BL]); m.set(3, 0, s[BR]); return true;
    case 2: m.set(0, 0, s[FL]); m.set(1, 1, s[FR]); m.set(2, 0, s[BL]); m.set(3, 1, s[BR]); return true;
    case 4: m.set(0, 0, s[FL]); m.set(1, 1, s[FR]); m.set(2, 2, 0.5f * s[BL]); m.set(3, 3, 0.5f * s[BR]); return true;
    case 6:
    case 8:
        m.set(0, 0, s[FL]); m.set(0, 2, 0.5f * s[C]); m.set(1, 1, s[FR]); m.set(1, 2, 0.5f * s[C]);
        for (int r = 0; r < 4; ++r)
            m.set(r, 3, 0.25f * s[LFE]);
        m.set(2, 4, s[BL]); m.set(3, 5, s[BR]);
        if (n == 8) {
            m.set(0, 6, 0.5f * s[SL]); m.set(2, 6, 0.5f * s[SL]);
            m.set(1, 7, 0.5f * s[SR]); m.set(3, 7, 0.5f * s[SR]);
        }
        return true;
    }
    return false;
}

// Five speakers, no LFE.
bool fillSurround(const Matrix& m, const float* s, int n)
{
    switch (n) {
    case 1: m.set(0, 0, s[FL]); m.set(1, 0, s[FR]); m.set(2, 0, s[C]); m.set(3, 0, s[BL]); m.set(4, 0, s[BR]); return true;
    case 2:
    case 4:
        m.set(0, 0, s[FL]); m.set(1, 1, s[FR]); m.set(2, 0, 0.5f * s[C]); m.set(2, 1, 0.5f * s[C]);
        m.set(3, n == 2 ? 0 : 2, s[BL]); m.set(4, n == 2 ? 1 : 3, s[BR]);
        return true;
    case 6:
    case 8:
        m.set(0, 0, s[FL]); m.set(1, 1, s[FR]); m.set(2, 2, s[C]); m.set(3, 4, s[BL]); m.set(4, 5, s[BR]);
        if (n == 8) {
            m.set(0, 6, 0.5f * s[SL]); m.set(3, 6, 0.5f * s[SL]);
            m.set(1, 7, 0.5f * s[SR]); m.set(4, 7, 0.5f * s[SR]);
        }
        return true;
    }
    return false;
}

// Six rows, LFE fourth.
bool fillFivePointOne(const Matrix& m, const float* s, int n)
{
    switch (n) {
    case 1:
        for (int r = 0; r < 6; ++r)
            m.set(r, 0, s[r]);
        return true;
    case 2:
    case 4:
        m.set(0, 0, s[FL]); m.set(1, 1, s[FR]);
        m.set(2, 0, 0.5f * s[C]); m.set(2, 1, 0.5f * s[C]); m.set(3, 0, 0.5f * s[LFE]); m.set(3, 1, 0.5f * s[LFE]);
        m.set(4, n == 2 ? 0 : 2, s[BL]); m.set(5, n == 2 ? 1 : 3, s[BR]);
        return true;
    case 6:
    case 8:
        for (int r = 0; r < 6; ++r)
            m.set(r, r, s[r]);
        if (n == 8) {
            m.set(0, 6, 0.5f * s[SL]); m.set(4, 6, 0.5f * s[SL]);
            m.set(1, 7, 0.5f * s[SR]); m.set(5, 7, 0.5f * s[SR]);
        }
        return true;
    }
    return false;
}

// Eight rows, side pair last.
bool fillSevenPointOne(const Matrix& m, const float* s, int n)
{
    switch (n) {
    case 1:
        for (int r = 0; r < 8; ++r)
            m.set(r, 0, s[r]);
        return true;
    case 2:
        m.set(0, 0, s[FL]); m.set(1, 1, s[FR]);
        m.set(2, 0, 0.5f * s[C]); m.set(2, 1, 0.5f * s[C]); m.set(3, 0, 0.5f * s[LFE]); m.set(3, 1, 0.5f * s[LFE]);
        m.set(4, 0, s[BL]); m.set(5, 1, s[BR]); m.set(6, 0, s[SL]); m.set(7, 1, s[SR]);
        return true;
    case 4:
        m.set(0, 0, s[FL]); m.set(1, 1, s[FR]);
        m.set(2, 0, 0.5f * s[C]); m.set(2, 1, 0.5f * s[C]); m.set(3, 0, 0.5f * s[LFE]); m.set(3, 1, 0.5f * s[LFE]);
        m.set(4, 2, 0.5f * s[BL]); m.set(5, 3, 0.5f * s[BR]); m.set(6, 2, 0.5f * s[SL]); m.set(7, 3, 0.5f * s[SR]);
        return true;
    case 6:
        for (int r = 0; r < 6; ++r)
            m.set(r, r, s[r]);
        m.set(6, 0, 0.5f * s[SL]); m.set(6, 4, 0.5f * s[SL]);
        m.set(7, 1, 0.5f * s[SR]); m.set(7, 5, 0.5f * s[SR]);
        return true;
    case 8:
        for (int r = 0; r < 8; ++r)
            m.set(r, r, s[r]);
        return true;
    }
    return false;
}

// Six speakers encoded into the front pair, in powers.
bool fillMatrixStereo(const Matrix& m, const float* s, int n)
{
    auto sq = [&](int i) { return s[i] * s[i]; };
    switch (n) {
    case 1:
        m.set(0, 0, sq(FL) + 0.707f * sq(C) - 0.872f * sq(BL) - 0.49f * sq(BR));
        m.set(1, 0, sq(FR) + 0.707f * sq(C) + 0.49f * sq(BL) + 0.872f * sq(BR));
        return true;
    case 2:
        m.set(0, 0, sq(FL) + 0.707f * sq(C) - 0.872f * sq(BL));
        m.set(0, 1, 0.707f * sq(C) - 0.49f * sq(BR));
        m.set(1, 0, 0.707f * sq(C) + 0.49f * sq(BL));
        m.set(1, 1, sq(FR) + 0.707f * sq(C) + 0.872f * sq(BR));
        return true;
    case 4:
        m.set(0, 0, sq(FL)); m.set(0, 2, 0.5f * sq(BL)); m.set(1, 1, sq(FR)); m.set(1, 3, 0.5f * sq(BR));
        return true;
    case 6:
        m.set(0, 0, sq(FL)); m.set(0, 2, 0.5f * sq(C)); m.set(0, 3, 0.5f * s[LFE]); m.set(0, 4, sq(BL));
        m.set(1, 1, sq(FR)); m.set(1, 2, 0.5f * sq(C)); m.set(1, 3, 0.5f * s[LFE]); m.set(1, 5, sq(BR));
        return true;
    }
    return false;
}

// Cells of the layout-0 tables; false when the mode and count have none.
bool fill(const Matrix& m, const float* s, int mode, int n)
{
    switch (mode) {
    case SPEAKERMODE_MONO: return fillMono(m, s, n);
    case SPEAKERMODE_STEREO:
    case SPEAKERMODE_STEREO_LINEAR: return fillStereo(m, s, n);
    case SPEAKERMODE_QUAD: return fillQuad(m, s, n);
    case SPEAKERMODE_SURROUND: return fillSurround(m, s, n);
    case SPEAKERMODE_5POINT1: return fillFivePointOne(m, s, n);
    case SPEAKERMODE_7POINT1: return fillSevenPointOne(m, s, n);
    case SPEAKERMODE_MATRIX_STEREO: return fillMatrixStereo(m, s, n);
    }
    return false;
}

// Every mode up to matrix stereo, and the linear-pan stereo mode.
bool knownMode(int mode)
{
    return (mode >= SPEAKERMODE_MONO && mode <= SPEAKERMODE_MATRIX_STEREO) || mode == SPEAKERMODE_STEREO_LINEAR;
}

} // namespace

int layoutOfSpeakerWord(uint32_t word)
{
    switch (word) {
    case SPEAKERWORD_ALL_MONO: return LAYOUT_ALL_MONO;
    case SPEAKERWORD_ALL_STEREO: return LAYOUT_ALL_STEREO;
    case SPEAKERWORD_ALT_SIX: return LAYOUT_ALT_SIX;
    default: return LAYOUT_NORMAL;
    }
}

int inputsOfSpeakerWord(int channels, uint32_t word) { return word == SPEAKERWORD_QUAD ? 4 : channels; }

// An all-stereo layout (or more than 8 inputs) puts every even input on
// the left and every odd on the right; all-mono sources all go to the centre (or half to each of
// the front pair without one).
Result calculateSpeakerLevels(const float mix[8], int mode, int n, int layout, float* out, int* count)
{
    if (!mix || !out || !count)
        return ERR_INVALID_PARAM;
    *count = 0;
    if (n <= 0 || n > 16 || !knownMode(mode) || (mode == SPEAKERMODE_MONO && n > 8))
        return RESULT_OK;
    Matrix m{out, n, {0, 1, 2, 3, 4, 5, 6, 7}};
    if (mode != SPEAKERMODE_MONO && (layout == LAYOUT_ALL_STEREO || n > 8)) {
        std::memset(out, 0, sizeof(float) * 8u * unsigned(n));
        for (int i = 0; i < n; ++i)
            out[(i & 1) * n + i] = mix[(i & 1) ? FR : FL];
        *count = n;
        return RESULT_OK;
    }
    if (mode != SPEAKERMODE_MONO && layout == LAYOUT_ALL_MONO) {
        std::memset(out, 0, sizeof(float) * 8u * unsigned(n));
        bool centre = mode == SPEAKERMODE_SURROUND || mode == SPEAKERMODE_5POINT1 || mode == SPEAKERMODE_7POINT1;
        for (int i = 0; i < n; ++i) {
            if (centre) {
                out[2 * n + i] = mix[C];
            } else {
                out[i] = 0.707f * mix[C];
                out[n + i] = 0.707f * mix[C];
            }
        }
        *count = n;
        return RESULT_OK;
    }
    if (layout == LAYOUT_ALT_SIX && n == 6 && mode != SPEAKERMODE_MONO) {
        // FL, C, FR, BL, BR, LFE: the layout-0 cells moved to these inputs.
        static const int kAlt[6] = {0, 2, 1, 5, 3, 4};
        for (int i = 0; i < 6; ++i)
            m.column[i] = kAlt[i];
    }
    float scratch[8 * 16];
    std::memset(scratch, 0, sizeof scratch);
    Matrix probe = m;
    probe.out = scratch;
    if (!fill(probe, mix, mode, n))
        return RESULT_OK;
    std::memcpy(out, scratch, sizeof(float) * 8u * unsigned(n));
    *count = n;
    return RESULT_OK;
}

double unitOffset(const float at[3], const float* from, bool flipZ, float unit[3])
{
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = double(at[i]) - (from ? double(from[i]) : 0.0);
    if (flipZ)
        d[2] = -d[2];
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i)
        unit[i] = length > 0.0 ? float(d[i] / length) : 0.0f;
    return length;
}

} // namespace SONO
