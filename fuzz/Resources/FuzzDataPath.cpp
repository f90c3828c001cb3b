#include "Resources/files/DataPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Any bytes, any length: the normal form never grows, never keeps a '\' or an upper-case
// letter, and resolving it again changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string in(reinterpret_cast<const char*>(data), size);
    std::string out;
    const bool ok = vossik::NormalizeDataPath(in, out);
    if (out.size() > vossik::kMaxDataPath)
        std::abort();
    for (char c : out)
        if (c == '\\' || (c >= 'A' && c <= 'Z'))
            std::abort();
    if (ok) {
        std::string again = out;
        if (!vossik::ResolvePathDots(again) || again != out)
            std::abort();
    }
    return 0;
}
