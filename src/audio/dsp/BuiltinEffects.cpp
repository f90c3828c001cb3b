// The descriptions of the eighteen built-in effects, in registration order.
#include "audio/dsp/BuiltinEffects.h"
#include "audio/api/SonoFlags.h"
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

// The effects with their unit types, in the order the plugin factory registers them.
constexpr Effect kEffects[] = {
    {"SONO Oscillator", DSP_TYPE_OSCILLATOR, oscillatorDescription},
    {"SONO Lowpass", DSP_TYPE_LOWPASS, lowPassDescription},
    {"SONO IT Lowpass", DSP_TYPE_IT_LOWPASS, itLowPassDescription},
    {"SONO Lowpass Simple", DSP_TYPE_LOWPASS_SIMPLE, lowPassSimpleDescription},
    {"SONO Highpass", DSP_TYPE_HIGHPASS, highPassDescription},
    {"SONO Echo", DSP_TYPE_ECHO, echoDescription},
    {"SONO Delay", DSP_TYPE_DELAY, delayDescription},
    {"SONO Flange", DSP_TYPE_FLANGE, flangeDescription},
    {"SONO Tremolo", DSP_TYPE_TREMOLO, tremoloDescription},
    {"SONO Distortion", DSP_TYPE_DISTORTION, distortionDescription},
    {"SONO Normalize", DSP_TYPE_NORMALIZE, normalizeDescription},
    {"SONO ParamEQ", DSP_TYPE_PARAMEQ, paramEqDescription},
    {"SONO Pitch Shifter", DSP_TYPE_PITCHSHIFT, pitchShiftDescription},
    {"SONO Chorus", DSP_TYPE_CHORUS, chorusDescription},
    {"SONO Reverb", DSP_TYPE_REVERB, reverbDescription},
    {"SONO IT Echo", DSP_TYPE_IT_ECHO, itEchoDescription},
    {"SONO Compressor", DSP_TYPE_COMPRESSOR, compressorDescription},
    {"SFX Reverb", DSP_TYPE_SFX_REVERB, sfxReverbDescription},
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
