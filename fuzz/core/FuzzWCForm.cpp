// LITESTRING::AssignNarrowOrWC on arbitrary text, then the narrow copy back.
#include "core/text/LiteString.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    vossik::LITESTRINGW wide;
    wide.AssignNarrowOrWC(text.c_str());
    char narrow[512];
    wide.ToNarrowBuffer(narrow);
    vossik::LITESTRINGW copy(wide);
    if (!copy.Equals(wide))
        __builtin_trap();
    return 0;
}
