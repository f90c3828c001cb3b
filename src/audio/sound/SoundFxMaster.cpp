// A sound-effect template: one of fourteen built-in effect kinds and its parameters, kept in a
// pooled block laid out by the kind (taken on first use, returned when the kind changes).
#include "audio/sound/SoundFxMaster.h"

#include "audio/sound/SoundSonoManager.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/memory/PoolRegistry.h"

namespace vossik {

namespace {

// Attribute enum names in value order; an empty name ends each list.
const char kTypeNames[][kEnumNameField] = {"OSCILLATOR", "LOWPASS",   "HIGHPASS", "ECHO",       "FLANGE",
                                           "DISTORTION", "NORMALIZE", "PARAMEQ",  "PITCHSHIFT", "CHORUS",
                                           "REVERB",     "COMPRESSOR", "SFXREVERB", "LOWPASS_SIMPLE", ""};
const char kWaveNames[][kEnumNameField] = {"SINE", "SQUARE", "SAWUP", "SAWDOWN", "TRIANGLE", "NOISE", ""};
const char kReverbModes[][kEnumNameField] = {"NORMAL", "FREEZE", ""};

// An effect kind: the engine's unit type, how many parameter slots it has, and the slots'
// defaults.
struct FXKIND {
    int effectNumber;
    int slots;
    float defaults[SOUNDFXMASTER::kMaxSlots];
};

// In kTypeNames order. The slots are the unit's parameters in the unit's own order, except for
// the pitch shifter (see ParameterIndex).
const FXKIND kKinds[SOUNDFXMASTER::kTypeCount] = {
    {SONO::DSP_TYPE_OSCILLATOR, 2, {0.0f, 220.0f}},
    {SONO::DSP_TYPE_LOWPASS, 2, {5000.0f, 1.0f}},
    {SONO::DSP_TYPE_HIGHPASS, 2, {5000.0f, 1.0f}},
    {SONO::DSP_TYPE_ECHO, 5, {500.0f, 0.5f, 0.0f, 1.0f, 1.0f}},
    {SONO::DSP_TYPE_FLANGE, 4, {0.45f, 0.55f, 1.0f, 0.1f}},
    {SONO::DSP_TYPE_DISTORTION, 1, {0.5f}},
    {SONO::DSP_TYPE_NORMALIZE, 3, {5000.0f, 0.1f, 20.0f}},
    {SONO::DSP_TYPE_PARAMEQ, 3, {8000.0f, 1.0f, 1.0f}},
    {SONO::DSP_TYPE_PITCHSHIFT, 3, {1.0f, 1024.0f, 0.0f}},
    {SONO::DSP_TYPE_CHORUS, 8, {0.5f, 0.5f, 0.5f, 0.5f, 40.0f, 0.8f, 0.03f, 0.0f}},
    {SONO::DSP_TYPE_REVERB, 6, {0.5f, 0.5f, 0.33f, 0.66f, 1.0f, 0.0f}},
    {SONO::DSP_TYPE_COMPRESSOR, 4, {0.0f, 50.0f, 50.0f, 0.0f}},
    {SONO::DSP_TYPE_SFX_REVERB, 15, {0.0f, 0.0f, 0.0f, 10.0f, 1.0f, 0.5f, -10000.0f, 0.02f, 0.0f, 0.04f, 100.0f, 100.0f, 5000.0f, 0.0f, 250.0f}},
    {SONO::DSP_TYPE_LOWPASS_SIMPLE, 1, {5000.0f}},
};

bool KnownType(int32_t type) { return type >= 0 && type < SOUNDFXMASTER::kTypeCount; }

// One pool per kind, as each kind's block holds a different count of floats.
POOLREGISTRY::POOL* BlockPool(int32_t type)
{
    static POOLREGISTRY::POOL* pools[SOUNDFXMASTER::kTypeCount] = {};
    if (!pools[type])
        pools[type] = POOLREGISTRY::GetPool(uint32_t(sizeof(float) * size_t(kKinds[type].slots)));
    return pools[type];
}

} // namespace

// Each attribute reads or writes a slot of the block; which slot a name means depends on the
// kind (Rate and LPResonance are both slot 1), so a template sets only its kind's names.
ATTINFO SOUNDFXMASTER::s_attributes[] = {
    VSK_ATT(SOUNDFXMASTER, "EffectType", ATT_ENUM, GetEffectType, SetEffectType, 1, kTypeNames[0]),
    VSK_ATT(SOUNDFXMASTER, "Type", ATT_ENUM, GetSlotChoice<0>, SetSlotChoice<0>, 1, kWaveNames[0]),
    VSK_ATT(SOUNDFXMASTER, "Rate", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "LPCutoff", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "LPResonance", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "HPCutoff", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "HPResonance", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "Delay", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "DecayRatio", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "MaxChannels", ATT_FLOAT, GetSlot<2>, SetSlot<2>),
    VSK_ATT(SOUNDFXMASTER, "EchoDryMix", ATT_FLOAT, GetSlot<3>, SetSlot<3>),
    VSK_ATT(SOUNDFXMASTER, "EchoWetMix", ATT_FLOAT, GetSlot<4>, SetSlot<4>),
    VSK_ATT(SOUNDFXMASTER, "DryMix", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "WetMix", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "Depth", ATT_FLOAT, GetSlot<2>, SetSlot<2>),
    VSK_ATT(SOUNDFXMASTER, "FlangeRate", ATT_FLOAT, GetSlot<3>, SetSlot<3>),
    VSK_ATT(SOUNDFXMASTER, "Level", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "FadeTime", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "ThreshHold", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "MaxAmp", ATT_FLOAT, GetSlot<2>, SetSlot<2>),
    VSK_ATT(SOUNDFXMASTER, "Center", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "BandWidth", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "Gain", ATT_FLOAT, GetSlot<2>, SetSlot<2>),
    VSK_ATT(SOUNDFXMASTER, "Pitch", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "FFTSize", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "PSMaxChannels", ATT_FLOAT, GetSlot<2>, SetSlot<2>),
    VSK_ATT(SOUNDFXMASTER, "CDryMix", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "WetMix1", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "WetMix2", ATT_FLOAT, GetSlot<2>, SetSlot<2>),
    VSK_ATT(SOUNDFXMASTER, "WetMix3", ATT_FLOAT, GetSlot<3>, SetSlot<3>),
    VSK_ATT(SOUNDFXMASTER, "CDelay", ATT_FLOAT, GetSlot<4>, SetSlot<4>),
    VSK_ATT(SOUNDFXMASTER, "CRate", ATT_FLOAT, GetSlot<5>, SetSlot<5>),
    VSK_ATT(SOUNDFXMASTER, "CDepth", ATT_FLOAT, GetSlot<6>, SetSlot<6>),
    VSK_ATT(SOUNDFXMASTER, "Feedback", ATT_FLOAT, GetSlot<7>, SetSlot<7>),
    VSK_ATT(SOUNDFXMASTER, "RoomSize", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "Damp", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "RWetMix", ATT_FLOAT, GetSlot<2>, SetSlot<2>),
    VSK_ATT(SOUNDFXMASTER, "RDryMix", ATT_FLOAT, GetSlot<3>, SetSlot<3>),
    VSK_ATT(SOUNDFXMASTER, "Width", ATT_FLOAT, GetSlot<4>, SetSlot<4>),
    VSK_ATT(SOUNDFXMASTER, "Mode", ATT_ENUM, GetSlotChoice<5>, SetSlotChoice<5>, 1, kReverbModes[0]),
    VSK_ATT(SOUNDFXMASTER, "ThresHold", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "Attack", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "Release", ATT_FLOAT, GetSlot<2>, SetSlot<2>),
    VSK_ATT(SOUNDFXMASTER, "GainMakeup", ATT_FLOAT, GetSlot<3>, SetSlot<3>),
    VSK_ATT(SOUNDFXMASTER, "DryLevel", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    VSK_ATT(SOUNDFXMASTER, "Room", ATT_FLOAT, GetSlot<1>, SetSlot<1>),
    VSK_ATT(SOUNDFXMASTER, "RoomHF", ATT_FLOAT, GetSlot<2>, SetSlot<2>),
    VSK_ATT(SOUNDFXMASTER, "RoomRolloffFactor", ATT_FLOAT, GetSlot<3>, SetSlot<3>),
    VSK_ATT(SOUNDFXMASTER, "DecayTime", ATT_FLOAT, GetSlot<4>, SetSlot<4>),
    VSK_ATT(SOUNDFXMASTER, "DecayHFRatio", ATT_FLOAT, GetSlot<5>, SetSlot<5>),
    VSK_ATT(SOUNDFXMASTER, "ReflectionsLevel", ATT_FLOAT, GetSlot<6>, SetSlot<6>),
    VSK_ATT(SOUNDFXMASTER, "ReflectionsDelay", ATT_FLOAT, GetSlot<7>, SetSlot<7>),
    VSK_ATT(SOUNDFXMASTER, "ReverbLevel", ATT_FLOAT, GetSlot<8>, SetSlot<8>),
    VSK_ATT(SOUNDFXMASTER, "ReverbDelay", ATT_FLOAT, GetSlot<9>, SetSlot<9>),
    VSK_ATT(SOUNDFXMASTER, "Diffusion", ATT_FLOAT, GetSlot<10>, SetSlot<10>),
    VSK_ATT(SOUNDFXMASTER, "Density", ATT_FLOAT, GetSlot<11>, SetSlot<11>),
    VSK_ATT(SOUNDFXMASTER, "HFReference", ATT_FLOAT, GetSlot<12>, SetSlot<12>),
    VSK_ATT(SOUNDFXMASTER, "RoomLF", ATT_FLOAT, GetSlot<13>, SetSlot<13>),
    VSK_ATT(SOUNDFXMASTER, "LFReference", ATT_FLOAT, GetSlot<14>, SetSlot<14>),
    VSK_ATT(SOUNDFXMASTER, "SCutOff", ATT_FLOAT, GetSlot<0>, SetSlot<0>),
    ATTINFO{},
};

SOUNDFXMASTER::~SOUNDFXMASTER() { ReturnBlock(); }

int SOUNDFXMASTER::EffectNumber(int32_t type) { return KnownType(type) ? kKinds[type].effectNumber : 0; }

int SOUNDFXMASTER::SlotCount(int32_t type) { return KnownType(type) ? kKinds[type].slots : 0; }

int SOUNDFXMASTER::ParameterIndex(int32_t type, int32_t slot)
{
    // The pitch shifter's channel count sits at index 3; index 2 is not one of its settings.
    return type == kPitchShift && slot == 2 ? 3 : slot;
}

// The parameter block of the template's kind, taken from its pool and filled with the kind's
// defaults on first use; null for an unknown kind or when the pool is out of memory.
float* SOUNDFXMASTER::Block()
{
    if (!KnownType(m_type))
        return nullptr;
    if (!m_block) {
        m_block = static_cast<float*>(BlockPool(m_type)->malloc());
        if (m_block)
            for (int i = 0; i < kKinds[m_type].slots; ++i)
                m_block[i] = kKinds[m_type].defaults[i];
    }
    return m_block;
}

// Gives the block back to its kind's pool.
void SOUNDFXMASTER::ReturnBlock()
{
    if (m_block && KnownType(m_type))
        BlockPool(m_type)->free(m_block);
    m_block = nullptr;
}

// A new kind drops the old kind's block: its slots mean nothing to the new kind.
void SOUNDFXMASTER::SetEffectType(int32_t type)
{
    if (type == m_type)
        return;
    ReturnBlock();
    m_type = type;
    Block();
}

float SOUNDFXMASTER::ReadSlot(int32_t slot)
{
    const float* block = Block();
    return block && slot >= 0 && slot < kKinds[m_type].slots ? block[slot] : 0.0f;
}

// Stores a value in a slot of the kind; others are ignored.
void SOUNDFXMASTER::WriteSlot(int32_t slot, float value)
{
    float* block = Block();
    if (block && slot >= 0 && slot < kKinds[m_type].slots)
        block[slot] = value;
}

// Takes the kind and every slot value of another effect template; false for any other kind of object.
bool SOUNDFXMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<SOUNDFXMASTER*>(other);
    if (!source)
        return false;
    SetEffectType(source->m_type);
    for (int slot = 0; slot < SlotCount(m_type); ++slot)
        WriteSlot(slot, source->ReadSlot(slot));
    return true;
}

int32_t SOUNDFXMANAGER::GetTypeId() const { return runner::SOUNDFXMASTER.id; }

// The prototype unit is released with the template.
SOUNDFXSONOMASTER::~SOUNDFXSONOMASTER() { ReleaseUnit(); }

// Frees the prototype unit, if one was made.
void SOUNDFXSONOMASTER::ReleaseUnit()
{
    if (m_unit)
        m_unit->release();
    m_unit = nullptr;
}

// The engine side keeps one prototype unit per template, made when the kind is set, which holds
// the template's parameters.
void SOUNDFXSONOMASTER::SetEffectType(int32_t type)
{
    SOUNDFXMASTER::SetEffectType(type);
    ReleaseUnit();
    SONO::System* system = SOUNDSONOMANAGER::GetSystem();
    const int number = EffectNumber(type);
    if (!system || number == 0)
        return;
    SONO::DSP* unit = nullptr;
    if (system->createDSPByType(number, &unit) == SONO::RESULT_OK && unit) {
        m_unit = unit;
        ApplyBlock();
    }
}

// Each channel playing the effect gets a unit of its own, so channels never hear each other.
SONO::DSP* SOUNDFXSONOMASTER::CreateChannelUnit()
{
    SONO::System* system = SOUNDSONOMANAGER::GetSystem();
    SONO::DSP* unit = nullptr;
    if (!m_unit || !system || system->createDSPByType(EffectNumber(GetEffectType()), &unit) != SONO::RESULT_OK)
        return nullptr;
    for (int slot = 0; slot < SlotCount(GetEffectType()); ++slot)
        unit->setParameter(ParameterIndex(GetEffectType(), slot), ReadSlot(slot));
    return unit;
}

// Stores the value and passes it to the prototype unit.
void SOUNDFXSONOMASTER::WriteSlot(int32_t slot, float value)
{
    SOUNDFXMASTER::WriteSlot(slot, value);
    // Values set after the kind reach the running unit too.
    if (m_unit && slot >= 0 && slot < SlotCount(GetEffectType()))
        SendParameter(ParameterIndex(GetEffectType(), slot), ReadSlot(slot));
}

// Every slot of the template to the prototype unit, mapped to the unit's parameter numbers.
void SOUNDFXSONOMASTER::ApplyBlock()
{
    for (int slot = 0; slot < SlotCount(GetEffectType()); ++slot)
        SendParameter(ParameterIndex(GetEffectType(), slot), ReadSlot(slot));
}

void SOUNDFXSONOMASTER::SendParameter(int index, float value)
{
    if (m_unit)
        m_unit->setParameter(index, value);
}

} // namespace vossik
