// The descriptions of the eighteen built-in effects, in registration order.
#include "audio/dsp/BuiltinEffects.h"
#include "audio/core/base/SonoString.h"
#include "audio/dsp/effects/CombReverb.h"
#include "audio/dsp/effects/EffectCommon.h"
#include "audio/dsp/effects/SfxReverb.h"

namespace SONO {

namespace {

// An entry without a describe function (none today) would register as a plain unit of that type.
struct Effect {
    const char* name;
    int type;
    const DSPDescription* (*describe)(); // null: still a plain unit
};

// The effects with their unit type numbers, in the order the plugin factory registers them; a
// type is what createDSPByType takes.
constexpr Effect kEffects[] = {
    {"SONO Oscillator", 2, oscillatorDescription},
    {"SONO Lowpass", 3, lowPassDescription},
    {"SONO IT Lowpass", 4, itLowPassDescription},
    {"SONO Lowpass Simple", 19, lowPassSimpleDescription},
    {"SONO Highpass", 5, highPassDescription},
    {"SONO Echo", 6, echoDescription},
    {"SONO Delay", 20, delayDescription},
    {"SONO Flange", 7, flangeDescription},
    {"SONO Tremolo", 21, tremoloDescription},
    {"SONO Distortion", 8, distortionDescription},
    {"SONO Normalize", 9, normalizeDescription},
    {"SONO ParamEQ", 10, paramEqDescription},
    {"SONO Pitch Shifter", 11, pitchShiftDescription},
    {"SONO Chorus", 12, chorusDescription},
    {"SONO Reverb", 13, reverbDescription},
    {"SONO IT Echo", 16, itEchoDescription},
    {"SONO Compressor", 17, compressorDescription},
    {"SFX Reverb", 18, sfxReverbDescription},
};
constexpr int kCount = int(sizeof(kEffects) / sizeof(kEffects[0]));

// Built once on first use; each description is copied so the table owns its entries.
struct Table {
    DSPDescription d[kCount];
    Table()
    {
        for (int i = 0; i < kCount; ++i) {
            if (kEffects[i].describe) {
                d[i] = *kEffects[i].describe();
                continue;
            }
            SONO_strncpy(d[i].name, kEffects[i].name, 31);
            d[i].version = 0x10100;
            d[i].type = kEffects[i].type;
            d[i].kind = 0;
        }
    }
};

} // namespace

int builtinEffectCount() { return kCount; }

// The description at a registration index, or null outside the table.
const DSPDescription* builtinEffectDescription(int index)
{
    static const Table t;
    return (index >= 0 && index < kCount) ? &t.d[index] : nullptr;
}

} // namespace SONO
