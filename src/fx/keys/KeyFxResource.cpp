// A playing keyframed effect: its clock, its state and one animation state per track.
#include "fx/keys/KeyFxResource.h"

#include "Resources/system/ResourceManager.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "fx/keys/KeyFxMaster.h"

namespace vossik {

// Nothing to set up: the members carry their defaults.
KEYFXRESOURCE::KEYFXRESOURCE(KEYFXMASTER* master_) : RESOURCE(master_) {}

KEYFXRESOURCE::~KEYFXRESOURCE() = default;

// The keyframed template this instance plays.
KEYFXMASTER* KEYFXRESOURCE::Template() const { return static_cast<KEYFXMASTER*>(master); }

void KEYFXRESOURCE::OnCreated()
{
    // An instance plays from the moment it exists.
    SetActive(true);
}

// A new play: no tracks, clock at 0, and the commands at time 0 run at once.
void KEYFXRESOURCE::OnActivate()
{
    trackCount = 0;
    paused = false;
    // A copy that finished before it was given back plays again when it is taken anew.
    finished = false;
    playTime = 0.0f;
    for (auto& track : m_tracks)
        track.reset();
    Advance(0.0f);
}

// The track states go with the play.
void KEYFXRESOURCE::Deactivate()
{
    for (auto& track : m_tracks)
        track.reset();
    trackCount = 0;
}

void KEYFXRESOURCE::Step()
{
    KEYFXMASTER* t = Template();
    if (!t || !Active() || finished || paused)
        return;
    Advance(CMDMGR::KernelClocks().gameStep);
    if (playTime >= t->GetTotalLength())
        finished = true;
}

// An outer advance refills the allowed jumps.
void KEYFXRESOURCE::Advance(float dt)
{
    if (m_depth == 0)
        m_gotosLeft = kMaxGotosPerAdvance;
    ++m_depth;
    const float old = playTime;
    playTime = old + dt;
    if (old > 0.0f)
        for (int32_t i = 0; i < trackCount; ++i)
            if (m_tracks[i])
                m_tracks[i]->Step(dt);
    if (KEYFXMASTER* t = Template())
        t->RunCommands(old, playTime, *this);
    --m_depth;
}

// One jump allowed per use, up to kMaxGotosPerAdvance per advance.
bool KEYFXRESOURCE::TakeGoto()
{
    if (m_gotosLeft <= 0)
        return false;
    --m_gotosLeft;
    return true;
}

void KEYFXRESOURCE::SetTrack(int32_t n, std::unique_ptr<KEYTRACKSTATE> state)
{
    if (n < 0 || n >= KEYFXMASTER::kMaxTracks) {
        ERRORLOG::LogError("Invalid track number %d", n);
        return;
    }
    m_tracks[n] = std::move(state);
    if (trackCount < n + 1)
        trackCount = n + 1;
}

KEYTRACKSTATE* KEYFXRESOURCE::TrackState(int32_t n) const
{
    return n >= 0 && n < KEYFXMASTER::kMaxTracks && n < trackCount ? m_tracks[n].get() : nullptr;
}

void KEYFXRESOURCE::Restart()
{
    playTime = 0.0f;
    Advance(0.0f);
    paused = false;
    finished = false;
}

} // namespace vossik
