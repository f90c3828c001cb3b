#pragma once
// The actor a handle names in the current scene: the engine's scene is asked for its actor
// directly; any other scene (a test's stand-in) through the interface and a checked cast. Both
// give the same actor. Cameras, shots and characters resolve handles many times a frame, and a
// checked cast from the scene's object type walks the actor's class tree by name each time.
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/IScene.h"
#include "core/SafeId.h"

#include <typeinfo>

namespace vossik {

// Null for an unset handle, one that has gone, or no scene.
inline ACTOR* SceneActor(const SAFEID& id)
{
    if (!id.IsSet() || !g_Scene)
        return nullptr;
    if (typeid(*g_Scene) == typeid(SCENE))
        return static_cast<SCENE*>(g_Scene)->GetActor(id);
    return dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(id));
}

} // namespace vossik
