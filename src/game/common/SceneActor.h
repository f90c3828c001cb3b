#pragma once
// The actor a handle names in the current scene: the engine's scene is asked for its actor
// directly; any other scene (a test's stand-in) through the interface and a checked cast. Both
// give the same actor. Cameras, shots and characters resolve handles many times a frame, and a
// checked cast from the scene's object type walks the actor's class tree by name each time.
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SafeId.h"

namespace vossik {

// Null for an unset handle, one that has gone, or no scene.
inline ACTOR* SceneActor(const SAFEID& id)
{
    if (!id.IsSet() || !g_Scene)
        return nullptr;
    // The cast to the scene's class settles at once for the engine's scene (one name compared for
    // the game's, which derives from it); the cast to an actor walks a fighter's whole tree.
    if (auto* scene = dynamic_cast<SCENE*>(g_Scene))
        return scene->GetActor(id);
    return dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(id));
}

} // namespace vossik
