#pragma once

namespace vossik {

// Installs the factories of the effects' resource kinds.
void InstallFxKinds();

} // namespace vossik
