#pragma once
// The debuff template ("DEBUFF", tag "DEBF"): one timed effect a hit leaves on a character, a
// progressive slow, a slow on hit, a paralysis or a push, with its parameters and its start and
// end scripts. Several attributes write the same parameter of the current type's block, so a
// template file sets DebuffType before the parameters. Main thread.
#include "Resources/system/ResourceMaster.h"
#include "animation/AnimationTemplates.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/ScriptValue.h"

#include <cstdint>
#include <memory>

namespace vossik {

enum DEBUFFTYPE : int32_t {
    DEBUFF_PROGRESSIVESLOW = 0,
    DEBUFF_HITSLOW = 1,
    DEBUFF_PARALYZE = 2,
    DEBUFF_PUSH = 3,
};
inline constexpr int32_t kDebuffTypes = 4;
extern const char kDebuffTypeNames[5][kEnumNameField];

enum DEBUFFFLAGS : uint32_t {
    DEBUFF_CANSTACK = 1u << 0, // each hit adds its amount to the pending entry
};

// The parameters of one type; a type has 1..3 of them (absent ones stay unused).
struct DEBUFFPARAMS {
    SCRIPTVALUE onStart;
    SCRIPTVALUE onEnd;
    float value[3] = {0.0f, 0.0f, 0.0f};
    int32_t count = 0; // parameters the type has
};

// The type and its parameter block, created on first use.
struct DEBUFFEFFECT {
    int32_t type = DEBUFF_PROGRESSIVESLOW;
    std::unique_ptr<DEBUFFPARAMS> params;
};

class DEBUFFMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "DEBF";

    using RESOURCEMASTER::RESOURCEMASTER;
    ~DEBUFFMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // Only from another debuff template: CanStack, the type, then the type's parameters and
    // scripts; any other source copies nothing and answers false.
    bool CopyFrom(CMDBASE* other) override;

    bool GetCanStack() const { return (m_flags & DEBUFF_CANSTACK) != 0; }
    virtual void SetCanStack(bool on) { m_flags = on ? (m_flags | DEBUFF_CANSTACK) : (m_flags & ~uint32_t(DEBUFF_CANSTACK)); }
    int32_t GetDebuffType() const { return m_effect.type; }
    // Frees the old block; the new one has the new type's defaults.
    virtual void SetDebuffType(int32_t type);

    // Parameter i (0..2) of the current type; 0 for a parameter the type does not have (a write
    // there is ignored), and for a type outside 0..3.
    float Param(int32_t i) const;
    void SetParam(int32_t i, float v);
    bool HasParam(int32_t i) const;
    const SCRIPTVALUE& GetStartScript() const;
    const SCRIPTVALUE& GetEndScript() const;
    void SetStartScript(const SCRIPTVALUE& s);
    void SetEndScript(const SCRIPTVALUE& s);

    // The attribute rows; each pair writes a parameter or script of the current block.
    float GetPSReductionRatio() const { return Param(0); }
    virtual void SetPSReductionRatio(float v) { SetParam(0, v); }
    float GetPSReductionTime() const { return Param(1); }
    virtual void SetPSReductionTime(float v) { SetParam(1, v); }
    float GetPSRecoveryRatio() const { return Param(2); }
    virtual void SetPSRecoveryRatio(float v) { SetParam(2, v); }
    const SCRIPTVALUE& GetPSOnStartSpeedReduction() const { return GetStartScript(); }
    virtual void SetPSOnStartSpeedReduction(const SCRIPTVALUE& s) { SetStartScript(s); }
    const SCRIPTVALUE& GetPSOnEndSpeedReduction() const { return GetEndScript(); }
    virtual void SetPSOnEndSpeedReduction(const SCRIPTVALUE& s) { SetEndScript(s); }
    float GetOHSReductionRatio() const { return Param(0); }
    virtual void SetOHSReductionRatio(float v) { SetParam(0, v); }
    float GetOHSFadeTime() const { return Param(1); }
    virtual void SetOHSFadeTime(float v) { SetParam(1, v); }
    const SCRIPTVALUE& GetOHSOnStartSpeedReduction() const { return GetStartScript(); }
    virtual void SetOHSOnStartSpeedReduction(const SCRIPTVALUE& s) { SetStartScript(s); }
    const SCRIPTVALUE& GetOHSOnEndSpeedReduction() const { return GetEndScript(); }
    virtual void SetOHSOnEndSpeedReduction(const SCRIPTVALUE& s) { SetEndScript(s); }
    float GetFreezeTime() const { return Param(0); }
    virtual void SetFreezeTime(float v) { SetParam(0, v); }
    float GetFreezeDamage() const { return Param(1); }
    virtual void SetFreezeDamage(float v) { SetParam(1, v); }
    const SCRIPTVALUE& GetOnStartFreeze() const { return GetStartScript(); }
    virtual void SetOnStartFreeze(const SCRIPTVALUE& s) { SetStartScript(s); }
    const SCRIPTVALUE& GetOnEndFreeze() const { return GetEndScript(); }
    virtual void SetOnEndFreeze(const SCRIPTVALUE& s) { SetEndScript(s); }
    float GetDummy4() const { return Param(0); }
    virtual void SetDummy4(float v) { SetParam(0, v); }
    const SCRIPTVALUE& GetOnStartPush() const { return GetStartScript(); }
    virtual void SetOnStartPush(const SCRIPTVALUE& s) { SetStartScript(s); }
    const SCRIPTVALUE& GetOnEndPush() const { return GetEndScript(); }
    virtual void SetOnEndPush(const SCRIPTVALUE& s) { SetEndScript(s); }

    // The cap of an amount: the reduction time, the fade time, or factor x freeze time; 0 for a
    // push or an unknown type.
    float Cap(float paralyzeFactor) const;
    // The index in the manager's list (network messages name a debuff by it); -1 outside one.
    int32_t ManagerIndex() const;

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    DEBUFFPARAMS* Block() const; // creates the block on first use; null for an unknown type

    uint32_t m_flags = 0;
    mutable DEBUFFEFFECT m_effect;
};

using DEBUFFMANAGER = TEMPLATEKINDMANAGER<DEBUFFMASTER>;

} // namespace vossik
