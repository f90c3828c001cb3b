#pragma once

namespace vossik {

// Puts the engine's own default of every kind into the factory table (the kinds defined above
// the core install theirs here). Runs before the registration step replaces any of them.
void InstallEngineDefaults();

} // namespace vossik
