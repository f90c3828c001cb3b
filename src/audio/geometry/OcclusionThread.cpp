// "SONO geometry thread": computes channels' occlusion in the background.
#include "audio/geometry/OcclusionThread.h"
#include "audio/geometry/GeometryMgr.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "platform/Assert.h"

#include <algorithm>

namespace SONO {

namespace {
// Tests run the thread's passes by hand: a thread made then starts no system thread.
std::atomic<bool> gManualPasses{false};
// An idle thread sleeps 10 ms between looks at the queue; its stack is small (16 KiB), as a pass
// only walks the trees without recursion.
constexpr uint32_t kIdleMs = 10;
constexpr uint32_t kStackBytes = 16384;
constexpr int kPriority = -1;
} // namespace

void OcclusionThread::setManualPasses(bool manual) { gManualPasses = manual; }

// Whether passes run by hand is fixed when the thread object is made.
OcclusionThread::OcclusionThread(GeometryMgr* manager, SystemI* system)
    : manager_(manager), system_(system), manual_(gManualPasses.load())
{
}

OcclusionThread::~OcclusionThread()
{
    if (started_)
        closeThread();
}

void OcclusionThread::release()
{
    this->~OcclusionThread();
    SONO_FREE(this);
}

// Started on the first request, not with the system: a game without geometry never has the thread.
Result OcclusionThread::start()
{
    started_ = true;
    if (manual_)
        return RESULT_OK;
    Result r = initThread("SONO geometry thread", pass, this, kPriority, nullptr, kStackBytes, false, 0, system_);
    if (r != RESULT_OK)
        started_ = false;
    return r;
}

Result OcclusionThread::queueRequest(int channel, uint32_t identity, const float position[3])
{
    if (!position)
        return ERR_INVALID_PARAM;
    float listener[3] = {0, 0, 0};
    if (system_) {
        const Listener& l = system_->listener(0);
        listener[0] = l.position.x;
        listener[1] = l.position.y;
        listener[2] = l.position.z;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        if (requests_.empty()) {
            int count = system_ ? system_->numChannels() : 0;
            if (count <= 0)
                return ERR_INVALID_PARAM;
            requests_.resize(size_t(count));
        }
        if (channel < 0 || size_t(channel) >= requests_.size())
            return ERR_INVALID_PARAM;
        Request& r = requests_[size_t(channel)];
        if (r.state == STATE_DONE)
            return RESULT_OK; // the channel has not taken its last answer yet
        r.state = STATE_WAITING;
        r.identity = identity;
        r.position[0] = position[0];
        r.position[1] = position[1];
        r.position[2] = position[2];
        std::copy(listener, listener + 3, r.listener);
        ++r.generation;
        if (!r.queued) {
            r.queued = true;
            queue_.push_back(channel);
        }
        VSK_ASSERT(queue_.size() <= requests_.size(), "a channel queued twice for occlusion");
    }
    return started_ ? RESULT_OK : start();
}

bool OcclusionThread::takeResult(int channel, Request* out)
{
    std::lock_guard<std::mutex> g(lock_);
    if (channel < 0 || size_t(channel) >= requests_.size() || requests_[size_t(channel)].state != STATE_DONE)
        return false;
    Request& r = requests_[size_t(channel)];
    r.state = STATE_TAKEN;
    if (out)
        *out = r;
    return true;
}

// Steps: pop the first waiting request; compute from the listener to its position outside
// the lock; store the answer unless the channel queued a newer position meanwhile.
bool OcclusionThread::runPass()
{
    VSK_ASSERT(manual_ || onThread(), "an occlusion pass off the geometry thread");
    int channel = -1;
    float position[3], listener[3];
    uint32_t generation = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        while (!queue_.empty() && channel < 0) {
            int c = queue_.front();
            queue_.pop_front();
            Request& r = requests_[size_t(c)];
            r.queued = false;
            if (r.state != STATE_WAITING)
                continue;
            channel = c;
            position[0] = r.position[0];
            position[1] = r.position[1];
            position[2] = r.position[2];
            std::copy(r.listener, r.listener + 3, listener);
            generation = r.generation;
        }
    }
    if (channel < 0)
        return false;
    float direct = 0, reverb = 0;
    manager_->getOcclusion(listener, position, &direct, &reverb);
    computations_.fetch_add(1);
    std::lock_guard<std::mutex> g(lock_);
    Request& r = requests_[size_t(channel)];
    if (r.generation == generation && r.state == STATE_WAITING) {
        r.directOcclusion = direct;
        r.reverbOcclusion = reverb;
        r.reverbTransmission = 1.0f;
        r.state = STATE_DONE;
    }
    return true;
}

// One turn of the system thread: a pass timed into the system's geometry timer, then a short
// sleep when there was nothing to do.
void OcclusionThread::pass(void* self)
{
    OcclusionThread* t = static_cast<OcclusionThread*>(self);
    CpuTimer* timer = t->system_ ? &t->system_->geometryTimer() : nullptr;
    if (timer)
        timer->start();
    bool worked = t->runPass();
    if (timer)
        timer->stop(95.0f);
    if (!worked)
        osSleep(kIdleMs);
}

} // namespace SONO
