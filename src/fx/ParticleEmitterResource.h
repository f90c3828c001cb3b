#pragma once
#include "Resources/AttachableResource.h"
#include "core/EngineRunners.h"
#include "fx/Particle.h"

#include <cstdint>
#include <memory>

namespace vossik {

// A particle emitter placed on an actor: a copy of a PARTICLEEMITTERMASTER. It owns the fixed
// record arrays its template moves (birth, current and previous records and a key state per
// slot) and the first-in first-out queue of free slots, all sized once when the records are built.
class PARTICLEEMITTERRESOURCE : public ATTACHABLERESOURCE {
public:
    explicit PARTICLEEMITTERRESOURCE(RESOURCEMASTER* master) : ATTACHABLERESOURCE(master) {}
    VSK_RUNNER_TYPE(runner::PARTICLEEMITTERRESOURCE)

    // Makes `capacity` free slots (none for a capacity below 1), dropping any particles.
    void BuildRecords(int32_t capacity);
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

    PARTICLE* births() { return m_births.get(); }
    PARTICLE* current() { return m_current.get(); }
    PARTICLE* previous() { return m_previous.get(); }
    PARTICLEKEYSTATE* keyStates() { return m_keyStates.get(); }

private:
    int32_t m_capacity = 0;
    int32_t m_live = 0;
    int32_t m_highWater = 0;
    std::unique_ptr<int32_t[]> m_queue;
    int32_t m_queueHead = 0;
    int32_t m_queueCount = 0;
    std::unique_ptr<PARTICLE[]> m_births;
    std::unique_ptr<PARTICLE[]> m_current;
    std::unique_ptr<PARTICLE[]> m_previous;
    std::unique_ptr<PARTICLEKEYSTATE[]> m_keyStates;
};

} // namespace vossik
