#pragma once

namespace vossik {

// Version string the libraries are built with and the one the program requires.
inline constexpr const char kLibrariesVersion[] = "2.18.0.19.Brindlecourt";
inline constexpr const char kRequiredVersion[] = "2.18.0.19.Brindlecourt";

} // namespace vossik
