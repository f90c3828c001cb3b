#pragma once

namespace vossik {

// Installs the factories of the renderer's resource kinds (texture, material and decal
// stand-ins; placeholders for the kinds other libraries provide, such as particles, mesh decals and
// trails, until those install theirs) and the loading screen. Once at start-up, before the registry
// reads its template files.
void InstallRenderKinds();

} // namespace vossik
