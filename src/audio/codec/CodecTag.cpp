// Tag reader: offered every file first, it plays nothing. It reads ID3v1 and ID3v2 tags
// at either end of the file and the text of an ASF header into its tag list, moves the
// file's start past the tags at the front, and answers "not this format" so that the
// next codec opens the audio (the loader hands it these tags).
//
// Sizes from the file are distrusted: ASF objects are read whole into a bounded buffer and
// parsed within it, and a walk whose object size cannot advance it ends.
#include "audio/codec/Codec.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace SONO {

namespace {

constexpr uint32_t kModeIgnoreTags = 0x2000000;
constexpr int kTagID3v1 = 1;
constexpr int kTagID3v2 = 2;
constexpr int kTagASF = 6;
constexpr int kDataRaw = 0;
constexpr int kDataInt = 1;
constexpr int kDataString = 3;
constexpr int kDataUtf16 = 4;
constexpr int kDataUtf8 = 6;
constexpr uint32_t kMaxFrame = 0xFFFFF;
constexpr uint32_t kMaxAsfObject = 1u << 20; // a header object larger than this is passed over
constexpr uint32_t kMaxAsfName = 4096;

const uint8_t kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kAsfContent[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kAsfExtended[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                  0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }
uint32_t syncsafe(const uint8_t* p) { return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F); }

// A file that ends inside a record is a bad file here.
Result readExact(File* f, void* buffer, uint32_t n)
{
    const Result r = f->readExact(buffer, n);
    return r == ERR_FILE_EOF ? ERR_FILE_BAD : r;
}

// A fixed-width field up to its first zero byte.
Result addField(Codec* c, const char* name, const uint8_t* field, uint32_t width)
{
    uint32_t n = 0;
    while (n < width && field[n])
        ++n;
    if (!n)
        return RESULT_OK;
    return c->addMetadata(kTagID3v1, name, field, n, kDataString, false);
}

// A number stored as its decimal text.
Result addNumber(Codec* c, int type, const char* name, unsigned value)
{
    char text[16];
    int n = std::snprintf(text, sizeof text, "%u", value);
    return c->addMetadata(type, name, text, uint32_t(n), kDataString, false);
}

// The 125 bytes after "TAG".
Result readID3v1(Codec* c)
{
    uint8_t t[125];
    Result r = readExact(c->file, t, sizeof t);
    if (r != RESULT_OK)
        return r;
    const uint8_t* comment = t + 94;
    // ID3v1.1 keeps the track number in the comment's last byte, after a zero.
    bool hasTrack = comment[28] == 0 && comment[29] != 0;
    if ((r = addField(c, "TITLE", t, 30)) != RESULT_OK || (r = addField(c, "ARTIST", t + 30, 30)) != RESULT_OK ||
        (r = addField(c, "ALBUM", t + 60, 30)) != RESULT_OK || (r = addField(c, "YEAR", t + 90, 4)) != RESULT_OK ||
        (r = addField(c, "COMMENT", comment, hasTrack ? 28 : 30)) != RESULT_OK)
        return r;
    if (hasTrack && (r = addNumber(c, kTagID3v1, "TRACK", comment[29])) != RESULT_OK)
        return r;
    return addNumber(c, kTagID3v1, "GENRE", t[124]);
}

// True when every byte of a frame id is printable ASCII (or padding).
bool printableId(const uint8_t* id, int n)
{
    for (int i = 0; i < n; ++i)
        if (id[i] != 0 && (id[i] < 32 || id[i] > 127))
            return false;
    return true;
}

// One frame whose header was read; the file stands at its data.
Result readID3v2Frame(Codec* c, const char* id, uint32_t size)
{
    // Two zero bytes behind the data terminate any text kind.
    uint8_t* data = static_cast<uint8_t*>(SONO_CALLOC(size + 2));
    if (!data)
        return ERR_MEMORY;
    Result r = readExact(c->file, data, size);
    if (r != RESULT_OK) {
        SONO_FREE(data);
        return r;
    }
    if (id[0] == 'T') {
        static const int kTextTypes[4] = {kDataString, kDataUtf16, kDataUtf16 + 1, kDataUtf8};
        int type = data[0] < 4 ? kTextTypes[data[0]] : kDataString;
        uint32_t n = size - 1;
        if (type == kDataUtf8) // the list terminates only the 8-bit string kind itself
            ++n;
        r = c->addMetadata(kTagID3v2, id, data + 1, n, type, false);
    } else {
        r = c->addMetadata(kTagID3v2, id, data, size, kDataRaw, false);
    }
    SONO_FREE(data);
    return r;
}

// The file stands just after "ID3" at tagStart.
Result readID3v2(Codec* c, uint32_t tagStart)
{
    File* f = c->file;
    uint8_t h[7];
    Result r = readExact(f, h, sizeof h);
    if (r != RESULT_OK)
        return r;
    int version = h[0];
    uint32_t size = syncsafe(h + 3);
    uint64_t tagEnd = uint64_t(tagStart) + 10 + size + ((h[2] & 0x10) ? 10 : 0);
    int idLength = version >= 3 ? 4 : 3;
    uint32_t headerLength = version >= 3 ? 10 : 6;
    uint64_t count = 10;
    while (count < size) {
        uint8_t fh[10];
        if (readExact(f, fh, headerLength) != RESULT_OK)
            break;
        uint32_t frameSize = version >= 3 ? (version >= 4 ? syncsafe(fh + 4) : uint32_t(fh[4]) << 24 | uint32_t(fh[5]) << 16 | uint32_t(fh[6]) << 8 | fh[7])
                                          : uint32_t(fh[3]) << 16 | uint32_t(fh[4]) << 8 | fh[5];
        char id[5] = {};
        std::memcpy(id, fh, size_t(idLength));
        if (printableId(fh, idLength) && frameSize >= 1 && frameSize <= kMaxFrame) {
            r = readID3v2Frame(c, id, frameSize);
            if (r == ERR_MEMORY)
                break;
            if (r != RESULT_OK) { // a short frame ends the tag quietly
                r = RESULT_OK;
                break;
            }
        } else if (f->seek(int64_t(frameSize), File::SEEK_FROM_CURRENT) != RESULT_OK) {
            break;
        }
        count += uint64_t(frameSize) + headerLength;
    }
    f->seek(int64_t(tagEnd > 0xFFFFFFFFu ? 0xFFFFFFFFu : tagEnd));
    return r;
}

// UTF-16LE text as bytes: narrowed to 8 bits when every unit is plain ASCII.
Result addUtf16(Codec* c, const char* name, const uint8_t* text, uint32_t bytes)
{
    bytes &= ~1u;
    while (bytes >= 2 && le16(text + bytes - 2) == 0)
        bytes -= 2;
    if (!bytes)
        return RESULT_OK;
    char narrow[kMaxAsfName / 2 + 1];
    bool ascii = bytes / 2 < sizeof narrow;
    for (uint32_t i = 0; ascii && i < bytes / 2; ++i) {
        uint32_t u = le16(text + 2 * i);
        ascii = u > 0 && u < 0x80;
        narrow[i] = char(u);
    }
    if (ascii)
        return c->addMetadata(kTagASF, name, narrow, bytes / 2, kDataString, false);
    return c->addMetadata(kTagASF, name, text, bytes, kDataUtf16, false);
}

// A UTF-16 name as ASCII; false when it is empty.
bool narrowName(const uint8_t* text, uint32_t bytes, char* out, size_t outSize)
{
    size_t n = 0;
    // UTF-16 to ASCII, up to the terminator; other characters become '?'.
    for (uint32_t i = 0; i + 1 < bytes && n + 1 < outSize; i += 2) {
        uint32_t u = le16(text + i);
        if (!u)
            break;
        out[n++] = u < 0x80 ? char(u) : '?';
    }
    out[n] = 0;
    return n > 0;
}

// The content description: title, author, copyright, description and rating.
Result readAsfContent(Codec* c, const uint8_t* body, uint32_t size)
{
    static const char* const kNames[5] = {"TITLE", "AUTHOR", "COPYRIGHT", "DESCRIPTION", "RATING"};
    if (size < 10)
        return RESULT_OK;
    // Five 16-bit lengths, then the five texts in that order.
    uint32_t at = 10;
    for (int i = 0; i < 5; ++i) {
        uint32_t length = le16(body + 2 * i);
        if (length > size - at) // a text running past its object ends the object
            return RESULT_OK;
        Result r = addUtf16(c, kNames[i], body + at, length);
        if (r != RESULT_OK)
            return r;
        at += length;
    }
    return RESULT_OK;
}

// The extended content description: named values of any type.
Result readAsfExtended(Codec* c, const uint8_t* body, uint32_t size)
{
    if (size < 2)
        return RESULT_OK;
    // A count of descriptors, each with a UTF-16 name.
    uint32_t count = le16(body), at = 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 2)
            return RESULT_OK;
        uint32_t nameLength = le16(body + at);
        at += 2;
        if (nameLength > size - at || size - at - nameLength < 4)
            return RESULT_OK;
        char name[kMaxAsfName + 1];
        bool named = narrowName(body + at, nameLength, name, sizeof name);
        at += nameLength;
        // Each descriptor: name, value type and length, then the value.
        uint32_t type = le16(body + at), valueLength = le16(body + at + 2);
        at += 4;
        if (valueLength > size - at)
            return RESULT_OK;
        const uint8_t* value = body + at;
        at += valueLength;
        if (!named)
            continue;
        Result r;
        if (type == 0)
            r = addUtf16(c, name, value, valueLength);
        else if (type == 2)
            r = c->addMetadata(kTagASF, name, value, valueLength, kDataRaw, false);
        else if (type >= 3 && type <= 5)
            r = c->addMetadata(kTagASF, name, value, valueLength, kDataInt, false);
        else
            r = c->addMetadata(kTagASF, name, value, valueLength, kDataString, false);
        if (r != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// The file stands just after the header object's identifier at headerStart.
Result readASF(Codec* c, uint32_t headerStart)
{
    File* f = c->file;
    uint8_t h[14];
    Result r = readExact(f, h, sizeof h);
    if (r != RESULT_OK)
        return r;
    // The walk stays inside the file: positions past it are out of a 32-bit file's reach, and a
    // seek there would wrap round to the start.
    uint32_t fileEnd = 0xFFFFFFFFu;
    f->getSize(&fileEnd);
    uint64_t headerEnd = std::min<uint64_t>(uint64_t(headerStart) + std::min<uint64_t>(le64(h), 0xFFFFFFFFu), fileEnd);
    uint64_t at = uint64_t(headerStart) + 30;
    while (at + 24 <= headerEnd) {
        if (f->seek(int64_t(at)) != RESULT_OK)
            break;
        uint8_t o[24];
        if (readExact(f, o, sizeof o) != RESULT_OK)
            break;
        uint64_t size = le64(o + 16);
        if (size < 24) // cannot advance the walk
            break;
        uint64_t bodySize = size - 24;
        bool content = std::memcmp(o, kAsfContent, 16) == 0, extended = std::memcmp(o, kAsfExtended, 16) == 0;
        if ((content || extended) && bodySize <= kMaxAsfObject) {
            uint8_t* body = static_cast<uint8_t*>(SONO_CALLOC(uint32_t(bodySize) + 1));
            if (!body)
                return ERR_MEMORY;
            uint32_t got = 0;
            f->read(body, 1, uint32_t(bodySize), &got); // a short object is parsed as far as it goes
            r = content ? readAsfContent(c, body, got) : readAsfExtended(c, body, got);
            SONO_FREE(body);
            if (r != RESULT_OK)
                return r;
        }
        if (size > headerEnd - at) // past the header's end; a huge size would wrap the walk round
            break;
        at += size;
    }
    return RESULT_OK;
}

// Tags at the end: ID3v1 blocks and ID3v2 tags with a footer, in any order, each probe
// just before the tag last found.
void scanEnd(Codec* c)
{
    File* f = c->file;
    uint32_t end = 0;
    f->getSize(&end);
    for (int guard = 0; guard < 64; ++guard) {
        uint8_t mark[10];
        if (end >= 128 && f->seek(int64_t(end) - 128) == RESULT_OK && readExact(f, mark, 3) == RESULT_OK &&
            std::memcmp(mark, "TAG", 3) == 0) {
            if (readID3v1(c) != RESULT_OK)
                return;
            end -= 128;
            if (end < 129)
                return;
            continue;
        }
        if (end < 10 || f->seek(int64_t(end) - 10) != RESULT_OK || readExact(f, mark, 10) != RESULT_OK ||
            std::memcmp(mark, "3DI", 3) != 0)
            return;
        uint64_t tagLength = 20 + uint64_t(syncsafe(mark + 6));
        if (tagLength > end)
            return;
        uint32_t tagStart = end - uint32_t(tagLength);
        if (f->seek(int64_t(tagStart) + 3) != RESULT_OK || readID3v2(c, tagStart) != RESULT_OK)
            return;
        end = tagStart;
    }
}

// Tags at the front; the position after the last one is where the audio starts.
Result scanStart(Codec* c, uint32_t* audioStart)
{
    File* f = c->file;
    Result r = f->seek(0);
    if (r != RESULT_OK)
        return r;
    uint32_t kept = 0;
    for (;;) {
        uint8_t head[16];
        if ((r = readExact(f, head, 16)) != RESULT_OK)
            return r;
        uint32_t here = 0;
        f->tell(&here);
        if (std::memcmp(head, "TAG", 3) == 0) {
            f->seek(-13, File::SEEK_FROM_CURRENT);
            r = readID3v1(c);
        } else if (std::memcmp(head, "ID3", 3) == 0) {
            f->seek(-13, File::SEEK_FROM_CURRENT);
            r = readID3v2(c, here - 16);
        } else {
            break;
        }
        if (r != RESULT_OK)
            return r;
        uint32_t after = 0;
        f->tell(&after);
        if (after <= kept) // a tag that does not move the position on ends the scan
            break;
        kept = after;
    }
    uint8_t head[16];
    if (f->seek(kept) == RESULT_OK && readExact(f, head, 16) == RESULT_OK && std::memcmp(head, kAsfHeader, 16) == 0)
        if ((r = readASF(c, kept)) != RESULT_OK)
            return r;
    *audioStart = kept;
    return f->seek(kept);
}

// Reads the tags at the file's end and start, then steps aside for the real codec.
Result tagOpen(CodecState* s, uint32_t mode, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    c->soundType = SOUND_TYPE_TAG;
    s->numSubsounds = 0;
    s->waveFormat = nullptr;
    // Skipped when the caller asks for no tags.
    if ((mode & kModeIgnoreTags) || !c->file)
        return ERR_FORMAT;
    scanEnd(c);
    uint32_t audioStart = 0;
    // Tags at the start move the file's start offset past them, so the audio codecs see audio first.
    if (scanStart(c, &audioStart) == RESULT_OK && audioStart) {
        uint32_t start = 0;
        c->file->getStartOffset(&start);
        c->file->setStartOffset(start + audioStart);
    }
    // The open always fails, so the next codec opens the file from its audio start.
    c->file->seek(0);
    return ERR_FORMAT;
}

// The reader plays nothing: close, read and seek do no work.
Result nothing(CodecState*) { return RESULT_OK; }
Result readNothing(CodecState*, void*, uint32_t, uint32_t* read)
{
    *read = 0;
    return RESULT_OK;
}
Result seekNothing(CodecState*, int, uint32_t, uint32_t) { return RESULT_OK; }

} // namespace

// The tag reader's table: it plays nothing; its open only gathers tags and moves the start.
const CodecDescription* codecDescriptionTagReader()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO Tag Reader Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = tagOpen;
        w.close = nothing;
        w.read = readNothing;
        w.setPosition = seekNothing;
        w.soundType = SOUND_TYPE_TAG;
        return w;
    }();
    return &d;
}

} // namespace SONO
