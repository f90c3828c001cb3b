/*
 * Opens Ogg Vorbis streams, most of them built in memory, through the engine's codec and compares
 * the decoded bytes with what vorbisfile makes of the same data. The helpers read tags and the
 * wave format straight from the sound's codec, while decoding goes through its read and
 * setPosition. Input vectors are kept alive as long as a sound opened on them is in use, because
 * such a sound reads its image in place. Streams without seeking go through a shared host image
 * instead, which is set before the sound is created.
 */
#include "OggFixtures.h"
#include "WavCodecHelpers.h"
#include "audio/codec/Metadata.h"
#include "audio/file/File.h"

using namespace SONO;
using namespace wavtest;

namespace {

constexpr int kOgg = 14;

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string tagText(SoundI* s, const char* name, int index = 0)
{
    TagRecord t{};
    if (!s->codec->tags || s->codec->tags->getTag(name, index, &t) != RESULT_OK)
        return "<none>";
    return std::string(static_cast<const char*>(t.data));
}

// Asks for index 0, 1, 2 and so on until a lookup fails; the first failing index is the count.
int tagCount(SoundI* s, const char* name)
{
    int n = 0;
    TagRecord t{};
    while (s->codec->tags && s->codec->tags->getTag(name, n, &t) == RESULT_OK)
        ++n;
    return n;
}

// Byte offset of the n-th "OggS" page in the image.
size_t pageOffset(const std::vector<uint8_t>& bytes, int n)
{
    // n goes down only on a match, because && stops before n-- otherwise, so n = 0 gives the first
    // page. If there are too few pages the result is the image size, which callers can test for.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "OggS", 4) == 0 && n-- == 0)
            return i;
    return bytes.size();
}

class SonoOggVorbis : public SonoWav {
protected:
    CodecWaveFormat waveFormat(SoundI* s)
    {
        CodecWaveFormat wf{};
        EXPECT_EQ(s->codec->getWaveFormat(0, &wf), RESULT_OK);
        return wf;
    }
};

TEST_F(SonoOggVorbis, DecodesExactlyAsTheLibraryForEachChannelLayout)
{
    struct Row {
        int channels;
        long rate;
        int frames;
    };
    // The rows have frame sizes of 2, 4 and 12 bytes: mono, stereo and six channels of 16-bit
    // samples.
    const Row rows[] = {{1, 22050, 15000}, {2, 44100, 30000}, {6, 22050, 12000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channels);
        oggtest::Encode e;
        e.channels = row.channels;
        e.rate = row.rate;
        e.frames = row.frames;
        std::vector<uint8_t> bytes = oggtest::encode(e);
        ASSERT_FALSE(bytes.empty());
        SoundI* s = nullptr;
        ASSERT_EQ(open(bytes, &s, 0, kOgg), RESULT_OK);
        EXPECT_EQ(s->codec->soundType, 14);
        CodecWaveFormat wf = waveFormat(s);
        EXPECT_EQ(wf.channels, row.channels);
        EXPECT_EQ(wf.frequency, row.rate);
        EXPECT_EQ(wf.format, 2);
        EXPECT_EQ(wf.blockAlign, row.channels * 2);
        EXPECT_EQ(wf.lengthPcm, uint32_t(row.frames));
        std::vector<uint8_t> expected = oggtest::reference(bytes);
        // Checks the reference itself first, so that two equally short decodes cannot pass as a
        // match: 15000 mono frames make 30000 bytes.
        ASSERT_EQ(expected.size(), size_t(row.frames) * size_t(row.channels) * 2);
        // 333 is a multiple of none of the three frame sizes, so the result must not depend on
        // pieces that hold whole frames. The second round also rewinds a stream that has already
        // been decoded to its end.
        for (uint32_t piece : {4000u, 333u}) {
            ASSERT_EQ(s->codec->setPosition(0, 0, 2), RESULT_OK);
            EXPECT_EQ(decodeAll(s, piece), expected) << "piece " << piece;
        }
        uint8_t buf[64];
        // Starts at 1 so that the check below proves the codec wrote the 0 itself.
        uint32_t got = 1;
        EXPECT_EQ(s->codec->read(buf, sizeof buf, &got), ERR_FILE_EOF);
        EXPECT_EQ(got, 0u);
    }
}

TEST_F(SonoOggVorbis, SeeksToTheSampleTheLibraryLandsOn)
{
    oggtest::Encode e;
    e.frames = 40000;
    std::vector<uint8_t> bytes = oggtest::encode(e);
    SoundI* s = nullptr;
    ASSERT_EQ(open(bytes, &s, 0, kOgg), RESULT_OK);
    // Takes in a target just past the start, two inside the stream and the very last frame: from
    // 39999 a single frame of 4 bytes is left.
    for (uint32_t at : {1u, 1000u, 17777u, 39999u}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(s->codec->setPosition(0, at, 2), RESULT_OK);
        std::vector<uint8_t> got = decodeAll(s, 2048);
        std::vector<uint8_t> expected = oggtest::reference(bytes, at);
        EXPECT_EQ(got.size(), size_t(40000 - at) * 4);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(SonoOggVorbis, CommentsBecomeTagsAndEachLinkReportsItsOwnWhenReached)
{
    oggtest::Encode first;
    first.frames = 10000;
    first.serial = 11;
    first.comments = {"ARTIST=a=b", "TITLE=one", "lonely"};
    // A copy, so the second link keeps the rate and channel count of the first, which the chain
    // needs to open as one sound.
    oggtest::Encode second = first;
    second.frames = 7000;
    second.serial = 22;
    second.comments = {"ARTIST=other"};
    std::vector<uint8_t> bytes = concat(oggtest::encode(first), oggtest::encode(second));
    SoundI* s = nullptr;
    ASSERT_EQ(open(bytes, &s, 0, kOgg), RESULT_OK);
    // The length covers both links: 10000 + 7000 frames.
    EXPECT_EQ(waveFormat(s).lengthPcm, 17000u);
    // The name ends at the first "="; a later one belongs to the value.
    EXPECT_EQ(tagText(s, "ARTIST"), "a=b");
    EXPECT_EQ(tagText(s, "TITLE"), "one");
    EXPECT_EQ(tagCount(s, "NONAME"), 0); // a comment without "=" is not a tag at open
    TagRecord t{};
    ASSERT_EQ(s->codec->tags->getTag("ARTIST", 0, &t), RESULT_OK);
    EXPECT_EQ(t.type, 3);
    EXPECT_EQ(t.dataType, 3);
    // Three characters of "a=b" and the terminating zero.
    EXPECT_EQ(t.dataLength, 4u);

    std::vector<uint8_t> buf(4000);
    uint32_t got = 0;
    ASSERT_EQ(s->codec->read(buf.data(), uint32_t(buf.size()), &got), RESULT_OK);
    // The first read brings in the bare comment under the name NONAME. ARTIST is still there once,
    // so reading has not added its value a second time.
    EXPECT_EQ(tagText(s, "NONAME"), "lonely");
    EXPECT_EQ(tagText(s, "ARTIST"), "a=b");
    EXPECT_EQ(tagCount(s, "ARTIST"), 1);

    // Index -1 fails here and succeeds after the second link has been reached, when the tag it
    // returns has its updated mark set.
    EXPECT_NE(s->codec->tags->getTag("ARTIST", -1, &t), RESULT_OK); // nothing new yet
    std::vector<uint8_t> rest = decodeAll(s, 4000);
    // The bytes taken by the first read count too: 17000 stereo frames of 4 bytes are 68000 in
    // all.
    EXPECT_EQ(got + rest.size(), size_t(17000) * 4);
    ASSERT_EQ(s->codec->tags->getTag("ARTIST", -1, &t), RESULT_OK);
    EXPECT_TRUE(t.updated);
    EXPECT_EQ(std::string(static_cast<const char*>(t.data)), "other");
    EXPECT_EQ(tagCount(s, "ARTIST"), 1); // replaced, not added
    // The second link has no TITLE, and the one from the first link stays.
    EXPECT_EQ(tagText(s, "TITLE"), "one");
}

TEST_F(SonoOggVorbis, UnseekableFileIsEndlessAndPlaysToItsEnd)
{
    oggtest::Encode e;
    e.channels = 1;
    e.frames = 9000;
    wavtest::ImageHost::image = oggtest::encode(e);
    CreateSoundInfo info = wavtest::ImageHost::info(kOgg, false);
    SoundI* s = nullptr;
    ASSERT_EQ(si->createSound("unseekable.ogg", 0x80 | 0x40 | 0x2000, &info, &s), RESULT_OK);
    sounds.push_back(s);
    EXPECT_FALSE(s->codec->file->flags & File::FLAG_CAN_SEEK);
    // Without seeking, the end of the stream cannot be looked up at open, so the length is the
    // largest signed 32-bit value instead of 9000.
    EXPECT_EQ(waveFormat(s).lengthPcm, 0x7FFFFFFFu);
    // The reference decodes the same image with seeking, and the samples must not differ for that.
    EXPECT_EQ(decodeAll(s, 3000), oggtest::reference(wavtest::ImageHost::image));
    // The refused seek comes after the decode, so it cannot disturb the comparison above.
    EXPECT_EQ(s->codec->setPosition(0, 5000, 2), ERR_FILE_COULDNOTSEEK);
}

// A chained stream whose second link has another rate and channel count: refused where the links
// can be looked at (oggdec refuses it too), and played to the end of its first link where the
// file cannot seek; never read in the first link's format.
TEST_F(SonoOggVorbis, ChainedLinksOfAnotherFormatAreRefusedOrEndThePlay)
{
    oggtest::Encode first;
    first.channels = 1;
    first.rate = 22050;
    first.frames = 8000;
    first.serial = 31;
    oggtest::Encode second;
    second.channels = 2;
    second.rate = 44100;
    second.frames = 6000;
    second.serial = 32;
    const std::vector<uint8_t> head = oggtest::encode(first);
    const std::vector<uint8_t> chained = concat(head, oggtest::encode(second));
    SoundI* s = nullptr;
    EXPECT_EQ(open(chained, &s, 0, kOgg), ERR_FORMAT);
    // A refused open leaves the pointer null.
    EXPECT_EQ(s, nullptr);

    wavtest::ImageHost::image = chained;
    CreateSoundInfo info = wavtest::ImageHost::info(kOgg, false);
    ASSERT_EQ(si->createSound("unseekable.ogg", 0x80 | 0x40 | 0x2000, &info, &s), RESULT_OK);
    sounds.push_back(s);
    EXPECT_EQ(waveFormat(s).channels, 1);
    EXPECT_EQ(waveFormat(s).frequency, 22050);
    const std::vector<uint8_t> played = decodeAll(s, 3000);
    // 8000 mono frames of 2 bytes are 16000 bytes, with nothing added from the 6000 frames of the
    // second link.
    EXPECT_EQ(played.size(), size_t(8000) * 2);
    EXPECT_EQ(played, oggtest::reference(head));

    // The same from the encoder's command-line tool, as oggdec sees it. Each run is given its own
    // serial number: left to itself the tool picks one from the clock and its process number, and
    // two runs a second apart can pick the same one; links of one serial are one stream, whose
    // second set of headers is no new link at all.
    if (!std::system("command -v oggenc >/dev/null 2>&1")) {
        const std::string a = tempPath("chain_a.wav"), b = tempPath("chain_b.wav"), oa = a + ".ogg", ob = b + ".ogg";
        ASSERT_TRUE(sox("-n -r 22050 -c 1 -b 16 \"" + a + "\" synth 0.4 sine 440") &&
                    sox("-n -r 44100 -c 2 -b 16 \"" + b + "\" synth 0.4 sine 660"));
        ASSERT_EQ(std::system(("oggenc -Q -s 41 \"" + a + "\" -o \"" + oa + "\" && oggenc -Q -s 42 \"" + b + "\" -o \"" +
                               ob + "\"").c_str()),
                  0);
        const std::vector<uint8_t> linkA = readFile(oa), linkB = readFile(ob);
        // The bytes are in memory by now, so the files are removed before a failing assertion
        // below can end the test.
        for (const std::string& f : {a, b, oa, ob})
            std::remove(f.c_str());
        // The serial number sits at bytes 14-17 of each page.
        ASSERT_GE(linkA.size(), 18u);
        ASSERT_GE(linkB.size(), 18u);
        EXPECT_NE(std::memcmp(&linkA[14], &linkB[14], 4), 0) << "the two links share a serial number";
        const std::vector<uint8_t> tool = concat(linkA, linkB);
        EXPECT_EQ(open(tool, &s, 0, kOgg), ERR_FORMAT);
    } else {
        std::printf("oggenc is not installed (Debian package vorbis-tools): its chain was not tried\n");
    }
}

TEST_F(SonoOggVorbis, WaveWrapperPlaysTheSameStream)
{
    oggtest::Encode e;
    e.frames = 12000;
    std::vector<uint8_t> ogg = oggtest::encode(e);
    std::vector<uint8_t> expected = oggtest::reference(ogg);
    // The stream is the same in each row; only the format tag in the "fmt " chunk and the presence
    // of a chunk after the data differ.
    struct Row {
        const char* name;
        uint16_t tag;
        bool trailingChunk;
        Result open;
    };
    const Row rows[] = {
        {"plain", 0x6750, false, RESULT_OK},
        {"chunk after the data", 0x6750, true, RESULT_OK},
        {"another format tag", 0x55, false, ERR_FORMAT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Chunk> chunks = {{"fmt ", fmtBody(row.tag, 2, 44100, 1, 0)}, {"data", ogg}};
        if (row.trailingChunk)
            chunks.push_back({"junk", std::vector<uint8_t>(300, 'O')});
        SoundI* s = nullptr;
        std::vector<uint8_t> wav = riff(chunks); // the sound reads it in place
        ASSERT_EQ(open(wav, &s, 0, kOgg), row.open);
        if (row.open != RESULT_OK)
            continue;
        EXPECT_EQ(waveFormat(s).lengthPcm, 12000u);
        // The stream starts after the 12-byte RIFF header, the "fmt " chunk with its 8-byte header
        // and 16-byte body, and the 8-byte "data" header: 44 in all.
        EXPECT_EQ(s->codec->dataOffset, 12u + 8u + 16u + 8u);
        EXPECT_EQ(decodeAll(s), expected);
        // Seek targets count from the start of the wrapped stream, so frame 6000 matches the bare
        // stream's frame 6000.
        ASSERT_EQ(s->codec->setPosition(0, 6000, 2), RESULT_OK);
        EXPECT_EQ(decodeAll(s), oggtest::reference(ogg, 6000));
    }
}

TEST_F(SonoOggVorbis, DamagedStreamsAreRefusedOrEndCleanly)
{
    oggtest::Encode e;
    // Long enough for the stream to have the pages that are cut out and cut short below.
    e.frames = 200000;
    std::vector<uint8_t> ogg = oggtest::encode(e);
    SoundI* s = nullptr;

    std::vector<uint8_t> noMagic = ogg;
    noMagic[0] = 'X';
    EXPECT_EQ(open(noMagic, &s, 0, kOgg), ERR_FORMAT);
    // The first page of a Vorbis stream takes 58 bytes, so 100 bytes end inside the page after it
    // and the headers are incomplete.
    std::vector<uint8_t> headersOnly(ogg.begin(), ogg.begin() + 100);
    EXPECT_EQ(open(headersOnly, &s, 0, kOgg), ERR_FORMAT);
    std::vector<uint8_t> wrappedJunk = riff({{"fmt ", fmtBody(0x6750, 2, 44100, 1, 0)}, {"data", {'n', 'o', 'p', 'e'}}});
    EXPECT_EQ(open(wrappedJunk, &s, 0, kOgg), ERR_FORMAT);

    // A page taken out of the middle: the gap reads 0 bytes without an error, then play goes on.
    size_t from = pageOffset(ogg, 4), to = pageOffset(ogg, 5);
    ASSERT_LT(to, ogg.size());
    std::vector<uint8_t> holed(ogg.begin(), ogg.begin() + long(from));
    // Pages count from 0, so this leaves out the fifth page whole; the pages on both sides stay
    // intact, and the jump in page numbers shows the gap.
    holed.insert(holed.end(), ogg.begin() + long(to), ogg.end());
    ASSERT_EQ(open(holed, &s, 0, kOgg), RESULT_OK);
    std::vector<uint8_t> buf(4096);
    bool sawGap = false;
    uint32_t total = 0;
    // A read may succeed with 0 bytes, so progress alone cannot end this loop; the limit keeps a
    // codec that never reports the end from hanging the test.
    for (int guard = 0; guard < 10000; ++guard) {
        uint32_t got = 0;
        Result r = s->codec->read(buf.data(), uint32_t(buf.size()), &got);
        total += got;
        if (r == RESULT_OK && got == 0)
            sawGap = true;
        if (r != RESULT_OK) {
            EXPECT_EQ(r, ERR_FILE_EOF);
            break;
        }
    }
    EXPECT_TRUE(sawGap);
    EXPECT_GT(total, 0u);
    // Below the 800000 bytes of the whole stream, since the lost page's frames are not made up
    // for.
    EXPECT_LT(total, 200000u * 4);

    // Cut in the middle of a page: what is whole plays, then the end.
    std::vector<uint8_t> cut(ogg.begin(), ogg.begin() + long(pageOffset(ogg, 6) + 40));
    ASSERT_EQ(open(cut, &s, 0, kOgg), RESULT_OK);
    std::vector<uint8_t> played = decodeAll(s);
    EXPECT_GT(played.size(), 0u);
    EXPECT_EQ(played, oggtest::reference(cut));
}

} // namespace
