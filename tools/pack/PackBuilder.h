#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

// Writes a pack of every regular file below 'dir', stored under its path relative to 'dir'
// in the normal form (lower case, '/' separators), in name order. Files whose names end with
// one of 'compressSuffixes' (without case) are stored LZMA-compressed, unless the compressed
// form would need more pages than the cache holds. False with a one-line 'error' for a name
// over 511 bytes, two files of one normal form, a pack over 4 GiB, or an I/O failure; the
// output is then left untouched.
bool BuildPack(const std::string& outPath, const std::string& dir, const std::vector<std::string>& compressSuffixes,
               std::string& error);

// LZMA-encodes 'data' behind the 13-byte header (properties, dictionary size, uint64 size).
bool EncodeLzmaData(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

} // namespace vossik
