// The particle emitter kind ("PAEM"): its templates step every frame after their copies followed
// their actors; it keeps the batches (deleted after five updates without emitters), the pools of
// particle records and the scene's force fields of the frame.
#include "fx/particles/ParticleEmitterManager.h"

#include "Resources/system/Resources.h"
#include "collision/physics/PhysicManager.h"
#include "core/objects/EngineRunners.h"
#include "fx/particles/Particle.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "fx/particles/ParticleRenderer.h"
#include "platform/Assert.h"

namespace vossik {

PARTICLEEMITTERMANAGER::PARTICLEEMITTERMANAGER() = default;

PARTICLEEMITTERMANAGER::~PARTICLEEMITTERMANAGER()
{
    // Copies still built leave their batches when the templates go; the batches go first here,
    // so the copies must not reach them afterwards.
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        for (RESOURCE* c = m->firstInUse; c; c = c->nextCopy)
            if (auto* copy = dynamic_cast<PARTICLEEMITTERRESOURCE*>(c))
                copy->ReleaseBuffers();
    for (const auto& entry : m_batches)
        VSK_ASSERT(entry.second->GetEmitterCount() == 0, "a particle batch goes with an emitter still in it");
    m_batches.clear();
}

// The template class id of particle emitters.
int32_t PARTICLEEMITTERMANAGER::GetTypeId() const { return runner::PARTICLEEMITTERMASTER.id; }

RESOURCEMASTER* PARTICLEEMITTERMANAGER::CreateMaster(const char* name) { return new PARTICLEEMITTERMASTER(name, this); }

PARTICLEEMITTERMANAGER* PARTICLEEMITTERMANAGER::Find()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<PARTICLEEMITTERMANAGER*>(registry->FindManager("PARTICLEEMITTER")) : nullptr;
}

void PARTICLEEMITTERMANAGER::Init()
{
    PARTICLERENDERER::FillQuadIndices();
    m_records = POOLREGISTRY::GetPool(uint32_t(sizeof(PARTICLE)));
    m_keyStates = POOLREGISTRY::GetPool(uint32_t(sizeof(PARTICLEKEYSTATE)));
    // Warm both pools so the first emitters take blocks already made.
    m_records->ReserveRuns(3000);
    m_keyStates->ReserveRuns(1000);
}

// Capacities are summed over the templates that share them: a length's kept runs serve them all.
// A copy takes three runs of records (current, birth, previous), one of key states and one of
// free-slot indices.
void PARTICLEEMITTERMANAGER::SetAsideRecords(int32_t copies)
{
    if (copies < 1 || !m_records || !m_keyStates)
        return;
    std::map<int32_t, size_t> runsByCapacity;
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (auto* t = dynamic_cast<PARTICLEEMITTERMASTER*>(m))
            if (t->GetMaxParticles() > 0 && t->GetMaxParticles() <= kMaxRecordsSetAside)
                runsByCapacity[t->GetMaxParticles()] += size_t(copies);
    POOLREGISTRY::POOL* slots = POOLREGISTRY::GetPool(uint32_t(sizeof(int32_t)));
    for (const auto& [capacity, runs] : runsByCapacity) {
        const size_t n = size_t(capacity);
        m_records->KeepRuns(n, 3 * runs);
        m_keyStates->KeepRuns(n, runs);
        slots->KeepRuns(n, runs);
    }
}

// Per frame: the physics force fields of this frame (up to kMaxFields), the templates' steps, and
// batches that have had no emitter for kIdleUpdatesToDelete frames are dropped.
void PARTICLEEMITTERMANAGER::Update()
{
    m_fieldCount = 0;
    if (PHYSICMANAGER* physics = PHYSICMANAGER::Instance())
        for (PHYSICFIELDSOURCE* field : physics->Fields()) {
            if (m_fieldCount >= kMaxFields)
                break;
            if (field)
                m_fields[m_fieldCount++] = field;
        }
    RESOURCEMANAGER::Update();
    for (auto it = m_batches.begin(); it != m_batches.end();) {
        PARTICLERENDERER& batch = *it->second;
        batch.idleUpdates = batch.GetEmitterCount() > 0 ? 0 : batch.idleUpdates + 1;
        if (batch.idleUpdates >= kIdleUpdatesToDelete)
            it = m_batches.erase(it);
        else
            ++it;
    }
}

// The batch of a type, material and draw order, or null.
PARTICLERENDERER* PARTICLEEMITTERMANAGER::FindBatch(int32_t type, const SAFEID& material, int32_t zSort) const
{
    const PARTICLEBATCHKEY key{type, material.serial, material.index, material.type, zSort};
    auto it = m_batches.find(key);
    return it == m_batches.end() ? nullptr : it->second.get();
}

PARTICLERENDERER* PARTICLEEMITTERMANAGER::GetBatchRenderer(int32_t type, const SAFEID& material, int32_t zSort)
{
    const PARTICLEBATCHKEY key{type, material.serial, material.index, material.type, zSort};
    auto it = m_batches.find(key);
    if (it != m_batches.end())
        return it->second.get();
    auto batch = std::make_unique<PARTICLERENDERER>();
    batch->Setup(type, material, zSort);
    PARTICLERENDERER* made = batch.get();
    m_batches.emplace(key, std::move(batch));
    return made;
}

} // namespace vossik
