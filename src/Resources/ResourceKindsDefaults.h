#pragma once

namespace vossik {

// Installs the factory of the localised-strings kind until its manager exists.
void InstallResourcesKinds();

} // namespace vossik
