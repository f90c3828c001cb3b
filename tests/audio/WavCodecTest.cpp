/*
 * Checks WAV opening, decoding and seeking, partly against sox and partly against RIFF images
 * built byte by byte. The sox tests write a tone to a temporary file, load it into memory, have
 * sox decode the same file to raw PCM and compare that with what the codec delivers. The hand-made
 * images come from riff() and fmtBody() plus the small chunk builders below, and reach damaged or
 * rare headers. Images mostly go through the fixture's open(), which keeps the codec reachable
 * through the sound, so a test can read, seek and query it directly. The fixture releases the
 * opened sounds after the test body has returned.
 */
#include "WavCodecHelpers.h"
#include "audio/codec/CodecWav.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"

#include <algorithm>

using namespace SONO;
using namespace wavtest;

namespace {

// One fixture that sox both writes and decodes; the two option strings must describe the same
// sample width, or the byte comparison means nothing.
struct SoxCase {
    const char* name;
    const char* encode;  // sox options of the fixture
    const char* decode;  // sox options of the reference raw decode
    uint16_t tag;        // format tag the fixture must carry
    int format;          // sample format the codec reports
};

// The codec's output must match sox byte for byte. The 8-bit case also checks a sign change: the
// file holds unsigned bytes while the reference is decoded as signed.
TEST_F(SonoWav, PcmKindsEqualTheirSoxDecode)
{
    // With -t wavpcm sox writes the plain header; without it, these bit depths and channel counts
    // get the extensible header, tag 0xFFFE. The tag column makes sure that the intended header
    // was really produced.
    const SoxCase cases[] = {
        {"8-bit", "-r 8000 -c 1 -b 8 -e unsigned -t wavpcm", "-e signed", 1, 1},
        {"16-bit stereo", "-r 11025 -c 2 -b 16 -e signed -t wavpcm", "-e signed", 1, 2},
        {"24-bit", "-r 8000 -c 2 -b 24 -e signed -t wavpcm", "-e signed", 1, 3},
        {"32-bit", "-r 8000 -c 1 -b 32 -e signed -t wavpcm", "-e signed", 1, 4},
        {"float", "-r 8000 -c 2 -b 32 -e floating-point -t wavpcm", "", 3, 5},
        {"extensible mono 24", "-r 8000 -c 1 -b 24 -e signed", "-e signed", 0xFFFE, 3},
        {"extensible stereo 32", "-r 8000 -c 2 -b 32 -e signed", "-e signed", 0xFFFE, 4},
        {"extensible 6 channels", "-r 8000 -c 6 -b 16 -e signed", "-e signed", 0xFFFE, 2},
    };
    for (const SoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tempPath("pcm.wav");
        ASSERT_TRUE(sox(std::string("-n ") + c.encode + " \"" + path + "\" synth 0.2 sine 300 sine 450 sine 700"));
        std::vector<uint8_t> bytes = readFile(path);
        // The format tag sits at byte 20: 12 bytes of RIFF header, then 8 bytes of chunk id and
        // size.
        ASSERT_EQ(vossik::LoadLE16(&bytes[20]), c.tag);
        std::vector<uint8_t> want = soxRaw(path, c.decode);
        ASSERT_FALSE(want.empty());
        SoundI* s = nullptr;
        ASSERT_EQ(open(bytes, &s), RESULT_OK);
        CodecWaveFormat wf;
        ASSERT_EQ(s->codec->getWaveFormat(0, &wf), RESULT_OK);
        EXPECT_EQ(wf.format, c.format);
        // 999 is no multiple of the 4, 6, 8 and 12 byte frames, so pieces of this size end inside
        // a frame and the codec must carry on correctly from there.
        std::vector<uint8_t> got = decodeAll(s, 999);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        // Samples can be used in place only when the file bytes already are the output. Format 1
        // needs its sign converted, so pointing is refused there.
        EXPECT_EQ(s->codec->description.canPoint(&s->codec->state), c.format == 1 ? ERR_NEEDSSOFTWARE : RESULT_OK);
        std::remove(path.c_str());
    }

    // sox writes float only with the plain header: the extensible one is wrapped by hand.
    std::string path = tempPath("float.wav");
    ASSERT_TRUE(sox("-n -r 8000 -c 2 -b 32 -e floating-point -t wavpcm \"" + path + "\" synth 0.2 sine 300 sine 450"));
    std::vector<uint8_t> plain = readFile(path);
    std::vector<uint8_t> want = soxRaw(path, "");
    std::remove(path.c_str());
    // The 22 extra bytes of the extensible header are 2 for the valid bits (32, passed in the
    // samplesPerBlock place), 4 for the channel mask and 16 for the sub-format, which gives a
    // 40-byte body.
    std::vector<uint8_t> fmt = fmtBody(0xFFFE, 2, 8000, 8, 32, 22, 32);
    put32(fmt, 3);
    // The first two bytes of the sub-format hold the real format tag, here 3 for float; the other
    // bytes are the fixed tail shared by wave sub-formats.
    const uint8_t guidFloat[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), guidFloat, guidFloat + 16);
    // Takes the sample bytes from the end of the plain file. This relies on data being its last
    // chunk and on the raw float decode having the same size as the stored samples.
    std::vector<uint8_t> wrapped = riff({{"fmt ", fmt}, {"data", std::vector<uint8_t>(plain.end() - long(want.size()), plain.end())}});
    SoundI* s = nullptr;
    ASSERT_EQ(open(wrapped, &s), RESULT_OK);
    CodecWaveFormat wf;
    s->codec->getWaveFormat(0, &wf);
    EXPECT_EQ(wf.format, 5);
    EXPECT_EQ(wf.channelMask, 3u);
    EXPECT_TRUE(decodeAll(s) == want);
    // An unknown sub-format is refused.
    wrapped[44] = 2;
    // Byte 44 is the first byte of the sub-format: the fmt body starts at 20, and 16 + 2 + 2 + 4
    // bytes of it come before the sub-format.
    EXPECT_EQ(open(wrapped, &s), ERR_FORMAT);
}

struct ImaCase {
    const char* name;
    int channels;
    int rate;
};

// Compares only the samples sox delivers, since the codec's output may run on to the end of the
// last block.
TEST_F(SonoWav, ImaAdpcmEqualsSoxOverItsSampleCount)
{
    const ImaCase cases[] = {{"mono 8k", 1, 8000}, {"mono 22k", 1, 22050}, {"stereo 11k", 2, 11025}, {"stereo 44k", 2, 44100}};
    for (const ImaCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tempPath("ima.wav");
        ASSERT_TRUE(sox("-n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -e ima-adpcm \"" + path +
                        "\" synth 0.3 sine 300 sine 1200 gain -3"));
        std::vector<uint8_t> bytes = readFile(path);
        ASSERT_EQ(vossik::LoadLE16(&bytes[20]), 0x11);
        std::vector<uint8_t> want = soxRaw(path, "-e signed -b 16");
        ASSERT_FALSE(want.empty());
        // Only the tag is rewritten between the two rounds, so 0x69 must decode exactly like 0x11.
        for (uint16_t tag : {uint16_t(0x11), uint16_t(0x69)}) {
            vossik::StoreLE16(&bytes[20], tag);
            SoundI* s = nullptr;
            ASSERT_EQ(open(bytes, &s), RESULT_OK);
            CodecWaveFormat wf;
            s->codec->getWaveFormat(0, &wf);
            EXPECT_EQ(wf.format, 2);
            std::vector<uint8_t> got = decodeAll(s, 1000);
            // Whole blocks are decoded; sox stops at the fact count.
            ASSERT_GE(got.size(), want.size());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "tag " << tag;
            // lengthPcm counts frames, so the bytes are frames times 2 times channels. This ties
            // the reported length to whole blocks and not to the shorter sox count.
            EXPECT_EQ(got.size(), size_t(wf.lengthPcm) * 2 * size_t(c.channels));
            EXPECT_EQ(s->codec->description.canPoint(&s->codec->state), ERR_NEEDSSOFTWARE);
        }
        std::remove(path.c_str());
    }
}

// Builds a three-channel file from three mono ones, then checks that each channel decodes to what
// sox gives for its mono source. Different tones per channel make a swapped channel show up.
TEST_F(SonoWav, ThreeChannelImaInterleavesMonoStreamsInWords)
{
    std::vector<std::vector<uint8_t>> monos, decodes;
    const char* tones[3] = {"sine 300", "square 500 gain -9", "sine 900 gain -6"};
    for (int c = 0; c < 3; ++c) {
        std::string path = tempPath("ima3_" + std::to_string(c) + ".wav");
        ASSERT_TRUE(sox("-n -r 22050 -c 1 -e ima-adpcm \"" + path + "\" synth 0.25 " + tones[c]));
        monos.push_back(readFile(path));
        decodes.push_back(soxRaw(path, "-e signed -b 16"));
        std::remove(path.c_str());
    }
    // Every mono file has the same layout: 44-byte header with fact, then data.
    const std::vector<uint8_t>& m0 = monos[0];
    // Block alignment is at byte 12 of the fmt body and samples per block at byte 18, so they
    // stand at 20 + 12 = 32 and 20 + 18 = 38 in the file.
    uint16_t align = vossik::LoadLE16(&m0[32]);
    uint16_t spb = vossik::LoadLE16(&m0[38]);
    size_t dataAt = 0;
    // Steps from chunk to chunk, starting after the 12-byte RIFF header. Pad bytes are not
    // skipped, so the chunks before data must have even sizes.
    for (size_t i = 12; i + 8 < m0.size(); i += 8 + vossik::LoadLE32(&m0[i + 4]))
        if (std::memcmp(&m0[i], "data", 4) == 0) {
            dataAt = i + 8;
            break;
        }
    ASSERT_NE(dataAt, 0u);
    // The division drops an incomplete last block.
    size_t blocks = (m0.size() - dataAt) / align;
    std::vector<uint8_t> data(blocks * align * 3);
    // Word u of channel c goes to byte (u * 3 + c) * 2 of the joint block; word 1 of channel 2
    // lands at byte 10. The 4-byte block headers are split the same way, as two words per channel.
    for (size_t b = 0; b < blocks; ++b)
        for (int c = 0; c < 3; ++c)
            for (size_t u = 0; u < align / 2u; ++u)
                std::memcpy(&data[b * align * 3 + (u * 3 + size_t(c)) * 2], &monos[size_t(c)][dataAt + b * align + u * 2], 2);
    // The alignment grows threefold, but samples per block stays as it was because it counts
    // samples of one channel.
    std::vector<uint8_t> wav = riff({{"fmt ", fmtBody(0x11, 3, 22050, uint16_t(align * 3), 4, 2, spb)}, {"data", data}});
    SoundI* s = nullptr;
    ASSERT_EQ(open(wav, &s), RESULT_OK);
    std::vector<uint8_t> got = decodeAll(s);
    ASSERT_EQ(got.size(), blocks * spb * 2 * 3);
    for (int c = 0; c < 3; ++c) {
        // The sox decode can be shorter than the whole blocks, so only the common part is
        // compared.
        size_t n = std::min(decodes[size_t(c)].size() / 2, blocks * spb);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(vossik::LoadLE16(&got[(i * 3 + size_t(c)) * 2]), vossik::LoadLE16(&decodes[size_t(c)][i * 2]))
                << "channel " << c << " sample " << i;
    }
}

// The predictor state is stored only in a block's header, so a position inside a block can't be
// decoded without going through that block from its start.
TEST_F(SonoWav, ImaSeekMidBlockEqualsTheFullDecode)
{
    std::string path = tempPath("imaseek.wav");
    ASSERT_TRUE(sox("-n -r 22050 -c 2 -e ima-adpcm \"" + path + "\" synth 0.3 sine 300 sine 700"));
    std::vector<uint8_t> bytes = readFile(path);
    std::remove(path.c_str());
    SoundI* s = nullptr;
    ASSERT_EQ(open(bytes, &s), RESULT_OK);
    std::vector<uint8_t> full = decodeAll(s);
    // Each round starts with the codec at the end of the data, where the previous decodeAll left
    // it, so 0 tests a full rewind as well.
    for (uint32_t n : {0u, 1u, 500u, 1017u, 1018u, 3000u}) {
        ASSERT_EQ(s->codec->setPosition(0, n, 2), RESULT_OK);
        std::vector<uint8_t> from = decodeAll(s, 777);
        // A stereo 16-bit frame takes 4 bytes: seeking to frame 500 must leave out exactly the
        // first 2000 bytes of the full decode.
        ASSERT_EQ(from.size(), full.size() - n * 4) << n;
        EXPECT_TRUE(std::equal(from.begin(), from.end(), full.begin() + n * 4)) << n;
    }
}

// A PCM seek lands by arithmetic: no byte before the target is read from the file.
TEST_F(SonoWav, PcmSeekDecodesNothing)
{
    // 4000 values make 2000 stereo frames. Steps of 7 reach at most 27993, which fits 16 bits, so
    // no value repeats and a wrong landing point is seen.
    std::vector<int16_t> samples(4000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 7);
    std::vector<uint8_t> wav = riff({{"fmt ", fmtBody(1, 2, 8000, 4, 16)}, {"data", pcm16(samples)}});
    SoundI* s = nullptr;
    ASSERT_EQ(open(wav, &s), RESULT_OK);
    ASSERT_EQ(s->codec->setPosition(0, 1234, 2), RESULT_OK);
    uint32_t pos = 0;
    s->codec->file->tell(&pos);
    // Checked before any read, since a read would move the file on. Frame 1234 lies 4936 bytes
    // into the data.
    EXPECT_EQ(pos, s->codec->dataOffset + 1234u * 4);
    uint8_t out[4];
    uint32_t got = 0;
    ASSERT_EQ(s->codec->read(out, 4, &got), RESULT_OK);
    // Frame 1234 starts with interleaved sample 1234 * 2 = 2468.
    EXPECT_EQ(int16_t(vossik::LoadLE16(out)), samples[2468]);
}

// Body of a cue chunk: a count, then 24 bytes per point. The offset is written both as the
// position and as the last field, the sample offset. claimedCount writes a count that differs from
// the points that follow.
std::vector<uint8_t> cueBody(const std::vector<std::pair<uint32_t, uint32_t>>& points, int claimedCount = -1)
{
    std::vector<uint8_t> b;
    put32(b, claimedCount >= 0 ? uint32_t(claimedCount) : uint32_t(points.size()));
    for (auto [id, offset] : points) {
        put32(b, id);
        put32(b, offset);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        put32(b, 0);
        put32(b, 0);
        put32(b, offset);
    }
    return b;
}

// A label: the cue identifier, then the text with its closing zero. Padding is left to list(),
// which adds it around inner chunks.
Chunk labl(uint32_t id, const std::string& text)
{
    Chunk c{"labl", {}};
    put32(c.body, id);
    c.body.insert(c.body.end(), text.begin(), text.end());
    c.body.push_back(0);
    return c;
}

// Wraps inner chunks in a LIST of type adtl. The stored inner size leaves out the pad byte, while
// the size of the LIST itself includes it.
Chunk list(const std::vector<Chunk>& inner)
{
    Chunk c{"LIST", {'a', 'd', 't', 'l'}};
    for (const Chunk& i : inner) {
        c.body.insert(c.body.end(), i.id.begin(), i.id.end());
        put32(c.body, uint32_t(i.body.size()));
        c.body.insert(c.body.end(), i.body.begin(), i.body.end());
        if (i.body.size() & 1)
            c.body.push_back(0);
    }
    return c;
}

// A sampler chunk with one loop: loop count at 28, then after the 36-byte head the loop record,
// with start at 44 and end at 48. A full chunk is 36 + 24 = 60 bytes. With size 56 the three
// values are still written, so only the length differs from the accepted case.
Chunk smpl(uint32_t loops, uint32_t start, uint32_t end, size_t size = 60)
{
    Chunk c{"smpl", std::vector<uint8_t>(size, 0)};
    if (size >= 32)
        vossik::StoreLE32(&c.body[28], loops);
    if (size >= 52) {
        vossik::StoreLE32(&c.body[44], start);
        vossik::StoreLE32(&c.body[48], end);
    }
    return c;
}

// The defaults describe a file that opens with no sync points and no loop.
struct Expected {
    Result open = RESULT_OK;
    std::vector<std::pair<std::string, uint32_t>> points = {}; // name and offset, in order
    // The bounds can be set while loops is false: an end before the start is reported as found,
    // 600 and 100, but does not turn looping on.
    int loopStart = 0, loopEnd = 0;
    bool loops = false;
};

// One image and its expected outcome. overrideIndex and sizeOverride go to riff() and falsify the
// size field of that chunk; -1 leaves the sizes true.
struct EdgeCase {
    const char* name;
    std::vector<Chunk> chunks;
    Expected expect;
    int overrideIndex = -1;
    uint32_t sizeOverride = 0;
};

// Accepted images must all yield the same 1000 samples, whatever chunks surround the data.
TEST_F(SonoWav, ChunkEdgeCases)
{
    std::vector<int16_t> samples(1000, 100);
    Chunk fmt{"fmt ", fmtBody(1, 1, 8000, 2, 16)};
    Chunk data{"data", pcm16(samples)};
    // Three bytes force a pad byte after the chunk; a reader that ignored it would look for the
    // next header one byte too early.
    Chunk odd{"junk", {1, 2, 3}};
    const std::string longName(400, 'x');
    // Some numbers behind the cases: 0x10001 has 1 as its low 16 bits, so a truncating comparison
    // would take it for identifier 1. A stereo IMA block of 16 bytes has 8 bytes of headers and 8
    // of nibbles, which is 1 + 8 = 9 samples per channel, not 17. An alignment of 771 gives each
    // of 3 channels 257 bytes, an odd number and so not whole 2-byte words. An alignment of 2
    // cannot hold even the 4-byte block header.
    const EdgeCase cases[] = {
        {"odd chunk and its pad byte", {fmt, odd, data}, {}},
        {"labels name cues and points are renumbered",
         {fmt, data, {"cue ", cueBody({{7, 500}, {3, 20}})}, list({labl(3, "start"), labl(7, "middle")})},
         {RESULT_OK, {{"start", 20}, {"middle", 500}}}},
        {"labl before cue is ignored", {fmt, list({labl(1, "early")}), {"cue ", cueBody({{1, 10}})}, data},
         {RESULT_OK, {{"", 10}}}},
        {"labl for an unknown identifier is ignored", {fmt, {"cue ", cueBody({{1, 10}})}, list({labl(2, "other")}), data},
         {RESULT_OK, {{"", 10}}}},
        {"identifier above 16 bits never matches", {fmt, {"cue ", cueBody({{0x10001, 10}})}, list({labl(0x10001, "wide")}), data},
         {RESULT_OK, {{"", 10}}}},
        {"labl shorter than 4 bytes is ignored", {fmt, {"cue ", cueBody({{1, 10}})}, {"labl", {1, 0}}, data},
         {RESULT_OK, {{"", 10}}}},
        {"long label is cut at 255 bytes", {fmt, {"cue ", cueBody({{1, 10}})}, list({labl(1, longName)}), data},
         {RESULT_OK, {{longName.substr(0, 255), 10}}}},
        {"cue offset of 2^31 or more lands at 0", {fmt, {"cue ", cueBody({{1, 0x80000000u}, {2, 5}})}, data},
         {RESULT_OK, {{"", 0}, {"", 5}}}},
        {"cue count beyond the chunk is capped", {fmt, {"cue ", cueBody({{1, 40}}, 0x7FFFFFFF)}, data},
         {RESULT_OK, {{"", 40}}}},
        {"smpl loop", {fmt, smpl(1, 100, 600), data}, {RESULT_OK, {}, 100, 600, true}},
        {"smpl with loop count 0", {fmt, smpl(0, 100, 600), data}, {RESULT_OK, {}, 0, 0, false}},
        {"smpl under 60 bytes", {fmt, smpl(1, 100, 600, 56), data}, {RESULT_OK, {}, 0, 0, false}},
        {"smpl end before start", {fmt, smpl(1, 600, 100), data}, {RESULT_OK, {}, 600, 100, false}},
        {"no fmt", {data}, {ERR_FORMAT}},
        {"no data", {fmt}, {ERR_FORMAT}},
        {"0 channels", {{"fmt ", fmtBody(1, 0, 8000, 2, 16)}, data}, {ERR_FORMAT}},
        {"0 bits", {{"fmt ", fmtBody(1, 1, 8000, 2, 0)}, data}, {ERR_FORMAT}},
        {"0 block alignment", {{"fmt ", fmtBody(1, 1, 8000, 0, 16)}, data}, {ERR_FORMAT}},
        {"12-bit PCM", {{"fmt ", fmtBody(1, 1, 8000, 2, 12)}, data}, {ERR_FORMAT}},
        {"64-bit float", {{"fmt ", fmtBody(3, 1, 8000, 8, 64)}, data}, {ERR_FORMAT}},
        {"MPEG inside WAV", {{"fmt ", fmtBody(0x55, 1, 8000, 1, 0)}, data}, {ERR_FORMAT}},
        {"a tag without a converter", {{"fmt ", fmtBody(0x22, 1, 8000, 32, 1, 2, 240)}, data}, {ERR_FORMAT}},
        {"IMA block alignment 2", {{"fmt ", fmtBody(0x11, 1, 8000, 2, 4, 2, 1)}, data}, {ERR_FORMAT}},
        {"IMA 60000 samples per block", {{"fmt ", fmtBody(0x11, 1, 8000, 256, 4, 2, 60000)}, data}, {ERR_FORMAT}},
        {"IMA 0 samples per block", {{"fmt ", fmtBody(0x11, 1, 8000, 256, 4, 2, 0)}, data}, {ERR_FORMAT}},
        {"IMA stereo block too small", {{"fmt ", fmtBody(0x11, 2, 8000, 16, 4, 2, 17)}, data}, {ERR_FORMAT}},
        {"IMA 3 channels, alignment not whole words", {{"fmt ", fmtBody(0x11, 3, 8000, 771, 4, 2, 505)}, data}, {ERR_FORMAT}},
        {"IMA 3 channels, share above the scratch", {{"fmt ", fmtBody(0x11, 3, 8000, 3 * 8196, 4, 2, 1000)}, data},
         {ERR_FORMAT}},
        {"data size 0xFFFFFFFF is cut to the file", {fmt, data}, {}, 1, 0xFFFFFFFFu},
        {"fmt size 0xFFFFFFFF", {fmt, data}, {ERR_FORMAT}, 0, 0xFFFFFFFFu},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> wav = riff(c.chunks, c.overrideIndex, c.sizeOverride);
        SoundI* s = nullptr;
        ASSERT_EQ(open(wav, &s), c.expect.open);
        if (c.expect.open != RESULT_OK)
            continue;
        CodecWaveFormat wf;
        ASSERT_EQ(s->codec->getWaveFormat(0, &wf), RESULT_OK);
        EXPECT_EQ(wf.lengthPcm, 1000u);
        EXPECT_EQ(wf.loopStart, c.expect.loopStart);
        EXPECT_EQ(wf.loopEnd, c.expect.loopEnd);
        // Bit value 2 of the mode marks a looping sound; the bounds alone do not show whether the
        // loop was accepted.
        EXPECT_EQ((wf.mode & 2) != 0, c.expect.loops);
        // Starts at -1 so that a call which leaves the count unwritten fails the comparison.
        int n = -1;
        s->getNumSyncPoints(&n);
        ASSERT_EQ(n, int(c.expect.points.size()));
        for (int i = 0; i < n; ++i) {
            SyncPoint* p = nullptr;
            ASSERT_EQ(s->getSyncPoint(i, &p), RESULT_OK);
            // Larger than the 255 kept characters and their terminator, so a cut seen here comes
            // from the label handling and not from this buffer.
            char name[300] = {};
            uint32_t offset = 0;
            ASSERT_EQ(s->getSyncPointInfo(p, name, sizeof name, &offset, 2), RESULT_OK);
            EXPECT_EQ(std::string(name), c.expect.points[size_t(i)].first) << i;
            EXPECT_EQ(offset, c.expect.points[size_t(i)].second) << i;
            EXPECT_EQ(p->index, i); // renumbered in offset order
        }
        // Nothing has been read since opening, so this also shows that scanning the chunks left
        // the codec at the first sample.
        std::vector<uint8_t> pcm = decodeAll(s);
        EXPECT_EQ(pcm, pcm16(samples));
    }
}

// The junk chunk after the data would turn up in the output if the codec read on past its data
// chunk.
TEST_F(SonoWav, ReadPastTheEndGivesTheRestThenEndAtOnce)
{
    std::vector<int16_t> samples(100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i);
    std::vector<uint8_t> wav = riff({{"fmt ", fmtBody(1, 1, 8000, 2, 16)}, {"data", pcm16(samples)}, {"junk", {1, 2, 3, 4}}});
    SoundI* s = nullptr;
    ASSERT_EQ(open(wav, &s), RESULT_OK);
    // From frame 90 of 100, 10 samples or 20 bytes remain, well short of the 100 bytes asked for.
    s->codec->setPosition(0, 90, 2);
    uint8_t out[100];
    uint32_t got = 0;
    // The end is reported together with the last bytes, so got has to be used even when the result
    // is not RESULT_OK.
    EXPECT_EQ(s->codec->description.read(&s->codec->state, out, 100, &got), ERR_FILE_EOF);
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(int16_t(vossik::LoadLE16(out + 18)), 99);
    EXPECT_EQ(s->codec->description.read(&s->codec->state, out, 100, &got), ERR_FILE_EOF);
    // got still held 20 from the read before, so the codec must write the 0 itself.
    EXPECT_EQ(got, 0u);
}

// A damaged block must keep its length in the output, or the samples after it would shift in time.
TEST_F(SonoWav, BadStepIndexBlockReadsAsSilence)
{
    // Two mono blocks of 36 bytes (65 samples); the second has step index 200.
    std::vector<uint8_t> data(72, 0x37);
    // A mono block header is a 16-bit first sample, the step index and a zero byte. The step table
    // has 89 entries, so valid indexes run from 0 to 88.
    vossik::StoreLE16(&data[0], 1000);
    data[2] = 10;
    data[3] = 0;
    vossik::StoreLE16(&data[36], 2000);
    data[38] = 200;
    data[39] = 0;
    std::vector<uint8_t> wav = riff({{"fmt ", fmtBody(0x11, 1, 8000, 36, 4, 2, 65)}, {"data", data}});
    SoundI* s = nullptr;
    ASSERT_EQ(open(wav, &s), RESULT_OK);
    std::vector<uint8_t> pcm = decodeAll(s);
    ASSERT_EQ(pcm.size(), 65u * 2 * 2);
    // The first sample of a block is taken straight from its header, without any nibble.
    EXPECT_EQ(int16_t(vossik::LoadLE16(&pcm[0])), 1000);
    EXPECT_TRUE(std::any_of(pcm.begin() + 2, pcm.begin() + 130, [](uint8_t b) { return b != 0; }));
    // The first block fills bytes 0 to 129 (65 samples of 2 bytes); the bad one follows from 130.
    EXPECT_TRUE(std::all_of(pcm.begin() + 130, pcm.end(), [](uint8_t b) { return b == 0; }));

    // Zeroed beforehand, so a 0 at index 65 after the call means that the decoder wrote nothing
    // there.
    int16_t out[65 * 2] = {};
    EXPECT_EQ(decodeImaAdpcmMono(&data[0], out, 2, 36, 65, 1), ERR_FILE_BAD);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[65], 0); // the bad block is left alone
}

// A host that reads a byte vector handed over as the name.
struct Host {
    // The name pointer really is the address of the vector and is kept as the handle, so the
    // vector must stay alive while the sound is read. The position is not reset here; the caller
    // does that before opening.
    static Result open(const char* name, int, uint32_t* size, void** handle, void**)
    {
        *handle = const_cast<char*>(name);
        *size = uint32_t(reinterpret_cast<const std::vector<uint8_t>*>(name)->size());
        return RESULT_OK;
    }
    // Must not touch the handle: the fixture releases the sound after the test body has ended,
    // when the vector is already gone.
    static Result close(void*, void*) { return RESULT_OK; }
    static Result read(void* handle, void* buffer, uint32_t size, uint32_t* got, void*)
    {
        auto* bytes = static_cast<std::vector<uint8_t>*>(handle);
        uint32_t n = std::min<uint32_t>(size, uint32_t(bytes->size()) - position);
        std::memcpy(buffer, bytes->data() + position, n);
        position += n;
        *got = n;
        // A short read still hands over its bytes and reports the end of the file with them.
        return n < size ? ERR_FILE_EOF : RESULT_OK;
    }
    static Result refuseSeek(void*, uint32_t, void*) { return ERR_FILE_COULDNOTSEEK; }
    static Result seek(void*, uint32_t to, void*)
    {
        position = to;
        return RESULT_OK;
    }
    // Shared by all opens through this host, so only one sound can be read at a time.
    static inline uint32_t position = 0;
};

// The cue chunk lies behind the data, so it is found only if the engine can jump over the samples
// and come back to them.
TEST_F(SonoWav, NonSeekableFileMissesChunksAfterData)
{
    std::vector<int16_t> samples(200, 5);
    std::vector<uint8_t> wav =
        riff({{"fmt ", fmtBody(1, 1, 8000, 2, 16)}, {"data", pcm16(samples)}, {"cue ", cueBody({{1, 10}})}});
    for (bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "seekable" : "not seekable");
        CreateSoundInfo info;
        info.userOpen = Host::open;
        info.userClose = Host::close;
        info.userRead = Host::read;
        info.userSeek = seekable ? Host::seek : Host::refuseSeek;
        info.length = uint32_t(wav.size());
        info.suggestedSoundType = 20;
        Host::position = 0;
        SoundI* s = nullptr;
        // Without the 0x800 that open() adds for memory images, the first argument is passed as a
        // name to the callbacks.
        ASSERT_EQ(si->createSound(reinterpret_cast<const char*>(&wav), 0x40 | 0x2000, &info, &s), RESULT_OK);
        sounds.push_back(s);
        int n = -1;
        s->getNumSyncPoints(&n);
        EXPECT_EQ(n, seekable ? 1 : 0);
    }
}

// With mode 0x200 the sound stays in IMA form: it reports format 7 and has no decode buffer. The
// count set here must show up in the pool for kind 2 and 64 samples.
TEST_F(SonoWav, KeepCompressedImaRecordsThePool)
{
    std::string path = tempPath("imakeep.wav");
    ASSERT_TRUE(sox("-n -r 8000 -c 2 -e ima-adpcm \"" + path + "\" synth 0.1 sine 300"));
    std::vector<uint8_t> stereo = readFile(path);
    std::remove(path.c_str());
    si->setADPCMDecoderCount(5);
    SoundI* s = nullptr;
    ASSERT_EQ(open(stereo, &s, 0x200), RESULT_OK);
    CodecWaveFormat wf;
    s->codec->getWaveFormat(0, &wf);
    EXPECT_EQ(wf.format, 7);
    EXPECT_EQ(s->codec->decodeBuffer, nullptr);
    DSPCodecPool* pool = si->codecPool(2, 64);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->kind, 2);
    EXPECT_EQ(pool->frameSamples, 64);
    EXPECT_EQ(pool->count, 5);

    // A well-formed three-channel block: 768 / 3 = 256 bytes per channel, and 1 + (256 - 4) * 2 =
    // 505 samples. Three channels decode normally, so the refusal belongs to the compressed mode.
    std::vector<uint8_t> three = riff({{"fmt ", fmtBody(0x11, 3, 8000, 768, 4, 2, 505)}, {"data", std::vector<uint8_t>(768)}});
    EXPECT_EQ(open(three, &s, 0x200), ERR_TOOMANYCHANNELS);
}

} // namespace
