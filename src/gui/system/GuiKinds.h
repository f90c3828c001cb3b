#pragma once

namespace vossik {

// Installs the factories of the user interface's resource kinds.
void InstallGuiKinds();

} // namespace vossik
