// Reads one file of the installed MEMORYFILES; a missing file fails to open (no fatal end).
#include "Resources/files/MemoryFileLoader.h"

#include "core/kernel/App.h"
#include "core/interfaces/IFileSystem.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vossik {

namespace {

MEMORYFILES* g_memoryFiles = nullptr;

// Files are keyed by their path lower-cased with '/' separators.
std::string Key(const char* path)
{
    std::string key = path ? path : "";
    for (char& c : key)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

FILELOADER* MakeMemoryLoader() { return new MEMORYFILELOADER(); }

} // namespace

MEMORYFILES::MEMORYFILES()
{
    // The loaders find their files through the one installed set.
    VSK_ASSERT(!g_memoryFiles, "a second set of memory files was installed over the first");
    m_previousSystem = g_FileSystem;
    m_previousLoader = RESOURCEPLUGINS.FILELOADER;
    g_FileSystem = this;
    RESOURCEPLUGINS.FILELOADER = &MakeMemoryLoader;
    g_memoryFiles = this;
}

MEMORYFILES::~MEMORYFILES()
{
    VSK_ASSERT(g_memoryFiles == this && g_FileSystem == this, "memory files were removed out of order");
    g_FileSystem = m_previousSystem;
    RESOURCEPLUGINS.FILELOADER = m_previousLoader;
    g_memoryFiles = nullptr;
}

void MEMORYFILES::Put(const std::string& path, std::vector<uint8_t> bytes) { m_files[Key(path.c_str())] = std::move(bytes); }

const std::vector<uint8_t>* MEMORYFILES::Find(const char* path) const
{
    const auto it = m_files.find(Key(path));
    return it == m_files.end() ? nullptr : &it->second;
}

bool MEMORYFILES::FileExists(const char* path) { return Find(path) != nullptr; }

int MEMORYFILES::GetFileSize(const char* path)
{
    const std::vector<uint8_t>* f = Find(path);
    return f ? int(f->size()) : 0;
}

// Opens an installed file at its start; false when there is no such file.
bool MEMORYFILELOADER::Open(const char* path)
{
    m_path = path ? path : "";
    m_data = g_memoryFiles ? g_memoryFiles->Find(path) : nullptr;
    m_pos = 0;
    return m_data != nullptr;
}

// Reads up to count bytes from the current position.
int MEMORYFILELOADER::Read(void* buffer, int count)
{
    if (!m_data)
        return -1;
    const size_t n = std::min(size_t(std::max(count, 0)), m_data->size() - m_pos);
    if (n)
        std::memcpy(buffer, m_data->data() + m_pos, n);
    m_pos += n;
    return int(n);
}

int MEMORYFILELOADER::ReadItems(void* buffer, int itemSize, int itemCount)
{
    if (!m_data)
        return -1;
    if (itemSize <= 0 || itemCount <= 0)
        return 0;
    const size_t left = m_data->size() - m_pos;
    const size_t whole = std::min(size_t(itemCount), left / size_t(itemSize));
    // As with a stream, a partial item is consumed though not counted.
    const size_t bytes = std::min(left, size_t(itemSize) * size_t(itemCount));
    if (bytes)
        std::memcpy(buffer, m_data->data() + m_pos, bytes);
    m_pos += bytes;
    return int(whole);
}

// A private copy with two zero bytes after it, so the text reads as a C string.
const uint8_t* MEMORYFILELOADER::GetFileInBuffer()
{
    if (!m_data || m_data->empty())
        return nullptr;
    if (m_buffer.empty()) {
        m_buffer = *m_data;
        m_buffer.push_back(0);
        m_buffer.push_back(0);
    }
    return m_buffer.data();
}

// origin 0, 1, 2: from the start, the current position, or the end; positions outside the file
// are refused.
int MEMORYFILELOADER::Seek(int offset, int origin)
{
    if (!m_data)
        return -1;
    const long base = origin == 0 ? 0 : origin == 1 ? long(m_pos) : long(m_data->size());
    const long to = base + offset;
    if (to < 0 || to > long(m_data->size()))
        return -1;
    m_pos = size_t(to);
    return 0;
}

} // namespace vossik
