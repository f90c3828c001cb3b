// What the system holds in the engine's memory, by memory type: its own object and buffers, its
// channels, groups, sounds, units, reverbs, pools, outputs and geometry. Each object counts its own
// part once per pass (a counted mark, cleared by a pass with no tracker), so a unit reached from
// a group and from a reverb, or a subsound reached from two entries, counts once.
#include "audio/core/system/SystemI.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelPool.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/base/SonoString.h"
#include "audio/dsp/DSPCodec.h"
#include "audio/dsp/DSPI.h"
#include "audio/geometry/GeometryMgr.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"
#include "audio/output/OutputSoftware.h"
#include "audio/profile/Profile.h"

#include <algorithm>

namespace SONO {

Result SystemI::getMemoryUsed(MemoryTracker* tracker)
{
    const bool counting = tracker != nullptr;
    for (int i = 0; i < numChannels_; ++i)
        channels_[i]->getMemoryUsed(tracker);
    if (masterChannelGroup_)
        masterChannelGroup_->getMemoryUsed(tracker);
    for (LinkedListNode* n = soundList_.next; n != &soundList_; n = n->next)
        static_cast<SoundI*>(n)->getMemoryUsed(tracker);
    for (DSPI* unit : {soundCardUnit_, targetUnit_})
        if (unit)
            unit->getMemoryUsed(tracker);
    for (DSPCodecPool* pool : codecPools_)
        if (pool)
            pool->getMemoryUsed(tracker);
    if (softwareOutput_)
        softwareOutput_->getMemoryUsed(tracker);
    if (!counting) {
        forEachReverb([](ReverbI& reverb, int) { reverb.getMemoryUsedImpl(nullptr); });
        if (output_)
            output_->getMemoryUsed(nullptr);
        return RESULT_OK;
    }
    tracker->add(false, MEMBITS_SYSTEM, uint32_t(sizeof(SystemI)));
    if (channels_)
        tracker->add(false, MEMBITS_CHANNEL, uint32_t(sizeof(ChannelI*)) * uint32_t(numChannels_));
    auto groupCount = [&](SoundGroupI* g) {
        tracker->add(false, MEMBITS_SOUNDGROUP, uint32_t(sizeof(SoundGroupI)));
        if (g->name)
            tracker->add(false, MEMBITS_STRING, uint32_t(SONO_strlen(g->name) + 1));
    };
    if (masterSoundGroup_)
        groupCount(masterSoundGroup_);
    for (LinkedListNode* n = soundGroups_.next; n != &soundGroups_; n = n->next)
        groupCount(static_cast<SoundGroupI*>(n));
    if (mixBufferMemory_)
        tracker->add(false, MEMBITS_SYSTEM, uint32_t(std::max(outputChannels_, maxInputChannels_)) * dspBlockLength_ * 4u + 16u);
    for (void* level : tempBuffers_)
        if (level)
            tracker->add(false, MEMBITS_DSPUNIT, uint32_t(std::max(outputChannels_, maxInputChannels_)) * dspBlockLength_ * 4u + 16u);
    forEachReverb([&](ReverbI& reverb, int role) {
        if (role == REVERB_ZONE) // the system's own two are part of its object
            tracker->add(false, MEMBITS_REVERB, uint32_t(sizeof(ReverbI)));
        reverb.getMemoryUsedImpl(tracker);
    });
    connectionPool_.getMemoryUsedImpl(tracker);
    tracker->add(false, MEMBITS_CHANNEL, uint32_t(historyPool_.memoryUsed()));
    if (output_)
        output_->getMemoryUsed(tracker);
    if (emulated_)
        emulated_->getMemoryUsed(tracker);
    if (geometry_)
        geometry_->getMemoryUsed(tracker);
    if (const Profile* profile = Profile::instance())
        profile->getMemoryUsed(tracker);
    return RESULT_OK;
}

Result SystemI::getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, uint32_t* total, MemoryTracker* details)
{
    MemoryTracker tracker;
    getMemoryUsed(nullptr);
    Result r = getMemoryUsed(&tracker);
    getMemoryUsed(nullptr);
    if (r != RESULT_OK)
        return r;
    if (details)
        *details = tracker;
    if (total)
        *total = tracker.sum(memoryBits, eventBits);
    return RESULT_OK;
}

// ---- the parts that live with the pools and outputs ----

// Connection records and their level rows, block by block.
Result DSPConnectionPool::getMemoryUsedImpl(MemoryTracker* tracker) const
{
    if (!tracker)
        return ERR_INVALID_PARAM;
    const uint32_t rows = uint32_t(std::min(std::max(maxOutputs, 2), int(DSPConnectionI::kMaxChannels)));
    const uint32_t width = std::max(rows, uint32_t(std::min(std::max(maxOutputs, maxInputs), int(DSPConnectionI::kMaxChannels))));
    for (const Block& b : blocks_)
        if (b.connections)
            tracker->add(false, MEMBITS_DSPCONNECTION,
                         uint32_t(perBlock) * (uint32_t(sizeof(DSPConnectionI)) + 3u * rows * width * uint32_t(sizeof(float))));
    return RESULT_OK;
}

// The pointer and flag arrays (the voices are their output's).
Result ChannelPool::getMemoryUsedImpl(MemoryTracker* tracker) const
{
    if (!tracker)
        return ERR_INVALID_PARAM;
    if (voices_)
        tracker->add(false, MEMBITS_CHANNEL, uint32_t(count_) * uint32_t(sizeof(ChannelReal*) + sizeof(uint32_t)));
    return RESULT_OK;
}

// The voices with what each owns beyond its object: its low-pass unit and a played unit's
// resampler.
Result OutputSoftware::getMemoryUsed(MemoryTracker* tracker)
{
    for (int i = 0; i < pool.count(); ++i) {
        ChannelSoftware* v = static_cast<ChannelSoftware*>(pool.voice(i));
        if (!v)
            continue;
        if (v->lowPass)
            v->lowPass->getMemoryUsed(tracker);
        if (v->resampler)
            static_cast<DSPI*>(v->resampler)->getMemoryUsed(tracker);
    }
    if (!tracker)
        return RESULT_OK;
    tracker->add(false, MEMBITS_OUTPUT, uint32_t(sizeof(OutputSoftware)));
    tracker->add(false, MEMBITS_CHANNEL, uint32_t(pool.count()) * uint32_t(sizeof(ChannelSoftware)));
    return pool.getMemoryUsedImpl(tracker);
}

Result OutputEmulated::getMemoryUsed(MemoryTracker* tracker)
{
    if (!tracker)
        return ERR_INVALID_PARAM;
    tracker->add(false, MEMBITS_OUTPUT, uint32_t(sizeof(OutputEmulated)));
    tracker->add(false, MEMBITS_CHANNEL, uint32_t(pool.count()) * uint32_t(sizeof(ChannelEmulated)));
    return pool.getMemoryUsedImpl(tracker);
}

Result Profile::getMemoryUsed(MemoryTracker* tracker) const
{
    if (!tracker)
        return ERR_INVALID_PARAM;
    tracker->add(false, MEMBITS_PROFILE, uint32_t(sizeof(Profile)));
    return RESULT_OK;
}

Result GeometryMgr::getMemoryUsed(MemoryTracker* tracker)
{
    if (!tracker)
        return ERR_INVALID_PARAM;
    tracker->add(false, MEMBITS_GEOMETRY, uint32_t(sizeof(GeometryMgr)));
    return RESULT_OK;
}

} // namespace SONO
