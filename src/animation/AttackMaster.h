#pragma once
#include "Resources/system/ResourceMaster.h"
#include "animation/TemplateList.h"
#include "core/text/LiteString.h"
#include "core/objects/ScriptValue.h"

#include <cstdint>

namespace vossik {

// One timed phase of an attack. TimeLimit counts from the start of the attack, not the phase.
struct ATTACKPHASE {
    // Bits of flags.
    enum : uint32_t {
        kCanRepelAttack = 0x01, // can repel an opposing attack
        kCanBeRepel = 0x02,     // an opposing weapon can repel it
        kBlockMove = 0x04,
        kBlockAttacks = 0x08,   // no other attack may start during the phase
        kClearHits = 0x10,      // empties the hit list when the phase begins
        kNewPhaseFlags = kCanRepelAttack | kCanBeRepel | kBlockMove | kBlockAttacks,
    };
    enum DAMAGE : int32_t { kNoDamage = 0, kFirstStrike = 1, kContactTime = 2 };

    SCRIPTVALUE onStart;
    float timeLimit = -1.0f;
    int32_t damageBehavior = kNoDamage;
    LITESTRING damageTemplate;
    uint32_t flags = kNewPhaseFlags;
};

// A melee attack ("ATCK"): up to 5 timed phases, each with a start script, a damage rule and
// blocking rules, and what happens when the attack is repelled or hits. Read by many characters
// at once; main thread.
class ATTACKMASTER : public RESOURCEMASTER {
public:
    static constexpr int32_t kMaxPhases = 5;
    static constexpr const char* kTag = "ATCK";
    enum HIT : int32_t { kContinue = 0, kCancelAttack = 1, kStopMovement = 2 };

    using RESOURCEMASTER::RESOURCEMASTER;
    ~ATTACKMASTER() override;

    VSK_RUNNER_TYPE(s_runner)
    // Sets every key from another attack template, its phases in order; false (nothing
    // changed) for any other kind; true and nothing changed for itself.
    bool CopyFrom(CMDBASE* other) override;

    const SCRIPTVALUE& GetOnRepelAttack() const { return m_onRepelAttack; }
    void SetOnRepelAttack(const SCRIPTVALUE& script) { m_onRepelAttack.Assign(script); }
    const LITESTRING& GetCameraBehavior() const { return m_cameraBehavior; }
    void SetCameraBehavior(const LITESTRING& name) { m_cameraBehavior.Assign(name.Data()); }
    int32_t GetCameraBehaviorSlot() const { return m_cameraBehaviorSlot; }
    void SetCameraBehaviorSlot(int32_t slot) { m_cameraBehaviorSlot = slot; }
    int32_t GetHitBehavior() const { return m_hitBehavior; }
    void SetHitBehavior(int32_t behavior) { m_hitBehavior = behavior; }

    // Per phase: a phase at or past the count reads as a new phase; a write grows the list.
    uint32_t PhaseCount() const { return m_phases.Count(); }
    const ATTACKPHASE& GetPhase(int32_t phase) const { return m_phases.At(phase); }
    float GetTimeLimit(int32_t phase) const { return m_phases.At(phase).timeLimit; }
    void SetTimeLimit(int32_t phase, float time);
    const SCRIPTVALUE& GetOnStart(int32_t phase) const { return m_phases.At(phase).onStart; }
    void SetOnStart(int32_t phase, const SCRIPTVALUE& script);
    template <uint32_t kBit> bool GetPhaseFlag(int32_t phase) const { return (m_phases.At(phase).flags & kBit) != 0; }
    template <uint32_t kBit> void SetPhaseFlag(int32_t phase, bool on) { SetFlag(phase, kBit, on); }
    int32_t GetDamageBehavior(int32_t phase) const { return m_phases.At(phase).damageBehavior; }
    void SetDamageBehavior(int32_t phase, int32_t behavior);
    const LITESTRING& GetDamageTemplate(int32_t phase) const { return m_phases.At(phase).damageTemplate; }
    void SetDamageTemplate(int32_t phase, const LITESTRING& name);
    const ATTACKPHASE* PhaseData() const { return m_phases.Data(); }

    static const char kHitBehaviorNames[4][kEnumNameField];
    static const char kDamageBehaviorNames[4][kEnumNameField];
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    static RUNNERCLASS s_runner;

private:
    void SetFlag(int32_t phase, uint32_t bit, bool on);

    SCRIPTVALUE m_onRepelAttack;
    LITESTRING m_cameraBehavior;
    int32_t m_cameraBehaviorSlot = -1;
    int32_t m_hitBehavior = kContinue;
    TEMPLATELIST<ATTACKPHASE, kMaxPhases> m_phases;
};

// What one input does at a combo step: the attack to perform, the combo and step that follow
// (slot -1 ends the chain).
struct COMBOINPUT {
    LITESTRING attack;
    LITESTRING combo;
    int32_t slot = -1;
};

struct COMBOSTEP {
    COMBOINPUT input[3]; // quick, strong, block
};

// A chain of attacks ("COMB"): up to 20 steps, each naming per input (quick, strong, block) an
// attack template, a combo template and the step that follow. Main thread.
class COMBOMASTER : public RESOURCEMASTER {
public:
    static constexpr int32_t kMaxSteps = 20;
    static constexpr const char* kTag = "COMB";
    enum INPUT : int32_t { kQuick = 0, kStrong = 1, kBlock = 2 };

    using RESOURCEMASTER::RESOURCEMASTER;
    ~COMBOMASTER() override;

    VSK_RUNNER_TYPE(s_runner)
    // Sets every key of every step of another combo template in order; false (nothing changed)
    // for any other kind; true and nothing changed for itself.
    bool CopyFrom(CMDBASE* other) override;

    uint32_t StepCount() const { return m_steps.Count(); }
    // A step at or past the count reads as a new step: empty names, slot -1.
    const COMBOINPUT& GetInput(int32_t step, INPUT input) const { return m_steps.At(step).input[input]; }
    template <int kInput> const LITESTRING& GetAttack(int32_t step) const
    {
        return GetInput(step, INPUT(kInput)).attack;
    }
    template <int kInput> const LITESTRING& GetCombo(int32_t step) const { return GetInput(step, INPUT(kInput)).combo; }
    template <int kInput> int32_t GetSlot(int32_t step) const { return GetInput(step, INPUT(kInput)).slot; }
    template <int kInput> void SetAttack(int32_t step, const LITESTRING& name)
    {
        if (COMBOSTEP* s = m_steps.Grow(step, "COMBOMASTER::SetAttack"))
            s->input[kInput].attack.Assign(name.Data());
    }
    template <int kInput> void SetCombo(int32_t step, const LITESTRING& name)
    {
        if (COMBOSTEP* s = m_steps.Grow(step, "COMBOMASTER::SetCombo"))
            s->input[kInput].combo.Assign(name.Data());
    }
    template <int kInput> void SetSlot(int32_t step, int32_t slot)
    {
        if (COMBOSTEP* s = m_steps.Grow(step, "COMBOMASTER::SetSlot"))
            s->input[kInput].slot = slot;
    }
    const COMBOSTEP* StepData() const { return m_steps.Data(); }

    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    static RUNNERCLASS s_runner;

private:
    TEMPLATELIST<COMBOSTEP, kMaxSteps> m_steps;
};

} // namespace vossik
