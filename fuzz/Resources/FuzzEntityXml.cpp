#include "FuzzEntityFile.h"
#include "Resources/EntityFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes are an XML entity file (UTF-16 when they start FF FE).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_entity::Prepare();
    std::vector<uint8_t> file(data, data + size);
    vossik::ENTITYFILE::LoadEntitiesFromXMLBuffer(file.data(), file.size(), "fuzz.qxr");
    fuzz_entity::Clear();
    return 0;
}
