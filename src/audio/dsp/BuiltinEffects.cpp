#include "audio/dsp/BuiltinEffects.h"
#include "audio/core/base/SonoString.h"

namespace SONO {

namespace {

struct Effect {
    const char* name;
    int type;
};

constexpr Effect kEffects[] = {
    {"SONO Oscillator", 2},  {"SONO Lowpass", 3},   {"SONO IT Lowpass", 4},  {"SONO Lowpass Simple", 19},
    {"SONO Highpass", 5},    {"SONO Echo", 6},      {"SONO Delay", 20},      {"SONO Flange", 7},
    {"SONO Tremolo", 21},    {"SONO Distortion", 8}, {"SONO Normalize", 9},  {"SONO ParamEQ", 10},
    {"SONO Pitch Shifter", 11}, {"SONO Chorus", 12}, {"SONO Reverb", 13},    {"SONO IT Echo", 16},
    {"SONO Compressor", 17}, {"SFX Reverb", 18},
};
constexpr int kCount = int(sizeof(kEffects) / sizeof(kEffects[0]));

struct Table {
    DSPDescription d[kCount];
    Table()
    {
        for (int i = 0; i < kCount; ++i) {
            SONO_strncpy(d[i].name, kEffects[i].name, 31);
            d[i].version = 0x10100;
            d[i].type = kEffects[i].type;
            d[i].kind = 0;
        }
    }
};

} // namespace

int builtinEffectCount() { return kCount; }

const DSPDescription* builtinEffectDescription(int index)
{
    static const Table t;
    return (index >= 0 && index < kCount) ? &t.d[index] : nullptr;
}

} // namespace SONO
