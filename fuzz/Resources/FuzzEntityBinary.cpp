#include "FuzzEntityFile.h"
#include "Resources/files/EntityFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The bytes are a binary entity file; the buffer has its exact size so any overrun is caught. A
// file that loads and ends with its only signature is loaded again without its last byte, and a
// file cut short so is refused (maps included). The reader stops at the signature after the last
// object and leaves what follows unread, so an input with an earlier signature proves nothing cut.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_entity::Prepare();
    std::vector<uint8_t> file(data, data + size);
    const bool loaded = vossik::ENTITYFILE::LoadEntitiesFromBinaryBuffer(file.data(), file.size(), "fuzz.qbr");
    fuzz_entity::Clear();
    if (loaded && size >= 5 && std::memcmp(data + size - 5, "_bin", 5) == 0 &&
        !memmem(data, size - 1, "_bin", 5)) {
        std::vector<uint8_t> cut(data, data + size - 1);
        const bool cutLoaded = vossik::ENTITYFILE::LoadEntitiesFromBinaryBuffer(cut.data(), cut.size(), "fuzz.qbr");
        fuzz_entity::Clear();
        if (cutLoaded)
            std::abort();
    }
    return 0;
}
