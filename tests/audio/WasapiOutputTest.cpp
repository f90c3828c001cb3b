// WASAPI back end over a scripted fake of the device enumerator, endpoints, clients and timers.
#include "audio/output/OutputWASAPI.h"
#include "audio/output/Output.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPResampler.h"
#include "FakeCallLog.h"
#include "SonoScene.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>

using namespace SONO;
using sonotest::CallLog;

namespace {

// Runs the WASAPI output with no audio device: FakeWasapi stands in for the platform calls, hands
// out endpoints, clients and timers built from its own fields, and keeps a log and the rendered
// bytes for the tests to read. A test sets those fields, installs the fake with setWasapiApi, then
// opens an output, either alone through Detached or inside a whole system. Data goes from the
// mixer into a ring of four 1024-frame blocks, and from there the feeder copies as much as the
// fake's padding leaves room for. The fake must be declared before the output that uses it, so
// that it outlives it.
std::string narrow(const char16_t* s)
{
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

struct FakeWasapi;

// Auto-reset timer whose waits answer from a script, else wait for a tick or an open gate.
struct FakeTimer final : WasTimer {
    FakeWasapi* api;
    std::mutex m;
    std::condition_variable cv;
    int ticks = 0;
    bool gate;
    std::deque<int> script;
    FakeTimer(FakeWasapi* a, bool open) : api(a), gate(open) {}
    int32_t set(uint32_t due, uint32_t period) override;
    // The time-out asked for is ignored: a time-out happens only when the script says so, which
    // keeps the tests independent of real time.
    int wait(uint32_t) override
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return gate || ticks > 0 || !script.empty(); });
        if (!script.empty()) {
            int r = script.front();
            script.pop_front();
            return r;
        }
        // With the gate open this point is reached without a tick, and the count must not go below
        // zero.
        if (ticks > 0)
            --ticks;
        return WAS_WAIT_SIGNALLED;
    }
    void tick()
    {
        std::lock_guard<std::mutex> l(m);
        ++ticks;
        cv.notify_all();
    }
    // The gate is never shut again, so later waits return at once.
    void open()
    {
        std::lock_guard<std::mutex> l(m);
        gate = true;
        cv.notify_all();
    }
    void close() override;
};

// Stands for the device's side of playback: getBuffer lends a zeroed buffer and releaseBuffer
// appends its first frames to the fake's rendered bytes. The frames released must not exceed those
// asked for, or the copy would run past the buffer.
struct FakeRender final : WasRenderClient {
    FakeWasapi* api;
    std::vector<uint8_t> buffer;
    explicit FakeRender(FakeWasapi* a) : api(a) {}
    int32_t getBuffer(uint32_t frames, uint8_t** data) override;
    int32_t releaseBuffer(uint32_t frames, uint32_t flags) override;
    void release() override { delete this; }
};

struct FakeCapture final : WasCaptureClient {
    FakeWasapi* api;
    explicit FakeCapture(FakeWasapi* a) : api(a) {}
    int32_t getNextPacketSize(uint32_t* frames) override;
    int32_t getBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags) override;
    int32_t releaseBuffer(uint32_t) override { return WAS_OK; }
    void release() override { delete this; }
};

// Endpoints and clients take a copy of this, so a test that changes FakeWasapi's list affects only
// those looked up afterwards.
struct FakeEndpointData {
    std::u16string id, device, face;
    int flow = WAS_FLOW_RENDER;
    uint16_t channels = 2;
    uint32_t rate = 48000;
    int32_t supported = WAS_OK; // answer to every format asked
};

struct FakeClient final : WasAudioClient {
    FakeWasapi* api;
    FakeEndpointData data;
    FakeClient(FakeWasapi* a, const FakeEndpointData& d) : api(a), data(d) {}
    int32_t getMixFormat(WaveFormatExt* f) override
    {
        // The mix format carries the endpoint's own channels and rate in 32 bits, which is how a
        // test makes a device wider or slower than the mix.
        makeWaveFormat(*f, true, data.channels, data.rate, 32, true, 0);
        return WAS_OK;
    }
    int32_t isFormatSupported(bool, const WaveFormatExt&) override { return data.supported; }
    // Periods are in units of 100 ns, so 30000 is 3 ms. The tests expect the default period in
    // shared mode and the minimum in exclusive mode.
    int32_t getDevicePeriod(int64_t* def, int64_t* min) override
    {
        *def = 100000; // 10 ms
        *min = 30000;
        return WAS_OK;
    }
    int32_t initialize(bool exclusive, uint32_t flags, int64_t duration, int64_t periodicity,
                       const WaveFormatExt& f) override;
    int32_t getBufferSize(uint32_t* frames) override;
    int32_t getCurrentPadding(uint32_t* frames) override;
    int32_t getRenderClient(WasRenderClient** c) override
    {
        *c = new FakeRender(api);
        return WAS_OK;
    }
    int32_t getCaptureClient(WasCaptureClient** c) override
    {
        *c = new FakeCapture(api);
        return WAS_OK;
    }
    int32_t start() override;
    int32_t stop() override;
    void release() override { delete this; }
};

struct FakeEndpoint final : WasEndpoint {
    FakeWasapi* api;
    FakeEndpointData data;
    FakeEndpoint(FakeWasapi* a, const FakeEndpointData& d) : api(a), data(d) {}
    // The pointer leads into this object's own copy of the id and is valid only until release
    // deletes it; the string properties below work the same way.
    int32_t getId(const char16_t** id) override
    {
        *id = data.id.c_str();
        return WAS_OK;
    }
    int32_t getDataFlow(int* flow) override
    {
        *flow = data.flow;
        return WAS_OK;
    }
    int32_t getStringProperty(const PropertyKey& key, const char16_t** value) override
    {
        if (std::memcmp(&key, &kDeviceFriendlyName, sizeof key) == 0)
            *value = data.device.c_str();
        else if (std::memcmp(&key, &kInterfaceFriendlyName, sizeof key) == 0)
            *value = data.face.c_str();
        else
            return WAS_FAILED;
        return WAS_OK;
    }
    int32_t activate(WasAudioClient** c) override;
    void release() override { delete this; }
};

struct FakeEnumerator final : WasEnumerator {
    FakeWasapi* api;
    explicit FakeEnumerator(FakeWasapi* a) : api(a) {}
    int32_t getDefaultEndpoint(int flow, int role, WasEndpoint** e) override;
    int32_t getEndpointCount(int flow, uint32_t* count) override;
    int32_t getEndpoint(int flow, uint32_t index, WasEndpoint** e) override;
    int32_t getDevice(const char16_t* id, WasEndpoint** e) override;
    void release() override { delete this; }
};

// The number becomes the first field of the GUID, eight hex digits, so endpoints differ there
// alone. A parsed GUID stores that field low byte first: endpoint 6 gives a first byte of 6.
std::u16string endpointId(int n)
{
    char s[80];
    std::snprintf(s, sizeof s, "{0.0.0.00000000}.{%08x-0004-438e-9003-51a46e139bfc}", n);
    return std::u16string(s, s + std::strlen(s));
}

// Holds the state shared by the test and the output's threads. The rendered bytes have their own
// lock and the values read across threads are atomic; the endpoint list and the packets have
// neither, so tests change them while no thread is expected to be using them.
struct FakeWasapi final : WasapiApi {
    CallLog log;
    std::vector<FakeEndpointData> endpoints;
    int defaultRender = 0, defaultCapture = -1; // -1: not found
    bool enumerator = true;
    int32_t initializeResult = WAS_OK;
    uint32_t bufferFrames = 4096;
    std::atomic<uint32_t> padding{4096}; // full: the feeder has nothing to copy
    // Gives the gate of timers created from now on; it must be set before the output is opened.
    // Shut timers let a test step the threads one tick at a time.
    bool timersOpen = true;
    // Timers stay here after the output closes them, and through unique_ptr their addresses hold
    // while the vector grows.
    std::vector<std::unique_ptr<FakeTimer>> timers;
    std::mutex received;
    std::vector<uint8_t> rendered; // every frame the device was handed
    // Taken from the block alignment given to initialize; the buffer sizes are worked out from it,
    // so it is zero until a client has been initialized.
    std::atomic<uint32_t> frameBytes{0};        // of the render stream
    std::atomic<uint32_t> captureFrameBytes{0}; // of the capture stream
    std::deque<std::vector<uint8_t>> packets; // capture packets, stereo frames of frameBytes
    std::atomic<bool> invalidated{false};

    // One stereo render endpoint at 48000 Hz, which is also the default one; there is no capture
    // device until a test adds one.
    FakeWasapi()
    {
        FakeEndpointData d;
        d.id = endpointId(1);
        d.device = u"Speakers";
        d.face = u"Realtek";
        endpoints.push_back(d);
    }
    // Takes the fake out of use first, then opens the gates so that no thread stays blocked on a
    // timer about to be destroyed.
    ~FakeWasapi() override
    {
        setWasapiApi(nullptr);
        openTimers();
    }
    void openTimers()
    {
        for (auto& t : timers)
            t->open();
    }
    // Timers are numbered in the order they were created; the result is null when that one was
    // never asked for.
    FakeTimer* timer(size_t i) { return i < timers.size() ? timers[i].get() : nullptr; }
    int32_t comInitialize() override { return 0; }
    void comUninitialize() override {}
    int32_t createEnumerator(WasEnumerator** e) override
    {
        *e = enumerator ? new FakeEnumerator(this) : nullptr;
        return enumerator ? WAS_OK : WAS_FAILED;
    }
    int32_t createTimer(WasTimer** t) override
    {
        timers.push_back(std::make_unique<FakeTimer>(this, timersOpen));
        *t = timers.back().get();
        return WAS_OK;
    }
    bool loadAvrt() override { return true; }
    bool avrtHasEntry(const char*) override { return true; }
    void setThreadTask(const char* task) override { log.add("task %s", task); }
    void freeAvrt() override {}
};

int32_t FakeTimer::set(uint32_t due, uint32_t period)
{
    api->log.add("timer set %u %u", due, period);
    return WAS_OK;
}
// Only logged: the fake owns the timer, and openTimers may still reach it after the close.
void FakeTimer::close() { api->log.add("timer close"); }

int32_t FakeRender::getBuffer(uint32_t frames, uint8_t** data)
{
    buffer.assign(size_t(frames) * api->frameBytes, 0);
    *data = buffer.data();
    return WAS_OK;
}
int32_t FakeRender::releaseBuffer(uint32_t frames, uint32_t)
{
    std::lock_guard<std::mutex> l(api->received);
    api->rendered.insert(api->rendered.end(), buffer.begin(), buffer.begin() + size_t(frames) * api->frameBytes);
    return WAS_OK;
}

int32_t FakeCapture::getNextPacketSize(uint32_t* frames)
{
    // Checked before the packets, so a lost device is reported even while data is waiting.
    if (api->invalidated)
        return WAS_DEVICE_INVALIDATED;
    *frames = api->packets.empty() ? 0 : uint32_t(api->packets.front().size() / api->captureFrameBytes);
    return WAS_OK;
}
// Must be called only when getNextPacketSize gave more than zero, since an empty queue has no
// front.
int32_t FakeCapture::getBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags)
{
    *data = api->packets.front().data();
    *frames = uint32_t(api->packets.front().size() / api->captureFrameBytes);
    *flags = 0;
    // The packet is copied out before it is popped, and the data pointer is then moved to the
    // copy; otherwise it would point into freed memory. Being static, the copy is shared by all
    // capture clients, so one packet can be held at a time.
    static std::vector<uint8_t> held;
    held = api->packets.front(); // stays valid until released
    api->packets.pop_front();
    *data = held.data();
    return WAS_OK;
}

int32_t FakeClient::initialize(bool exclusive, uint32_t flags, int64_t duration, int64_t periodicity,
                               const WaveFormatExt& f)
{
    // The tests look for this text word for word, so its order and spelling are part of what they
    // check. It is logged before the result is returned, which keeps refused attempts visible too.
    api->log.add("initialize exclusive=%d flags=%u duration=%lld period=%lld ch=%u rate=%u bits=%u %s", exclusive, flags,
                 (long long)duration, (long long)periodicity, f.channels, f.rate, f.bits, f.isFloat() ? "float" : "pcm");
    (data.flow == WAS_FLOW_CAPTURE ? api->captureFrameBytes : api->frameBytes) = f.blockAlign;
    return api->initializeResult;
}
int32_t FakeClient::getBufferSize(uint32_t* frames)
{
    *frames = api->bufferFrames;
    return WAS_OK;
}
int32_t FakeClient::getCurrentPadding(uint32_t* frames)
{
    *frames = api->padding.load();
    return WAS_OK;
}
int32_t FakeClient::start()
{
    api->log.add("client start");
    return WAS_OK;
}
int32_t FakeClient::stop()
{
    api->log.add("client stop");
    return WAS_OK;
}

int32_t FakeEndpoint::activate(WasAudioClient** c)
{
    // Counting these entries tells a test how often a device was opened.
    api->log.add("activate %s", narrow(data.id.c_str()).c_str());
    *c = new FakeClient(api, data);
    return WAS_OK;
}

// An index past the list counts as not found, as -1 does, so clearing the endpoints also removes
// the default. The role plays no part.
int32_t FakeEnumerator::getDefaultEndpoint(int flow, int, WasEndpoint** e)
{
    int i = flow == WAS_FLOW_RENDER ? api->defaultRender : api->defaultCapture;
    if (i < 0 || i >= int(api->endpoints.size()))
        return WAS_NOT_FOUND;
    *e = new FakeEndpoint(api, api->endpoints[size_t(i)]);
    return WAS_OK;
}
// The flow asked for is ignored and render and capture endpoints are counted together; the output
// must sort them by their own data flow, which the driver list test relies on.
int32_t FakeEnumerator::getEndpointCount(int, uint32_t* count)
{
    *count = uint32_t(api->endpoints.size());
    return WAS_OK;
}
int32_t FakeEnumerator::getEndpoint(int, uint32_t index, WasEndpoint** e)
{
    *e = new FakeEndpoint(api, api->endpoints.at(index));
    return WAS_OK;
}
// Looks the id up in the current list, so an endpoint whose id was changed since it was opened is
// no longer found.
int32_t FakeEnumerator::getDevice(const char16_t* id, WasEndpoint** e)
{
    for (const FakeEndpointData& d : api->endpoints)
        if (d.id == id) {
            *e = new FakeEndpoint(api, d);
            return WAS_OK;
        }
    return WAS_NOT_FOUND;
}

// A WASAPI output as the system makes it, detached, over a running non-real-time system
// that supplies the mix.
struct Detached {
    // The scene comes before the output and so is destroyed after it: the output still has its
    // system while it closes.
    sonotest::Scene scene;
    Output output;
    Detached(int channels = 2, int format = 5)
    {
        EXPECT_EQ(scene.start(OUTPUT_NOSOUND_NRT, format, nullptr, 0, channels), RESULT_OK);
        output.description = *outputDescriptionWASAPI();
        output.system = scene.si;
    }
    ~Detached() { output.description.close(&output); }
    OutputWASAPI* w() { return OutputWASAPI::of(&output); }
    // Format and rate are passed in and out: the output may write back what the mix uses. 1024 and
    // 4 are the block length and the number of blocks, a ring of 4096 frames. Opening is all this
    // does; the passes are then called from the test's own thread.
    Result init(int channels, int* format, int* rate, uint32_t flags = 0, int* mode = nullptr)
    {
        int m = 0;
        return output.description.initEx(&output, 0, flags, rate, channels, format, mode ? mode : &m, 1024, 4, 0, 0,
                                         nullptr);
    }
};

TEST(SonoWasapi, EndpointGuidFromIdTable)
{
    // The first three GUID fields are stored low byte first and the last eight bytes as written:
    // b3f8fa53 becomes 53 FA F8 B3 and 438e becomes 8E 43.
    const uint8_t expected[16] = {0x53, 0xFA, 0xF8, 0xB3, 0x04, 0x00, 0x8E, 0x43,
                                  0x90, 0x03, 0x51, 0xA4, 0x6E, 0x13, 0x9B, 0xFC};
    struct Case {
        const char* id;
        bool valid;
    } cases[] = {
        {"{0.0.0.00000000}.{b3f8fa53-0004-438e-9003-51a46e139bfc}", true},
        {"{0.0.0.00000000}.{B3F8FA53-0004-438E-9003-51A46E139BFC}", true},
        {"{0.0.0.00000000}.{b3f8fa53-0004-438e-9003-51a46e139b", false}, // short
        {"{0.0.0.00000000}.b3f8fa53-0004-438e-9003-51a46e139bfc}", false}, // no brace
        {"{0.0.0.00000000}.{b3f8fa53-0004-438e-9003-51a46e139bfg}", false}, // not hex
        {"{0.0.0.0000", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // Exactly as long as the text: a read past its end is an overflow.
        size_t n = std::strlen(c.id);
        std::unique_ptr<char16_t[]> id(new char16_t[n + 1]);
        for (size_t i = 0; i <= n; ++i)
            id[i] = char16_t(c.id[i]);
        uint8_t guid[16];
        // The filler proves that a malformed id clears all 16 bytes instead of leaving them as
        // they were.
        std::memset(guid, 0xAB, sizeof guid);
        parseEndpointGuid(id.get(), guid);
        uint8_t zero[16] = {};
        EXPECT_EQ(std::memcmp(guid, c.valid ? expected : zero, 16), 0) << c.id;
    }
}

TEST(SonoWasapi, DefaultListedOnceFirstAndListsOf32)
{
    FakeWasapi fake;
    fake.endpoints.clear();
    // 33 render endpoints named from A on, one more than a list holds, and a capture endpoint at
    // the end.
    for (int i = 0; i < 34; ++i) {
        FakeEndpointData d;
        d.id = endpointId(i + 1);
        d.device = u"Speakers " + std::u16string(1, char16_t(u'A' + i));
        d.face = u"USB";
        d.flow = i == 33 ? WAS_FLOW_CAPTURE : WAS_FLOW_RENDER;
        fake.endpoints.push_back(d);
    }
    fake.defaultRender = 5;
    setWasapiApi(&fake);
    Detached d;
    int count = 0;
    ASSERT_EQ(d.output.description.getNumDrivers(&d.output, &count), RESULT_OK);
    EXPECT_EQ(count, 32);
    char name[64];
    uint8_t guid[16];
    ASSERT_EQ(d.output.description.getDriverInfoId(&d.output, 0, name, sizeof name, guid), RESULT_OK);
    EXPECT_STREQ(name, "Speakers F (USB)");
    // The sixth endpoint was made with number 6, the low byte of its GUID's first field.
    EXPECT_EQ(guid[0], 6);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(d.output.description.getDriverInfo(&d.output, i, name, sizeof name), RESULT_OK);
        names.push_back(name);
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "Speakers F (USB)"), 1);
    EXPECT_EQ(names[1], "Speakers A (USB)");
    // The default F takes slot 0, A to E take 1 to 5, and from G on slot and letter offset agree
    // again, so slot 31 is 'A' + 31. The 33rd render endpoint is dropped.
    EXPECT_EQ(names[31], std::string("Speakers ") + char('A' + 31) + " (USB)"); // A-E, G-: 31 after the default
    EXPECT_EQ(d.output.description.getDriverInfo(&d.output, 32, name, sizeof name), ERR_INVALID_PARAM);
    // The capture endpoint walks into the capture list; no default capture is no error.
    ASSERT_EQ(d.output.description.getRecordNumDrivers(&d.output, &count), RESULT_OK);
    EXPECT_EQ(count, 1);
}

// Covers two failures with different results: no platform interface at all, and a working one that
// has no endpoints. Listing drivers succeeds in the first case, with a count of zero; the -1 shows
// that the count was written.
TEST(SonoWasapi, NoEnumeratorNoDriverAndInitFails)
{
    setWasapiApi(nullptr);
    Detached d;
    int count = -1;
    EXPECT_EQ(d.output.description.getNumDrivers(&d.output, &count), RESULT_OK);
    EXPECT_EQ(count, 0);
    int format = 5, rate = 48000;
    EXPECT_EQ(d.init(2, &format, &rate), ERR_COM);
    FakeWasapi fake;
    fake.endpoints.clear();
    setWasapiApi(&fake);
    Detached e;
    EXPECT_EQ(e.init(2, &format, &rate), ERR_OUTPUT_INIT);
}

// Against a six-channel device, a mono or stereo mix keeps its width and is spread into the
// device's frames, while four channels are widened to a six-channel mix. The convert buffer
// appears when the device takes 16-bit samples, as the mix is float.
TEST(SonoWasapi, ChannelsOnABiggerDevice)
{
    struct Case {
        int channels;
        int format;
        int mix;
        bool spread;
        bool convert;
    } cases[] = {{2, 5, 2, true, false}, {1, 2, 1, true, true}, {4, 5, 6, false, false}, {6, 2, 6, false, true}};
    for (const Case& c : cases) {
        FakeWasapi fake;
        fake.endpoints[0].channels = 6;
        setWasapiApi(&fake);
        Detached d(c.channels);
        int format = c.format, rate = 48000, mode = 2;
        ASSERT_EQ(d.init(c.channels, &format, &rate, 0, &mode), RESULT_OK);
        EXPECT_EQ(d.w()->mixChannels(), c.mix);
        EXPECT_EQ(d.w()->deviceChannels(), 6);
        EXPECT_EQ(d.scene.si->outputChannels(), c.mix);
        EXPECT_EQ(d.w()->hasSpreadBuffer(), c.spread);
        EXPECT_EQ(d.w()->hasConvertBuffer(), c.convert);
        EXPECT_EQ(format, 5); // the system mixes float
        EXPECT_EQ(mode, c.mix == 6 ? SPEAKERMODE_5POINT1 : c.mix == 2 ? SPEAKERMODE_STEREO : SPEAKERMODE_MONO);
        // Whatever the mix, the client is opened with the device's six channels; 400000 is four
        // periods of 10 ms.
        EXPECT_TRUE(fake.log.has(std::string("initialize exclusive=0 flags=0 duration=400000 period=100000 ch=6 rate=48000 ") +
                                 (c.format == 5 ? "bits=32 float" : "bits=16 pcm")));
    }
}

TEST(SonoWasapi, MonoSpreadsAt0707OnTheFirstTwo)
{
    FakeWasapi fake;
    fake.endpoints[0].channels = 6;
    setWasapiApi(&fake);
    Detached d(1);
    // A constant sound at half scale.
    SoundI* s = d.scene.sound(sonotest::pcm16Wav(1, 48000, 48000, [](uint32_t, int) { return 16384; }));
    ASSERT_NE(d.scene.play(s), nullptr);
    int format = 5, rate = 48000;
    ASSERT_EQ(d.init(1, &format, &rate), RESULT_OK);
    // A value the mix cannot give here: channels or frames left unwritten would show up in the
    // last frame.
    std::vector<float> block(1024 * 6, -9.0f);
    ASSERT_EQ(d.w()->produceBlock(reinterpret_cast<uint8_t*>(block.data())), RESULT_OK);
    const float* last = &block[1023 * 6];
    EXPECT_NEAR(last[0], 0.5f * 0.707f, 1e-3);
    EXPECT_EQ(last[0], last[1]);
    for (int c = 2; c < 6; ++c)
        EXPECT_EQ(last[c], 0.0f);
}

TEST(SonoWasapi, RateConverterForAnotherDeviceRate)
{
    FakeWasapi fake;
    fake.endpoints[0].rate = 44100;
    // The close match is the device declining the mix's 48000 Hz, after which the output opens it
    // at its own rate.
    fake.endpoints[0].supported = WAS_CLOSE_MATCH;
    setWasapiApi(&fake);
    Detached d;
    int format = 5, rate = 48000;
    ASSERT_EQ(d.init(2, &format, &rate), RESULT_OK);
    ASSERT_NE(d.w()->converter(), nullptr);
    // The exact quotient is 940.8; the fraction is dropped.
    EXPECT_EQ(d.w()->blockLength(), 940u); // 1024 x 44100 / 48000
    EXPECT_EQ(rate, 48000);                // the mix keeps its rate
    EXPECT_TRUE(fake.log.has("initialize exclusive=0 flags=0 duration=400000 period=100000 ch=2 rate=44100 bits=32 float"));
    // The converter delivers a whole device block from the mix.
    std::vector<float> block(940 * 2);
    EXPECT_EQ(d.w()->produceBlock(reinterpret_cast<uint8_t*>(block.data())), RESULT_OK);
}

// Exclusive mode uses the device's minimum period of 3 ms for both the buffer and the timer. The
// first part has its own scope so that its output is closed before the second fake is installed.
// After that, a refused format and a general failure must give different errors.
TEST(SonoWasapi, PeriodsAndInitRefusal)
{
    {
        FakeWasapi fake;
        setWasapiApi(&fake);
        Detached d;
        int format = 5, rate = 48000;
        ASSERT_EQ(d.init(2, &format, &rate, WAS_INIT_EXCLUSIVE), RESULT_OK);
        EXPECT_TRUE(fake.log.has("initialize exclusive=1 flags=0 duration=30000 period=30000 ch=2 rate=48000 bits=32 float"));
        EXPECT_TRUE(fake.log.has("timer set 1 3"));
    }
    FakeWasapi fake;
    fake.initializeResult = WAS_UNSUPPORTED_FORMAT;
    setWasapiApi(&fake);
    Detached d;
    int format = 5, rate = 48000;
    EXPECT_EQ(d.init(2, &format, &rate), ERR_OUTPUT_FORMAT);
    fake.initializeResult = WAS_FAILED;
    Detached e;
    EXPECT_EQ(e.init(2, &format, &rate), ERR_OUTPUT_INIT);
}

TEST(SonoWasapi, FeederTimeOuts)
{
    FakeWasapi fake;
    fake.timersOpen = false;
    // The device can then empty the ring in one pass, which is the case that calls for the short
    // wait.
    fake.bufferFrames = 8192; // more room than the 4 x 1024 ring
    setWasapiApi(&fake);
    Detached d;
    int format = 5, rate = 48000;
    ASSERT_EQ(d.init(2, &format, &rate), RESULT_OK);
    OutputWASAPI* w = d.w();
    FakeTimer* t = fake.timer(0);
    ASSERT_NE(t, nullptr);
    fake.padding = 0;
    // One answer for each of the three feederThreadPass calls below. The same time-out is harmless
    // in the second pass and an error in the third, because the wait chosen by the pass before
    // differs.
    t->script = {WAS_WAIT_SIGNALLED, WAS_WAIT_TIMEOUT, WAS_WAIT_TIMEOUT};
    w->feederThreadPass(); // ring-limited: 4096 frames, short next wait
    EXPECT_EQ(w->timeout(), OutputWASAPI::kRingLimitedTimeoutMs);
    EXPECT_FALSE(w->deviceError());
    // Refills the ring emptied by the first pass; without it the next pass would have nothing to
    // send.
    ASSERT_EQ(w->mixerPass(), RESULT_OK);
    fake.padding = 8192 - 100; // room for 100 frames: the normal wait again
    w->feederThreadPass();     // a 3 ms time-out is no error
    EXPECT_FALSE(w->deviceError());
    EXPECT_EQ(w->timeout(), OutputWASAPI::kFeederTimeoutMs);
    // The first pass went once round to 0, and 100 more frames follow.
    EXPECT_EQ(w->readPosition(), 100u);
    w->feederThreadPass(); // a 500 ms time-out is a device error
    EXPECT_TRUE(w->deviceError());
    t->script = {WAS_WAIT_FAILED};
    EXPECT_EQ(w->feederPass(), ERR_OUTPUT_DRIVERCALL);
}

// A feeder a whole ring ahead of the mixer stops short of the block being refilled.
TEST(SonoWasapi, FeederLeavesTheBlocksBeingRefilled)
{
    FakeWasapi fake;
    setWasapiApi(&fake);
    Detached d;
    int format = 5, rate = 48000;
    ASSERT_EQ(d.init(2, &format, &rate), RESULT_OK);
    OutputWASAPI* w = d.w();
    auto rendered = [&] {
        std::lock_guard<std::mutex> l(fake.received);
        return fake.rendered.size() / 8; // stereo float frames
    };
    // Counts from here, so whatever opening the output already sent does not disturb the sums.
    const size_t start = rendered();
    // Leaves room for one block, so the feeder sends block 0 and stops at 1024.
    fake.padding = 4096 - 1024;
    ASSERT_EQ(w->feederPass(), RESULT_OK);
    EXPECT_EQ(rendered() - start, 1024u);
    fake.padding = 0; // room for the whole ring, but block 0 waits for the mixer
    ASSERT_EQ(w->feederPass(), RESULT_OK);
    // There was room for 4096 frames but 3072 were sent: blocks 1 to 3, which brings the total to
    // one lap.
    EXPECT_EQ(rendered() - start, 4096u);
    EXPECT_EQ(w->readPosition(), 0u);
    ASSERT_EQ(w->feederPass(), RESULT_OK); // a whole lap sent, nothing mixed since: nothing to send
    EXPECT_EQ(rendered() - start, 4096u);
    ASSERT_EQ(w->mixerPass(), RESULT_OK); // the mixer refills the whole lap
    // Four blocks refilled bring the write position round to where it began, equal to the read
    // position. Equal positions can thus mean a full ring or an empty one, and the feeder has to
    // tell them apart.
    EXPECT_EQ(w->writePosition(), 0u);
    ASSERT_EQ(w->feederPass(), RESULT_OK);
    EXPECT_EQ(rendered() - start, 8192u);
}

int gLostCalls = 0;
Result countLost(System*, int kind, void*, void*)
{
    if (kind == SYSTEM_CALLBACK_OUTPUTLOST)
        ++gLostCalls;
    return RESULT_OK;
}

// A device error is handled in update: the default endpoint is looked up again and opened only if
// its id is the one in use before. When that fails, the callback is told once. The log shows how
// far each case got, as an activation without a client start is an attempt that was given up.
TEST(SonoWasapiThreads, UpdateReopensTheSameEndpointOrReportsItLost)
{
    enum Change { Same, OtherEndpoint, NoEndpoint, FewerChannels, Refused };
    for (Change change : {Same, OtherEndpoint, NoEndpoint, FewerChannels, Refused}) {
        FakeWasapi fake;
        fake.endpoints[0].channels = 6;
        setWasapiApi(&fake);
        Detached d(6);
        d.scene.si->setCallback(countLost);
        gLostCalls = 0;
        int format = 5, rate = 48000, mode = SPEAKERMODE_5POINT1;
        ASSERT_EQ(d.init(6, &format, &rate, 0, &mode), RESULT_OK);
        ASSERT_EQ(mode, SPEAKERMODE_5POINT1);
        ASSERT_EQ(d.output.description.update(&d.output), RESULT_OK); // no error: nothing
        EXPECT_EQ(fake.log.with("activate").size(), 1u);
        if (change == OtherEndpoint)
            fake.endpoints[0].id = endpointId(7);
        if (change == NoEndpoint)
            fake.endpoints.clear();
        // Two channels cannot carry the six-channel mix already running, so the device is
        // activated but not started.
        if (change == FewerChannels)
            fake.endpoints[0].channels = 2;
        if (change == Refused)
            fake.initializeResult = WAS_FAILED;
        // Puts the output in the state a failed feeder pass leaves behind, without needing a
        // thread to fail.
        d.w()->setDeviceError();
        // Drops the entries of the first opening, so the counts below belong to the reopening
        // alone.
        fake.log.clear();
        ASSERT_EQ(d.output.description.update(&d.output), RESULT_OK);
        // The flag is cleared in the failing cases too, so one loss is handled once.
        EXPECT_FALSE(d.w()->deviceError());
        const bool reopened = change == Same || change == FewerChannels || change == Refused;
        EXPECT_EQ(fake.log.with("activate").size(), reopened ? 1u : 0u) << change;
        EXPECT_EQ(fake.log.has("client start"), change == Same) << change;
        EXPECT_EQ(gLostCalls, change == Same ? 0 : 1) << change;
        d.output.description.stop(&d.output);
    }
}

TEST(SonoWasapiThreads, RecordingRingAndMonoFromStereo)
{
    FakeWasapi fake;
    // The recording must not run ahead of the test: it gets a wake-up only when a tick is given.
    fake.timersOpen = false;
    FakeEndpointData mic;
    mic.id = endpointId(9);
    mic.device = u"Microphone";
    mic.face = u"USB";
    mic.flow = WAS_FLOW_CAPTURE;
    mic.supported = WAS_UNSUPPORTED_FORMAT;
    fake.endpoints.push_back(mic);
    setWasapiApi(&fake);
    Detached d;
    SoundI* sound = sonotest::userSound(d.scene.si, 48000); // 16-bit mono at 44100
    ASSERT_NE(sound, nullptr);
    // Matches the microphone's rate, leaving the channel count as the one difference to bridge.
    sound->defaultFrequency = 48000;
    RecordInfo info;
    ASSERT_EQ(d.output.description.recordStart(&d.output, &info, sound, false), RESULT_OK);
    auto* rec = static_cast<OutputWASAPI::Record*>(info.data);
    EXPECT_TRUE(rec->monoFromStereo);
    // 48000 frames a second for 0.1 s; the duration of 1000000 in the log is the same 100 ms.
    EXPECT_EQ(rec->ringLength, 4800u); // 100 ms
    EXPECT_TRUE(fake.log.has("initialize exclusive=0 flags=0 duration=1000000 period=100000 ch=2 rate=48000 bits=16 pcm"));
    {
        // The list is shared with the recording thread, so linking and unlinking both take
        // recordLock.
        std::lock_guard<std::mutex> lock(d.output.recordLock);
        info.addToTail(d.output.recordings);
    }
    // A packet of 5 stereo frames (left 1..5, right -1..-5) gives 5 mono frames.
    std::vector<uint8_t> packet;
    // The right channel is the negative of the left, so averaging the two would give zeros; 1 to 5
    // can come only from the left. Bytes go in low first.
    for (int16_t i = 1; i <= 5; ++i)
        for (int16_t v : {i, int16_t(-i)})
            packet.insert(packet.end(), {uint8_t(v & 0xFF), uint8_t(uint16_t(v) >> 8)});
    fake.packets.push_back(packet);
    // The packet is queued before the tick, since the queue has no lock and the tick is what sends
    // the thread to it.
    fake.timer(0)->tick();
    uint32_t position = 0;
    while (position < 5) {
        ASSERT_EQ(d.output.description.recordGetPosition(&d.output, &info, &position), RESULT_OK);
        std::this_thread::yield();
    }
    EXPECT_EQ(position, 5u);
    const int16_t* ring = reinterpret_cast<const int16_t*>(rec->ring);
    // The sixth sample is still zero: nothing was written past the five frames.
    EXPECT_EQ((std::vector<int16_t>(ring, ring + 6)), (std::vector<int16_t>{1, 2, 3, 4, 5, 0}));

    // A device gone from under the recording marks it finished.
    fake.invalidated = true;
    fake.timer(0)->tick();
    // The lock is taken anew in each round, which gives the recording thread its chance to set the
    // flag.
    for (;;) {
        std::lock_guard<std::mutex> lock(d.output.recordLock);
        if (info.finished)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(d.output.recordLock);
        // The record info is a local of this test and must leave the list before it goes out of
        // scope.
        info.removeNode();
    }
    // Opened before the stop, so that a thread waiting on the shut timer can wake and end.
    fake.openTimers();
    EXPECT_EQ(d.output.description.recordStop(&d.output, &info), RESULT_OK);
    EXPECT_TRUE(fake.log.has("timer close"));
}

// A capture device that records at its own rate: the output's recording bridges it to the
// sound's rate with a converter, and device frames reach the sound.
TEST(SonoWasapiThreads, RecordingAtTheDevicesRateGetsAConverter)
{
    FakeWasapi fake;
    FakeEndpointData mic;
    mic.id = endpointId(9);
    mic.device = u"Microphone";
    mic.face = u"USB";
    mic.flow = WAS_FLOW_CAPTURE;
    mic.channels = 1;
    mic.rate = 44100;
    mic.supported = WAS_UNSUPPORTED_FORMAT;
    fake.endpoints.push_back(mic);
    setWasapiApi(&fake);
    sonotest::Scene s;
    ASSERT_EQ(s.start(OUTPUT_WASAPI, 2, nullptr), RESULT_OK);
    SoundI* sound = sonotest::userSound(s.si, 48000); // 16-bit mono
    sound->defaultFrequency = 48000;
    ASSERT_EQ(s.si->recordStart(0, sound, true), RESULT_OK);
    Output* o = s.si->output();
    RecordInfo* info = nullptr;
    {
        std::lock_guard<std::mutex> lock(o->recordLock);
        // The list is circular: a head whose next is itself means that no recording was linked.
        ASSERT_NE(o->recordings.next, &o->recordings);
        info = static_cast<RecordInfo*>(o->recordings.next);
    }
    // The device side keeps its 44100 Hz and the sound its 48000; the converter works between
    // them.
    EXPECT_EQ(info->rate, 44100);
    EXPECT_NE(info->converter, nullptr);
    EXPECT_TRUE(fake.log.has("initialize exclusive=0 flags=0 duration=1000000 period=100000 ch=1 rate=44100 bits=16 pcm"));
    EXPECT_EQ(s.si->recordStop(0), RESULT_OK);
    fake.openTimers();
    s.release();
}

// The device's stream equals the WAV writer's for the same scene once the sound starts.
TEST(SonoWasapiThreads, DeviceReceivesWhatTheWavWriterWrites)
{
    const auto wav = sonotest::sineWav(2, 48000, 48000, 440.0);
    constexpr int kBlocks = 12;
    std::vector<uint8_t> expected;
    ASSERT_NO_FATAL_FAILURE(sonotest::wavWriterReference(wav, kBlocks, "wasapi_reference.wav", &expected));

    FakeWasapi fake;
    fake.timersOpen = false;
    // The padding never changes, so each pass finds room for exactly one block.
    fake.padding = 4096 - 1024; // the device took one block since the last pass
    setWasapiApi(&fake);
    sonotest::Scene s;
    ASSERT_EQ(s.start(OUTPUT_WASAPI, 2, nullptr), RESULT_OK);
    s.play(s.sound(wav));
    OutputWASAPI* w = OutputWASAPI::of(s.si->output());
    FakeTimer* t = fake.timer(0);
    ASSERT_NE(t, nullptr);
    // Each tick moves one block through the feeder and the mixer. The four extra ticks are one lap
    // of the ring, as what it held when the sound started goes out first.
    for (int i = 0; i < kBlocks + 4; ++i) {
        t->tick();
        // Positions go 1024, 2048, 3072, 0 and round again. Waiting for both to arrive ensures
        // that the feeder has sent its block and the mixer has refilled it before the next tick,
        // so no two ticks run together.
        const uint32_t read = uint32_t(((i + 1) % 4) * 1024);
        while (w->readPosition() != read || w->writePosition() != read)
            std::this_thread::yield();
    }
    std::vector<uint8_t> got;
    {
        // Copied before the timers open, after which the feeder runs freely and adds more.
        std::lock_guard<std::mutex> l(fake.received);
        got = fake.rendered;
    }
    fake.openTimers();
    s.release();
    auto firstSound = [](const std::vector<uint8_t>& v) {
        size_t i = 0;
        while (i < v.size() && v[i] == 0)
            ++i;
        // The first non-zero byte may sit in the middle of a frame: byte 4101 goes back to 4100,
        // so both streams are compared from a frame boundary.
        return i - i % 4; // a whole stereo 16-bit frame
    };
    const size_t e0 = firstSound(expected), g0 = firstSound(got);
    ASSERT_LT(e0, expected.size());
    ASSERT_LT(g0, got.size());
    // Eight blocks of 1024 frames at 4 bytes each; the starts differ, so only this common stretch
    // is compared.
    const size_t n = 8 * 1024 * 4;
    ASSERT_GE(expected.size() - e0, n);
    ASSERT_GE(got.size() - g0, n);
    size_t diff = 0;
    while (diff < n && expected[e0 + diff] == got[g0 + diff])
        ++diff;
    EXPECT_EQ(diff, n) << "streams start at " << e0 << " and " << g0;
}

} // namespace

namespace {

// Atomic because the engine may allocate from its own threads. Allocations and reallocations
// count, frees do not.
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

// Feeder and mixer passes through every stage (rate converter, spreading, conversion)
// take nothing from the engine's memory once warmed up.
TEST(SonoWasapi, PassesAllocateNothing)
{
    // The hooks go in before the first system exists, and the inner scope destroys all engine
    // objects before they are removed, so a block is freed by the same hooks that allocated it.
    ASSERT_EQ(Memory_Initialize(nullptr, 0, countingAlloc, countingRealloc, countingFree, 0xFFFFFFFFu), RESULT_OK);
    {
        FakeWasapi fake;
        fake.endpoints[0].channels = 6;
        fake.endpoints[0].rate = 44100;
        fake.endpoints[0].supported = WAS_CLOSE_MATCH;
        // The mix's 1024 frames become 940 at 44100 Hz, so the feeder sends one device block and
        // the mixer replaces it.
        fake.padding = 4096 - 940; // one device block of room per pass
        setWasapiApi(&fake);
        Detached d;
        d.scene.play(d.scene.sound(sonotest::sineWav(2, 48000, 48000, 440.0)));
        int format = 2, rate = 48000;
        ASSERT_EQ(d.init(2, &format, &rate), RESULT_OK);
        OutputWASAPI* w = d.w();
        ASSERT_NE(w->converter(), nullptr);
        ASSERT_TRUE(w->hasSpreadBuffer() && w->hasConvertBuffer());
        ASSERT_EQ(w->feederPass(), RESULT_OK); // warm-up: the mix's scratch, the fake's buffer
        ASSERT_EQ(w->mixerPass(), RESULT_OK);
        const long before = gEngineAllocs.load();
        // Without this check the test would pass even if the hooks were never called.
        ASSERT_GT(before, 0); // the counter sees the engine's memory
        const uint32_t tick = d.output.mixTick.load();
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(w->feederPass(), RESULT_OK);
            ASSERT_EQ(w->mixerPass(), RESULT_OK);
            EXPECT_EQ(w->writePosition(), w->readPosition());
        }
        // The ticks prove that the passes really mixed; idle passes would allocate nothing either.
        EXPECT_GE(d.output.mixTick.load() - tick, 20u);
        EXPECT_EQ(gEngineAllocs.load(), before);
    }
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

} // namespace
