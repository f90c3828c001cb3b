#include "FuzzEntityFile.h"
#include "Resources/files/EntityFile.h"
#include "Resources/files/XmlNode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Loads the bytes as an XML entity file and checks the rule for files cut short (maps included):
// whenever the reader finds the text ending inside an element, the load is refused.
void LoadAndCheck(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    const bool loaded = vossik::ENTITYFILE::LoadEntitiesFromXMLBuffer(file.data(), file.size(), "fuzz.qxr");
    fuzz_entity::Clear();
    if (!loaded || size == 0)
        return;
    // The loader reads byte files as 8-bit text and "FF FE" files as UTF-16; the same text here.
    std::u16string text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        for (size_t i = 2; i + 1 < size; i += 2)
            text += char16_t(data[i] | (data[i + 1] << 8));
    } else {
        text.assign(data, data + size);
    }
    vossik::XMLRESULTS results;
    vossik::XMLNODE::Parse(text, u"Vossik", &results);
    if (results.truncated)
        std::abort(); // a file that ends inside an element was taken
}

} // namespace

// The bytes are an XML entity file (UTF-16 when they start FF FE), loaded whole and cut at the
// middle.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_entity::Prepare();
    LoadAndCheck(data, size);
    LoadAndCheck(data, size / 2);
    return 0;
}
