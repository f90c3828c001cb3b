// Puts the engine's own default of every kind into the factory table before the registration step
// replaces any.
#include "app/EngineDefaults.h"

#include "Resources/kinds/ResourceKindsDefaults.h"
#include "Resources/system/Resources.h"
#include "Scene/SceneKinds.h"
#include "animation/AnimationKinds.h"
#include "audio/sound/SoundKinds.h"
#include "collision/CollisionKinds.h"
#include "collision/CollisionWorker.h"
#include "collision/physics/PhysicManager.h"
#include "fx/FxKinds.h"
#include "gui/system/GuiKinds.h"
#include "render/RenderKinds.h"
#include "Scene/PhysicWorld.h"
#include "Scene/Scene.h"
#include "gui/system/Gui.h"
#include "gui/media/VideoPlayer.h"

namespace vossik {

void InstallEngineDefaults()
{
    // The engine's default plug-ins first.
    InstallResourcesDefaults();
    InstallSceneDefaults();
    InstallVideoDefaults();
    InstallGuiDefaults();
    // The factories of the engine's resource kinds; the registry keeps their order.
    InstallResourcesKinds();
    InstallCollisionKinds();
    InstallPhysicKind();
    COLLISIONWORKER::Install();
    InstallPhysicsActors();
    InstallSceneKinds();
    InstallRenderKinds();
    InstallGuiKinds();
    InstallFxKinds();
    InstallAnimationKinds();
    InstallSoundKinds();
}

} // namespace vossik
