#pragma once

namespace vossik {

// Installs the factory of the skinned-model resource kind and its animation-callback switches
// behind the registry's script commands.
void InstallAnimationKinds();

} // namespace vossik
