// The camera graph actor: node timers on top of the graph actor.
#include "game/cameras/GraphCamera.h"

#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"

namespace vossik {

// Stores one timer per graph node in a list that grows on write and reads as -1 where nothing was
// stored. The attribute table and CopyFrom both go through SetNodeTimer and GetNodeTimer, so the
// index limits hold for either. The constructor and destructor maintain the static pointer to the
// newest graph.
ATTINFO GRAPHCAMERA::s_attributes[] = {
    VSK_ATT(GRAPHCAMERA, "NodeTimer", ATT_FLOAT, GetNodeTimer, SetNodeTimer, GRAPHCAMERA::kMaxTimers),
    ATTINFO{},
};

namespace {
CMDINFO g_graphCameraCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS GRAPHCAMERA::s_runner{"GRAPHCAMERA", "Camera Graph", &runner::GRAPHACTOR, g_graphCameraCommands,
                                  GRAPHCAMERA::s_attributes};

GRAPHCAMERA::GRAPHCAMERA()
{
    actorTypeName = "GRAPHCAMERA";
    if (s_registered)
        ERRORLOG::LogError("%s>  Already there is a global graph", "GRAPHCAMERA::GRAPHCAMERA");
    s_registered = this;
}

GRAPHCAMERA::~GRAPHCAMERA()
{
    // A graph already replaced by a newer one must leave the newer one's registration alone.
    if (s_registered == this)
        s_registered = nullptr;
}

void GRAPHCAMERA::SetNodeTimer(int32_t node, float v)
{
    if (node < 0 || node >= kMaxTimers)
        return;
    if (size_t(node) >= timers.size()) {
        // Rounds the needed count up to a multiple of four: node 3 gives 4, node 4 gives 8.
        const int32_t grown = (node + 1 + 3) / 4 * 4;
        timers.resize(size_t(grown < kMaxTimers ? grown : kMaxTimers), kNoTimer);
    }
    timers[size_t(node)] = v;
}

float GRAPHCAMERA::GetNodeTimer(int32_t node) const
{
    return node >= 0 && size_t(node) < timers.size() ? timers[size_t(node)] : kNoTimer;
}

// Copies the node timers after the graph's own attributes.
bool GRAPHCAMERA::CopyFrom(CMDBASE* source)
{
    const bool copied = GRAPHACTOR::CopyFrom(source);
    auto* other = dynamic_cast<GRAPHCAMERA*>(source);
    // Copying from itself must stop here, as the clear below would empty the source too.
    if (!other || other == this)
        return copied;
    timers.clear();
    for (int32_t i = 0; i < other->TimerCount(); ++i)
        SetNodeTimer(i, other->GetNodeTimer(i));
    return copied;
}

} // namespace vossik
