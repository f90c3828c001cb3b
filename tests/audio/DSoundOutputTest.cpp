// DirectSound back end over a scripted fake of the library, its devices and buffers.
#include "audio/output/DSoundApi.h"
#include "audio/output/OutputDSound.h"
#include "audio/output/OutputPolled.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "FakeCallLog.h"
#include "SonoScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>

using namespace SONO;
using sonotest::CallLog;

namespace {

// Turns a format into one fixed line of text so that tests can compare a whole descriptor as a
// string. The sub-format is read only for the extensible tag; any other tag prints "-", so a plain
// 16-bit format ends in "sub=-" and an extensible float one in "sub=float".
std::string describe(const WaveFormatExt& f)
{
    char s[200];
    std::snprintf(s, sizeof s, "tag=0x%X ch=%u rate=%u avg=%u align=%u bits=%u extra=%u valid=%u mask=0x%X sub=%s", f.tag,
                  f.channels, f.rate, f.avgBytes, f.blockAlign, f.bits, f.extraSize, f.validBits, f.channelMask,
                  f.tag != WAVE_TAG_EXTENSIBLE ? "-" : f.isFloat() ? "float" : "pcm");
    return s;
}

struct FakeDSound;

// Stands in for a primary or secondary buffer. It logs calls through the owning FakeDSound, so
// that object must outlive the buffer. It is created with new and deletes itself in release(), as
// a COM object would.
struct FakeBuffer final : DsBuffer {
    FakeDSound* api;
    bool primary;
    std::vector<uint8_t> memory;
    // Tests move these cursors by hand, in bytes; nothing in the fake advances them, not even
    // play().
    uint32_t playCursor = 0, writeCursor = 0;
    std::deque<int32_t> positionResults, lockResults; // scripted, then 0
    std::vector<uint8_t> written; // every unlocked range, in order
    // Memory starts as 0xEE, which is neither signed silence (0) nor unsigned silence (0x80), so a
    // test that finds 0x80 knows the output wrote it.
    explicit FakeBuffer(FakeDSound* a, bool p, uint32_t bytes) : api(a), primary(p), memory(bytes, 0xEE) {}
    // Takes the oldest scripted answer off the queue. An empty queue means success, so one pushed
    // failure affects exactly one call and the calls after it succeed again.
    static int32_t next(std::deque<int32_t>& q)
    {
        if (q.empty())
            return DS_OK;
        int32_t r = q.front();
        q.pop_front();
        return r;
    }
    int32_t setFormat(const WaveFormatExt& f) override;
    int32_t getCurrentPosition(uint32_t* p, uint32_t* w) override;
    int32_t lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* l1, void** p2, uint32_t* l2, uint32_t) override;
    int32_t unlock(void*, uint32_t l1, void*, uint32_t l2) override;
    int32_t play(uint32_t flags) override;
    int32_t stop() override;
    int32_t restore() override;
    int32_t setCurrentPosition(uint32_t p) override;
    int32_t setVolume(int32_t v) override;
    int32_t setFrequency(uint32_t r) override;
    int32_t setPan(int32_t p) override;
    void release() override;
};

// Device whose answers come from the result fields of the owning FakeDSound, read at the time of
// the call. A test can therefore change them after the device is made.
struct FakeDevice final : DsDevice {
    FakeDSound* api;
    explicit FakeDevice(FakeDSound* a) : api(a) {}
    int32_t setCooperativeLevel(void* window, uint32_t level) override;
    int32_t getCaps(uint32_t* flags) override;
    int32_t getSpeakerConfig(uint32_t* config) override;
    int32_t createSoundBuffer(const DsBufferDesc& desc, DsBuffer** buffer) override;
    void release() override;
};

struct FakeCaptureBuffer final : DsCaptureBuffer {
    CallLog* log;
    // Byte offset reported as both the capture and the read cursor; tests set it directly.
    uint32_t read = 0;
    int32_t positionResult = DS_OK;
    explicit FakeCaptureBuffer(CallLog* l) : log(l) {}
    int32_t start(uint32_t flags) override
    {
        log->add("capture start %u", flags);
        return DS_OK;
    }
    int32_t stop() override
    {
        log->add("capture stop");
        return DS_OK;
    }
    // Fills in both cursors even when the scripted result is a failure, so a test can tell whether
    // the caller ignores them on error.
    int32_t getCurrentPosition(uint32_t* capture, uint32_t* r) override
    {
        *capture = read;
        *r = read;
        return positionResult;
    }
    // Always refuses, so no test here can read captured samples; recording is checked through its
    // set-up, its position and its release.
    int32_t lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) override { return DS_FAILED; }
    int32_t unlock(void*, uint32_t, void*, uint32_t) override { return DS_OK; }
    void release() override
    {
        log->add("capture buffer release");
        delete this;
    }
};

struct FakeCapture final : DsCapture {
    CallLog* log;
    int32_t bufferResult;
    // Points at FakeDSound::captureBuffer. The buffer is made inside the output, and this is how
    // the test gets hold of it to script its position.
    FakeCaptureBuffer** made;
    FakeCapture(CallLog* l, int32_t r, FakeCaptureBuffer** m) : log(l), bufferResult(r), made(m) {}
    int32_t createCaptureBuffer(const DsBufferDesc& desc, DsCaptureBuffer** out) override;
    void release() override
    {
        log->add("capture release");
        delete this;
    }
};

// The library itself, and the root of the fake. Devices and buffers made from it share its log, so
// one list shows the order of calls across them. Tests set the result fields to make a chosen step
// fail, and use device and secondary to see what is alive.
struct FakeDSound final : DSoundApi {
    CallLog log;
    bool library = true;
    // Names that hasEntry() reports as present. A test removes entries to imitate an older
    // library.
    std::set<std::string> entries = {"DirectSoundCreate8", "DirectSoundCreate", "DirectSoundEnumerateW",
                                      "DirectSoundCaptureCreate", "DirectSoundCaptureCreate8",
                                      "DirectSoundCaptureEnumerateW"};
    bool d3d9 = true;
    struct Device {
        bool hasGuid;
        uint8_t guid[16];
        std::u16string name;
    };
    std::vector<Device> devices, captureDevices;
    int32_t createResult = DS_OK, cooperativeResult = DS_OK, primaryResult = DS_OK, formatResult = DS_OK,
            secondaryResult = DS_OK;
    uint32_t capsFlags = 0, speakerConfig = 4;
    // The device made last and the secondary buffer made last. Their release() sets these back to
    // null, so a null here after a call means that the output has let go of the object.
    FakeDevice* device = nullptr;
    FakeBuffer* secondary = nullptr;
    // Its value is unused; its address serves as the desktop window, which setCooperativeLevel()
    // compares with to log "desktop" or "given".
    int window = 0;

    FakeDSound()
    {
        for (int i = 0; i < 2; ++i)
            addDevice(devices, true, u"Speakers");
    }
    // Uninstalls the fake, so the next test doesn't reach a destroyed object. In the tests the
    // Detached, DSoundSystem or Scene is declared after the fake and so destroyed before it, which
    // lets the output close while the fake is still there to log.
    ~FakeDSound() override { setDSoundApi(nullptr); }
    static void addDevice(std::vector<Device>& table, bool hasGuid, const std::u16string& name)
    {
        Device d{hasGuid, {}, name};
        // The first GUID byte is the one-based place in the table, taken before the push: the
        // first device gets 1, the second 2. The log prints this byte, so "guid=2" means the
        // second device of the table. A device without a GUID uses up its number too.
        d.guid[0] = uint8_t(table.size() + 1);
        table.push_back(d);
    }
    bool loadLibrary() override
    {
        log.add("loadLibrary dsound.dll");
        return library;
    }
    void freeLibrary() override { log.add("freeLibrary"); }
    // Without the library no entry is found, whatever the set holds.
    bool hasEntry(const char* name) override { return library && entries.count(name); }
    bool systemFileExists(const char* name) override { return d3d9 && std::string(name) == "d3d9.dll"; }
    int32_t create(const char* entry, const uint8_t* guid, DsDevice** out) override
    {
        // Logged before the result is checked, so refused calls show up too. A null GUID is logged
        // as -1, which no real first byte can equal.
        log.add("create %s guid=%d", entry, guid ? guid[0] : -1);
        *out = nullptr;
        if (createResult != DS_OK)
            return createResult;
        *out = device = new FakeDevice(this);
        return DS_OK;
    }
    // Shared by playback and capture enumeration. A false return from the callback ends the walk
    // early, and a device without a GUID is passed as a null pointer, as DirectSound does for its
    // primary driver entry.
    int32_t list(const std::vector<Device>& table, DsEnumerateCallback cb, void* ctx)
    {
        for (const Device& d : table)
            if (!cb(d.hasGuid ? d.guid : nullptr, d.name.c_str(), ctx))
                break;
        return DS_OK;
    }
    int32_t enumerate(DsEnumerateCallback cb, void* ctx) override { return list(devices, cb, ctx); }
    int32_t captureEnumerate(DsEnumerateCallback cb, void* ctx) override { return list(captureDevices, cb, ctx); }
    int32_t captureCreate(const uint8_t* guid, DsCapture** out) override
    {
        log.add("captureCreate guid=%d", guid ? guid[0] : -1);
        *out = nullptr;
        if (captureResult != DS_OK)
            return captureResult;
        *out = new FakeCapture(&log, captureBufferResult, &captureBuffer);
        return DS_OK;
    }
    int32_t captureResult = DS_OK, captureBufferResult = DS_OK;
    FakeCaptureBuffer* captureBuffer = nullptr;
    int32_t comInitialize() override { return 0; }
    void comUninitialize() override {}
    void* desktopWindow() override { return &window; }
};

int32_t FakeCapture::createCaptureBuffer(const DsBufferDesc& desc, DsCaptureBuffer** out)
{
    log->add("createCaptureBuffer size=%u flags=0x%X bytes=%u %s", desc.size, desc.flags, desc.bytes,
             describe(*desc.format).c_str());
    *out = nullptr;
    if (bufferResult != DS_OK)
        return bufferResult;
    *out = *made = new FakeCaptureBuffer(log);
    return DS_OK;
}

int32_t FakeBuffer::setFormat(const WaveFormatExt& f)
{
    api->log.add("setFormat %s", describe(f).c_str());
    return api->formatResult;
}
int32_t FakeBuffer::getCurrentPosition(uint32_t* p, uint32_t* w)
{
    // The cursors are filled in even when the scripted result is a failure.
    int32_t r = next(positionResults);
    *p = playCursor;
    *w = writeCursor;
    return r;
}
int32_t FakeBuffer::lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* l1, void** p2, uint32_t* l2, uint32_t)
{
    api->log.add("lock %u %u", offset, bytes);
    // The scripted answer is taken before the range check, so a lock outside the memory uses one
    // up and still returns DS_INVALID_ARG.
    int32_t r = next(lockResults);
    // The fake never splits a range in two: a lock that would run past the end is refused instead
    // of wrapping to the start. The second part is therefore always null with length 0.
    if (offset + bytes > memory.size())
        return DS_INVALID_ARG;
    *p1 = memory.data() + offset;
    *l1 = bytes;
    *p2 = nullptr;
    *l2 = 0;
    return r;
}
int32_t FakeBuffer::unlock(void* p1, uint32_t l1, void* p2, uint32_t l2)
{
    api->log.add("unlock %u %u", l1, l2);
    // The bytes are copied here and not in lock(), because the caller fills the range between the
    // two calls. The offset isn't kept, so written shows the order of the data and not its place
    // in the ring.
    if (p1)
        written.insert(written.end(), static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + l1);
    if (p2)
        written.insert(written.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + l2);
    return DS_OK;
}
int32_t FakeBuffer::play(uint32_t flags)
{
    api->log.add("play %u", flags);
    return DS_OK;
}
int32_t FakeBuffer::stop()
{
    api->log.add("stop");
    return DS_OK;
}
int32_t FakeBuffer::restore()
{
    api->log.add("restore");
    return DS_OK;
}
int32_t FakeBuffer::setCurrentPosition(uint32_t p)
{
    api->log.add("setCurrentPosition %u", p);
    return DS_OK;
}
int32_t FakeBuffer::setVolume(int32_t v)
{
    api->log.add("setVolume %d", v);
    return DS_OK;
}
int32_t FakeBuffer::setFrequency(uint32_t r)
{
    api->log.add("setFrequency %u", r);
    return DS_OK;
}
int32_t FakeBuffer::setPan(int32_t p)
{
    api->log.add("setPan %d", p);
    return DS_OK;
}
void FakeBuffer::release()
{
    api->log.add(primary ? "release primary" : "release secondary");
    // Cleared before the delete so that the test isn't left with a pointer to a dead buffer. The
    // comparison keeps a primary buffer, or an older secondary one, from clearing the pointer to
    // the current one.
    if (api->secondary == this)
        api->secondary = nullptr;
    delete this;
}

int32_t FakeDevice::setCooperativeLevel(void* window, uint32_t level)
{
    api->log.add("setCooperativeLevel %s %u", window == &api->window ? "desktop" : "given", level);
    return api->cooperativeResult;
}
int32_t FakeDevice::getCaps(uint32_t* flags)
{
    *flags = api->capsFlags;
    return DS_OK;
}
int32_t FakeDevice::getSpeakerConfig(uint32_t* config)
{
    *config = api->speakerConfig;
    return DS_OK;
}
int32_t FakeDevice::createSoundBuffer(const DsBufferDesc& desc, DsBuffer** out)
{
    // A descriptor without a format ends at the byte count, as the primary buffer's line does:
    // "size=36 flags=0x11 bytes=0".
    api->log.add("createSoundBuffer size=%u flags=0x%X bytes=%u%s%s", desc.size, desc.flags, desc.bytes,
                 desc.format ? " " : "", desc.format ? describe(*desc.format).c_str() : "");
    *out = nullptr;
    // Bit 0 of the flags marks the primary buffer: 0x11 has it, while 0x100E8 and 0x180E8 don't.
    // It also decides which of the two result fields applies.
    const bool primary = desc.flags & 1;
    int32_t r = primary ? api->primaryResult : api->secondaryResult;
    if (r != DS_OK)
        return r;
    auto* b = new FakeBuffer(api, primary, desc.bytes);
    if (!primary)
        api->secondary = b;
    *out = b;
    return DS_OK;
}
void FakeDevice::release()
{
    api->log.add("release device");
    if (api->device == this)
        api->device = nullptr;
    delete this;
}

// A DirectSound output made as the system makes it, without a system.
struct Detached {
    OutputPolled output;
    // Copies the DirectSound description into the output, so tests can call its functions directly
    // with the output as first argument.
    Detached() { output.description = *outputDescriptionDirectSound(); }
    // Closes even after a failed or absent init, so the output must accept a close in any of these
    // states.
    ~Detached() { output.description.close(&output); }
    OutputDSound* ds() { return OutputDSound::of(&output); }
};

// The entry for DirectSoundCreate alone gives level 3, even with d3d9.dll present.
// DirectSoundCreate8 gives 8, or 9 when that file exists. With neither create entry the load fails
// and the level stays 0.
TEST(SonoDSound, LevelsFromTheLibrarysEntries)
{
    struct Case {
        std::set<std::string> entries;
        bool d3d9;
        Result load;
        int level;
    } cases[] = {
        {{"DirectSoundCreate"}, true, RESULT_OK, 3},
        {{"DirectSoundCreate", "DirectSoundCreate8"}, false, RESULT_OK, 8},
        {{"DirectSoundCreate8"}, true, RESULT_OK, 9},
        {{"DirectSoundEnumerateW"}, true, ERR_OUTPUT_INIT, 0},
    };
    for (const Case& c : cases) {
        FakeDSound fake;
        fake.entries = c.entries;
        fake.d3d9 = c.d3d9;
        setDSoundApi(&fake);
        Detached d;
        EXPECT_EQ(d.ds()->loadLibrary(), c.load);
        EXPECT_EQ(d.ds()->level(), c.level);
    }
    // Without any library (the null implementation) no driver is listed and init fails.
    setDSoundApi(nullptr);
    // A new output is needed here, as those in the loop were closed at the end of their pass.
    Detached d;
    int count = -1;
    EXPECT_EQ(d.output.description.getNumDrivers(&d.output, &count), RESULT_OK);
    EXPECT_EQ(count, 0);
    int rate = 48000, mode = 2, format = 2;
    EXPECT_EQ(d.output.description.initEx(&d.output, 0, 0, &rate, 2, &format, &mode, 1024, 4, 0, 0, nullptr),
              ERR_OUTPUT_INIT);
}

// Forty devices go in. The first has no GUID and is skipped, and the list stops at 32, so the GUID
// bytes kept are 2 to 33.
TEST(SonoDSound, EnumerationKeeps32DevicesWithGuidsAndCutsNames)
{
    FakeDSound fake;
    fake.devices.clear();
    FakeDSound::addDevice(fake.devices, false, u"Primary Sound Driver");
    std::u16string wide(300, u'x');
    // The narrow name keeps the low byte of each character, so 0x141 becomes 0x41, 'A'. The wide
    // name must still return the full 0x141.
    wide[0] = char16_t(0x141); // low byte 'A'
    FakeDSound::addDevice(fake.devices, true, wide);
    for (int i = 2; i < 40; ++i)
        FakeDSound::addDevice(fake.devices, true, u"Device");
    setDSoundApi(&fake);
    Detached d;
    int count = 0;
    ASSERT_EQ(d.output.description.getNumDrivers(&d.output, &count), RESULT_OK);
    EXPECT_EQ(count, 32);
    std::set<int> ids;
    for (int i = 0; i < count; ++i) {
        uint8_t guid[16] = {};
        char name[64];
        ASSERT_EQ(d.output.description.getDriverInfoId(&d.output, i, name, sizeof name, guid), RESULT_OK);
        ids.insert(guid[0]);
    }
    EXPECT_EQ(ids.count(1), 0u); // the GUID-less entry was first in the list
    EXPECT_EQ(*ids.begin(), 2);
    EXPECT_EQ(*ids.rbegin(), 33);

    char name[400];
    // Non-zero filling makes the length check meaningful: strlen() can give 255 only if the output
    // wrote the terminator itself. The 300 characters are cut to 255 plus that terminator.
    std::memset(name, 0x55, sizeof name);
    ASSERT_EQ(d.output.description.getDriverInfo(&d.output, 0, name, sizeof name), RESULT_OK);
    EXPECT_EQ(std::strlen(name), 255u);
    EXPECT_EQ(name[0], 'A');
    // A smaller caller's buffer cuts further and is still terminated: 8 bytes hold 7 characters,
    // and below 6 wide characters hold 5.
    char small[8];
    ASSERT_EQ(d.output.description.getDriverInfo(&d.output, 0, small, sizeof small), RESULT_OK);
    EXPECT_STREQ(small, "Axxxxxx");
    char16_t w[6];
    ASSERT_EQ(d.output.description.getDriverInfoW(&d.output, 0, w, 6, nullptr), RESULT_OK);
    EXPECT_EQ(std::u16string(w), std::u16string(u"\u0141xxxx"));
    // Valid indexes run from 0 to 31, so 32 is the first one past the end.
    EXPECT_EQ(d.output.description.getDriverInfo(&d.output, 32, name, sizeof name), ERR_INVALID_PARAM);
    EXPECT_EQ(d.output.description.getDriverInfo(&d.output, -1, name, sizeof name), ERR_INVALID_PARAM);
}

// Each pair gives the speaker configuration of the device and the speaker mode expected from it.
// Values without a mode of their own, such as 0 and 9, end as mode 2, and so does 4 with bits set
// in its upper half.
TEST(SonoDSound, CapsAndSpeakerConfigurations)
{
    struct Case {
        uint32_t config;
        int mode;
    } modes[] = {{2, 1}, {3, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 6}, {1, 2}, {4, 2}, {0x00050004, 2}, {0, 2}, {9, 2}};
    for (const Case& c : modes) {
        FakeDSound fake;
        fake.speakerConfig = c.config;
        setDSoundApi(&fake);
        Detached d;
        uint32_t caps = 0;
        int mode = 2;
        ASSERT_EQ(d.output.description.getDriverCapsEx2(&d.output, 0, &caps, nullptr, nullptr, &mode, nullptr, nullptr,
                                                        nullptr),
                  RESULT_OK);
        EXPECT_EQ(mode, c.mode) << c.config;
        EXPECT_EQ(caps, 0xFCu);
        // The query opens a device for the answer and must release it, or it would stay held after
        // a mere question.
        EXPECT_EQ(fake.device, nullptr); // closed again
    }
    {
        // At level 9 the format bits come too, and the emulated bit stays apart from them.
        FakeDSound full;
        full.capsFlags = DSCAPS_EMULATED;
        setDSoundApi(&full);
        Detached d;
        uint32_t caps = 0;
        int mode = 2;
        ASSERT_EQ(d.output.description.getDriverCapsEx2(&d.output, 0, &caps, nullptr, nullptr, &mode, nullptr, nullptr,
                                                        nullptr),
                  RESULT_OK);
        EXPECT_EQ(caps, 0xFCu | 0x2u);
    }
    FakeDSound fake;
    // Below level 9 the 0xFC format bits are absent, so the emulated bit stands alone.
    fake.entries.erase("DirectSoundCreate8"); // level 3
    fake.capsFlags = DSCAPS_EMULATED;
    setDSoundApi(&fake);
    Detached d;
    uint32_t caps = 0;
    int mode = 2;
    ASSERT_EQ(d.output.description.getDriverCapsEx2(&d.output, -1, &caps, nullptr, nullptr, &mode, nullptr, nullptr,
                                                    nullptr),
              RESULT_OK);
    EXPECT_EQ(caps, OutputDSound::kCapsEmulated);
    EXPECT_EQ(caps, 0x2u) << "the bit the start-up reads for the larger DSP buffer";
    fake.createResult = DS_FAILED;
    EXPECT_EQ(d.output.description.getDriverCapsEx2(&d.output, 0, &caps, nullptr, nullptr, &mode, nullptr, nullptr,
                                                    nullptr),
              ERR_OUTPUT_INIT);
}

// Half a second at 48000 Hz is 24000 frames, or 23.4 blocks of 1024, rounded up to 24. A request
// for fewer blocks is raised to that number, and a larger one, such as 40, is kept.
TEST(SonoDSound, RingCoversHalfASecond)
{
    EXPECT_EQ(OutputDSound::ringBlocks(1024, 4, 48000), 24);
    EXPECT_EQ(OutputDSound::ringBlocks(1024, 10, 48000), 24);
    EXPECT_EQ(OutputDSound::ringBlocks(1024, 40, 48000), 40);
    FakeDSound fake;
    setDSoundApi(&fake);
    Detached d;
    int rate = 48000, format = 2, mode = 2;
    ASSERT_EQ(d.output.description.initEx(&d.output, 1, 0, &rate, 2, &format, &mode, 1024, 10, 0, 0, nullptr),
              RESULT_OK);
    // The ring of 24 blocks less the 10 asked for leaves 14 extra.
    EXPECT_EQ(d.output.extraBlocks, 14);
    // Driver 1 is the second device of the fake, whose GUID byte is 2.
    EXPECT_TRUE(fake.log.has("create DirectSoundCreate8 guid=2"));
    EXPECT_TRUE(fake.log.has("setCooperativeLevel desktop 2"));
    EXPECT_TRUE(fake.log.has("createSoundBuffer size=36 flags=0x11 bytes=0"));
    // The primary buffer is needed only to set its format, and is let go during init, while the
    // output is still open.
    EXPECT_TRUE(fake.log.has("release primary"));
}

TEST(SonoDSound, InitRefusals)
{
    struct Case {
        // A pointer to member lets each case name the one result that fails. The cases follow the
        // order of the steps in init: create the device, set the level, create the primary buffer,
        // set its format.
        int32_t FakeDSound::*field;
        Result expected;
    } cases[] = {
        {&FakeDSound::createResult, ERR_OUTPUT_INIT},
        {&FakeDSound::cooperativeResult, ERR_OUTPUT_ALLOCATED},
        {&FakeDSound::primaryResult, ERR_OUTPUT_CREATEBUFFER},
        {&FakeDSound::formatResult, ERR_OUTPUT_FORMAT},
    };
    for (const Case& c : cases) {
        FakeDSound fake;
        fake.entries.erase("DirectSoundCreate8");
        fake.*(c.field) = DS_FAILED;
        setDSoundApi(&fake);
        Detached d;
        int rate = 48000, format = 2, mode = 2;
        int window = 0;
        EXPECT_EQ(d.output.description.initEx(&d.output, 0, 0, &rate, 2, &format, &mode, 1024, 4, 0, 0, &window),
                  c.expected);
        EXPECT_EQ(fake.device, nullptr); // closed on failure
        EXPECT_FALSE(d.output.driversEnumerated);
        // The format is the last step, so this case also shows what the earlier ones sent. Level 3
        // uses the shorter 20-byte descriptor, and the format says 44100 Hz although 48000 was
        // asked for: 44100 * 4 bytes = 176400 a second.
        if (c.expected == ERR_OUTPUT_FORMAT) {
            EXPECT_TRUE(fake.log.has("createSoundBuffer size=20 flags=0x11 bytes=0")); // level 3 descriptor
            EXPECT_TRUE(fake.log.has(
                "setFormat tag=0x1 ch=2 rate=44100 avg=176400 align=4 bits=16 extra=0 valid=0 mask=0x0 sub=-"));
        }
        // When creation fails there is no device on which to set a level, so nothing is logged for
        // it.
        if (c.field != &FakeDSound::createResult) {
            EXPECT_TRUE(fake.log.has("setCooperativeLevel given 2"));
        }
    }
}

// A system playing through DirectSound on the fake; the mixer thread makes one pass per update.
struct DSoundSystem {
    System* sys = nullptr;
    SystemI* si = nullptr;
    Result start(int format, int channels, int speakerMode, void* window)
    {
        // EXPECT is used because gtest's ASSERT macros need a function returning void, and this
        // one returns the result of init for the test to judge.
        EXPECT_EQ(System_Create(&sys), RESULT_OK);
        SystemI::validate(sys, &si);
        EXPECT_EQ(sys->setOutput(OUTPUT_DSOUND), RESULT_OK);
        EXPECT_EQ(sys->setSoftwareFormat(48000, format, channels, 0, 1), RESULT_OK);
        EXPECT_EQ(sys->setDSPBufferSize(1024, 4), RESULT_OK);
        EXPECT_EQ(sys->setSpeakerMode(speakerMode), RESULT_OK);
        return sys->init(8, INIT_WAKE_POLLED_MIXER, window);
    }
    // Also runs when init has failed, as in the ERR_FORMAT case, so the system is released either
    // way.
    ~DSoundSystem()
    {
        if (sys)
            sys->release();
    }
};

// The size in bytes is 24 blocks * 1024 frames * the frame size: 24 bytes for six float channels
// gives 589824, and 4 bytes for 16-bit stereo gives 98304. Float with six channels is refused
// below level 9. Without a window the flags gain 0x8000.
TEST(SonoDSoundThreads, BufferFormatsByLevel)
{
    struct Case {
        int format, channels, speakerMode;
        bool level9;
        bool window;
        Result result;
        const char* buffer;
    } cases[] = {
        {5, 6, 5, true, true, RESULT_OK,
         "createSoundBuffer size=36 flags=0x100E8 bytes=589824 tag=0xFFFE ch=6 rate=44100 avg=1058400 align=24 bits=32 "
         "extra=22 valid=32 mask=0x3F sub=float"},
        {5, 6, 5, false, true, ERR_FORMAT, nullptr},
        {2, 2, 2, true, false, RESULT_OK,
         "createSoundBuffer size=36 flags=0x180E8 bytes=98304 tag=0x1 ch=2 rate=44100 avg=176400 align=4 bits=16 "
         "extra=0 valid=0 mask=0x0 sub=-"},
        {4, 2, 2, true, true, RESULT_OK,
         "createSoundBuffer size=36 flags=0x100E8 bytes=196608 tag=0xFFFE ch=2 rate=44100 avg=352800 align=8 bits=32 "
         "extra=22 valid=32 mask=0x3 sub=pcm"},
    };
    for (const Case& c : cases) {
        FakeDSound fake;
        fake.d3d9 = c.level9;
        setDSoundApi(&fake);
        DSoundSystem s;
        int window = 0;
        EXPECT_EQ(s.start(c.format, c.channels, c.speakerMode, c.window ? &window : nullptr), c.result);
        if (!c.buffer)
            continue;
        // This beginning matches both the primary buffer (0x11) and the secondary one (0x100E8 or
        // 0x180E8), hence two lines with the secondary one second.
        std::vector<std::string> created = fake.log.with("createSoundBuffer size=36 flags=0x1");
        ASSERT_EQ(created.size(), 2u);
        EXPECT_EQ(created[1], c.buffer);
        // The device was told 44100 Hz; the buffer then plays at the mix's rate.
        int told = fake.log.find(created[1]);
        int set = fake.log.find("setFrequency 48000");
        EXPECT_GT(set, told);
        EXPECT_LT(set, fake.log.find("play 1"));
    }
}

TEST(SonoDSoundThreads, PositionsLocksAndUnsignedBytes)
{
    FakeDSound fake;
    setDSoundApi(&fake);
    DSoundSystem s;
    int window = 0;
    ASSERT_EQ(s.start(1, 2, 2, &window), RESULT_OK);
    Output* o = s.si->output();
    auto* polled = static_cast<OutputPolled*>(o);
    // The ring of 24 blocks less the 4 set in start().
    ASSERT_EQ(polled->extraBlocks, 20);
    FakeBuffer* b = fake.secondary;
    ASSERT_NE(b, nullptr);
    // Cleared to unsigned silence at start.
    EXPECT_EQ(b->memory.front(), 0x80);
    EXPECT_EQ(b->memory.back(), 0x80);

    // With extra blocks the write cursor gives the position (bytes / 2 for 8-bit stereo).
    b->playCursor = 100;
    // 4102 bytes are 2051 frames, three frames into block 2, so blocks 0 and 1 are the ones to
    // write in the next pass. The play cursor is set to a different value to show that it isn't
    // the one used.
    b->writeCursor = 2 * 2048 + 6;
    uint32_t pos = 0;
    ASSERT_EQ(o->description.getPosition(o, &pos), RESULT_OK);
    EXPECT_EQ(pos, 2051u);

    // A pass up to the write cursor's block mixes silence, which reaches the buffer unsigned.
    std::fill(b->memory.begin(), b->memory.end(), 0x11);
    fake.log.clear();
    ASSERT_EQ(s.sys->update(), RESULT_OK);
    std::vector<std::string> locks = fake.log.with("lock ");
    ASSERT_EQ(locks.size(), 2u);
    // Ring block 4 starts at 4 * 2048 = 8192 bytes. The second block follows directly, which is
    // why the silence reaches byte 8192 + 4095 while byte 0 keeps its 0x11.
    EXPECT_EQ(locks[0], "lock 8192 2048"); // block 0 written at 0 - 20 + 24
    EXPECT_EQ(b->memory[8192], 0x80);
    EXPECT_EQ(b->memory[8192 + 4095], 0x80);
    EXPECT_EQ(b->memory[0], 0x11);

    // A failed position restores the buffer, plays it looping and reports 59.
    fake.log.clear();
    b->positionResults.push_back(DS_FAILED);
    EXPECT_EQ(o->description.getPosition(o, &pos), ERR_OUTPUT_DRIVERCALL);
    // The whole log is compared, so any further call would fail the test. The order matters too:
    // the buffer is restored before it is played again.
    EXPECT_EQ(fake.log.lines(), (std::vector<std::string>{"restore", "play 1"}));

    // Lock answers: 2 is a lost buffer (restored, success); invalid argument 37; others 59.
    void *p1, *p2;
    uint32_t l1, l2;
    struct Case {
        int32_t answer;
        Result result;
        bool restored;
    } cases[] = {{DS_LOCK_LOST, RESULT_OK, true}, {DS_INVALID_ARG, ERR_INVALID_PARAM, false},
                 {DS_FAILED, ERR_OUTPUT_DRIVERCALL, false}};
    for (const Case& c : cases) {
        fake.log.clear();
        b->lockResults.push_back(c.answer);
        EXPECT_EQ(o->description.lock(o, 0, 64, &p1, &p2, &l1, &l2), c.result);
        EXPECT_EQ(fake.log.has("restore"), c.restored);
    }
}

// The older DirectSoundCaptureCreate is still present, yet recording is refused before
// captureCreate() is reached.
TEST(SonoDSound, CaptureNeedsTheNewerEntry)
{
    FakeDSound fake;
    fake.entries.erase("DirectSoundCaptureCreate8");
    FakeDSound::addDevice(fake.captureDevices, true, u"Microphone");
    setDSoundApi(&fake);
    Detached d;
    RecordInfo info;
    SoundI sound;
    sound.format = 2;
    sound.channels = 1;
    sound.length = 4800;
    EXPECT_EQ(d.output.description.recordStart(&d.output, &info, &sound, false), ERR_OUTPUT_DRIVERCALL);
    EXPECT_TRUE(fake.log.with("captureCreate").empty());
    EXPECT_EQ(d.output.description.recordStart(&d.output, &info, nullptr, false), ERR_INVALID_PARAM);
}

TEST(SonoDSound, CaptureBufferAndPositions)
{
    FakeDSound fake;
    FakeDSound::addDevice(fake.captureDevices, false, u"Primary Capture Driver");
    FakeDSound::addDevice(fake.captureDevices, true, u"Microphone");
    setDSoundApi(&fake);
    Detached d;
    int count = 0;
    ASSERT_EQ(d.output.description.getRecordNumDrivers(&d.output, &count), RESULT_OK);
    // The entry without a GUID isn't counted, so driver 0 is the microphone, whose GUID byte is 2.
    EXPECT_EQ(count, 1);
    SoundI sound;
    sound.format = 2;
    sound.channels = 2;
    sound.length = 4800;
    sound.defaultFrequency = 44100;
    RecordInfo info;
    info.sound = &sound; // as the output base links it
    ASSERT_EQ(d.output.description.recordStart(&d.output, &info, &sound, true), RESULT_OK);
    EXPECT_TRUE(fake.log.has("captureCreate guid=2"));
    // 4800 frames of 16-bit stereo at 4 bytes each make 19200 bytes, the length of the sound.
    EXPECT_TRUE(fake.log.has("createCaptureBuffer size=28 flags=0x0 bytes=19200 tag=0xFFFE ch=2 rate=44100 avg=176400 "
                             "align=4 bits=16 extra=22 valid=16 mask=0x0 sub=pcm"));
    EXPECT_TRUE(fake.log.has("capture start 1"));
    EXPECT_EQ(info.ringLength, 4800u);
    EXPECT_EQ(info.rate, 44100);
    struct Case {
        uint32_t read;
        int32_t answer;
        Result result;
        // Position starts at 7 in the loop below. 400 bytes are frame 100, and 19196 is the last
        // frame, 4799. A cursor at 19200, the buffer's full length, is an error that sets 0, while
        // a failed call leaves the 7 alone.
        uint32_t position;
    } cases[] = {{400, DS_OK, RESULT_OK, 100}, {19196, DS_OK, RESULT_OK, 4799}, {19200, DS_OK, ERR_OUTPUT_DRIVERCALL, 0},
                 {400, DS_FAILED, ERR_OUTPUT_DRIVERCALL, 7}};
    for (const Case& c : cases) {
        fake.captureBuffer->read = c.read;
        fake.captureBuffer->positionResult = c.answer;
        uint32_t position = 7;
        EXPECT_EQ(d.output.description.recordGetPosition(&d.output, &info, &position), c.result);
        EXPECT_EQ(position, c.position);
    }
    EXPECT_EQ(d.output.description.recordStop(&d.output, &info), RESULT_OK);
    EXPECT_TRUE(fake.log.has("capture buffer release"));
    EXPECT_TRUE(fake.log.has("capture release"));

    // The capture device opens but its buffer is refused, which is reported as a format error, and
    // the info must not keep any data.
    fake.captureBufferResult = DS_FAILED;
    EXPECT_EQ(d.output.description.recordStart(&d.output, &info, &sound, false), ERR_FORMAT);
    EXPECT_EQ(info.data, nullptr);
    // Both results now fail, but the device comes first, so its error is the one returned.
    fake.captureResult = DS_FAILED;
    EXPECT_EQ(d.output.description.recordStart(&d.output, &info, &sound, false), ERR_OUTPUT_DRIVERCALL);
}

// Block by block as the write cursor moves, the buffer receives what the WAV writer writes.
TEST(SonoDSoundThreads, BufferReceivesWhatTheWavWriterWrites)
{
    const auto wav = sonotest::sineWav(2, 48000, 48000, 440.0);
    constexpr int kBlocks = 10;
    std::vector<uint8_t> expected;
    // The helper can stop with a fatal failure of its own; the macro ends this test as well,
    // instead of comparing with an incomplete reference.
    ASSERT_NO_FATAL_FAILURE(sonotest::wavWriterReference(wav, kBlocks, "dsound_reference.wav", &expected));

    FakeDSound fake;
    setDSoundApi(&fake);
    sonotest::Scene s;
    int window = 0;
    ASSERT_EQ(s.start(OUTPUT_DSOUND, 2, &window, INIT_WAKE_POLLED_MIXER), RESULT_OK);
    s.play(s.sound(wav));
    FakeBuffer* b = fake.secondary;
    ASSERT_NE(b, nullptr);
    // Drops what was unlocked during start, so that the first byte kept belongs to the first mixed
    // block.
    b->written.clear();
    for (int k = 0; k < kBlocks; ++k) {
        // A frame is 4 bytes, so the cursor moves on 4096 bytes a turn and each update has one new
        // block to write. After ten turns 40960 bytes must have arrived.
        b->writeCursor = uint32_t(k + 1) * 1024u * 4u; // one more block played
        ASSERT_EQ(s.sys->update(), RESULT_OK);
    }
    EXPECT_EQ(b->written.size(), size_t(kBlocks) * 1024u * 4u);
    // The two lengths may differ, so the common part is compared. The check that follows keeps an
    // empty reference from passing as equal.
    const size_t n = std::min(b->written.size(), expected.size());
    ASSERT_GT(n, 0u);
    EXPECT_TRUE(std::equal(b->written.begin(), b->written.begin() + long(n), expected.begin()));
    s.release();
}

} // namespace
