/*
 * Reads a whole plain file into memory: Open resolves the path and takes the handle,
 * GetFileInBuffer fills a buffer on first use, and Close drops both.
 */
#include "Resources/FileLoader.h"

#include "Resources/DataPath.h"
#include "core/App.h"
#include "core/ErrorLog.h"
#include "platform/SystemInfo.h"

#include <cstdlib>

namespace vossik {

// The member has the same name as its type, so "class" is needed here to reach the type.
RESOURCEPLUGINSLOTS::RESOURCEPLUGINSLOTS() : FILELOADER([]() -> class FILELOADER* { return new class FILELOADER(); }) {}

RESOURCEPLUGINSLOTS RESOURCEPLUGINS;

bool ResolvePlainFilePath(const char* path, std::string& out)
{
    out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    // An empty path stays empty, and one that starts with a slash is not placed below the game
    // folder.
    if (!out.empty() && out[0] != '/')
        out = g_Shell.gameFolder + out;
    if (out.size() > kMaxDataPath)
        out.resize(kMaxDataPath);
    return ResolvePathDots(out);
}

void FileLoadFatal(const char* path)
{
    ERRORLOG::LogError("%s> could not open file %s", "FileLoadFatal", path);
    ShowFatalMessageBox(kWindowTitle, "The game couldn't load a content file. The game will now exit.");
    std::exit(EXIT_CONTENT);
}

FILELOADER::~FILELOADER() { Close(); }

bool FILELOADER::Open(const char* path)
{
    // Without this a second Open would leak the old handle, and GetFileInBuffer would return the
    // previous file's bytes.
    Close();
    ResolvePlainFilePath(path, m_path);
    m_file = std::fopen(m_path.c_str(), "rb");
    if (!m_file)
        FileLoadFatal(m_path.c_str());
    return true;
}

void FILELOADER::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

int FILELOADER::GetSize()
{
    if (!m_file)
        return 0;
    // Measuring moves the file position, so it is kept here and put back afterwards.
    const long here = std::ftell(m_file);
    std::fseek(m_file, 0, SEEK_END);
    const long size = std::ftell(m_file);
    std::fseek(m_file, here, SEEK_SET);
    return size > 0 ? int(size) : 0;
}

const uint8_t* FILELOADER::GetFileInBuffer()
{
    if (!m_buffer.empty())
        return m_buffer.data();
    const int size = GetSize();
    if (size <= 0)
        return nullptr;
    m_buffer.assign(size_t(size) + 2, 0);
    std::fseek(m_file, 0, SEEK_SET);
    const size_t got = std::fread(m_buffer.data(), 1, size_t(size), m_file);
    if (got != size_t(size)) {
        ERRORLOG::LogError("%s> short read of %s", "FILELOADER::GetFileInBuffer", m_path.c_str());
        // Emptied so that the next call reads again instead of returning the partial bytes as a
        // finished buffer.
        m_buffer.clear();
        return nullptr;
    }
    return m_buffer.data();
}

} // namespace vossik
