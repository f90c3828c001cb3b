/*
 * Builds ID3v1, ID3v2 and ASF tags byte by byte and checks what the tag reader makes of them:
 * which tags it reports, with what types, and where the audio starts afterwards. Small builders
 * return byte vectors, which operator+ joins into a whole file image. An image then goes either
 * through open, which makes a complete sound from it, or through the fixture's scan, which runs
 * the tag reader alone. The reader is expected to answer ERR_FORMAT even when it finds tags,
 * because it only collects them and moves the start offset, leaving the audio to another codec.
 */
#include "FileDeviceHelpers.h"
#include "WavCodecHelpers.h"
#include "audio/codec/Metadata.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/file/File.h"

using namespace SONO;
using namespace wavtest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Widens each char to one 16-bit unit, so it suits only characters below 0x100. The mark 0xFF 0xFE
// announces little-endian order. Casting to uint8_t keeps a negative char from filling the high
// byte with ones.
Bytes utf16(const std::string& s, bool bom)
{
    Bytes b;
    if (bom)
        b = {0xFF, 0xFE};
    for (char ch : s)
        put16(b, uint8_t(ch));
    return b;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes 28 bits as four bytes of 7 bits, highest first, so that the top bit of each byte stays
// clear. For example 2038 = 15 * 128 + 118 becomes 00 00 0F 76.
void putSyncsafe(Bytes& b, uint32_t v)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        b.push_back(uint8_t((v >> shift) & 0x7F));
}

void putBE32(Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(uint8_t(v >> shift));
}

struct Frame {
    std::string id;
    Bytes data;
};

// An ID3v2 tag of the version with the frames, zero-padded to `total` bytes (header
// included) when larger; a footer repeats the header at the end.
Bytes id3v2(int version, const std::vector<Frame>& frames, uint32_t total = 0, bool footer = false)
{
    Bytes body;
    for (const Frame& f : frames) {
        body.insert(body.end(), f.id.begin(), f.id.end());
        // Version 4 stores frame sizes in the 7-bit form and version 3 as plain big-endian; the
        // two look alike only below 128.
        if (version == 4)
            putSyncsafe(body, uint32_t(f.data.size()));
        else
            putBE32(body, uint32_t(f.data.size()));
        // Two frame flag bytes, both zero.
        body.push_back(0);
        body.push_back(0);
        body = body + f.data;
    }
    // The 10 is the tag header: a total of 2048 gives a body of 2038 bytes. The size field covers
    // the padding, so a reader skips it along with the frames. A footer comes on top of the total.
    if (total > body.size() + 10)
        body.resize(total - 10, 0);
    Bytes head = {'I', 'D', '3', uint8_t(version), 0, uint8_t(footer ? 0x10 : 0)};
    putSyncsafe(head, uint32_t(body.size()));
    Bytes tag = head + body;
    if (footer) {
        // The footer has the letters reversed and the same size value, which counts neither header
        // nor footer, so the tag can be found from its end.
        Bytes foot = {'3', 'D', 'I', uint8_t(version), 0, 0x10};
        putSyncsafe(foot, uint32_t(body.size()));
        tag = tag + foot;
    }
    return tag;
}

// Pads with zeros up to the width, and cuts a longer string.
Bytes field(const std::string& s, size_t width)
{
    Bytes b(s.begin(), s.end());
    b.resize(width, 0);
    return b;
}

// The parts add up to the fixed 128 bytes: 3 + 30 + 30 + 30 + 4 + 30 + 1. A zero at comment[28]
// marks comment[29] as a track number; a negative track leaves the whole comment field as text.
Bytes id3v1(const std::string& title, int track, int genre)
{
    Bytes comment = field("a comment", 30);
    if (track >= 0) {
        comment[28] = 0;
        comment[29] = uint8_t(track);
    }
    return text("TAG") + field(title, 30) + field("The Artist", 30) + field("An Album", 30) + field("1999", 4) + comment +
           Bytes{uint8_t(genre)};
}

Bytes wavFile(const std::vector<int16_t>& samples)
{
    return riff({{"fmt ", fmtBody(1, 1, 8000, 2, 16)}, {"data", pcm16(samples)}});
}

// Neighbouring samples differ, so audio decoded from a wrong start would not compare equal. The
// values fit 16 bits up to n = 5110.
std::vector<int16_t> ramp(int n)
{
    std::vector<int16_t> s(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = int16_t(i * 7 - 3000);
    return s;
}

std::string tagString(Metadata* tags, const char* name, TagRecord* out = nullptr)
{
    TagRecord t{};
    if (!tags || tags->getTag(name, 0, &t) != RESULT_OK)
        return "<none>";
    if (out)
        *out = t;
    return std::string(static_cast<const char*>(t.data));
}

class SonoTagReader : public SonoWav {
protected:
    // Runs the tag reader alone on the bytes; the codec stays for the checks.
    Codec* scan(const Bytes& bytes, uint32_t mode = 0)
    {
        File* f = filetest::openMemory(bytes, 0);
        EXPECT_NE(f, nullptr);
        Codec* c = nullptr;
        EXPECT_EQ(si->pluginFactory()->createCodec(codecDescriptionTagReader(), &c), RESULT_OK);
        c->setFile(f);
        EXPECT_EQ(c->description.open(&c->state, mode, nullptr), ERR_FORMAT);
        // The fixture keeps the codec, so its tags and file can be inspected until the test ends.
        codecs.push_back(c);
        return c;
    }
    uint32_t startOffset(Codec* c)
    {
        uint32_t start = 0;
        c->file->getStartOffset(&start);
        return start;
    }
    void TearDown() override
    {
        // The codecs come from the system's plugin factory, so they are released before the base
        // class tears down.
        for (Codec* c : codecs)
            c->release();
        SonoWav::TearDown();
    }
    std::vector<Codec*> codecs;
};

TEST_F(SonoTagReader, LeadingID3v2TagIsSkippedAndItsFramesReachTheSound)
{
    struct Row {
        int version;
        uint8_t encoding;
        Bytes title; // as stored after the encoding byte
        int dataType;
    };
    // The data type follows the frame's encoding byte: 0 gives 3, 1 gives 4 and 3 gives 6.
    const Row rows[] = {
        {3, 0, text("Song"), 3},
        {3, 1, utf16("Song", true), 4},
        {4, 3, text("Song"), 6},
        {4, 1, utf16("Song", true), 4},
    };
    std::vector<int16_t> samples = ramp(1500);
    for (const Row& row : rows) {
        // Packs both values into one number: version 4 with encoding 3 shows as 43.
        SCOPED_TRACE(row.version * 10 + row.encoding);
        Bytes tag = id3v2(row.version, {{"TIT2", Bytes{row.encoding} + row.title}, {"TPE1", Bytes{0} + text("Someone")},
                                        {"PRIV", text("owner")}},
                          2048);
        ASSERT_EQ(tag.size(), 2048u);
        Bytes file = tag + wavFile(samples);
        SoundI* s = nullptr;
        ASSERT_EQ(open(file, &s, 0, 0), RESULT_OK);
        EXPECT_EQ(s->codec->soundType, 20);
        uint32_t start = 0;
        s->codec->file->getStartOffset(&start);
        // The audio starts after the whole tag, padding included.
        EXPECT_EQ(start, 2048u);
        EXPECT_EQ(decodeAll(s), pcm16(samples));

        TagRecord t{};
        ASSERT_EQ(s->getTag("TIT2", 0, &t), RESULT_OK);
        EXPECT_EQ(t.type, 2);
        EXPECT_EQ(t.dataType, row.dataType);
        // The stored data may be longer than the title, so only its first bytes are compared. They
        // begin after the encoding byte, which is not part of the value.
        ASSERT_GE(t.dataLength, row.title.size());
        EXPECT_EQ(Bytes(static_cast<const uint8_t*>(t.data), static_cast<const uint8_t*>(t.data) + row.title.size()), row.title);
        ASSERT_EQ(s->getTag("TPE1", 0, &t), RESULT_OK);
        EXPECT_EQ(std::string(static_cast<const char*>(t.data)), "Someone");
        // PRIV is not a text frame: its data is kept raw, with type 0 and all 5 bytes of "owner".
        ASSERT_EQ(s->getTag("PRIV", 0, &t), RESULT_OK);
        EXPECT_EQ(t.dataType, 0);
        EXPECT_EQ(t.dataLength, 5u);
    }
}

TEST_F(SonoTagReader, TrailingID3v1GivesItsFields)
{
    struct Row {
        int track;
        int genre;
        const char* trackText;
        const char* genreText;
        const char* comment;
    };
    // Track and genre arrive as decimal text, the genre as its number and not as a name. Without
    // the zero marker there is no TRACK tag at all.
    const Row rows[] = {{7, 255, "7", "255", "a comment"}, {-1, 17, "<none>", "17", "a comment"}};
    std::vector<int16_t> samples = ramp(900);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.genre);
        Bytes file = wavFile(samples) + id3v1("Title Here", row.track, row.genre);
        SoundI* s = nullptr;
        ASSERT_EQ(open(file, &s, 0, 0), RESULT_OK);
        // Equality also shows that the 128 tag bytes behind the samples are not decoded as audio.
        EXPECT_EQ(decodeAll(s), pcm16(samples));
        Metadata* tags = s->codec->tags;
        TagRecord t{};
        EXPECT_EQ(tagString(tags, "TITLE", &t), "Title Here");
        EXPECT_EQ(t.type, 1);
        EXPECT_EQ(t.dataType, 3);
        EXPECT_EQ(tagString(tags, "ARTIST"), "The Artist");
        EXPECT_EQ(tagString(tags, "ALBUM"), "An Album");
        EXPECT_EQ(tagString(tags, "YEAR"), "1999");
        EXPECT_EQ(tagString(tags, "COMMENT"), row.comment);
        EXPECT_EQ(tagString(tags, "TRACK"), row.trackText);
        EXPECT_EQ(tagString(tags, "GENRE"), row.genreText);
    }
}

TEST_F(SonoTagReader, IgnoreModeReadsNothingAndKeepsTheStart)
{
    Bytes file = id3v2(3, {{"TIT2", Bytes{0} + text("x")}}, 300) + wavFile(ramp(100)) + id3v1("t", 1, 2);
    Codec* c = scan(file, 0x2000000);
    EXPECT_EQ(c->tags, nullptr);
    EXPECT_EQ(startOffset(c), 0u);
    // The same bytes without the flag give tags and a start of 300, which proves that the first
    // scan had something to ignore.
    c = scan(file);
    ASSERT_NE(c->tags, nullptr);
    EXPECT_EQ(startOffset(c), 300u);
}

TEST_F(SonoTagReader, FooterTagAndID3v1AtTheEndAreBothRead)
{
    // The ID3v1 block takes the last 128 bytes, so the footer has to be looked for in front of it.
    // A tag behind the audio leaves the start at 0.
    Bytes file = wavFile(ramp(200)) + id3v2(4, {{"TALB", Bytes{0} + text("Footed")}}, 0, true) + id3v1("Last", 3, 4);
    Codec* c = scan(file);
    EXPECT_EQ(tagString(c->tags, "TITLE"), "Last");
    EXPECT_EQ(tagString(c->tags, "TALB"), "Footed");
    EXPECT_EQ(startOffset(c), 0u);
}

// ASF objects: identifier, 64-bit size, body.
Bytes asfObject(const uint8_t* guid, const Bytes& body, int64_t sizeOverride = -1)
{
    Bytes o(guid, guid + 16);
    // An object's size includes its own 24-byte head, 16 for the identifier and 8 for the size.
    // The override lets a test store a false size.
    uint64_t size = sizeOverride >= 0 ? uint64_t(sizeOverride) : body.size() + 24;
    put32(o, uint32_t(size));
    put32(o, uint32_t(size >> 32));
    return o + body;
}

const uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kContentGuid[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kExtendedGuid[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
const uint8_t kOtherGuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The header body is a 32-bit object count and two fixed bytes, so the first inner object begins
// at 24 + 6 = 30.
Bytes asfHeader(const std::vector<Bytes>& objects)
{
    Bytes inner;
    for (const Bytes& o : objects)
        inner = inner + o;
    Bytes body;
    put32(body, uint32_t(objects.size()));
    body.push_back(1);
    body.push_back(2);
    return asfObject(kHeaderGuid, body + inner);
}

// All the lengths come first, then the texts without separators, so a reader finds each text by
// adding up the lengths before it. overLong picks one text whose length is stated 400 bytes too
// large.
Bytes contentDescription(const std::vector<Bytes>& texts, int overLong = -1)
{
    Bytes body;
    for (size_t i = 0; i < texts.size(); ++i)
        put16(body, uint32_t(texts[i].size()) + (int(i) == overLong ? 400u : 0u));
    for (const Bytes& t : texts)
        body = body + t;
    return asfObject(kContentGuid, body);
}

// The name's length is in bytes and includes its terminator: "IsVBR" counts as (5 + 1) * 2 = 12.
Bytes descriptor(const std::string& name, uint16_t type, const Bytes& value)
{
    Bytes n = utf16(name, false) + Bytes{0, 0};
    Bytes d;
    put16(d, uint32_t(n.size()));
    d = d + n;
    put16(d, type);
    put16(d, uint32_t(value.size()));
    return d + value;
}

TEST_F(SonoTagReader, AsfHeaderTextsAndDescriptorsAreTyped)
{
    Bytes number;
    put32(number, 2024);
    Bytes wide = {0x41, 0x00, 0x3A, 0x04, 0x00, 0x00}; // "A" and a Cyrillic letter
    Bytes extendedBody;
    put16(extendedBody, 4);
    extendedBody = extendedBody + descriptor("WM/AlbumTitle", 0, utf16("Album", false) + Bytes{0, 0}) +
                   descriptor("WM/Year", 3, number) + descriptor("IsVBR", 2, Bytes{1, 0, 0, 0}) +
                   descriptor("WM/Wide", 0, wide);
    // An object of unknown kind comes first, so the reader must step over it by its size to reach
    // the texts.
    Bytes file = asfHeader({asfObject(kOtherGuid, Bytes(40, 0xEE)),
                            contentDescription({utf16("Name", false), utf16("Writer", false), {}, utf16("About", false), {}}),
                            asfObject(kExtendedGuid, extendedBody)}) +
                 Bytes(64, 0);
    Codec* c = scan(file);
    TagRecord t{};
    EXPECT_EQ(tagString(c->tags, "TITLE", &t), "Name");
    EXPECT_EQ(t.type, 6);
    // UTF-16 text whose characters all fit in one byte is handed out as 8-bit text, type 3.
    // "WM/Wide" below has a character that does not fit, so it stays 16-bit, type 4.
    EXPECT_EQ(t.dataType, 3);
    EXPECT_EQ(tagString(c->tags, "AUTHOR"), "Writer");
    EXPECT_EQ(tagString(c->tags, "DESCRIPTION"), "About");
    // An empty text produces no tag, rather than an empty one.
    EXPECT_EQ(tagString(c->tags, "COPYRIGHT"), "<none>");
    EXPECT_EQ(tagString(c->tags, "WM/AlbumTitle"), "Album");
    ASSERT_EQ(c->tags->getTag("WM/Year", 0, &t), RESULT_OK);
    EXPECT_EQ(t.dataType, 1);
    ASSERT_EQ(t.dataLength, 4u);
    EXPECT_EQ(vossik::LoadLE32(static_cast<const uint8_t*>(t.data)), 2024u);
    ASSERT_EQ(c->tags->getTag("IsVBR", 0, &t), RESULT_OK);
    EXPECT_EQ(t.dataType, 0);
    ASSERT_EQ(c->tags->getTag("WM/Wide", 0, &t), RESULT_OK);
    EXPECT_EQ(t.dataType, 4);
    EXPECT_EQ(std::memcmp(t.data, wide.data(), 4), 0);
    EXPECT_EQ(startOffset(c), 0u); // an ASF header is the audio's own start
}

TEST_F(SonoTagReader, DamagedTagsEndQuietly)
{
    struct Row {
        const char* name;
        Bytes file;
        const char* tag;     // a tag that must still be found, or nullptr
        // A 0 here means that the exact start is not checked, only that it lies within the file.
        uint32_t start;
    };
    Bytes beyond = id3v2(3, {{"TIT2", Bytes{0} + text("Cut")}});
    // Byte 6 is the highest of the four size bytes: 0x7F << 21 claims more than 266 million bytes.
    // The frame in front of the cut must still be read.
    beyond[6] = 0x7F; // size far beyond the file
    Bytes frameBeyond = id3v2(3, {{"TIT2", Bytes{0} + text("Whole")}, {"TPE1", Bytes{0} + text("short")}}) + wavFile(ramp(10));
    // The index is the tag header, the first frame's header, its 6 data bytes, the second frame's
    // id, and then the lowest byte of its size: 33. The stored size goes from 6 to 96.
    frameBeyond[10 + 10 + 6 + 4 + 3] = 0x60; // the second frame claims 0x60 more bytes than the tag has
    // ASF object sizes of 0 and 1 are below the 24-byte object head, so a walk that just added
    // them would stand still or land inside the head.
    const Row rows[] = {
        {"ID3v2 size beyond the file", beyond + wavFile(ramp(20)), "TIT2", 0},
        {"frame beyond its tag", frameBeyond, "TIT2", uint32_t(frameBeyond.size() - wavFile(ramp(10)).size())},
        {"ASF text lengths beyond their object",
         asfHeader({contentDescription({utf16("Kept", false), utf16("Gone", false), {}, {}, {}}, 1)}), "TITLE", 0},
        {"ASF object of size 0", asfHeader({asfObject(kOtherGuid, Bytes(8, 0), 0), asfObject(kOtherGuid, {}, 1)}) + Bytes(40, 0),
         nullptr, 0},
        {"lone footer", wavFile(ramp(5)) + Bytes{'3', 'D', 'I', 4, 0, 0x10, 0x7F, 0x7F, 0x7F, 0x7F}, nullptr, 0},
        {"short file", text("ID3"), nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // scan itself checks for ERR_FORMAT, so a damaged tag must not surface as another error.
        Codec* c = scan(row.file);
        if (row.tag) {
            EXPECT_NE(tagString(c->tags, row.tag), "<none>");
        }
        if (row.start) {
            EXPECT_EQ(startOffset(c), row.start);
        } else {
            EXPECT_LE(startOffset(c), row.file.size());
        }
    }
}

} // namespace
