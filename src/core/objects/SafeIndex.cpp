// The name hash of the handle tables (SAFEINDEX). Fuzz builds compile this file without
// comparison hooks (src/core/CMakeLists.txt).
#include "core/objects/SafeIndex.h"

namespace vossik {

uint32_t SafeIndexHash(const char* name)
{
    uint32_t fingerprint;
    return SafeIndexHash(name, fingerprint);
}

uint32_t SafeIndexHash(const char* name, uint32_t& fingerprint)
{
    fingerprint = 0;
    if (!name)
        return 0;
    uint32_t h = 0;
    int i = 0;
    for (; i < 513 && name[i]; ++i) {
        if (i == kSafeIndexNameCompare)
            fingerprint = h;
        int8_t c = static_cast<int8_t>(name[i]);
        if (c < 96)
            c = static_cast<int8_t>(uint8_t(c) + 32u);
        h = (h << 4) + uint32_t(int32_t(c));
        const uint32_t g = h & 0xF0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    if (i <= kSafeIndexNameCompare)
        fingerprint = h;
    return h;
}

} // namespace vossik
