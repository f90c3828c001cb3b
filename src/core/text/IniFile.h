#pragma once
#include <cstdint>

namespace vossik {

// Settings files in the INI style ("game.ini" in the per-user folder). No state between calls:
// every read opens and closes the file, every write rewrites the whole file.

// Reads one key of one section (an empty or null section: the keys before the first header)
// into the buffer, cut to size - 1 characters; a missing file, section or key gives "".
// Returns the length of the buffer's text; a null buffer or key gives 0 and does nothing.
int IniGetString(const char* fileName, const char* key, char* buffer, const char* section, int bufferSize);

// Writes, replaces or (null value) deletes one key, or (null key) deletes a whole section, by
// copying the file through a temporary one that then replaces it; an unchanged value leaves the
// file alone, a missing file is created for a new key. Returns 1 on success, 0 when a file
// cannot be written or the temporary cannot replace the settings (which then stay as they were);
// errno then holds the cause (ENOSPC for a full disk, EROFS or EACCES for a folder that refuses).
int IniPutString(const char* section, const char* key, const char* value, const char* fileName);

// The decimal text of a number, '-' first when negative; the buffer needs 12 bytes.
char* IniLongToText(char* buffer, int32_t number);

} // namespace vossik
