#include "FuzzEntityFile.h"
#include "Resources/EntityFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes are a binary entity file; the buffer has its exact size so any overrun is caught.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_entity::Prepare();
    std::vector<uint8_t> file(data, data + size);
    vossik::ENTITYFILE::LoadEntitiesFromBinaryBuffer(file.data(), file.size(), "fuzz.qbr");
    fuzz_entity::Clear();
    return 0;
}
