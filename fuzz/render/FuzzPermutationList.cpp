// The permutation list's line parser on any text: the input is split at line ends into lines of
// at most 1,023 characters, as the list reader gives them, and each is parsed.
#include "core/base/ErrorLog.h"
#include "render/shaders/ApiShaderManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (vossik::ERRORLOG::SetTestHook([](const char*) {}), true);
    (void)quiet;
    size_t at = 0;
    while (at < size) {
        std::string line;
        while (at < size && data[at] != '\n' && line.size() < 1023)
            line.push_back(char(data[at++]));
        while (at < size && data[at] != '\n')
            ++at; // the rest of a long line is skipped
        ++at;
        vossik::PERMUTATIONLINE parsed;
        if (vossik::ParsePermutationLine(line.c_str(), &parsed) && parsed.name.size() > 255)
            __builtin_trap(); // the name bound must hold
    }
    return 0;
}
