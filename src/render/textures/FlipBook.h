#pragma once
// The control file of a flip-book texture: "FPS:<rate>" on the first line, "OPTIONS:<n>" on the
// second, then one frame file a line, relative to the control file's folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

// Lines are read into 256 characters: a longer line keeps its first 255 and drops the rest.
inline constexpr size_t kFlipBookLine = 256;

struct FLIPBOOKCONTROL {
    float fps = 0;       // 0 or more: a negative or unreadable-as-number rate is refused
    int32_t options = 0; // 1 plays back and forth, any other value loops
    std::vector<std::string> frames; // in file order; blank lines are skipped
};

// Reads the control file's bytes: line 1 "FPS: <frames per second>", line 2 "OPTIONS: <flags>",
// then one frame file per line. Reports under `operation` ("%s> ...") naming `file`; false when a
// header line is missing or its field unreadable. Never reads outside [data, data + size).
bool ReadFlipBookControl(const uint8_t* data, size_t size, const char* operation, const char* file,
                         FLIPBOOKCONTROL& out);

} // namespace vossik
