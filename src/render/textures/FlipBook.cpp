// Reads the control file of a flip-book texture: its frame rate, options and frame files.
#include "render/textures/FlipBook.h"

#include "core/base/ErrorLog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vossik {

namespace {

// One line without its end ("\n", "\r\n" or the end of the data), cut to 255 characters.
class LINEREADER {
public:
    LINEREADER(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Next(std::string& line)
    {
        if (m_pos >= m_size)
            return false;
        size_t end = m_pos;
        while (end < m_size && m_data[end] != '\n')
            ++end;
        size_t length = end - m_pos;
        if (length && m_data[m_pos + length - 1] == '\r')
            --length;
        line.assign(reinterpret_cast<const char*>(m_data + m_pos), std::min(length, kFlipBookLine - 1));
        // An embedded zero ends the line as it would a C string.
        line.resize(std::strlen(line.c_str()));
        m_pos = end + 1;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

bool IsBlank(const std::string& s)
{
    for (char c : s)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

// "<key>" then optional blanks and a number; the rest of the line is ignored.
template <class T>
bool ReadField(const std::string& line, const char* key, T& value)
{
    const size_t keyLength = std::strlen(key);
    if (line.compare(0, keyLength, key) != 0)
        return false;
    const char* p = line.c_str() + keyLength;
    const char* end = line.c_str() + line.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return std::from_chars(p, end, value).ec == std::errc();
}

} // namespace

bool ReadFlipBookControl(const uint8_t* data, size_t size, const char* operation, const char* file,
                         FLIPBOOKCONTROL& out)
{
    out = FLIPBOOKCONTROL();
    LINEREADER reader(data, size);
    std::string line;
    if (!reader.Next(line)) {
        ERRORLOG::LogError("%s> Could not read line for framerate", operation);
        return false;
    }
    float fps = 0;
    if (!ReadField(line, "FPS:", fps) || !std::isfinite(fps) || fps < 0) {
        ERRORLOG::LogError("%s> Frame rate field not found on:%s", operation, file);
        return false;
    }
    if (!reader.Next(line)) {
        ERRORLOG::LogError("%s> Could not read line for animation options", operation);
        return false;
    }
    int32_t options = 0;
    if (!ReadField(line, "OPTIONS:", options)) {
        ERRORLOG::LogError("%s> Options field not found on:%s", operation, file);
        return false;
    }
    out.fps = fps;
    out.options = options;
    while (reader.Next(line))
        if (!IsBlank(line))
            out.frames.push_back(line);
    return true;
}

} // namespace vossik
