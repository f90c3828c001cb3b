/*
 * Hands out particle slots from a fixed pool. Freed slots wait in a ring buffer and are reused
 * oldest first; slots never used are taken only while the ring is empty. BuildRecords must run
 * first, since capacity starts at 0 and TakeSlot then returns -1.
 */
#include "fx/ParticleEmitterResource.h"

namespace vossik {

void PARTICLEEMITTERRESOURCE::BuildRecords(int32_t capacity)
{
    m_capacity = capacity < 1 ? 0 : capacity;
    const size_t n = size_t(m_capacity);
    m_births = std::make_unique<PARTICLE[]>(n);
    m_current = std::make_unique<PARTICLE[]>(n);
    m_previous = std::make_unique<PARTICLE[]>(n);
    m_keyStates = std::make_unique<PARTICLEKEYSTATE[]>(n);
    m_queue = std::make_unique<int32_t[]>(n);
    m_queueHead = 0;
    m_queueCount = 0;
    m_live = 0;
    m_highWater = 0;
}

int32_t PARTICLEEMITTERRESOURCE::TakeSlot()
{
    int32_t slot = -1;
    if (m_queueCount > 0) {
        slot = m_queue[size_t(m_queueHead)];
        m_queueHead = (m_queueHead + 1) % m_capacity;
        --m_queueCount;
    } else if (m_highWater < m_capacity) {
        slot = m_highWater++;
    }
    if (slot < 0)
        return -1;
    m_current[size_t(slot)].alive = 1;
    // Clears the key state left by the slot's previous particle.
    m_keyStates[size_t(slot)] = PARTICLEKEYSTATE{};
    ++m_live;
    return slot;
}

void PARTICLEEMITTERRESOURCE::FreeSlot(int32_t slot)
{
    // Each slot dies once per life, so the queue never holds more than the capacity.
    if (slot < 0 || slot >= m_capacity || m_queueCount >= m_capacity)
        return;
    // The back of the ring wraps: with capacity 4, head 3 and two queued, the slot goes to index
    // 1.
    m_queue[size_t((m_queueHead + m_queueCount) % m_capacity)] = slot;
    ++m_queueCount;
    if (m_live > 0)
        --m_live;
}

int32_t PARTICLEEMITTERRESOURCE::FreeQueueAt(int32_t i) const
{
    if (i < 0 || i >= m_queueCount)
        return -1;
    return m_queue[size_t((m_queueHead + i) % m_capacity)];
}

} // namespace vossik
