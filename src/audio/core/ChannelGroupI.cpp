/*
 * Creates and destroys channel groups and keeps their membership. The list node, the channel's
 * back pointer and channelCount change together in addChannel and removeChannel. On release a
 * group hands its channels to the system's master group, then unlinks and frees itself, so the
 * pointer is dead afterwards.
 */
#include "audio/core/ChannelGroupI.h"
#include "audio/core/ChannelI.h"
#include "audio/core/MemoryManager.h"
#include "audio/core/SonoString.h"
#include "audio/core/SystemI.h"

#include <new>

namespace SONO {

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

Result ChannelGroupI::release()
{
    if (system && system->masterChannelGroup() == this)
        return ERR_INVALID_HANDLE;
    return releaseInternal(false);
}

Result ChannelGroupI::releaseInternal(bool)
{
    ChannelGroupI* master = system ? system->masterChannelGroup() : nullptr;
    while (!channels.isEmpty()) {
        ChannelI* c = static_cast<ChannelI*>(channels.next->data);
        // removeChannel skips a channel whose back pointer names another group, and the loop would
        // then never end. Without a master, or in the master itself, the channels end up in no
        // group.
        removeChannel(c);
        if (master && master != this)
            master->addChannel(c);
    }
    removeNode();
    if (name)
        SONO_FREE(name);
    this->~ChannelGroupI();
    SONO_FREE(this);
    return RESULT_OK;
}

void ChannelGroupI::addChannel(ChannelI* c)
{
    // The former group's count is not lowered here, so the channel must have left that group
    // first.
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

} // namespace SONO
