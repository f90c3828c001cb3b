#pragma once

namespace vossik {

// Our graphics and input layer: installs its renderer and input in the factory table and adds
// its render-pass group name ("Reflection") to the resource set-up callbacks.
void RegisterGraphicsLayer();
void ReleaseGraphicsLayer();

} // namespace vossik
