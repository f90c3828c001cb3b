// The shape every built-in effect shares: registration table, defaults and their text,
// clamps, NaN refusal, the mask rule, null input and memory use.
#include "EffectsFixture.h"

#include "audio/core/base/MemoryTracker.h"
#include "audio/dsp/BuiltinEffects.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace SONO;

namespace {

// One expected row of the built-in table. The parameter count is compared only when the
// description has a create function; without one the test expects zero parameters.
struct Registration {
    const char* name;
    int type;
    int parameters;
};

// The position in this array is the index given to builtinEffectDescription, and it does not
// follow the type number: index 3 is type 19 and index 4 is type 5. Types 14 and 15 have no row,
// which TypesWithoutEffect relies on.
const Registration kRegistrations[] = {
    {"SONO Oscillator", 2, 2},     {"SONO Lowpass", 3, 2},      {"SONO IT Lowpass", 4, 2},
    {"SONO Lowpass Simple", 19, 1}, {"SONO Highpass", 5, 2},     {"SONO Echo", 6, 5},
    {"SONO Delay", 20, 17},         {"SONO Flange", 7, 4},       {"SONO Tremolo", 21, 8},
    {"SONO Distortion", 8, 1},      {"SONO Normalize", 9, 3},    {"SONO ParamEQ", 10, 3},
    {"SONO Pitch Shifter", 11, 4},  {"SONO Chorus", 12, 8},      {"SONO Reverb", 13, 6},
    {"SONO IT Echo", 16, 5},        {"SONO Compressor", 17, 4},  {"SFX Reverb", 18, 15},
};

TEST(EffectRegistry, EighteenInOrder)
{
    // This stops the test on a wrong count, because the loop below uses the same 18 both for the
    // table and for kRegistrations.
    ASSERT_EQ(builtinEffectCount(), 18);
    int built = 0;
    for (int i = 0; i < 18; ++i) {
        const DSPDescription* d = builtinEffectDescription(i);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, kRegistrations[i].name) << i;
        EXPECT_EQ(d->type, kRegistrations[i].type) << i;
        EXPECT_EQ(d->version, 0x10100u) << i;
        EXPECT_EQ(d->kind, 0) << i;
        if (d->create) { // built: its full table; a stand-in is a plain unit without one
            ++built;
            EXPECT_EQ(d->numParameters, kRegistrations[i].parameters) << d->name;
            EXPECT_NE(d->read, nullptr) << d->name;
            EXPECT_NE(d->getMemoryUsed, nullptr) << d->name;
            // An effect's object has to be larger than the plain unit, since it carries the
            // effect's own state on top of DSPI.
            EXPECT_GT(d->objectSize, uint32_t(sizeof(DSPI))) << d->name;
        } else {
            EXPECT_EQ(d->numParameters, 0) << d->name;
        }
    }
    // The loop accepts entries without a create function; this count is what rules them out, so
    // one lost effect gives 17 and fails here.
    EXPECT_EQ(built, 18);
    // The last valid index is 17; one past the end gives null instead of an entry.
    EXPECT_EQ(builtinEffectDescription(18), nullptr);
}

TEST(EffectRegistry, TypesWithoutEffect)
{
    EffectSystem s;
    // 14 and 15 are gaps inside the range of registered types, while 99 and -1 lie above and below
    // it.
    for (int type : {14, 15, 99, -1}) {
        // The pointer starts as some non-null address, so the null check below can only pass if
        // the failing call wrote to it. It is never dereferenced.
        DSPI* u = reinterpret_cast<DSPI*>(&s); // must be cleared
        EXPECT_EQ(s.si->createDSPByType(type, &u), ERR_PLUGIN_MISSING) << type;
        EXPECT_EQ(u, nullptr);
    }
}

struct Row {
    const char* name;
    float min, max, defaultValue;
    const char* defaultText;
};

// The rows stand in parameter order, because the tests use a row's position as the index for
// setParameter and getParameter.
struct Shape {
    int type;
    std::vector<Row> rows;
};

// Each entry becomes one instance of every EffectShape test. A type may appear only once, as the
// instance name is built from it.
const Shape kShapes[] = {
    {2, {{"Oscillator type", 0, 5, 0, "sine"}, {"Frequency", 1, 22000, 220, "220.00"}}},
    {3, {{"Cutoff freq", 10, 22000, 5000, "5000.00"}, {"Resonance", 1, 10, 1, "1.00"}}},
    {4, {{"Cutoff freq", 1, 22000, 5000, "5000.00"}, {"Resonance", 1, 127, 1, "1.00"}}},
    {19, {{"Cutoff freq", 10, 22000, 5000, "5000.00"}}},
    {5, {{"Cutoff freq", 10, 22000, 5000, "5000.00"}, {"Resonance", 1, 10, 1, "1.00"}}},
    {8, {{"Level", 0, 1, 0.5f, "0.50"}}},
    {9, {{"Fade in time", 0, 20000, 5000, "5000.00"}, {"Lowest volume", 0, 1, 0.1f, "0.10"},
         {"Maximum amp", 0, 100000, 20, "20.00"}}},
    {10, {{"Center freq", 20, 22000, 8000, "8000.00"}, {"Octave range", 0.2f, 5, 1, "1.00"},
          {"Frequency gain", 0.05f, 3, 1, "1.00"}}},
    {17, {{"Threshold", -60, 0, 0, "0.00"}, {"Attack", 10, 200, 50, "50.00"}, {"Release", 20, 1000, 50, "50.00"},
          {"Make up gain", 0, 30, 0, "0.00"}}},
    {6, {{"Delay", 1, 5000, 500, "500.00"}, {"Decay", 0, 1, 0.5f, "50.0"}, {"Max channels", 0, 16, 0, "0"},
         {"Drymix", 0, 1, 1, "100.0"}, {"Wetmix", 0, 1, 1, "100.0"}}},
    {20, {{"Delay ch0", 0, 10000, 0, "0.00"},  {"Delay ch1", 0, 10000, 0, "0.00"},  {"Delay ch2", 0, 10000, 0, "0.00"},
          {"Delay ch3", 0, 10000, 0, "0.00"},  {"Delay ch4", 0, 10000, 0, "0.00"},  {"Delay ch5", 0, 10000, 0, "0.00"},
          {"Delay ch6", 0, 10000, 0, "0.00"},  {"Delay ch7", 0, 10000, 0, "0.00"},  {"Delay ch8", 0, 10000, 0, "0.00"},
          {"Delay ch9", 0, 10000, 0, "0.00"},  {"Delay ch10", 0, 10000, 0, "0.00"}, {"Delay ch11", 0, 10000, 0, "0.00"},
          {"Delay ch12", 0, 10000, 0, "0.00"}, {"Delay ch13", 0, 10000, 0, "0.00"}, {"Delay ch14", 0, 10000, 0, "0.00"},
          {"Delay ch15", 0, 10000, 0, "0.00"}, {"Max delay", 1, 10000, 10, "10.00"}}},
    {7, {{"Drymix", 0, 1, 0.45f, "45.0"}, {"Wetmix", 0, 1, 0.55f, "55.0"}, {"Depth", 0.01f, 1, 1, "1.00"},
         {"Rate", 0, 20, 0.1f, "0.10"}}},
    {21, {{"Frequency", 0.01f, 20, 5, "5.00"}, {"Depth", 0, 1, 1, "1.00"}, {"Shape", 0, 1, 0, "0.00"},
          {"Skew", -1, 1, 0, "0.00"}, {"Duty", 0, 1, 0.5f, "0.50"}, {"Square", 0, 1, 0, "0.00"},
          {"Phase", 0, 1, 0, "0.00"}, {"Spread", -1, 1, 0, "0.00"}}},
    {12, {{"Dry mix", 0, 1, 0.5f, "0.50"}, {"Wet mix tap 1", 0, 1, 0.5f, "0.50"}, {"Wet mix tap 2", 0, 1, 0.5f, "0.50"},
          {"Wet mix tap 3", 0, 1, 0.5f, "0.50"}, {"Delay", 0, 100, 40, "40.00"}, {"Rate", 0, 20, 0.8f, "0.80"},
          {"Depth", 0, 1, 0.03f, "0.03"}, {"Feedback", 0, 1, 0, "0.00"}}},
    {11, {{"Pitch", 0.5f, 2, 1, "1.00"}, {"FFT size", 256, 4096, 1024, "1024"}, {"Overlap", 1, 32, 4, "4"},
          {"Max channels", 0, 16, 0, "0"}}},
    {16, {{"WetDryMix", 0, 100, 50, "50.0"}, {"Feedback", 0, 100, 50, "50.0"}, {"LeftDelay", 1, 2000, 500, "500.00"},
          {"RightDelay", 1, 2000, 500, "500.00"}, {"PanDelay", 0, 1, 0, "off"}}},
    {13, {{"Roomsize", 0, 1, 0.5f, "0.50"}, {"Damp", 0, 1, 0.5f, "0.50"}, {"Wet", 0, 1, 0.33f, "0.33"},
          {"Dry", 0, 1, 0.66f, "0.66"}, {"Width", 0, 1, 1, "1.00"}, {"Mode", 0, 1, 0, "NORMAL"}}},
    {18, {{"Dry Level", -10000, 0, 0, "0.000000"},       {"Room", -10000, 0, -10000, "-10000"},
          {"Room HF", -10000, 0, 0, "0"},                {"Room Rolloff", 0, 10, 0, "0.000000"},
          {"Decay Time", 0.1f, 20, 1, "1.000000"},       {"Decay HF Ratio", 0.1f, 2, 0.5f, "0.500000"},
          {"Reflections", -10000, 1000, -10000, "-10000"}, {"Reflect Delay", 0, 0.3f, 0.02f, "0.020000"},
          {"Reverb", -10000, 2000, 0, "0"},              {"Reverb Delay", 0, 0.1f, 0.04f, "0.040000"},
          {"Diffusion", 0, 100, 100, "100.000000"},      {"Density", 0, 100, 100, "100.000000"},
          {"HF Reference", 20, 20000, 5000, "5000.000000"}, {"Room LF", -10000, 0, 0, "0"},
          {"LF Reference", 20, 1000, 250, "250.000000"}}},
};

// Bytes each effect reports for its own buffers at 48 kHz on the fixture's eight channels,
// once the system has applied its queued updates.
uint32_t expectedMemory(int type, uint32_t objectSize, uint32_t blockLength)
{
    // Only type 18 uses the block length and only type 2 the object size; the other results are
    // fixed by the 48 kHz rate, the eight channels and the default settings. A changed default
    // delay therefore changes the number expected here.
    switch (type) {
    case 18: // early line, reflection line, two allpasses, eight late lines, mono block
        // The line lengths add up to 144384 floats, or 577536 bytes. With a block of 1024 samples
        // the result is 577536 + 4096 + 16 = 581648.
        return (32768 + 4096 + 2 * 512 + 2 * 4096 + 2 * 8192 + 3 * 16384 + 32768) * 4 + blockLength * 4 + 16;
    case 2: return objectSize;                   // the oscillator counts its instance
    case 6: return 24000 * 8 * 2 + 16;           // 16-bit echo line, 500 ms
    // 10 ms at 48 kHz is 480 frames, plus one is 481; times eight channels of four bytes plus 16
    // gives 15408.
    case 20: return 481 * 8 * 4 + 16;            // float ring of 10 ms and a frame
    case 7: return (512 + 8 * 1920) * 2;         // 40 ms per channel and 512 samples
    case 12: return 2 * (512 + 9600 * 8);        // 200 ms per channel and 512 samples
    // No factor of eight here: the two lines are left and right, whatever the channel count.
    case 16: return 2 * 24000 * 4;               // two float lines of 500 ms
    case 11: return 8 * ((2 * 4096 + 2 * 2052 + 8192) * 4 + 16); // queues, phases, accumulator, counters
    // Types 3, 4, 5, 8, 9, 10, 13, 17, 19 and 21 end here and must report nothing of their own.
    default: return 0;
    }
}

// The fixture holds no state; each test builds its own EffectSystem, so settings from one type
// cannot leak into another.
class EffectShape : public ::testing::TestWithParam<Shape> {};

TEST_P(EffectShape, TableAndDefaults)
{
    const Shape& shape = GetParam();
    EffectSystem s;
    DSPI* u = s.make(shape.type);
    ASSERT_NE(u, nullptr);
    // The loop reads paramDesc by row position, so a differing count has to end the test first.
    ASSERT_EQ(u->description.numParameters, int(shape.rows.size()));
    for (size_t i = 0; i < shape.rows.size(); ++i) {
        const Row& row = shape.rows[i];
        const DSPParameterDesc& d = u->description.paramDesc[i];
        EXPECT_STREQ(d.name, row.name);
        EXPECT_EQ(d.min, row.min) << row.name;
        EXPECT_EQ(d.max, row.max) << row.name;
        EXPECT_EQ(d.defaultValue, row.defaultValue) << row.name;
        // No default in kShapes is -1, so a get that leaves the value alone is noticed.
        float v = -1;
        char text[32];
        // Filling the buffer with a non-zero character means the text only matches if the effect
        // writes its own terminator.
        std::memset(text, 'x', sizeof(text));
        ASSERT_EQ(u->getParameter(int(i), &v, text, 32), RESULT_OK);
        EXPECT_EQ(v, row.defaultValue) << row.name;
        EXPECT_STREQ(text, row.defaultText) << row.name;
        // Although 32 bytes are offered, the text must fit in 16 with its terminator.
        EXPECT_LE(std::strlen(text), 15u);
    }
}

TEST_P(EffectShape, ClampsAndRefusesNaN)
{
    const Shape& shape = GetParam();
    EffectSystem s;
    DSPI* u = s.make(shape.type);
    ASSERT_NE(u, nullptr);
    for (size_t i = 0; i < shape.rows.size(); ++i) {
        const Row& row = shape.rows[i];
        if (shape.type == 11 && i == 2)
            continue; // the pitch shifter's overlap always stores 4 (EffectsPitchShiftTest)
        float v = 0;
        // For a cutoff with the range 10 to 22000 this sets -990 and must read back 10; the upper
        // set of 23000 must read back 22000. Each set is flushed before its get, so the two clamps
        // are seen separately.
        ASSERT_EQ(u->setParameter(int(i), row.min - 1000.0f), RESULT_OK);
        s.si->flushDSPConnectionRequests(true); // a staged set applies with the next pass
        u->getParameter(int(i), &v, nullptr, 0);
        EXPECT_EQ(v, row.min) << row.name;
        ASSERT_EQ(u->setParameter(int(i), row.max + 1000.0f), RESULT_OK);
        s.si->flushDSPConnectionRequests(true);
        u->getParameter(int(i), &v, nullptr, 0);
        EXPECT_EQ(v, row.max) << row.name;
        // The NaN comes after the maximum was stored, so reading the maximum again shows that the
        // refused set left the old value in place.
        EXPECT_EQ(u->setParameter(int(i), std::nanf("")), ERR_INVALID_PARAM) << row.name;
        u->getParameter(int(i), &v, nullptr, 0);
        EXPECT_EQ(v, row.max) << row.name << ": NaN stored nothing";
    }
    // The first index past the table is refused even though the value itself is ordinary.
    EXPECT_EQ(u->setParameter(int(shape.rows.size()), 1.0f), ERR_INVALID_PARAM);
}

TEST_P(EffectShape, NullInputWritesNothing)
{
    EffectSystem s;
    DSPI* u = s.make(GetParam().type);
    ASSERT_NE(u, nullptr);
    // 32 frames of two channels, filled with a marker, so that writing silence would be caught as
    // well as writing signal.
    std::vector<float> out(64, 7.0f);
    EXPECT_EQ(u->description.read(&u->state, nullptr, out.data(), 32, 2, 2), RESULT_OK);
    for (float x : out)
        ASSERT_EQ(x, 7.0f);
}

TEST_P(EffectShape, MemoryCountedOncePerPass)
{
    EffectSystem s;
    DSPI* u = s.make(GetParam().type);
    ASSERT_NE(u, nullptr);
    s.si->flushDSPConnectionRequests(true); // the echo builds its line in the update it queued
    // The tracker accumulates over calls, while the unit remembers that it was already counted
    // until a call with a null tracker. For the echo the total goes 384016, 384016 again, then
    // 768032 after the reset.
    MemoryTracker t;
    ASSERT_EQ(u->description.getMemoryUsed(&u->state, &t), RESULT_OK);
    uint32_t first = t.total;
    ASSERT_EQ(u->description.getMemoryUsed(&u->state, &t), RESULT_OK);
    EXPECT_EQ(t.total, first) << "a second call in the same pass adds nothing";
    ASSERT_EQ(u->description.getMemoryUsed(&u->state, nullptr), RESULT_OK); // ends the pass
    ASSERT_EQ(u->description.getMemoryUsed(&u->state, &t), RESULT_OK);
    EXPECT_EQ(t.total, 2 * first);
    // The block length is asked of the system, since the expected size for type 18 includes one
    // mono block of it.
    uint32_t blockLength = 0;
    ASSERT_EQ(s.si->getDSPBufferSize(&blockLength, nullptr), RESULT_OK);
    EXPECT_EQ(first, expectedMemory(GetParam().type, u->description.objectSize, blockLength));
}

INSTANTIATE_TEST_SUITE_P(Builtin, EffectShape, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) { return "type" + std::to_string(i.param.type); });

// Every processing effect (the oscillator generates and ignores its input) copies a block
// bit for bit when the mask selects none of its channels; the mask's other bits do not count.
TEST(EffectMask, NoPresentChannelCopies)
{
    EffectSystem s;
    // 301 frames are not a multiple of the 64-frame block, so the last read is a short one: 4 x 64
    // + 45.
    std::vector<float> in = noise(2 * 301);
    in[5] = 1e-30f; // a denormal-range value must pass untouched too
    for (int type : {3, 4, 19, 5, 8, 9, 10, 17, 6, 20, 7, 21, 12, 16}) {
        DSPI* u = s.make(type);
        s.si->flushDSPConnectionRequests(true);
        ASSERT_NE(u, nullptr);
        // Bits 0 and 1 stand for the two channels present. 0x4 selects only channel 2 and 0xFFFC
        // channels 2 to 15, so neither touches this stereo block.
        for (uint32_t mask : {0x0u, 0x4u, 0xFFFCu}) {
            std::vector<float> out = runEffect(u, in, 2, 64, mask);
            EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0) << "type " << type << " mask " << mask;
        }
    }
}

// With one of two channels selected the other is a bit-exact copy, and the selected one
// changes (so the effect did run).
TEST(EffectMask, UnselectedChannelCopies)
{
    EffectSystem s;
    std::vector<float> in = noise(2 * 500, 0.9f);
    struct Case {
        int type;
        int index;
        float value; // a setting that audibly changes the signal
    };
    // The tremolo and the delay are left out: once a channel is selected they process all.
    const Case cases[] = {{3, 0, 500}, {4, 0, 500}, {19, 0, 500}, {5, 0, 500}, {8, 0, 0.9f}, {9, 0, 0},
                          {10, 2, 3},  {17, 0, -30}, {6, 0, 2},  {7, 3, 5},    {12, 6, 0.5f}, {16, 2, 2}};
    for (const Case& c : cases) {
        for (int selected = 0; selected < 2; ++selected) {
            // A new unit for each selected channel keeps history from the previous run out of this
            // one.
            DSPI* u = s.make(c.type);
            ASSERT_EQ(u->setParameter(c.index, c.value), RESULT_OK);
            // The new setting must be in force before the read. The echo shows why its delay is
            // set to 2 ms: that is 96 frames, well inside the 500 read, while the default 500 ms
            // would be 24000 frames and no echo would be heard in the run.
            s.si->flushDSPConnectionRequests(true);
            std::vector<float> out = runEffect(u, in, 2, 100, 1u << selected);
            int other = 1 - selected;
            bool changed = false;
            for (size_t f = 0; f < 500; ++f) {
                ASSERT_EQ(std::memcmp(&out[f * 2 + other], &in[f * 2 + other], 4), 0) << c.type << " frame " << f;
                // One differing sample is enough, because a delayed effect may leave the first
                // frames equal to the input.
                changed |= out[f * 2 + selected] != in[f * 2 + selected];
            }
            EXPECT_TRUE(changed) << "type " << c.type;
        }
    }
}

// NaN is refused by every unit, also one without a table.
TEST(EffectParameters, NaNNeverReachesTheEffect)
{
    EffectSystem s;
    DSPI* u = s.make(10);
    ASSERT_NE(u, nullptr);
    // Both signs of NaN are tried, so the refusal cannot depend on the sign bit.
    for (float bad : {std::nanf(""), -std::nanf("")})
        EXPECT_EQ(u->setParameter(0, bad), ERR_INVALID_PARAM);
    EXPECT_EQ(u->setParameter(0, INFINITY), RESULT_OK); // infinity clamps like any large value
    float v = 0;
    u->getParameter(0, &v, nullptr, 0);
    // This is the upper limit of the centre frequency, whose default is 8000, so the set did take
    // effect. No flush runs before the get, unlike in ClampsAndRefusesNaN.
    EXPECT_EQ(v, 22000.0f);
}

} // namespace
