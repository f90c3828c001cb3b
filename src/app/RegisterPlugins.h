#pragma once

namespace vossik {

// The program's registration step, run once by AppInit before anything is created through the
// factory table: the language list, the audio engine, the pack files, the graphics layer and the
// online service, in that order, and their releases at shutdown.
void RegisterPlugins();

} // namespace vossik
