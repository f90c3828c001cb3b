#pragma once
// A patrol graph: the editable node graph with, per node, the rule a patrol leaves it by, a
// script and a timer (stored, copied and readable), and the runtime graph rebuilt from the
// node graph. Main thread.
#include "Scene/GraphActor.h"
#include "core/objects/AttInfo.h"
#include "core/objects/ScriptValue.h"
#include "game/common/GameClassType.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vossik {

class GRAPHPATROL : public GRAPHACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, GRAPHACTOR)
    VSK_ACTOR_TYPE(GRAPHACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static const char kRuleNames[6][kEnumNameField];

    static constexpr int32_t kMaxNodes = 2048;
    enum RULE : int32_t { RULE_NONE = 0, RULE_RANDOMNOTSAME = 1, RULE_RANDOMALL = 2, RULE_TURNLEFT = 3, RULE_TURNRIGHT = 4 };

    struct NODERECORD {
        SCRIPTVALUE script;
        int32_t rule = RULE_RANDOMNOTSAME;
        float timer = -1.0f;
    };

    GRAPHPATROL();
    bool CopyFrom(CMDBASE* source) override;

    // Indexes outside 0..2047 are ignored; a write grows the records to a multiple of four.
    virtual void SetNextNodeRule(int32_t node, int32_t v);
    virtual void SetNodeScript(int32_t node, const SCRIPTVALUE& v);
    virtual void SetNodeTimer(int32_t node, float v);
    // Past the records: rule 1, no script, timer -1.
    int32_t GetNextNodeRule(int32_t node) const;
    const SCRIPTVALUE& GetNodeScript(int32_t node) const;
    float GetNodeTimer(int32_t node) const;
    int32_t RecordCount() const { return int32_t(records.size()); }

    // The runtime graph: node index -> world position and neighbours.
    const std::map<int32_t, GRAPHNODE>& RuntimeGraph() const { return runtime; }

protected:
    void OnNodeAdded(int32_t node, const VECTOR3& world) override;
    void OnNodeMoved(int32_t node, const VECTOR3& world) override;
    void OnGraphCleared() override { runtime.clear(); }
    void OnEdgeAdded(int32_t a, int32_t b, float length) override;
    void OnEdgeRemoved(int32_t a, int32_t b) override;
    void OnEdgeLengthChanged(int32_t a, int32_t b, float length) override { OnEdgeAdded(a, b, length); }

private:
    NODERECORD* Writable(int32_t node);

    std::vector<NODERECORD> records;
    std::map<int32_t, GRAPHNODE> runtime;
};

} // namespace vossik
