#pragma once
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"

#include <cstdint>

namespace vossik {

// The clip keys of an animation template with their defaults, in the order of the attribute
// table; the two attack-block flags stand between these groups (after MainAttack and after
// SecondaryAttack), and that order is also the order of the copy.
#define VSK_CLIPS_BEFORE_MAIN_BLOCK(X) \
    X(Idle, "IDLE") \
    X(IdleAim, "IDLE") \
    X(IdleAimLeft, "IDLE") \
    X(IdleAimRight, "IDLE") \
    X(CrouchIdle, "IDLE") \
    X(CrouchIdleAim, "IDLE") \
    X(Jump, "JUMP_IDLE_01") \
    X(Roll, "") \
    X(Repel, "KNOCKEDBACK") \
    X(StandUp, "") \
    X(ReviveMate, "") \
    X(Death, "") \
    X(NoAimRun, "") \
    X(NoAimWalk, "") \
    X(NoAimCrouchRun, "") \
    X(NoAimCrouchWalk, "") \
    X(Reload, "") \
    X(ReloadCrouch, "") \
    X(QuickStepFront, "QS_FORWARD") \
    X(QuickStepBack, "QS_BACK") \
    X(QuickStepRight, "QS_RIGHT") \
    X(QuickStepLeft, "QS_LEFT") \
    X(GrabWalkFront, "GS_FORWARD") \
    X(GrabWalkBack, "GS_BACK") \
    X(GrabWalkRight, "GS_RIGHT") \
    X(GrabWalkLeft, "GS_LEFT") \
    X(GrabIdle, "GS_LEFT") \
    X(GrabStart, "GRAB_START") \
    X(GrabEnd, "GRAB_END") \
    X(WalkFront, "WALK_FRONT") \
    X(WalkBack, "WALK_BACK") \
    X(WalkRight, "WALK_RIGHT") \
    X(WalkLeft, "WALK_LEFT") \
    X(WalkAimFront, "WALK_FRONT") \
    X(WalkAimBack, "WALK_BACK") \
    X(WalkAimRight, "WALK_RIGHT") \
    X(WalkAimLeft, "WALK_LEFT") \
    X(Run, "RUN") \
    X(RunBack, "RUN_BACK") \
    X(RunRight, "RUN_RIGHT") \
    X(RunLeft, "RUN_LEFT") \
    X(RunRightFront, "RUN_RIGHT_FRONT") \
    X(RunRightBack, "RUN_RIGHT_BACK") \
    X(RunLeftFront, "RUN_LEFT_FRONT") \
    X(RunLeftBack, "RUN_LEFT_BACK") \
    X(RunPush, "RUN_PUSH") \
    X(RunAimFront, "RUN_FRONT") \
    X(RunAimBack, "RUN_BACK") \
    X(RunAimRight, "RUN_RIGHT") \
    X(RunAimLeft, "RUN_LEFT") \
    X(ReactionHitHigh, "REACTION_PH01") \
    X(ReactionHitLow, "REACTION_PL01") \
    X(SoftHitFront, "REACTION_PH01") \
    X(SoftHitRight, "REACTION_PH01") \
    X(SoftHitLeft, "REACTION_PH01") \
    X(MainAttack, "PUNCH_HIGH_01")
#define VSK_CLIPS_BEFORE_SECONDARY_BLOCK(X) \
    X(SecondaryAttack, "PUNCH_LOW_01")
#define VSK_CLIPS_AFTER_BLOCKS(X) \
    X(CrouchWalkFront, "IDLE") \
    X(CrouchWalkBack, "IDLE") \
    X(CrouchWalkRight, "IDLE") \
    X(CrouchWalkRightFront, "IDLE") \
    X(CrouchWalkRightBack, "IDLE") \
    X(CrouchWalkLeftFront, "IDLE") \
    X(CrouchWalkLeft, "IDLE") \
    X(CrouchWalkLeftBack, "IDLE") \
    X(CrouchRunFront, "IDLE") \
    X(CrouchRunBack, "IDLE") \
    X(CrouchRunRight, "IDLE") \
    X(CrouchRunRightFront, "IDLE") \
    X(CrouchRunRightBack, "IDLE") \
    X(CrouchRunLeft, "IDLE") \
    X(CrouchRunLeftFront, "IDLE") \
    X(CrouchRunLeftBack, "IDLE")

// Which clip of its skinned model a character plays in each situation ("ANIM:name"); it holds
// names only and plays nothing. Built by its manager with every default, filled from its entity
// file, then read by every character that refers to it.
class ANIMATIONMASTER : public RESOURCEMASTER {
public:
#define VSK_CLIP_ENUM(Name, Default) k##Name,
    enum CLIP : int32_t {
        VSK_CLIPS_BEFORE_MAIN_BLOCK(VSK_CLIP_ENUM) VSK_CLIPS_BEFORE_SECONDARY_BLOCK(VSK_CLIP_ENUM)
            VSK_CLIPS_AFTER_BLOCKS(VSK_CLIP_ENUM) kClipCount
    };
#undef VSK_CLIP_ENUM
    // Bits of the flags word.
    enum : uint32_t {
        kMainAttackBlock = 0x01,      // MainAttackBlock
        kSecondaryAttackBlock = 0x02, // SecondaryAttackBlock
    };
    static constexpr const char* kTag = "ANIM";

    ANIMATIONMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~ANIMATIONMASTER() override;

    VSK_RUNNER_TYPE(s_runner)
    // Sets every key from another animation template in table order; false (nothing changed)
    // for any other kind.
    bool CopyFrom(CMDBASE* other) override;

    const LITESTRING& GetClip(CLIP clip) const { return m_clips[clip]; }
    // A null text empties the key.
    void SetClip(CLIP clip, const char* text) { m_clips[clip].Assign(text); }
    bool GetMainAttackBlock() const { return (m_flags & kMainAttackBlock) != 0; }
    bool GetSecondaryAttackBlock() const { return (m_flags & kSecondaryAttackBlock) != 0; }
    void SetMainAttackBlock(bool on) { SetFlag(kMainAttackBlock, on); }
    void SetSecondaryAttackBlock(bool on) { SetFlag(kSecondaryAttackBlock, on); }
    uint32_t GetFlags() const { return m_flags; }

    // The attribute rows' accessors, one instance per clip key.
    template <int kClip> const LITESTRING& GetClipKey() const { return m_clips[kClip]; }
    template <int kClip> void SetClipKey(const LITESTRING& text) { m_clips[kClip].Assign(text.Data()); }

    static const char* const kClipDefaults[kClipCount];
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    static RUNNERCLASS s_runner;

private:
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? m_flags | bit : m_flags & ~bit; }

    LITESTRING m_clips[kClipCount];
    uint32_t m_flags = 0;
};

} // namespace vossik
