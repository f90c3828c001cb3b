#pragma once
#include "Resources/system/AttachableResource.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/EngineRunners.h"
#include "fx/particles/Particle.h"
#include "fx/particles/ParticleSource.h"

#include <cstdint>
#include <memory>

namespace vossik {

class PARTICLEEMITTERMASTER;
class PARTICLERENDERER;
struct PARTICLEBATCHITEM;
class CMDARGS;
class SRESULT;

// A particle emitter placed on an actor: a copy of a PARTICLEEMITTERMASTER. It owns the fixed
// record arrays its template moves (birth, current and previous records and a key state per
// slot, taken from the manager's pools) and the first-in first-out ring of free slots, all
// sized once when it is built; it joins the batch of its type, material and z order then.
class PARTICLEEMITTERRESOURCE : public ATTACHABLERESOURCE, public PARTICLEEMITTING {
public:
    explicit PARTICLEEMITTERRESOURCE(RESOURCEMASTER* master);
    ~PARTICLEEMITTERRESOURCE() override;
    VSK_RUNNER_TYPE(runner::PARTICLEEMITTERRESOURCE)

    // ---- life cycle ----
    // Builds (or rebuilds) the records and joins the batch; false with a report when it cannot.
    bool BuildParticleEmitter();
    // Gives the records back and leaves the batch; nothing when not built.
    void ReleaseBuffers();
    // Kills every particle of a built copy and restarts its counters.
    void ResetParticles();
    void OnActivate() override;
    void Deactivate() override;
    void OnAttached() override;
    // Off its actor: with ReleaseOnDetach off an active copy stops emitting and is released by
    // its template once its last particle died; otherwise released at once.
    void Remove() override;
    // A built copy moves to the batch of the new z order (its particles are lost).
    void SetZSort(int32_t z) override;

    // ---- emission from a model ----
    // One burst from the source's vertices: a skinned model, a static mesh instance or nothing
    // else ("Invalid resource type", false).
    bool EmitFrom(RESOURCE* source);
    // The burst from any vertex source (the skinned and static paths end here too).
    bool EmitFrom(PARTICLESOURCE* source) override;
    // The script command: the actor by name, the resource in its slot.
    bool EmitFromActor(const char* actorName, int32_t slot);
    void CmdEmitFrom(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

    // A point of the shape: Box of full edges size, Sphere or XZRing between radii size.x and size.y.
    static VECTOR3 RandomPointInShape(int32_t shape, const VECTOR3& size);

    // ---- records ----
    // Makes `capacity` free slots (none for a capacity below 1 or one the pools cannot give),
    // dropping any particles; false when the records could not be had.
    bool BuildRecords(int32_t capacity);
    // A slot for a new particle: the oldest freed one, else one never used; -1 when all are live.
    // The slot is marked alive and counted.
    int32_t TakeSlot();
    // Records a slot whose particle died at the back of the free queue.
    void FreeSlot(int32_t slot);

    int32_t Capacity() const { return m_capacity; }
    int32_t LiveCount() const { return m_live; }
    int32_t FreeQueueLength() const { return m_queueCount; }
    // The i-th entry of the free queue from its front; -1 past its end.
    int32_t FreeQueueAt(int32_t i) const;
    // Whether the slots add up: every slot below the high-water mark is either alive (and
    // counted live) or queued free exactly once, and the queue lies within the capacity.
    // O(capacity); *why names the first fault.
    bool ValidateSlots(const char** why = nullptr) const;

    PARTICLE* births() { return m_births; }
    PARTICLE* current() { return m_current; }
    PARTICLE* previous() { return m_previous; }
    PARTICLEKEYSTATE* keyStates() { return m_keyStates; }

    PARTICLEEMITTERMASTER* Template() const;
    bool Built() const { return m_built; }
    PARTICLERENDERER* Batch() const { return m_renderer; }
    // The origin particles of a Relative template are kept around (the others keep to the world
    // origin): with the follow-position flag and an owner actor, the owner's offset point in the
    // world; else the emitter's position.
    VECTOR3 RelativeOrigin();

    // Emission state, read and written by the template's step.
    int32_t firstStep = 0;
    float remainder = 0.0f;
    int32_t emittedTotal = 0;
    float emissionTime = 0.0f;
    bool emitting = true;
    bool stopping = false;
    // The points of the last burst from a model; emitFromCount is above 0 only during it.
    float emitFromStep = 1.0f;
    float emitFromCursor = 0.0f;
    int32_t emitFromCount = 0;
    int32_t emitFromPoints = 0; // entries in the arrays below
    std::unique_ptr<VECTOR3[]> emitFromPositions;
    std::unique_ptr<VECTOR2[]> emitFromUvs;

private:
    friend class PARTICLEEMITTERMASTER;
    void FreeRecords();
    // Takes the new points and runs the burst; answers true.
    bool Burst(int32_t count);

    bool m_built = false;
    int32_t m_capacity = 0;
    int32_t m_live = 0;
    int32_t m_highWater = 0;
    int32_t m_queueHead = 0;
    int32_t m_queueCount = 0;
    int32_t* m_queue = nullptr;
    PARTICLE* m_births = nullptr;
    PARTICLE* m_current = nullptr;
    PARTICLE* m_previous = nullptr;
    PARTICLEKEYSTATE* m_keyStates = nullptr;
    PARTICLEBATCHITEM* m_item = nullptr;
    PARTICLERENDERER* m_renderer = nullptr;
};

} // namespace vossik
