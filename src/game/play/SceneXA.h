#pragma once
// The game's scene: the engine's scene plus the box the shadow volumes mark out each frame, the
// shooters' late movement pass, the destructibles' answer to scene notifications and physics
// release, and the box the directional shadow map covers. Main thread.
#include "Scene/Scene.h"
#include "math/Vector.h"

namespace vossik {

class SCENEXA : public SCENE {
public:
    // The shadow volumes counted this frame.
    void OnPreUpdate(float dt, float stamp) override;
    // The shooters' AI planning and late movement steps while a game plays.
    void OnPostUpdate(float dt, float stamp) override;
    // Every destructible re-applies its template.
    void NotifyActors() override;
    // Actors in view switch on from the frame a level's load ends, which is drawn before the first
    // play step: else that first picture of the level lacks them.
    bool CanAutoActivate(ACTOR* actor) override;
    // The scene's release, then every destructible's.
    void ReleasePhysics() override;
    // The region the directional shadow map covers, as centre and size: the shadow volumes' box
    // when one counts, else a box from the focus point to the far plane of a camera whose far
    // clip is the level's ShadowFarClip, ShadowHeight high. False (nothing written) without
    // volumes or a level. The light is not read.
    bool GetViewBounds(VECTOR3& centre, VECTOR3& size, const void* light) override;

    // Clears the box, then widens it by every volume that counts this frame (which ones depends on
    // whether a camera is attached): its position -/+ half its scale. Invalid when none counts.
    void ComputeShadowVolumeBox();
    // The camera-based box's corners; false without a level or a camera.
    static bool CameraShadowBox(VECTOR3& minimum, VECTOR3& maximum);

    bool shadowBoxValid = false;
    VECTOR3 shadowMin;
    VECTOR3 shadowMax;
};

// Puts the game's scene, loading screen and precache object in the factory table.
void InstallGameSceneObjects();

} // namespace vossik
