#pragma once
#include "audio/api/SonoResult.h"

namespace SONO {

// Channel layouts of a sound's inputs.
enum : int {
    LAYOUT_NORMAL = 0,
    LAYOUT_ALL_MONO = 1,
    LAYOUT_ALL_STEREO = 2,
    LAYOUT_ALT_SIX = 3, // six inputs ordered FL, C, FR, BL, BR, LFE
};

// Turns eight speaker-mix levels (FL, FR, C, LFE, BL, BR, SL, SR) into a matrix of output
// speakers by inputs for a speaker mode: row r at out + r x inputs. Combinations without a
// matrix write nothing and give a count of 0. out holds at least 8 x 16 floats.
Result calculateSpeakerLevels(const float mix[8], int speakerMode, int inputs, int layout, float* out, int* count);

} // namespace SONO
