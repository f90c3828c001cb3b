#pragma once

namespace vossik {

// Installs the factories of the collision area's resource kinds.
void InstallCollisionKinds();

} // namespace vossik
