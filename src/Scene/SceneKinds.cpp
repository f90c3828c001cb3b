// Installs the factories of the scene's resource kinds.
#include "Scene/SceneKinds.h"

#include "Resources/Path/PathMaster.h"

namespace vossik {

void InstallSceneKinds()
{
    InstallPathKinds();
}

} // namespace vossik
