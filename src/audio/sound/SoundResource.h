#pragma once
#include "Resources/system/AttachableResource.h"
#include "Resources/system/SlotInstances.h"
#include "Resources/kinds/Timeline.h"
#include "audio/api/Sono.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/EngineRunners.h"

#include <cstdint>

namespace vossik {

class SOUNDFXSONOMASTER;
class SOUNDSONOMASTER;

// One playing copy of a sound template on the audio engine: its channel, the volume worked out
// each frame from the listener distance, the volume and die fades and the pause fade, and the
// timeline events of its play position. An attached effect template is spliced into the
// channel's chain as a unit of its own, so that channels never hear each other through it.
class SOUNDSONORESOURCE : public ATTACHABLERESOURCE, public TIMELINETRACKCONTAINER, public ISOUNDFX {
public:
    explicit SOUNDSONORESOURCE(SOUNDSONOMASTER* master);
    VSK_RUNNER_TYPE(runner::SOUNDRESOURCE)

    void OnAcquire() override;
    void Release() override;
    void OnActivate() override; // starts playing
    void Deactivate() override; // stops the channel (a per-play stream closes)
    void Step() override;
    // Off its actor: released at once when not playing, played out when a one-shot (no loop, no
    // stream, not dying on detach), else faded out over the template's die time (at once without
    // one).
    void Remove() override;

    void ChangeVolume(float volume) { m_volume = volume; }
    void FadeVolumeTo(float target, float seconds);
    // Starts (or restarts) a die fade of the given length.
    void StartDying(float seconds);
    void SetChannelFlag(bool on) { m_channelFlag = on; }
    bool GetChannelFlag() const { return m_channelFlag; }
    uint32_t GetPositionMs();
    float GetBaseFrequency() const { return m_baseFrequency; }

    void AttachSoundFx(const char* effectName) override { AttachEffect(effectName); }
    void DetachSoundFx() override;
    // Detaches the current effect and attaches the named SOUNDFX template (none for an unknown
    // name): spliced at once while the channel plays, otherwise only remembered until activation. The last engine result (37 when the
    // template has no unit to copy; 0 when only remembered).
    SONO::Result AttachEffect(const char* effectName);
    SOUNDFXSONOMASTER* AttachedEffect() const { return m_effect; }
    SONO::DSP* EffectUnit() const { return m_effectUnit; }

    SOUNDSONOMASTER* Template() const;
    SONO::Channel Channel() const { return m_channel; }
    float VolumeFactor() const { return m_volumeFactor; }
    float Volume() const { return m_volume; }
    float BaseVolume() const { return m_baseVolume; }
    float PauseFactor() const { return m_pauseFactor; }
    bool Dying() const { return m_dying; }

    void CmdAddSoundFx(SRESULT& result, const CMDARGS& args);
    void CmdRemoveSoundFx(SRESULT& result, const CMDARGS& args);
    void CmdChangeVolume(SRESULT& result, const CMDARGS& args);
    void CmdFadeVolumeTo(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

    // Timeline event numbers of a playing sound.
    enum : int32_t { kEventStart = 0, kEventTime = 1, kEventLoop = 5, kEventFirstLoop = 6 };

protected:
    // Hands the event and the time span this step covered to the template's timeline keys
    // (track 0).
    virtual void RunTimelineEvent(int32_t event);

private:
    // The frame's factor from the nearest listener (LINEAL decay): 1 inside the template's near
    // distance, 0 beyond its far one, a straight line between; a projected distance measures
    // along the copy's forward axis only.
    float DistanceFactor() const;
    void StepPause(float realStep);
    void StopChannel();
    void ApplyFrequency();
    void ClaimExclusiveGroup();
    SONO::Result StartEffect(); // splices the attached effect's unit into the playing channel, switched on
    SONO::Result SpliceEffect();
    void UnspliceEffect();

    float m_volumeFactor = 1.0f;
    float m_volume = 1.0f;
    float m_lastVolumeFactor = -1.0f;
    bool m_dying = false;
    float m_dieRemaining = 0.0f;
    float m_dieTotal = 0.0f;
    float m_lastPauseFactor = -1.0f;
    float m_pauseFactor = 1.0f;
    float m_fadeTarget = 1.0f;
    float m_fadeRemaining = 0.0f;
    float m_baseVolume = 0.0f;
    float m_position = 0.0f;
    float m_previousPosition = 0.0f;
    bool m_firstLoopPending = true;

    SONO::Channel m_channel;
    float m_baseFrequency = 0.0f;
    float m_rateFactor = 1.0f;
    bool m_channelFlag = false;
    SOUNDFXSONOMASTER* m_effect = nullptr;
    SONO::DSP* m_effectUnit = nullptr; // this channel's own copy of the effect, while spliced
};

} // namespace vossik
