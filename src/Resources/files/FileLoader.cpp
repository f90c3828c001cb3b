// One open data file, used by one thread at a time. The default reads plain files below the
// program's folder; the pack-file layer replaces it through RESOURCEPLUGINS.FILELOADER.
#include "Resources/files/FileLoader.h"

#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "platform/SystemInfo.h"

#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik {

// The default plugins: plain files for loading, and no sound decoder (asking for one is logged).
RESOURCEPLUGINSLOTS::RESOURCEPLUGINSLOTS()
    : FILELOADER([]() -> class FILELOADER* { return new class FILELOADER(); }), SOUNDPCM([]() -> class SOUNDPCM* {
          ERRORLOG::LogError("No default plugin for %s", "SOUNDPCM");
          return nullptr;
      })
{
}

RESOURCEPLUGINSLOTS RESOURCEPLUGINS;

void FileLoadFatal(const char* path)
{
    static std::mutex fatal;
    fatal.lock(); // never left: a second caller waits until the process is gone
    ERRORLOG::LogError("FILELOADER could not load %s", path ? path : "");
    ShowFatalMessageBox(kWindowTitle, "The game couldn't load a content file. The game will now exit.");
    ::_exit(EXIT_CONTENT);
}

const uint8_t* ScanLine(const uint8_t* pos, char* buffer, int capacity, bool& lineEmpty)
{
    const uint8_t* end = pos;
    while (*end != 0 && *end != '\n' && *end != '\r')
        ++end;
    size_t length = size_t(end - pos);
    if (length > size_t(capacity - 1)) {
        ERRORLOG::LogError("Only partial buffer will be sotred, please make the read buffer bigger, now it's %d and we "
                           "need %d",
                           capacity, int(length));
        length = size_t(capacity - 1);
    }
    std::memcpy(buffer, pos, length);
    buffer[length] = 0;
    lineEmpty = (end == pos);
    if (*end == 0)
        return nullptr;
    if (*end == '\r' && end[1] == '\n')
        return end + 2;
    return end + 1;
}

FILELOADER::~FILELOADER() { FILELOADER::Close(); }

bool FILELOADER::Open(const char* path)
{
    FILELOADER::Close();
    if (!ResolvePlainFilePath(path, m_path))
        FileLoadFatal(m_path.c_str());
    m_file = std::fopen(m_path.c_str(), "rb");
    if (!m_file)
        FileLoadFatal(m_path.c_str());
    return true;
}

// Closes the file and drops any whole-file buffer.
void FILELOADER::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_readPos = nullptr;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

// Reads up to count bytes from the current position; -1 when no file is open.
int FILELOADER::Read(void* buffer, int count)
{
    if (!m_file)
        return -1;
    if (count <= 0)
        return 0;
    return int(std::fread(buffer, 1, size_t(count), m_file));
}

int FILELOADER::ReadItems(void* buffer, int itemSize, int itemCount)
{
    if (!m_file)
        return -1;
    if (itemSize <= 0 || itemCount <= 0)
        return 0;
    const size_t bytes = std::fread(buffer, 1, size_t(itemSize) * size_t(itemCount), m_file);
    return int(bytes / size_t(itemSize));
}

bool FILELOADER::IsEOF() { return !m_file || std::feof(m_file) != 0; }

char* FILELOADER::ReadLine(char* buffer, int capacity)
{
    if (!m_file || !buffer || capacity < 1)
        return nullptr;
    const uint8_t* pos = GetFileInBuffer();
    if (!pos) {
        buffer[0] = 0;
        return nullptr;
    }
    bool lineEmpty = false;
    m_readPos = ScanLine(pos, buffer, capacity, lineEmpty);
    return (!m_readPos && lineEmpty) ? nullptr : buffer;
}

int64_t FILELOADER::GetModificationTime()
{
    struct stat st;
    if (!m_file || ::fstat(::fileno(m_file), &st) != 0)
        return 0;
    return int64_t(st.st_mtime);
}

const uint8_t* FILELOADER::GetFileInBuffer()
{
    if (!m_file)
        return nullptr;
    if (!m_buffer.empty())
        return m_readPos;
    const int size = GetSize();
    if (size <= 0)
        return nullptr;
    m_buffer.assign(size_t(size) + 2, 0);
    const long here = std::ftell(m_file);
    std::fseek(m_file, 0, SEEK_SET);
    const size_t got = std::fread(m_buffer.data(), 1, size_t(size), m_file);
    std::fseek(m_file, here, SEEK_SET);
    if (got != size_t(size)) {
        ERRORLOG::LogError("%s> short read of %s", "FILELOADER::GetFileInBuffer", m_path.c_str());
        m_buffer.clear();
        return nullptr;
    }
    m_readPos = m_buffer.data();
    return m_readPos;
}

bool FILELOADER::CopyFileToBuffer(void* buffer, int capacity)
{
    const int size = GetSize();
    if (size < 1 || capacity < size || !buffer)
        return false;
    // Once read whole, the copy comes from the buffer's start whatever the line reader did.
    if (!m_buffer.empty()) {
        std::memcpy(buffer, m_buffer.data(), size_t(size));
        return true;
    }
    return std::fread(buffer, 1, size_t(size), m_file) == size_t(size);
}

// The file size, capped to the int range; 0 without a file.
int FILELOADER::GetSize()
{
    struct stat st;
    if (!m_file || ::fstat(::fileno(m_file), &st) != 0 || st.st_size <= 0)
        return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : int(st.st_size);
}

int FILELOADER::Tell()
{
    if (!m_file)
        return -1;
    return int(std::ftell(m_file));
}

int FILELOADER::Seek(int offset, int origin)
{
    if (!m_file)
        return -1;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2)
        return -1;
    return std::fseek(m_file, offset, whence[origin]) == 0 ? 0 : -1;
}

} // namespace vossik
