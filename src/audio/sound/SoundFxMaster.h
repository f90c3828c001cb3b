#pragma once
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "audio/api/Sono.h"

#include <cstdint>

namespace vossik {

// A sound-effect template: one of fourteen built-in effect kinds and its parameters, kept in a
// pooled block laid out by the kind (taken on first use, returned when the kind changes).
// Parameter attributes read and write their slot whatever the kind is.
class SOUNDFXMASTER : public RESOURCEMASTER {
public:
    static constexpr int kTypeCount = 14;
    static constexpr int kMaxSlots = 15;
    enum : int32_t { kOscillator = 0, kLowPass, kHighPass, kEcho, kFlange, kDistortion, kNormalize, kParamEq,
                     kPitchShift, kChorus, kReverb, kCompressor, kSfxReverb, kLowPassSimple };

    using RESOURCEMASTER::RESOURCEMASTER;
    ~SOUNDFXMASTER() override;

    VSK_RUNNER_TYPE(runner::SOUNDFXMASTER)
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetEffectType(int32_t type);
    int32_t GetEffectType() const { return m_type; }
    // A slot of the current block (made with the kind's defaults when missing); 0 for a slot
    // outside the kind or a kind outside the table (writes there are ignored).
    float ReadSlot(int32_t slot);
    virtual void WriteSlot(int32_t slot, float value);

    template <int SLOT>
    float GetSlot() { return ReadSlot(SLOT); }
    template <int SLOT>
    void SetSlot(float value) { WriteSlot(SLOT, value); }
    template <int SLOT>
    int32_t GetSlotChoice() { return int32_t(ReadSlot(SLOT)); }
    template <int SLOT>
    void SetSlotChoice(int32_t value) { WriteSlot(SLOT, float(value)); }

    // The audio engine's effect number of a kind (0 for none) and its slot count.
    static int EffectNumber(int32_t type);
    static int SlotCount(int32_t type);
    // The unit parameter index a slot of the kind goes to.
    static int ParameterIndex(int32_t type, int32_t slot);

    static ATTINFO s_attributes[];

protected:
    float* Block();

private:
    void ReturnBlock();

    int32_t m_type = 0;
    float* m_block = nullptr;
};

// An effect template over the audio engine: it holds the reference unit of its kind, made
// anew when the kind is set, and passes every parameter on to it.
class SOUNDFXSONOMASTER : public SOUNDFXMASTER {
public:
    using SOUNDFXMASTER::SOUNDFXMASTER;
    ~SOUNDFXSONOMASTER() override;

    void SetEffectType(int32_t type) override;
    void WriteSlot(int32_t slot, float value) override;
    SONO::DSP* Unit() const { return m_unit; }
    // A new unit of the same kind and parameters for one channel (the caller releases it);
    // null while the template has no unit (no engine, or an unknown kind).
    SONO::DSP* CreateChannelUnit();

protected:
    // One parameter to the unit, when there is one; results are not looked at.
    virtual void SendParameter(int index, float value);

private:
    void ApplyBlock();
    void ReleaseUnit();

    SONO::DSP* m_unit = nullptr;
};

// The sound-effect kind ("SDFX").
class SOUNDFXMANAGER : public RESOURCEMANAGER {
public:
    static constexpr const char* kTypeCode = "SDFX";
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SOUNDFXMASTER(name, this); }
    const char* GetTypeCode() const override { return kTypeCode; }
    int32_t GetTypeId() const override;
};

class SOUNDFXSONOMANAGER : public SOUNDFXMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SOUNDFXSONOMASTER(name, this); }
};

} // namespace vossik
