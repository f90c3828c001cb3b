#pragma once
// A playing keyframed effect: a clock, its playing / paused / finished state and one animation
// state per track. It plays from the moment it is created; activation rebuilds its tracks from
// the commands keyed at time 0, deactivation deletes them.
#include "Resources/system/Resource.h"
#include "fx/keys/KeyTrackState.h"

#include <cstdint>
#include <memory>

namespace vossik {

class KEYFXMASTER;

class KEYFXRESOURCE : public RESOURCE {
public:
    explicit KEYFXRESOURCE(KEYFXMASTER* master);
    ~KEYFXRESOURCE() override;

    // Activated at once unless already active.
    void OnCreated() override;
    void OnActivate() override;
    void Deactivate() override;
    // Advances the clock by the frame's game step while playing; finished at the total length.
    void Step() override;
    virtual void Resume() { paused = false; }
    virtual void ReleaseSelf() { Release(); }

    // Moves the clock by dt: steps the tracks (not on the first advance of a run) and runs the
    // commands keyed between the old and the new time.
    void Advance(float dt);
    // Replaces the state of track n (0..7; another n is reported and changes nothing).
    void SetTrack(int32_t n, std::unique_ptr<KEYTRACKSTATE> state);
    // Track n's state, or null (none, or n not below the track count).
    KEYTRACKSTATE* TrackState(int32_t n) const;
    KEYFXMASTER* Template() const;

    // Back to time 0, playing.
    void Restart();
    // Holds the clock (and clears a stop).
    void Pause()
    {
        paused = true;
        finished = false;
    }
    void Stop() { finished = true; }

    // Gotos may run inside one advance: each may jump once per nesting, and all of them at most
    // this many times, so a list of gotos cannot multiply its own replays.
    static constexpr int32_t kMaxGotosPerAdvance = 16;
    bool TakeGoto();

    bool paused = false;
    bool finished = false;
    float playTime = 0.0f; // seconds
    int32_t trackCount = 0;

private:
    std::unique_ptr<KEYTRACKSTATE> m_tracks[8];
    int32_t m_depth = 0;     // nested advances (gotos)
    int32_t m_gotosLeft = 0; // goto budget of the outermost advance
};

} // namespace vossik
