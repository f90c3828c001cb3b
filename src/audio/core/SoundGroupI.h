#pragma once
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class SystemI;

// Collects sounds and limits how many of their channels are audible at once.
class SoundGroupI : public LinkedListNode {
public:
    static Result create(SystemI* system, const char* name, SoundGroupI** out);
    Result release(); // 36 for the system's default group
    Result releaseInternal();
    Result getNumPlaying(int* n) const;

    SystemI* system = nullptr;
    LinkedListNode sounds;
    SortedLinkedListNode channels;
    char* name = nullptr;
    int maxAudible = -1;
    int behaviour = 0;
    int audibleCount = 0;
    float muteFadeSpeed = 0.0f;
    float volume = 1.0f;
};

} // namespace SONO
