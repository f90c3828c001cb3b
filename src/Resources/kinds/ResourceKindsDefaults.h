#pragma once

namespace vossik {

// Installs the factories and class tables of the resource layer's own kinds.
void InstallResourcesKinds();

} // namespace vossik
