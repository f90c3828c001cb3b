// The MIDI codec and synthesizer on files from the SMF writer, played with small DLS
// collections from the DLS writer (a looped sine at 480 Hz): timing, note times and length
// against SMF arithmetic, pitch and level measured on the output, the envelopes and LFO against
// their formulas, events, voice stealing, the collection list, seeking, and damaged files.
#include "DlsWriter.h"
#include "SmfWriter.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/Metadata.h"
#include "audio/codec/music/CodecMIDI.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using SONO::CodecMIDI;
using SONO::MidiEnvelope;
using smftest::Track;

// Waves and output share this rate, so a wave played at its unity note is not resampled in pitch.
// It also fixes the arithmetic used below: at the default 500000 µs per quarter and 480 ticks per
// quarter, one tick is 0.5 × 48000 / 480 = 50 frames.
constexpr int kRate = 48000;
constexpr int kMidi = 11;
constexpr double kSineHz = 480.0; // the wave at its own rate, unity note 60
constexpr double kPi = 3.14159265358979323846;

// One period is 48000 / 480 = 100 frames, so a length that is a multiple of 100 loops without a
// jump. The default 4800 frames hold 48 periods, and the frequency measurements rely on that
// seamless loop.
dlstest::Wave sineWave(uint32_t frames = 4800)
{
    dlstest::Wave w;
    w.name = "sine";
    w.rate = kRate;
    for (uint32_t i = 0; i < frames; ++i) {
        const int v = int(std::lround(16000.0 * std::sin(2.0 * kPi * kSineHz * i / kRate)));
        // The step through uint16_t keeps the two's-complement pattern in the low 16 bits: -1
        // becomes 0x0000FFFF, not 0xFFFFFFFF.
        dlstest::put16(w.data, uint32_t(uint16_t(int16_t(v))));
    }
    w.withSample = true;
    w.sample.loop = true;
    w.sample.loopStart = 0;
    w.sample.loopLength = frames;
    return w;
}

// Builds an instrument with a single region on wave 0. Tests that need another tuning, key range
// or wave change the returned regions, and the connections apply to the instrument as a whole.
dlstest::Instrument sineInstrument(uint32_t bank = 0, uint32_t program = 0, std::vector<dlstest::Connection> art = {})
{
    dlstest::Instrument in;
    in.name = "Sine";
    in.bank = bank;
    in.program = program;
    dlstest::Region r;
    r.wave = 0;
    in.regions = {r};
    in.art = std::move(art);
    return in;
}

// Timecents x 65536 of a time in ms.
int32_t timecents(double ms) { return int32_t(std::lround(1200.0 * std::log2(ms / 1000.0) * 65536.0)); }

// The time-table lookup, written from the formulas.
double tableTime(int32_t v)
{
    // This value means no time at all and has to be caught first. The formula below would clamp it
    // to index 0 and give 0.977 ms.
    if (uint32_t(v) == 0x80000000u)
        return 0.0;
    // 78643200 is 1200 x 65536, so the quotient is log2 of the time in seconds. For 1 s, v is 0
    // and the index is 85.33, cut to 85, which comes out as about 1225 ms. Expected values must
    // therefore go through this function and not use the nominal time.
    double index = (double(v) / 78643200.0 + 10.0) * 8.533334;
    index = std::min(std::max(index, 0.0), 127.0);
    return 1000.0 * std::exp2(double(int(index)) / 8.258 - 10.0);
}

// Levels go in half-dB steps and keep four decimals. -6 dB gives k = 12 and 10^-0.3 = 0.50119,
// rounded to 0.5012; -96 dB gives k = 192, which falls below 0.00005 and becomes 0.
double tableLevel(double db)
{
    const int k = int(std::min(std::max(std::trunc(-2.0 * db), 0.0), 192.0));
    const double v = std::pow(10.0, -k / 40.0);
    return v < 0.00005 ? 0.0 : std::round(v * 10000.0) / 10000.0;
}

// Upward zero crossings of one channel, interpolated: the frequency over the span.
double frequencyOf(const std::vector<float>& stereo, size_t from, size_t to, int channel = 0)
{
    // A negative position means that no crossing has been seen yet.
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const float a = stereo[2 * (i - 1) + channel], b = stereo[2 * i + channel];
        if (a < 0.0f && b >= 0.0f) {
            // The straight line between the two samples gives the fraction: a = -1 and b = 3 place
            // the crossing 0.25 frames after frame i - 1.
            const double at = double(i - 1) + double(a) / double(a - b);
            if (first < 0.0)
                first = at;
            last = at;
            ++count;
        }
    }
    // N crossings enclose N - 1 periods. With fewer than two there is no span to divide by, and
    // the 0 returned fails a comparison with a real pitch.
    return count > 1 ? (count - 1) / ((last - first) / kRate) : 0.0;
}

// The range is half open and must not be empty, since the sum is divided by its length.
double rmsOf(const std::vector<float>& stereo, size_t from, size_t to, int channel = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
    return std::sqrt(sum / double(to - from));
}

// Gives each test its own system, a folder of its own and a default collection at dlsPath. Tests
// open songs through open(), then either pull audio from the codec with render() or step the
// synthesizer with update() and read its voices directly.
class SonoMidi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SONO::System_Create(&sys), SONO::RESULT_OK);
        ASSERT_EQ(sys->setOutput(SONO::OUTPUT_NOSOUND_NRT), SONO::RESULT_OK);
        int rate = 0, format = 0, channels = 0, inputs = 0, resampler = 0;
        // The current format is read back so that the next call changes the rate alone. Frame
        // counts in the tests depend on that rate being kRate.
        sys->getSoftwareFormat(&rate, &format, &channels, &inputs, &resampler, nullptr);
        ASSERT_EQ(sys->setSoftwareFormat(kRate, format, channels, inputs, resampler), SONO::RESULT_OK);
        ASSERT_EQ(sys->init(64, 0, nullptr), SONO::RESULT_OK);
        // The tests need the implementation object behind the public handle, because they use its
        // internal calls and look inside the sounds it makes.
        ASSERT_EQ(SONO::SystemI::validate(sys, &si), SONO::RESULT_OK);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name in the path keeps tests that run at the same time in separate processes
        // from overwriting each other's collections.
        folder = std::string(VOSSIK_BINARY_DIR) + "/sono_midi_" + info->name();
        std::filesystem::create_directories(folder);
        dlsPath = folder + "/set.dls";
        // The default set answers bank 0, program 0. A test that needs other instruments writes
        // over the same path before its first open().
        dlstest::Collection c;
        c.instruments = {sineInstrument()};
        c.waves = {sineWave()};
        writeCollection(c);
    }
    void TearDown() override
    {
        // Sounds go before the system that made them, and the folder goes last. The check on sys
        // covers a SetUp that failed at its first step, after which TearDown still runs.
        for (SONO::SoundI* s : sounds)
            s->release();
        sounds.clear();
        if (sys)
            sys->release();
        std::filesystem::remove_all(folder);
    }

    // An empty path stands for dlsPath. A failed assertion here returns from this helper only, so
    // the calling test goes on and fails later at its open().
    void writeCollection(const dlstest::Collection& c, const std::string& path = "")
    {
        const dlstest::Bytes b = dlstest::write(c);
        std::FILE* f = std::fopen((path.empty() ? dlsPath : path).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }

    // The dls argument has three meanings: null passes no name, so the codec looks for a
    // collection itself; an empty string picks the fixture's dlsPath; other text is used as the
    // path. A failed open returns null with the reason in result, and a successful one is recorded
    // for TearDown to release.
    SONO::SoundI* open(const smftest::Bytes& bytes, SONO::Result* result = nullptr, int voices = 0,
                       const char* dls = "", int format = 0)
    {
        SONO::CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        info.suggestedSoundType = kMidi;
        // This string must stay alive until createSound returns, because info.dlsName points into
        // it.
        const std::string name = dls && !*dls ? dlsPath : std::string(dls ? dls : "");
        info.dlsName = dls ? name.c_str() : nullptr;
        info.maxPolyphony = voices;
        info.format = format;
        SONO::SoundI* s = nullptr;
        const SONO::Result r = si->createSound(bytes.data(), 0x800 | 0x40 | 0x2000, &info, &s);
        if (result)
            *result = r;
        if (r != SONO::RESULT_OK)
            return nullptr;
        sounds.push_back(s);
        return s;
    }
    // Takes the sound off the list before releasing it, or TearDown would release it a second
    // time. The sound must be one that is on the list, since erasing the end iterator is
    // undefined.
    void close(SONO::SoundI* s)
    {
        sounds.erase(std::find(sounds.begin(), sounds.end(), s));
        s->release();
    }
    // The cast is unchecked, so this is valid only for a sound opened by the MIDI codec, not for a
    // DLS set.
    static CodecMIDI* midi(SONO::SoundI* s) { return static_cast<CodecMIDI*>(s->codec->state.pluginData); }

    // Reads straight from the codec without the mixer, at 8 bytes a frame for two floats. Calls
    // continue where the last one stopped. The buffer starts as zeros, so frames the codec did not
    // write would read as silence.
    static std::vector<float> render(SONO::SoundI* s, uint32_t frames)
    {
        std::vector<float> out(size_t(frames) * 2);
        uint32_t got = 0;
        EXPECT_EQ(s->codec->read(out.data(), frames * 8, &got), SONO::RESULT_OK);
        return out;
    }
    // The first frame whose left or right value is not 0.
    static size_t onset(const std::vector<float>& v)
    {
        // The samples are interleaved, so half the index is the frame.
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0f)
                return i / 2;
        return v.size();
    }
    static int voicesInUse(CodecMIDI* m)
    {
        int n = 0;
        for (int i = 0; i < m->numVoices; ++i)
            n += m->voices[i].inUse;
        return n;
    }
    // The voice playing a key, or null.
    static SONO::MidiVoice* voiceOfKey(CodecMIDI* m, int key)
    {
        // The search compares note and not key, because key turns to -1 when a note is released
        // while note stays. Releasing voices are found this way too. The arrays voices and
        // midiVoices run in parallel, with one index for both.
        for (int i = 0; i < m->numVoices; ++i)
            if (m->voices[i].inUse && m->midiVoices[i].note == key)
                return &m->midiVoices[i];
        return nullptr;
    }
    // The offset of v in midiVoices is also its index in voices, so v must come from this same
    // codec.
    static SONO::ChannelI& channelOf(CodecMIDI* m, SONO::MidiVoice* v) { return m->voices[v - m->midiVoices].channel; }

    // One note on channel 1 for a second, with controller events first.
    smftest::Bytes oneNote(int key, int velocity, std::vector<std::array<int, 2>> controllers = {}, int bend = 0)
    {
        Track t;
        for (auto& c : controllers)
            t.controller(0, 0, c[0], c[1]);
        if (bend)
            t.bend(0, 0, bend);
        // 960 ticks of 50 frames are 48000 frames. The end of track at tick 1000 makes the song
        // 50000 frames long, and the streaming test checks that number.
        t.noteOn(0, 0, key, velocity).noteOff(960, 0, key).end(1000);
        return smftest::write({t}, 480);
    }

    SONO::System* sys = nullptr;
    SONO::SystemI* si = nullptr;
    // Sounds the fixture must release. Tests that create one without open() add it here
    // themselves.
    std::vector<SONO::SoundI*> sounds;
    std::string folder, dlsPath;
};

// ---- timing ----

TEST_F(SonoMidi, UpdateSizeFollowsTempoDivisionAndSpeed)
{
    struct Case {
        int division;
        float speed;
        int samples;
        double ticks;
    };
    // An update is 512 frames unless one tick is longer. At division 480 a tick is 50 frames, so
    // 512 / 50 = 10.24 ticks; at division 24 a tick is 1000 frames and the update stretches to one
    // whole tick; double speed halves the tick to 25 frames and gives 20.48.
    for (const Case& c : {Case{480, 1.0f, 512, 10.24}, Case{24, 1.0f, 1000, 1.0}, Case{480, 2.0f, 512, 20.48}}) {
        Track t;
        t.noteOn(0, 0, 60, 100).end(100);
        SONO::SoundI* s = open(smftest::write({t}, c.division));
        ASSERT_NE(s, nullptr);
        CodecMIDI* m = midi(s);
        // The speed is set after opening, so the values checked next show that the call recomputes
        // the update at once.
        ASSERT_EQ(s->codec->setMusicSpeed(c.speed), SONO::RESULT_OK);
        EXPECT_EQ(m->samplesPerUpdate, c.samples) << c.division << " " << c.speed;
        EXPECT_NEAR(m->ticksPerUpdate, c.ticks, 1e-9);
        // First case: 500000 / 480 / 1000 = 1.0417 ms a tick, times 10.24 ticks = 10.667 ms, which
        // is 512 frames at 48000.
        EXPECT_NEAR(m->msPerUpdate, 500000.0 / c.speed / c.division / 1000.0 * c.ticks, 1e-9);
        float got = 0.0f;
        EXPECT_EQ(s->codec->getMusicSpeed(&got), SONO::RESULT_OK);
        EXPECT_EQ(got, c.speed);
        close(s);
    }
}

TEST_F(SonoMidi, ATempoEventMidFileRecomputesTheUpdate)
{
    Track t;
    t.noteOn(0, 0, 60, 100).tempo(480, 250000).tempo(960, 6000000).end(1000);
    SONO::SoundI* s = open(smftest::write({t}, 24 * 20)); // 480
    ASSERT_NE(s, nullptr);
    CodecMIDI* m = midi(s);
    EXPECT_EQ(m->samplesPerUpdate, 512); // the pre-scan's tempo changes are not kept
    // Tick 480 is at frame 24000. The extra 512 frames make sure the update that reaches the tempo
    // event has run.
    render(s, 24000 + 512);
    EXPECT_EQ(m->tempo, 250000);
    EXPECT_NEAR(m->ticksPerUpdate, 512.0 / 25.0, 1e-9); // 25 samples per tick
    // A slow tempo: one tick per update, 600 samples long.
    for (int guard = 0; guard < 2000 && m->tempo != 6000000; ++guard)
        render(s, 64);
    // If the loop ran out of its guard, this check reports it. The small steps of 64 frames stop
    // it soon after the change, well before the remaining 40 slow ticks are over.
    EXPECT_EQ(m->tempo, 6000000);
    // 6000000 µs / 480 is 12.5 ms a tick, or 600 frames, more than the usual 512.
    EXPECT_EQ(m->samplesPerUpdate, 600);
    EXPECT_EQ(m->ticksPerUpdate, 1.0);
}

// ---- SMF oracle ----

TEST_F(SonoMidi, ANoteStartsWithinOneUpdateOfItsTime)
{
    for (int division : {480, 96, 24}) {
        Track t;
        // The note comes one quarter after the start, which is 0.5 s or frame 24000 whatever the
        // division. The divisions differ only in how coarse the updates are.
        t.noteOn(division, 0, 60, 127).noteOff(division * 2, 0, 60).end(division * 2);
        SONO::SoundI* s = open(smftest::write({t}, division));
        ASSERT_NE(s, nullptr);
        const std::vector<float> out = render(s, kRate);
        const size_t at = onset(out);
        EXPECT_GE(at, size_t(24000 - 1000)) << division;
        EXPECT_LE(at, size_t(24000 + 1000)) << division;
        // The tighter bound for each division: under 512 frames at 480 and 96, under 1000 at 24.
        // The two checks above use the longest of these for all.
        EXPECT_LT(std::abs(double(at) - 24000.0), double(midi(s)->samplesPerUpdate)) << division;
        close(s);
    }
}

// The pre-scan as SMF arithmetic: steps of 10 ticks, each worth 10 x tempo / division / 1000 ms
// at the tempo in force, until the last event.
double modelLength(const std::vector<std::pair<uint32_t, uint32_t>>& tempos, uint32_t lastTick, int division)
{
    double ms = 0.0, tick = 0.0;
    uint32_t tempo = 500000;
    size_t next = 0;
    for (;;) {
        // Tempo entries must be in rising tick order. A change inside a step counts from the next
        // step, so one at tick 333 takes effect at tick 340.
        while (next < tempos.size() && tempos[next].first <= tick)
            tempo = tempos[next++].second;
        // The test sits at the start of a step, so the last tick is rounded up to a multiple of
        // 10: 1925 ends at 1930.
        if (tick >= lastTick)
            break;
        tick += 10;
        // At the default tempo and division 480 a step is 10.4167 ms. The case with 250000 at tick
        // 960 has 96 such steps, then 97 of 5.2083 ms up to tick 1930: 1505.2 ms, or 72250 frames.
        ms += 10.0 * (double(tempo) / division / 1000.0);
    }
    return ms / 1000.0 * kRate;
}

TEST_F(SonoMidi, LengthIsThePrescanOfTheFile)
{
    struct Case {
        int division;
        std::vector<std::pair<uint32_t, uint32_t>> tempos;
        uint32_t last;
    };
    const Case cases[] = {
        {480, {}, 1920},
        {480, {{960, 250000}}, 1925},
        {96, {{100, 1000000}, {333, 400000}}, 1005},
        {960, {{0, 100000}}, 200000}, // a long silent gap
    };
    for (const Case& c : cases) {
        Track t;
        for (auto& [tick, tempo] : c.tempos)
            t.tempo(tick, tempo);
        t.noteOn(0, 0, 60, 100).noteOff(c.last, 0, 60).end(c.last);
        SONO::SoundI* s = open(smftest::write({t}, c.division));
        ASSERT_NE(s, nullptr);
        uint32_t length = 0;
        ASSERT_EQ(s->getLength(&length, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
        // One frame of tolerance covers turning the sum of milliseconds into a whole number of
        // frames.
        EXPECT_NEAR(double(length), modelLength(c.tempos, c.last, c.division), 1.0) << c.division << " " << c.last;
        close(s);
    }
}

// ---- pitch and level ----

TEST_F(SonoMidi, PitchFollowsNoteFineTuneAndBend)
{
    dlstest::Collection c;
    dlstest::Instrument tuned = sineInstrument(0, 1);
    tuned.regions[0].sample.fineTune = 30;
    c.instruments = {sineInstrument(), tuned};
    c.waves = {sineWave()};
    writeCollection(c);
    // A range of 0 sends no RPN, which leaves the default bend range of 2 semitones in force. That
    // is why a full bend is expected to give 200 cents.
    struct Case {
        int program, key, bend, range;
        double cents;
    };
    // Upward bends stop at 8191, one short of the full 8192, so their cents carry that fraction.
    // The downward bend reaches -8192 and the whole range.
    const Case cases[] = {
        {0, 60, 0, 0, 0.0},
        {0, 72, 0, 0, 1200.0},
        {0, 55, 0, 0, -500.0},
        {1, 60, 0, 0, 30.0},
        {0, 60, 8191, 0, 200.0 * 8191 / 8192},
        {0, 60, -8192, 0, -200.0},
        {0, 60, 8191, 12, 1200.0 * 8191 / 8192}, // an RPN 0 range of 12 semitones
    };
    for (const Case& k : cases) {
        Track t;
        t.program(0, 0, k.program);
        // Controllers 101 and 100 select parameter 0 first, and controller 6 then sets its value.
        // In another order the value would go to whatever parameter was selected before.
        if (k.range)
            t.controller(0, 0, 101, 0).controller(0, 0, 100, 0).controller(0, 0, 6, k.range);
        if (k.bend)
            t.bend(0, 0, k.bend);
        t.noteOn(0, 0, k.key, 127).noteOff(960, 0, k.key).end(960);
        SONO::SoundI* s = open(smftest::write({t}, 480));
        ASSERT_NE(s, nullptr);
        const std::vector<float> out = render(s, 24000);
        const double want = kSineHz * std::exp2(k.cents / 1200.0);
        // The first 2000 frames are left out to keep the start of the note away from the
        // measurement. The tolerance of 0.5 % is about 8.6 cents, narrow enough to notice a
        // missing 30-cent fine tune.
        EXPECT_NEAR(frequencyOf(out, 2000, 24000), want, want * 0.005) << k.key << " " << k.bend;
        close(s);
    }
}

TEST_F(SonoMidi, VolumeExpressionAndVelocityActAsSquares)
{
    // Opens a fresh song for each measurement and takes the RMS from 50 ms on, past the note's
    // start.
    auto level = [&](int velocity, std::vector<std::array<int, 2>> controllers) {
        SONO::SoundI* s = open(oneNote(60, velocity, controllers));
        EXPECT_NE(s, nullptr);
        // ASSERT macros need a function that returns void, so a failed open is reported by the
        // EXPECT and leaves here with 0.
        if (!s)
            return 0.0;
        const double r = rmsOf(render(s, 12000), 2400, 12000);
        close(s);
        return r;
    };
    // The reference has both volume and velocity at 127. Dividing by it cancels the wave's own
    // level and leaves only the controller's factor.
    const double full = level(127, {{7, 127}});
    ASSERT_GT(full, 0.01);
    struct Case {
        int velocity;
        std::vector<std::array<int, 2>> controllers;
        double ratio;
    };
    // Squares, not straight ratios: volume 64 gives (64 / 127)^2 = 0.254 of full level, where a
    // linear rule would give 0.504.
    const Case cases[] = {
        {127, {{7, 64}}, std::pow(64.0 / 127.0, 2)},
        {127, {{7, 127}, {11, 90}}, std::pow(90.0 / 127.0, 2)},
        {80, {{7, 127}}, std::pow(80.0 / 127.0, 2)},
        {127, {}, std::pow(100.0 / 127.0, 2)}, // the default volume is 100
    };
    for (const Case& c : cases)
        EXPECT_NEAR(level(c.velocity, c.controllers) / full, c.ratio, c.ratio * 0.01) << c.velocity;
}

TEST_F(SonoMidi, PanRunsFromLeftToAlmostRight)
{
    for (int value : {0, 32, 64, 127}) {
        SONO::SoundI* s = open(oneNote(60, 127, {{10, value}}));
        ASSERT_NE(s, nullptr);
        const std::vector<float> out = render(s, 12000);
        CodecMIDI* m = midi(s);
        SONO::MidiVoice* v = voiceOfKey(m, 60);
        ASSERT_NE(v, nullptr);
        // The centre is 64, so 0 maps to -1, 64 to 0 and 127 to 0.984. The top value stops just
        // short of full right.
        EXPECT_FLOAT_EQ(channelOf(m, v).pan, value / 64.0f - 1.0f);
        const double left = rmsOf(out, 2400, 12000, 0), right = rmsOf(out, 2400, 12000, 1);
        // The hard left side must be nearly silent on the right, while 127 may leave up to 5 % on
        // the left because its pan is not quite 1. Value 32 is checked by its pan alone.
        if (value == 0) {
            EXPECT_LT(right, left * 1e-3);
        } else if (value == 127) {
            EXPECT_LT(left, right * 0.05);
        } else if (value == 64) {
            EXPECT_NEAR(left, right, left * 0.01);
        }
        close(s);
    }
}

// ---- articulation ----

TEST_F(SonoMidi, TimeAndLevelTables)
{
    EXPECT_NEAR(CodecMIDI::timeTable(0), 0.977, 0.0005);
    EXPECT_NEAR(CodecMIDI::timeTable(127), 41611.4, 5.0); // 1000 x 2^(127 / 8.258 - 10) is 41614.8
    // The table crosses one second between these entries, since 10 x 8.258 = 82.58.
    EXPECT_LT(CodecMIDI::timeTable(82), 1000.0f);
    EXPECT_GT(CodecMIDI::timeTable(83), 1000.0f);
    EXPECT_EQ(CodecMIDI::timeOf(int32_t(0x80000000u)), 0.0f);
    // The last two values lie far outside the table and check the clamping: INT32_MAX ends at
    // index 127, -2000000000 at index 0.
    for (int32_t v : {0, timecents(1.0), timecents(100.0), timecents(1000.0), timecents(20000.0), INT32_MAX, -2000000000})
        EXPECT_NEAR(CodecMIDI::timeOf(v), tableTime(v), tableTime(v) * 1e-5) << v;
    // 193 entries in half-dB steps cover 0 to -96 dB, both ends included.
    for (int k = 0; k < 193; ++k) {
        const double v = std::pow(10.0, -k / 40.0);
        EXPECT_NEAR(CodecMIDI::levelTable(k), v < 0.00005 ? 0.0 : std::round(v * 10000.0) / 10000.0, 1e-7) << k;
    }
    EXPECT_EQ(CodecMIDI::levelOf(0.0f), 1.0f);
    EXPECT_NEAR(CodecMIDI::levelOf(-6.0f), 0.5012, 1e-6);
    EXPECT_EQ(CodecMIDI::levelOf(-96.0f), CodecMIDI::levelTable(192));
}

// The EG1 level a voice should have at a time since its note began, released at a time.
struct Eg1Model {
    // Times are in milliseconds. decay and release are the times for a full fall of 96 dB, not for
    // the distance the voice really covers. amplitude() covers attack, decay and sustain; the test
    // works out the release itself.
    double attack, decay, sustainDb, release;
    double amplitude(double t) const
    {
        // This reduces to t / attack, a straight rise of the amplitude from 0 to 1. The decay
        // below is a straight line in dB instead.
        if (t < attack)
            return 1.0 + (-96.0 + 96.0 / attack * t) / 96.0;
        // The line starts at 0 dB when the attack ends and stops at the sustain level. With a
        // sustain of -38.4 dB that takes 40 % of the decay time.
        const double db = std::max(-96.0 / decay * (t - attack), sustainDb);
        return tableLevel(db);
    }
};

TEST_F(SonoMidi, Eg1AttackDecaySustainAndReleaseFollowTheirFormulas)
{
    const int32_t attack = timecents(60.0), decay = timecents(300.0), release = timecents(200.0);
    const int32_t sustain = 600 * 65536; // 60 %
    dlstest::Collection c;
    c.instruments = {sineInstrument(0, 0,
                                    {{0, 0, 0x206, 0, attack},
                                     {0, 0, 0x207, 0, decay},
                                     {0, 0, 0x209, 0, release},
                                     {0, 0, 0x20A, 0, sustain}})};
    c.waves = {sineWave()};
    writeCollection(c);
    Track t;
    // Volume and velocity at 127 contribute a factor of 1, so the channel's volume is the envelope
    // alone.
    t.controller(0, 0, 7, 127).noteOn(0, 0, 60, 127).noteOff(4800, 0, 60).end(6000); // released at 5 s
    SONO::SoundI* s = open(smftest::write({t}, 480));
    ASSERT_NE(s, nullptr);
    CodecMIDI* m = midi(s);
    // Times pass through the table before use: 60 ms becomes about 64.9, 300 about 348 and 200
    // about 229. The sustain of 60 % becomes 0.4 x -96 = -38.4 dB.
    const Eg1Model model{tableTime(attack), tableTime(decay), (1.0 - 600.0 / 1000.0) * -96.0, tableTime(release)};
    const double step = m->msPerUpdate;
    SONO::MidiVoice* v = nullptr;
    int update = 0, releasedAt = -1;
    // How far along the release line the voice starts, in ms: -38.4 dB is 40 % of the fall, about
    // 91 of the 229 ms.
    double releaseTime = 0.0;
    float clock = 0.0f; // the voice's own time, in its own float steps
    // Calls update() directly, so the envelopes advance by one step each time without any audio
    // being mixed. The release at 5 s comes after about 469 updates, well inside the limit.
    for (; update < 1000; ++update, clock += float(step)) {
        m->update(true);
        // The voice is looked up once and its slot kept, so that the loop can still see the slot
        // after the voice has ended and lost its channel.
        if (!v)
            v = voiceOfKey(m, 60);
        ASSERT_NE(v, nullptr);
        if (!v->channel)
            break; // ended
        float volume = 0.0f;
        channelOf(m, v).getVolume(&volume);
        if (releasedAt < 0 && v->eg1.stage == MidiEnvelope::RELEASE) {
            releasedAt = update;
            // The release takes over at the sustain level, that far along its own line.
            releaseTime = model.sustainDb / (-96.0 / model.release);
            EXPECT_NEAR(v->eg1.time, releaseTime + step, 1e-3); // the update's own time added
        }
        // Until the release, time runs from the start of the note. After it, time runs from the
        // entry point on the release line, plus one step for each update since.
        const double want = releasedAt < 0
                                ? model.amplitude(clock)
                                : tableLevel(-96.0 / model.release * (releaseTime + (update - releasedAt) * step));
        EXPECT_NEAR(volume, want, 1e-4) << "update " << update << " stage " << v->eg1.stage;
    }
    const bool released = releasedAt >= 0;
    ASSERT_TRUE(released);
    // The voice ends in its release once the level is below 1/1024 (-60.2 dB), before the end of the line.
    const double endMs = (-20.0 * std::log10(1024.0)) / (-96.0 / model.release) - releaseTime;
    // -60.2 dB lies about 143 ms along the 229 ms line. Less the 91 ms skipped at the start, the
    // voice should end about 52 ms after release, give or take two updates.
    EXPECT_LT(update * step, releasedAt * step + endMs + 2 * step);
    EXPECT_GT(update * step, releasedAt * step + endMs - 2 * step);
    EXPECT_LT(endMs, model.release - releaseTime); // before the end of the line
}

TEST_F(SonoMidi, ReleaseIsAtLeastFiftyMsAndSustainSentinelIsSilence)
{
    dlstest::Collection c;
    c.instruments = {sineInstrument(0, 0, {{0, 0, 0x209, 0, timecents(5.0)}}),
                     sineInstrument(0, 1, {{0, 0, 0x207, 0, timecents(10.0)}, {0, 0, 0x20A, 0, 0x8000000}})};
    c.waves = {sineWave()};
    writeCollection(c);
    Track t;
    // Four updates span 40.96 ticks, short of the note-off at tick 48, so key 60 still has its
    // voice when it is looked up.
    t.noteOn(0, 0, 60, 127).noteOff(48, 0, 60).program(0, 1, 1).noteOn(0, 1, 61, 127).end(400);
    SONO::SoundI* s = open(smftest::write({t}, 480));
    ASSERT_NE(s, nullptr);
    CodecMIDI* m = midi(s);
    for (int k = 0; k < 4; ++k) // past the 10 ms decay; before the release of key 60 ends
        m->update(true);
    SONO::MidiVoice* a = voiceOfKey(m, 60);
    SONO::MidiVoice* b = voiceOfKey(m, 61);
    ASSERT_NE(a, nullptr);
    // 5 ms comes out of the time table as about 5.2 ms and is raised to the minimum of 50.
    EXPECT_FLOAT_EQ(a->eg1.duration[2], 50.0f);
    // Sustain 0x8000000 is -96 dB: the decay lands on silence and the voice holds there.
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->eg1.sustain, -96.0f);
    float volume = 1.0f;
    channelOf(m, b).getVolume(&volume);
    // Holding the sustain level is not a stage of its own: the voice stays in DECAY with its level
    // limited to the sustain.
    EXPECT_EQ(b->eg1.stage, MidiEnvelope::DECAY);
    // The table turns -96 dB into exactly 0, so the factor for the default volume of 100 does not
    // change the result.
    EXPECT_NEAR(volume, tableLevel(-96.0) * std::pow(100.0 / 127.0, 2), 1e-7);
}

TEST_F(SonoMidi, Eg2PitchAndLfoFollowTheirFormulas)
{
    const int32_t attack2 = timecents(200.0), delay = timecents(30.0);
    const double lfoHz = 5.0;
    // Pitch in DLS is counted in absolute cents, where 440 Hz is 6900. 5 Hz lies 7751.3 cents
    // lower, at about -851.3.
    const int32_t frequency = int32_t(std::lround((6900.0 + 1200.0 * std::log2(lfoHz / 440.0)) * 65536.0));
    dlstest::Collection c;
    c.instruments = {sineInstrument(0, 0,
                                    {{5, 0, 3, 0, 700 * 65536},         // EG2 to pitch, 700 cents
                                     {0, 0, 0x30A, 0, attack2},         // EG2 attack
                                     {0, 0, 0x30E, 0, 1000 * 65536}}), // EG2 sustain 100 %
                     sineInstrument(0, 1,
                                    {{1, 0, 3, 0, 50 * 65536},          // vibrato 50 cents
                                     {1, 0, 1, 0, 6 * 655360},          // tremolo 6 dB
                                     {0, 0, 0x104, 0, frequency},
                                     {0, 0, 0x105, 0, delay}})};
    c.waves = {sineWave()};
    writeCollection(c);
    Track t;
    // With volume and velocity at 127 the second voice's volume shows the tremolo alone. The
    // different keys let voiceOfKey() tell the two voices apart.
    t.controller(0, 0, 7, 127).controller(0, 1, 7, 127).program(0, 1, 1);
    t.noteOn(0, 0, 60, 127).noteOn(0, 1, 67, 127).end(4000);
    SONO::SoundI* s = open(smftest::write({t}, 480));
    ASSERT_NE(s, nullptr);
    CodecMIDI* m = midi(s);
    const double step = m->msPerUpdate, a2 = tableTime(attack2), d = tableTime(delay);
    // Converts the stored value back, so that the model uses the frequency after rounding to
    // 1/65536 cent and its phase does not drift from the codec's.
    const double lfoFrequency = 440.0 * std::exp2((double(frequency) / 65536.0 - 6900.0) / 1200.0);
    // A tremolo of 6 dB takes 1 - 10^-0.3 = 0.4988 off the level at its lowest point.
    const double depth = 1.0 - std::pow(10.0, -6.0 / 20.0);
    // 60 updates are 640 ms, enough to pass the EG2 attack of about 229 ms and to see roughly
    // three LFO periods.
    for (int update = 0; update < 60; ++update) {
        m->update(true);
        SONO::MidiVoice* eg = voiceOfKey(m, 60);
        SONO::MidiVoice* lfo = voiceOfKey(m, 67);
        ASSERT_TRUE(eg && lfo);
        const double t = update * step;
        float hz = 0.0f;
        channelOf(m, eg).getFrequency(&hz);
        // EG2 rises in a straight line and then holds its 100 % sustain at 700 cents, where the
        // channel runs at about 71919 Hz.
        const double egCents = 700.0 * (t < a2 ? t / a2 : 1.0);
        EXPECT_NEAR(hz, kRate * std::exp2(egCents / 1200.0), 0.05) << update;
        channelOf(m, lfo).getFrequency(&hz);
        // The LFO starts at phase 0 when its delay ends. The delay also goes through the table, so
        // 30 ms becomes about 33.2.
        const double phase = 2.0 * kPi * lfoFrequency * (t - d) / 1000.0;
        const double vib = t >= d ? 50.0 * std::sin(phase) : 0.0;
        EXPECT_NEAR(hz, kRate * std::exp2((700.0 + vib) / 1200.0), 0.05) << update;
        float volume = 0.0f;
        channelOf(m, lfo).getVolume(&volume);
        // The level is limited to 1, so the upper half of the sine is cut off and only the lower
        // half is heard, down to about 0.50.
        const double trem = t >= d ? std::min(1.0, std::max(0.0, 1.0 + depth * std::sin(phase))) : 1.0;
        EXPECT_NEAR(volume, trem, 1e-5) << update;
    }
}

// ---- events ----

TEST_F(SonoMidi, VelocityZeroReleasesLikeANoteOff)
{
    Track t;
    // Both notes start together and end at the same tick, one by a note-on with velocity 0 and one
    // by a real note-off. Their voices must then agree in stage and release time.
    t.noteOn(0, 0, 60, 127).noteOn(0, 0, 64, 127).noteOn(48, 0, 60, 0).noteOff(48, 0, 64).end(2000);
    SONO::SoundI* s = open(smftest::write({t}, 480));
    ASSERT_NE(s, nullptr);
    CodecMIDI* m = midi(s);
    // Six updates pass tick 48 by only a step or so. Releases last at least 50 ms, so both voices
    // are still there to inspect.
    for (int i = 0; i < 6; ++i)
        m->update(true);
    SONO::MidiVoice* a = voiceOfKey(m, 60);
    SONO::MidiVoice* b = voiceOfKey(m, 64);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->released);
    // The key is cleared so that a later event for key 60 cannot match this voice again, while its
    // note is kept.
    EXPECT_EQ(a->key, -1);
    EXPECT_EQ(a->eg1.stage, b->eg1.stage);
    EXPECT_EQ(a->eg1.stage, MidiEnvelope::RELEASE);
    EXPECT_FLOAT_EQ(a->eg1.time, b->eg1.time);
    EXPECT_EQ(voicesInUse(m), 2);
}

TEST_F(SonoMidi, DrumChannelAndBankFallBackToZero)
{
    dlstest::Collection c;
    // The top bit of a DLS bank marks a drum kit. 0x0100 is bank 1 as selected by controller 0,
    // whose value sits 8 bits up.
    c.instruments = {sineInstrument(0, 0), sineInstrument(0x80000000u, 0), sineInstrument(0x80000000u, 35),
                     sineInstrument(0x0100, 3)};
    c.waves = {sineWave()};
    writeCollection(c);
    Track t;
    t.program(0, 9, 40);                                      // no drum kit 40: kit 0
    t.program(0, 2, 3).controller(0, 2, 0, 1);                // bank 1 program 3 exists
    t.program(0, 3, 0).controller(0, 3, 0, 5);                // bank 5 has nothing: bank 0
    t.program(0, 4, 35).controller(0, 4, 0, 1).program(0, 9, 35); // kit 35 exists
    t.noteOn(0, 9, 36, 100).end(100);
    SONO::SoundI* s = open(smftest::write({t}, 480));
    ASSERT_NE(s, nullptr);
    CodecMIDI* m = midi(s);
    m->update(true);
    // Index 9 is MIDI channel 10, the drum channel.
    EXPECT_EQ(m->midiChannels[9].bank, CodecMIDI::kDrumBank);
    EXPECT_EQ(m->midiChannels[9].program, 35);
    EXPECT_EQ(m->midiChannels[2].bank, 0x100u);
    EXPECT_EQ(m->midiChannels[3].bank, 0u);
    EXPECT_EQ(m->midiChannels[4].bank, 0u); // no bank 1 program 35
    EXPECT_NE(voiceOfKey(m, 36), nullptr);
    close(s);

    // The first song ends on kit 35, which hides what became of program 40. This one stops at 40
    // and shows the fallback to kit 0.
    Track u;
    u.program(0, 9, 40).noteOn(0, 9, 38, 100).end(100);
    s = open(smftest::write({u}, 480));
    ASSERT_NE(s, nullptr);
    midi(s)->update(true);
    EXPECT_EQ(midi(s)->midiChannels[9].program, 0);
    EXPECT_NE(voiceOfKey(midi(s), 38), nullptr);
}

TEST_F(SonoMidi, The33rdNoteStealsTheQuietestReleasingVoiceElseTheQuietest)
{
    for (bool releasing : {false, true}) {
        Track t;
        t.controller(0, 0, 7, 127);
        // Keys 20 to 51 take all 32 voices, with velocities falling from 120 to 89. Key 25 has
        // 115, so it would be stolen only because it is releasing.
        for (int k = 0; k < 32; ++k)
            t.noteOn(0, 0, 20 + k, 120 - k); // key 51 is the quietest
        if (releasing)
            t.noteOff(20, 0, 25); // louder than many, but releasing
        t.noteOn(40, 0, 100, 127).end(2000);
        SONO::SoundI* s = open(smftest::write({t}, 480));
        ASSERT_NE(s, nullptr);
        CodecMIDI* m = midi(s);
        // open() passed 0 for the polyphony, which gives the default of 32 voices. The rest of the
        // test depends on exactly that many.
        ASSERT_EQ(m->numVoices, 32);
        // The note-off at tick 20 is reached two updates before the new note. Key 25 is then about
        // 21 ms into a release of at least 50 ms, so it still holds a voice that can be stolen.
        for (int k = 0; k < 6; ++k) // the last note comes in update 4
            m->update(true);
        EXPECT_NE(voiceOfKey(m, 100), nullptr);
        EXPECT_EQ(voiceOfKey(m, releasing ? 25 : 51), nullptr) << releasing;
        EXPECT_NE(voiceOfKey(m, releasing ? 51 : 25), nullptr) << releasing;
        EXPECT_EQ(voicesInUse(m), 32);
        close(s);
    }
}

TEST_F(SonoMidi, NoFreePoolChannelLeavesTheNoteSilent)
{
    Track t;
    t.noteOn(0, 0, 60, 127).noteOn(0, 0, 62, 127).end(500);
    SONO::SoundI* s = open(smftest::write({t}, 480), nullptr, 2);
    ASSERT_NE(s, nullptr);
    CodecMIDI* m = midi(s);
    SONO::ChannelReal* taken = nullptr;
    int found = 0;
    // The song has two pool channels for its two notes. The test takes one itself, so whichever
    // note starts second finds none.
    ASSERT_EQ(m->pool.allocateChannel(&taken, -1, 1, &found), SONO::RESULT_OK);
    ASSERT_EQ(found, 1);
    ::testing::internal::CaptureStderr();
    const std::vector<float> out = render(s, 4096);
    const std::string text = ::testing::internal::GetCapturedStderr();
    // The message is matched to the letter, so rewording it in the codec breaks this test.
    EXPECT_NE(text.find("ran out of SONO channels?????\n"), std::string::npos);
    int playing = 0;
    // A voice without a real channel behind it makes no sound, so counting the filled ones gives
    // the notes that can be heard.
    for (int i = 0; i < m->numVoices; ++i)
        playing += m->voices[i].channel.voices[0] != nullptr;
    EXPECT_EQ(playing, 1);
    EXPECT_GT(rmsOf(out, 1024, 4096), 0.01); // the other note sounds
}

TEST_F(SonoMidi, VoicesWhoseWaveEndsGiveTheirChannelBack)
{
    dlstest::Collection c;
    dlstest::Wave once = sineWave(480); // 10 ms, not looped
    once.withSample = false;
    c.instruments = {sineInstrument()};
    c.waves = {once};
    writeCollection(c);
    Track t;
    // 40 notes share a pool of 4, one every 30 ticks or 1500 frames. If finished waves kept their
    // channels, the pool would be empty by the fifth note.
    for (int k = 0; k < 40; ++k)
        t.noteOn(uint32_t(k * 30), 0, 40 + k, 100); // never released: the wave's end ends them
    t.end(40 * 30);
    SONO::SoundI* s = open(smftest::write({t}, 480), nullptr, 4);
    ASSERT_NE(s, nullptr);
    ::testing::internal::CaptureStderr();
    // The song lasts 40 x 30 x 50 = 60000 frames, and the 2048 after it give the last voice time
    // to end before the pool is counted.
    const std::vector<float> out = render(s, 40 * 30 * 50 + 2048);
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.find("ran out"), std::string::npos);
    // The last note sounds.
    EXPECT_GT(rmsOf(out, 39 * 30 * 50 + 512, 39 * 30 * 50 + 900), 0.01);
    EXPECT_EQ(midi(s)->pool.used(), 0);
}

TEST_F(SonoMidi, MetaTextsBecomeTags)
{
    Track a, b;
    a.meta(0, 3, "Lead").meta(960, 1, "hello").noteOn(0 + 960, 0, 60, 100).end(1920);
    b.meta(0, 3, "Bass").meta(0, 2, "(c) nobody").noteOn(10, 4, 48, 100).end(100);
    SONO::SoundI* s = open(smftest::write({a, b}, 480));
    ASSERT_NE(s, nullptr);
    // A missing tag returns a visible text, so the comparison fails with a readable message and
    // the test goes on to the others.
    auto text = [&](const char* name) -> std::string {
        SONO::TagRecord tag{};
        if (s->getTag(name, 0, &tag) != SONO::RESULT_OK)
            return "<none>";
        return std::string(static_cast<const char*>(tag.data), tag.dataLength);
    };
    // Only the start of each tag is compared, so the checks do not depend on what follows the text
    // in its data.
    EXPECT_EQ(text("Track 0 Name").substr(0, 4), "Lead");
    EXPECT_EQ(text("Track 1 Name").substr(0, 4), "Bass");
    EXPECT_EQ(text("Text").substr(0, 5), "hello");
    EXPECT_EQ(text("Copyright").substr(0, 10), "(c) nobody");
    SONO::TagRecord tag{};
    ASSERT_EQ(s->getTag("Text (Time Ms)", 0, &tag), SONO::RESULT_OK);
    ASSERT_EQ(tag.dataLength, 4u);
    // The text sits at tick 960, two quarters at the default tempo, hence 1000 ms.
    EXPECT_EQ(*static_cast<const int*>(tag.data), 1000);
    ASSERT_EQ(s->getTag("Number of channels", 0, &tag), SONO::RESULT_OK);
    // The notes use MIDI channels 0 and 4, so two channels are in use although they are not
    // neighbours.
    EXPECT_EQ(*static_cast<const int*>(tag.data), 2);
}

TEST_F(SonoMidi, MusicChannelVolumesCountOnlyChannelsInUse)
{
    Track t;
    t.noteOn(0, 2, 60, 127).noteOn(0, 5, 67, 127).end(2000);
    SONO::SoundI* s = open(smftest::write({t}, 480));
    ASSERT_NE(s, nullptr);
    SONO::Codec* c = s->codec;
    int count = 0;
    ASSERT_EQ(c->getMusicNumChannels(&count), SONO::RESULT_OK);
    EXPECT_EQ(count, 2);
    // Indices here count the channels that have notes, in order: index 0 is MIDI channel 2 and
    // index 1 is channel 5.
    EXPECT_EQ(c->setMusicChannelVolume(1, 0.5f), SONO::RESULT_OK);
    EXPECT_EQ(midi(s)->midiChannels[5].userVolume, 0.5f);
    EXPECT_EQ(midi(s)->midiChannels[1].userVolume, 1.0f);
    float v = 0.0f;
    EXPECT_EQ(c->getMusicChannelVolume(1, &v), SONO::RESULT_OK);
    EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(c->setMusicChannelVolume(3, 0.25f), SONO::RESULT_OK); // past the channels in use: nothing
    for (const SONO::MidiChannel& ch : midi(s)->midiChannels)
        EXPECT_NE(ch.userVolume, 0.25f);
    struct Bad {
        int index;
        float volume;
    };
    // Indices must be within the 16 MIDI channels and volumes between 0 and 1. NaN is listed
    // because each ordered comparison with it is false, so a check for "below 0 or above 1" alone
    // would let it pass.
    for (const Bad& b : {Bad{16, 0.5f}, Bad{-1, 0.5f}, Bad{0, 1.5f}, Bad{0, -0.1f}, Bad{0, NAN}})
        EXPECT_EQ(c->setMusicChannelVolume(b.index, b.volume), SONO::ERR_INVALID_PARAM) << b.index << " " << b.volume;
    EXPECT_EQ(c->getMusicChannelVolume(16, &v), SONO::ERR_INVALID_PARAM);
    EXPECT_EQ(c->getMusicChannelVolume(0, nullptr), SONO::ERR_INVALID_PARAM);
    // The channel's volume scales its voices.
    render(s, 4096);
    float a = 0.0f, b = 0.0f;
    CodecMIDI* m = midi(s);
    channelOf(m, voiceOfKey(m, 60)).getVolume(&a);
    channelOf(m, voiceOfKey(m, 67)).getVolume(&b);
    // Both notes have the same velocity, so only the user volume separates them. It acts as a
    // plain factor, not as a square like controller 7.
    EXPECT_NEAR(b, a * 0.5f, 1e-6);
}

// ---- the collection ----

TEST_F(SonoMidi, CollectionFromWindirFoldersElse69)
{
    const std::string windir = folder + "/win";
    std::filesystem::create_directories(windir + "/system32/drivers/etc");
    const char* old = std::getenv("windir");
    // The text is copied before setenv, which may invalidate the pointer getenv returned. The end
    // of the test puts the old value back, because the environment belongs to the whole process.
    const std::string saved = old ? old : "";
    setenv("windir", windir.c_str(), 1);
    smftest::Track t;
    t.noteOn(0, 0, 60, 100).end(100);
    const smftest::Bytes file = smftest::write({t}, 480);
    dlstest::Collection c;
    c.instruments = {sineInstrument()};
    c.waves = {sineWave()};

    SONO::Result r = SONO::RESULT_OK;
    // A null name makes the codec look below windir. Nothing is there yet, so the open has to fail
    // with the plugin resource error.
    EXPECT_EQ(open(file, &r, 0, nullptr), nullptr);
    EXPECT_EQ(r, SONO::ERR_PLUGIN_RESOURCE);
    writeCollection(c, windir + "/system32/drivers/etc/gm.dls");
    SONO::SoundI* s = open(file, &r, 0, nullptr);
    EXPECT_EQ(r, SONO::RESULT_OK);
    EXPECT_EQ(SONO::midiCollectionUses((windir + "/system32/drivers/etc/gm.dls").c_str()), 1);
    // Both folders now hold a gm.dls, and the next open takes the one in drivers. The use count
    // under that path shows which file was picked.
    writeCollection(c, windir + "/system32/drivers/gm.dls");
    SONO::SoundI* s2 = open(file, &r, 0, nullptr);
    EXPECT_EQ(r, SONO::RESULT_OK);
    EXPECT_EQ(SONO::midiCollectionUses((windir + "/system32/drivers/gm.dls").c_str()), 1);
    if (s)
        close(s);
    if (s2)
        close(s2);
    // A named collection that does not exist.
    EXPECT_EQ(open(file, &r, 0, (folder + "/missing.dls").c_str()), nullptr);
    EXPECT_EQ(r, SONO::ERR_PLUGIN_RESOURCE);
    if (old)
        setenv("windir", saved.c_str(), 1);
    else
        unsetenv("windir");
}

TEST_F(SonoMidi, TwoSoundsShareOneCollectionReleasedAtTheLastClose)
{
    Track t;
    t.noteOn(0, 0, 60, 100).end(100);
    const smftest::Bytes file = smftest::write({t}, 480);
    SONO::SoundI* a = open(file);
    SONO::SoundI* b = open(file);
    ASSERT_TRUE(a && b);
    // The same pointer shows that the collection was loaded once and shared, not opened twice
    // under one name.
    EXPECT_EQ(midi(a)->dlsSound, midi(b)->dlsSound);
    EXPECT_EQ(SONO::midiCollectionUses(dlsPath.c_str()), 2);
    close(a);
    EXPECT_EQ(SONO::midiCollectionUses(dlsPath.c_str()), 1);
    render(b, 2048); // still plays from the shared waves
    close(b);
    EXPECT_EQ(SONO::midiCollectionUses(dlsPath.c_str()), 0);
}

TEST_F(SonoMidi, OnlyTheWavesNotesUseAreLoaded)
{
    dlstest::Collection c;
    dlstest::Instrument in = sineInstrument();
    // The keyboard is split at key 60: wave 0 below, wave 2 from there up. No region refers to
    // wave 1.
    dlstest::Region low, high;
    low.keyHigh = 59;
    low.wave = 0;
    high.keyLow = 60;
    high.wave = 2;
    in.regions = {low, high};
    c.instruments = {in};
    c.waves = {sineWave(), sineWave(), sineWave()};
    writeCollection(c);
    Track t;
    t.noteOn(0, 0, 72, 100).end(100);
    SONO::SoundI* s = open(smftest::write({t}, 480));
    ASSERT_NE(s, nullptr);
    SONO::SoundI* set = midi(s)->dlsSound;
    // The set keeps a slot for each wave in the file, so wave numbers still serve as indices.
    // Slots of waves the song does not need stay null.
    ASSERT_EQ(set->numSubsounds, 3);
    EXPECT_EQ(set->subsounds[0], nullptr);
    EXPECT_EQ(set->subsounds[1], nullptr);
    ASSERT_NE(set->subsounds[2], nullptr);
    EXPECT_EQ(set->subsounds[2]->length, 4800u);
}

// ---- seeking ----

TEST_F(SonoMidi, SeekToZeroReplaysAndForwardSeeksLandOnAnUpdate)
{
    Track t;
    // Pedal, bend and tempo leave state behind. A seek back to 0 that failed to reset one of them
    // would make the second rendering differ.
    t.controller(0, 0, 64, 127).bend(0, 0, 3000).noteOn(0, 0, 60, 100).tempo(300, 300000).noteOn(500, 1, 67, 90);
    t.noteOff(600, 0, 60).controller(600, 0, 64, 0).end(1500);
    SONO::SoundI* s = open(smftest::write({t}, 480));
    ASSERT_NE(s, nullptr);
    // Tick 300 is at frame 15000, and after it a tick is 30 frames. 40000 frames therefore reach
    // about tick 1133, past the last of these events and short of the end.
    const std::vector<float> first = render(s, 40000);
    ASSERT_EQ(s->codec->setPosition(0, 0, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    const std::vector<float> second = render(s, 40000);
    // The bytes are compared, so the replay has to be identical to the last bit and not merely
    // close.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
    CodecMIDI* m = midi(s);
    ASSERT_EQ(s->codec->setPosition(0, 0, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    ASSERT_EQ(s->codec->setPosition(0, 5000, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    // Frame 5000 lies inside the tenth update, so the position moves on to that update's end at 10
    // x 512.
    EXPECT_EQ(m->rendered, 5120u); // ten updates of 512
    EXPECT_EQ(m->samplesLeft, 0);
}

// ---- through the system ----

TEST_F(SonoMidi, PlaysAsAStreamThroughTheMixer)
{
    const smftest::Bytes file = oneNote(60, 127, {{7, 127}});
    SONO::CreateSoundInfo info;
    info.length = uint32_t(file.size());
    info.suggestedSoundType = kMidi;
    info.dlsName = dlsPath.c_str();
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(si->createStream(file.data(), 0x800 | 0x40, &info, &s), SONO::RESULT_OK);
    // This sound did not come from open(), so it is added here for TearDown to release.
    sounds.push_back(s);
    EXPECT_TRUE(s->isStream());
    uint32_t length = 0;
    ASSERT_EQ(s->getLength(&length, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    EXPECT_EQ(length, 1000u * 50u); // to the end of track at tick 1000, 50 samples a tick
    SONO::ChannelI* c = nullptr;
    ASSERT_EQ(si->playSound(-1, s, false, &c), SONO::RESULT_OK);
    std::vector<float> block(1024 * 2);
    double energy = 0.0;
    // 40 blocks of 1024 are 40960 frames, less than the 48000 of the note and the 50000 of the
    // song, so the channel must still be playing afterwards.
    for (int b = 0; b < 40; ++b) { // under a second
        ASSERT_EQ(si->mixFloat(block.data(), 1024), SONO::RESULT_OK);
        for (float v : block)
            energy += double(v) * v;
        ASSERT_EQ(sys->update(), SONO::RESULT_OK);
    }
    // The sum runs over 81920 values, so 100 corresponds to an RMS of about 0.035.
    EXPECT_GT(energy, 100.0);
    bool playing = false;
    ASSERT_EQ(c->isPlaying(&playing), SONO::RESULT_OK);
    EXPECT_TRUE(playing);
    EXPECT_GT(midi(s)->rendered, 20000u); // the stream read the codec
}

// ---- damaged files ----

TEST_F(SonoMidi, DamagedTracksEndWithoutHarm)
{
    struct Case {
        const char* what;
        smftest::Bytes track;
        bool endsAtOnce; // the damage is in the first event: the track ends there
    };
    const Case cases[] = {
        {"delta of 5 bytes", {0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100}, false},
        {"meta longer than its track", {0x00, 0xFF, 0x01, 0x7F, 'a', 'b'}, true},
        {"running status with no status", {0x00, 60, 100, 0x00, 0x90, 60, 100}, false},
        {"note cut by the end", {0x00, 0x90, 60}, true},
        {"delta cut by the end", {0x00, 0x90, 60, 100, 0x81}, true},
        {"sysex longer than its track", {0x00, 0xF0, 0x40, 1, 2}, true},
        {"system message", {0x00, 0xF3, 1, 0x00, 0x90, 60, 100}, true},
    };
    for (const Case& c : cases) {
        // The damaged bytes go into the first track and a sound note into the second, on its own
        // channel. Damage in one track must neither refuse the file nor stop the others.
        Track bad, good;
        bad.raw(c.track);
        good.noteOn(480, 3, 64, 100).end(960);
        SONO::Result r = SONO::RESULT_OK;
        SONO::SoundI* s = open(smftest::write({bad, good}, 480), &r);
        ASSERT_NE(s, nullptr) << c.what << " " << r;
        CodecMIDI* m = midi(s);
        const std::vector<float> out = render(s, 48000);
        // Whatever lengths the events claim, the read position must not pass the end of the
        // track's own chunk.
        EXPECT_LE(m->tracks[0].position, m->tracks[0].length) << c.what;
        if (c.endsAtOnce) {
            EXPECT_TRUE(m->tracks[0].finished) << c.what;
        }
        EXPECT_NE(onset(out), out.size() / 2) << c.what; // the good track still plays
        // One case holds a text event that claims 127 bytes and has two. A cut text must not turn
        // into a tag.
        SONO::TagRecord tag{};
        EXPECT_NE(s->getTag("Text", 0, &tag), SONO::RESULT_OK) << c.what;
        close(s);
    }
}

TEST_F(SonoMidi, TrackChunksBeyondTheHeaderCountAreIgnored)
{
    Track a, b;
    a.noteOn(0, 0, 60, 100).end(100);
    b.noteOn(0, 7, 60, 100).end(100);
    // The header announces one track while the file has two, along with a chunk of an unknown type
    // that must be skipped.
    SONO::SoundI* s = open(smftest::write({a, b}, 480, 1, 1, {smftest::Bytes{'J', 'U', 'N', 'K', 0, 0, 0, 2, 1, 2}}));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(midi(s)->trackCount, 1);
    int channels = 0;
    s->codec->getMusicNumChannels(&channels);
    // The surplus track plays on channel 7. A count of 2 would mean that it had been read after
    // all.
    EXPECT_EQ(channels, 1);
}

// A header may declare up to 65535 tracks; the song makes room only for the chunks its file can
// hold (8 bytes each at least), and plays the tracks that are there.
TEST_F(SonoMidi, TrackRoomIsBoundedByTheFileNotTheHeader)
{
    Track a, b;
    a.noteOn(0, 0, 60, 100).end(100);
    b.noteOn(0, 7, 60, 100).end(100);
    const smftest::Bytes bytes = smftest::write({a, b}, 480, 1, 65535);
    SONO::SoundI* s = open(bytes);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(midi(s)->trackCount, 2);
    // Each chunk needs at least its 8-byte header, so the file's size divided by 8 limits the
    // number of chunks. Room for all 65535 declared tracks would break this bound.
    EXPECT_LE(midi(s)->trackRoom, int(bytes.size() / 8) + 1);
    int channels = 0;
    s->codec->getMusicNumChannels(&channels);
    EXPECT_EQ(channels, 2);
}

TEST_F(SonoMidi, HeaderProblemsAreRefused)
{
    Track t;
    t.end(0);
    smftest::Bytes noDivision = smftest::write({t}, 0);
    // A set top bit in the division means SMPTE time instead of ticks per quarter, and the codec
    // refuses that form.
    smftest::Bytes smpte = smftest::write({t}, 0xE728);
    smftest::Bytes notMidi = noDivision;
    notMidi[0] = 'X';
    for (const smftest::Bytes& b : {noDivision, smpte, notMidi}) {
        SONO::Result r = SONO::RESULT_OK;
        EXPECT_EQ(open(b, &r), nullptr);
        EXPECT_EQ(r, SONO::ERR_FORMAT);
    }
    // A refused song must not keep a reference to the collection, or the set would stay loaded
    // with nobody left to release it.
    EXPECT_EQ(SONO::midiCollectionUses(dlsPath.c_str()), 0);
}

TEST_F(SonoMidi, RegionsWithoutAWaveStartNoVoice)
{
    dlstest::Collection c;
    dlstest::Instrument none = sineInstrument(0, 0), past = sineInstrument(0, 1), broken = sineInstrument(0, 2);
    // Two ways to have no wave: the all-ones index, and index 7 in a collection that holds a
    // single wave.
    none.regions[0].wave = 0xFFFFFFFFu;
    past.regions[0].wave = 7;
    broken.art = {{0, 0, 0x206, 0, 1000}};
    c.instruments = {none, past, broken};
    c.waves = {sineWave()};
    dlstest::Bytes bytes = dlstest::write(c);
    // The broken instrument's art1 declares 0x7FFFFFFF blocks.
    const uint8_t needle[] = {'a', 'r', 't', '1', 20, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0};
    // The pattern is the chunk's name, its size of 20, the 8-byte header size and a count of one.
    // The size is 8 for the header plus 12 for one connection block. The last four bytes matched
    // are the count to overwrite.
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(needle), std::end(needle));
    ASSERT_NE(at, bytes.end());
    // The count is stored with the low byte first, giving 0x7FFFFFFF. Times 12 bytes a block, that
    // no longer fits in 32 bits, so a size check in 32-bit arithmetic could be fooled by it.
    at[12] = 0xFF, at[13] = 0xFF, at[14] = 0xFF, at[15] = 0x7F;
    std::FILE* f = std::fopen(dlsPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    Track t;
    t.program(0, 0, 0).program(0, 1, 1).program(0, 2, 2);
    t.noteOn(0, 0, 60, 100).noteOn(0, 1, 60, 100).noteOn(0, 2, 60, 100).end(100);
    SONO::SoundI* s = open(smftest::write({t}, 480));
    ASSERT_NE(s, nullptr);
    CodecMIDI* m = midi(s);
    SONO::MidiNoteSource source;
    EXPECT_EQ(m->findRegion(0, 0, 60, &source), SONO::ERR_FILE_BAD);
    EXPECT_EQ(m->findRegion(0, 1, 60, &source), SONO::ERR_FILE_BAD);
    // Channel 9 asks for an instrument the collection does not have, and it gets the same error as
    // a region without a usable wave.
    EXPECT_EQ(m->findRegion(0, 9, 60, &source), SONO::ERR_FILE_BAD);
    ASSERT_EQ(m->findRegion(0, 2, 60, &source), SONO::RESULT_OK);
    EXPECT_EQ(source.articulation->count, 0u); // the oversized art1 was dropped
    m->update(true);
    // Only the third instrument's note starts. Losing its articulation does not cost it its wave.
    EXPECT_EQ(voicesInUse(m), 1);
}

TEST_F(SonoMidi, IntegerOutputIsTheFloatOutputConverted)
{
    const smftest::Bytes file = oneNote(60, 127, {{7, 127}});
    SONO::SoundI* f = open(file);
    SONO::SoundI* i = open(file, nullptr, 0, "", 2);
    ASSERT_TRUE(f && i);
    EXPECT_EQ(midi(i)->waveFormat.format, 2);
    // Two channels of 16 bits make 4 bytes a frame, so the 3000 frames read below are 12000 bytes.
    EXPECT_EQ(midi(i)->waveFormat.blockAlign, 4);
    const std::vector<float> floats = render(f, 3000);
    std::vector<int16_t> shorts(6000);
    uint32_t got = 0;
    ASSERT_EQ(i->codec->read(shorts.data(), 12000, &got), SONO::RESULT_OK);
    EXPECT_EQ(got, 12000u);
    // The tolerance of 1.5 steps leaves room for rounding or truncation in the conversion, while a
    // wrong scale or swapped channels would go far beyond it.
    for (size_t k = 0; k < shorts.size(); ++k)
        ASSERT_NEAR(shorts[k], floats[k] * 32767.0f, 1.5f) << k;
}

// ---- subsounds made on demand ----

TEST_F(SonoMidi, LoadSubSoundMakesOneSubsoundFromTheCodec)
{
    dlstest::Collection c;
    c.instruments = {sineInstrument()};
    dlstest::Wave looped = sineWave(400);
    // The loop covers frames 100 to 149 and differs from the wave's full length, so the checks
    // below can tell whether the file's loop was carried over.
    looped.sample.loopStart = 100;
    looped.sample.loopLength = 50;
    c.waves = {sineWave(), looped};
    writeCollection(c);
    SONO::SoundI* set = nullptr;
    ASSERT_EQ(si->createSoundInternal(dlsPath.c_str(), 0x8 | 0x40, nullptr, &set, nullptr, true), SONO::RESULT_OK);
    sounds.push_back(set);
    ASSERT_EQ(set->numSubsounds, 2);
    EXPECT_EQ(set->subsounds[0], nullptr);
    EXPECT_EQ(set->subsounds[1], nullptr);
    // Below the first index, exactly the number of subsounds, and far past it: the valid range
    // here is 0 to 1.
    for (int bad : {-1, 2, 100})
        EXPECT_EQ(set->loadSubSound(bad, 0x40), SONO::ERR_INVALID_PARAM) << bad;
    ASSERT_EQ(set->loadSubSound(1, 0x8 | 0x40), SONO::RESULT_OK);
    SONO::SoundI* sub = set->subsounds[1];
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(set->subsounds[0], nullptr);
    EXPECT_EQ(sub->length, 400u);
    EXPECT_TRUE(sub->mode & SONO::MODE_LOOP_NORMAL);
    EXPECT_EQ(sub->loopStart, 100u);
    EXPECT_EQ(sub->loopLength, 50u);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // 400 frames of 16 bits are 800 bytes. Locking from 0 should return them in one piece, which
    // the check on l1 confirms.
    ASSERT_EQ(sub->lock(0, 800, &p1, &p2, &l1, &l2), SONO::RESULT_OK);
    const dlstest::Bytes& want = looped.data;
    ASSERT_EQ(l1, 800u);
    // The frames just behind the loop end hold what interpolation reads there: not compared.
    EXPECT_EQ(std::memcmp(p1, want.data(), 300), 0);
    // The loop ends at frame 150, which is byte 300. The 20 bytes from there on, 10 frames, are
    // left out, and the comparison resumes at byte 320 up to the end.
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(p1) + 320, want.data() + 320, 480), 0);
    sub->unlock(p1, p2, l1, l2);
    EXPECT_EQ(set->loadSubSound(1, 0x40), SONO::RESULT_OK); // attached already: kept
    EXPECT_EQ(set->subsounds[1], sub);
    // A sound without subsounds has nothing to load.
    EXPECT_EQ(sub->loadSubSound(0, 0x40), SONO::ERR_INVALID_PARAM);
}

} // namespace
