#include "Resources/files/FileLoader.h"
#include "core/kernel/App.h"
#include "core/interfaces/IFileSystem.h"
#include "render/dx9/RendererDX9.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The graphics-card exceptions file on any bytes with any card name, read from memory: the
// first byte gives the card name's length in units of three characters (so names pass 511),
// the name follows, the file is the rest. Detection's entries may take any value, nothing else.
namespace {

std::vector<uint8_t> g_file;

class MEMORYFILES : public vossik::IFILESYSTEM {
public:
    bool FileExists(const char*) override { return true; }
};

class MEMORYLOADER : public vossik::FILELOADER {
public:
    bool Open(const char* path) override
    {
        m_path = path;
        return true;
    }
    bool IsOpen() const override { return true; }
    int GetSize() override { return int(g_file.size()); }
    const uint8_t* GetFileInBuffer() override
    {
        if (g_file.empty())
            return nullptr;
        m_buffer.assign(g_file.begin(), g_file.end());
        m_buffer.push_back(0);
        m_buffer.push_back(0);
        return m_buffer.data();
    }
    void Close() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MEMORYFILES files;
    static vossik::RENDERERDX9* renderer = [] {
        vossik::g_FileSystem = &files;
        vossik::RESOURCEPLUGINS.FILELOADER = []() -> vossik::FILELOADER* { return new MEMORYLOADER(); };
        return new vossik::RENDERERDX9();
    }();
    if (size == 0)
        return 0;
    size_t nameLength = size_t(data[0]) * 3;
    ++data;
    --size;
    std::string card;
    for (size_t i = 0; i < nameLength && size > 0; ++i)
        card.push_back(char(data[i % size])); // repeats the bytes when the name is longer than the input
    if (nameLength > size)
        nameLength = size;
    g_file.assign(data + nameLength, data + size);
    renderer->LoadGraphicsCardExceptions(card.c_str());
    return 0;
}
