#pragma once
// The destructible world with helpers for the level actors: make an actor of a game type by
// name, step it with a fixed frame time, run one of its commands with typed arguments.
#include "DestructibleWorld.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"

#include <gtest/gtest.h>

namespace vossik_test {

struct LEVELACTORWORLD : DESTRUCTIBLEWORLD {
    // Start-up notes of the fixture's registry are not the tests' business.
    LEVELACTORWORLD() { errors.Take(); }
    template <class T> T* Make(const char* name, bool create = true)
    {
        auto* actor = dynamic_cast<T*>(scene.CreateActor(T::s_actorTypeIndex));
        if (!actor) {
            ADD_FAILURE() << "no actor of type " << name;
            return nullptr;
        }
        actor->SetName(name);
        if (create)
            actor->OnCreate();
        return actor;
    }
    // One frame of every given actor, dt seconds long.
    void Step(std::initializer_list<ACTOR*> actors, float dt)
    {
        stamp += 1.0f;
        for (ACTOR* a : actors)
            a->Tick(dt, stamp);
    }
    static SRESULT Number(float v)
    {
        SRESULT r;
        r.SetFloat(v);
        return r;
    }
    SRESULT Run(ACTOR* a, const char* name, std::vector<SRESULT> args = {})
    {
        SRESULT result;
        const CMDINFO* row = FindCommand(a->GetTypeId(), name);
        if (!row) {
            ADD_FAILURE() << "no command " << name;
            return result;
        }
        SRESULT head;
        head.SetString(name);
        args.insert(args.begin(), head);
        a->RunCommand(result, *row, CMDARGS(args.data(), uint32_t(args.size()), kScriptTypeLua, SAFEID()));
        return result;
    }
    static SCRIPTVALUE Script(const char* text) { return MakeScriptValue(text, kRecType); }

    float stamp = 0.0f;
};

} // namespace vossik_test
