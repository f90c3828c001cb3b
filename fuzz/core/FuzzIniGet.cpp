// IniGetString on arbitrary file bytes; section, key and buffer size come from the input's head.
#include "core/text/IniFile.h"

#include "FuzzScratch.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratchFile scratch("get");
    const std::string& path = scratch.path;
    if (size < 1)
        return 0;
    // The size runs from 1 to 80: a first byte of 80 gives 1, room for the terminator alone.
    const int bufferSize = 1 + data[0] % 80;
    ++data;
    --size;
    std::string section, key;
    // Each take advances data and size, so the order fixes the input's layout: section, key, then
    // file bytes. Either text is null once the input has run out.
    const char* s = FuzzTakeText(data, size, section, 40);
    const char* k = FuzzTakeText(data, size, key, 40);
    FuzzWriteFile(path, data, size);
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    const int n = vossik::IniGetString(path.c_str(), k, buffer.data(), s, bufferSize);
    if (k && (n < 0 || n >= bufferSize || std::strlen(buffer.data()) != size_t(n)))
        __builtin_trap();
    return 0;
}
