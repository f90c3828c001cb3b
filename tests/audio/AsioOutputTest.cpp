// ASIO back end over a scripted fake of the registry, server files and driver objects.
#include "audio/output/OutputASIO.h"
#include "audio/output/Output.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/FormatConverter.h"
#include "FakeCallLog.h"
#include "SonoScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace SONO;
using sonotest::CallLog;

namespace {

// Runs the ASIO output, its driver list and its driver loader against an in-memory registry and a
// driver object that logs calls and hands out plain byte buffers. FakeAsio answers registry and
// file queries from its installed entries and builds a FakeDriver from the setup held at that
// moment. The driver keeps the callbacks and buffers it gets at createBuffers, and the tests then
// act as the hardware: they fill input halves, call bufferSwitch themselves and read output halves
// back. Detached supplies the mix that a switch pulls. A fake has to outlive its drivers, because
// a driver logs its own release there.
struct FakeAsio;

// What the next driver will report. FakeDriver takes a copy when it is created, so a change to
// FakeAsio::setup reaches only drivers created afterwards.
struct DriverSetup {
    std::string name = "Fake Driver";
    int32_t inputs = 2, outputs = 8, preferred = 256;
    double rate = 44100.0;
    std::vector<int32_t> types; // inputs first; float when missing
    bool initOk = true;
    int32_t createBuffersResult = ASE_OK;
    int32_t outputReadyResult = ASE_OK;
};

struct FakeDriver final : AsioDriver {
    // Not owned; release() writes to it, so it must still be alive at that point.
    FakeAsio* api;
    DriverSetup s;
    std::string tag;
    const AsioCallbacks* callbacks = nullptr;
    std::vector<std::vector<uint8_t>> memory; // per channel and half: preferred x 8 bytes + a margin
    AsioBufferInfo* infos = nullptr;
    int32_t count = 0;
    int outputReadyCalls = 0;
    FakeDriver(FakeAsio* a, const DriverSetup& setup, std::string t) : api(a), s(setup), tag(std::move(t)) {}
    // One index runs over inputs and then outputs. An index past the list falls back to float, so
    // a test lists types only as far as it cares.
    int32_t type(int index) const { return size_t(index) < s.types.size() ? s.types[size_t(index)] : ASIO_FLOAT32; }
    int32_t init(void*) override;
    void getDriverName(char name[32]) override { std::snprintf(name, 32, "%s", s.name.c_str()); }
    int32_t getDriverVersion() override { return 2; }
    void getErrorMessage(char m[124]) override { std::snprintf(m, 124, "%s", "driver refused"); }
    int32_t start() override;
    int32_t stop() override { return ASE_OK; }
    int32_t getChannels(int32_t* in, int32_t* out) override
    {
        *in = s.inputs;
        *out = s.outputs;
        return ASE_OK;
    }
    int32_t getLatencies(int32_t*, int32_t*) override { return ASE_OK; }
    int32_t getBufferSize(int32_t* mn, int32_t* mx, int32_t* pref, int32_t* gran) override
    {
        *mn = 64;
        *mx = 2048;
        *pref = s.preferred;
        *gran = -1;
        return ASE_OK;
    }
    int32_t canSampleRate(double) override { return ASE_OK; }
    int32_t getSampleRate(double* r) override
    {
        *r = s.rate;
        return ASE_OK;
    }
    int32_t setSampleRate(double) override;
    int32_t getClockSources(void*, int32_t*) override { return ASE_OK; }
    int32_t setClockSource(int32_t) override { return ASE_OK; }
    int32_t getSamplePosition(int64_t* p, int64_t* t) override
    {
        *p = 0;
        *t = 0;
        return ASE_OK;
    }
    int32_t getChannelInfo(AsioChannelInfo* info) override
    {
        // Outputs come after the inputs in the type list: with 2 inputs, output 1 reads entry 3.
        info->type = type(info->isInput ? info->channel : s.inputs + info->channel);
        info->isActive = 1;
        std::snprintf(info->name, 32, "%s %d", info->isInput ? "In" : "Out", info->channel);
        return ASE_OK;
    }
    int32_t createBuffers(AsioBufferInfo* in, int32_t n, int32_t size, const AsioCallbacks* cb) override;
    int32_t disposeBuffers() override;
    int32_t controlPanel() override { return ASE_OK; }
    int32_t future(int32_t, void*) override { return ASE_OK; }
    int32_t outputReady() override
    {
        // Counted even when the answer is a failure, so a test can tell how often the back end
        // asked.
        ++outputReadyCalls;
        return s.outputReadyResult;
    }
    void release() override;
    // The buffer of an output channel, half 0.
    uint8_t* out(int channel) { return memory[size_t(2 * (s.inputs + channel))].data(); }
    // Each channel owns two consecutive entries, so input 1, half 1 is memory[3]. This relies on
    // createBuffers being asked for the inputs first, in channel order, as out() does too.
    uint8_t* in(int channel, int half) { return memory[size_t(2 * channel + half)].data(); }
};

struct FakeAsio final : AsioApi {
    CallLog log;
    struct Installed {
        std::string key, clsid, description;
        // What fileExists reports for the server file; false imitates a driver whose registry
        // entry outlived its file.
        bool file = true;
        // When false, createInstance still logs the attempt but hands back no driver.
        bool creates = true;
    };
    std::vector<Installed> drivers;
    DriverSetup setup;
    FakeDriver* driver = nullptr; // the last one made

    // Clears the global pointer, so that no later test reaches a destroyed fake through it.
    ~FakeAsio() override { setAsioApi(nullptr); }
    static std::string clsidOf(int n)
    {
        // The number fills the first field, which lets createInstance get back from a class id to
        // its entry.
        char s[64];
        std::snprintf(s, sizeof s, "{%08X-1111-2222-3333-444455556666}", n);
        return s;
    }
    void install(const std::string& key, const std::string& description, bool file = true)
    {
        // Numbered from the size before the insertion, plus one: the first entry gets 1, the third
        // gets 3. Entries must not be removed or reordered, or ids stop matching positions.
        drivers.push_back({key, clsidOf(int(drivers.size()) + 1), description, file, true});
    }
    int32_t comInitialize() override { return 0; }
    void comUninitialize() override {}
    // Keys: 1 the driver list, 100 + i its entries, 2 the class list, 200 + i its entries,
    // 300 + i their server keys.
    int32_t regOpenKey(int root, const char* path, RegKey* key) override
    {
        // Paths are compared exactly, so the caller has to ask in lower case.
        if (root == REG_LOCAL_MACHINE && std::string(path) == "software\\asio")
            *key = 1;
        else if (root == REG_CLASSES_ROOT && std::string(path) == "clsid")
            *key = 2;
        else
            return 2;
        return REG_OK;
    }
    int32_t regOpenSubKey(RegKey key, const char* name, RegKey* sub) override
    {
        // The parent key decides how the name is matched: the driver list by exact key name, the
        // class list by the lower-cased class id, and a class entry by its server subkey. Entry 1
        // is thus reached as 2, then 201, then 301.
        for (size_t i = 0; i < drivers.size(); ++i) {
            std::string lowered = drivers[i].clsid;
            for (char& c : lowered)
                c = char(std::tolower(c));
            if (key == 1 && drivers[i].key == name)
                *sub = 100 + i;
            else if (key == 2 && lowered == name)
                *sub = 200 + i;
            else if (key == 200 + i && std::string(name) == "InprocServer32")
                *sub = 300 + i;
            else
                continue;
            return REG_OK;
        }
        return 2;
    }
    int32_t regEnumKey(RegKey key, uint32_t index, char* name, uint32_t size) override
    {
        // The driver list and the class list have the same number of entries, so one bound ends
        // both enumerations; any other key enumerates nothing.
        if (index >= drivers.size() || (key != 1 && key != 2))
            return 259;
        // Class keys are listed in upper case: the lookup compares in lower case.
        std::snprintf(name, size, "%s", key == 1 ? drivers[index].key.c_str() : drivers[index].clsid.c_str());
        return REG_OK;
    }
    int32_t regQueryValue(RegKey key, const char* value, char* out, uint32_t size) override
    {
        // The handle's offset from 100 is the entry's index. The upper bound keeps handles of the
        // other groups out as long as fewer than 100 drivers are installed.
        if (key >= 100 && key < 100 + drivers.size()) {
            const Installed& d = drivers[key - 100];
            if (value && std::string(value) == "clsid") {
                std::snprintf(out, size, "%s", d.clsid.c_str());
                return REG_OK;
            }
            // An empty description is answered like a missing value, which is what makes the
            // registry fall back to the key's name.
            if (value && std::string(value) == "description" && !d.description.empty()) {
                std::snprintf(out, size, "%s", d.description.c_str());
                return REG_OK;
            }
            return 2;
        }
        // A null value name asks for the key's default value, here the server's path. It must
        // match the path that fileExists rebuilds from the same key.
        if (key >= 300 && key < 300 + drivers.size() && !value) {
            std::snprintf(out, size, "C:\\drivers\\%s.dll", drivers[key - 300].key.c_str());
            return REG_OK;
        }
        return 2;
    }
    void regCloseKey(RegKey) override {}
    bool fileExists(const char* path) override
    {
        for (const Installed& d : drivers)
            if ("C:\\drivers\\" + d.key + ".dll" == path)
                return d.file;
        return false;
    }
    int32_t createInstance(const uint8_t* clsid, AsioDriver** out) override
    {
        *out = nullptr;
        // Reads the low two bytes of the binary class id, whose first field is stored
        // little-endian: id 00000003 begins with bytes 03 00, giving 3 and so drivers[2]. An id
        // that no entry has makes at() throw instead of reading out of range.
        const int n = clsid[0] | clsid[1] << 8;
        const Installed& d = drivers.at(size_t(n - 1));
        // Logged before the outcome is known, so failed creations show up in the call order as
        // well.
        log.add("create %s", d.key.c_str());
        if (!d.creates)
            return ASE_FAILED;
        *out = driver = new FakeDriver(this, setup, d.key);
        return ASE_OK;
    }
};

int32_t FakeDriver::init(void*)
{
    api->log.add("init %s", tag.c_str());
    // Success is 1 here, unlike the other calls, which answer ASE_OK.
    return s.initOk ? 1 : 0;
}
int32_t FakeDriver::start()
{
    api->log.add("start");
    return ASE_OK;
}
int32_t FakeDriver::setSampleRate(double)
{
    api->log.add("setSampleRate");
    return ASE_OK;
}
int32_t FakeDriver::createBuffers(AsioBufferInfo* in, int32_t n, int32_t size, const AsioCallbacks* cb)
{
    // Spells out the requested channels in order, such as "i0 i1 o0 ", with a blank after each
    // one; expected strings in the tests need that last blank.
    std::string order;
    for (int32_t i = 0; i < n; ++i)
        order += std::string(in[i].isInput ? "i" : "o") + std::to_string(in[i].channel) + " ";
    api->log.add("createBuffers %d %d %s", n, size, order.c_str());
    // Refuses before anything is stored, so the callbacks stay null and the caller's buffer
    // pointers are left as they were.
    if (s.createBuffersResult != ASE_OK)
        return s.createBuffersResult;
    callbacks = cb;
    infos = in;
    count = n;
    // Eight bytes a sample hold the widest type, a double, and 16 more form the margin: 256
    // samples give 2,064 bytes. The 0xAB filling shows which bytes were never written.
    memory.assign(size_t(2 * n), std::vector<uint8_t>(size_t(size) * 8 + 16, 0xAB));
    // The pointers go into the caller's own array and stay valid until memory is assigned again.
    for (int32_t i = 0; i < n; ++i)
        for (int h = 0; h < 2; ++h)
            in[i].buffers[h] = memory[size_t(2 * i + h)].data();
    return ASE_OK;
}
int32_t FakeDriver::disposeBuffers()
{
    api->log.add("disposeBuffers");
    return ASE_OK;
}
void FakeDriver::release()
{
    api->log.add("release %s", tag.c_str());
    // Only the latest driver clears the view, so a late release of an older one does not hide its
    // successor.
    if (api->driver == this)
        api->driver = nullptr;
    // Nothing may touch the members after this, so the log entry and the pointer check come first.
    delete this;
}

// Four entries give three drivers, because the one without a server file is dropped and later
// indices close up: CardC is entry 2 in the fake but driver 1 in the list.
TEST(SonoAsio, RegistryListsDriversWithServerFiles)
{
    FakeAsio fake;
    fake.install("AlphaKey", "Alpha Card");
    fake.install("BetaKey", "Beta Card", false); // its server file is gone
    fake.install("CardC", "");                   // no description: the key's name
    fake.install("Delta", "A driver description forty characters ..");
    setAsioApi(&fake);
    AsioDriverRegistry registry(&fake);
    ASSERT_EQ(registry.count(), 3);
    char name[64];
    const char* expected[] = {"Alpha Card", "CardC"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(registry.driverName(i, name, sizeof name), ASE_OK);
        EXPECT_STREQ(name, expected[i]);
    }
    ASSERT_EQ(std::strlen(fake.drivers[3].description.c_str()), 40u);
    ASSERT_EQ(registry.driverName(2, name, 32), ASE_OK);
    // A 32-byte buffer holds 28 characters of the 40, three dots and the terminator. The length
    // check below confirms that it is filled exactly.
    EXPECT_STREQ(name, "A driver description forty c...");
    EXPECT_EQ(std::strlen(name), 31u);
    EXPECT_EQ(registry.driverName(0, nullptr, 32), ASE_BAD_ARGUMENT);
    EXPECT_EQ(registry.driverName(3, name, 32), ASE_NO_SUCH_DRIVER);
    // An index past the list is refused, and a second open of the same driver gets its own answer
    // rather than a second instance.
    EXPECT_EQ(registry.open(7), ASE_NO_SUCH_DRIVER);
    EXPECT_EQ(registry.open(1), ASE_OK);
    EXPECT_EQ(registry.open(1), ASE_ALREADY_OPEN);
    // Both ids are in the class list; only the presence of the server file separates -1 from 0.
    EXPECT_EQ(asioFindDriverFile(&fake, FakeAsio::clsidOf(2).c_str()), -1);
    EXPECT_EQ(asioFindDriverFile(&fake, FakeAsio::clsidOf(1).c_str()), 0);
}

// Covers two failures: a driver that cannot be created, after which the earlier one comes back,
// and a driver that refuses its init, after which none is current.
TEST(SonoAsio, FailedLoadReloadsThePreviousDriver)
{
    FakeAsio fake;
    fake.install("A", "Alpha");
    fake.install("C", "Gamma");
    fake.drivers[1].creates = false;
    AsioDriverLoader loader(&fake);
    ASSERT_TRUE(loader.loadDriver("Alpha"));
    EXPECT_FALSE(loader.loadDriver("Gamma"));
    // The old driver is released before the new one is tried, so going back to it means creating
    // it afresh; the order of these four entries is the contract.
    EXPECT_EQ(fake.log.lines(), (std::vector<std::string>{"create A", "release A", "create C", "create A"}));
    ASSERT_NE(loader.current(), nullptr);
    EXPECT_EQ(static_cast<FakeDriver*>(loader.current())->tag, "A");
    EXPECT_FALSE(loader.loadDriver("Nothing"));
    AsioDriverLoader::DriverInfo info;
    // The first loader's driver copied its setup earlier and is unaffected; only the driver loaded
    // next refuses its init.
    fake.setup.initOk = false;
    AsioDriverLoader refused(&fake);
    ASSERT_TRUE(refused.loadDriver("Alpha"));
    EXPECT_EQ(refused.init(&info), ASE_NOT_PRESENT);
    EXPECT_STREQ(info.errorMessage, "driver refused");
    EXPECT_EQ(refused.current(), nullptr);
    // The refused driver is already gone, so a second init finds nothing loaded and reports that
    // through the name instead of the driver's message.
    EXPECT_EQ(refused.init(&info), ASE_NOT_PRESENT);
    EXPECT_STREQ(info.name, "No ASIO Driver");
}

TEST(SonoAsio, MessageTable)
{
    // For selector 1 the answer turns on the value: 2, 3, 5 and 9 give 1, while 1, 4 and 10 give
    // 0. The other rows pass value 0, and 99 stands for a selector outside the table.
    struct Case {
        int32_t selector, value, answer;
    } cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 4, 0}, {1, 5, 1}, {1, 9, 1}, {1, 10, 0}, {1, 1, 0}, {2, 0, 2},
                 {3, 0, 1}, {4, 0, 0}, {5, 0, 1}, {6, 0, 1}, {7, 0, 1}, {8, 0, 0}, {99, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(OutputASIO::message(c.selector, c.value, nullptr, nullptr), c.answer) << c.selector << " " << c.value;
}

// An ASIO output over a stereo float system playing a constant sound.
struct Detached {
    sonotest::Scene scene;
    Output output;
    // Held by reference, so declare the fake before the Detached that uses it.
    FakeAsio& fake;
    explicit Detached(FakeAsio& f) : fake(f)
    {
        // Replaces whichever fake was installed before, so with several in one test the latest
        // Detached decides which registry is seen.
        setAsioApi(&fake);
        // The system runs on its own silent output, while the ASIO output below is only attached
        // to it. The mix is therefore pulled by the tests' bufferSwitch calls and not by a device
        // thread.
        EXPECT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr), RESULT_OK);
        output.description = *outputDescriptionASIO();
        output.system = scene.si;
    }
    // Runs before the members are destroyed, so the output closes while the system it mixes from
    // still exists.
    ~Detached() { output.description.close(&output); }
    Result init(int* rate, int* format)
    {
        // Rate and format go in as requests and come back as what the output settled on. The block
        // length of 1024 passed here does not set the driver's buffer, which takes the preferred
        // 256.
        return output.description.init(&output, 0, 0, rate, 2, format, 1024, 4, nullptr);
    }
    void playConstant()
    {
        // Each sample is the same, half of full scale, so any frame of a block can stand for the
        // whole block. One second of sound is far more than the few 256-frame switches use up.
        SoundI* s = scene.sound(sonotest::pcm16Wav(2, 48000, 48000, [](uint32_t, int) { return 16384; }));
        ASSERT_NE(scene.play(s), nullptr);
    }
};

// The requested 48000 gives way to the driver's 44100 without a setSampleRate call, and the 16-bit
// request comes back as float. Further down, a driver that fails at createBuffers and a registry
// without drivers yield different errors.
TEST(SonoAsio, InitTakesTheDriversRateAndListsOutputNames)
{
    FakeAsio fake;
    fake.install("A", "Alpha");
    Detached d(fake);
    int rate = 48000, format = 2;
    ASSERT_EQ(d.init(&rate, &format), RESULT_OK);
    EXPECT_EQ(format, 5);
    EXPECT_EQ(rate, 44100);
    EXPECT_FALSE(fake.log.has("setSampleRate"));
    // All 10 channels, 2 inputs and 8 outputs, are requested at once with inputs first; in() and
    // out() depend on this order.
    EXPECT_TRUE(fake.log.has("createBuffers 10 256 i0 i1 o0 o1 o2 o3 o4 o5 o6 o7 "));
    OutputASIO* a = OutputASIO::of(&d.output);
    ASSERT_EQ(a->outputNameCount(), 8);
    EXPECT_STREQ(a->outputName(0), "Out 0");
    EXPECT_STREQ(a->outputName(7), "Out 7");
    uint32_t caps = 0;
    EXPECT_EQ(d.output.description.getDriverCaps(&d.output, 0, &caps), RESULT_OK);
    EXPECT_EQ(d.output.description.start(&d.output), RESULT_OK);

    FakeAsio failing;
    failing.install("A", "Alpha");
    failing.setup.createBuffersResult = ASE_FAILED;
    Detached e(failing);
    EXPECT_EQ(e.init(&rate, &format), ERR_OUTPUT_CREATEBUFFER);
    // A failed init must leave no target behind, since bufferSwitch is a plain callback with no
    // object passed to it.
    EXPECT_EQ(OutputASIO::target(), nullptr);

    FakeAsio none;
    Detached n(none);
    EXPECT_EQ(n.init(&rate, &format), ERR_OUTPUT_INIT);
    EXPECT_EQ(n.output.description.getDriverCaps(&n.output, 0, &caps), ERR_PLUGIN_RESOURCE);
}

TEST(SonoAsio, BufferSwitchWritesTheMappedChannelsOnly)
{
    FakeAsio fake;
    fake.install("A", "Alpha");
    Detached d(fake);
    d.playConstant();
    int rate = 48000, format = 5;
    ASSERT_EQ(d.init(&rate, &format), RESULT_OK);
    FakeDriver* drv = fake.driver;
    ASSERT_NE(drv, nullptr);
    // The switches use half 0 because out() exposes only that half.
    for (int i = 0; i < 3; ++i) // past the sound's start
        drv->callbacks->bufferSwitch(0, 1);
    const float* left = reinterpret_cast<const float*>(drv->out(0));
    const float v = left[0];
    // A loose lower bound: the test needs audible sound, not an exact mix level.
    EXPECT_GT(v, 0.1f);
    EXPECT_EQ(left[255], v);
    // 256 float samples end at byte 1,024, well inside the 2,064-byte buffer, so an overrun would
    // change this byte.
    EXPECT_EQ(drv->out(0)[256 * 4], 0xAB); // nothing past the buffer
    for (int c = 2; c < 8; ++c)
        EXPECT_EQ(drv->out(c)[0], 0xAB) << c; // a stereo mix leaves the other outputs alone
    EXPECT_EQ(drv->outputReadyCalls, 1 + 3); // asked once at init, then after each switch

    // Output 1 mapped to 8 (silence), then to a mix channel the stereo mix does not have.
    for (int map : {8, 5}) {
        d.scene.si->setOutputChannelMap(1, map);
        // Restores the filling first, so that the zeros counted below can only come from this
        // switch.
        std::memset(drv->out(1), 0xAB, 256 * 8);
        drv->callbacks->bufferSwitch(0, 1);
        const uint8_t* right = drv->out(1);
        // A channel with no source has to be cleared, not skipped, or the hardware would repeat
        // its old contents.
        EXPECT_EQ(std::count(right, right + 256 * 4, 0), 256 * 4) << map;
        EXPECT_EQ(right[256 * 4], 0xAB);
    }
    d.scene.si->setOutputChannelMap(1, 1);
}

// Output 0 stays float and serves as the reference for output 1. This works because the constant
// sound gives both channels equal samples.
TEST(SonoAsio, SampleTypeTable)
{
    struct Case {
        int32_t type;
        int width;
        int format; // the engine's conversion, 0 for none
        bool zeros;
    } cases[] = {{16, 2, 2, false}, {17, 3, 3, false}, {18, 4, 4, false}, {19, 4, 5, false}, {20, 8, 0, false},
                 {24, 4, 0, true},  {25, 4, 0, true},  {26, 4, 0, true},  {27, 4, 0, true},  {0, 2, 2, false},
                 {1, 3, 3, false},  {2, 4, 4, false},  {3, 4, 5, false},  {4, 8, 0, false},  {8, 4, 0, true},
                 {9, 4, 0, true},   {10, 4, 0, true},  {11, 4, 0, true},  {5, 0, 0, false},  {21, 0, 0, false}};
    for (const Case& c : cases) {
        FakeAsio fake;
        fake.install("A", "Alpha");
        // With 2 inputs, the fourth entry is output 1.
        fake.setup.types = {19, 19, 19, c.type}; // outputs 0 float, 1 the type
        Detached d(fake);
        d.playConstant();
        int rate = 48000, format = 5;
        ASSERT_EQ(d.init(&rate, &format), RESULT_OK);
        FakeDriver* drv = fake.driver;
        for (int i = 0; i < 3; ++i)
            drv->callbacks->bufferSwitch(0, 1);
        std::vector<float> mix(reinterpret_cast<const float*>(drv->out(0)), reinterpret_cast<const float*>(drv->out(0)) + 256);
        const uint8_t* got = drv->out(1);
        // As long as the driver's buffer and filled alike, so the comparison covers the margin
        // too. For types 5 and 21 no branch below applies, and the output has to be left
        // untouched.
        std::vector<uint8_t> expected(256 * 8 + 16, 0xAB);
        if (c.format)
            convertFormat(expected.data(), c.format, mix.data(), 5, 256);
        else if (c.zeros)
            std::fill(expected.begin(), expected.begin() + 256 * 4, 0);
        else if (c.width == 8)
            for (int i = 0; i < 256; ++i) {
                // Doubles have no engine format, so the expected bytes are each float of the mix
                // widened on its own.
                const double x = mix[size_t(i)];
                std::memcpy(&expected[size_t(i) * 8], &x, 8);
            }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got)) << c.type;
    }
}

// Two switches of 256 frames fill the 512-frame ring, capture then ends by itself, and the
// recorded data stays readable until recordStop.
TEST(SonoAsio, RecordingWithoutLoopStopsWhenTheRingIsFull)
{
    FakeAsio fake;
    fake.install("A", "Alpha");
    fake.setup.types = {16, 20}; // inputs: 16-bit, double
    Detached d(fake);
    int rate = 48000, format = 5;
    ASSERT_EQ(d.init(&rate, &format), RESULT_OK);
    FakeDriver* drv = fake.driver;
    SoundI sound;
    sound.channels = 2;
    RecordInfo info;
    ASSERT_EQ(d.output.description.recordStart(&d.output, &info, &sound, false), RESULT_OK);
    // A second start is refused while the first recording is still running.
    EXPECT_EQ(d.output.description.recordStart(&d.output, &info, &sound, false), ERR_UNSUPPORTED);
    EXPECT_EQ(info.ringLength, 512u);
    auto fill = [&](int half, int16_t a, double b) {
        for (int i = 0; i < 256; ++i) {
            // Each input is written in its own sample type, 2 bytes apart for the first and 8 for
            // the second; the ring holds both as interleaved floats.
            std::memcpy(drv->in(0, half) + i * 2, &a, 2);
            std::memcpy(drv->in(1, half) + i * 8, &b, 8);
        }
    };
    fill(0, 16384, 0.25);
    fill(1, -16384, -0.75);
    drv->callbacks->bufferSwitch(0, 1);
    uint32_t position = 0;
    d.output.description.recordGetPosition(&d.output, &info, &position);
    EXPECT_EQ(position, 256u);
    drv->callbacks->bufferSwitch(1, 1);
    OutputASIO* a = OutputASIO::of(&d.output);
    EXPECT_FALSE(a->capturing());
    // If capture were still running, this block would overwrite the ring's start, and ring[0]
    // would be about 0.03 instead of 0.5.
    fill(0, 1000, 0.5);
    drv->callbacks->bufferSwitch(0, 1); // nothing more is captured
    void *p1, *p2;
    uint32_t l1, l2;
    ASSERT_EQ(d.output.description.recordLock(&d.output, &info, 0, 512 * 8, &p1, &p2, &l1, &l2), RESULT_OK);
    // A frame is two floats, 8 bytes, so the whole ring is 4,096 bytes and comes back as one
    // piece.
    ASSERT_EQ(l1, 512u * 8u);
    const float* ring = static_cast<const float*>(p1);
    // 16384 / 32768 is 0.5. Even indices are the first input and odd ones the second; index 512 is
    // the first frame of the second switch, index 1023 the last sample of all.
    EXPECT_EQ(ring[0], 0.5f);
    EXPECT_EQ(ring[1], 0.25f);
    EXPECT_EQ(ring[2 * 255 + 1], 0.25f);
    EXPECT_EQ(ring[2 * 256], -0.5f);
    EXPECT_EQ(ring[2 * 511 + 1], -0.75f);
    // Offset 4,096 is one past the last byte, so even a 4-byte lock there is refused.
    EXPECT_EQ(d.output.description.recordLock(&d.output, &info, 512 * 8, 4, &p1, &p2, &l1, &l2), ERR_INVALID_PARAM);
    EXPECT_EQ(d.output.description.recordStop(&d.output, &info), RESULT_OK);
    EXPECT_EQ(d.output.description.recordLock(&d.output, &info, 0, 4, &p1, &p2, &l1, &l2), ERR_INTERNAL);
}

} // namespace

namespace {

// Counts allocations and reallocations but not frees, so a block that is freed and taken again
// still shows. Atomic, so that a count from any thread is kept.
std::atomic<long> gEngineAllocs{0};
void* countingAlloc(uint32_t n, uint32_t)
{
    ++gEngineAllocs;
    return std::malloc(n);
}
void* countingRealloc(void* p, uint32_t n, uint32_t)
{
    ++gEngineAllocs;
    return std::realloc(p, n);
}
void countingFree(void* p, uint32_t) { std::free(p); }

// Buffer switches (capture, mix, every output's conversion) take nothing from the engine's
// memory once warmed up.
TEST(SonoAsio, BufferSwitchAllocatesNothing)
{
    // The hooks go in before the system is created, so that its memory is taken and given back
    // through the same set of functions.
    ASSERT_EQ(Memory_Initialize(nullptr, 0, countingAlloc, countingRealloc, countingFree, 0xFFFFFFFFu), RESULT_OK);
    {
        // The inner block destroys the output, the system and the sound before the hooks are
        // removed below.
        FakeAsio fake;
        fake.install("A", "Alpha");
        // Ten entries for 2 inputs and 8 outputs, mixing integer, double, zero-filled and float
        // types so that different conversion paths are set up.
        fake.setup.types = {16, 20, 16, 17, 18, 20, 24, 19, 19, 19};
        Detached d(fake);
        d.playConstant();
        int rate = 48000, format = 5;
        ASSERT_EQ(d.init(&rate, &format), RESULT_OK);
        SoundI sound;
        sound.channels = 2;
        RecordInfo info;
        // Looping keeps capture running for all the switches; without it, capture would stop once
        // the ring was full and drop out of the measurement.
        ASSERT_EQ(d.output.description.recordStart(&d.output, &info, &sound, true), RESULT_OK);
        FakeDriver* drv = fake.driver;
        drv->callbacks->bufferSwitch(0, 1); // warm-up: the mix's scratch
        const long before = gEngineAllocs.load();
        ASSERT_GT(before, 0); // the counter sees the engine's memory
        // Taken after the warm-up. The tick must rise by at least 20, which proves that the
        // switches really mixed and did not return early without allocating.
        const uint32_t tick = d.output.mixTick.load();
        for (int i = 0; i < 20; ++i)
            drv->callbacks->bufferSwitch(i & 1, 1);
        EXPECT_GE(d.output.mixTick.load() - tick, 20u);
        EXPECT_EQ(gEngineAllocs.load(), before);
        EXPECT_EQ(d.output.description.recordStop(&d.output, &info), RESULT_OK);
    }
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

} // namespace
