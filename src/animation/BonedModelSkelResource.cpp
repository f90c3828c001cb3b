// Playback, events and the frame step of a skeletal model copy.
//
// Every start fires what it replaces, takes a play id, appends a track record {core animation,
// play id} and runs the template's OnStart keys. Once per frame the model steps and the mixer's
// event queue becomes timeline events: progress, loops and first loops at once with their time
// window, then the end kinds (end, stop, abort) in queue order, each removing its track record
// and the play's events switch. An end kind clears the animation id at its source first, so an
// animation ends only once; the mixer's later events of that animation carry -1 and run nothing.
#include "animation/BonedModelSkelResource.h"
#include "core/base/FastCast.h"

#include "animation/BonedModelSkel.h"
#include "animation/skel/mixer/SkelAnimation.h"
#include "animation/skel/mixer/SkelAnimationAction.h"
#include "animation/skel/mixer/SkelAnimationCycle.h"
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "render/device/Renderer.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

namespace vossik {

// Play ids of every skeletal copy; main thread only.
int32_t BONEDMODELSKELRESOURCE::s_nextPlayId = 0;

namespace {

// The mixer's event type as a timeline event kind; 7 (runs nothing) for a type it never makes.
int32_t SkelStateToVossikState(int32_t type)
{
    if (type >= SkelMixerEvent::PROGRESS && type <= SkelMixerEvent::FIRST_LOOP)
        return type + 1;
    ERRORLOG::LogError("%s> Invalid state %d", "SkelStateToVossikState", int(type));
    return 7;
}

bool IsEndKind(int32_t kind)
{
    return kind == TLEVENT_END || kind == TLEVENT_STOP || kind == TLEVENT_ABORT;
}

} // namespace

BONEDMODELSKELRESOURCE::BONEDMODELSKELRESOURCE(RESOURCEMASTER* master) : BONEDMODELRESOURCE(master)
{
    // A frame's events usually fit; more grow the store once.
    m_events.reserve(64);
}

// Ends an explosion and every play (firing their abort keys) before the model goes.
BONEDMODELSKELRESOURCE::~BONEDMODELSKELRESOURCE()
{
    if (m_exploding)
        EndExplosion();
    DeleteRagDollLinks();
    ReleaseSkeletal();
    m_storedBones.reset();
    DestroyModel();
    m_overrides.clear();
    DeleteTracks();
    Queue(false);
}

BONEDMODELSKELMASTER* BONEDMODELSKELRESOURCE::Template() const
{
    return FastCast<BONEDMODELSKELMASTER>(master);
}

SkelMixer* BONEDMODELSKELRESOURCE::Mixer() const
{
    return m_model ? m_model->GetMixer() : nullptr;
}

// A bone mask of the template by name; null (every bone) for an empty or unknown name.
const BoneWeightMask* BONEDMODELSKELRESOURCE::FindMask(const char* name) const
{
    auto* model = dynamic_cast<ANIMATEDMODELMASTER*>(master);
    auto* info = model && name && *name ? dynamic_cast<SKELMASKINFO*>(model->FindMaskInfo(name)) : nullptr;
    return info ? &info->mask : nullptr;
}

// Layers 0..kLayerCount-1; any other layer is logged and refused.
bool BONEDMODELSKELRESOURCE::CheckLayer(int layer, const char* method) const
{
    if (layer >= 0 && layer < kLayerCount)
        return true;
    ERRORLOG::LogError("%s> Invalid layer %d", method, layer);
    return false;
}

// ---- instance ----

// Makes the copy's own model instance over the template's shared core model, with every mesh
// attached. Skinning runs on the GPU or in the shared buffers, so no submesh keeps its own copy.
bool BONEDMODELSKELRESOURCE::BuildInstance()
{
    BONEDMODELSKELMASTER* model = Template();
    const char* name = master ? master->ShortName() : "";
    if (!model || !model->IsReady()) {
        ERRORLOG::LogError("BONEDMODELSKELRESOURCE::_BuildInstance %s - resources not built", name);
        return false;
    }
    SkelCoreModel* core = model->GetCoreModel();
    if (!core) {
        ERRORLOG::LogError("BONEDMODELSKELRESOURCE::_BuildInstance %s - No master core model", name);
        return false;
    }
    DestroyModel();
    m_model = new SkelModel(core);
    m_facesPending = true; // a new model writes its faces again
    for (int mesh = 0; mesh < core->GetCoreMeshCount(); ++mesh)
        m_model->AttachMesh(mesh);
    m_model->DisableInternalData();
    // Bones read before the first step stand in the bind pose.
    if (SkelSkeleton* skeleton = m_model->GetSkeleton())
        skeleton->CalculateState();
    m_vertexCount = 0;
    return true;
}

void BONEDMODELSKELRESOURCE::DestroyModel()
{
    delete m_model;
    m_model = nullptr;
    m_storedBones.reset();
    m_storedCount = 0;
}

// A copy is ready once its template is and its model instance exists (made on the first ask).
bool BONEDMODELSKELRESOURCE::IsReady()
{
    if (!master || !master->IsReady())
        return false;
    return m_model || BuildInstance();
}

// ---- events ----

void BONEDMODELSKELRESOURCE::FireEvent(int32_t kind, float from, float to, int32_t playId,
                                       int32_t& coreAnimationId)
{
    if (coreAnimationId < 0)
        return; // already ended
    const int32_t trackKey = coreAnimationId;
    if (IsEndKind(kind))
        coreAnimationId = -1;
    TIMELINETRACK* track = FindTrack(trackKey, playId);
    if (!track)
        return;
    track->eventType = kind;
    track->from = from;
    track->to = to;
    // Keys may start or stop plays of this copy, which changes the track list: run a copy.
    const TIMELINETRACK record = *track;
    if (BONEDMODELSKELMASTER* model = Template())
        model->ProcessEvent(this, record);
    if (IsEndKind(kind)) {
        RemoveTrack(trackKey, playId);
        if (auto* models = dynamic_cast<BONEDMODELMANAGER*>(master ? master->manager : nullptr))
            models->EraseEvents(playId);
    }
}

// Fires an event for every animation the mixer plays now (used for aborts and stops).
void BONEDMODELSKELRESOURCE::FireForAllPlaying(int32_t kind)
{
    SkelMixer* mixer = Mixer();
    if (!mixer)
        return;
    // A key may start another play; only those playing now are fired, by their play ids.
    auto fire = [&](SkelAnimation* animation) {
        int32_t id = animation->GetCoreAnimationId();
        FireEvent(kind, 0.0f, 0.0f, animation->GetAnimationId(), id);
        animation->SetCoreAnimationId(id);
    };
    for (auto& [layer, action] : mixer->GetActions())
        fire(action);
    for (auto& [layer, cycle] : mixer->GetCycles())
        fire(cycle);
}

// Turns the mixer's queue into timeline events: progress and loop events first, in queue order,
// then the end kinds, so a play's last progress keys run before its end keys.
void BONEDMODELSKELRESOURCE::ReadEvents()
{
    // The queue is copied out and cleared first: keys may start or stop plays, which changes it.
    SkelMixer* mixer = Mixer();
    m_events.clear();
    for (const SkelMixerEvent* event = mixer->GetFirstEvent(); event; event = event->next)
        m_events.push_back({SkelStateToVossikState(event->type), event->coreAnimationId, event->animationId,
                            event->previousTime, event->time});
    mixer->ClearEvents();
    for (EVENTCOPY& event : m_events)
        if (!IsEndKind(event.type))
            FireEvent(event.type, event.from, event.to, event.playId, event.coreAnimationId);
    for (EVENTCOPY& event : m_events)
        if (IsEndKind(event.type))
            FireEvent(event.type, 0.0f, 0.0f, event.playId, event.coreAnimationId);
    m_events.clear();
}

// ---- playback ----

bool BONEDMODELSKELRESOURCE::StartPlay(int playId, int coreAnimationId, SkelAnimation* animation)
{
    VSK_ASSERT(OnMainThread(), "a play started off the main thread, which alone hands out play ids");
    if (!animation) {
        // The mixer refused it (a weight of 0, no memory): no play to follow.
        RemoveTrack(coreAnimationId, playId);
        return false;
    }
    animation->SetAnimationId(playId);
    m_paused = false;
    if (auto* models = dynamic_cast<BONEDMODELMANAGER*>(master ? master->manager : nullptr))
        models->StartEvents(playId);
    int32_t id = coreAnimationId;
    FireEvent(TLEVENT_START, 0.0f, 0.0f, playId, id);
    return true;
}

// Clears a layer; a copy posed by SetAnimationTime also drops the events the pose queued.
void BONEDMODELSKELRESOURCE::ClearLayerAndPose(int layer)
{
    SkelMixer* mixer = Mixer();
    mixer->ClearLayer(false, layer);
    if (m_posed) {
        m_posed = false;
        mixer->ClearEvents();
    }
}

// The animation a start by name plays: its id, or -1 reported (no model, a layer outside the
// mixer, an unknown name).
int BONEDMODELSKELRESOURCE::AnimationToStart(const char* name, int layer, const char* method) const
{
    BONEDMODELSKELMASTER* model = Template();
    if (!m_model || !model || !model->GetCoreModel()) {
        ERRORLOG::LogError("PlayAnimation- null Model");
        return -1;
    }
    if (!CheckLayer(layer, method))
        return -1;
    const int id = model->GetAnimId(name ? name : "");
    if (id < 0)
        ERRORLOG::LogError("%s> animation '%s' not found for boned model '%s' (check case?)", method, name ? name : "",
                           model->ShortName());
    return id;
}

int BONEDMODELSKELRESOURCE::PlayAnimation(const char* name, bool loop, float speed, float time, int layer,
                                          const char* mask)
{
    const int id = AnimationToStart(name, layer, "BONEDMODELSKELRESOURCE::PlayAnimation");
    if (id < 0)
        return -1;
    return PlayAnimationById(id, loop, speed, time, layer, mask);
}

int BONEDMODELSKELRESOURCE::BlendAnimation(const char* name, float blend, bool loop, float speed, float time,
                                           int layer, const char* mask)
{
    const int id = AnimationToStart(name, layer, "BONEDMODELSKELRESOURCE::BlendAnimation");
    if (id < 0)
        return -1;
    return BlendAnimationById(id, blend, loop, speed, time, layer, mask);
}

int BONEDMODELSKELRESOURCE::AddAnimation(const char* name, float blend, bool loop, float speed, float time,
                                         int layer, float weight, float fadeOut, const char* mask)
{
    const int id = AnimationToStart(name, layer, "BONEDMODELSKELRESOURCE::AddAnimation");
    if (id < 0)
        return -1;
    return AddAnimationById(id, blend, loop, speed, time, layer, weight, fadeOut, mask);
}

// Plays an animation alone on a layer: everything playing is aborted first, then a cycle (loop) or a
// one-shot action starts at time with speed as its time factor. Answers the play id, -1 on failure.
int BONEDMODELSKELRESOURCE::PlayAnimationById(int id, bool loop, float speed, float time, int layer,
                                              const char* mask)
{
    if (!m_model) {
        ERRORLOG::LogError("PlayAnimation- null Model");
        return -1;
    }
    if (!CheckLayer(layer, "BONEDMODELSKELRESOURCE::PlayAnimationById"))
        return -1;
    if (!m_model->GetCoreModel()->GetCoreAnimation(id))
        return -1;
    FireForAllPlaying(TLEVENT_ABORT);
    if (!Mixer())
        return -1; // an abort key released the copy
    ClearLayerAndPose(layer);
    SkelMixer* mixer = Mixer();
    const BoneWeightMask* weights = FindMask(mask);
    const int playId = TakePlayId();
    AddTrackRecord(id, playId);
    SkelAnimation* animation = nullptr;
    if (loop) {
        animation = mixer->BlendCycle(id, 1.0f, 0.0f, weights, layer, true);
        mixer->UpdateAnimation(0.0f, nullptr);
        mixer->SetLayerTime(layer, time);
        mixer->SetLayerTimeFactor(layer, speed);
    } else {
        animation = mixer->ExecuteAction(id, 0.0f, 0.0f, 1.0f, true, weights, layer, true);
        mixer->UpdateAnimation(time, nullptr);
        if (animation)
            animation->SetTimeFactor(speed);
    }
    return StartPlay(playId, id, animation) ? playId : -1;
}

// Cross-fades into an animation over blend seconds: what plays fades out (actions stop, cycles on the
// layer fade) while the new one fades in. Without a blend it replaces the layer at once.
int BONEDMODELSKELRESOURCE::BlendAnimationById(int id, float blend, bool loop, float speed, float time, int layer,
                                               const char* mask)
{
    if (!m_model) {
        ERRORLOG::LogError("BlendAnimation- null Model");
        return -1;
    }
    if (!CheckLayer(layer, "BONEDMODELSKELRESOURCE::BlendAnimationById"))
        return -1;
    if (!m_model->GetCoreModel()->GetCoreAnimation(id))
        return -1;
    SkelMixer* mixer = Mixer();
    if (blend > 0.0f && !m_posed) {
        for (auto& [actionLayer, action] : mixer->GetActions())
            action->Stop(blend); // fades to 0, marked stopping
        mixer->FadeOutLayerCycles(blend, layer);
    } else {
        ClearLayerAndPose(layer);
    }
    const BoneWeightMask* weights = FindMask(mask);
    const int playId = TakePlayId();
    AddTrackRecord(id, playId);
    SkelAnimation* animation = nullptr;
    if (loop) {
        animation = mixer->BlendCycle(id, 1.0f, blend, weights, layer, true);
        mixer->UpdateAnimation(0.0f, nullptr);
        mixer->SetLayerTime(layer, time);
        mixer->SetLayerTimeFactor(layer, speed);
    } else {
        animation = mixer->ExecuteAction(id, blend, 0.2f, 1.0f, true, weights, layer, true);
        mixer->UpdateAnimation(time, nullptr);
        for (auto& [actionLayer, action] : mixer->GetActions())
            action->SetTimeFactor(speed);
    }
    return StartPlay(playId, id, animation) ? playId : -1;
}

// Adds an animation on top of what plays, with its own weight and fades.
int BONEDMODELSKELRESOURCE::AddAnimationById(int id, float blend, bool loop, float speed, float time, int layer,
                                             float weight, float fadeOut, const char* mask)
{
    if (!m_model) {
        ERRORLOG::LogError("AddAnimation- null Model");
        return -1;
    }
    if (!CheckLayer(layer, "BONEDMODELSKELRESOURCE::AddAnimationById"))
        return -1;
    if (!m_model->GetCoreModel()->GetCoreAnimation(id))
        return -1;
    SkelMixer* mixer = Mixer();
    mixer->RemoveStoppedActions();
    if (m_posed)
        ClearLayerAndPose(layer);
    const BoneWeightMask* weights = FindMask(mask);
    const int playId = TakePlayId();
    AddTrackRecord(id, playId);
    SkelAnimation* animation = nullptr;
    if (loop) {
        animation = mixer->BlendCycle(id, weight, blend, weights, layer, true);
        mixer->UpdateAnimation(0.0f, nullptr);
        if (time >= 0.0f)
            mixer->SetLayerTime(layer, time);
        mixer->SetLayerTimeFactor(layer, speed);
    } else {
        animation = mixer->ExecuteAction(id, blend, fadeOut, weight, false, weights, layer, true);
        if (animation) {
            animation->SetTime(time);
            animation->SetTimeFactor(speed);
        }
    }
    return StartPlay(playId, id, animation) ? playId : -1;
}

void BONEDMODELSKELRESOURCE::StopAnimation(int layer)
{
    if (!m_model) {
        ERRORLOG::LogError("StopAnimation- null Model");
        return;
    }
    if (!CheckLayer(layer, "BONEDMODELSKELRESOURCE::StopAnimation"))
        return;
    FireForAllPlaying(TLEVENT_STOP);
    if (SkelMixer* mixer = Mixer())
        mixer->ClearLayer(true, layer);
}

void BONEDMODELSKELRESOURCE::SetLayerTime(float time, int layer)
{
    SkelMixer* mixer = Mixer();
    if (!mixer || layer >= kLayerCount)
        return;
    mixer->UpdateAnimation(0.0f, nullptr);
    if (layer < 0)
        for (int l = 0; l < kLayerCount; ++l)
            mixer->SetLayerTime(l, time);
    else
        mixer->SetLayerTime(layer, time);
    mixer->ClearEvents();
}

// Poses the model at a time of an animation and holds it there (paused): used by tools and cut
// scenes. The root motion of the jump is kept so the owner can move along.
bool BONEDMODELSKELRESOURCE::SetAnimationTime(const char* name, float time)
{
    if (!m_model) {
        ERRORLOG::LogError("SetAnimationTime- null Model");
        return false;
    }
    StopAnimation(0);
    PlayAnimation(name, false, 1.0f, 0.0f, 0, "");
    if (!m_model)
        return false;
    m_model->Update(time);
    if (SkelMixer* mixer = Mixer())
        mixer->ClearEvents();
    const SkelVector delta = m_model->TakeRootMotion();
    const VECTOR3 scaled(delta.x * scale.x, delta.y * scale.y, delta.z * scale.z);
    m_rootMotion = scaled - m_lastPosedOffset;
    m_lastPosedOffset = scaled;
    m_paused = true;
    m_posed = true;
    return true;
}

bool BONEDMODELSKELRESOURCE::SetPlayWeight(int playId, float weight, float delay)
{
    SkelMixer* mixer = Mixer();
    return mixer && mixer->SetAnimationWeight(playId, weight, delay);
}

bool BONEDMODELSKELRESOURCE::StopPlay(int playId, float delay)
{
    SkelMixer* mixer = Mixer();
    return mixer && mixer->StopAnimation(playId, delay);
}

// The animation that dominates now: the greatest weight, ties to the one that started last.
int BONEDMODELSKELRESOURCE::GetCurrentAnimationId()
{
    SkelMixer* mixer = Mixer();
    if (!mixer)
        return -1;
    const SkelAnimation* best = nullptr;
    auto consider = [&](const SkelAnimation* a) {
        if (!best || a->GetWeight() > best->GetWeight() ||
            (a->GetWeight() == best->GetWeight() && a->GetTime() < best->GetTime()))
            best = a;
    };
    for (auto& [layer, cycle] : mixer->GetCycles())
        consider(cycle);
    for (auto& [layer, action] : mixer->GetActions())
        consider(action);
    return best ? best->GetCoreAnimationId() : -1;
}

float BONEDMODELSKELRESOURCE::GetAnimationDuration(const char* name)
{
    BONEDMODELSKELMASTER* model = Template();
    if (!m_model || !model) {
        ERRORLOG::LogError("GetAnimationDuration - null m_skelModel");
        return 0.0f;
    }
    const int id = model->GetAnimId(name ? name : "");
    SkelCoreAnimation* animation = id >= 0 ? m_model->GetCoreModel()->GetCoreAnimation(id) : nullptr;
    return animation ? animation->GetDuration() : 0.0f;
}

// The latest time of any layer.
float BONEDMODELSKELRESOURCE::GetAnimationTime()
{
    SkelMixer* mixer = Mixer();
    if (!mixer)
        return 0.0f;
    float greatest = mixer->GetLayerTime(0);
    for (int l = 1; l < kLayerCount; ++l)
        greatest = std::max(greatest, mixer->GetLayerTime(l));
    return greatest;
}

// Root motion gathered since the last call, in the copy's scaled space.
VECTOR3 BONEDMODELSKELRESOURCE::TakeRootMotion()
{
    const VECTOR3 motion = m_rootMotion;
    m_rootMotion = VECTOR3();
    return motion;
}

// ---- frame ----

void BONEDMODELSKELRESOURCE::Step()
{
    // 1. One step per stamp of the copy's clock.
    const bool game = timeSpace == 0;
    const float stamp = game ? KernelClock().gameTime : KernelClock().realTime;
    const float clockStep = game ? KernelClock().gameStep : KernelClock().realStep;
    if (m_stamped && stamp == m_lastStamp)
        return;
    m_stamped = true;
    m_lastStamp = stamp;
    // 2. Render settings and the step.
    if (BONEDMODELSKELMASTER* model = Template())
        renderMask = uint32_t(model->GetRenderPassesFlags());
    RENDEROBJECT::lightMask = uint32_t(ATTACHABLERESOURCE::lightMask);
    float step = clockStep * GetAnimationSpeed();
    // 3. Follow the owner; pieces carry the bones while exploding.
    ATTACHABLERESOURCE::Step();
    if (IsExploding())
        StepExplosion(clockStep);
    if (!(step > 0.0f))
        step = kMinimumStep;
    // 4. Inactive: no motion gathers.
    if (!Active()) {
        m_rootMotion = VECTOR3();
        m_lastPosedOffset = VECTOR3();
        return;
    }
    // 5, 6. Model, events, root motion.
    if (m_model && !m_paused) {
        m_model->Update(step);
        ReadEvents();
        if (m_model) {
            const SkelVector delta = m_model->TakeRootMotion();
            m_rootMotion = m_rootMotion + VECTOR3(delta.x * scale.x, delta.y * scale.y, delta.z * scale.z);
        }
    }
    // 7. Motion controller.
    StepMotionController(step);
    // 8. Bounds through the copy's own transform.
    if (BONEDMODELSKELMASTER* model = Template()) {
        BOUNDSBOX box;
        box.SetFromMinMax(model->GetBoundingBoxMin(), model->GetBoundingBoxMax());
        SetBounds(box, GetLocalMatrix());
    }
}

// ---- life cycle ----

// An active copy draws; it is opaque only when every part material is.
void BONEDMODELSKELRESOURCE::OnActivate()
{
    BONEDMODELRESOURCE::OnActivate();
    if (BONEDMODELSKELMASTER* model = Template()) {
        renderMask = uint32_t(model->GetRenderPassesFlags());
        solid = model->AllMaterialsOpaque() ? 1 : 0;
    }
    Queue(true);
}

void BONEDMODELSKELRESOURCE::Queue(bool on)
{
    RENDERER* renderer = RENDERER::Current();
    const bool queued = (RENDEROBJECT::flags & kQueued) != 0;
    if (!renderer || queued == on)
        return;
    if (on) {
        zSort = renderer->AddToRenderQueue(zSort, this);
        RENDEROBJECT::flags |= kQueued;
    } else {
        renderer->Release(zSort, this);
        RENDEROBJECT::flags &= ~kQueued;
    }
}

void BONEDMODELSKELRESOURCE::Deactivate()
{
    m_rootMotion = VECTOR3();
    m_lastPosedOffset = VECTOR3();
    Queue(false);
    if (m_model)
        StopAnimation(0);
}

// A queued copy moves to the bucket of its new key.
void BONEDMODELSKELRESOURCE::SetZSort(int key)
{
    const bool queued = (RENDEROBJECT::flags & kQueued) != 0;
    Queue(false);
    ATTACHABLERESOURCE::SetZSort(key);
    if (queued)
        Queue(true);
}

// Stops everything and goes back to the pool.
void BONEDMODELSKELRESOURCE::Remove()
{
    if (m_model)
        StopAnimation(0);
    m_paused = false;
    Release();
}

void BONEDMODELSKELRESOURCE::Release()
{
    DeleteRagDollLinks();
    m_ragdoll.clear();
    m_ragdollBuilt = false;
    ReleaseSkeletal();
    BONEDMODELRESOURCE::Release();
}

void BONEDMODELSKELRESOURCE::ReleaseSkeletal()
{
    if (Mixer()) {
        ClearLayerAndPose(0);
        // The clear queued the aborts of layer 0: fire them now, so no track outlives the copy.
        ReadEvents();
        FireForAllPlaying(TLEVENT_ABORT);
    }
    // Plays whose animation the mixer let go without an event (actions fading out or stopped
    // when their layer was cleared) end here too.
    // Bounded: an abort key may start plays again.
    for (int guard = 0; guard < 4096; ++guard) {
        TIMELINETRACK* track = FirstTrack();
        if (!track)
            break;
        const TIMELINETRACK* before = track;
        int32_t id = track->trackKey;
        FireEvent(TLEVENT_ABORT, 0.0f, 0.0f, track->trackId, id);
        if (FirstTrack() == before)
            RemoveTrack(before->trackKey, before->trackId);
    }
    // A copy given back may serve another actor: its parts are all drawn again.
    ResetAllMaterials();
    m_hiddenParts.clear();
}

} // namespace vossik
