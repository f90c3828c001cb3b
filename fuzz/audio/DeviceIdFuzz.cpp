// Any bytes as a UTF-16 endpoint id or device name: the GUID read from an id, and the narrow
// and wide name copies into a buffer whose length the first byte picks. The text lies in a
// block exactly as long as it, so a read past its end is caught.
#include "audio/output/WasapiApi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int len = data[0];
    ++data;
    --size;
    const size_t chars = size / 2;
    std::unique_ptr<char16_t[]> text(new char16_t[chars + 1]);
    for (size_t i = 0; i < chars; ++i)
        text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    text[chars] = 0;
    uint8_t guid[16];
    SONO::parseEndpointGuid(text.get(), guid);
    std::unique_ptr<char[]> narrow(new char[size_t(len) + 1]);
    std::unique_ptr<char16_t[]> wide(new char16_t[size_t(len) + 1]);
    SONO::narrowDeviceName(text.get(), narrow.get(), len);
    SONO::wideDeviceName(text.get(), wide.get(), len);
    if (len > 0 && (std::strlen(narrow.get()) >= size_t(len) || std::strlen(narrow.get()) > 255))
        __builtin_trap();
    return 0;
}
