// A particle emitter placed on an actor: a copy of a PARTICLEEMITTERMASTER.
#include "fx/particles/ParticleEmitterResource.h"
#include "core/base/FastCast.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/IActor.h"
#include "Resources/system/ResourceMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/memory/PoolRegistry.h"
#include "core/objects/SResult.h"
#include "platform/Assert.h"
#include "platform/Random.h"
#include "fx/particles/ParticleEmitterManager.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleRenderer.h"
#include "fx/particles/RvmParticleSource.h"
#include "render/meshes/RenderVertexModel.h"
#include "render/shaders/ShaderMaster.h"

#include <algorithm>
#include <new>
#include <vector>

namespace vossik {

namespace {

// More records than this are refused: such a copy cannot be drawn in any sensible time, and the
// block sizes would overflow long before the pools ran out.
constexpr int32_t kMaxRecords = 1 << 20;

// Record runs come from the shared pool of their record size, kept by length: emitters come and go
// every frame of a fight, so taking and giving back a run must not walk the pool.
POOLREGISTRY::POOL* Pool(uint32_t size) { return POOLREGISTRY::GetPool(size); }

// A run of n records, each constructed in place; null when the pool has no room.
template <class T> T* TakeRun(int32_t n)
{
    void* block = Pool(uint32_t(sizeof(T)))->TakeRun(size_t(n));
    if (!block)
        return nullptr;
    T* run = static_cast<T*>(block);
    for (int32_t i = 0; i < n; ++i)
        new (run + i) T();
    return run;
}

// Gives a run back to its pool and clears the pointer; the records need no destruction.
template <class T> void GiveBack(T*& run, int32_t n)
{
    if (!run)
        return;
    Pool(uint32_t(sizeof(T)))->GiveRun(run, size_t(n));
    run = nullptr;
}

} // namespace

// Script command: EmitFrom(actor name, resource slot).
CMDINFO PARTICLEEMITTERRESOURCE::s_commands[] = {
    CMDINFO{"EmitFrom", 0, 2, 2, &CmdThunk<PARTICLEEMITTERRESOURCE, &PARTICLEEMITTERRESOURCE::CmdEmitFrom>},
    CMDINFO{},
};

// A resource of the skinned-model kind as a vertex source; null for any other resource.
SKINNEDVERTEXSOURCE* AsSkinnedSource(RESOURCE* resource)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!resource || !registry)
        return nullptr;
    RESOURCEMANAGER* skinned = registry->FindManager("BONEDMODEL");
    if (!skinned || resource->manager != skinned)
        return nullptr;
    return dynamic_cast<SKINNEDVERTEXSOURCE*>(resource);
}

PARTICLEEMITTERRESOURCE::PARTICLEEMITTERRESOURCE(RESOURCEMASTER* master) : ATTACHABLERESOURCE(master) {}

// The records and the batch place go with the copy.
PARTICLEEMITTERRESOURCE::~PARTICLEEMITTERRESOURCE()
{
    ReleaseBuffers();
    FreeRecords();
}

PARTICLEEMITTERMASTER* PARTICLEEMITTERRESOURCE::Template() const
{
    return FastCast<PARTICLEEMITTERMASTER>(master);
}

// ---- records ------------------------------------------------------------------------------------

// Gives every record run back and empties the slot ring.
void PARTICLEEMITTERRESOURCE::FreeRecords()
{
    GiveBack(m_keyStates, m_capacity);
    GiveBack(m_previous, m_capacity);
    GiveBack(m_births, m_capacity);
    GiveBack(m_current, m_capacity);
    GiveBack(m_queue, m_capacity);
    m_capacity = 0;
    m_live = m_highWater = m_queueHead = m_queueCount = 0;
}

// One run per record kind, all of the same capacity; any run the pool cannot give undoes them all.
bool PARTICLEEMITTERRESOURCE::BuildRecords(int32_t capacity)
{
    FreeRecords();
    if (capacity < 1)
        return true;
    if (capacity > kMaxRecords) {
        ERRORLOG::LogError("PARTICLEEMITTERRESOURCE::_BuildParticleEmitter - No records for %d particles", capacity);
        return false;
    }
    m_current = TakeRun<PARTICLE>(capacity);
    m_keyStates = TakeRun<PARTICLEKEYSTATE>(capacity);
    m_births = TakeRun<PARTICLE>(capacity);
    m_previous = TakeRun<PARTICLE>(capacity);
    m_queue = TakeRun<int32_t>(capacity);
    m_capacity = capacity;
    if (!m_current || !m_keyStates || !m_births || !m_previous || !m_queue) {
        ERRORLOG::LogError("PARTICLEEMITTERRESOURCE::_BuildParticleEmitter - No records for %d particles", capacity);
        FreeRecords();
        return false;
    }
    return true;
}

int32_t PARTICLEEMITTERRESOURCE::TakeSlot()
{
    int32_t slot = -1;
    if (m_queueCount > 0) {
        slot = m_queue[m_queueHead];
        m_queueHead = (m_queueHead + 1) % m_capacity;
        --m_queueCount;
    } else if (m_highWater < m_capacity) {
        slot = m_highWater++;
    }
    if (slot < 0)
        return -1;
    // The slot is marked alive with fresh key states.
    m_current[slot].alive = 1;
    m_keyStates[slot] = PARTICLEKEYSTATE{};
    ++m_live;
    return slot;
}

void PARTICLEEMITTERRESOURCE::FreeSlot(int32_t slot)
{
    // Each slot dies once per life, so the ring never holds more than the capacity.
    VSK_ASSERT(slot >= 0 && slot < m_highWater && m_queueCount < m_capacity && m_live > 0,
               "a particle slot freed that was never taken, or freed twice");
    VSK_ASSERT(!m_current[slot].alive, "a particle slot freed while its record is alive");
    if (slot < 0 || slot >= m_capacity || m_queueCount >= m_capacity)
        return;
    m_queue[(m_queueHead + m_queueCount) % m_capacity] = slot;
    ++m_queueCount;
    if (m_live > 0)
        --m_live;
}

int32_t PARTICLEEMITTERRESOURCE::FreeQueueAt(int32_t i) const
{
    if (i < 0 || i >= m_queueCount)
        return -1;
    return m_queue[(m_queueHead + i) % m_capacity];
}

bool PARTICLEEMITTERRESOURCE::ValidateSlots(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (m_capacity == 0)
        return m_live == 0 && m_highWater == 0 && m_queueCount == 0
                   ? true
                   : fail("a copy without records has particles or free slots");
    if (m_highWater < 0 || m_highWater > m_capacity)
        return fail("the high-water mark lies outside the records");
    if (m_queueCount < 0 || m_queueCount > m_capacity || m_queueHead < 0 || m_queueHead >= m_capacity)
        return fail("the free queue lies outside the records");
    if (m_live < 0 || m_live + m_queueCount != m_highWater)
        return fail("the live slots and the free ones do not add up to the slots taken");
    std::vector<uint8_t> queued(size_t(m_highWater), 0);
    for (int32_t i = 0; i < m_queueCount; ++i) {
        const int32_t slot = m_queue[(m_queueHead + i) % m_capacity];
        if (slot < 0 || slot >= m_highWater)
            return fail("a free slot was never taken");
        if (queued[size_t(slot)]++)
            return fail("a slot is on the free queue twice");
        if (m_current[slot].alive)
            return fail("a slot on the free queue is alive");
    }
    int32_t alive = 0;
    for (int32_t slot = 0; slot < m_highWater; ++slot)
        alive += m_current[slot].alive ? 1 : 0;
    return alive == m_live ? true : fail("the live count differs from the records marked alive");
}

// ---- life cycle ---------------------------------------------------------------------------------

bool PARTICLEEMITTERRESOURCE::BuildParticleEmitter()
{
    static constexpr const char* kWhere = "PARTICLEEMITTERRESOURCE::_BuildParticleEmitter";
    if (m_built)
        ReleaseBuffers();
    // Emission restarts with the template's auto-enable switch.
    PARTICLEEMITTERMASTER* t = Template();
    if (!t) {
        ERRORLOG::LogError("%s - No MASTER!", kWhere);
        return false;
    }
    emitting = t->GetAutoEnabled();
    remainder = 0.0f;
    emittedTotal = 0;
    emissionTime = 0.0f;
    // The batch that draws particles of this type, material and draw order.
    PARTICLEEMITTERMANAGER* manager = PARTICLEEMITTERMANAGER::Find();
    PARTICLERENDERER* batch = manager ? manager->GetBatchRenderer(t->GetParticleType(), t->GetMaterialId(), zSort) : nullptr;
    if (!batch) {
        ERRORLOG::LogError("%s - Could not get a particle renderer", kWhere);
        return false;
    }
    // The batch draws in the passes the material asks for.
    if (RESOURCES* registry = RESOURCES::Instance()) {
        auto* material = dynamic_cast<SHADERMASTER*>(registry->GetMasterById(t->GetMaterialId()));
        if (material && material->id == t->GetMaterialId())
            batch->renderMask = uint32_t(material->GetRenderPassesFlags());
    }
    // The records first: a copy the pools cannot serve joins no batch.
    const int32_t capacity = t->GetMaxParticles() < 1 ? 0 : t->GetMaxParticles();
    if (!BuildRecords(capacity))
        return false;
    PARTICLEBATCHITEM* item = batch->AddEmitter(capacity, this);
    if (!item) {
        ERRORLOG::LogError("%s - Could not get a particle renderer reference", kWhere);
        FreeRecords();
        return false;
    }
    m_item = item;
    m_renderer = batch;
    // Every record starts dead.
    for (int32_t i = 0; i < m_capacity; ++i) {
        m_current[i].life = -1.0f;
        m_current[i].alive = 0;
    }
    m_built = true;
    VSK_ASSERT(ValidateSlots(), "a new copy's particle slots are broken");
    return true;
}

void PARTICLEEMITTERRESOURCE::ReleaseBuffers()
{
    if (!m_built)
        return;
    FreeRecords();
    if (m_renderer && m_item)
        m_renderer->RemoveEmitter(m_item);
    m_item = nullptr;
    m_renderer = nullptr;
    m_built = false;
}

void PARTICLEEMITTERRESOURCE::ResetParticles()
{
    if (!m_built)
        return;
    remainder = 0.0f;
    emittedTotal = 0;
    emissionTime = 0.0f;
    m_highWater = 0;
    m_queueHead = m_queueCount = 0;
    for (int32_t i = 0; i < m_capacity; ++i) {
        m_current[i].life = -1.0f;
        m_current[i].alive = 0;
    }
    m_live = 0;
    VSK_ASSERT(ValidateSlots(), "a reset copy's particle slots are broken");
}

// Activation builds the records and joins the batch; the first step is marked.
void PARTICLEEMITTERRESOURCE::OnActivate()
{
    ATTACHABLERESOURCE::OnActivate();
    BuildParticleEmitter();
    firstStep = 1;
}

// Deactivation frees everything and resets the emission state for the next use.
void PARTICLEEMITTERRESOURCE::Deactivate()
{
    ReleaseBuffers();
    PARTICLEEMITTERMASTER* t = Template();
    emitting = t ? t->GetAutoEnabled() : true;
    firstStep = 0;
    emissionTime = 0.0f;
    ATTACHABLERESOURCE::Deactivate();
}

// A new attachment starts with the template's emission switch.
void PARTICLEEMITTERRESOURCE::OnAttached()
{
    PARTICLEEMITTERMASTER* t = Template();
    emitting = t ? t->GetAutoEnabled() : true;
    firstStep = 0;
    emissionTime = 0.0f;
    stopping = false;
}

void PARTICLEEMITTERRESOURCE::Remove()
{
    PARTICLEEMITTERMASTER* t = Template();
    if (Active() && t && !t->GetReleaseOnDetach()) {
        stopping = true;
        return;
    }
    Release();
}

void PARTICLEEMITTERRESOURCE::SetZSort(int32_t z)
{
    if (z != zSort && m_built) {
        ATTACHABLERESOURCE::SetZSort(z);
        BuildParticleEmitter();
        return;
    }
    ATTACHABLERESOURCE::SetZSort(z);
}

VECTOR3 PARTICLEEMITTERRESOURCE::RelativeOrigin()
{
    if (flags & FLAG_FOLLOW_POSITION)
        if (IACTOR* owner = GetOwnerActor())
            return owner->LocalToWorld(offsetPosition);
    return GetPosition();
}

// ---- emission from a model ----------------------------------------------------------------------

bool PARTICLEEMITTERRESOURCE::Burst(int32_t count)
{
    PARTICLEEMITTERMASTER* t = Template();
    emitFromCursor = 0.0f;
    emitFromCount = count;
    const int32_t capacity = t && t->GetMaxParticles() > 0 ? t->GetMaxParticles() : 1;
    emitFromStep = std::max(1.0f, float(count) / float(capacity));
    const bool wasEmitting = emitting;
    emitting = true;
    // The burst runs as one template step with emission forced on, starting from no particles.
    if (m_built && t) {
        ResetParticles();
        t->StepCopy(*this, KernelClock().gameStep);
    }
    emitting = wasEmitting;
    emitFromCount = 0;
    return true;
}

// Takes the source's vertices (moved into the parent space) and texture coordinates, then bursts.
bool PARTICLEEMITTERRESOURCE::EmitFrom(PARTICLESOURCE* source)
{
    if (!source)
        return false;
    const int count = std::max(0, source->GetVertexCount());
    emitFromPositions.reset();
    emitFromUvs.reset();
    emitFromPoints = 0;
    if (count > 0) {
        emitFromPositions = std::make_unique<VECTOR3[]>(size_t(count));
        emitFromUvs = std::make_unique<VECTOR2[]>(size_t(count));
        const int got = std::clamp(source->GetVertices(emitFromPositions.get(), emitFromUvs.get(), count), 0, count);
        for (int i = 0; i < got; ++i)
            emitFromPositions[size_t(i)] = source->SourceToParent(emitFromPositions[size_t(i)]);
        emitFromPoints = got;
    }
    return Burst(emitFromPoints);
}

// A skinned model gives its skinned vertex positions, carried into the parent space.
bool PARTICLEEMITTERRESOURCE::EmitFrom(RESOURCE* source)
{
    if (SKINNEDVERTEXSOURCE* skinned = AsSkinnedSource(source)) {
        emitFromPositions.reset();
        emitFromUvs.reset();
        emitFromPoints = 0;
        int32_t count = 0;
        skinned->GetVertexPositions(emitFromPositions, &emitFromUvs, count);
        if (count < 1 || !emitFromPositions)
            return true;
        auto* model = dynamic_cast<ATTACHABLERESOURCE*>(source);
        for (int32_t i = 0; i < count; ++i)
            if (model)
                emitFromPositions[size_t(i)] = model->LocalToParent(emitFromPositions[size_t(i)]);
        // A source without texture coordinates gets zeros.
        if (!emitFromUvs) {
            emitFromUvs = std::make_unique<VECTOR2[]>(size_t(count));
        }
        emitFromPoints = count;
        return Burst(count);
    }
    // A render mesh is read through a particle source.
    if (auto* mesh = dynamic_cast<RenderVertexModelRESOURCE*>(source)) {
        RVMPARTICLESOURCE points(mesh);
        return EmitFrom(&points);
    }
    ERRORLOG::LogError("PARTICLEEMITTERRESOURCE::EmitFrom > Invalid resource type");
    return false;
}

bool PARTICLEEMITTERRESOURCE::EmitFromActor(const char* actorName, int32_t slot)
{
    // The actor by name, then the resource in its slot (0..23): a copy, or a new copy of a template.
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    ACTOR* actor = scene && actorName ? scene->FindActor(actorName) : nullptr;
    if (!actor) {
        ERRORLOG::LogError("PARTICLEEMITTERRESOURCE::EmitFrom > No actor named %s", actorName ? actorName : "");
        return false;
    }
    if (uint32_t(slot) > 23u) {
        ERRORLOG::LogError("PARTICLEEMITTERRESOURCE::EmitFrom - Invalid resource index:%d", slot);
        return false;
    }
    const SAFEID handle = actor->GetResourceSlot(slot);
    RESOURCE* resource = nullptr;
    RESOURCES* registry = RESOURCES::Instance();
    if (registry && handle.type == SAFEID_RESOURCE) {
        resource = dynamic_cast<RESOURCE*>(registry->GetResourceById(handle));
    } else if (registry && handle.type == SAFEID_RESOURCEMASTER) {
        if (auto* t = dynamic_cast<RESOURCEMASTER*>(registry->GetMasterById(handle)))
            resource = t->AcquireCopy();
    }
    if (!resource) {
        ERRORLOG::LogError("PARTICLEEMITTERRESOURCE::EmitFrom > No resource in specified slot");
        return false;
    }
    return EmitFrom(resource);
}

void PARTICLEEMITTERRESOURCE::CmdEmitFrom(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    int32_t slot = 0;
    args.GetStringArg(1, name);
    args.GetIntArg(2, slot);
    result.SetBool(EmitFromActor(name, slot));
}

// ---- shapes -------------------------------------------------------------------------------------

namespace {

// A uniform draw in [0, 1].
float Unit() { return float(Random15()) / 32767.0f; }

// A draw in [-e, e]; none when the range is empty.
float Symmetric(float e) { return e > -e ? -e + Unit() * 2.0f * e : -e; }

// A radius between size.x and size.y (size.x when the range is empty).
float Radius(const VECTOR3& size) { return size.y > size.x ? size.x + Unit() * (size.y - size.x) : size.x; }

// A unit vector, or zero for a zero vector.
VECTOR3 NormalizedOrZero(VECTOR3 d)
{
    if (d.LengthSquared() > 0.0f)
        d.Normalize();
    return d;
}

} // namespace

VECTOR3 PARTICLEEMITTERRESOURCE::RandomPointInShape(int32_t shape, const VECTOR3& size)
{
    switch (shape) {
    case PARTICLEEMITTERMASTER::SHAPE_BOX: {
        const float z = Symmetric(size.z);
        const float y = Symmetric(size.y);
        const float x = Symmetric(size.x);
        return VECTOR3(x, y, z) * 0.5f;
    }
    case PARTICLEEMITTERMASTER::SHAPE_SPHERE: {
        const float z = 2.0f * Unit() - 1.0f;
        const float y = 2.0f * Unit() - 1.0f;
        const float x = 2.0f * Unit() - 1.0f;
        const VECTOR3 d = NormalizedOrZero(VECTOR3(x, y, z));
        return d * Radius(size);
    }
    case PARTICLEEMITTERMASTER::SHAPE_XZRING: {
        const float z = 2.0f * Unit() - 1.0f;
        const float x = 2.0f * Unit() - 1.0f;
        const VECTOR3 d = NormalizedOrZero(VECTOR3(x, 0.0f, z));
        return d * Radius(size);
    }
    default:
        return VECTOR3();
    }
}

} // namespace vossik
