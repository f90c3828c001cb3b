#pragma once
// Where the players of one team start at one checkpoint. Always active once started. Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "core/base/Rgb.h"

#include <cstdint>

namespace vossik {

class STARTPOS : public ACTOR {
public:
    int32_t GetTypeId() const override;
    int32_t GetParentTypeId() const override;
    const char* GetTypeName() const override;
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static const char kTeamNames[4][kEnumNameField];

    STARTPOS();
    bool CopyFrom(CMDBASE* source) override;
    void OnCreate() override;

    virtual void SetIndex(int32_t v) { index = v; }
    virtual void SetTeam(int32_t v) { team = v; }
    int32_t GetIndex() const { return index; }
    int32_t GetTeam() const { return team; }

    // The first start position of the scene (in its order) for the team and checkpoint, looking at
    // kMaxStartPositions at most; null when there is none.
    static STARTPOS* FindFirst(int32_t team, int32_t checkpoint);

    int32_t index = 0; // checkpoint
    int32_t team = 0;  // Player0, Player1, Ai0
};

} // namespace vossik
