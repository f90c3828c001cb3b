// A node of the channel-group tree; channels hang in its channel list.
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "platform/Assert.h"

#include <new>

namespace SONO {

// A group with its name copied onto the engine's heap; the caller places it in the tree.
Result ChannelGroupI::create(SystemI* system, const char* name, ChannelGroupI** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    void* p = SONO_CALLOC(sizeof(ChannelGroupI));
    if (!p)
        return ERR_MEMORY;
    ChannelGroupI* g = new (p) ChannelGroupI;
    g->data = g;
    g->system = system;
    if (name) {
        g->name = SONO_strdup(name);
        if (!g->name) {
            g->~ChannelGroupI();
            SONO_FREE(g);
            return ERR_MEMORY;
        }
    }
    *out = g;
    return RESULT_OK;
}

Result ChannelGroupI::validate(const ChannelGroupI* group, ChannelGroupI** out)
{
    if (!group)
        return ERR_INVALID_HANDLE;
    if (!out)
        return ERR_INVALID_PARAM;
    *out = const_cast<ChannelGroupI*>(group);
    return RESULT_OK;
}

// The master group lives as long as the system.
Result ChannelGroupI::release()
{
    if (system && system->masterChannelGroup() == this)
        return ERR_INVALID_HANDLE;
    return releaseInternal(false);
}

// Releases a group: its subgroups are released too, or move to the master group, and its channels
// move to the master group, before its own head unit goes.
Result ChannelGroupI::releaseInternal(bool releaseChildren)
{
    ChannelGroupI* master = system ? system->masterChannelGroup() : nullptr;
    if (releaseChildren)
        while (!children.isEmpty())
            static_cast<ChannelGroupI*>(children.next)->releaseInternal(true);
    while (!children.isEmpty()) {
        ChannelGroupI* child = static_cast<ChannelGroupI*>(children.next);
        if (master && master != this) {
            master->addGroup(child);
        } else {
            child->removeNode();
            child->data = child;
            child->parent = nullptr;
        }
    }
    while (!channels.isEmpty()) {
        ChannelI* c = static_cast<ChannelI*>(channels.next->data);
        if (master && master != this) {
            c->setChannelGroup(master);
        } else {
            removeChannel(c);
        }
    }
    VSK_ASSERT(!master || master == this || master->checkTree(nullptr),
               "the channel-group tree is broken after a group's members moved up");
    // Channels and children have left: nothing reads the unit any more. A target that
    // is not the group's own unit belongs to a group above.
    if (dspHead)
        dspHead->release();
    dspHead = dspTarget = nullptr;
    removeNode();
    if (name)
        SONO_FREE(name);
    this->~ChannelGroupI();
    SONO_FREE(this);
    return RESULT_OK;
}

Result ChannelGroupI::setVolume(float v)
{
    // Clamped to 0..1; a value that is not a number is silence, never full scale.
    volume = !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v);
    updateVolume();
    return RESULT_OK;
}

// The group's pitch multiplies its channels' frequencies, and its subgroups' pitch.
Result ChannelGroupI::setPitch(float p)
{
    pitch = p;
    updatePitch();
    return RESULT_OK;
}

// A group's effective volume is its own times its parent's; a change is passed down the tree and
// sent to every playing channel.
void ChannelGroupI::updateVolume()
{
    float old = effectiveVolume;
    effectiveVolume = (parent ? parent->effectiveVolume : 1.0f) * volume;
    bool changed = old != effectiveVolume;
    for (LinkedListNode* n = children.next; n != &children; n = n->next)
        static_cast<ChannelGroupI*>(n)->updateVolume();
    for (LinkedListNode* n = channels.next; n != &channels; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        if (c->voices[0])
            c->setVolume(c->volume, changed);
    }
}

void ChannelGroupI::updatePitch()
{
    effectivePitch = (parent ? parent->effectivePitch : 1.0f) * pitch;
    for (LinkedListNode* n = children.next; n != &children; n = n->next)
        static_cast<ChannelGroupI*>(n)->updatePitch();
    for (LinkedListNode* n = channels.next; n != &channels; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        if (c->voices[0])
            c->setFrequency(c->frequency);
    }
}

// Pause and mute pass down the tree; each channel combines its own flag with the groups above.
Result ChannelGroupI::setPausedInternal(bool p, bool storeOwn)
{
    if (storeOwn)
        paused = p;
    for (LinkedListNode* n = children.next; n != &children; n = n->next)
        static_cast<ChannelGroupI*>(n)->setPausedInternal(p, false);
    for (LinkedListNode* n = channels.next; n != &channels; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        c->setPaused(c->flags & ChannelI::FLAG_PAUSED); // its own bit; the groups above add theirs
    }
    return RESULT_OK;
}

Result ChannelGroupI::getPaused(bool* out) const
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = paused;
    return RESULT_OK;
}

Result ChannelGroupI::getMemoryUsed(MemoryTracker* tracker)
{
    if (!tracker) {
        memoryCounted = false;
        for (LinkedListNode* n = children.next; n != &children; n = n->next)
            static_cast<ChannelGroupI*>(n)->getMemoryUsed(nullptr);
        if (dspHead)
            dspHead->getMemoryUsed(nullptr);
        return RESULT_OK;
    }
    if (memoryCounted)
        return RESULT_OK;
    memoryCounted = true;
    return getMemoryUsedImpl(tracker);
}

Result ChannelGroupI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    if (!tracker)
        return ERR_INVALID_PARAM;
    tracker->add(false, MEMBITS_CHANNELGROUP, uint32_t(sizeof(ChannelGroupI)));
    if (name)
        tracker->add(false, MEMBITS_STRING, uint32_t(SONO_strlen(name) + 1));
    if (dspHead)
        dspHead->getMemoryUsed(tracker);
    for (LinkedListNode* n = children.next; n != &children; n = n->next)
        static_cast<ChannelGroupI*>(n)->getMemoryUsed(tracker);
    return RESULT_OK;
}

Result ChannelGroupI::setMuteInternal(bool m, bool storeOwn)
{
    if (storeOwn)
        mute = m;
    for (LinkedListNode* n = children.next; n != &children; n = n->next)
        static_cast<ChannelGroupI*>(n)->setMuteInternal(m, false);
    for (LinkedListNode* n = channels.next; n != &channels; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        c->setMute(c->flags & ChannelI::FLAG_MUTED);
    }
    return RESULT_OK;
}

bool ChannelGroupI::isAncestorOf(const ChannelGroupI* g) const
{
    for (const ChannelGroupI* p = g; p; p = p->parent)
        if (p == this)
            return true;
    return false;
}

// Its head unit is re-linked under this group's target; without a head, its channels' voices
// follow this group's target.
Result ChannelGroupI::addGroup(ChannelGroupI* child)
{
    // A group under itself or one of its descendants would make the tree a cycle.
    if (!child || child->isAncestorOf(this))
        return ERR_INVALID_PARAM;
    child->removeNode();
    child->data = child;
    if (child->dspHead)
        child->dspHead->disconnectAll(false, true);
    child->addToTail(children);
    // Linked and parented together: a failed connection below leaves a child that is still this
    // group's.
    child->parent = this;
    VSK_ASSERT(checkTree(nullptr), "the channel-group tree is broken after a group moved");
    if (dspTarget) {
        Result r = child->dspHead ? dspTarget->addInput(child->dspHead, nullptr) : child->setDSPTarget(dspTarget);
        if (r == RESULT_OK && child->dspHead && system)
            r = system->flushDSPConnectionRequests(true);
        if (r != RESULT_OK)
            return r;
    }
    child->setPausedInternal(paused, false);
    child->setMuteInternal(mute, false);
    child->updateVolume();
    child->updatePitch();
    return RESULT_OK;
}

Result ChannelGroupI::setDSPTarget(DSPI* unit)
{
    if (dspHead)
        return RESULT_OK;
    ChannelGroupI old; // stands for the group as it was, for the voices' move
    old.dspTarget = dspTarget;
    dspTarget = unit;
    for (LinkedListNode* n = children.next; n != &children; n = n->next) {
        Result r = static_cast<ChannelGroupI*>(n)->setDSPTarget(unit);
        if (r != RESULT_OK)
            return r;
    }
    for (LinkedListNode* n = channels.next; n != &channels;) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        n = n->next;
        for (int i = 0; i < c->voiceCount; ++i)
            if (c->voices[i])
                c->voices[i]->moveChannelGroup(&old, this, false);
    }
    return RESULT_OK;
}

// The channel count is kept for the group's queries.
void ChannelGroupI::addChannel(ChannelI* c)
{
    VSK_ASSERT(c && !c->channelGroup, "a channel added to a group while it is in another");
    c->groupNode.addToTail(channels);
    c->groupNode.data = c;
    c->channelGroup = this;
    ++channelCount;
}

void ChannelGroupI::removeChannel(ChannelI* c)
{
    if (c->channelGroup != this)
        return;
    c->groupNode.removeNode();
    c->groupNode.data = c;
    c->channelGroup = nullptr;
    --channelCount;
}

bool ChannelGroupI::checkTree(const char** reason) const
{
    auto fail = [reason](const char* text) {
        if (reason)
            *reason = text;
        return false;
    };
    constexpr int kLimit = 1 << 20; // far more than a system holds: a circle ends the walk
    int listed = 0;
    if (!children.checkList(kLimit) || !channels.checkList(kLimit, &listed))
        return fail("a channel group's child or channel list's links disagree");
    if (listed != channelCount)
        return fail("a channel group's count is not the channels it lists");
    for (const LinkedListNode* n = channels.next; n != &channels; n = n->next) {
        const auto* c = static_cast<const ChannelI*>(n->data);
        if (!c || &c->groupNode != n || c->channelGroup != this)
            return fail("a channel group lists a channel that is not in it");
    }
    for (const LinkedListNode* n = children.next; n != &children; n = n->next) {
        const auto* child = static_cast<const ChannelGroupI*>(n);
        if (child->data != child || child->parent != this)
            return fail("a child group's parent is not the group that lists it");
        if (!child->checkTree(reason))
            return false;
    }
    return true;
}

} // namespace SONO
