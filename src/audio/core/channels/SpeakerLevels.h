#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

// Channel layouts of a sound's inputs.
enum : int {
    LAYOUT_NORMAL = 0,
    LAYOUT_ALL_MONO = 1,
    LAYOUT_ALL_STEREO = 2,
    LAYOUT_ALT_SIX = 3, // six inputs ordered FL, C, FR, BL, BR, LFE
};

// A sound's speaker word: the wave format's channel mask (speaker bits), or one of the
// layout marks that the create record's speaker map 1-3 (or a bank's own flags) put there.
enum : uint32_t {
    SPEAKERWORD_ALL_MONO = 0x10000000,
    SPEAKERWORD_ALL_STEREO = 0x20000000, // channels alternate left and right
    SPEAKERWORD_ALT_SIX = 0x40000000,
    SPEAKERWORD_QUAD = 0x33, // FL, FR, BL, BR
};

// The layout a speaker word selects (LAYOUT_NORMAL for plain speaker bits).
int layoutOfSpeakerWord(uint32_t word);
// The inputs a matrix takes for a sound: its channel count, but 4 for the quad word.
int inputsOfSpeakerWord(int channels, uint32_t word);

// Turns eight speaker-mix levels (FL, FR, C, LFE, BL, BR, SL, SR) into a matrix of output
// speakers by inputs for a speaker mode: row r at out + r x inputs. Combinations without a
// matrix write nothing and give a count of 0. out holds at least 8 x 16 floats; ERR_INVALID_PARAM
// when mix, out or count is null.
Result calculateSpeakerLevels(const float mix[8], int speakerMode, int inputs, int layout, float* out, int* count);

// The unit direction of an offset of three floats (sound less listener, each in single precision)
// worked out in double, for an offset so long that its square overflows a float; its length is
// answered. The offset is `at` less `from` (from null: `at` itself), z negated when flipZ.
double unitOffset(const float at[3], const float* from, bool flipZ, float unit[3]);

} // namespace SONO
