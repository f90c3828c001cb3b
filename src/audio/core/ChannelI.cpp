/*
 * Ties a channel to its group and lists. The constructor points each node's data at the channel,
 * so a list walk can get from node to channel. Group changes go through the group's own methods,
 * which keep its channelCount right, and stop leaves group membership alone.
 */
#include "audio/core/ChannelI.h"
#include "audio/core/ChannelGroupI.h"

namespace SONO {

ChannelI::ChannelI(int idx, SystemI* s) : index(idx), system(s)
{
    data = this;
    groupNode.data = this;
    priorityNode.data = this;
    soundGroupNode.data = this;
}

ChannelI::~ChannelI()
{
    if (channelGroup)
        channelGroup->removeChannel(this);
    priorityNode.removeNode();
    soundGroupNode.removeNode();
    removeNode();
}

Result ChannelI::setChannelGroup(ChannelGroupI* group)
{
    if (channelGroup)
        channelGroup->removeChannel(this);
    if (group)
        group->addChannel(this);
    return RESULT_OK;
}

Result ChannelI::stop(uint32_t options)
{
    (void)options;
    playing = false;
    priorityNode.removeNode();
    soundGroupNode.removeNode();
    return RESULT_OK;
}

} // namespace SONO
