// The mixer's frame: UpdateAnimation steps the eight layer clocks, then every action and
// cycle, queueing one event per progress, loop, end or removal and summing root motion;
// each layer's next duration is the weight-averaged duration of what played on it.
// UpdateSkeleton then poses the skeleton in passes: all actions blended and locked first, all
// cycles after (so actions win), controller overrides last, then the bone walk.
#include "animation/skel/mixer/SkelMixer.h"

#include "animation/skel/mixer/SkelAnimationAction.h"
#include "animation/skel/mixer/SkelAnimationController.h"
#include "animation/skel/mixer/SkelAnimationCycle.h"
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/base/SkelError.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "platform/Assert.h"

#include <cmath>
#include <mutex>
#include <new>

namespace {
constexpr const char* kSource = "mixer";

// Guards the one-time loop closing of shared core animations.
std::mutex g_CloseLoopLock;

// A null mask takes every bone; otherwise a bone takes part when its weight in the mask is above 0.
bool PassesMask(const BoneWeightMask* mask, int boneId)
{
    if (!mask)
        return true;
    return boneId >= 0 && boneId < int(mask->weights.size()) && mask->weights[boneId] > 0.0f;
}
} // namespace

// A mixer belongs to one model instance and runs on the thread that steps that model.
SkelMixer::SkelMixer(SkelCoreModel* coreModel, SkelSkeleton* skeleton, SkelModel* model)
    : m_coreModel(coreModel), m_skeleton(skeleton), m_model(model)
{
    m_vectorController.reserve(10);
}

SkelMixer::~SkelMixer()
{
    // The checks walk the maps' animations: both before those go.
    VSK_ASSERT(Validate(), "a mixer's records are broken at its end");
    ClearEvents();
    for (auto& entry : m_mapAction)
        delete entry.second;
    for (auto& entry : m_mapCycle)
        delete entry.second;
    for (SkelAnimationController* controller : m_vectorController)
        delete controller;
    while (m_eventFree) {
        SkelMixerEvent* next = m_eventFree->next;
        delete m_eventFree;
        m_eventFree = next;
    }
}

// A looping animation must end on its first pose, or the cycle would jump at the wrap: a key at
// the duration repeating the first key is added to every track once. Core animations are shared
// between models (and loader threads), hence the lock and the second test under it.
void SkelMixer::CloseAnimationLoop(SkelCoreAnimation* coreAnimation)
{
    if (!coreAnimation || coreAnimation->IsLoopClosed())
        return;
    std::lock_guard<std::mutex> guard(g_CloseLoopLock);
    if (coreAnimation->IsLoopClosed())
        return;
    auto& tracks = coreAnimation->GetListCoreTrack();
    if (!tracks.empty()) {
        const SkelCoreTrack* first = tracks.front();
        const int count = first ? first->GetCoreKeyframeCount() : 0;
        const float duration = coreAnimation->GetDuration();
        if (count > 0 && first->GetCoreKeyframe(count - 1)->GetTime() < duration) {
            for (SkelCoreTrack* track : tracks) {
                if (track && !track->AddClosingKeyframe(duration))
                    SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, kSource, __LINE__);
            }
        }
    }
    coreAnimation->MarkLoopClosed();
}

// The cycle or action plays only the tracks of bones the mask lets through; the tracks stay owned
// by the core animation.
template <class Kind>
bool SkelMixer::AddTracks(Kind* animation, SkelCoreAnimation* coreAnimation, const BoneWeightMask* mask)
{
    SkelCoreSkeleton* coreSkeleton = m_coreModel->GetCoreSkeleton();
    if (!coreSkeleton)
        return true;
    const int boneCount = coreSkeleton->GetCoreBoneCount();
    for (int id = 0; id < boneCount; ++id) {
        if (!PassesMask(mask, id))
            continue;
        if (SkelCoreTrack* track = coreAnimation->GetCoreTrack(id))
            animation->GetTracks().push_back(track);
    }
    return true;
}

SkelAnimationCycle* SkelMixer::BlendCycle(int coreAnimationId, float weight, float delay, const BoneWeightMask* mask,
                                          int layer, bool rootMotion)
{
    if (coreAnimationId < 0 || !IsLayer(layer) || !m_coreModel) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return nullptr;
    }
    if (weight == 0.0f)
        return nullptr;
    SkelCoreAnimation* coreAnimation = m_coreModel->GetCoreAnimation(coreAnimationId);
    if (!coreAnimation)
        return nullptr;
    CloseAnimationLoop(coreAnimation);

    SkelAnimationCycle* cycle = new SkelAnimationCycle(coreAnimation, layer, rootMotion);
    if (!cycle) {
        SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, kSource, __LINE__);
        return nullptr;
    }
    cycle->SetCoreAnimationId(coreAnimationId);
    AddTracks(cycle, coreAnimation, mask);
    m_mapCycle.insert({layer, cycle});
    VSK_ASSERT(Validate(), "a mixer's layer maps are broken after a new cycle");
    cycle->Blend(weight, delay);
    return cycle;
}

// Starts a one-shot action on a layer: it fades in over delayIn, holds, and fades out over
// delayOut before its end (or stays on its last pose when autoLock is set).
SkelAnimationAction* SkelMixer::ExecuteAction(int coreAnimationId, float delayIn, float delayOut, float weightTarget,
                                              bool autoLock, const BoneWeightMask* mask, int layer, bool rootMotion)
{
    if (!IsLayer(layer) || !m_coreModel) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, kSource, __LINE__);
        return nullptr;
    }
    SkelCoreAnimation* coreAnimation = m_coreModel->GetCoreAnimation(coreAnimationId);
    if (!coreAnimation)
        return nullptr;
    SkelAnimationAction* action = new SkelAnimationAction(coreAnimation, layer, rootMotion);
    if (!action) {
        SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, kSource, __LINE__);
        return nullptr;
    }
    action->SetCoreAnimationId(coreAnimationId);
    AddTracks(action, coreAnimation, mask);
    m_mapAction.insert({layer, action});
    VSK_ASSERT(Validate(), "a mixer's layer maps are broken after a new action");
    action->Execute(delayIn, delayOut, weightTarget, autoLock);
    action->CheckCallbacks(0.0f, m_model);
    return action;
}

// A cycle fading out leaves the layer's clock (its time is kept as of now) and is removed once
// its weight reaches 0.
bool SkelMixer::FadeOutCycle(SkelAnimationCycle* cycle, float delay)
{
    if (!cycle)
        return false;
    const int layer = cycle->GetLayer();
    VSK_ASSERT(IsLayer(layer), "a cycle playing on no layer of the mixer");
    cycle->SetAsync(m_layerTime[layer], m_layerDuration[layer]);
    cycle->Clear(delay);
    cycle->CheckCallbacks(0.0f, m_model);
    return true;
}

// Fades out the cycle that plays a core animation, over delay seconds.
bool SkelMixer::ClearCycle(int coreAnimationId, float delay)
{
    SkelCoreAnimation* coreAnimation = m_coreModel ? m_coreModel->GetCoreAnimation(coreAnimationId) : nullptr;
    if (!coreAnimation)
        return false;
    for (auto& entry : m_mapCycle) {
        if (entry.second->GetCoreAnimation() == coreAnimation)
            return FadeOutCycle(entry.second, delay);
    }
    return false;
}

// Stops the action that plays a core animation at once.
bool SkelMixer::RemoveAction(int coreAnimationId)
{
    SkelCoreAnimation* coreAnimation = m_coreModel ? m_coreModel->GetCoreAnimation(coreAnimationId) : nullptr;
    if (!coreAnimation)
        return false;
    for (auto it = m_mapAction.begin(); it != m_mapAction.end(); ++it) {
        if (it->second->GetCoreAnimation() == coreAnimation) {
            delete it->second;
            m_mapAction.erase(it);
            return true;
        }
    }
    return false;
}

// Actions and cycles are searched by the id of the running animation (not of the core
// animation); false when no such animation plays.
bool SkelMixer::SetAnimationWeight(int animationId, float weight, float delay)
{
    for (auto& entry : m_mapAction) {
        if (entry.second->GetAnimationId() == animationId) {
            entry.second->Blend(delay, weight);
            return true;
        }
    }
    for (auto& entry : m_mapCycle) {
        if (entry.second->GetAnimationId() == animationId)
            return entry.second->Blend(weight, delay);
    }
    return false;
}

bool SkelMixer::StopAnimation(int animationId, float delay)
{
    for (auto& entry : m_mapAction) {
        if (entry.second->GetAnimationId() == animationId) {
            entry.second->Stop(delay);
            return true;
        }
    }
    for (auto& entry : m_mapCycle) {
        if (entry.second->GetAnimationId() == animationId)
            return FadeOutCycle(entry.second, delay);
    }
    return false;
}

void SkelMixer::FadeOutLayerCycles(float delay, int layer)
{
    auto range = m_mapCycle.equal_range(layer);
    for (auto it = range.first; it != range.second; ++it)
        FadeOutCycle(it->second, delay);
}

void SkelMixer::ClearLayer(bool cleared, int layer)
{
    const int type = cleared ? SkelMixerEvent::CLEARED : SkelMixerEvent::REMOVED;
    auto actions = m_mapAction.equal_range(layer);
    for (auto it = actions.first; it != actions.second;) {
        SkelAnimationAction* action = it->second;
        const int state = action->GetState();
        if (state != SkelAnimation::STATE_OUT && state != SkelAnimation::STATE_STOPPED)
            QueueEvent(type, action->GetCoreAnimationId(), action->GetAnimationId(), action->GetTime(), 0.0f);
        delete action;
        it = m_mapAction.erase(it);
    }
    auto cycles = m_mapCycle.equal_range(layer);
    for (auto it = cycles.first; it != cycles.second;) {
        SkelAnimationCycle* cycle = it->second;
        QueueEvent(type, cycle->GetCoreAnimationId(), cycle->GetAnimationId(), cycle->GetTime(), 0.0f);
        delete cycle;
        it = m_mapCycle.erase(it);
    }
    for (SkelAnimationController* controller : m_vectorController)
        delete controller;
    m_vectorController.clear();
    if (IsLayer(layer)) {
        m_layerTime[layer] = 0.0f;
        m_layerDuration[layer] = 0.0f;
    }
    VSK_ASSERT(Validate(), "a mixer's events or layer maps are broken after a layer was cleared");
}

void SkelMixer::RemoveStoppedActions()
{
    for (auto it = m_mapAction.begin(); it != m_mapAction.end();) {
        if (it->second->GetState() == SkelAnimation::STATE_STOPPED) {
            delete it->second;
            it = m_mapAction.erase(it);
        } else {
            ++it;
        }
    }
}

int SkelMixer::AddAnimationController(const BoneWeightMask* mask, bool overrideTranslation, bool overrideRotation)
{
    SkelAnimationController* controller = new SkelAnimationController(overrideTranslation, overrideRotation);
    if (!controller) {
        SkelError::SetLastError(SkelError::SKELERR_ALLOC_FAILED, kSource, __LINE__);
        return -1;
    }
    if (m_skeleton) {
        const int boneCount = int(m_skeleton->GetVectorBone().size());
        for (int id = 0; id < boneCount; ++id) {
            if (PassesMask(mask, id))
                controller->AddBone(m_skeleton->GetBone(id));
        }
    }
    m_vectorController.push_back(controller);
    return controller->GetControllerId();
}

SkelAnimationController* SkelMixer::GetAnimationController(int controllerId)
{
    for (SkelAnimationController* controller : m_vectorController) {
        if (controller->GetControllerId() == controllerId)
            return controller;
    }
    return nullptr;
}

bool SkelMixer::RemoveAnimationController(int controllerId)
{
    for (auto it = m_vectorController.begin(); it != m_vectorController.end(); ++it) {
        if ((*it)->GetControllerId() == controllerId) {
            delete *it;
            m_vectorController.erase(it);
            return true;
        }
    }
    return false;
}

bool SkelMixer::SetAnimationControllerBone(int controllerId, int slot, const SkelQuaternion& rotation,
                                           const SkelVector& translation)
{
    SkelAnimationController* controller = GetAnimationController(controllerId);
    if (!controller || slot < 0 || slot >= kControllerSlots)
        return false;
    if (controller->OverridesRotation())
        controller->SetBoneRotation(slot, rotation);
    if (controller->OverridesTranslation())
        controller->SetBoneTranslation(slot, translation);
    return true;
}

void SkelMixer::UpdateAnimation(float deltaTime, SkelVector* rootMotion)
{
    // 1. Layer clocks.
    for (int layer = 0; layer < kLayerCount; ++layer) {
        m_layerPreviousTime[layer] = m_layerTime[layer];
        m_layerWrapped[layer] = false;
        const float duration = m_layerDuration[layer];
        // Each layer runs a clock through its duration (the weighted mean of its cycles' durations), scaled
        // by the layer's time factor; wrapping is remembered for the loop events and root motion.
        if (duration != 0.0f) {
            float& time = m_layerTime[layer];
            time += deltaTime * m_layerTimeFactor[layer];
            if (time >= duration || time < 0.0f) {
                time = std::fmod(time, duration);
                m_layerWrapped[layer] = true;
            }
            if (time < 0.0f)
                time += duration;
        } else {
            m_layerTime[layer] = deltaTime * m_layerTimeFactor[layer];
        }
    }

    // 2.-4. Actions, then cycles, summing weights and root motion.
    float weightSum[kLayerCount] = {};
    float weightDurationSum[kLayerCount] = {};
    SkelVector motion;
    SkelVector* motionOut = rootMotion ? &motion : nullptr;
    UpdateActions(deltaTime, weightSum, weightDurationSum, motionOut);
    UpdateCycles(deltaTime, weightSum, weightDurationSum, motionOut);

    // 5. The next step's layer durations.
    for (int layer = 0; layer < kLayerCount; ++layer)
        m_layerDuration[layer] = weightSum[layer] > 0.0f ? weightDurationSum[layer] / weightSum[layer] : 0.0f;

    // 6. The library's axes turned into the engine's.
    if (rootMotion)
        rootMotion->Set(-motion.x, motion.z, -motion.y);
    VSK_ASSERT(Validate(), "a mixer's events or layer maps are broken after its step");
}

// Steps every action: a finished one queues its last progress and its END (or REMOVED) event and
// is deleted; a running one adds its root motion and its weight to its layer.
void SkelMixer::UpdateActions(float deltaTime, float* weightSum, float* weightDurationSum, SkelVector* motion)
{
    for (auto it = m_mapAction.begin(); it != m_mapAction.end();) {
        SkelAnimationAction* action = it->second;
        SkelCoreAnimation* coreAnimation = action->GetCoreAnimation();
        const float duration = coreAnimation->GetDuration();
        const int coreId = action->GetCoreAnimationId();
        const int id = action->GetAnimationId();
        const float before = action->GetTime();
        if (!action->Update(deltaTime)) {
            QueueEvent(SkelMixerEvent::PROGRESS, coreId, id, before + deltaTime, before);
            if (!action->m_endReported) {
                const int type = action->GetTime() >= duration ? SkelMixerEvent::END : SkelMixerEvent::REMOVED;
                QueueEvent(type, coreId, id, duration, before);
            }
            delete action;
            it = m_mapAction.erase(it);
            continue;
        }
        if (motion && action->GetRootMotion()) {
            const SkelVector p = coreAnimation->GetRootMotion(action->GetTime());
            *motion += (p - action->m_rootMotionMemory) * action->GetWeight();
            action->m_rootMotionMemory = p;
        }
        const float after = action->GetTime();
        // A progress event even at time 0, so listeners see an action's first frame.
        if (after != before || (before == 0.0f && after == 0.0f))
            QueueEvent(SkelMixerEvent::PROGRESS, coreId, id, after, before);
        if (action->GetState() == SkelAnimation::STATE_STOPPED && !action->m_endReported) {
            QueueEvent(SkelMixerEvent::END, coreId, id, duration, before);
            action->m_endReported = true;
        }
        const int layer = it->first;
        weightSum[layer] += action->GetWeight();
        weightDurationSum[layer] += action->GetWeight() * duration;
        ++it;
    }
}

// Steps every cycle. Synchronised cycles read their time off the layer clock; over a wrap their
// root motion is the rest of the loop plus the new part.
void SkelMixer::UpdateCycles(float deltaTime, float* weightSum, float* weightDurationSum, SkelVector* motion)
{
    for (auto it = m_mapCycle.begin(); it != m_mapCycle.end();) {
        SkelAnimationCycle* cycle = it->second;
        SkelCoreAnimation* coreAnimation = cycle->GetCoreAnimation();
        const int layer = it->first;
        const int coreId = cycle->GetCoreAnimationId();
        const int id = cycle->GetAnimationId();
        const bool synchronized = cycle->GetState() == SkelAnimation::STATE_SYNC;
        float time = m_layerTime[layer];
        const float previous = synchronized ? m_layerPreviousTime[layer] : cycle->GetTime();
        // A cycle that has faded out is reported one last time and removed.
        if (!cycle->Update(deltaTime)) {
            QueueEvent(SkelMixerEvent::PROGRESS, coreId, id, m_layerPreviousTime[layer] + deltaTime,
                       m_layerPreviousTime[layer]);
            QueueEvent(SkelMixerEvent::REMOVED, coreId, id, time, previous);
            delete cycle;
            it = m_mapCycle.erase(it);
            continue;
        }
        if (!synchronized)
            time = cycle->GetTime();
        // Root motion: the cycle's weighted move since the last step.
        if (motion && cycle->GetRootMotion()) {
            SkelVector p;
            if (synchronized)
                p = coreAnimation->GetRootMotion(m_layerTime[layer]);
            SkelVector delta = p - cycle->m_rootMotionMemory;
            if (m_layerWrapped[layer])
                delta = coreAnimation->GetRootMotion(m_layerDuration[layer]) - cycle->m_rootMotionMemory + p;
            *motion += delta * cycle->GetWeight();
            cycle->m_rootMotionMemory = p;
        }
        // A wrapped layer counts a loop for each of its cycles.
        if (m_layerWrapped[layer]) {
            QueueEvent(cycle->GetLoopCount() == 0 ? SkelMixerEvent::FIRST_LOOP : SkelMixerEvent::LOOP, coreId, id, time,
                       previous);
            cycle->IncLoopCount();
        }
        QueueEvent(SkelMixerEvent::PROGRESS, coreId, id, time, previous);
        // Synchronised cycles add to the layer's weights, which set the layer's duration.
        if (synchronized) {
            weightSum[layer] += cycle->GetWeight();
            weightDurationSum[layer] += cycle->GetWeight() * coreAnimation->GetDuration();
        }
        ++it;
    }
}

// Poses the skeleton for the current times: actions blend first and are locked in, so cycles only
// fill what actions leave; synchronised cycles map the layer clock onto their own duration.
void SkelMixer::UpdateSkeleton()
{
    if (!m_skeleton)
        return;
    m_skeleton->ClearState();

    // Blends each track's pose at the given time into its bone, with the animation's weight.
    auto blendTracks = [this](const SkelAnimation& animation, float time) {
        for (const SkelCoreTrack* track : animation.GetTracks()) {
            SkelBone* bone = m_skeleton->GetBone(track->GetCoreBoneId());
            if (!bone)
                continue;
            SkelVector translation;
            SkelQuaternion rotation;
            track->GetState(time, translation, rotation);
            bone->BlendState(animation.GetWeight(), translation, rotation);
        }
    };

    for (const auto& entry : m_mapAction)
        blendTracks(*entry.second, entry.second->GetTime());
    m_skeleton->LockState();

    for (const auto& entry : m_mapCycle) {
        const SkelAnimationCycle& cycle = *entry.second;
        float time = cycle.GetTime();
        if (cycle.GetState() == SkelAnimation::STATE_SYNC) {
            const int layer = entry.first;
            const float duration = m_layerDuration[layer];
            time = duration != 0.0f ? cycle.GetCoreAnimation()->GetDuration() * m_layerTime[layer] / duration : 0.0f;
        }
        blendTracks(cycle, time);
    }
    m_skeleton->LockState();

    // Controllers override the rotation or translation of their bones after the blend.
    for (const SkelAnimationController* controller : m_vectorController) {
        for (int slot = 0; slot < controller->GetBoneCount(); ++slot) {
            SkelBone* bone = controller->GetBone(slot);
            if (!bone)
                continue;
            if (controller->OverridesRotation())
                bone->SetRotation(controller->GetBoneRotation(slot));
            if (controller->OverridesTranslation())
                bone->SetTranslation(controller->GetBoneTranslation(slot));
        }
    }
    m_skeleton->CalculateState();
}

// Layer clocks; an unknown layer reads as 0.
float SkelMixer::GetLayerTime(int layer) const { return IsLayer(layer) ? m_layerTime[layer] : 0.0f; }
float SkelMixer::GetLayerDuration(int layer) const { return IsLayer(layer) ? m_layerDuration[layer] : 0.0f; }
float SkelMixer::GetLayerTimeFactor(int layer) const { return IsLayer(layer) ? m_layerTimeFactor[layer] : 0.0f; }

// Sets a layer's clock; an unknown layer is ignored.
void SkelMixer::SetLayerTime(int layer, float time)
{
    if (IsLayer(layer))
        m_layerTime[layer] = time;
}

// Sets a layer's speed factor; an unknown layer is ignored.
void SkelMixer::SetLayerTimeFactor(int layer, float factor)
{
    if (IsLayer(layer))
        m_layerTimeFactor[layer] = factor;
}

// Events come from a free list, so a steady animation allocates nothing after the first frames.
bool SkelMixer::QueueEvent(int type, int coreAnimationId, int animationId, float time, float previousTime)
{
    SkelMixerEvent* event = m_eventFree;
    if (event)
        m_eventFree = event->next;
    else
        event = new (std::nothrow) SkelMixerEvent;
    if (!event)
        return false;
    event->type = type;
    event->coreAnimationId = coreAnimationId;
    event->animationId = animationId;
    event->time = time;
    event->previousTime = previousTime;
    event->next = nullptr;
    if (m_eventTail)
        m_eventTail->next = event;
    else
        m_eventHead = event;
    m_eventTail = event;
    return true;
}

// The whole queue goes back to the free list at once.
void SkelMixer::ClearEvents()
{
    if (!m_eventHead)
        return;
    m_eventTail->next = m_eventFree;
    m_eventFree = m_eventHead;
    m_eventHead = m_eventTail = nullptr;
    VSK_ASSERT(Validate(), "a mixer's event free list is broken after the queue went back");
}

// The event of an animation in the queue, or a new PROGRESS event for it when create is set.
SkelMixerEvent* SkelMixer::FindEvent(int coreAnimationId, int animationId, bool create)
{
    for (SkelMixerEvent* event = m_eventHead; event; event = event->next) {
        if (event->coreAnimationId == coreAnimationId && event->animationId == animationId)
            return event;
    }
    if (!create || !QueueEvent(SkelMixerEvent::PROGRESS, coreAnimationId, animationId, 0.0f, 0.0f))
        return nullptr;
    return m_eventTail;
}

bool SkelMixer::Validate(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (!m_eventHead != !m_eventTail)
        return fail("one end of the event queue is set and the other not");
    if (m_eventTail && m_eventTail->next)
        return fail("the event queue's tail has one after it");
    // The hare moves two links for each of ours: on a circle it comes round to us.
    const SkelMixerEvent* hare = m_eventHead;
    const SkelMixerEvent* last = nullptr;
    for (const SkelMixerEvent* event = m_eventHead; event; event = event->next) {
        last = event;
        for (int step = 0; step < 2 && hare; ++step)
            hare = hare->next;
        if (hare && hare == event->next)
            return fail("the event queue runs in a circle");
    }
    if (last != m_eventTail)
        return fail("the walk from the queue's head does not end at its tail");
    // A free record that links into the queue runs on to the queue's tail.
    hare = m_eventFree;
    for (const SkelMixerEvent* event = m_eventFree; event; event = event->next) {
        if (event == m_eventTail)
            return fail("a record is both queued and free");
        for (int step = 0; step < 2 && hare; ++step)
            hare = hare->next;
        if (hare && hare == event->next)
            return fail("the free list runs in a circle");
    }
    for (const auto& entry : m_mapAction) {
        if (!entry.second || entry.second->GetType() != SkelAnimation::TYPE_ACTION)
            return fail("the action map holds something that is no action");
        if (!IsLayer(entry.first) || entry.second->GetLayer() != entry.first)
            return fail("an action is filed under another layer than its own");
    }
    for (const auto& entry : m_mapCycle) {
        if (!entry.second || entry.second->GetType() != SkelAnimation::TYPE_CYCLE)
            return fail("the cycle map holds something that is no cycle");
        if (!IsLayer(entry.first) || entry.second->GetLayer() != entry.first)
            return fail("a cycle is filed under another layer than its own");
    }
    return true;
}
