// One playing copy of a sound template on the audio engine: its channel, distance volume, fades,
// pause, frequency, effects and timeline events.
#include "audio/sound/SoundResource.h"

#include "Resources/system/Resources.h"
#include "audio/sound/SoundEnvironment.h"
#include "audio/sound/SoundFxMaster.h"
#include "audio/sound/SoundSonoManager.h"
#include "audio/sound/SoundSonoMaster.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "core/objects/SafeId.h"

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {
// LINEAL templates attenuate by their own factor: the engine's roll-off must not touch them.
constexpr float kNoRolloffDistance = 10000000.0f;
// The distance reported when no listener is known: beyond every template's far distance.
constexpr float kFarAway = 1000000.0f;
} // namespace

// Script commands on a playing copy: name, then the least and most argument counts.
CMDINFO SOUNDSONORESOURCE::s_commands[] = {
    {"AddSoundFx", 0, 1, 1, &CmdThunk<SOUNDSONORESOURCE, &SOUNDSONORESOURCE::CmdAddSoundFx>},
    {"RemoveSoundFx", 0, 0, 0, &CmdThunk<SOUNDSONORESOURCE, &SOUNDSONORESOURCE::CmdRemoveSoundFx>},
    {"ChangeVolume", 0, 1, 1, &CmdThunk<SOUNDSONORESOURCE, &SOUNDSONORESOURCE::CmdChangeVolume>},
    {"FadeVolumeTo", 0, 2, 2, &CmdThunk<SOUNDSONORESOURCE, &SOUNDSONORESOURCE::CmdFadeVolumeTo>},
    CMDINFO{},
};

// AddSoundFx name: attaches a SOUNDFX template's effect to this copy's channel.
void SOUNDSONORESOURCE::CmdAddSoundFx(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    AttachSoundFx(name);
    result.SetBool(true);
}

void SOUNDSONORESOURCE::CmdRemoveSoundFx(SRESULT& result, const CMDARGS&)
{
    DetachSoundFx();
    result.SetBool(true);
}

void SOUNDSONORESOURCE::CmdChangeVolume(SRESULT& result, const CMDARGS& args)
{
    float volume = m_volume;
    args.GetFloatArg(1, volume);
    ChangeVolume(volume);
    result.SetBool(true);
}

// FadeVolumeTo target seconds: the volume moves to target over that many game seconds.
void SOUNDSONORESOURCE::CmdFadeVolumeTo(SRESULT& result, const CMDARGS& args)
{
    float target = m_fadeTarget, seconds = 0.0f;
    args.GetFloatArg(1, target);
    args.GetFloatArg(2, seconds);
    FadeVolumeTo(target, seconds);
    result.SetBool(true);
}

// Track 0 carries the template's timeline events (start, loop, time).
SOUNDSONORESOURCE::SOUNDSONORESOURCE(SOUNDSONOMASTER* master) : ATTACHABLERESOURCE(master)
{
    AddTrackRecord(0, -1);
}

SOUNDSONOMASTER* SOUNDSONORESOURCE::Template() const { return static_cast<SOUNDSONOMASTER*>(master); }

// A copy taken from the pool starts alive and not paused by a channel command.
void SOUNDSONORESOURCE::OnAcquire()
{
    ATTACHABLERESOURCE::OnAcquire();
    m_dying = false;
    m_dieRemaining = m_dieTotal = 0.0f;
    m_channelFlag = false;
}

// Returns the copy to the pool with every per-play setting back at its default, so the next
// acquire starts clean; the effect is taken off the channel first.
void SOUNDSONORESOURCE::Release()
{
    m_volumeFactor = 1.0f;
    m_volume = 1.0f;
    m_lastVolumeFactor = -1.0f;
    m_dying = false;
    m_dieRemaining = m_dieTotal = 0.0f;
    m_lastPauseFactor = -1.0f;
    m_pauseFactor = 1.0f;
    specific = 0;
    m_fadeTarget = 1.0f;
    m_fadeRemaining = 0.0f;
    DetachSoundFx();
    ATTACHABLERESOURCE::Release();
}

// Starts the copy's sound. Steps:
//   1. a single-instance template's shared channel, or the template's sound played paused;
//   2. the channel's priority, group and base volume; the pause fade; unpaused (silent until
//      the first step when the volume follows the listener's distance);
//   3. a music sound starts at once (an update of the audio engine; a recording places every
//      sound at the kernel's time instead); the distance model;
//   4. the rate, the exclusive group, the start event, then an effect still to attach.
void SOUNDSONORESOURCE::OnActivate()
{
    SOUNDSONOMASTER* t = Template();
    if (!t)
        return;
    const bool single = t->GetSingleInstance();
    const bool shared = single && t->instanceCount >= 1;
    // A second copy of a single-instance template plays on the channel the first one started.
    if (shared) {
        m_channel = t->sharedChannel;
        ++t->instanceCount;
    } else {
        // A template that streams per play opens its own stream for each copy.
        if (t->GetStream())
            t->CreateSound();
        SONO::System* system = SOUNDSONOMANAGER::GetSystem();
        SONO::Result r = system ? system->playSound(-1, t->GetSound(), true, &m_channel) : SONO::ERR_INVALID_HANDLE;
        if (r != SONO::RESULT_OK || !m_channel.handle) {
            ERRORLOG::LogError("Error playing sample:%s (%s)", t->ShortName(), SONO_ErrorString(r));
            m_channel = SONO::Channel();
            return;
        }
        SOUNDSONOMANAGER::PlaceAtKernelTime(m_channel);
        if (single) {
            ++t->instanceCount;
            t->sharedChannel = m_channel;
        }
    }
    // The audio engine ranks 0 first; templates rank the other way round.
    m_channel.setPriority(255 - t->GetPriority());
    SONO::Result r = m_channel.setChannelGroup(SOUNDSONOMANAGER::GetChannelGroup(t->GetGroup()));
    if (r != SONO::RESULT_OK) {
        ERRORLOG::LogError("Setting '%s' channel group: %s", SOUNDSONOMANAGER::GetGroupName(t->GetGroup()),
                           SONO_ErrorString(r));
        return;
    }
    m_baseVolume = SOUNDMASTER::PickFromRange(t->GetVolumeRange());
    m_channel.setVolume(m_baseVolume * m_volume);
    m_lastVolumeFactor = -1.0f;
    m_volumeFactor = 1.0f;
    m_lastPauseFactor = -1.0f;
    m_pauseFactor = t->GetFadeOnPause() && SOUNDENVIRONMENT::Current().GamePaused() ? 0.0f : 1.0f;
    if (!shared) {
        if (t->GetPlayerDistVolume())
            m_channel.setVolume(0.0f); // the first step sets the real value
        m_channel.setPaused(false);
    }
    // A recording writes only the blocks due: one more would put every later sound a block late.
    if (t->GetGroup() == kSoundGroupMusic)
        SOUNDSONOMANAGER::UpdateNow();
    if (t->GetPlayerDistVolume()) {
        if (t->GetVolumeDecayMode() == kSoundDecayLog)
            m_channel.set3DMinMaxDistance(t->GetMinPlayerDist(), t->GetMaxPlayerDist());
        else
            m_channel.set3DMinMaxDistance(kNoRolloffDistance, kNoRolloffDistance);
    }
    m_channel.getFrequency(&m_baseFrequency);
    const float rate = SOUNDMASTER::PickFromRange(t->GetRateRange());
    if (rate != m_rateFactor) {
        m_rateFactor = rate;
        ApplyFrequency();
    }
    if (t->GetExclusiveGroup() >= 0)
        ClaimExclusiveGroup();
    RunTimelineEvent(kEventStart);
    m_firstLoopPending = true;
    ApplyFrequency();
    if (m_effect && !m_effectUnit)
        StartEffect(); // attached before the channel played
}

// The channel's rate: the template's random rate factor on the sound's own frequency, times the
// manager's global rate for templates that follow it.
void SOUNDSONORESOURCE::ApplyFrequency()
{
    SOUNDSONOMASTER* t = Template();
    auto* sono = dynamic_cast<SOUNDSONOMANAGER*>(manager);
    const float global = t && t->GetUseGlobalRate() && sono ? sono->globalRate : 1.0f;
    if (m_channel.handle)
        m_channel.setFrequency(m_rateFactor * m_baseFrequency * global);
}

void SOUNDSONORESOURCE::ClaimExclusiveGroup()
{
    auto* sound = dynamic_cast<SOUNDMANAGER*>(manager);
    SOUNDSONOMASTER* t = Template();
    if (!sound || !t)
        return;
    // One sound per exclusive group: a newcomer releases the one playing, except a copy of the
    // same single-instance template, which shares that channel anyway.
    const int32_t group = t->GetExclusiveGroup();
    auto it = sound->exclusiveGroups.find(group);
    if (it != sound->exclusiveGroups.end()) {
        auto* previous = dynamic_cast<SOUNDSONORESOURCE*>(GetObjectFromSafeId(it->second));
        if (t->GetSingleInstance() && previous && previous->master == master)
            return;
        if (previous && previous != this && previous->InUse())
            previous->Release();
        it->second.Reset();
    }
    sound->exclusiveGroups[group] = id;
}

// Stops this copy's use of its channel. A single-instance template's channel plays on until its
// last copy stops; its frequency is put back for the copies that remain.
void SOUNDSONORESOURCE::StopChannel()
{
    SOUNDSONOMASTER* t = Template();
    if (!m_channel.handle || !t)
        return;
    UnspliceEffect(); // a shared channel plays on without this instance's effect
    const bool single = t->GetSingleInstance();
    if (single)
        --t->instanceCount;
    m_channel.setFrequency(m_baseFrequency);
    if (!single || t->instanceCount <= 0) {
        m_channel.stop();
        t->sharedChannel = SONO::Channel();
    }
    m_channel = SONO::Channel();
}

void SOUNDSONORESOURCE::Deactivate()
{
    SOUNDSONOMASTER* t = Template();
    StopChannel();
    // The per-play stream closes once no instance plays on it.
    if (t && t->StreamsPerPlay() && !t->sharedChannel.handle)
        t->ReleaseSound();
}

SONO::Result SOUNDSONORESOURCE::AttachEffect(const char* effectName)
{
    DetachSoundFx();
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* effects = registry ? registry->FindManager("SOUNDFX") : nullptr;
    m_effect = effects && effectName ? dynamic_cast<SOUNDFXSONOMASTER*>(effects->GetMaster(effectName)) : nullptr;
    return StartEffect();
}

SONO::Result SOUNDSONORESOURCE::StartEffect()
{
    bool playing = false;
    if (!m_effect || !m_channel.handle || m_channel.isPlaying(&playing) != SONO::RESULT_OK || !playing)
        return SONO::RESULT_OK;
    SONO::Result r = SpliceEffect();
    if (r == SONO::RESULT_OK)
        r = m_effectUnit->setBypass(false);
    if (r == SONO::RESULT_OK)
        r = m_effectUnit->setActive(true);
    return r;
}

void SOUNDSONORESOURCE::DetachSoundFx()
{
    UnspliceEffect();
    m_effect = nullptr;
}

// head <- input becomes head <- unit <- input, with a unit of this channel's own.
SONO::Result SOUNDSONORESOURCE::SpliceEffect()
{
    SONO::DSP* unit = m_effect->CreateChannelUnit();
    if (!unit)
        return SONO::ERR_INVALID_PARAM;
    SONO::DSP* head = nullptr;
    SONO::DSP* input = nullptr;
    SONO::Result r = m_channel.getDSPHead(&head);
    if (r == SONO::RESULT_OK)
        r = head->getInput(0, &input);
    bool cut = false;
    if (r == SONO::RESULT_OK)
        cut = (r = head->disconnectFrom(input)) == SONO::RESULT_OK;
    if (r == SONO::RESULT_OK)
        r = head->addInput(unit);
    if (r == SONO::RESULT_OK)
        r = unit->addInput(input);
    if (r != SONO::RESULT_OK) {
        unit->release();
        if (cut)
            head->addInput(input); // the chain as it was
        return r;
    }
    m_effectUnit = unit;
    return r;
}

// Takes the copy's effect unit out of the chain and joins the head to the unit's input again.
void SOUNDSONORESOURCE::UnspliceEffect()
{
    if (!m_effectUnit)
        return;
    SONO::DSP* head = nullptr;
    SONO::DSP* input = nullptr;
    if (m_channel.getDSPHead(&head) == SONO::RESULT_OK) {
        head->disconnectFrom(m_effectUnit);
        if (m_effectUnit->getInput(0, &input) == SONO::RESULT_OK)
            head->addInput(input);
    }
    m_effectUnit->release();
    m_effectUnit = nullptr;
}

void SOUNDSONORESOURCE::Remove()
{
    SOUNDSONOMASTER* t = Template();
    if (!Active() || !t) {
        Release();
        return;
    }
    if (!t->GetLoop() && !t->GetDieOnDetach() && !t->GetStream())
        return; // plays to its end; the step then releases it
    if ((m_dying && m_dieRemaining <= 0.0f) || t->GetDieFadeTime() == 0.0f) {
        Release();
        return;
    }
    StartDying(t->GetDieFadeTime());
}

void SOUNDSONORESOURCE::StartDying(float seconds)
{
    m_dieRemaining = m_dieTotal = seconds;
    m_dying = true;
}

void SOUNDSONORESOURCE::FadeVolumeTo(float target, float seconds)
{
    m_fadeTarget = target;
    m_fadeRemaining = seconds;
}

float SOUNDSONORESOURCE::DistanceFactor() const
{
    const SOUNDSONOMASTER* t = Template();
    const auto* sound = dynamic_cast<const SOUNDMANAGER*>(manager);
    const uint32_t listeners = sound ? sound->ListenerCount() : 1;
    float d = kFarAway;
    for (uint32_t i = 0; i < listeners; ++i) {
        VECTOR3 at, forward, up;
        if (!SOUNDENVIRONMENT::Current().GetListener(at, forward, up))
            continue;
        const VECTOR3& p = GetPosition();
        const VECTOR3 diff(at.x - p.x, at.y - p.y, at.z - p.z);
        const float dist = t->GetUseProjectedDistance() ? std::fabs(VECTOR3::Dot(diff, GetRotation().GetForward()))
                                                         : diff.Length();
        d = std::min(d, dist);
    }
    const float lo = t->GetMinPlayerDist(), hi = t->GetMaxPlayerDist();
    if (d >= hi)
        return 0.0f;
    if (d > lo)
        return (hi - d) / (hi - lo);
    return 1.0f;
}

// Each frame:
//   1. the volume factor: a dying copy's die fade (removed and released at its end), else the
//      linear distance factor, the loop and time events and the volume fade;
//   2. a copy whose channel has stopped is released;
//   3. the pause fade, the 3D position, and the channel's volume when a factor changed.
void SOUNDSONORESOURCE::Step()
{
    SOUNDSONOMASTER* t = Template();
    if (!t)
        return;
    const SOUNDENVIRONMENT& env = SOUNDENVIRONMENT::Current();
    m_previousPosition = m_position;
    m_position = float(GetPositionMs()) / 1000.0f;
    ATTACHABLERESOURCE::Step();
    if (m_dying) {
        m_dieRemaining -= env.RealStep();
        if (m_dieRemaining <= 0.0f) {
            Remove();
            // A one-shot would play on after its die fade: the fade ends it either way.
            if (InUse() && m_dying)
                Release();
            return;
        }
        m_volumeFactor = m_dieRemaining / m_dieTotal;
    } else {
        m_volumeFactor = 1.0f;
        if (t->GetPlayerDistVolume() && t->GetVolumeDecayMode() == kSoundDecayLineal)
            m_volumeFactor = DistanceFactor();
        m_volumeFactor *= m_volume;
        // A looping copy's position going back means the sound wrapped: the first wrap runs the
        // first-loop event, later ones the loop event.
        if (t->GetLoop() && m_previousPosition > m_position) {
            RunTimelineEvent(m_firstLoopPending ? kEventFirstLoop : kEventLoop);
            m_firstLoopPending = false;
        }
        // The volume fade moves linearly, in game time, towards its target.
        if (m_fadeRemaining > 0.0f) {
            const float step = env.GameStep();
            if (step < m_fadeRemaining) {
                m_volume -= step * (m_volume - m_fadeTarget) / m_fadeRemaining;
                m_fadeRemaining -= step;
            } else {
                m_fadeRemaining = 0.0f;
                m_volume = m_fadeTarget;
            }
        }
        RunTimelineEvent(kEventTime);
    }
    // A channel the engine stopped (the sound ended or was stolen) releases the copy.
    if (!Active() || !m_channel.handle)
        return;
    bool playing = false;
    m_channel.isPlaying(&playing);
    if (!playing) {
        StopChannel();
        SetActive(false);
        Release();
        return;
    }
    // Streams pause only when the template allows it, as a paused stream may starve.
    if (!t->GetStream() || t->GetCanPauseStream())
        StepPause(env.RealStep());
    if (t->GetPlayerDistVolume()) {
        const VECTOR3& p = GetPosition();
        const float at[3] = {p.x, p.y, p.z};
        m_channel.set3DAttributes(at, nullptr);
    }
    // The channel's volume is written only when a factor changed: specific (0-255) adds to the
    // template's picked base volume.
    if (m_volumeFactor == m_lastVolumeFactor && m_pauseFactor == m_lastPauseFactor)
        return;
    m_lastVolumeFactor = m_volumeFactor;
    m_lastPauseFactor = m_pauseFactor;
    const float volume = m_volumeFactor * (float(specific) / 255.0f + m_baseVolume) * m_pauseFactor;
    if (m_channel.setVolume(volume) != SONO::RESULT_OK)
        ERRORLOG::LogError("%s> Can't change volume 2 of '%s'", "SOUNDSONORESOURCE::Step", t->ShortName());
}

// Pauses the channel when the game is paused (for templates that pause with it) or a script asked.
// With a pause fade the volume ramps down in real time before the channel pauses, and ramps up
// again on resume.
void SOUNDSONORESOURCE::StepPause(float realStep)
{
    const SOUNDSONOMASTER* t = Template();
    const bool requested = (t->GetPauseWithGame() && SOUNDENVIRONMENT::Current().GamePaused()) || m_channelFlag;
    bool paused = requested;
    if (t->GetFadeOnPause()) {
        const float fade = t->GetPauseFadeTime();
        if (requested) {
            m_pauseFactor = fade <= 0.0f ? 0.0f : m_pauseFactor - realStep / fade;
            paused = m_pauseFactor <= 0.0f;
            if (paused)
                m_pauseFactor = 0.0f;
        } else {
            m_pauseFactor = fade <= 0.0f ? 1.0f : std::min(1.0f, m_pauseFactor + realStep / fade);
            paused = false;
        }
    }
    m_channel.setPaused(paused);
}

// The channel's position in ms; 0 when it is not playing or the engine cannot tell.
uint32_t SOUNDSONORESOURCE::GetPositionMs()
{
    bool playing = false;
    if (!m_channel.handle || m_channel.isPlaying(&playing) != SONO::RESULT_OK || !playing)
        return 0;
    uint32_t ms = 0;
    SONO::Result r = m_channel.getPosition(&ms, SONO::TIMEUNIT_MS);
    if (r != SONO::RESULT_OK) {
        ERRORLOG::LogError("%s> SONO error! (%d) %s", "SOUNDSONORESOURCE::GetPosition", int(r), SONO_ErrorString(r));
        return 0;
    }
    return ms;
}

void SOUNDSONORESOURCE::RunTimelineEvent(int32_t event)
{
    TIMELINETRACK* track = FindTrack(0, -1);
    SOUNDSONOMASTER* t = Template();
    if (!track || !t)
        return;
    track->eventType = event;
    track->from = m_previousPosition;
    track->to = m_position;
    t->ProcessEvent(this, *track);
}

} // namespace vossik
