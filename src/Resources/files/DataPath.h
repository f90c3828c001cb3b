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

// Turns a data path into the path of a plain file: '\' to '/', put below the program's folder
// (absolute paths stay as they are), at most 511 characters, then ".." resolved in the whole
// path, so a relative path may reach beside the game folder. A component missing on disk in
// that exact case is matched without case against its folder's entries. False (reported)
// when ".." climbs above the root: the caller treats the file as missing.
bool ResolvePlainFilePath(const char* path, std::string& out);

// The path begins with the prefix and ends with the suffix, both compared without case; a
// null prefix or suffix matches anything, one longer than the path fails.
bool MatchPathPrefixSuffix(const char* prefix, const char* path, const char* suffix);

// The folder part of a path (at most 511 characters) up to and including its last '\' or '/';
// empty without a separator. Returns the separator's position, -1 when there is none.
int GetPathFolder(const char* path, std::string& folder);

// "data/art/": where the art files (models, meshes, textures) live.
const char* GetArtFolder();

} // namespace vossik
