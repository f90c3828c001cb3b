// IniPutString over arbitrary file bytes, then a read of what was written.
#include "core/text/IniFile.h"

#include "FuzzScratch.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratchFile scratch("put");
    const std::string& path = scratch.path;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    std::string section, key, value;
    const char* s = FuzzTakeText(data, size, section, 40);
    const char* k = FuzzTakeText(data, size, key, 40);
    const char* v = FuzzTakeText(data, size, value, 200);
    // Bits 0 and 1 drop a key or value already taken, so the file bytes start at the same place
    // whatever the mode.
    if (mode & 1)
        k = nullptr;
    if (mode & 2)
        v = nullptr;
    // Inputs in one process share this path, so the previous input's file must go first; otherwise
    // mode bit 2 would meet old contents instead of no file.
    std::remove(path.c_str());
    if (!(mode & 4))
        FuzzWriteFile(path, data, size);
    if (vossik::IniPutString(s, k, v, path.c_str()) != 1)
        __builtin_trap();
    if (k) {
        char buffer[512];
        const int n = vossik::IniGetString(path.c_str(), k, buffer, s, sizeof buffer);
        if (std::strlen(buffer) != size_t(n))
            __builtin_trap();
    }
    return 0;
}
