/*
 * Holds the tuning values shared by spirits of one kind, which other code reads through getters. A
 * key has three parts that must agree: a member with its default, a Get/Set pair, and a row in
 * s_attributes that binds the pair to the key's text. CopyFrom works from that same table, so a
 * member without a row would not be carried to the copy. The trap reads the capture time, height
 * and script from here when it opens on a spirit, and reads the height again at each capture step
 * to judge whether the spirit is in.
 */
#pragma once
// The spirit template ("SPIRIT", tag "SPRT"): boss status, snare and capture tuning, the trap and
// snare scripts, the low-life blink and the corpse fail-safe, over the shooter template. Main
// thread.
#include "game/characters/ShooterMaster.h"

#include <cstdint>

namespace vossik {

// Single-bit masks packed into m_flags; a new flag needs its own unused bit.
enum SPIRITMASTERFLAGS : uint32_t {
    SPF_ISBOSS = 1u << 0,
    SPF_CANBESNARED = 1u << 1,
};

class SPIRITMASTER : public SHOOTERMASTER {
public:
    static constexpr const char* kTag = "SPRT";
    // Templates under this folder give the wrong-colour achievement (case-sensitive prefix).
    static constexpr const char* kWrongColourPrefix = "wraith/gloop_abom/";

    using SHOOTERMASTER::SHOOTERMASTER;
    ~SPIRITMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // The shooter part first; from another spirit template its 18 keys in table order.
    bool CopyFrom(CMDBASE* other) override;
    // After loading: the wrong-colour flag follows the name's prefix.
    void OnCreate() override;

#define VSK_SPRT_VALUE(Type, Name, Member)                                                                             \
    Type Get##Name() const { return Member; }                                                                          \
    virtual void Set##Name(Type v) { Member = v; }
#define VSK_SPRT_REF(Type, Name, Member)                                                                               \
    const Type& Get##Name() const { return Member; }                                                                   \
    virtual void Set##Name(const Type& v) { Member = v; }
// Scripts are stored through Assign, where the other setters use plain assignment.
#define VSK_SPRT_SCRIPT(Name, Member)                                                                                  \
    const SCRIPTVALUE& Get##Name() const { return Member; }                                                            \
    virtual void Set##Name(const SCRIPTVALUE& v) { Member.Assign(v); }
    bool GetIsBoss() const { return (m_flags & SPF_ISBOSS) != 0; }
    // Only this bit changes: with both flags set (3), turning the boss off gives 3 & ~1 = 2, so
    // the spirit stays snarable.
    virtual void SetIsBoss(bool on) { m_flags = on ? (m_flags | SPF_ISBOSS) : (m_flags & ~uint32_t(SPF_ISBOSS)); }
    bool GetCanBeSnared() const { return (m_flags & SPF_CANBESNARED) != 0; }
    virtual void SetCanBeSnared(bool on)
    {
        m_flags = on ? (m_flags | SPF_CANBESNARED) : (m_flags & ~uint32_t(SPF_CANBESNARED));
    }
    VSK_SPRT_VALUE(float, CaptureTime, m_captureTime)
    VSK_SPRT_VALUE(float, CaptureHeight, m_captureHeight)
    VSK_SPRT_REF(VECTOR3, CaptureCameraInitialPos, m_captureCameraInitialPos)
    VSK_SPRT_REF(VECTOR3, CaptureCameraFinalPos, m_captureCameraFinalPos)
    VSK_SPRT_SCRIPT(OnTrapComing, m_onTrapComing)
    VSK_SPRT_SCRIPT(OnCapture, m_onCapture)
    VSK_SPRT_SCRIPT(OnReleased, m_onReleased)
    VSK_SPRT_SCRIPT(OnSnareAcquired, m_onSnareAcquired)
    VSK_SPRT_SCRIPT(OnSnareReleased, m_onSnareReleased)
    VSK_SPRT_REF(VECTOR3, SnareScale, m_snareScale)
    VSK_SPRT_VALUE(int32_t, CaptureDifficulty, m_captureDifficulty)
    VSK_SPRT_VALUE(float, StartBlinkingAt, m_startBlinkingAt)
    VSK_SPRT_VALUE(float, BlinkFrequency, m_blinkFrequency)
    bool GetDisplayOnHitEffect() const { return (m_displayOnHitEffect & 1u) != 0; }
    // Kept as a whole word of 0 or 1, apart from m_flags; the getter tests the lowest bit only.
    virtual void SetDisplayOnHitEffect(bool on) { m_displayOnHitEffect = on ? 1u : 0u; }
    VSK_SPRT_VALUE(float, DeleteFailSafeTime, m_deleteFailSafeTime)
    bool GetShowPosNetvarInfo() const { return (m_showPosNetvarInfo & 1u) != 0; }
    virtual void SetShowPosNetvarInfo(bool on) { m_showPosNetvarInfo = on ? 1u : 0u; }
#undef VSK_SPRT_VALUE
#undef VSK_SPRT_REF
#undef VSK_SPRT_SCRIPT

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    // A fresh template starts at 2: snarable and no boss.
    uint32_t m_flags = SPF_CANBESNARED;
    // The trap adds speed * dt to its progress up to this total, so at speed 2 the default is used
    // up in 0.5 of time. It also sets the deadline: the spirit escapes once the elapsed time
    // passes this value plus a slack.
    float m_captureTime = 1.0f;
    // Depth below the trap, along its up vector, where the capture path ends; the success test is
    // measured from it too. The trap falls back to the same 2.0 when a spirit has no template.
    float m_captureHeight = 2.0f;
    VECTOR3 m_captureCameraInitialPos{0.0f, -5.0f, 10.0f};
    VECTOR3 m_captureCameraFinalPos{0.0f, -3.0f, 10.0f};
    SCRIPTVALUE m_onTrapComing;
    // Run by the trap on the spirit's id when it opens; an empty script is skipped.
    SCRIPTVALUE m_onCapture;
    SCRIPTVALUE m_onReleased;
    SCRIPTVALUE m_onSnareAcquired;
    SCRIPTVALUE m_onSnareReleased;
    VECTOR3 m_snareScale{1.0f, 1.0f, 1.0f};
    int32_t m_captureDifficulty = 1;
    float m_startBlinkingAt = 0.5f;
    float m_blinkFrequency = 0.5f;
    uint32_t m_displayOnHitEffect = 1;
    float m_deleteFailSafeTime = 10.0f;
    uint32_t m_showPosNetvarInfo = 0;
};

using SPIRITMANAGER = TEMPLATEKINDMANAGER<SPIRITMASTER>;

} // namespace vossik
