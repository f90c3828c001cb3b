#include "app/EngineDefaults.h"

#include "Resources/Resources.h"
#include "Scene/Scene.h"
#include "gui/Gui.h"
#include "render/VideoPlayer.h"

namespace vossik {

void InstallEngineDefaults()
{
    InstallResourcesDefaults();
    InstallSceneDefaults();
    InstallVideoDefaults();
    InstallGuiDefaults();
}

} // namespace vossik
