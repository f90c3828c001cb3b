#pragma once
// The game's render pass: the graphics layer's pass with the two switches the game's aura
// material reads, AuraPass (bit 0) and AuraProcessing (bit 1). Main thread.
#include "core/objects/AttInfo.h"
#include "render/dx9/RenderPassDX9.h"

namespace vossik {

class RENDERPASSBC : public RENDERPASSDX9 {
public:
    int32_t GetTypeId() const override;
    int32_t GetParentTypeId() const override;
    const char* GetTypeName() const override;
    static RENDERPASS* Make() { return new RENDERPASSBC(); }

    // The pass's own copy first; then the switches from another game pass (false from a plain
    // pass, after the base copy).
    bool CopyFrom(CMDBASE* source) override;

    enum : uint32_t { AURA_PASS = 1u << 0, AURA_PROCESSING = 1u << 1 };
    bool GetAuraPass() const { return m_auraFlags & AURA_PASS; }
    virtual void SetAuraPass(bool on) { SetBit(AURA_PASS, on); }
    bool GetAuraProcessing() const { return m_auraFlags & AURA_PROCESSING; }
    virtual void SetAuraProcessing(bool on) { SetBit(AURA_PROCESSING, on); }
    uint32_t GetAuraFlags() const { return m_auraFlags; }

    static ATTINFO s_attributes[];

private:
    void SetBit(uint32_t bit, bool on) { m_auraFlags = on ? (m_auraFlags | bit) : (m_auraFlags & ~bit); }
    uint32_t m_auraFlags = 0;
};

} // namespace vossik
