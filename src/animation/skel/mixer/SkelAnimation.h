#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelVector.h"

#include <list>

class SkelCoreAnimation;
class SkelCoreTrack;
class SkelModel;

// What a mixer plays: a looping cycle, a one-shot action or a bone controller. Holds the
// clock, weight and state the mixer steps, and the tracks its bone mask let through (borrowed
// from the core animation, which must outlive it). Thread: the one that updates the model.
class SkelAnimation {
public:
    enum Type {
        TYPE_NONE = 0,
        TYPE_CYCLE = 1,
        TYPE_CONTROLLER = 2,
        TYPE_ACTION = 3,
    };
    enum State {
        STATE_NONE = 0,
        STATE_SYNC = 1,     // a cycle following its layer's clock
        STATE_ASYNC = 2,    // a cycle on its own clock (after a fade-out started)
        STATE_IN = 3,       // an action fading in
        STATE_STEADY = 4,   // an action at its weight
        STATE_OUT = 5,      // an action fading out
        STATE_STOPPED = 6,  // an action held at its last frame
    };
    using TrackList = std::list<SkelCoreTrack*, Skel::node_allocator<SkelCoreTrack*>>;
    using TimeList = std::list<float, Skel::node_allocator<float>>;

    virtual ~SkelAnimation() = default;

    SkelCoreAnimation* GetCoreAnimation() const { return m_coreAnimation; }
    int GetType() const { return m_type; }
    int GetState() const { return m_state; }
    float GetTime() const { return m_time; }
    void SetTime(float time) { m_time = time; }
    float GetTimeFactor() const { return m_timeFactor; }
    void SetTimeFactor(float factor) { m_timeFactor = factor; }
    float GetWeight() const { return m_weight; }
    int GetLayer() const { return m_layer; }
    bool GetRootMotion() const { return m_rootMotion; }

    // The id the mixer was asked to play; owners may overwrite it (events carry the value).
    int GetCoreAnimationId() const { return m_coreAnimationId; }
    void SetCoreAnimationId(int id) { m_coreAnimationId = id; }
    // From one process-wide counter at construction; owners may overwrite it.
    int GetAnimationId() const { return m_animationId; }
    void SetAnimationId(int id) { m_animationId = id; }

    TrackList& GetTracks() { return m_tracks; }
    const TrackList& GetTracks() const { return m_tracks; }

    // Fires each callback of the core animation whose trigger time `time` has passed since
    // it last fired, in either direction; a wrap of the clock moves the last time by the
    // duration. Negative trigger times never fire.
    void CheckCallbacks(float time, SkelModel* model);

    // Mixer bookkeeping.
    SkelVector m_rootMotionMemory;
    bool m_endReported = false;

protected:
    SkelAnimation();
    SkelAnimation(SkelCoreAnimation* coreAnimation, int layer, bool rootMotion);

    SkelCoreAnimation* m_coreAnimation = nullptr;
    int m_coreAnimationId = -1;
    int m_animationId;
    TimeList m_lastCallbackTimes;
    int m_type = TYPE_NONE;
    int m_state = STATE_NONE;
    float m_time = 0.0f;
    float m_timeFactor = 1.0f;
    float m_weight = 0.0f;
    bool m_rootMotion = false;
    int m_layer = 0;
    TrackList m_tracks;
};
