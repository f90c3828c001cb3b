/*
 * Checks the File interface over memory, host callbacks, disk and the null device. The table test
 * runs the same window, seek and read cases on two devices with three block sizes, since buffering
 * must not change what a caller sees. Other tests cover element swapping, deciphering by position
 * and the exact device calls a large read makes. The device tests then look at what differs
 * underneath: refused seeks, asynchronous requests, short or failing ends, and the lock taken when
 * a second thread reads from disk. Expected bytes mostly come from pattern, so they can be
 * computed from the offset.
 */
#include "FileDeviceHelpers.h"
#include "audio/file/File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace SONO;
using namespace filetest;

namespace {

enum class Kind { Memory, User };

// Keeps the file together with the bytes it was opened on. The destructor body releases the file
// before the members are destroyed, also when an ASSERT leaves the test early.
struct Opened {
    Device device;
    std::vector<uint8_t> bytes;
    File* file = nullptr;
    ~Opened()
    {
        if (file)
            file->release();
    }
};

void openKind(Opened& o, Kind kind, int block, const std::vector<uint8_t>& bytes, const char* key = nullptr)
{
    // Both members get the bytes, but only one is used: the memory file opens on o.bytes, the host
    // callbacks on the device's own copy.
    o.bytes = bytes;
    o.device.bytes = bytes;
    o.file = kind == Kind::Memory ? openMemory(o.bytes, block, key) : openUser(o.device, block, false, 0, key);
}

struct WindowCase {
    const char* name;
    uint32_t startOffset;  // 0 = none
    // Signed and 64 bits wide, so that a case can ask for a place before the start, such as -5000.
    int64_t seekOffset;
    int seekOrigin;
    Result seekResult;
    uint32_t positionAfter; // tell after the seek
    uint32_t readSize;
    // ERR_FILE_EOF goes together with a bytesRead that is smaller than readSize; the bytes before
    // the end are still delivered.
    Result readResult;
    uint32_t bytesRead;
};

// Each case runs on both devices and with no buffer, a small one and the default one.
const WindowCase kWindowCases[] = {
    {"whole device", 0, 0, 0, RESULT_OK, 0, 3000, RESULT_OK, 3000},
    {"start offset near the end shrinks the window", 2990, 0, 0, RESULT_OK, 0, 20, ERR_FILE_EOF, 10},
    {"unknown origin", 0, 5, 3, ERR_INVALID_PARAM, 0, 4, RESULT_OK, 4},
    {"past the end lands at the end", 0, 100, 2, RESULT_OK, 3000, 4, ERR_FILE_EOF, 0},
    {"negative past the start lands at 0", 0, -5000, 1, RESULT_OK, 0, 4, RESULT_OK, 4},
    {"from the end backwards", 0, -6, 2, RESULT_OK, 2994, 4, RESULT_OK, 4},
    {"across the end: the bytes and 22", 0, 2996, 0, RESULT_OK, 2996, 10, ERR_FILE_EOF, 4},
    {"windowed seek is relative to the window", 1000, 10, 0, RESULT_OK, 10, 2500, ERR_FILE_EOF, 1990},
};

// In the last case the start offset of 1000 leaves a window of 2000 bytes. Seeking to 10 makes
// tell report 10, a read of 2500 gets the remaining 1990, and the first of them is byte 1010 of
// the device.
TEST(SonoFile, WindowSeekAndReadTable)
{
    const std::vector<uint8_t> bytes = pattern(3000);
    for (Kind kind : {Kind::Memory, Kind::User})
        for (int block : {0, 16, 2048})
            for (const WindowCase& c : kWindowCases) {
                // Adds the case, device and block size to failure messages, because the same
                // assertions run for all combinations.
                SCOPED_TRACE(std::string(c.name) + (kind == Kind::Memory ? " memory" : " user") + " block " +
                             std::to_string(block));
                Opened o;
                openKind(o, kind, block, bytes);
                ASSERT_NE(o.file, nullptr);
                uint32_t size = 0;
                o.file->getSize(&size);
                EXPECT_EQ(size, 3000u);
                if (c.startOffset) {
                    EXPECT_EQ(o.file->setStartOffset(c.startOffset), RESULT_OK);
                    o.file->getSize(&size);
                    // getSize reports the window and not the device: a start offset of 2990 leaves
                    // 10.
                    EXPECT_EQ(size, std::min(3000u, 3000u - c.startOffset));
                }
                // Gives the cases a common starting point, which matters for those that seek
                // relative to the cursor.
                ASSERT_EQ(o.file->seek(0), RESULT_OK);
                EXPECT_EQ(o.file->seek(c.seekOffset, c.seekOrigin), c.seekResult);
                // A value no case expects, so tell has to write its result.
                uint32_t pos = 99;
                EXPECT_EQ(o.file->tell(&pos), RESULT_OK);
                EXPECT_EQ(pos, c.positionAfter);
                std::vector<uint8_t> out(c.readSize, 0xEE);
                uint32_t n = 0;
                EXPECT_EQ(o.file->read(out.data(), 1, c.readSize, &n), c.readResult);
                ASSERT_EQ(n, c.bytesRead);
                // Positions count from the window's start, while bytes is indexed from the start
                // of the device.
                uint32_t from = c.startOffset + c.positionAfter;
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(out[i], bytes[from + i]) << "byte " << i;
                if (c.readResult == ERR_FILE_EOF) { // and again at once
                    // The end is lasting: a second read fails at once, and n has to drop from the
                    // earlier count to 0.
                    EXPECT_EQ(o.file->read(out.data(), 1, 4, &n), ERR_FILE_EOF);
                    EXPECT_EQ(n, 0u);
                }
            }
}

TEST(SonoFile, ReadFromPastTheWindowIsRefused)
{
    Device d;
    d.bytes = pattern(1000);
    for (int block : {0, 64}) {
        // The length of 100 limits the window although the device holds 1000 bytes.
        File* f = openUser(d, block, false, 100);
        ASSERT_NE(f, nullptr);
        f->setStartOffset(50); // window 50..150
        // Puts the cursor at device offset 150, the end of the window 50..150. Moving the window
        // afterwards leaves the cursor where it is.
        ASSERT_EQ(f->seek(0, File::SEEK_FROM_END), RESULT_OK);
        f->setStartOffset(0);  // window 0..100: the cursor at 150 lies past it
        uint8_t b[4];
        // Starts nonzero to show that a refused read still sets the count to 0.
        uint32_t n = 7;
        EXPECT_EQ(f->read(b, 1, 4, &n), ERR_FILE_BAD);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(f->read(nullptr, 1, 4, &n), ERR_INVALID_PARAM);
        // The product is 2 to the power 32, which would become 0 in 32 bits and look like an empty
        // read.
        EXPECT_EQ(f->read(b, 0x10000, 0x10000, &n), ERR_INVALID_PARAM); // size x count formed in 64 bits
        f->release();
    }
}

TEST(SonoFile, ElementsSwapAndExtend)
{
    const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05};
    for (Kind kind : {Kind::Memory, Kind::User}) {
        Opened o;
        openKind(o, kind, 2048, bytes);
        ASSERT_NE(o.file, nullptr);
        o.file->setBigEndian(true);
        uint16_t w = 0;
        EXPECT_EQ(o.file->getWord(&w), RESULT_OK);
        EXPECT_EQ(w, 0x0102);
        // getWord moved the cursor by two, so the dword test has to go back to the first byte.
        o.file->seek(0);
        uint32_t dw = 0;
        EXPECT_EQ(o.file->getDword(&dw), RESULT_OK);
        EXPECT_EQ(dw, 0x01020304u);
        o.file->seek(0);
        uint8_t out[6] = {};
        uint32_t count = 0;
        // Asks for three elements of two bytes where only five bytes exist. Two whole elements are
        // swapped, and the fifth byte arrives unswapped as 0x05.
        EXPECT_EQ(o.file->read(out, 2, 3, &count), ERR_FILE_EOF);
        EXPECT_EQ(count, 2u); // the odd trailing byte is not an element
        const uint8_t want[5] = {0x02, 0x01, 0x04, 0x03, 0x05};
        EXPECT_EQ(std::memcmp(out, want, 5), 0);

        o.file->setBigEndian(false);
        o.file->seek(0);
        EXPECT_EQ(o.file->getWord(&w), RESULT_OK);
        EXPECT_EQ(w, 0x0201);
    }

    // Bytes with the top bit set separate zero extension from sign extension: 0xFF must give 255
    // or -1, and 0x80FF must give 33023 or -32513, depending on the getter.
    const std::vector<uint8_t> high = {0xFF, 0x80, 0xFF, 0x80};
    Opened o;
    openKind(o, Kind::Memory, 0, high);
    uint16_t b16 = 0;
    uint32_t b32 = 0;
    int32_t s32 = 0;
    o.file->getByte(&b16);
    EXPECT_EQ(b16, 0x00FF);
    o.file->seek(0);
    o.file->getByte(&b32);
    EXPECT_EQ(b32, 0xFFu);
    o.file->seek(0);
    o.file->getByteSigned(&s32);
    EXPECT_EQ(s32, -1);
    o.file->seek(0);
    o.file->getWord(&b32);
    EXPECT_EQ(b32, 0x80FFu);
    o.file->seek(0);
    o.file->getWordSigned(&s32);
    EXPECT_EQ(s32, int32_t(int16_t(0x80FF)));
    // The cursor stands at 2 after the signed word, so skipping the next word must take it to 4.
    EXPECT_EQ(o.file->getWord(), RESULT_OK); // no out value: the read still happens
    uint32_t pos = 0;
    o.file->tell(&pos);
    EXPECT_EQ(pos, 4u);
}

// Mirrors the bits of a byte, bit 0 going to bit 7: 0x01 becomes 0x80 and 0x06 becomes 0x60.
uint8_t bitReverse(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= uint8_t(0x80 >> i);
    return r;
}

TEST(SonoFile, KeyDeciphersByPosition)
{
    const std::vector<uint8_t> bytes = pattern(200);
    const char* key = "k3y!x";
    // The stored byte has its bits reversed first and is then combined with the key character for
    // its position; the key repeats after five bytes, so byte 5 uses the first character again.
    auto expect = [&](uint32_t at) { return uint8_t(bitReverse(bytes[at]) ^ uint8_t(key[at % 5])); };
    for (Kind kind : {Kind::Memory, Kind::User})
        for (int block : {0, 32}) {
            Opened o;
            openKind(o, kind, block, bytes, key);
            ASSERT_NE(o.file, nullptr);
            uint8_t out[64];
            uint32_t n = 0;
            // The key position runs on across reads.
            ASSERT_EQ(o.file->read(out, 1, 3, &n), RESULT_OK);
            // Continues at position 3 and wraps round the key within this read, which fails if the
            // key restarts with each call.
            ASSERT_EQ(o.file->read(out + 3, 1, 4, &n), RESULT_OK);
            for (uint32_t i = 0; i < 7; ++i)
                EXPECT_EQ(out[i], expect(i)) << i;
            // A seek sets it to the target modulo the key length.
            for (uint32_t target : {13u, 100u, 2u}) {
                // Target 13 starts at key index 3, 100 at index 0 and 2 at index 2. Nine bytes are
                // enough to wrap round the key after each seek.
                ASSERT_EQ(o.file->seek(target), RESULT_OK);
                ASSERT_EQ(o.file->read(out, 1, 9, &n), RESULT_OK);
                for (uint32_t i = 0; i < 9; ++i)
                    EXPECT_EQ(out[i], expect(target + i)) << target << "+" << i;
            }
        }
}

// With blocks of 2048, a read of 10000 holds four whole blocks. Those 8192 bytes go to the caller
// in one device call; the last 1808 come out of a fifth block read into the file's buffer.
TEST(SonoFile, LargeReadGoesStraightToTheCaller)
{
    Device d;
    d.bytes = pattern(20000);
    File* f = openUser(d, 2048, false);
    ASSERT_NE(f, nullptr);
    // Drops whatever calls opening the file made, so that the counts below belong to the read
    // alone.
    d.reads.clear();
    std::vector<uint8_t> out(10000);
    uint32_t n = 0;
    ASSERT_EQ(f->read(out.data(), 1, 10000, &n), RESULT_OK);
    ASSERT_EQ(n, 10000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), d.bytes.begin()));
    ASSERT_EQ(d.reads.size(), 2u);
    EXPECT_EQ(d.reads[0].offset, 0u);
    EXPECT_EQ(d.reads[0].size, 8192u);
    EXPECT_EQ(d.reads[0].target, out.data());
    EXPECT_EQ(d.reads[1].offset, 8192u);
    EXPECT_EQ(d.reads[1].size, 2048u);
    // The tail must not be read into the caller's memory: a full block of 2048 would run past the
    // 10000 bytes of out.
    EXPECT_NE(d.reads[1].target, out.data() + 8192);
    // The rest of that block is buffered: no device call for it.
    ASSERT_EQ(f->read(out.data(), 1, 200, &n), RESULT_OK);
    EXPECT_EQ(d.reads.size(), 2u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 200, d.bytes.begin() + 10000));
    f->release();
}

// A device that refuses to seek can still be opened and read in order. Seeks then succeed only
// where the buffer can serve them, and a refused one must leave the cursor untouched.
TEST(SonoFileDevice, UserSeekRefusedOpensNonSeekable)
{
    Device d;
    d.bytes = pattern(10000);
    d.seekRefused = true;
    File* f = openUser(d, 2048, false);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->flags & File::FLAG_CAN_SEEK);
    EXPECT_EQ(f->seek(4096), ERR_FILE_COULDNOTSEEK); // nothing buffered: beyond the first block
    std::vector<uint8_t> out(3000);
    uint32_t n = 0;
    ASSERT_EQ(f->read(out.data(), 1, 3000, &n), RESULT_OK); // sequential through the buffer
    EXPECT_TRUE(std::equal(out.begin(), out.end(), d.bytes.begin()));
    uint32_t pos = 0;
    f->tell(&pos);
    EXPECT_EQ(f->seek(100), ERR_FILE_COULDNOTSEEK); // before the buffered block (2048..4096)
    EXPECT_EQ(f->seek(6144), ERR_FILE_COULDNOTSEEK); // past the block after it
    uint32_t after = 0;
    f->tell(&after);
    EXPECT_EQ(after, pos);
    // Lies inside the buffered block 2048..4096, so the device is not asked to move.
    EXPECT_EQ(f->seek(2100), RESULT_OK);
    // Runs from 2100 to 4600 and so crosses into the next block. That works because the device
    // already stands at 4096.
    ASSERT_EQ(f->read(out.data(), 1, 2500, &n), RESULT_OK);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2500, d.bytes.begin() + 2100));
    f->release();
}

// Asynchronous requests name their own offset, so jumping about needs no seek call, with or
// without a buffer.
TEST(SonoFileDevice, AsynchronousReadNeverSeeks)
{
    Responder responder(1);
    Device d;
    d.bytes = pattern(9000);
    d.responder = &responder;
    for (int block : {0, 2048}) {
        // Reset before opening, so a seek made during open or release would be counted as well.
        d.seeks = 0;
        File* f = openUser(d, block, true);
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> out(5000);
        uint32_t n = 0;
        for (uint32_t at : {4000u, 10u, 7000u}) {
            ASSERT_EQ(f->seek(at), RESULT_OK);
            Result r = f->read(out.data(), 1, 1500, &n);
            // Either result is accepted, since a block near the end may reach past byte 9000 and
            // come back short. The byte count is what the test relies on.
            EXPECT_TRUE(r == RESULT_OK || r == ERR_FILE_EOF);
            ASSERT_EQ(n, std::min(1500u, 9000u - at));
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, d.bytes.begin() + at));
        }
        f->release();
        EXPECT_EQ(d.seeks.load(), 0);
    }
}

// Compares two ends of data: the memory file delivers the 10 bytes left after 90 and reports
// ERR_FILE_EOF, while the null file reports ERR_INVALID_PARAM along with a count of 1000.
TEST(SonoFileDevice, MemoryAndNullEnds)
{
    std::vector<uint8_t> bytes = pattern(100);
    File* m = openMemory(bytes, 0);
    uint8_t out[2048];
    uint32_t n = 0;
    m->seek(90);
    EXPECT_EQ(m->read(out, 1, 50, &n), ERR_FILE_EOF);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 90, 10), 0);
    m->release();

    File* z = nullptr;
    ASSERT_EQ(createNullFile(&z), RESULT_OK);
    z->init(nullptr, 1000, 2048);
    ASSERT_EQ(z->open(nullptr, 1000, false, nullptr), RESULT_OK);
    uint32_t size = 0;
    z->getSize(&size);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(z->read(out, 1, 2048, &n), ERR_INVALID_PARAM);
    EXPECT_EQ(n, 1000u);
    z->release();
}

struct DiskCase {
    const char* name;
    std::string path;
    Result open;
};

TEST(SonoFileDevice, DiskOpenFailuresAndBusyLock)
{
    // The result of mkdir is ignored, so a directory left by an earlier run does no harm.
    std::string dir = std::string(VOSSIK_BINARY_DIR) + "/sono_disk_dir";
    ::mkdir(dir.c_str(), 0755);
    std::string path = std::string(VOSSIK_BINARY_DIR) + "/sono_disk_file.bin";
    std::vector<uint8_t> bytes = pattern(5000);
    FILE* w = std::fopen(path.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), w);
    std::fclose(w);

    const DiskCase cases[] = {
        {"empty name", "", ERR_FILE_NOTFOUND},
        {"missing", dir + "/nothing_here.wav", ERR_FILE_NOTFOUND},
        {"directory", dir, ERR_FILE_BAD},
        {"too long", std::string(2100, 'a'), ERR_INVALID_PARAM},
        {"file", path, RESULT_OK},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        File* f = nullptr;
        ASSERT_EQ(createDiskFile(&f), RESULT_OK);
        f->init(nullptr, 0, 2048);
        EXPECT_EQ(f->open(c.path.c_str(), 0, false, nullptr), c.open);
        // Release is called whether or not open succeeded; a failed open does not free the object.
        f->release();
    }

    // The initialising thread reads without the lock; any other takes it per device read.
    File* f = nullptr;
    ASSERT_EQ(createDiskFile(&f), RESULT_OK);
    f->init(nullptr, 0, 2048);
    ASSERT_EQ(f->open(path.c_str(), 0, false, nullptr), RESULT_OK);
    // The counter is shared by all files, so the test compares differences and not absolute
    // values.
    uint32_t before = File::diskBusyCount();
    uint8_t out[100];
    uint32_t n = 0;
    ASSERT_EQ(f->read(out, 1, 100, &n), RESULT_OK);
    EXPECT_EQ(File::diskBusyCount(), before);
    std::thread other([&] {
        // Offset 3000 is outside the first block of 2048 that the earlier read buffered, so this
        // thread has to go to the device. The 100 bytes fit in one block, hence one count.
        f->seek(3000);
        f->read(out, 1, 100, &n);
    });
    // out and the counter are only looked at after the join, when the other thread can no longer
    // touch them.
    other.join();
    EXPECT_EQ(File::diskBusyCount(), before + 1);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 3000, 100), 0);
    f->release();
    std::remove(path.c_str());
}

} // namespace
