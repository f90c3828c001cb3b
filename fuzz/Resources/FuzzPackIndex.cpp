#include "Resources/PackFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The bytes are a whole pack: header, then the file list. Whatever they hold, every entry
// accepted lies inside the pack, its name within 511 bytes, and the list inside its bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t count = 0, listSize = 0;
    if (vossik::ParsePackHeader(data, size, size, count, listSize) != vossik::PACKHEADER_OK)
        return 0;
    if (vossik::kPackHeaderSize + uint64_t(listSize) > size)
        std::abort();
    std::vector<vossik::PACKENTRY> entries;
    if (!vossik::ParsePackFileList(data + vossik::kPackHeaderSize, listSize, count, size, entries))
        return 0;
    if (entries.size() != count)
        std::abort();
    uint64_t listed = 0;
    for (const auto& e : entries) {
        if (e.name.size() > vossik::kPackMaxName || uint64_t(e.offset) + e.size > size)
            std::abort();
        listed += vossik::kPackEntryFixedSize + e.name.size();
    }
    if (listed > listSize)
        std::abort();
    return 0;
}
