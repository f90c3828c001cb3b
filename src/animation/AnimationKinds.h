#pragma once

namespace vossik {

// Installs the factory of the skinned-model resource kind.
void InstallAnimationKinds();

} // namespace vossik
