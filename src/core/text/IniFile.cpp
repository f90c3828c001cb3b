// Settings files in the INI style: one key read or written at a time, the whole file rewritten on
// each write.
#include "core/text/IniFile.h"

#include "core/base/ErrorLog.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace vossik {

namespace {
constexpr int kLineBuffer = 512;  // longer lines are read in pieces
// Written lines are cut to this length so they read back within one 512-byte piece.
constexpr size_t kMaxWrittenLine = 508;

// Control characters, space and every byte from 128 up count as blanks.
bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }

const char* SkipBlanks(const char* p)
{
    while (*p && IsBlank(*p))
        ++p;
    return p;
}

// ASCII case folding only: keys and sections are ASCII.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool IsHeader(const char* p) { return p[0] == '['; }

// A settings file that is not a regular file (a named pipe would hold the program at its open) is
// neither read nor written. Each name is reported once: the start reads several keys of one file.
FILE* OpenSettings(const char* fileName, FILEOPEN& outcome)
{
    FILE* f = OpenRegularFile(fileName, outcome);
    if (outcome == FILEOPEN::NOT_REGULAR) {
        static std::mutex lock;
        static std::set<std::string> reported;
        const std::lock_guard<std::mutex> guard(lock);
        if (reported.insert(fileName).second)
            ERRORLOG::LogError("%s> %s is not a regular file: it is neither read nor written, the defaults stand",
                               "IniFile", fileName);
    }
    return f;
}

// One line, or a piece of at most 511 bytes of a longer one, with its line end when read. The
// text after a NUL byte is dropped but the line end is kept, so a rewrite never joins lines.
bool ReadLine(FILE* f, char (&line)[kLineBuffer])
{
    int stored = 0, consumed = 0;
    bool nul = false;
    while (consumed < kLineBuffer - 1) {
        const int c = getc_unlocked(f);
        if (c == EOF)
            break;
        ++consumed;
        if (c == 0)
            nul = true;
        if (!nul || c == '\n')
            line[stored++] = char(c);
        if (c == '\n')
            break;
    }
    line[stored] = 0;
    return consumed > 0;
}

// "[name]" with the name of exactly the searched length, any case.
bool HeaderMatches(const char* p, const char* section)
{
    const size_t n = std::strlen(section);
    if (p[0] != '[' || strnlen(p + 1, n) < n)
        return false;
    return SameNoCase(p + 1, section, n) && p[1 + n] == ']';
}

// A key line's key (up to the first '=', else the first ':', blanks before it removed); the
// value starts after the separator. False for comments and lines without a separator.
bool SplitKeyLine(const char* p, size_t& keyLength, const char*& value)
{
    if (p[0] == ';' || p[0] == '#' || IsHeader(p))
        return false;
    const char* sep = std::strchr(p, '=');
    if (!sep)
        sep = std::strchr(p, ':');
    if (!sep)
        return false;
    const char* end = sep;
    while (end > p && IsBlank(end[-1]))
        --end;
    keyLength = size_t(end - p);
    value = sep + 1;
    return true;
}

// A key line for this key, any case; value points after its separator.
bool KeyMatches(const char* p, const char* key, const char*& value)
{
    size_t length = 0;
    return SplitKeyLine(p, length, value) && length == std::strlen(key) && SameNoCase(p, key, length);
}

// Inside a value, "" and \" stand for a quote character.
bool IsEscapedQuote(const char* p) { return (p[0] == '"' && p[1] == '"') || (p[0] == '\\' && p[1] == '"'); }

// The value after the separator: up to a ';' or '#' outside quotes, blanks trimmed on both
// sides, and surrounding quotes removed with their escaped quotes made plain.
std::string ExtractValue(const char* v)
{
    v = SkipBlanks(v);
    size_t end = 0;
    bool quoted = false;
    for (; v[end]; ++end) {
        if (IsEscapedQuote(v + end)) {
            ++end;
            continue;
        }
        if (v[end] == '"')
            quoted = !quoted;
        else if (!quoted && (v[end] == ';' || v[end] == '#'))
            break;
    }
    while (end > 0 && IsBlank(v[end - 1]))
        --end;
    std::string value(v, end);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string inner;
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            if (i + 2 < value.size() && IsEscapedQuote(value.c_str() + i))
                ++i;
            inner.push_back(value[i]);
        }
        value = inner;
    }
    return value;
}

// Looks for the key in the section from the file's current position.
// First the section's header (skipped when the section is empty: the keys before any header),
// then the key among the lines up to the next header.
bool FindValue(FILE* f, const char* section, const char* key, std::string& value)
{
    char line[kLineBuffer];
    if (section && section[0]) {
        bool found = false;
        while (!found && ReadLine(f, line))
            found = HeaderMatches(SkipBlanks(line), section);
        if (!found)
            return false;
    }
    while (ReadLine(f, line)) {
        const char* p = SkipBlanks(line);
        if (IsHeader(p))
            return false;
        const char* v = nullptr;
        if (KeyMatches(p, key, v)) {
            value = ExtractValue(v);
            return true;
        }
    }
    return false;
}

// The line that stores a key: the value is quoted (its quotes escaped as \") when it holds a
// quote, a comment character, or a trailing space that reading would otherwise trim.
std::string KeyLine(const char* key, const char* value)
{
    const size_t length = std::strlen(value);
    const bool quote = std::strpbrk(value, "\"#;") || (length > 0 && value[length - 1] == ' ');
    std::string line = std::string(key) + "=";
    if (quote) {
        line += '"';
        for (const char* c = value; *c; ++c) {
            if (*c == '"')
                line += '\\';
            line += *c;
        }
        line += '"';
    } else {
        line += value;
    }
    if (line.size() > kMaxWrittenLine)
        line.resize(kMaxWrittenLine);
    return line + "\n";
}

// A section header line.
std::string HeaderLine(const char* section)
{
    std::string line = std::string("[") + section + "]";
    if (line.size() > kMaxWrittenLine)
        line.resize(kMaxWrittenLine);
    return line + "\n";
}

// Writes the rewritten file: copied lines lose their indentation, and every section header
// but the first line gets one empty line before it; keys follow each other without one.
struct INIWRITER {
    FILE* out;
    bool wroteAny = false;
    bool lineOpen = false; // the last text written did not end its line (a last line without one)

    void Text(const std::string& text) { Text(text.c_str()); }
    void Text(const char* text)
    {
        if (!*text)
            return;
        std::fputs(text, out);
        wroteAny = true;
        lineOpen = text[std::strlen(text) - 1] != '\n';
    }
    // Ends a copied last line that had no line end, so the next line starts on its own.
    void EndLine()
    {
        if (lineOpen)
            Text("\n");
    }
    void Header(const char* line)
    {
        EndLine();
        if (wroteAny)
            std::fputs("\n", out);
        Text(line);
    }
    // A line as read, leading blanks already removed; empty lines are dropped.
    void Copy(const char* p)
    {
        if (!*p)
            return;
        if (IsHeader(p))
            Header(p);
        else
            Text(p);
    }
    void CopyRest(FILE* in)
    {
        char line[kLineBuffer];
        while (ReadLine(in, line))
            Copy(SkipBlanks(line));
    }
};

// Copies the settings into `out` with the change made.
// Copies the settings with one change, keeping every other line: with a key and a value the key
// is replaced (or added at the end of its section, or a new section is added at the end of the
// file); with a key and no value the key is removed; with no key the whole section is removed.
void Rewrite(FILE* in, FILE* out, const char* section, const char* key, const char* value)
{
    INIWRITER w{out};
    char line[kLineBuffer];
    const bool put = key && value;
    if (section[0]) {
        bool found = false;
        while (!found && ReadLine(in, line)) {
            const char* p = SkipBlanks(line);
            if (HeaderMatches(p, section)) {
                found = true;
                if (key)
                    w.Header(p);
            } else {
                w.Copy(p);
            }
        }
        if (!found) {
            if (put) {
                w.Header(HeaderLine(section).c_str());
                w.Text(KeyLine(key, value));
            }
            return;
        }
    }
    while (ReadLine(in, line)) {
        const char* p = SkipBlanks(line);
        const char* v = nullptr;
        if (key && KeyMatches(p, key, v)) {
            if (value)
                w.Text(KeyLine(key, value));
            w.CopyRest(in);
            return;
        }
        if (IsHeader(p)) {
            if (put) {
                w.EndLine();
                w.Text(KeyLine(key, value));
                w.Header(p);
            } else {
                w.Header(p);
            }
            w.CopyRest(in);
            return;
        }
        if (key)
            w.Copy(p);
    }
    if (put) {
        w.EndLine();
        w.Text(KeyLine(key, value));
    }
}

// True only when every write and the close succeeded.
bool CloseWritten(FILE* out)
{
    const bool failed = std::ferror(out) != 0;
    return std::fclose(out) == 0 && !failed;
}

// Removes a file a failed write left, errno kept for the caller: it tells the failure's cause.
void RemoveKeepingCause(const char* path)
{
    const int error = errno;
    std::remove(path);
    errno = error;
}
} // namespace

int IniGetString(const char* fileName, const char* key, char* buffer, const char* section, int bufferSize)
{
    if (!buffer || !key || bufferSize <= 0)
        return 0;
    buffer[0] = 0;
    if (!fileName)
        return 0;
    FILEOPEN outcome = FILEOPEN::MISSING;
    FILE* f = OpenSettings(fileName, outcome);
    if (!f)
        return 0;
    std::string value;
    if (FindValue(f, section, key, value)) {
        const size_t n = value.size() < size_t(bufferSize - 1) ? value.size() : size_t(bufferSize - 1);
        std::memcpy(buffer, value.data(), n);
        buffer[n] = 0;
    }
    std::fclose(f);
    return int(std::strlen(buffer));
}

int IniPutString(const char* section, const char* key, const char* value, const char* fileName)
{
    if (!fileName)
        return 0;
    if (!section)
        section = "";
    FILEOPEN outcome = FILEOPEN::MISSING;
    FILE* in = OpenSettings(fileName, outcome);
    if (outcome == FILEOPEN::NOT_REGULAR) {
        errno = EINVAL;
        return 0;
    }
    // Settings that are there but cannot be read are not replaced by the one key.
    if (outcome == FILEOPEN::FAILED)
        return 0;
    if (!in) {
        if (!key || !value)
            return 1;
        FILE* out = std::fopen(fileName, "w");
        if (!out)
            return 0;
        if (section[0])
            std::fputs(HeaderLine(section).c_str(), out);
        std::fputs(KeyLine(key, value).c_str(), out);
        if (CloseWritten(out))
            return 1;
        RemoveKeepingCause(fileName); // no file is better than a cut one
        return 0;
    }
    if (key && value) {
        std::string current;
        if (FindValue(in, section, key, current) && current == value) {
            std::fclose(in);
            return 1;
        }
        std::rewind(in);
    }
    // A name of its own (never the settings file itself); it replaces the settings in one
    // rename, so a failure at any point leaves them as they were.
    const std::string temporary = std::string(fileName) + ".tmp~";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) {
        const int error = errno;
        std::fclose(in);
        errno = error;
        return 0;
    }
    Rewrite(in, out, section, key, value);
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (!CloseWritten(out) || readFailed || std::rename(temporary.c_str(), fileName) != 0) {
        RemoveKeepingCause(temporary.c_str());
        return 0;
    }
    return 1;
}

// The digits come from the remainders' magnitudes, so the most negative int prints right too.
char* IniLongToText(char* buffer, int32_t number)
{
    char digits[12];
    int n = 0;
    int32_t rest = number;
    do {
        const int digit = rest % 10;
        digits[n++] = char('0' + (digit < 0 ? -digit : digit));
        rest /= 10;
    } while (rest != 0);
    if (number < 0)
        digits[n++] = '-';
    for (int i = 0; i < n; ++i)
        buffer[i] = digits[n - 1 - i];
    buffer[n] = 0;
    return buffer;
}

} // namespace vossik
