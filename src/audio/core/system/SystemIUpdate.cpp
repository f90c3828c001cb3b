// The system's update (channels, 3D, groups, reverbs, streams and the non-real-time mix), the
// device-list check, processor-use figures, listeners, and one pull of the mixing network.
#include "audio/api/Sono.h"
#include "audio/core/system/AsyncThread.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/system/UpdateThread.h"
#include "audio/dsp/downmix/Downmix.h"
#include "audio/dsp/DSPI.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"
#include "platform/Assert.h"
#include "audio/profile/Profile.h"

#include <cstring>

namespace SONO {

bool SystemI::mixesInUpdate() const { return outputType_ == OUTPUT_NOSOUND_NRT || outputType_ == OUTPUT_WAVWRITER_NRT; }

// The caller's per-frame update on the main thread. Steps: the elapsed time (a clock that went
// back counts from 0; the time mixed for an output that mixes here), the 3D reverb zones, the voice manager, the sound groups' fades, the
// streams (when no stream thread runs them), the output's own update (which mixes for
// non-real-time outputs), the driver list, recordings, songs, the loader, and the profiler.
Result SystemI::update()
{
    // The caller's own entry points wait for the updates queued behind it (UpdateThread), so its
    // updates never run beside one another.
    VSK_ASSERT(UpdateThread::caughtUp(this), "an update runs beside one queued behind the caller");
    if (!initialised_)
        return ERR_UNINITIALIZED;
    updateTimer_.start();
    uint32_t now;
    osGetTimeMs(&now);
    // An output that mixes its block in this update renders faster or slower than real time: its
    // time is the time mixed, or virtual voices, fades and end delays would follow the wall clock
    // and not the sound.
    const bool mixedClock = mixesInUpdate() && output_ && output_->description.update && softwareOutput_ && outputRate_ > 0;
    const uint64_t mixedMs = mixedClock ? samplesMixed_.load() * 1000u / uint64_t(outputRate_) : 0;
    if (!updatedOnce_) {
        lastUpdateMs_ = now;
        lastMixedMs_ = mixedMs;
        updatedOnce_ = true;
    }
    uint32_t elapsed = mixedClock ? uint32_t(mixedMs - lastMixedMs_) : now >= lastUpdateMs_ ? now - lastUpdateMs_ : now;
    lastUpdateMs_ = now;
    lastMixedMs_ = mixedMs;
    lastElapsed_ = elapsed;

    Result result = update3DReverbs();
    if (result == RESULT_OK)
        result = sortChannels(elapsed);
    VSK_ASSERT(checkChannels(nullptr), "the channel lists are broken");
    if (result == RESULT_OK)
        result = updateSoundGroups(elapsed);
    if (!softwareOutput_) {
        gGlobal->updateMs += elapsed;
        gGlobal->lastUpdateStamp = now;
        samplesMixed_ += uint64_t(outputRate_) * elapsed / 1000u;
    }
    // Streams are filled before the block that plays them is mixed (their time is the stream
    // meter's, not update's).
    if ((initFlags_ & INIT_NO_STREAM_THREAD) || mixesInUpdate()) {
        updateTimer_.exclude(true);
        streamPass();
        updateTimer_.exclude(false);
    }
    if (output_ && output_->description.update && !closing_) {
        updateTimer_.exclude(true);
        result = output_->description.update(output_);
        updateTimer_.exclude(false);
    }
    if (result == RESULT_OK)
        result = checkDriverList(false);
    if (result == RESULT_OK && output_ && output_->recordTargets)
        result = output_->recordService(true);
    for (int i = 0; i < numListeners_; ++i)
        listeners_[i].moved = listeners_[i].turned = false;
    for (LinkedListNode* n = musicChannels_.next; n != &musicChannels_;) {
        LinkedListNode* next = n->next; // a song ending in its tick leaves the list
        static_cast<ChannelReal*>(n->data)->updateStream();
        n = next;
    }
    AsyncThread::update();
    if (Profile::instance() && Profile::instance()->system() == this)
        Profile::serviceAll(elapsed);
    updateTimer_.stop(95.0f);

    if ((initFlags_ & INIT_WAKE_POLLED_MIXER) && output_ && output_->isPolled())
        static_cast<OutputPolled*>(output_)->wakeMixerThread();
    return result;
}

// Asks the platform at most once a second whether devices came or went; a change is reported to
// the system callback at the next update, and the outputs enumerate again.
Result SystemI::checkDriverList(bool force)
{
    if (!force && !callback_)
        return RESULT_OK;
    uint32_t now;
    osGetTimeMs(&now);
    if (force || now - lastDriverCheckMs_ >= 1000u) {
        lastDriverCheckMs_ = now;
        bool changed = false;
        osCheckDriverListChanged(&changed);
        if (changed) {
            driverListChanged_ = true;
            if (output_) {
                output_->driversEnumerated = false;
                output_->recordDriversEnumerated = false;
            }
        }
    }
    if (!force && driverListChanged_) {
        callCallback(SYSTEM_CALLBACK_DEVICELISTCHANGED, nullptr, nullptr);
        driverListChanged_ = false;
    }
    return RESULT_OK;
}

// Processor use of the mixer, streams, geometry and update, in percent, from their meters.
Result SystemI::getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total) const
{
    float v[4];
    mixerTimer_.getUsage(&v[0]);
    streamTimer_.getUsage(&v[1]);
    geometryTimer_.getUsage(&v[2]);
    updateTimer_.getUsage(&v[3]);
    if (dsp) *dsp = v[0];
    if (stream) *stream = v[1];
    if (geometry) *geometry = v[2];
    if (update) *update = v[3];
    if (total) *total = v[0] + v[1] + v[2] + v[3];
    return RESULT_OK;
}

// One to four listeners; 3D is worked out for the nearest.
Result SystemI::set3DNumListeners(int n)
{
    if (n < 1 || n > 4)
        return ERR_INVALID_PARAM;
    numListeners_ = n;
    return RESULT_OK;
}

Result SystemI::get3DNumListeners(int* n) const
{
    if (!n)
        return ERR_INVALID_PARAM;
    *n = numListeners_;
    return RESULT_OK;
}

} // namespace SONO

namespace SONO {

Result SystemI::mixFloat(float* out, uint32_t frames)
{
    if (!out || frames == 0 || frames > dspBlockLength_)
        return ERR_INVALID_PARAM;
    if (!soundCardUnit_)
        return ERR_UNINITIALIZED;
    // Requests first, with no other lock held: the connection lock comes before the DSP and
    // mixer locks, and a caller that queues a request holds it while it takes the mixer lock.
    flushDSPConnectionRequests(false);
    CriticalSectionLock dsp(dspLock_);
    CriticalSectionLock mixer(mixerLock_);
    return mixBlock(out, frames);
}

int SystemI::deliveredChannels() const
{
    return downmixer_ ? downmixer_->outputChannels() : outputChannels_;
}

// Pulled from the sound-card unit; mixTick_ counts the blocks, so a unit read twice in a block
// runs once.
Result SystemI::mixBlock(float* out, uint32_t frames)
{
    VSK_ASSERT(!mixerLock_ || osCriticalSectionHeldByCaller(mixerLock_), "a block is mixed without the mixer lock");
    if (!out || frames == 0 || frames > dspBlockLength_)
        return ERR_INVALID_PARAM;
    if (!soundCardUnit_)
        return ERR_UNINITIALIZED;
    mixerTimer_.start();
    // When profiling, the sound-card unit's block ends here, metered as the output gets it.
    const int delivered = deliveredChannels();
    DSPI::ProfiledRead profile(*soundCardUnit_, DSPI::ProfiledRead::SOUNDCARD, &out, &delivered, &frames);
    ++mixTick_;
    float* block = nullptr;
    int count = 0;
    uint32_t length = frames;
    Result r = soundCardUnit_->readInternal(&block, &count, &length, speakerMode_, outputChannels_, mixTick_);
    soundCardUnit_->lastTick = mixTick_;
    const bool mixed = r == RESULT_OK && block && count == outputChannels_ && length == frames;
    size_t samples = size_t(frames) * size_t(delivered);
    if (mixed && downmixer_) {
        Result e = downmixer_->encode(block, out, frames);
        if (e != RESULT_OK) {
            std::memset(out, 0, samples * sizeof(float));
            r = e;
        }
    } else if (mixed) {
        std::memcpy(out, block, samples * sizeof(float));
    } else {
        std::memset(out, 0, samples * sizeof(float));
    }
    samplesMixed_ += frames;
    mixerTimer_.stop(95.0f);
    return r;
}

} // namespace SONO
