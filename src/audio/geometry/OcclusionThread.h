#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>
#include "audio/api/SonoResult.h"
#include "audio/core/base/Thread.h"

namespace SONO {

class GeometryMgr;
class SystemI;

// "SONO geometry thread": computes channels' occlusion in the background. A channel queues
// its position under its index; a newer position replaces a waiting one in place, so a
// channel that moves twice before the thread gets to it is computed once, at the newer
// position. The channel takes the result later and checks its identity. Channels queue and
// take on the caller's thread; the thread only pops and fills; the lock guards the queue and
// the request states.
class OcclusionThread : public Thread {
public:
    enum : int { STATE_WAITING = 0, STATE_DONE = 1, STATE_TAKEN = 2 };
    struct Request {
        int state = STATE_TAKEN;
        uint32_t identity = 0;
        float position[3] = {0, 0, 0};
        float listener[3] = {0, 0, 0}; // listener 0 when queued: the thread reads no system state
        float directOcclusion = 0, reverbOcclusion = 0; // results
        float reverbTransmission = 1;                   // towards the system's 3D reverb
        bool queued = false;
        uint32_t generation = 0; // bumped by every queueRequest
    };

    OcclusionThread(GeometryMgr* manager, SystemI* system);
    ~OcclusionThread() override;

    // Queues a channel's new position against the first listener's current one. Each channel has
    // one request slot: a newer position replaces a waiting one (the generation counts the
    // changes) and a channel is in the queue at most once. A done result not yet taken is left
    // alone; the channel asks again after taking it. 37 for a channel outside the system's or no
    // position; 44 without memory.
    Result queueRequest(int channel, uint32_t identity, const float position[3]);
    // The channel's result when one is done (it becomes taken); false otherwise.
    bool takeResult(int channel, Request* out);
    void release(); // stops the thread and frees the object

    // Tests: later threads never start; passes run on runPass.
    static void setManualPasses(bool manual);
    bool runPass(); // false when nothing was waiting
    uint32_t computations() const { return computations_.load(); }

private:
    static void pass(void* self);
    Result start();

    GeometryMgr* manager_;
    SystemI* system_;
    std::mutex lock_; // guards requests_ and the queue between the caller and the geometry thread
    std::vector<Request> requests_;
    std::deque<int> queue_;
    bool started_ = false;
    bool manual_ = false;
    std::atomic<uint32_t> computations_{0};
};

} // namespace SONO
