#pragma once

namespace vossik {

// Installs the factories of the renderer's resource kinds (texture, material and decal
// stand-ins, placeholders for the rest) and the loading screen.
void InstallRenderKinds();

} // namespace vossik
