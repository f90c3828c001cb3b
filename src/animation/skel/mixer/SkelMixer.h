#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/base/SkelQuaternion.h"
#include "animation/skel/base/SkelVector.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class SkelAnimationAction;
class SkelAnimationController;
class SkelAnimationCycle;
class SkelCoreAnimation;
class SkelCoreModel;
class SkelModel;
class SkelSkeleton;
struct BoneWeightMask;

// The interface a model drives each frame: step the animations, then pose the skeleton.
class SkelAbstractMixer {
public:
    virtual ~SkelAbstractMixer() = default;
    virtual bool IsDefaultMixer() const { return false; }
    virtual void UpdateAnimation(float deltaTime, SkelVector* rootMotion) = 0;
    virtual void UpdateSkeleton() = 0;
};

// One progress, loop, end or removal of a playing animation, queued by the mixer's update
// and read by the owner until ClearEvents.
struct SkelMixerEvent {
    enum Type {
        PROGRESS = 0,   // time went from previousTime to time
        END = 1,        // an action played through, or stopped at its last frame
        CLEARED = 2,    // removed by ClearLayer(true, ...)
        REMOVED = 3,    // removed early, faded out, or by ClearLayer(false, ...)
        LOOP = 4,       // the layer clock wrapped, second and later time for this cycle
        FIRST_LOOP = 5, // the layer clock wrapped, first time for this cycle
    };
    int32_t type = PROGRESS;
    int32_t coreAnimationId = 0;
    float previousTime = 0.0f;
    float time = 0.0f;
    int32_t animationId = 0;
    SkelMixerEvent* next = nullptr;
};

// Plays a model's animations on eight layers and poses its skeleton. Cycles of a layer share
// its clock, whose duration is the weight-averaged duration of what plays on it; actions run
// on their own time and are locked before cycles, so they win; controllers override bones
// last. Layers are 0..7: a start on another layer gives null with error 2, clock getters
// answer 0 and setters do nothing for it. Owns its animations and event records; borrows the
// core model, the skeleton and the owner handed to callbacks. Thread: the one that updates
// the model. After warm-up a frame of starts, blends, stops and event reads allocates nothing.
class SkelMixer : public SkelAbstractMixer, public Skel::pool_allocated<SkelMixer> {
public:
    static constexpr int kLayerCount = 8;
    static constexpr int kControllerSlots = 16;

    using ActionMap = std::multimap<int, SkelAnimationAction*, std::less<int>,
                                    Skel::node_allocator<std::pair<const int, SkelAnimationAction*>>>;
    using CycleMap = std::multimap<int, SkelAnimationCycle*, std::less<int>,
                                   Skel::node_allocator<std::pair<const int, SkelAnimationCycle*>>>;

    SkelMixer(SkelCoreModel* coreModel, SkelSkeleton* skeleton, SkelModel* model = nullptr);
    ~SkelMixer() override;
    SkelMixer(const SkelMixer&) = delete;
    SkelMixer& operator=(const SkelMixer&) = delete;

    bool IsDefaultMixer() const override { return true; }

    // A new cycle fading in to `weight` over `delay`; cycles that share a layer run on the
    // layer's common clock. Null for a weight of 0, an unknown animation, a bad layer or no memory.
    SkelAnimationCycle* BlendCycle(int coreAnimationId, float weight, float delay, const BoneWeightMask* mask,
                                   int layer, bool rootMotion);
    SkelAnimationAction* ExecuteAction(int coreAnimationId, float delayIn, float delayOut, float weightTarget,
                                       bool autoLock, const BoneWeightMask* mask, int layer, bool rootMotion);
    bool SetAnimationWeight(int animationId, float weight, float delay);
    bool StopAnimation(int animationId, float delay);
    bool ClearCycle(int coreAnimationId, float delay);
    bool RemoveAction(int coreAnimationId);
    bool FadeOutCycle(SkelAnimationCycle* cycle, float delay);
    void FadeOutLayerCycles(float delay, int layer);
    // Deletes the layer's actions and cycles with events (type 2 when `cleared`, else 3;
    // none for actions fading out or stopped) and every controller of the mixer; the layer's
    // clock starts again.
    void ClearLayer(bool cleared, int layer);
    void RemoveStoppedActions();

    // Controllers override their bones' pose after all blending: the first 16 bones passing the
    // mask in id order. -1 without memory.
    int AddAnimationController(const BoneWeightMask* mask, bool overrideTranslation, bool overrideRotation);
    SkelAnimationController* GetAnimationController(int controllerId);
    bool RemoveAnimationController(int controllerId);
    // Stores only the parts the controller overrides; false for an unknown controller or a slot
    // outside 0..15.
    bool SetAnimationControllerBone(int controllerId, int slot, const SkelQuaternion& rotation,
                                    const SkelVector& translation);

    // Steps clocks and animations, queues events; `rootMotion` (may be null) receives the
    // step's root motion in the engine's axes (-x, z, -y).
    void UpdateAnimation(float deltaTime, SkelVector* rootMotion) override;
    void UpdateSkeleton() override;

    float GetLayerTime(int layer) const;
    void SetLayerTime(int layer, float time);
    float GetLayerDuration(int layer) const;
    float GetLayerTimeFactor(int layer) const;
    void SetLayerTimeFactor(int layer, float factor);

    ActionMap& GetActions() { return m_mapAction; }
    CycleMap& GetCycles() { return m_mapCycle; }
    const std::vector<SkelAnimationController*>& GetControllers() const { return m_vectorController; }

    SkelMixerEvent* GetFirstEvent() const { return m_eventHead; }
    void ClearEvents();
    // False only when no record can be had.
    bool QueueEvent(int type, int coreAnimationId, int animationId, float time, float previousTime);
    SkelMixerEvent* FindEvent(int coreAnimationId, int animationId, bool create);

    // Walks the event queue and its free list (the queue ends at its tail, neither runs in a
    // circle, no record is on both) and the layer maps (each animation on a layer 0..7, under
    // the key of its own layer, and on one map only). `why` receives the first fault.
    bool Validate(const char** why = nullptr) const;

    // Gives every track of the animation a closing key at its duration (a copy of its first
    // key) when the first track ends before it; at most once per animation, under a lock of
    // the library, so models on several threads may start cycles of one animation. Loaders
    // that close an animation before sharing it call this too.
    static void CloseAnimationLoop(SkelCoreAnimation* coreAnimation);

private:
    static bool IsLayer(int layer) { return layer >= 0 && layer < kLayerCount; }
    template <class Kind>
    bool AddTracks(Kind* animation, SkelCoreAnimation* coreAnimation, const BoneWeightMask* mask);
    void UpdateActions(float deltaTime, float* weightSum, float* weightDurationSum, SkelVector* motion);
    void UpdateCycles(float deltaTime, float* weightSum, float* weightDurationSum, SkelVector* motion);

    SkelCoreModel* m_coreModel;
    SkelSkeleton* m_skeleton;
    SkelModel* m_model;
    ActionMap m_mapAction;
    CycleMap m_mapCycle;
    std::vector<SkelAnimationController*> m_vectorController;
    float m_layerTime[kLayerCount] = {};
    float m_layerDuration[kLayerCount] = {};
    float m_layerTimeFactor[kLayerCount] = {1, 1, 1, 1, 1, 1, 1, 1};
    float m_layerPreviousTime[kLayerCount] = {};
    bool m_layerWrapped[kLayerCount] = {};
    SkelMixerEvent* m_eventHead = nullptr;
    SkelMixerEvent* m_eventTail = nullptr;
    SkelMixerEvent* m_eventFree = nullptr;
};
