#pragma once

namespace vossik {

// Installs the factories of the scene's resource kinds.
void InstallSceneKinds();

} // namespace vossik
