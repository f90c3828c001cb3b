#pragma once

namespace vossik {

// Installs the factories of the user interface's resource kinds: each kind's manager factory by its
// type name, after the media kinds and the control tables. Called at start-up, before the registry
// makes its managers.
void InstallGuiKinds();

} // namespace vossik
