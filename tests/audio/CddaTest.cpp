// Audio CD over a scripted drive: names, tables of contents, reads, retries, spin-up,
// jitter correction, the "CDTOC" tag and the CDDA codec's subsounds.
#include "CddaFakeDrive.h"
#include "WavCodecHelpers.h"

#include "audio/codec/Codec.h"
#include "audio/codec/Metadata.h"
#include "audio/core/base/OsMisc.h"
#include "audio/file/CddaFile.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

using namespace SONO;
using cddatest::FakeDrive;
using cddatest::patternByte;

namespace {

// Stands in for real time, in milliseconds. No test resets it, so a test has to measure
// differences, as the spin-up test does with `before`.
std::atomic<uint32_t> gClock{100000};
uint32_t fakeClock() { return gClock.load(); }

// The bytes the fake disc should give for n bytes at offset `from`. Offsets count from the start
// of the disc, not of a track, so data inside a later track needs its start block times the block
// size added.
std::vector<uint8_t> pattern(uint64_t from, size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = patternByte(from + i);
    return v;
}

// Puts one fake drive behind the CD layer and replaces the clock. A test calls open(), which
// leaves the result in `file`, then works through `file` or cd() and compares what it read with
// pattern().
class SonoCdda : public ::testing::Test {
protected:
    void SetUp() override
    {
        osSetTimeSourceMs(fakeClock);
        // The letter and the three numbers are the two ways to name this drive: "D:" and
        // "01:02:03" both open it.
        drives[0] = {'D', 1, 2, 3, &drive};
        osCddaSetFakeDrives(drives, 1);
    }
    void TearDown() override
    {
        // Null when the test never opened a file or already released it, which is why tests clear
        // the pointer after their own release.
        if (file)
            file->release();
        // The CD layer holds on to drives it found, so it must let go before the list is withdrawn
        // and `drive` is destroyed with the fixture.
        osCddaShutDown();
        osCddaSetFakeDrives(nullptr, 0);
        osSetTimeSourceMs(nullptr);
    }
    Result open(const char* name = "D:", bool jitter = false)
    {
        // Overwrites `file` without releasing it. A test that opens twice releases the first one
        // beforehand, even after a failed open, since the object exists either way.
        createCDFileEx(&file, jitter, false);
        file->init(nullptr, 0, 0);
        return file->open(name, 0, false, nullptr);
    }
    CddaFile* cd() { return static_cast<CddaFile*>(file); }
    std::vector<uint8_t> read(size_t n, Result* r = nullptr)
    {
        std::vector<uint8_t> v(n);
        uint32_t got = 0;
        Result rr = file->read(v.data(), 1, uint32_t(n), &got);
        // Cut to what arrived, so a short read shows up as a smaller vector.
        v.resize(got);
        if (r)
            *r = rr;
        return v;
    }
    FakeDrive drive;
    CddaFakeDrive drives[1];
    File* file = nullptr;
};

TEST(SonoCddaNames, DeviceNames)
{
    // Accepted are a letter with a colon, or three two-digit groups. A trailing backslash makes it
    // a path, and one digit too few or too many is refused.
    struct { const char* name; bool device; } cases[] = {
        {"D:", true}, {"d:", true}, {"00:01:00", true}, {"D:\\", false}, {"0:1:0", false},
        {"D", false}, {"00:01:000", false}, {"0a:01:00", false}, {"", false}};
    for (auto& c : cases)
        EXPECT_EQ(osCddaIsDeviceName(c.name, false), c.device) << c.name;
    EXPECT_TRUE(osCddaIsDeviceName(u"e:", true));
    EXPECT_FALSE(osCddaIsDeviceName(u"e:\\", true));
}

TEST_F(SonoCdda, OpensByLetterOrAddress)
{
    EXPECT_EQ(open("d:"), RESULT_OK);
    file->release();
    file = nullptr;
    EXPECT_EQ(open("01:02:03"), RESULT_OK);
    file->release();
    file = nullptr;
    EXPECT_EQ(open("E:"), ERR_CD_DEVICE);
    file->release();
    file = nullptr;
    EXPECT_EQ(open("09:09:09"), ERR_FILE_NOTFOUND);
}

TEST_F(SonoCdda, FullTableOfContents)
{
    ASSERT_EQ(open(), RESULT_OK);
    // Requests are counted by table format: index 2 is the full table, index 0 the plain one asked
    // for when the full one fails.
    EXPECT_EQ(drive.tocRequests[2], 1);
    EXPECT_EQ(drive.tocRequests[0], 0);
    ASSERT_EQ(cd()->trackCount(), 3);
    // The tracks start at blocks 0, 20000 and 45000 with the lead-out at 60000; each length is the
    // distance to the next start.
    const uint32_t lengths[3] = {20000, 25000, 15000};
    for (int i = 0; i < 3; ++i) {
        uint32_t bytes = 0;
        ASSERT_EQ(cd()->trackLength(i, &bytes), RESULT_OK);
        EXPECT_EQ(bytes, lengths[i] * kCddaBlockBytes);
    }
    EXPECT_EQ(cd()->toc().entries[3].track, kCddaLeadOut);
    uint32_t bytes = 0;
    EXPECT_EQ(cd()->trackLength(3, &bytes), ERR_INVALID_PARAM);
}

TEST_F(SonoCdda, PlainTableWhenTheFullOneFails)
{
    drive.fullTocFails = true;
    drive.tracks[2].data = true; // a second session of data
    ASSERT_EQ(open(), RESULT_OK);
    EXPECT_EQ(drive.tocRequests[0], 1);
    ASSERT_EQ(cd()->trackCount(), 2); // the data track is not the drive's to play
    uint32_t bytes = 0;
    cd()->trackLength(1, &bytes);
    // Track 2 ends 11250 blocks before the data track starts: 25000 - 11250 = 13750 blocks.
    EXPECT_EQ(bytes, (25000u - 11250u) * kCddaBlockBytes);
}

TEST_F(SonoCdda, RefusalsOfTheDrive)
{
    drive.ready = false;
    EXPECT_EQ(open(), ERR_CDDA_NODISC);
    file->release();
    file = nullptr;
    drive.ready = true;
    drive.tocAnswer = {0, 2, 1, 1};
    EXPECT_EQ(open(), ERR_CDDA_NOAUDIO);
    file->release();
    file = nullptr;
    // A separate object, so `file` stays null and TearDown has nothing to release twice.
    File* aspi = nullptr;
    createCDFileEx(&aspi, false, true);
    aspi->init(nullptr, 0, 0);
    EXPECT_EQ(aspi->open("D:", 0, false, nullptr), ERR_CDDA_INIT);
    aspi->release();
}

TEST_F(SonoCdda, ReadsAreTheDrivesBlocksAndSeeksLandOnTheByte)
{
    ASSERT_EQ(open(), RESULT_OK);
    // At 2352 bytes a block this is 42 blocks and part of another, so it needs more than one drive
    // read and stops inside a block.
    EXPECT_EQ(read(100000), pattern(0, 100000));
    // The drive can only start at a block, so it is asked for block 10 and the file drops the
    // first 8 bytes itself.
    ASSERT_EQ(file->seek(kCddaBlockBytes * 10 + 8), RESULT_OK);
    EXPECT_EQ(read(5000), pattern(kCddaBlockBytes * 10 + 8, 5000));
    EXPECT_EQ(drive.reads.back().first, 10u);
    EXPECT_LE(drive.reads.back().second, 26u);
}

TEST_F(SonoCdda, TenRetriesThenReadError)
{
    ASSERT_EQ(open(), RESULT_OK);
    // Ten failures are still absorbed: the first attempt and nine retries fail, the tenth retry
    // succeeds. With eleven the retries run out.
    drive.failReads = 10;
    EXPECT_EQ(read(100), pattern(0, 100));
    // Block 100 lies beyond what the first read can have buffered, so the next read has to reach
    // the drive.
    ASSERT_EQ(file->seek(kCddaBlockBytes * 100), RESULT_OK);
    drive.failReads = 11;
    Result r = RESULT_OK;
    read(100, &r);
    EXPECT_EQ(r, ERR_CDDA_READ);
}

TEST_F(SonoCdda, IdleDriveSpinsUpBeforeANewTrack)
{
    ASSERT_EQ(open(), RESULT_OK);
    read(100);
    gClock += 1000;
    ASSERT_EQ(cd()->openTrack(1), RESULT_OK); // read a second ago: no spin-up
    EXPECT_TRUE(drive.speeds.empty());
    read(100);
    gClock += 6000;
    // The test does not touch the clock during openTrack, so the drive must move it through this
    // pointer for the spin-up second to pass.
    drive.clock = &gClock;
    drive.reads.clear();
    const uint32_t before = gClock.load();
    ASSERT_EQ(cd()->openTrack(2), RESULT_OK);
    // Integer arithmetic: 7056 / 10 gives 705. The comparison also requires that the speed was set
    // exactly once.
    ASSERT_EQ(drive.speeds, std::vector<uint32_t>{4 * 1764 / 10});
    EXPECT_GE(gClock.load() - before, 1000u);
    EXPECT_GE(drive.reads.size(), 49u); // a read every 20 ms for a second
    // Spinning up reads one block at a time from the start of the track being opened: 20000 +
    // 25000 = 45000.
    for (auto& rd : drive.reads)
        EXPECT_EQ(rd, (std::pair<uint32_t, uint32_t>{45000, 1}));
    EXPECT_EQ(cd()->openTrack(3), ERR_INVALID_PARAM);
    uint32_t size = 0;
    // The refused track 3 leaves index 2 open, so the size is still that track's 15000 blocks.
    file->getSize(&size);
    EXPECT_EQ(size, 15000u * kCddaBlockBytes);
}

TEST_F(SonoCdda, JitterCorrectionRealignsShiftedReads)
{
    drive.tracks = {{0, false}, {200, false}};
    drive.leadOut = 400;
    // One entry per drive read, in order; the first read is unshifted and gives the others
    // something to be matched against.
    drive.shifts = {0, 8, -16, 4, 12, -4, 0, 8, 20, -8, 4};
    ASSERT_EQ(open("D:", true), RESULT_OK);
    const size_t length = 200 * kCddaBlockBytes;
    Result r = RESULT_OK;
    // Asks for 10 bytes past the track, so the result must be end of file with exactly the track's
    // bytes delivered.
    std::vector<uint8_t> all = read(length + 10, &r);
    EXPECT_EQ(r, ERR_FILE_EOF);
    ASSERT_EQ(all.size(), length);
    EXPECT_TRUE(all == pattern(0, length));
    // Eight reads cover at most 26 + 7 * 22 = 180 of the 200 blocks, so a correct run needs more
    // than this.
    EXPECT_GE(drive.reads.size(), 8u);
    EXPECT_EQ(drive.reads[1].first, 22u); // 26 read, 4 stepped back
}

TEST_F(SonoCdda, WithoutCorrectionShiftedReadsShowAndNoMatchStartsAfresh)
{
    drive.tracks = {{0, false}, {200, false}};
    drive.leadOut = 400;
    drive.shifts = {0, 8};
    ASSERT_EQ(open("D:", false), RESULT_OK);
    // 60 blocks do not fit in one 26-block read, so the shifted second read is certain to be used.
    std::vector<uint8_t> plain = read(60 * kCddaBlockBytes);
    EXPECT_FALSE(plain == pattern(0, plain.size())); // the shift of the second read shows
    file->release();
    file = nullptr;
    osCddaShutDown();

    drive.shifts.clear();
    drive.reads.clear();
    // Index 1 is the second read, so the first 26 blocks stay good and the overlap that follows
    // matches nothing.
    drive.spoilRead = 1;
    ASSERT_EQ(open("D:", true), RESULT_OK);
    std::vector<uint8_t> got = read(30 * kCddaBlockBytes);
    const size_t first = 26 * kCddaBlockBytes;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(first), pattern(0, first).begin()));
    // The spoiled bytes run 3, 10, 17 and so on. Finding the first of them right after block 26
    // shows that no overlap was dropped.
    for (size_t i = first; i < got.size(); ++i)
        ASSERT_EQ(got[i], uint8_t((i - first) * 7 + 3)) << i; // the new read from its start
}

TEST_F(SonoCdda, CdTocTagOnceThen78)
{
    ASSERT_EQ(open(), RESULT_OK);
    Metadata* tags = nullptr;
    ASSERT_EQ(file->getMetadata(&tags), RESULT_OK);
    ASSERT_NE(tags, nullptr);
    const Metadata* t = tags->find("CDTOC");
    ASSERT_NE(t, nullptr);
    // A 4-byte count and three tables of 100 four-byte values: 4 + 3 * 400 = 1204. Minutes start
    // at 4, seconds at 404, frames at 804; track 2 is entry 1 (+4) and the lead-out entry 3 (+12).
    EXPECT_EQ(t->length, 1204u);
    EXPECT_EQ(t->type, 9);
    const uint8_t* b = static_cast<const uint8_t*>(t->value);
    EXPECT_EQ(vossik::LoadLE32(b), 3u);
    // Track 2 at block 20000: 20150 = 4 min 28 s 50 frames.
    EXPECT_EQ(vossik::LoadLE32(b + 4 + 4), 4u);
    EXPECT_EQ(vossik::LoadLE32(b + 404 + 4), 28u);
    EXPECT_EQ(vossik::LoadLE32(b + 804 + 4), 50u);
    // The lead-out at 60000: 60150 = 13 min 22 s 0 frames.
    EXPECT_EQ(vossik::LoadLE32(b + 4 + 12), 13u);
    EXPECT_EQ(vossik::LoadLE32(b + 404 + 12), 22u);
    EXPECT_EQ(file->getMetadata(&tags), ERR_TAGNOTFOUND);
}

class SonoCddaCodec : public wavtest::SonoWav {
protected:
    void SetUp() override
    {
        wavtest::SonoWav::SetUp();
        osSetTimeSourceMs(fakeClock);
        drives[0] = {'D', 1, 2, 3, &drive};
        osCddaSetFakeDrives(drives, 1);
    }
    void TearDown() override
    {
        // The base goes first, while the CD layer and the drive that its sounds use are still
        // there.
        wavtest::SonoWav::TearDown();
        osCddaShutDown();
        osCddaSetFakeDrives(nullptr, 0);
        osSetTimeSourceMs(nullptr);
    }
    FakeDrive drive;
    CddaFakeDrive drives[1];
};

TEST_F(SonoCddaCodec, TracksAreSubsounds)
{
    CreateSoundInfo info;
    SoundI* s = nullptr;
    ASSERT_EQ(si->createSound("D:", 0x40 | 0x2000, &info, &s), RESULT_OK);
    sounds.push_back(s);
    Codec* c = s->codec;
    ASSERT_EQ(c->soundType, 5);
    ASSERT_EQ(c->state.numSubsounds, 3);
    for (int i = 0; i < 3; ++i) {
        const CodecWaveFormat& wf = c->state.waveFormat[i];
        EXPECT_EQ(std::string(wf.name), "Track " + std::to_string(i + 1));
        EXPECT_EQ(wf.format, 2);
        EXPECT_EQ(wf.channels, 2);
        EXPECT_EQ(wf.frequency, 44100);
        // One frame of 16-bit stereo is 4 bytes.
        EXPECT_EQ(wf.lengthPcm, wf.lengthBytes / 4);
    }
    // Forgets the reads made while opening, so the checks below see those caused by the seek.
    drive.reads.clear();
    // One second into track 2: 44100 * 4 = 176400 bytes, or 75 blocks, so the target is block
    // 20075.
    ASSERT_EQ(c->setPosition(1, 44100, TIMEUNIT_PCM), RESULT_OK);
    std::vector<uint8_t> pcm(4096);
    uint32_t got = 0;
    ASSERT_EQ(c->read(pcm.data(), 4096, &got), RESULT_OK);
    ASSERT_FALSE(drive.reads.empty());
    // The file buffers whole blocks of its own: the drive is read from at or before the target.
    EXPECT_LE(drive.reads.back().first, 20000u + 44100u * 4u / 2352u);
    EXPECT_GE(drive.reads.back().first, 20000u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + got, pattern(uint64_t(20000) * 2352 + 44100 * 4, got).begin()));
    EXPECT_EQ(c->setPosition(3, 0, TIMEUNIT_PCM), ERR_INVALID_POSITION);

    std::vector<uint8_t> notCd(100, 1);
    SoundI* w = nullptr;
    EXPECT_NE(open(notCd, &w, 0, 5), RESULT_OK);
}

// The CD layer keeps the drives it found (and any it locked) while a system is open; when the
// last one closes it lets them go, and the next open looks for drives again.
TEST(SonoCddaShutdown, LastSystemClosedLooksForDrivesAgain)
{
    FakeDrive first, second;
    const CddaFakeDrive d[1] = {{'D', 1, 2, 3, &first}};
    const CddaFakeDrive e[1] = {{'E', 1, 2, 4, &second}};
    // Runs a whole system lifetime and returns after closing it, so no system is open between two
    // calls and the drives are let go each time.
    auto openCd = [](const char* name) {
        System* sys = nullptr;
        EXPECT_EQ(System_Create(&sys), RESULT_OK);
        EXPECT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
        EXPECT_EQ(sys->init(4, 0, nullptr), RESULT_OK);
        SystemI* si = nullptr;
        SystemI::validate(sys, &si);
        SoundI* s = nullptr;
        const Result r = si->createSound(name, 0x40 | 0x2000, nullptr, &s);
        if (s) {
            EXPECT_EQ(s->release(), RESULT_OK);
        }
        EXPECT_EQ(sys->release(), RESULT_OK);
        return r;
    };
    osCddaSetFakeDrives(d, 1);
    EXPECT_EQ(openCd("D:"), RESULT_OK);
    EXPECT_GT(first.tocRequests[0] + first.tocRequests[2], 0);
    osCddaSetFakeDrives(e, 1); // another drive now: seen only by a fresh look
    EXPECT_EQ(openCd("E:"), RESULT_OK);
    EXPECT_GT(second.tocRequests[0] + second.tocRequests[2], 0);
    EXPECT_NE(openCd("D:"), RESULT_OK) << "the first drive is gone";
    // `first` and `second` are locals, so the CD layer must drop them before the test returns.
    osCddaShutDown();
    osCddaSetFakeDrives(nullptr, 0);
}

} // namespace
