// The flip-book control-file reader on any bytes: header lines, fields, frame lines.
#include "render/textures/FlipBook.h"

#include <cstddef>
#include <cstdint>

using namespace vossik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FLIPBOOKCONTROL control;
    if (ReadFlipBookControl(data, size, "fuzz", "control", control)) {
        // Every frame line fits the 256-character line buffer.
        for (const auto& frame : control.frames)
            if (frame.size() >= kFlipBookLine || frame.empty())
                __builtin_trap();
        if (control.fps < 0)
            __builtin_trap();
    }
    return 0;
}
