/*
 * Opens a small mono WAV through the different sources a sound name can lead to (memory, disk,
 * callbacks, CD and network names) and checks which one was chosen. Host serves the bytes through
 * callbacks; its state is static, with one position shared by all handles, so an open rewinds it
 * for every reader. The fixture fills the image, writes the same bytes to disk and clears the
 * counters before a test. The tests set the system callbacks first, create the sound, then look at
 * Host::opens and the codec's file.
 */
#include "WavCodecHelpers.h"
#include "audio/file/CddaDevice.h"
#include "audio/file/File.h"

#include <atomic>

using namespace SONO;
using namespace wavtest;

namespace {

// Host callbacks over one WAV image; they count their calls and record read targets.
struct Host {
    static inline std::vector<uint8_t> image;
    static inline uint32_t position = 0;
    static inline int opens = 0;
    static inline std::vector<void*> targets;

    static Result open(const char*, int, uint32_t* size, void** handle, void**)
    {
        ++opens;
        position = 0;
        *size = uint32_t(image.size());
        *handle = &image;
        return RESULT_OK;
    }
    static Result close(void*, void*) { return RESULT_OK; }
    static Result read(void*, void* buffer, uint32_t size, uint32_t* got, void*)
    {
        targets.push_back(buffer);
        // The check for the end comes first because the subtraction is unsigned: a position past
        // the end would otherwise wrap to a huge count. Such a read gives 0 bytes.
        uint32_t n = position >= image.size() ? 0 : std::min<uint32_t>(size, uint32_t(image.size()) - position);
        std::memcpy(buffer, image.data() + position, n);
        position += n;
        *got = n;
        // A short read still delivers its bytes and count along with the end-of-file result:
        // asking for 100 with 40 left gives 40 bytes and ERR_FILE_EOF.
        return n < size ? ERR_FILE_EOF : RESULT_OK;
    }
    static Result seek(void*, uint32_t to, void*)
    {
        // Not clamped to the image; read copes with a position past the end.
        position = to;
        return RESULT_OK;
    }
};

class SonoLoaderFiles : public SonoWav {
protected:
    void SetUp() override
    {
        SonoWav::SetUp();
        std::vector<int16_t> samples(3000);
        // The ramp passes 32767 at i = 2979, where 32769 wraps to -32767, so the last 21 samples
        // are negative.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(i * 11);
        Host::image = riff({{"fmt ", fmtBody(1, 1, 8000, 2, 16)}, {"data", pcm16(samples)}});
        Host::opens = 0;
        Host::targets.clear();
        path = tempPath("loader.wav");
        // The same bytes go to disk, so a sound opened by path and one opened through Host must
        // both give 3000 frames.
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(Host::image.data(), 1, Host::image.size(), f);
        std::fclose(f);
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        SonoWav::TearDown();
    }
    std::string path;
};

// One source setup and what it must lead to. hostOpens tells whether the callbacks were used, and
// blockSize which kind of file resulted: 0 for memory, 2048 for the other sources here. A failing
// row's blockSize is not looked at.
struct DeviceRow {
    const char* name;
    bool systemCallbacks;
    bool ownCallbacks;
    bool ignoreSystem;
    uint32_t mode;
    bool fromMemory; // name is the image itself
    const char* fileName; // else this name (empty: the fixture's path)
    Result open;
    int hostOpens;
    int blockSize;
};

TEST_F(SonoLoaderFiles, DeviceChoiceTable)
{
    // Read together, the rows give the precedence: memory wins over both callback sets, which see
    // no open. ignoreSystem switches off the sound's own callbacks as well as the system's, and
    // the path is then opened on disk.
    const DeviceRow rows[] = {
        {"open from memory", true, true, false, 0x800, true, "", RESULT_OK, 0, 0},
        {"play from memory", true, true, false, 0x10000000, true, "", RESULT_OK, 0, 0},
        {"own callbacks", false, true, false, 0, false, "anything", RESULT_OK, 1, 2048},
        {"own callbacks, system ignored", false, true, true, 0, false, "", RESULT_OK, 0, 2048},
        {"network name without system callbacks", false, false, false, 0, false, "http://127.0.0.1:1/x.wav", 52, 0, 0},
        {"network name, backslashes", false, false, false, 0, false, "mms:\\\\host\\x.wav", 82, 0, 0},
        {"disk", false, false, false, 0, false, "", RESULT_OK, 0, 2048},
        {"missing on disk", false, false, false, 0, false, "/nonexistent/x.wav", ERR_FILE_NOTFOUND, 0, 0},
        {"system callbacks", true, false, false, 0, false, "whatever", RESULT_OK, 1, 2048},
        {"system callbacks ignored", true, false, true, 0, false, "", RESULT_OK, 0, 2048},
    };
    for (const DeviceRow& row : rows) {
        SCOPED_TRACE(row.name);
        Host::opens = 0;
        // Both branches set the callbacks, since one SystemI serves the whole table and would keep
        // those of the row before.
        if (row.systemCallbacks)
            si->setFileSystem(Host::open, Host::close, Host::read, Host::seek, nullptr, nullptr, -1);
        else
            si->setFileSystem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1);
        CreateSoundInfo info;
        info.suggestedSoundType = 20;
        if (row.ownCallbacks) {
            info.userOpen = Host::open;
            info.userClose = Host::close;
            info.userRead = Host::read;
            info.userSeek = Host::seek;
        }
        info.ignoreSetFileSystem = row.ignoreSystem;
        const void* name = row.fromMemory ? static_cast<const void*>(Host::image.data())
                                          : static_cast<const void*>(*row.fileName ? row.fileName : path.c_str());
        // A bare pointer carries no size, so the image's length must be given with it.
        if (row.fromMemory)
            info.length = uint32_t(Host::image.size());
        SoundI* s = nullptr;
        ASSERT_EQ(si->createSound(name, 0x40 | 0x2000 | row.mode, &info, &s), row.open);
        EXPECT_EQ(Host::opens, row.hostOpens);
        if (row.open != RESULT_OK)
            continue;
        sounds.push_back(s);
        ASSERT_NE(s->codec->file, nullptr);
        EXPECT_EQ(int(s->codec->file->blockSize()), row.blockSize);
        EXPECT_EQ(s->length, 3000u);
    }
}

// CD drive names and network names reach their own devices: with no drive at all, and with
// nobody listening or a scheme that is not spoken, they refuse with their own results;
// look-alikes are disk names (not found here). Narrow and UTF-16, sample and stream.
TEST_F(SonoLoaderFiles, CDAndNetworkNamesRefuse)
{
    struct Row {
        const char* name;
        Result open;
    };
    const Row rows[] = {
        {"d:", ERR_CDDA_NODEVICES},
        {"Z:", ERR_CDDA_NODEVICES},
        {"01:02:03", ERR_CDDA_NODEVICES},
        {"99:00:42", ERR_CDDA_NODEVICES},
        {"http://127.0.0.1:1/a.wav", ERR_NET_CONNECT},
        {"HTTPS:\\host\\a.wav", ERR_UNSUPPORTED},
        {"mms://host/a", ERR_UNSUPPORTED},
        {"d:\\", ERR_FILE_NOTFOUND},        // a drive's root folder is no drive name
        {"d", ERR_FILE_NOTFOUND},
        {"dd:", ERR_FILE_NOTFOUND},
        {"1:2:3", ERR_FILE_NOTFOUND},          // single digits
        {"01:02:0", ERR_FILE_NOTFOUND},
        {"01:02:034", ERR_FILE_NOTFOUND},
        {"0a:00:00", ERR_FILE_NOTFOUND},
        {"01-02-03", ERR_FILE_NOTFOUND},
        {"ftp://host/a.wav", ERR_FILE_NOTFOUND},
    };
    si->setFileSystem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1);
    const CddaFakeDrive noDrives[1] = {};
    osCddaShutDown();
    osCddaSetFakeDrives(noDrives, 0); // the same on a machine with a drive
    for (const Row& row : rows) {
        const std::string narrow = row.name;
        // Widening char by char is enough, since the names are plain ASCII.
        const std::u16string wide(narrow.begin(), narrow.end());
        for (bool isWide : {false, true}) {
            for (uint32_t stream : {0u, uint32_t(MODE_STREAM)}) {
                SCOPED_TRACE(testing::Message() << row.name << (isWide ? " wide" : "") << (stream ? " stream" : ""));
                const void* name = isWide ? static_cast<const void*>(wide.c_str()) : narrow.c_str();
                SoundI* s = nullptr;
                EXPECT_EQ(si->createSound(name, 0x40 | stream | (isWide ? uint32_t(MODE_WIDE_NAME) : 0u), nullptr, &s), row.open);
                EXPECT_EQ(s, nullptr);
            }
        }
    }

    // The name rows come after the callback rows: with system callbacks a drive name goes to
    // the host, unless the sound asks to ignore them.
    si->setFileSystem(Host::open, Host::close, Host::read, Host::seek, nullptr, nullptr, -1);
    Host::opens = 0;
    SoundI* s = nullptr;
    ASSERT_EQ(si->createSound("d:", 0x40 | 0x2000, nullptr, &s), RESULT_OK);
    sounds.push_back(s);
    EXPECT_EQ(Host::opens, 1);
    CreateSoundInfo info;
    info.ignoreSetFileSystem = 1;
    s = nullptr;
    EXPECT_EQ(si->createSound("d:", 0x40 | 0x2000, &info, &s), ERR_CDDA_NODEVICES);
    EXPECT_EQ(si->createSound("01:02:03", 0x40 | 0x2000, &info, &s), ERR_CDDA_NODEVICES);
    // Still 1 from the first open: neither refused call reached the host.
    EXPECT_EQ(Host::opens, 1);
    osCddaShutDown();
    // noDrives ends with this test, so its address is replaced before that.
    osCddaSetFakeDrives(nullptr, 0);
}

TEST_F(SonoLoaderFiles, BlockSizeStartOffsetAndStreams)
{
    struct Case {
        int set;
        int expect;
    };
    // The order matters: -1 leaves the size as it is, so the second case expects the 4096 set by
    // the first. 0 is a size of its own and is not replaced by a default.
    for (Case c : {Case{4096, 4096}, Case{-1, 4096}, Case{512, 512}, Case{0, 0}}) {
        si->setFileSystem(Host::open, Host::close, Host::read, Host::seek, nullptr, nullptr, c.set);
        SoundI* s = nullptr;
        ASSERT_EQ(si->createSound("x", 0x40 | 0x2000, nullptr, &s), RESULT_OK);
        sounds.push_back(s);
        EXPECT_EQ(int(s->codec->file->blockSize()), c.expect) << c.set;
    }
    si->setFileSystem(Host::open, Host::close, Host::read, Host::seek, nullptr, nullptr, 2048);

    // A sound inside a larger image: the window starts at the offset.
    std::vector<uint8_t> wav = Host::image;
    // 777 bytes go before the WAV and 100 after it: a file that ignored the offset would find 0x55
    // where the RIFF header should be, and one that ignored the length would report a larger size.
    Host::image.assign(777, 0x55);
    Host::image.insert(Host::image.end(), wav.begin(), wav.end());
    Host::image.resize(Host::image.size() + 100, 0x66);
    CreateSoundInfo info;
    info.fileOffset = 777;
    info.length = uint32_t(wav.size());
    SoundI* s = nullptr;
    ASSERT_EQ(si->createSound("x", 0x40 | 0x2000, &info, &s), RESULT_OK);
    sounds.push_back(s);
    uint32_t start = 0, size = 0;
    s->codec->file->getStartOffset(&start);
    s->codec->file->getSize(&size);
    EXPECT_EQ(start, 777u);
    EXPECT_EQ(size, wav.size());
    // The data chunk is last in the image: 3000 samples of 2 bytes make its final 6000 bytes.
    EXPECT_EQ(decodeAll(s), std::vector<uint8_t>(wav.end() - 6000, wav.end()));

    // Streams: flagged, and the opening phase reads into the loader's aligned buffer.
    Host::image = wav;
    // Earlier opens recorded their targets too; without this, targets[0] below would belong to
    // another sound.
    Host::targets.clear();
    ASSERT_EQ(si->createSound("x", 0x40 | 0x80, nullptr, &s), RESULT_OK);
    sounds.push_back(s);
    ASSERT_NE(s->codec->file, nullptr);
    EXPECT_TRUE(s->codec->file->flags & File::FLAG_STREAM);
    EXPECT_FALSE(s->codec->file->usesLentBuffer());
    EXPECT_EQ(s->codec->file->bufferSize(), 2 * s->codec->file->blockSize());
    ASSERT_FALSE(Host::targets.empty());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Host::targets[0]) % 32, 0u);
}

} // namespace
