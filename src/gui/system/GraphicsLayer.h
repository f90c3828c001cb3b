#pragma once

namespace vossik {

// Our graphics and input layer: the Direct3D 9 layer (renderer, its classes, the "Reflection"
// pass group) and the SDL input in the factory table.
void RegisterGraphicsLayer();
void ReleaseGraphicsLayer();

} // namespace vossik
