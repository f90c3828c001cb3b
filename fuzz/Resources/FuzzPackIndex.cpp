#include "Resources/packs/PackFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The bytes are a whole pack: header, then the file list. Whatever they hold, every entry
// accepted has a name of at most 511 bytes with no zero byte in it, and the list stays inside
// its bounds. An entry may reach past the pack's end: only reading it fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t count = 0, listSize = 0;
    if (vossik::ParsePackHeader(data, size, size, count, listSize) != vossik::PACKHEADER_OK)
        return 0;
    if (vossik::kPackHeaderSize + uint64_t(listSize) > size)
        std::abort();
    std::vector<vossik::PACKENTRY> entries;
    if (!vossik::ParsePackFileList(data + vossik::kPackHeaderSize, listSize, count, entries))
        return 0;
    if (entries.size() != count)
        std::abort();
    uint64_t listed = 0;
    for (const auto& e : entries) {
        if (e.name.size() > vossik::kPackMaxName || e.name.find('\0') != std::string::npos)
            std::abort();
        listed += vossik::kPackEntryFixedSize + e.name.size();
    }
    if (listed > listSize)
        std::abort();
    return 0;
}
