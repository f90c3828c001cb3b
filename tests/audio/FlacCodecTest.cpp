// The FLAC codec against the flac tool: files it encodes, decoded by the codec and by
// `flac -d` to raw little-endian signed PCM.
#include "CodecFixtures.h"
#include "audio/codec/Metadata.h"
#include "audio/file/File.h"

#include <algorithm>

namespace {

using codectest::Scratch;
using wavtest::readFile;

// Both vectors stay empty when one of the external tools fails, so a test checks for emptiness
// before it uses either.
struct Encoded {
    std::vector<uint8_t> flac;
    std::vector<uint8_t> pcm; // the tool's decode
};

// Raw samples carry no header, so the tool has to be told their layout. Encoding and decoding
// share this one string, which keeps the reference bytes in the order and sign the codec's output
// is compared with.
std::string rawOptions() { return "--force-raw-format --endian=little --sign=signed"; }

// A sweep per channel, encoded with the given width, channels and block size.
Encoded encode(Scratch& scratch, int bits, int channels, int block = 4096, bool lax = false, double seconds = 0.6,
               const std::string& tags = "")
{
    const std::string src = scratch("src.raw"), out = scratch("out.flac"), dec = scratch("dec.raw");
    Encoded e;
    // -D turns sox's dither off, so no random noise gets into the samples. At the default 0.6
    // seconds this makes 26460 samples per channel, a little under six and a half blocks of 4096.
    if (!codectest::run("sox -D -n -r 44100 -c " + std::to_string(channels) + " -b " + std::to_string(bits) +
                        " -e signed -t raw " + src + " synth " + std::to_string(seconds) + " sine 200-9000 vol 0.8"))
        return e;
    // Width, channel count and rate are repeated here because the raw source cannot tell them. At
    // 44100 Hz the FLAC subset ends at blocks of 4608, so larger ones need --lax. The tags are
    // appended as they come and must bring their own leading space.
    if (!codectest::run("flac -s -f " + rawOptions() + " --channels=" + std::to_string(channels) +
                        " --bps=" + std::to_string(bits) + " --sample-rate=44100 -b " + std::to_string(block) +
                        (lax ? " --lax" : "") + tags + " -o " + out + " " + src))
        return e;
    if (!codectest::run("flac -s -f -d " + rawOptions() + " -o " + dec + " " + out))
        return e;
    // Reached after all three commands succeeded, so a failed encode cannot hand back leftovers of
    // an earlier one.
    e.flac = readFile(out);
    e.pcm = readFile(dec);
    return e;
}

// The reference for a seek: skip counts samples per channel, not bytes. The result is empty when
// the tool fails.
std::vector<uint8_t> toolDecodeSkipping(Scratch& scratch, const std::vector<uint8_t>& flac, uint32_t skip)
{
    const std::string in = scratch("skip.flac"), out = scratch("skip.raw");
    codectest::writeFile(in, flac);
    if (!codectest::run("flac -s -f -d " + rawOptions() + " --skip=" + std::to_string(skip) + " -o " + out + " " + in))
        return {};
    return readFile(out);
}

class SonoFlac : public wavtest::SonoWav {
protected:
    // Passed to open() to ask for this codec by type, and compared with soundType where the loader
    // had to pick the codec itself.
    static constexpr int kFlac = 7;
    Scratch scratch;
};

// One row of the sweep: the first four fields go to encode(), and format is the value
// getWaveFormat() has to report for that width.
struct WidthCase {
    int bits, channels, block;
    bool lax;
    int format;
};

TEST_F(SonoFlac, DecodesByteExactForEveryWidthLayoutAndBlockSize)
{
    // Mono, stereo and six channels are mixed with all four widths. The rows with lax set are
    // those whose blocks, 16384 and 32768, lie above the subset's limit.
    const WidthCase cases[] = {
        {8, 1, 4096, false, 1},  {16, 2, 4096, false, 2},  {24, 6, 4096, false, 3},  {24, 1, 1152, false, 3},
        {16, 6, 4608, false, 2}, {8, 2, 4096, false, 1},   {32, 2, 4096, false, 4},  {16, 2, 16384, true, 2},
        {16, 1, 32768, true, 2},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels, blocks of " << c.block);
        Encoded e = encode(scratch, c.bits, c.channels, c.block, c.lax);
        ASSERT_FALSE(e.flac.empty());
        ASSERT_FALSE(e.pcm.empty());
        SONO::SoundI* s = nullptr;
        ASSERT_EQ(open(e.flac, &s, 0, kFlac), SONO::RESULT_OK);
        SONO::CodecWaveFormat wf{};
        ASSERT_EQ(s->codec->getWaveFormat(0, &wf), SONO::RESULT_OK);
        EXPECT_EQ(wf.format, c.format);
        EXPECT_EQ(wf.channels, c.channels);
        EXPECT_EQ(wf.frequency, 44100);
        // lengthPcm counts samples per channel, so it is scaled by the frame size: 26460 samples
        // of 16-bit stereo make 26460 * 4 = 105840 bytes.
        EXPECT_EQ(uint64_t(wf.lengthPcm) * uint64_t(c.channels * c.bits / 8), e.pcm.size());
        std::vector<uint8_t> got = decodeAll(s, 3001);
        EXPECT_TRUE(got == e.pcm) << "decoded " << got.size() << " bytes, the tool " << e.pcm.size();
    }
}

// The file position is taken after the seek and again after the first read. If it has not moved,
// the block was already decoded by setPosition() and the read was served from memory.
TEST_F(SonoFlac, SeekDecodesTheTargetBlockAndTheNextReadReturnsIt)
{
    Encoded e = encode(scratch, 16, 2);
    ASSERT_FALSE(e.flac.empty());
    // With blocks of 4096 these are the stream's start, one sample in, sample 1808 of the third
    // block, and sample 17 of the fourth.
    for (uint32_t skip : {0u, 1u, 10000u, 4096u * 3 + 17}) {
        SCOPED_TRACE(skip);
        std::vector<uint8_t> expected = toolDecodeSkipping(scratch, e.flac, skip);
        ASSERT_FALSE(expected.empty());
        SONO::SoundI* s = nullptr;
        ASSERT_EQ(open(e.flac, &s, 0, kFlac), SONO::RESULT_OK);
        decodeAll(s, 5000); // read to the end first: the seek must come back
        ASSERT_EQ(s->codec->setPosition(0, skip, 2), SONO::RESULT_OK);
        uint32_t before = 0, after = 0;
        s->codec->file->tell(&before);
        // 64 bytes are 16 stereo frames, fewer than remain in the target block for each skip
        // above, so this read has no reason to touch the file.
        std::vector<uint8_t> first(64);
        uint32_t got = 0;
        ASSERT_EQ(s->codec->read(first.data(), 64, &got), SONO::RESULT_OK);
        s->codec->file->tell(&after);
        EXPECT_EQ(after, before) << "the first read after a seek decoded another block";
        std::vector<uint8_t> rest = decodeAll(s, 4000);
        // The read may return less than asked for; the unused tail has to go before the rest is
        // appended, or its zeros would count as decoded data.
        first.resize(got);
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_TRUE(first == expected) << first.size() << " vs " << expected.size();
    }
}

TEST_F(SonoFlac, SeekOnAFileThatCannotSeekIsIgnored)
{
    Encoded e = encode(scratch, 16, 2);
    ASSERT_FALSE(e.flac.empty());
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(open(e.flac, &s, 0, kFlac), SONO::RESULT_OK);
    // One block of 4096 frames at 4 bytes each, 16384 bytes, so the first read ends exactly on a
    // block boundary.
    const uint32_t block = 4096 * 4;
    std::vector<uint8_t> buf(block);
    uint32_t got = 0;
    ASSERT_EQ(s->codec->read(buf.data(), block, &got), SONO::RESULT_OK);
    ASSERT_EQ(got, block);
    // Cleared after opening, so that opening itself still works on a seekable file.
    s->codec->file->flags &= ~uint32_t(SONO::File::FLAG_CAN_SEEK);
    // Sample 20000 lies in the fifth block. The call reports success without moving, so the next
    // read must return the second block, which starts at byte 16384 of the reference.
    EXPECT_EQ(s->codec->setPosition(0, 20000, 2), SONO::RESULT_OK);
    ASSERT_EQ(s->codec->read(buf.data(), block, &got), SONO::RESULT_OK);
    ASSERT_EQ(got, block);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), e.pcm.begin() + block)) << "the stream moved";
}

TEST_F(SonoFlac, CommentsBecomeTagsAndTheEndReadsNothing)
{
    Encoded e = encode(scratch, 16, 1, 4096, false, 0.2, " -T ARTIST=Someone -T TITLE=Tone -T XNOEQUALSX=1");
    ASSERT_FALSE(e.flac.empty());
    // A comment without '=': the tool refuses to write one, so it is made in place.
    const std::string marker = "XNOEQUALSX=1";
    // Vorbis comments are stored as plain text, so the marker can be found byte for byte in the
    // encoded file.
    auto at = std::search(e.flac.begin(), e.flac.end(), marker.begin(), marker.end());
    ASSERT_NE(at, e.flac.end());
    // Index 10 of the marker is its '='. Swapping one byte for another leaves the stored comment
    // length right, so the comments around it still parse.
    at[10] = '_';
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(open(e.flac, &s, 0, kFlac), SONO::RESULT_OK);
    ASSERT_NE(s->codec->tags, nullptr);
    struct Expect {
        const char* name;
        const char* value;
    } tags[] = {{"ARTIST", "Someone"}, {"TITLE", "Tone"}};
    for (const Expect& t : tags) {
        const SONO::Metadata* m = s->codec->tags->find(t.name);
        ASSERT_NE(m, nullptr) << t.name;
        EXPECT_STREQ(static_cast<const char*>(m->value), t.value);
    }
    int total = 0, updated = 0;
    s->codec->tags->getNumTags(&total, &updated);
    EXPECT_EQ(total, 2); // the comment without "=" is skipped
    EXPECT_EQ(s->codec->tags->find("XNOEQUALSX_1"), nullptr);

    EXPECT_TRUE(decodeAll(s) == e.pcm);
    std::vector<uint8_t> buf(4000);
    // Starts at a value other than zero, so the check below fails if read() leaves the count
    // unwritten at the end of the stream.
    uint32_t got = 7;
    EXPECT_EQ(s->codec->read(buf.data(), 4000, &got), SONO::ERR_FILE_EOF);
    EXPECT_EQ(got, 0u);
}

TEST_F(SonoFlac, RefusesWhatIsNotFlacAndOpensAfterAnId3TagThroughTheLoader)
{
    Encoded e = encode(scratch, 16, 1, 4096, false, 0.2);
    ASSERT_FALSE(e.flac.empty());
    // An ID3v2 header is ten bytes, and its last four give the size of the body, here 20. Header
    // and body make the 30 bytes of the resize, and the FLAC magic follows right after them.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0);
    tagged.insert(tagged.end(), e.flac.begin(), e.flac.end());
    std::vector<uint8_t> wrongMagic = e.flac;
    wrongMagic[0] = 'x';
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SONO::Result expected;
    } cases[] = {
        {"no magic", wrongMagic, SONO::ERR_FORMAT},
        {"three bytes", {'f', 'L', 'a'}, SONO::ERR_FILE_BAD},
        {"ID3 before the magic", tagged, SONO::ERR_FORMAT},
    };
    // Asked for by type, the codec expects its magic at the very start and refuses the tagged
    // file. Three bytes are too few for the four-byte magic and give a file error instead of a
    // format error.
    for (const Case& c : cases) {
        SONO::SoundI* s = nullptr;
        EXPECT_EQ(open(c.bytes, &s, 0, kFlac), c.expected) << c.what;
    }
    SONO::SoundI* s = nullptr;
    // Type 0 leaves the choice to the loader, which gets past the tag that the codec alone
    // refused.
    ASSERT_EQ(open(tagged, &s, 0, 0), SONO::RESULT_OK);
    EXPECT_EQ(s->codec->soundType, kFlac);
    EXPECT_TRUE(decodeAll(s) == e.pcm);
}

TEST_F(SonoFlac, TruncatedFrameEndsTheStreamWithoutAnOverrun)
{
    Encoded e = encode(scratch, 16, 2);
    ASSERT_FALSE(e.flac.empty());
    // The headers at the front survive the cut, so the file still opens and the loss shows up
    // later, while decoding.
    std::vector<uint8_t> cut(e.flac.begin(), e.flac.begin() + std::ptrdiff_t(e.flac.size() * 2 / 3));
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(open(cut, &s, 0, kFlac), SONO::RESULT_OK);
    std::vector<uint8_t> got = decodeAll(s);
    // Has to be an ASSERT: the std::equal below walks as far as got reaches and would run past the
    // reference if got were longer.
    ASSERT_LT(got.size(), e.pcm.size());
    EXPECT_GT(got.size(), e.pcm.size() / 3);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), e.pcm.begin())) << "what was decoded must be the stream's start";
}

// Loaded as a sample, a file cut short is as long as what it decodes to, not what its header
// promised (the rest was silence); the same for an MPEG file, whose tag frame gives a count.
TEST_F(SonoFlac, CutFilesLoadAsSamplesOfTheirDecodedLength)
{
    Encoded e = encode(scratch, 16, 2);
    ASSERT_FALSE(e.flac.empty());
    const std::string wav = scratch("cut.wav"), mp3 = scratch("cut.mp3");
    // The && chain stops at the first failure, so nothing is synthesised or encoded when lame is
    // absent. The empty vector that results makes the loop below skip the MPEG row.
    const bool lame = codectest::run("command -v lame") &&
                      codectest::run("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 1.0 sine 300 sine 500") &&
                      codectest::run("lame --quiet -b 128 " + wav + " " + mp3);
    const std::vector<uint8_t> tagged = lame ? readFile(mp3) : std::vector<uint8_t>();
    if (!lame)
        std::printf("lame is not installed (Debian package lame): the MPEG row was not tried\n");
    const struct {
        const char* name;
        const std::vector<uint8_t>* whole;
        int type;
    } rows[] = {{"FLAC", &e.flac, kFlac}, {"MPEG with a tag frame", &tagged, 13}};
    for (const auto& row : rows) {
        if (row.whole->empty())
            continue;
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> cut(row.whole->begin(), row.whole->begin() + std::ptrdiff_t(row.whole->size() * 3 / 5));
        SONO::SoundI* stream = nullptr;
        ASSERT_EQ(open(cut, &stream, 0, row.type), SONO::RESULT_OK);
        uint32_t promised = 0;
        ASSERT_EQ(stream->getLength(&promised, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
        // Both files are 16-bit stereo, so 4 bytes make one sample per channel, the unit
        // getLength() is asked for.
        const size_t decoded = decodeAll(stream).size() / 4;
        // Without this gap between header and content the length check at the end would prove
        // nothing.
        ASSERT_LT(decoded, size_t(promised)) << "the header promises more than the cut file holds";
        SONO::CreateSoundInfo info;
        // The sound is created from memory, and a bare pointer does not tell how many bytes stand
        // behind it.
        info.length = uint32_t(cut.size());
        info.suggestedSoundType = row.type;
        SONO::SoundI* sample = nullptr;
        ASSERT_EQ(si->createSound(cut.data(), 0x800 | 0x40, &info, &sample), SONO::RESULT_OK);
        // Created directly and not through open(), so it is added to the fixture's list by hand.
        sounds.push_back(sample);
        uint32_t length = 0;
        ASSERT_EQ(sample->getLength(&length, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
        EXPECT_EQ(length, decoded);
    }
}

} // namespace
