#pragma once
#include <cstdint>
#include "audio/core/LinkedListNode.h"
#include "audio/core/SonoResult.h"

namespace SONO {

class ChannelGroupI;
class SystemI;

// A channel the users hold by handle. Playback comes later; for now a channel has its
// slot in the system's lists and its channel group.
class ChannelI : public LinkedListNode {
public:
    ChannelI(int index, SystemI* system);
    ~ChannelI();

    Result setChannelGroup(ChannelGroupI* group);
    Result stop(uint32_t options);
    bool isPlaying() const { return playing; }

    int index;
    SystemI* system;
    SortedLinkedListNode priorityNode;
    SortedLinkedListNode soundGroupNode;
    ChannelGroupI* channelGroup = nullptr;
    LinkedListNode groupNode;
    uint32_t handle = 0;
    uint32_t flags = 0;
    int priority = 128;
    float volume = 1.0f;
    float frequency = 44100.0f;
    float fadeLevel = 1.0f;
    float fadeTarget = 1.0f;
    bool playing = false;
};

} // namespace SONO
