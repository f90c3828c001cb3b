/*
 * Checks how a PluginFactory numbers, orders, creates and frees outputs, codecs and DSP units. The
 * first test reads the built-in plugins through a System, while the others create their own
 * factory and release it themselves. Lookups take two steps: an index gives a handle, and the
 * handle gives a description. Leaks are detected by comparing gGlobal->memory->currentBytes, and
 * release order by memory callbacks that log to gFreed. These callbacks and the DSP create
 * functions report through file-level variables, so a test resets them just before the step it
 * measures.
 */
#include "audio/codec/Codec.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/output/Output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace SONO;

namespace {

// Walks the codecs in index order and returns their names, appending each handle at the matching
// position. The vector is not cleared, so pass an empty one. EXPECT is used because gtest's ASSERT
// macros only work in functions returning void.
std::vector<std::string> codecNames(PluginFactory* f, std::vector<uint32_t>* handles)
{
    int n = 0;
    f->getNumCodecs(&n);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        uint32_t h;
        CodecDescription* d;
        EXPECT_EQ(f->getCodecHandle(i, &h), RESULT_OK);
        EXPECT_EQ(f->getCodec(h, &d), RESULT_OK);
        names.push_back(d->name);
        handles->push_back(h);
    }
    return names;
}

TEST(SonoPluginFactory, BuiltinRegistrationOrderAndHandles)
{
    System* sys;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    SystemI* s;
    ASSERT_EQ(SystemI::validate(sys, &s), RESULT_OK);
    ASSERT_EQ(s->setOutput(0), RESULT_OK);
    PluginFactory* f = s->pluginFactory();
    ASSERT_NE(f, nullptr);

    // Listed in registration order, which differs from the type numbers: index 5 has handle 6 but
    // type 3.
    const std::pair<const char*, int> outputs[] = {
        {"SONO DirectSound Output", 6}, {"SONO WinMM Output", 7},
        {"SONO WASAPI Output", 8},      {"SONO ASIO Output", 9},
        {"SONO SDL2 Output", 10},
        {"SONO WavWriter Output", 3},   {"SONO WavWriter Output - Non real-time", 5},
        {"SONO NoSound Output", 2},     {"SONO NoSound Output - Non real-time", 4},
    };
    int n = 0;
    f->getNumOutputs(&n);
    // Must stop the test on a mismatch, since n bounds the indexing of the nine-entry table below.
    ASSERT_EQ(n, 9);
    for (int i = 0; i < n; ++i) {
        uint32_t h;
        OutputDescription* d;
        ASSERT_EQ(f->getOutputHandle(i, &h), RESULT_OK);
        EXPECT_EQ(h, uint32_t(i + 1));
        ASSERT_EQ(f->getOutput(h, &d), RESULT_OK);
        EXPECT_STREQ(d->name, outputs[i].first);
        EXPECT_EQ(d->type, outputs[i].second);
    }

    std::vector<uint32_t> handles;
    std::vector<std::string> names = codecNames(f, &handles);
    // Index order follows priority, not handle: the last entry here has the highest handle but
    // ties with the one before it.
    const std::vector<std::string> probeOrder = {
        "SONO Tag Reader Codec", "SONO CDDA Codec", "SONO SBK Codec",  "SONO VAG Codec",  "SONO Wav Codec",
        "SONO Ogg Vorbis Codec", "SONO AIFF Codec", "SONO FLAC Codec", "SONO MOD Codec",  "SONO S3M Codec",
        "SONO XM Codec",         "SONO IT Codec",   "SONO MIDI Codec", "SONO DLS Codec",  "SONO ASF Codec",
        "SONO MPEG Codec",       "SONO Playlist Reader Codec",          "SONO Raw Codec",  "SONO CELT Codec",
        "SONO User Reader Codec",
    };
    EXPECT_EQ(names, probeOrder);
    // Leaves out the last codec, whose handle breaks the run. The 19 others take 10 to 28,
    // directly after the nine outputs.
    for (size_t i = 0; i + 1 < handles.size(); ++i)
        EXPECT_EQ(handles[i], uint32_t(10 + i)); // codecs from 10, in registration order
    EXPECT_EQ(handles.back(), 47u);               // registered after the 18 effects
    // Handles 28 and 47 share a priority, and the one registered first stays ahead in the probe
    // order.
    EXPECT_EQ(f->codecPriority(28), 2600u);
    EXPECT_EQ(f->codecPriority(47), 2600u);
    // The Wav codec is fifth in the list, so its handle is 10 + 4 = 14.
    EXPECT_EQ(s->pluginHandleWav(), 14);

    f->getNumDSPs(&n);
    ASSERT_EQ(n, 18);
    uint32_t h;
    DSPDescription* d;
    f->getDSPHandle(0, &h);
    f->getDSP(h, &d);
    // The 18 effects take handles 29 to 46, following codec 28 and leaving 47 for the last codec.
    EXPECT_EQ(h, 29u);
    EXPECT_STREQ(d->name, "SONO Oscillator");
    f->getDSPHandle(17, &h);
    f->getDSP(h, &d);
    EXPECT_EQ(h, 46u);
    EXPECT_STREQ(d->name, "SFX Reverb");
    EXPECT_EQ(d->type, 18);

    CodecDescription* cd;
    EXPECT_EQ(f->getCodec(2, &cd), ERR_PLUGIN_MISSING); // an output's handle
    EXPECT_EQ(f->getOutput(999, nullptr), ERR_PLUGIN_MISSING);
    // Indices run from 0 to 8 for nine outputs, so 9 is the first one out of range.
    EXPECT_EQ(f->getOutputHandle(9, &h), ERR_INVALID_PARAM);
    EXPECT_EQ(f->unloadPlugin(999), ERR_PLUGIN_MISSING);
    EXPECT_EQ(sys->release(), RESULT_OK);
}

TEST(SonoPluginFactory, PluginPathAndArguments)
{
    PluginFactory* f;
    ASSERT_EQ(PluginFactory::create(&f), RESULT_OK);
    EXPECT_EQ(f->setPluginPath("plugins/"), RESULT_OK);
    // The longest accepted path is 255 characters. A rejected path leaves the earlier one in
    // place, as the next check shows.
    EXPECT_EQ(f->setPluginPath(std::string(256, 'p').c_str()), ERR_INVALID_PARAM);
    EXPECT_STREQ(f->pluginPath(), "plugins/");
    EXPECT_EQ(f->setPluginPath(std::string(255, 'p').c_str()), RESULT_OK);
    EXPECT_EQ(f->registerCodec(nullptr, nullptr, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(f->registerDSP(nullptr, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(f->registerOutput(nullptr, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(f->getNumCodecs(nullptr), ERR_INVALID_PARAM);
    uint32_t bytes = gGlobal->memory->currentBytes;
    EXPECT_EQ(f->release(), RESULT_OK); // empty: frees only the registry
    EXPECT_LT(gGlobal->memory->currentBytes, bytes);
}

int gCreateCalls = 0;
Result failingCreate(DSPState*)
{
    ++gCreateCalls;
    return ERR_PLUGIN_MISSING;
}
// Succeeds only if the factory has filled in state.instance before it runs the create callback.
Result okCreate(DSPState* s)
{
    ++gCreateCalls;
    return s->instance ? RESULT_OK : ERR_INTERNAL;
}

TEST(SonoPluginFactory, CreateDSPKindsAndFailingCreate)
{
    PluginFactory* f;
    ASSERT_EQ(PluginFactory::create(&f), RESULT_OK);
    uint32_t before = gGlobal->memory->currentBytes;
    struct Case {
        int kind;
        Result expected;
    };
    // Kinds outside 0 to 8 are invalid parameters, whereas kind 3 is in range but gives ERR_FORMAT
    // even with two channels.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, ERR_FORMAT}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, ERR_INVALID_PARAM}, {-1, ERR_INVALID_PARAM}};
    for (const Case& c : cases) {
        DSPDescription d;
        d.kind = c.kind;
        d.channels = (c.kind >= 1 && c.kind <= 5) ? 2 : 0; // decoder units need channels
        DSPI* u = nullptr;
        EXPECT_EQ(f->createDSP(&d, &u), c.expected) << c.kind;
        if (c.expected == RESULT_OK) {
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(u->kind, c.kind);
            EXPECT_EQ(u->flags.load(), 0u);
            u->release();
        } else {
            EXPECT_EQ(u, nullptr);
        }
    }
    // Holds only if the successful units were released and the rejected kinds left nothing
    // allocated.
    EXPECT_EQ(gGlobal->memory->currentBytes, before);

    DSPDescription bad;
    bad.create = failingCreate;
    bad.objectSize = 5000;
    DSPI* u = nullptr;
    // Both create callbacks add to this counter, so it starts from zero for the single call
    // expected below.
    gCreateCalls = 0;
    EXPECT_EQ(f->createDSP(&bad, &u), ERR_PLUGIN_MISSING);
    EXPECT_EQ(gCreateCalls, 1);
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(gGlobal->memory->currentBytes, before); // the unit was freed

    DSPDescription good;
    good.create = okCreate;
    EXPECT_EQ(f->createDSP(&good, &u), RESULT_OK);
    EXPECT_EQ(u->state.instance, u);
    u->release();
    EXPECT_EQ(f->createDSP(nullptr, &u), ERR_INVALID_PARAM);
    f->release();
}

// Records frees so the release order can be read back.
std::vector<void*> gFreed;
// Maps each block's start address to its requested size, so a pointer into the middle of a block
// can be traced back to it.
std::map<void*, uint32_t> gSizes;
void* allocCb(uint32_t size, uint32_t)
{
    void* p = std::malloc(size);
    gSizes[p] = size;
    return p;
}
void* reallocCb(void* b, uint32_t size, uint32_t) { return std::realloc(b, size); }
void freeCb(void* b, uint32_t)
{
    gFreed.push_back(b);
    std::free(b);
}

TEST(SonoPluginFactory, ReleaseGoesCodecsThenDSPsThenOutputs)
{
    // Comes before the factory is created so that its allocations pass through allocCb and are
    // recorded.
    ASSERT_EQ(Memory_Initialize(nullptr, 0, allocCb, reallocCb, freeCb, 0xFFFFFFFFu), RESULT_OK);
    PluginFactory* f;
    ASSERT_EQ(PluginFactory::create(&f), RESULT_OK);
    OutputDescription od;
    od.name = "out";
    DSPDescription dd;
    CodecDescription cd;
    cd.name = "codec";
    uint32_t ho, hd, hc1, hc2;
    f->registerOutput(&od, &ho);
    f->registerDSP(&dd, &hd);
    f->registerCodec(&cd, &hc1, 50);
    // Registering the same description twice gives two entries with separate handles. Handles come
    // from one sequence across all three plugin kinds: 1, 2, 3 and so on.
    f->registerCodec(&cd, &hc2, 10);
    EXPECT_EQ(ho, 1u);
    EXPECT_EQ(hd, 2u);
    EXPECT_EQ(hc1, 3u);
    uint32_t first;
    f->getCodecHandle(0, &first);
    EXPECT_EQ(first, hc2); // sorted by priority

    // The block holding each description, in the order they should be freed.
    auto blockOf = [&](void* desc) {
        // A description may sit inside a larger allocation, so this tests the range from the
        // block's start up to, but not including, its end.
        for (auto [b, size] : gSizes)
            if (desc >= b && static_cast<char*>(desc) < static_cast<char*>(b) + size)
                return b;
        return static_cast<void*>(nullptr);
    };
    CodecDescription *c1, *c2;
    DSPDescription* dsp;
    OutputDescription* out;
    f->getCodec(hc1, &c1);
    f->getCodec(hc2, &c2);
    f->getDSP(hd, &dsp);
    f->getOutput(ho, &out);
    // Drops frees logged during registration, leaving only those made by release.
    gFreed.clear();
    f->release();
    // Two codecs, one DSP and one output make four; the fifth block is the registry itself. Codecs
    // go in priority order, so c2 (10) precedes c1 (50).
    ASSERT_EQ(gFreed.size(), 5u);
    EXPECT_EQ(gFreed[0], blockOf(c2));
    EXPECT_EQ(gFreed[1], blockOf(c1));
    EXPECT_EQ(gFreed[2], blockOf(dsp));
    EXPECT_EQ(gFreed[3], blockOf(out));
    // Takes the recording callbacks out of use, so later tests do not add to gFreed and gSizes.
    ASSERT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

TEST(SonoPluginFactory, CreateCodecAndOutputSizes)
{
    PluginFactory* f;
    ASSERT_EQ(PluginFactory::create(&f), RESULT_OK);
    Codec* c = nullptr;
    ASSERT_EQ(f->createCodec(codecDescriptionWav(), &c), RESULT_OK);
    EXPECT_EQ(c->soundType, 20);
    EXPECT_EQ(c->description.getWaveFormat, &Codec::defaultGetWaveFormat);
    // Codec callbacks such as open receive only the state pointer, so the owning codec must be
    // recoverable from it.
    EXPECT_EQ(Codec::fromState(&c->state), c);
    EXPECT_EQ(c->description.open(&c->state, 0, nullptr), ERR_FORMAT);
    c->release();
    Output* o = nullptr;
    ASSERT_EQ(f->createOutput(outputDescriptionNoSound(), &o), RESULT_OK);
    EXPECT_TRUE(o->isPolled());
    o->release();
    ASSERT_EQ(f->createOutput(outputDescriptionWASAPI(), &o), RESULT_OK);
    EXPECT_FALSE(o->isPolled());
    o->release();
    EXPECT_EQ(f->createOutput(nullptr, &o), ERR_INVALID_PARAM);
    f->release();
}

} // namespace
