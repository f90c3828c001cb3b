#pragma once
#include <string>

namespace vossik {

inline constexpr size_t kMaxDataPath = 511;

// Removes each ".." component together with the component it cancels, scanning from the end:
// "a/b/../c" -> "a/c". A final ".." with no separator after it is left alone. A path with more
// ".." than folders is reported and gives false, keeping what was resolved so far.
bool ResolvePathDots(std::string& path);

// The one form data paths are looked up in: at most 511 characters, ASCII lower case, '/'
// between components, ".." resolved. False (with the report above) when ".." climbs too far.
bool NormalizeDataPath(const std::string& path, std::string& out);

} // namespace vossik
