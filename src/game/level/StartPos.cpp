// Start positions: where the players begin a level or a checkpoint.
#include "game/level/StartPos.h"

#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/RunnerRegistry.h"

namespace vossik {

// The same names and values as the characters' teams (common/Teams.h); "" ends the table.
const char STARTPOS::kTeamNames[4][kEnumNameField] = {"Player0", "Player1", "Ai0", ""};

ATTINFO STARTPOS::s_attributes[] = {
    VSK_ATT(STARTPOS, "Index", ATT_INT, GetIndex, SetIndex),
    VSK_ATT(STARTPOS, "Team", ATT_ENUM, GetTeam, SetTeam, 1, STARTPOS::kTeamNames[0]),
    ATTINFO{},
};

namespace {
CMDINFO g_startCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS STARTPOS::s_runner{"STARTPOS", "Start Pos", &runner::ACTOR, g_startCommands, STARTPOS::s_attributes};

int32_t STARTPOS::GetTypeId() const { return s_runner.id; }
int32_t STARTPOS::GetParentTypeId() const { return RunnerParentId(s_runner.id); }
const char* STARTPOS::GetTypeName() const { return RunnerTypeName(s_runner.id); }

STARTPOS::STARTPOS() { actorTypeName = "STARTPOS"; }

bool STARTPOS::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    if (auto* other = dynamic_cast<STARTPOS*>(source); other && other != this) {
        SetIndex(other->GetIndex());
        SetTeam(other->GetTeam());
    }
    return copied;
}

// Created once; switched on at the start and off only by hand, like the level.
void STARTPOS::OnCreate()
{
    if (flags & kCmdBaseCreated)
        return;
    ACTOR::OnCreate();
    SetActivation(ACTIVATION_ONSTART);
    SetDeactivation(DEACTIVATION_MANUALLY);
}

STARTPOS* STARTPOS::FindFirst(int32_t team, int32_t checkpoint)
{
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    if (!scene)
        return nullptr;
    ACTOR* found[kMaxStartPositions] = {};
    const int32_t n = scene->CollectActorsOfType(found);
    for (int32_t i = 0; i < n; ++i)
        if (auto* start = dynamic_cast<STARTPOS*>(found[i]); start && start->team == team && start->index == checkpoint)
            return start;
    return nullptr;
}

} // namespace vossik
