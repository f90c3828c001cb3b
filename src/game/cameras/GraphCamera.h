#pragma once
// The level's camera graph: the editable node graph with one timer per node, mirrored into an
// undirected navigation graph. The newest one made is the level's camera graph until it goes.
// Main thread.
#include "Scene/GraphActor.h"
#include "core/objects/AttInfo.h"
#include "game/common/GameClassType.h"
#include "game/cameras/Nav3dGraph.h"

#include <cstdint>
#include <vector>

namespace vossik {

class GRAPHCAMERA : public GRAPHACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, GRAPHACTOR)
    VSK_ACTOR_TYPE(GRAPHACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static constexpr int32_t kMaxTimers = 2048;
    static constexpr float kNoTimer = -1.0f;

    // Takes the global slot, reporting a graph it replaces (one camera graph per level).
    GRAPHCAMERA();
    // Drops the registration when it holds it.
    ~GRAPHCAMERA() override;
    bool CopyFrom(CMDBASE* source) override;

    // Indexes outside 0..2047 are ignored; a write grows the timers to a multiple of four, new
    // entries -1.
    virtual void SetNodeTimer(int32_t node, float v);
    // A node's timer in seconds; -1 (kNoTimer) for a node without one or past the stored timers.
    float GetNodeTimer(int32_t node) const;
    int32_t TimerCount() const { return int32_t(timers.size()); }

    const Nav3dGraph& Graph() const { return graph; }
    // The level's camera graph; null when none.
    static GRAPHCAMERA* Registered() { return s_registered; }

protected:
    void OnNodeAdded(int32_t node, const VECTOR3& world) override { graph.SetNode(node, world); }
    void OnNodeMoved(int32_t node, const VECTOR3& world) override { graph.MoveNode(node, world); }
    void OnGraphCleared() override { graph.Clear(); }
    void OnEdgeAdded(int32_t a, int32_t b, float length) override { graph.AddEdge(a, b, length); }
    void OnEdgeRemoved(int32_t a, int32_t b) override { graph.RemoveEdge(a, b); }
    void OnEdgeLengthChanged(int32_t a, int32_t b, float length) override { graph.SetEdgeCost(a, b, length); }

private:
    static inline GRAPHCAMERA* s_registered = nullptr;
    std::vector<float> timers;
    Nav3dGraph graph{false};
};

} // namespace vossik
