/*
 * Tests three kinds of codec through sounds opened on a system: a user sound that has only a
 * description, headerless sample data, and playlists. The user and raw tests set the format in the
 * creation info, then check the wave format, the bytes read or the file position through the
 * sound's codec. The playlist test writes each text to a temporary file, opens it by path and
 * compares the codec's tag list with the expected tags in order. Tests that expect a refusal check
 * the exact error code.
 */
#include "FileDeviceHelpers.h"
#include "WavCodecHelpers.h"
#include "audio/codec/Metadata.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"

using namespace SONO;
using namespace wavtest;

namespace {

class SonoSmallCodecs : public SonoWav {
protected:
    // The struct starts zeroed and the check is an EXPECT, because gtest's ASSERT macros return
    // without a value and so can't be used in a function that returns one. A refused call is
    // recorded and the caller's checks still run.
    CodecWaveFormat waveFormat(SoundI* s)
    {
        CodecWaveFormat wf{};
        EXPECT_EQ(s->codec->getWaveFormat(0, &wf), RESULT_OK);
        return wf;
    }
    // Raw data has no header to describe it, so format, channels and rate come from the info. Mode
    // bit 0x1000 is set on every open; the caller's bits are added to it, such as the 0x200 that
    // format 7 needs.
    Result openRaw(const std::vector<uint8_t>& bytes, int format, int channels, SoundI** s, uint32_t mode = 0)
    {
        CreateSoundInfo info;
        info.format = format;
        info.numChannels = channels;
        info.defaultFrequency = 8000;
        return open(bytes, s, 0x1000 | mode, 0, &info);
    }
};

TEST_F(SonoSmallCodecs, UserSoundLengthAndAlignment)
{
    CreateSoundInfo info;
    info.length = 44100;
    info.numChannels = 2;
    info.format = 2;
    info.defaultFrequency = 44100;
    SoundI* s = nullptr;
    ASSERT_EQ(si->createSound(nullptr, 0x400 | 0x40, &info, &s), RESULT_OK);
    sounds.push_back(s);
    EXPECT_EQ(s->codec->soundType, 19);
    CodecWaveFormat wf = waveFormat(s);
    // The length given is in bytes: 44100 / (2 channels x 2 bytes) = 11025 frames.
    EXPECT_EQ(wf.lengthPcm, 11025u);
    EXPECT_EQ(wf.blockAlign, 4);
    EXPECT_TRUE(s->codec->flags & Codec::FLAG_OWN_LENGTH);

    // Only the format changes from the info that just opened, so the refusal can come from nothing
    // else.
    info.format = 7; // not a PCM format
    EXPECT_EQ(si->createSound(nullptr, 0x400 | 0x40, &info, &s), ERR_FORMAT);
}

TEST_F(SonoSmallCodecs, RawSwapsBigEndianSamplesAndSeeksWholeFrames)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 600; ++i)
        bytes.push_back(uint8_t(i * 13));
    SoundI* s = nullptr;
    ASSERT_EQ(openRaw(bytes, 2, 1, &s), RESULT_OK);
    EXPECT_EQ(waveFormat(s).lengthPcm, 300u);
    // The order is switched after the open, so the swap has to happen while reading. Each pair of
    // bytes changes places: the source starts 0, 13 and the output must start 13, 0.
    s->codec->file->setBigEndian(true);
    ASSERT_EQ(s->codec->setPosition(0, 0, 2), RESULT_OK);
    uint8_t out[10];
    uint32_t got = 0;
    ASSERT_EQ(s->codec->read(out, 10, &got), RESULT_OK);
    ASSERT_EQ(got, 10u);
    for (int i = 0; i < 10; i += 2) {
        EXPECT_EQ(out[i], bytes[size_t(i) + 1]);
        EXPECT_EQ(out[i + 1], bytes[size_t(i)]);
    }

    struct SeekCase {
        int format;
        int channels;
        uint32_t position;
        uint32_t unit;
        uint32_t byteOffset;
    };
    // Unit 2 counts frames, so the offset is position x channels x bytes per sample: 7 x 2 x 3 =
    // 42 for the first row and 3 x 2 x 4 = 24 for the fourth. Unit 8 counts bytes and may land
    // inside a frame, as 7 does here.
    const SeekCase cases[] = {
        {3, 2, 7, 2, 42},   // 24-bit stereo: whole 6-byte frames
        {3, 2, 7, 8, 7},    // raw bytes are taken as they are
        {1, 1, 5, 2, 5},
        {4, 2, 3, 2, 24},
        {2, 2, 9, 2, 36},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.channels) + " at " + std::to_string(c.position));
        ASSERT_EQ(openRaw(std::vector<uint8_t>(1200), c.format, c.channels, &s), RESULT_OK);
        ASSERT_EQ(s->codec->setPosition(0, c.position, c.unit), RESULT_OK);
        uint32_t pos = 0;
        // The file's own position shows where the seek landed, without decoding anything.
        s->codec->file->tell(&pos);
        EXPECT_EQ(pos, c.byteOffset);
    }
}

TEST_F(SonoSmallCodecs, RawFormatChecks)
{
    SoundI* s = nullptr;
    // Four blocks of 36 bytes for each of two channels, 288 bytes in all. At 64 samples a block
    // the length checked below is 288 x 64 / 36 / 2 = 256.
    std::vector<uint8_t> bytes(36 * 2 * 4);
    EXPECT_EQ(openRaw(bytes, 7, 3, &s, 0x200), ERR_TOOMANYCHANNELS);
    EXPECT_EQ(openRaw(bytes, 6, 1, &s), ERR_FORMAT);
    EXPECT_EQ(openRaw(bytes, 7, 1, &s), ERR_FORMAT); // IMA only kept compressed
    ASSERT_EQ(openRaw(bytes, 7, 2, &s, 0x200), RESULT_OK);
    EXPECT_EQ(waveFormat(s).lengthPcm, uint32_t(bytes.size() * 64 / 36 / 2));
    DSPCodecPool* pool = si->codecPool(2, 64);
    EXPECT_EQ(pool->kind, 2);
    EXPECT_EQ(pool->count, 32);
}

// The integer flag picks which of text and value is compared, and also the data type the stored
// tag must have.
struct Tag {
    std::string name;
    std::string text; // for strings
    int value = 0;    // for integers
    bool integer = false;
};

Tag S(const char* name, const char* text) { return {name, text, 0, false}; }
Tag I(const char* name, int v) { return {name, "", v, true}; }

// Tags are listed flat, in the order the codec must store them across all entries. Rows that
// expect an error leave them empty, since the loop moves on before comparing.
struct PlaylistCase {
    const char* name;
    const char* fileName;
    std::string text;
    Result open;
    std::vector<Tag> tags;
};

TEST_F(SonoSmallCodecs, PlaylistKinds)
{
    const std::string longLine = "#EXTM3U\n#EXTINF:5,T\n" + std::string(600, 'a') + "\n";
    // The same tag name can differ in type between kinds: LENGTH is an integer from m3u and pls
    // but text from b4s. Some input gives no tag, such as the pls entry count and the wpl title,
    // while an asx ENTRY gives one with empty text.
    const PlaylistCase cases[] = {
        {"m3u", "list.m3u", "#EXTM3U\n#EXTINF:123,First song\nmusic/one.ogg\n#EXTINF:-1,Radio\r\nhttp://x/y\r\n", RESULT_OK,
         {I("LENGTH", 123), S("TITLE", "First song"), S("FILE", "music/one.ogg"), I("LENGTH", -1), S("TITLE", "Radio"),
          S("FILE", "http://x/y")}},
        {"m3u with CR line ends", "a.txt", "#EXTM3U\r#EXTINF:7,Seven\rseven.wav\r", RESULT_OK,
         {I("LENGTH", 7), S("TITLE", "Seven"), S("FILE", "seven.wav")}},
        {"m3u without its header, even named .m3u", "list.m3u", "#EXTINF:5,x\nfile.wav\n", ERR_FORMAT, {}},
        {"m3u entry without EXTINF", "x.dat", "#EXTM3U\n#EXTXX:5,x\nfile.wav\n", ERR_FORMAT, {}},
        {"m3u line of 600 bytes", "x.dat", longLine, ERR_FORMAT, {}},
        {"pls", "x.dat",
         "[playlist]\nFile1=one.mp3\nTitle1=One\nLength1=200\nNumberOfEntries=1\nVersion=2\nOther=skip\n", RESULT_OK,
         {S("FILE", "one.mp3"), S("TITLE", "One"), I("LENGTH", 200)}},
        {"asx", "x.dat",
         "<ASX VERSION=\"3.0\">\n<TITLE>Mix</TITLE>\n<ENTRY>\n<REF HREF=\"a.wma\" />\n<DURATION VALUE=\"00:01\" />\n"
         "<AUTHOR>Me</AUTHOR>\n</ENTRY>\n</ASX>\n",
         RESULT_OK,
         {S("TITLE", "Mix"), S("ENTRY", ""), S("FILE", "a.wma"), S("DURATION", "00:01"), S("AUTHOR", "Me")}},
        {"wpl", "x.dat",
         "<?wpl version=\"1.0\"?>\n<smil><head><title>Set</title></head>\n<body><seq>\n<media src=\"b.wma\"/>\n"
         "<media src=\"c.wma\"/>\n</seq></body></smil>\n",
         RESULT_OK, {S("FILE", "b.wma"), S("FILE", "c.wma")}},
        {"b4s", "x.dat",
         "<?xml version=\"1.0\"?>\n<WinampXML><playlist num_entries=\"1\">\n<entry Playstring=\"file:d.mp3\">\n"
         "<Name>Dee</Name>\n<Length>300</Length>\n</entry>\n</playlist></WinampXML>\n",
         RESULT_OK, {S("FILE", "d.mp3"), S("NAME", "Dee"), S("LENGTH", "300")}},
        {"b4s without entries", "x.dat", "<?xml version=\"1.0\"?>\n<WinampXML></WinampXML>\n", ERR_FORMAT, {}},
        {"plain list by its extension", "plain.pls", "# comment\n[section]\none.wav\r\ntwo.wav\n", RESULT_OK,
         {S("FILE", "one.wav"), S("FILE", "two.wav")}},
        {"plain list needs the extension", "plain.txt", "one.wav\ntwo.wav\n", ERR_FORMAT, {}},
        {"extension compared with case", "plain.PLS", "one.wav\n", ERR_FORMAT, {}},
    };
    for (const PlaylistCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tempPath(c.fileName);
        // Binary mode keeps the CR and CR LF line ends exactly as the row spells them.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        std::fclose(f);
        CreateSoundInfo info;
        info.suggestedSoundType = 15;
        SoundI* s = nullptr;
        Result r = si->createSound(path.c_str(), 0x40 | 0x2000, &info, &s);
        // Removed before the assertion, which leaves the test on failure, so a failing row doesn't
        // leave its file behind.
        std::remove(path.c_str());
        ASSERT_EQ(r, c.open);
        if (r != RESULT_OK)
            continue;
        sounds.push_back(s);
        ASSERT_NE(s->codec->tags, nullptr);
        std::vector<const Metadata*> got;
        // The list is circular and tags is its head: the walk starts after the head and stops on
        // reaching it again, so the head itself is never taken for a tag.
        for (LinkedListNode* n = s->codec->tags->next; n != s->codec->tags; n = n->next)
            got.push_back(static_cast<const Metadata*>(n));
        // Must stop the test on a mismatch, because the loop indexes the expected tags by the
        // stored count.
        ASSERT_EQ(got.size(), c.tags.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i]->type, 8);
            EXPECT_EQ(std::string(got[i]->name), c.tags[i].name);
            if (c.tags[i].integer) {
                EXPECT_EQ(got[i]->dataType, 1);
                // Stops before the copy below, which reads four bytes, if the stored value has
                // another size.
                ASSERT_EQ(got[i]->length, 4u);
                int32_t v;
                std::memcpy(&v, got[i]->value, 4);
                EXPECT_EQ(v, c.tags[i].value);
            } else {
                EXPECT_EQ(got[i]->dataType, 3);
                std::string v(static_cast<const char*>(got[i]->value), got[i]->length);
                // Trailing zeros are dropped, so a stored length may count a terminator or not.
                while (!v.empty() && v.back() == '\0')
                    v.pop_back();
                EXPECT_EQ(v, c.tags[i].text);
            }
        }
    }
}

} // namespace
