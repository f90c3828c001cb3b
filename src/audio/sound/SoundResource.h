#pragma once
#include "Resources/AttachableResource.h"
#include "Resources/SlotInstances.h"
#include "Resources/Timeline.h"
#include "audio/api/Sono.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

class SOUNDSONOMASTER;

// One playing copy of a sound template on the audio engine: its channel, the volume worked out
// each frame from the listener distance, the volume and die fades and the pause fade, and the
// timeline events of its play position. Until sound effects reach the channel, attaching and
// detaching one records the call (soundFxCalls: "attach(name)", "detach()").
class SOUNDSONORESOURCE : public ATTACHABLERESOURCE, public TIMELINETRACKCONTAINER, public ISOUNDFX {
public:
    explicit SOUNDSONORESOURCE(SOUNDSONOMASTER* master);

    void OnAcquire() override;
    void Release() override;
    void OnActivate() override; // starts playing
    void Deactivate() override; // stops the channel (a per-play stream closes)
    void Step() override;
    // Off its actor: released, played out, or faded out over the die time.
    void Remove() override;

    void ChangeVolume(float volume) { m_volume = volume; }
    void FadeVolumeTo(float target, float seconds);
    // Starts (or restarts) a die fade of the given length.
    void StartDying(float seconds);
    void SetChannelFlag(bool on) { m_channelFlag = on; }
    bool GetChannelFlag() const { return m_channelFlag; }
    uint32_t GetPositionMs();
    float GetBaseFrequency() const { return m_baseFrequency; }

    void AttachSoundFx(const char* effectName) override
    {
        soundFxCalls.push_back(std::string("attach(") + (effectName ? effectName : "") + ")");
    }
    void DetachSoundFx() override { soundFxCalls.emplace_back("detach()"); }
    std::vector<std::string> soundFxCalls; // oldest first

    SOUNDSONOMASTER* Template() const;
    SONO::Channel Channel() const { return m_channel; }
    float VolumeFactor() const { return m_volumeFactor; }
    float Volume() const { return m_volume; }
    float BaseVolume() const { return m_baseVolume; }
    float PauseFactor() const { return m_pauseFactor; }
    bool Dying() const { return m_dying; }

    // Timeline event numbers of a playing sound.
    enum : int32_t { kEventStart = 0, kEventTime = 1, kEventLoop = 5, kEventFirstLoop = 6 };

protected:
    // Hands the event and its window to the template's timeline keys.
    virtual void RunTimelineEvent(int32_t event);

private:
    // The frame's factor from the nearest listener (LINEAL decay).
    float DistanceFactor() const;
    void StepPause(float realStep);
    void StopChannel();
    void ApplyFrequency();
    void ClaimExclusiveGroup();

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
};

} // namespace vossik
