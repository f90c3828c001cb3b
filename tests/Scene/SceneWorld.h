#pragma once
// A scene with its actor types registered, a renderer present (the update needs one) and a game
// object whose states a test sets; the error reporter's messages are collected.
#include "../core/ErrorCapture.h"
#include "core/interfaces/IScene.h"
#include "Scene/ActivationSet.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "Scene/SceneTypes.h"
#include "core/kernel/App.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

// A game whose answers a test chooses.
struct TESTGAME : IGAME {
    bool IsPlaying() const override { return playing; }
    bool IsLoading() const override { return loading; }
    bool playing = true;
    bool loading = false;
};

// Everything an actor's lifecycle calls, in order, into one shared log.
inline std::vector<std::string>& EventLog()
{
    static std::vector<std::string> log;
    return log;
}

// An actor that logs its lifecycle and may run a test's action inside its step.
struct LOGACTOR : ACTOR {
    void OnStep() override
    {
        ++steps;
        EventLog().push_back(std::string("step ") + (GetName() ? GetName() : ""));
        if (onStep)
            onStep(this);
    }
    void OnStepPaused() override { ++pausedSteps; }
    void OnCreate() override
    {
        if (!(flags & kCmdBaseCreated))
            EventLog().push_back("create");
        ACTOR::OnCreate();
    }
    void OnFirstActivation() override
    {
        EventLog().push_back("first");
        ACTOR::OnFirstActivation();
    }
    void OnActivate() override
    {
        EventLog().push_back("activate");
        ACTOR::OnActivate();
    }
    void OnDeactivate() override
    {
        EventLog().push_back("deactivate");
        ACTOR::OnDeactivate();
    }
    ~LOGACTOR() override { ++Deleted(); }
    static int& Deleted()
    {
        static int n = 0;
        return n;
    }

    int steps = 0;
    int pausedSteps = 0;
    std::function<void(LOGACTOR*)> onStep;
};

// A renderer whose active camera a test chooses (none unless set).
struct TESTRENDERER : IRENDERER {
    CMDBASE* GetActiveCamera() override { return activeCamera; }
    CMDBASE* activeCamera = nullptr;
};

struct SCENEWORLD {
    SCENEWORLD()
    {
        InstallSceneDefaults();
        LoadRunnersInformation();
        previousScene = g_Scene;
        previousGame = g_Game;
        previousRenderer = g_Renderer;
        g_Renderer = &renderer;
        g_Game = &game;
        g_Scene = &scene;
        scene.Init();
        // Type 0 makes logging actors, so every test sees the lifecycle.
        g_ActorTypes.factories[0] = [] { return static_cast<ACTOR*>(new LOGACTOR()); };
        EventLog().clear();
        LOGACTOR::Deleted() = 0;
        errors.Take();
    }
    ~SCENEWORLD()
    {
        scene.DeleteAllActors();
        g_Scene = previousScene;
        g_Game = previousGame;
        g_Renderer = previousRenderer;
    }

    LOGACTOR* Make(const char* name = nullptr)
    {
        auto* a = static_cast<LOGACTOR*>(scene.CreateActor(0));
        if (a && name)
            a->SetName(name);
        return a;
    }
    // A scene camera at eye looking along direction (60 degrees, near 0.9, far 500), left out of
    // activation, made the renderer's active camera.
    CAMERA* MakeActiveCamera(const VECTOR3& eye, const VECTOR3& direction)
    {
        auto* camera = static_cast<CAMERA*>(scene.CreateActor(CAMERA::s_actorTypeIndex));
        if (!camera)
            return nullptr;
        camera->activation = ACTIVATION_MANUALLY;
        camera->deactivation = DEACTIVATION_MANUALLY;
        camera->OnCreate();
        camera->SetPos(eye);
        camera->SetAng(QUATERNION::FromDirection(direction, VECTOR3(0.0f, 1.0f, 0.0f)));
        renderer.activeCamera = camera;
        return camera;
    }
    // Names along the table's walk.
    std::vector<std::string> Walk()
    {
        std::vector<std::string> out;
        for (ACTOR* a = scene.Actors().First(); a; a = scene.Actors().Next(a))
            out.emplace_back(a->GetName() ? a->GetName() : "");
        return out;
    }
    bool Reported(const std::string& text)
    {
        for (const std::string& m : errors.messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    ERRORCAPTURE errors;
    TESTRENDERER renderer;
    TESTGAME game;
    SCENE scene;
    ISCENE* previousScene = nullptr;
    IGAME* previousGame = nullptr;
    IRENDERER* previousRenderer = nullptr;
};

} // namespace vossik_test
