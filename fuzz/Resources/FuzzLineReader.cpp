#include "Resources/files/DataPath.h"
#include "Resources/files/FileLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// First byte: the line buffer's capacity; the rest is the text (and, split at its first
// zero byte, a prefix and suffix for the path matcher). Lines never pass the buffer, the
// terminator is always written, and the reader always ends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int capacity = 1 + data[0] % 64;
    std::vector<uint8_t> text(data + 1, data + size);
    text.push_back(0);
    text.push_back(0);

    std::vector<char> line(static_cast<size_t>(capacity)); // exact size: any overrun is caught
    const uint8_t* pos = text.data();
    size_t lines = 0;
    while (pos) {
        bool empty = false;
        const uint8_t* next = vossik::ScanLine(pos, line.data(), capacity, empty);
        if (std::strlen(line.data()) >= static_cast<size_t>(capacity))
            std::abort();
        if (next && (next <= pos || next > text.data() + text.size() - 1))
            std::abort();
        pos = next;
        if (++lines > size + 1)
            std::abort();
    }

    const char* s = reinterpret_cast<const char*>(text.data());
    const char* rest = s + std::strlen(s) + 1;
    std::string folder;
    const int cut = vossik::GetPathFolder(s, folder);
    if (cut >= 0 && (folder.size() != static_cast<size_t>(cut) + 1 || (folder.back() != '/' && folder.back() != '\\')))
        std::abort();
    if (cut < 0 && !folder.empty())
        std::abort();
    if (vossik::MatchPathPrefixSuffix(rest, s, rest) && std::strlen(rest) > std::strlen(s))
        std::abort();
    if (!vossik::MatchPathPrefixSuffix(nullptr, s, nullptr) || !vossik::MatchPathPrefixSuffix(folder.c_str(), s, nullptr))
        std::abort();
    return 0;
}
