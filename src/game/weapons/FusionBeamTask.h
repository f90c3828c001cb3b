#pragma once
// The beam's geometric queries, run on the collision worker after each collision pass. The beam
// writes a request (origin, one or two end points, actors to ignore) on the main thread and reads
// the previous request, clipped against collision meshes and colliders, one frame later. The two
// buffers swap roles at the end of each run; the beam's step and the pass never overlap, so no
// lock is taken. Also reports beam passages to projectiles that react to beams.
#include "collision/CollisionAsyncTask.h"
#include "collision/CollisionResult.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"
#include "platform/Assert.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vossik {

class IWEAPONOWNER;

struct BEAMSEGMENT {
    bool hit = false;
    VECTOR3 point; // the requested end, replaced by the nearest blocking hit
};

struct BEAMREQUEST {
    bool valid = false; // set by the beam with every request; never cleared
    BEAMSEGMENT segments[2];
    int32_t count = 0;              // segments in use: 1 or 2 (0 before the first request)
    SAFEID excluded1;               // the snared character
    IWEAPONOWNER* lockedTarget = nullptr; // just locked by the soft lock; not owned
    SAFEID locked;                  // its handle; also ignored
    SAFEID excluded3;               // the beam's owner
    VECTOR3 origin;                 // start of every segment
};

class FusionBeamAsycTask : public CollisionAsyncTask {
public:
    // Collider groups that change how a hit counts.
    static constexpr int32_t kGroupBeamReactive = 0x10; // a projectile: records a passage, never blocks
    static constexpr int32_t kGroupIgnored = 0x4000;
    static constexpr int32_t kMaxColliderResults = 20;
    static constexpr float kFarDistance = 10000.0f;

    // beam: the instance's handle, given with each passage; mask: the template's CollisionMask.
    FusionBeamAsycTask(const SAFEID& beam, int32_t collisionMask);

    BEAMREQUEST& GetRequest()
    {
        VSK_ASSERT(!m_running.load(std::memory_order_relaxed), "the beam wrote its query while the pass ran it");
        return m_buffers[m_index];
    }
    const BEAMREQUEST& GetResult() const
    {
        VSK_ASSERT(!m_running.load(std::memory_order_relaxed), "the beam read its query while the pass ran it");
        return m_buffers[1 - m_index];
    }
    // Clips the request's segments, then swaps the buffers. Nothing (no swap) without a game.
    void Run() override;

    SAFEID beam;
    int32_t collisionMask = 0;

private:
    bool Excluded(const BEAMREQUEST& q, const SAFEID& owner) const;

    int m_index = 0;
    std::atomic<bool> m_running{false}; // while Run works on the buffers, for the asserts
    std::vector<COLLISIONRESULT> m_results; // scratch, kept between runs
    BEAMREQUEST m_buffers[2];
};

} // namespace vossik
