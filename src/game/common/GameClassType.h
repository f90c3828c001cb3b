#pragma once
// The type operations of a game class built over an engine class: its own registry entry once
// the game's classes are registered, its base's before (objects made before registration, or
// in a registry that holds only the engine's classes).
#include "core/objects/RunnerRegistry.h"

#include <cstring>

namespace vossik {

inline bool RunnerHolds(const RUNNERCLASS& cls)
{
    return cls.id >= 0 && cls.id < g_RunnerRegistry.count &&
           std::strcmp(g_RunnerRegistry.typeName[cls.id], cls.typeName) == 0;
}

#define VSK_GAME_RUNNER_TYPE(Runner, Base)                                                                             \
    int32_t GetTypeId() const override { return ::vossik::RunnerHolds(Runner) ? (Runner).id : Base::GetTypeId(); }     \
    int32_t GetParentTypeId() const override                                                                           \
    {                                                                                                                  \
        return ::vossik::RunnerHolds(Runner) ? ::vossik::RunnerParentId((Runner).id) : Base::GetParentTypeId();         \
    }                                                                                                                  \
    const char* GetTypeName() const override                                                                           \
    {                                                                                                                  \
        return ::vossik::RunnerHolds(Runner) ? ::vossik::RunnerTypeName((Runner).id) : Base::GetTypeName();             \
    }

} // namespace vossik
