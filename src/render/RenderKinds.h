#pragma once

namespace vossik {

// Installs the factories of the renderer's resource kinds.
void InstallRenderKinds();

} // namespace vossik
