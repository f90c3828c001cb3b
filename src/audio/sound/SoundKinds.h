#pragma once

namespace vossik {

// Installs the factories of the sound resource kinds.
void InstallSoundKinds();

} // namespace vossik
