// Playlists (M3U, PLS, ASX, WPL, B4S and plain lists of names) become playlist tags; the
// sound itself has no data. Lines and tags are read a byte at a time through the file's
// buffer, and every piece of text is bounded: a line or tag past its bound is an error,
// never a longer copy.
#include "audio/codec/Codec.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace SONO {

namespace {

constexpr int kTagPlaylist = 8;
constexpr int kDataInt = 1;
constexpr int kDataString = 3;
constexpr size_t kMaxLine = 512;
constexpr size_t kMaxQuoted = 510;

// True when s begins with prefix, case ignored.
bool startsNoCase(const std::string& s, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// A copy in upper case.
std::string upper(std::string s)
{
    for (char& ch : s)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// True when s ends with suffix, case mattering.
bool endsWith(const char* s, const char* suffix)
{
    size_t a = std::strlen(s), b = std::strlen(suffix);
    return a >= b && std::strcmp(s + a - b, suffix) == 0;
}

// Reads the playlist a byte at a time and adds what it finds as tags of the codec.
class Reader {
public:
    explicit Reader(Codec* c) : codec_(c), file_(c->file) {}

    // One byte, or -1 at the end of the file.
    int get()
    {
        uint8_t b = 0;
        uint32_t n = 0;
        file_->read(&b, 1, 1, &n);
        return n ? b : -1;
    }
    // Steps the file back over bytes just read.
    void back(int bytes) { file_->seek(-bytes, File::SEEK_FROM_CURRENT); }

    static bool white(int ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

    // Skips white space; the first other byte stays unread. False at the end of the file.
    bool skipWhite()
    {
        int ch;
        while ((ch = get()) >= 0 && white(ch)) {
        }
        if (ch < 0)
            return false;
        back(1);
        return true;
    }

    // A line ends at LF, or at a CR not followed by LF. Neither is kept.
    Result line(std::string* out)
    {
        out->clear();
        for (;;) {
            int ch = get();
            if (ch < 0 || ch == '\n')
                return RESULT_OK;
            if (ch == '\r') {
                int next = get();
                if (next == '\n' || next < 0)
                    return RESULT_OK;
                back(1);
                return RESULT_OK;
            }
            if (out->size() >= kMaxLine - 1)
                return ERR_FORMAT;
            out->push_back(char(ch));
        }
    }

    // Text up to the stop byte (consumed, not kept), within one line's bound.
    Result until(char stop, std::string* out)
    {
        out->clear();
        for (;;) {
            int ch = get();
            if (ch < 0)
                return ERR_FILE_EOF;
            if (ch == stop)
                return RESULT_OK;
            if (out->size() >= kMaxLine - 1)
                return ERR_FORMAT;
            out->push_back(char(ch));
        }
    }

    // <tag text>content, then a closing tag is skipped or the next "<" is left unread.
    // ERR_FILE_EOF when no tag is left.
    Result tag(std::string* text, std::string* content)
    {
        content->clear();
        if (!skipWhite())
            return ERR_FILE_EOF;
        std::string skipped;
        // Anything before the "<" is skipped, however long.
        Result r = until('<', &skipped);
        if (r == ERR_FORMAT)
            r = skipToAfter('<');
        if (r != RESULT_OK)
            return r;
        // The tag's text, then its content up to the next "<".
        r = until('>', text);
        if (r != RESULT_OK)
            return r;
        if (!skipWhite())
            return RESULT_OK;
        r = until('<', content);
        if (r == ERR_FILE_EOF)
            return RESULT_OK;
        if (r != RESULT_OK)
            return r;
        // Trailing white space is not part of the content.
        while (!content->empty() && white(static_cast<unsigned char>(content->back())))
            content->pop_back();
        int ch = get();
        if (ch == '/') {
            std::string closing;
            return until('>', &closing) == ERR_FORMAT ? ERR_FORMAT : RESULT_OK;
        }
        back(ch < 0 ? 1 : 2);
        return RESULT_OK;
    }

    // Drops bytes up to and including the stop byte.
    Result skipToAfter(char stop)
    {
        for (;;) {
            int ch = get();
            if (ch < 0)
                return ERR_FILE_EOF;
            if (ch == stop)
                return RESULT_OK;
        }
    }

    // A tag holding the text; M3U file lines are stored without their terminator.
    Result add(const char* name, const std::string& value, bool withTerminator = true)
    {
        return codec_->addMetadata(kTagPlaylist, name, value.c_str(), uint32_t(value.size() + (withTerminator ? 1 : 0)),
                                   kDataString, false);
    }
    // A tag holding the value as a 32-bit integer.
    Result addInt(const char* name, const std::string& value)
    {
        int32_t v = int32_t(std::strtol(value.c_str(), nullptr, 10));
        return codec_->addMetadata(kTagPlaylist, name, &v, 4, kDataInt, false);
    }

private:
    Codec* codec_;
    File* file_;
};

// The text between the first two double quotes of a tag.
std::string quoted(const std::string& tag)
{
    size_t a = tag.find('"');
    if (a == std::string::npos)
        return {};
    size_t b = tag.find('"', a + 1);
    std::string v = tag.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    return v.substr(0, kMaxQuoted);
}

// Reads the first line; ERR_FORMAT unless it starts with prefix.
Result firstLineStarts(Reader& in, std::string& text, const char* prefix)
{
    Result r = in.line(&text);
    if (r != RESULT_OK)
        return r;
    return startsNoCase(text, prefix) ? RESULT_OK : ERR_FORMAT;
}

// Extended M3U: the header line, then pairs of info and file lines.
Result readM3U(Reader& in)
{
    std::string text;
    Result r = firstLineStarts(in, text, "#EXTM3U");
    if (r != RESULT_OK)
        return r;
    // Each entry: "#EXTINF:" length "," title, then the file's line.
    while (in.skipWhite()) {
        if ((r = in.until(':', &text)) != RESULT_OK)
            return r == ERR_FILE_EOF ? ERR_FORMAT : r;
        if (!startsNoCase(text, "#EXTINF"))
            return ERR_FORMAT;
        if ((r = in.until(',', &text)) != RESULT_OK)
            return r == ERR_FILE_EOF ? ERR_FORMAT : r;
        if ((r = in.addInt("LENGTH", text)) != RESULT_OK)
            return r;
        if ((r = in.line(&text)) != RESULT_OK || (r = in.add("TITLE", text)) != RESULT_OK)
            return r;
        if (!in.skipWhite())
            return RESULT_OK;
        if ((r = in.line(&text)) != RESULT_OK || (r = in.add("FILE", text, false)) != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// PLS: an INI-like list after the [playlist] line.
Result readPLS(Reader& in)
{
    std::string text;
    Result r = firstLineStarts(in, text, "[playlist]");
    if (r != RESULT_OK)
        return r;
    // key=value lines; lines without "=" are skipped.
    while (in.skipWhite()) {
        if ((r = in.line(&text)) != RESULT_OK)
            return r;
        size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        // Only File, Title and Length keys are kept (numbered as File1, File2 ...).
        std::string key = text.substr(0, eq), value = text.substr(eq + 1);
        if (startsNoCase(key, "File"))
            r = in.add("FILE", value);
        else if (startsNoCase(key, "Title"))
            r = in.add("TITLE", value);
        else if (startsNoCase(key, "Length"))
            r = in.addInt("LENGTH", value);
        if (r != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// ASX: XML-like tags after the ASX VERSION header.
Result readASX(Reader& in)
{
    std::string tag, content;
    Result r = in.tag(&tag, &content);
    if (r != RESULT_OK || !startsNoCase(tag, "ASX VERSION"))
        return r == RESULT_OK || r == ERR_FILE_EOF ? ERR_FORMAT : r;
    struct Named {
        const char* prefix;
        const char* name;
    };
    // Tags whose value is their quoted attribute, and the tag name each becomes.
    const Named named[] = {{"REF HREF", "FILE"},       {"MOREINFO HREF", "MOREINFO"}, {"DURATION VALUE", "DURATION"},
                           {"LOGO HREF", "LOGO"},      {"BANNER HREF", "BANNER"}};
    while ((r = in.tag(&tag, &content)) == RESULT_OK) {
        // ENTRY starts an entry; tags with text keep it; reference tags give their quoted value.
        std::string name = upper(tag);
        if (name == "ENTRY") {
            r = in.add("ENTRY", std::string());
        } else if (!content.empty()) {
            r = in.add(name.c_str(), content);
        } else {
            for (const Named& n : named)
                if (startsNoCase(name, n.prefix)) {
                    r = in.add(n.name, quoted(tag));
                    break;
                }
        }
        if (r != RESULT_OK)
            return r;
    }
    return r == ERR_FILE_EOF ? RESULT_OK : r;
}

// Checks that the first tag starts with header, then reads on to the first tag that starts
// with start. A missing header is ERR_FORMAT; else the result of the last tag read.
Result skipToTag(Reader& in, std::string& tag, std::string& content, const char* header, const char* start)
{
    Result r = in.tag(&tag, &content);
    if (r != RESULT_OK || !startsNoCase(tag, header))
        return r == RESULT_OK || r == ERR_FILE_EOF ? ERR_FORMAT : r;
    // Tags are read and dropped until the one asked for.
    while ((r = in.tag(&tag, &content)) == RESULT_OK && !startsNoCase(tag, start)) {
    }
    return r;
}

// WPL: the entries after the "seq" tag.
Result readWPL(Reader& in)
{
    std::string tag, content;
    Result r = skipToTag(in, tag, content, "?WPL VERSION", "seq");
    while (r == RESULT_OK && (r = in.tag(&tag, &content)) == RESULT_OK) {
        // Tags with text become tags of their name; media tags give their source.
        if (!content.empty())
            r = in.add(upper(tag).c_str(), content);
        else if (startsNoCase(tag, "MEDIA SR"))
            r = in.add("FILE", quoted(tag));
    }
    return r == ERR_FILE_EOF ? RESULT_OK : r;
}

// B4S: the XML playlist, from its first entry on.
Result readB4S(Reader& in)
{
    std::string tag, content;
    Result r = skipToTag(in, tag, content, "?XML VERSION", "ENTRY PLAYSTRING");
    if (r != RESULT_OK)
        return r == ERR_FILE_EOF ? ERR_FORMAT : r;
    // The ENTRY PLAYSTRING tag already read is the first to handle.
    for (bool first = true; r == RESULT_OK; first = false) {
        if (!first && (r = in.tag(&tag, &content)) != RESULT_OK)
            break;
        std::string name = upper(tag);
        if (!content.empty()) {
            r = in.add(name.c_str(), content);
        } else if (startsNoCase(name, "ENTRY PLAYSTRING=")) {
            // An entry's play string is its file name, without a "file:" prefix.
            std::string v = quoted(tag);
            if (startsNoCase(v, "FILE:"))
                v = v.substr(5);
            r = in.add("FILE", v);
        } else if (name == "NAME" || name == "LENGTH") {
            r = in.add(name.c_str(), quoted(tag));
        }
    }
    return r == ERR_FILE_EOF ? RESULT_OK : r;
}

// A plain list: one name a line.
Result readPlain(Reader& in)
{
    std::string text;
    while (in.skipWhite()) {
        Result r = in.line(&text);
        if (r != RESULT_OK)
            return r;
        // Comment and section lines are skipped.
        if (text[0] == '#' || text[0] == '[')
            continue;
        if ((r = in.add("FILE", text)) != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// Opens a playlist: finds its kind, reads its entries as tags, and gives a sound with no data.
Result playlistOpen(CodecState* s, uint32_t, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    Result r = c->openStart(SOUND_TYPE_PLAYLIST);
    if (r != RESULT_OK)
        return r;
    Reader in(c);
    if (!in.skipWhite())
        return ERR_FORMAT;
    // The signature is looked for after any leading white space.
    uint32_t start = 0;
    c->file->tell(&start);
    char head[13] = {};
    uint32_t got = 0;
    r = c->file->read(head, 1, 12, &got);
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    std::string sig(head, got);
    // The reader by the signature in the first 12 bytes; a plain list only by the file's extension.
    Result (*reader)(Reader&) = nullptr;
    if (startsNoCase(sig, "#EXTM3U"))
        reader = readM3U;
    else if (startsNoCase(sig, "[PLAYLIST]"))
        reader = readPLS;
    else if (startsNoCase(sig, "<ASX VERSION"))
        reader = readASX;
    else if (startsNoCase(sig, "<?WPL VERSIO")) // the 12 bytes read
        reader = readWPL;
    else if (startsNoCase(sig, "<?XML VERSIO"))
        reader = readB4S;
    else {
        const char* name = nullptr;
        c->file->getName(&name);
        // Extended M3U lines without their header are a broken M3U, not a plain list.
        bool brokenM3U = startsNoCase(sig, "#EXT");
        if (!brokenM3U && name && (endsWith(name, ".pls") || endsWith(name, ".m3u") || endsWith(name, ".asx") || endsWith(name, ".wax")))
            reader = readPlain;
    }
    if (!reader)
        return ERR_FORMAT;
    // The chosen reader starts again at the first byte after the white space.
    c->file->seek(start);
    r = reader(in);
    if (r != RESULT_OK)
        return r;
    // No sound data: one empty wave format.
    CodecWaveFormat* wf = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat)));
    if (!wf)
        return ERR_MEMORY;
    c->ownedWaveFormat = wf;
    s->waveFormat = wf;
    return RESULT_OK;
}

// A playlist has nothing to read, seek or close.
Result nothing(CodecState*) { return RESULT_OK; }
Result readNothing(CodecState*, void*, uint32_t, uint32_t* read)
{
    *read = 0;
    return RESULT_OK;
}
Result seekNothing(CodecState*, int, uint32_t, uint32_t) { return RESULT_OK; }

} // namespace

const CodecDescription* codecDescriptionPlaylist()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO Playlist Reader Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = playlistOpen;
        w.close = nothing;
        w.read = readNothing;
        w.setPosition = seekNothing;
        w.soundType = SOUND_TYPE_PLAYLIST;
        return w;
    }();
    return &d;
}

} // namespace SONO
