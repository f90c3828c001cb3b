// The network profiler with a loopback tool: subscriptions, packet timing on an injected
// clock, the channel counts, the DSP network walk and clients that come and go.
#include "SonoScene.h"

#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoString.h"
#include "audio/dsp/DSPI.h"
#include "audio/file/OsNet.h"
#include "audio/output/OutputSoftware.h"
#include "audio/profile/Profile.h"
#include "audio/profile/ProfileModule.h"
#include "platform/ByteOrder.h"

#include <chrono>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/socket.h>

using namespace SONO;
using namespace sonotest;

namespace {

// Milliseconds. It moves only when a test adds to it and is not reset between tests, so later
// tests start above 1000.
std::atomic<uint32_t> gClock{1000};
uint32_t fakeClock() { return gClock.load(); }

// Listening on port 0 lets the system choose a free port. The listener is closed again before the
// number is returned, so that the profiler can listen there itself.
uint16_t freePort()
{
    int l = -1;
    osNetListen(0, &l);
    uint16_t port = 0;
    osNetLocalPort(l, &port);
    osNetClose(l);
    return port;
}

// Plays the remote tool over a real loopback connection and owns its socket. Bytes received but
// not yet a whole packet stay in `in` from one packets() call to the next, since TCP keeps no
// packet borders.
struct Tool {
    int socket = -1;
    std::vector<uint8_t> in;
    // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor does
    // not allow.
    explicit Tool(uint16_t port) { EXPECT_EQ(osNetConnect("127.0.0.1", port, &socket), RESULT_OK); }
    ~Tool() { osNetClose(socket); }
    // A request is 18 bytes, little-endian: its own size at 0, the packet type at 12 and the
    // interval in milliseconds at 14. An interval of 0 cancels the subscription. With splitAt set,
    // only that many bytes go out and sendRest has to follow.
    void subscribe(uint8_t type, uint32_t interval, size_t splitAt = 0)
    {
        uint8_t p[18] = {};
        vossik::StoreLE32(p, 18);
        p[12] = type;
        vossik::StoreLE32(p + 14, interval);
        if (splitAt) { // half now, half later
            osNetSend(socket, p, uint32_t(splitAt), nullptr);
            return;
        }
        osNetSend(socket, p, 18, nullptr);
    }
    // Builds the same 18 bytes again and sends those from `from` on. Type, interval and split
    // position must match the earlier subscribe call, or the two halves make a different request.
    void sendRest(uint8_t type, uint32_t interval, size_t from)
    {
        uint8_t p[18] = {};
        vossik::StoreLE32(p, 18);
        p[12] = type;
        vossik::StoreLE32(p + 14, interval);
        osNetSend(socket, p + from, uint32_t(18 - from), nullptr);
    }
    // Every whole packet that arrives within the wait.
    std::vector<std::vector<uint8_t>> packets(int waitMs = 50)
    {
        // Each arrival starts the wait anew, so the loop ends after waitMs of silence, or when the
        // connection is closed or fails.
        for (;;) {
            pollfd p{socket, POLLIN, 0};
            if (::poll(&p, 1, waitMs) != 1)
                break;
            uint8_t b[65536];
            ssize_t n = ::recv(socket, b, sizeof b, 0);
            if (n <= 0)
                break;
            in.insert(in.end(), b, b + n);
        }
        std::vector<std::vector<uint8_t>> out;
        while (in.size() >= 4) {
            uint32_t size = vossik::LoadLE32(in.data());
            // The size counts the whole packet, itself included: with 40 bytes waiting and a size
            // of 28, one packet is taken and 12 bytes stay. A size below 12 ends the loop; a size
            // of 0 would otherwise erase nothing and repeat forever.
            if (size < 12 || in.size() < size)
                break;
            out.emplace_back(in.begin(), in.begin() + size);
            in.erase(in.begin(), in.begin() + size);
        }
        return out;
    }
};

// Runs the profiler without a sound system, on a free port and on the fake clock. The tests call
// service themselves through tick(), so connections, requests and packets are handled at known
// moments.
class SonoProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the start, because packet stamps count from the moment the server started.
        osSetTimeSourceMs(fakeClock);
        port = freePort();
        ASSERT_EQ(Profile::start(nullptr, port), RESULT_OK);
        profile = Profile::instance();
        ASSERT_NE(profile, nullptr);
    }
    void TearDown() override
    {
        Profile::stop(nullptr);
        osSetTimeSourceMs(nullptr);
    }
    // One service after 50 ms of the clock.
    void tick()
    {
        // The clock moves first, so that service sees the same 50 ms that it is told about.
        gClock += 50;
        profile->service(50);
    }
    uint16_t port = 0;
    Profile* profile = nullptr;
};

// 40 ticks of 50 ms cover 2000 ms, room for about 20 packets at an interval of 100 ms. The test
// asks for at least 10 and checks the spacing by the stamps inside the packets, not by when they
// arrive.
TEST_F(SonoProfile, ProcessorPacketsKeepTheirIntervalUntilCancelled)
{
    Tool tool(port);
    tick(); // accepted
    tool.subscribe(Profile::PACKET_CPU, 100);
    std::vector<std::vector<uint8_t>> got;
    for (int i = 0; i < 40; ++i) {
        tick();
        for (auto& p : tool.packets(5))
            got.push_back(p);
    }
    ASSERT_GE(got.size(), 10u);
    uint32_t last = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), 28u);
        EXPECT_EQ(vossik::LoadLE32(got[i].data()), 28u);
        EXPECT_EQ(got[i][8], Profile::PACKET_CPU);
        EXPECT_EQ(got[i][10], 1);
        uint32_t stamp = vossik::LoadLE32(got[i].data() + 4);
        // The server cannot have started before the clock's first value of 1000, so no stamp may
        // exceed the clock less 1000. In a run where other tests came first the stamps are smaller
        // still.
        EXPECT_LE(stamp, gClock.load() - 1000); // ms since the server started
        if (i) {
            EXPECT_GE(stamp - last, 100u);
        }
        last = stamp;
    }
    // This tick takes in the cancellation, and packets(5) discards what was sent up to then. The
    // ten ticks after it cover 500 ms, enough for several packets if the subscription were still
    // there.
    tool.subscribe(Profile::PACKET_CPU, 0);
    tick();
    tool.packets(5);
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_TRUE(tool.packets(20).empty());
}

TEST_F(SonoProfile, HalfARequestWaitsForItsRest)
{
    Tool tool(port);
    tick();
    // Sends 7 of the 18 bytes: the size and three more, with neither type nor interval yet.
    tool.subscribe(Profile::PACKET_CPU, 1, 7);
    auto before = std::chrono::steady_clock::now();
    tick(); // must not wait for the rest
    // Measured in real time, because the fake clock stands still while service runs and could not
    // show it blocking.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_TRUE(tool.packets(5).empty());
    tool.sendRest(Profile::PACKET_CPU, 1, 7);
    tick();
    tick();
    EXPECT_FALSE(tool.packets(20).empty());
}

TEST_F(SonoProfile, ClientsComeAndGo)
{
    auto a = std::make_unique<Tool>(port);
    tick();
    Tool b(port);
    tick();
    EXPECT_EQ(profile->clientCount(), 2);
    a->subscribe(Profile::PACKET_CPU, 1);
    b.subscribe(Profile::PACKET_CPU, 1);
    tick();
    tick();
    EXPECT_FALSE(b.packets().empty());
    a.reset(); // the tool goes away
    tick();
    tick();
    EXPECT_EQ(profile->clientCount(), 1);
    EXPECT_FALSE(b.packets().empty()); // the other keeps its subscription

    // 33 kinds: the 33rd finds no slot and is dropped.
    for (int type = 10; type < 43; ++type)
        b.subscribe(uint8_t(type), 1);
    b.subscribe(Profile::PACKET_CHANNELS, 1); // 34th: dropped as well
    tick();
    tick();
    for (auto& p : b.packets())
        EXPECT_NE(p[8], Profile::PACKET_CHANNELS);

    // A client speaking something else is closed.
    Tool c(port);
    tick();
    // The first four bytes read as a size of 0x7FFFFFFF. Unlike the half request above, this must
    // end the connection rather than wait for the rest; the count of 1 is b alone.
    uint8_t junk[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
    osNetSend(c.socket, junk, 8, nullptr);
    tick();
    EXPECT_EQ(profile->clientCount(), 1);
}

TEST(SonoProfileSystem, ChannelCountsMatchThePoolsOnPort9264)
{
    osSetTimeSourceMs(fakeClock);
    Scene scene;
    ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr, INIT_PROFILER), RESULT_OK);
    Profile* profile = Profile::instance();
    if (!profile) {
        // Put back by hand, since GTEST_SKIP leaves the test at once and the lines at its end do
        // not run.
        osSetTimeSourceMs(nullptr);
        GTEST_SKIP() << "port 9264 is taken on this machine";
    }
    EXPECT_EQ(profile->port(), 9264);
    {
        // Lives in a block of its own, so its socket is closed before the scene is released.
        Tool tool(9264);
        gClock += 50;
        profile->service(50);
        tool.subscribe(Profile::PACKET_CHANNELS, 1);
        SoundI* s = scene.sound(sineWav(1, 48000, 48000, 440.0), 0x40 | 0x2);
        // The output is not real-time and nothing here mixes, so the three voices stay in use
        // until the packet is built.
        for (int i = 0; i < 3; ++i)
            scene.play(s);
        for (int i = 0; i < 3; ++i) {
            gClock += 50;
            profile->service(50);
        }
        auto packets = tool.packets();
        ASSERT_FALSE(packets.empty());
        // The newest packet. Its counts are 32-bit values from offset 20 on: software voices used
        // and present, emulated voices used, and the system's channels.
        const auto& p = packets.back();
        ASSERT_EQ(p.size(), 36u);
        EXPECT_EQ(vossik::LoadLE32(p.data() + 20), uint32_t(scene.si->softwareOutput()->pool.used()));
        // Compared with the plain number as well, so that packet and pool cannot agree on a wrong
        // count such as 0.
        EXPECT_EQ(vossik::LoadLE32(p.data() + 20), 3u);
        EXPECT_EQ(vossik::LoadLE32(p.data() + 24), uint32_t(scene.si->softwareOutput()->pool.count()));
        EXPECT_EQ(vossik::LoadLE32(p.data() + 28), uint32_t(scene.si->emulatedOutput()->pool.used()));
        EXPECT_EQ(vossik::LoadLE32(p.data() + 32), uint32_t(scene.si->numChannels()));
    }
    scene.release();
    EXPECT_EQ(Profile::instance(), nullptr); // gone with its system
    osSetTimeSourceMs(nullptr);
}

namespace {

// A unit whose read takes at least `burnMicros` of the clock and writes +-0.5 on every channel of
// the block's last frame, 0.01 (-40 dB) before it: the meter must see the whole block.
struct BURNER {
    static Result read(DSPState* state, float*, float* out, uint32_t length, int, int outChannels)
    {
        const auto* self = static_cast<const BURNER*>(state->instance->description.userData);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(self->burnMicros);
        while (std::chrono::steady_clock::now() < until) {
        }
        const uint32_t values = length * uint32_t(outChannels);
        // Samples are interleaved. With 1024 frames of two channels there are 2048 values, so only
        // 2046 and 2047 get +0.5 and -0.5.
        for (uint32_t i = 0; i < values; ++i)
            out[i] = (i % 2 ? -1.0f : 1.0f) * (i + uint32_t(outChannels) >= values ? 0.5f : 0.01f);
        return RESULT_OK;
    }
    int burnMicros = 0;
};

} // namespace

// With the profiling flag, every unit's read is timed without the reads of its inputs and its
// block metered, and the DSP packet carries both: a unit that takes 3 ms a block shows at least
// 3,000 us and +-0.5 on two channels (code 3: 6 dB down, 2 dB a step); the sound card meters what
// the output gets. Without the flag nothing is measured and nothing is sent but zeros.
TEST(SonoProfileDsp, UnitsCarryTheirProcessorTimeAndPeakMeter)
{
    for (const bool profiling : {true, false}) {
        SCOPED_TRACE(profiling ? "profiling" : "not profiling");
        Scene scene;
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr, profiling ? INIT_PROFILER : 0u), RESULT_OK);
        // Both units reach this object through userData, so they are released at the end of each
        // pass, while it still exists.
        BURNER burn{3000};
        DSPDescription d;
        SONO_strncpy(d.name, "burner", 31);
        d.read = &BURNER::read;
        d.userData = &burn;
        DSPI* burner = nullptr;
        ASSERT_EQ(scene.si->createDSP(&d, &burner), RESULT_OK);
        DSPI* idle = nullptr;
        SONO_strncpy(d.name, "idle", 31);
        ASSERT_EQ(scene.si->createDSP(&d, &idle), RESULT_OK);
        burner->setFlag(DSPI::FLAG_ACTIVE, true);
        DSPI* card = scene.si->soundCardUnit();
        ASSERT_EQ(card->addInput(burner, nullptr, false), RESULT_OK);
        ASSERT_EQ(card->addInput(idle, nullptr, false), RESULT_OK); // never active: never read
        // Connections are queued by addInput; the flush puts them in place before the first block
        // is mixed.
        scene.si->flushDSPConnectionRequests(true);
        std::vector<float> out(2 * 1024);
        for (int block = 0; block < 3; ++block)
            ASSERT_EQ(scene.si->mixFloat(out.data(), 1024), RESULT_OK);
        ASSERT_EQ(out[2 * 1023], 0.5f) << "the burner reached the output";

        ProfileDsp module;
        ASSERT_EQ(module.init(), RESULT_OK);
        std::vector<uint8_t> packet;
        ASSERT_EQ(module.buildPacket(card, 0.0f, &packet), RESULT_OK);
        std::map<std::string, const uint8_t*> records;
        // After 17 bytes of header come records of 61 bytes: unit id at 0, name at 8, number of
        // inputs at 40, microseconds at 48, metered channels at 50 and ten bytes of meter codes
        // from 51. The map points into the packet, which must stay unchanged while it is used.
        for (size_t at = 17; at + 61 <= packet.size(); at += 61)
            records[reinterpret_cast<const char*>(&packet[at + 8])] = &packet[at];
        ASSERT_EQ(records.count("burner"), 1u);
        ASSERT_EQ(records.count("idle"), 1u);
        const uint8_t* b = records["burner"];
        const uint8_t* c = records[card->description.name];
        const uint8_t* i = records["idle"];
        // Codes take 5 bits each and are packed from the last byte backwards: 3 + (3 << 5) = 0x63.
        // A peak of 0.5 is 6 dB down, three steps of 2 dB; had the last frame been missed, 0.01
        // would show as 40 dB down instead.
        const uint8_t minusSixDb[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x63}; // code 3 on channels 0 and 1
        if (profiling) {
            EXPECT_GE(vossik::LoadLE16(b + 48), 3000u);
            EXPECT_EQ(b[50], 2);
            // The sound card's only active input is the burner, so its meter shows the same peaks.
            EXPECT_EQ(std::memcmp(b + 51, minusSixDb, 10), 0);
            EXPECT_EQ(c[50], 2);
            EXPECT_EQ(std::memcmp(c + 51, minusSixDb, 10), 0);
        } else {
            EXPECT_EQ(vossik::LoadLE16(b + 48), 0u);
            EXPECT_EQ(b[50], 0);
            EXPECT_EQ(c[50], 0);
        }
        EXPECT_EQ(vossik::LoadLE16(i + 48), 0u) << "an inactive unit has no time";
        EXPECT_EQ(i[50], 0);
        burner->release();
        idle->release();
    }
}

// The network has 399 units, root, a, b, s and 395 leaves, but 400 records, because s is listed
// under both a and b. Its inputs are followed only the first time, which keeps the packet at 17 +
// 61 * 400 = 24417 bytes.
TEST(SonoProfileDsp, FourHundredUnitsInDepthFirstOrder)
{
    System* sys = nullptr;
    SystemI* si = nullptr;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    SystemI::validate(sys, &si);
    ASSERT_EQ(sys->setOutput(4), RESULT_OK);
    ASSERT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
    std::vector<DSPI*> units;
    // Creates a unit and remembers it in units, so that the end of the test can release each one
    // before the system.
    auto unit = [&](const std::string& name) {
        DSPDescription d;
        SONO_strncpy(d.name, name.c_str(), 31);
        DSPI* u = nullptr;
        EXPECT_EQ(si->createDSP(&d, &u), RESULT_OK);
        units.push_back(u);
        return u;
    };
    // root <- a, b; a <- s; b <- s; s <- 395 leaves. s is reached twice.
    DSPI* root = unit("root");
    DSPI* a = unit("a");
    DSPI* b = unit("b");
    DSPI* s = unit("s");
    root->addInput(a, nullptr, false);
    root->addInput(b, nullptr, false);
    a->addInput(s, nullptr, false);
    b->addInput(s, nullptr, false);
    for (int i = 0; i < 395; ++i)
        s->addInput(unit("n" + std::to_string(i)), nullptr, false);
    si->flushDSPConnectionRequests(true);

    ProfileDsp module;
    ASSERT_EQ(module.init(), RESULT_OK);
    std::vector<uint8_t> packet;
    ASSERT_EQ(module.buildPacket(root, 50.0f, &packet), RESULT_OK);
    ASSERT_EQ(packet.size(), 17u + 61u * 400u);
    EXPECT_EQ(vossik::LoadLE32(packet.data()), 17u + 61u * 400u);
    EXPECT_EQ(packet[8], Profile::PACKET_DSP);
    EXPECT_EQ(packet[10], 2);
    std::vector<std::string> names;
    for (size_t i = 0; i < 400; ++i)
        names.push_back(reinterpret_cast<const char*>(&packet[17 + 61 * i + 8]));
    EXPECT_EQ(names[0], "root");
    EXPECT_EQ(names[1], "a");
    EXPECT_EQ(names[2], "s");
    EXPECT_EQ(names[3], "n0");
    // Root, a and s take records 0 to 2, so leaf i is record 3 + i and the last one, n394, is 397.
    EXPECT_EQ(names[397], "n394");
    EXPECT_EQ(names[398], "b");
    EXPECT_EQ(names[399], "s"); // listed again, its inputs not
    EXPECT_EQ(vossik::LoadLE32(&packet[17 + 61 * 2 + 40]), 395u);
    // The id is the unit's address, widened to 64 bits, which shows that the last record is the
    // same s and not a second unit of that name.
    uint64_t id = vossik::LoadLE64(&packet[17 + 61 * 399]);
    EXPECT_EQ(id, uint64_t(reinterpret_cast<uintptr_t>(s)));

    for (DSPI* u : units)
        u->release();
    sys->release();
}

} // namespace
