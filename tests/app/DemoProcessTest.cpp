// The short demo run as CI runs it: scripts/demo.sh --short on this build's program, headless,
// its sound written through the non-real-time WAV writer. One run serves every check.
#include "DemoRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace demorun;

// Reports the run makes today, each with the reason it is expected. Anything else the error
// reporter or a sanitizer writes fails the run.
const char* const kExpectedReports[] = {
    // Headless, the window has no full-screen mode of the saved size.
    "No full screen mode of",
    // The content's shader programs name their HLSL file; the GL back end keeps its own GLSL.
    "You cannot set attributes of Vossik native shaders",
    // The start-up loading screen's own decals and shaders, made by the engine, not by content.
    "DECL:_temp/_loading_f",
    "Destroying SHDR:_temp/_loading_f",
    // Every slot is the AI's: the game says that no human controller is in.
    "no player controlers on the game",
    // The title's first load shows the loading screen in the frame it queues the list that names
    // its pictures and its word's font: they load on the main thread.
    "DECL:menus/loading copy",
    "DECL:menus/bar_back copy",
    "DECL:menus/bar_fill copy",
    "DECL:fonts/sans copy",
    // The program says it runs headless (demo.sh runs it without a display).
    "vossik: no display, running headless",
};

bool Expected(const std::string& line)
{
    for (const char* known : kExpectedReports)
        if (line.find(known) != std::string::npos)
            return true;
    return false;
}

class DemoRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new SCRATCH("short");
        s_wav = s_scratch->path + "/demo.wav";
        s_result = new DEMORESULT(RunDemo(*s_scratch, "--short --wav " + s_wav, 240));
    }
    static void TearDownTestSuite()
    {
        delete s_result;
        delete s_scratch;
    }
    static SCRATCH* s_scratch;
    static DEMORESULT* s_result;
    static std::string s_wav;
};
SCRATCH* DemoRun::s_scratch = nullptr;
DEMORESULT* DemoRun::s_result = nullptr;
std::string DemoRun::s_wav;

TEST_F(DemoRun, ReachesItsMilestonesInOrderAndExitsZero)
{
    const DEMORESULT& r = *s_result;
    EXPECT_EQ(r.code, 0) << r.out << Joined(r.errors);
    ASSERT_GE(r.milestones.size(), 4u) << r.out;
    // Front end, level and back: the road runs whatever the fighters do in the level.
    const std::vector<std::string> start = {"main menu", "loading", "playing"};
    EXPECT_EQ(std::vector<std::string>(r.milestones.begin(), r.milestones.begin() + 3), start) << r.out;
    EXPECT_EQ(r.milestones.back(), "main menu") << r.out;
    EXPECT_EQ(std::count(r.milestones.begin(), r.milestones.end(), "main menu"), 2) << r.out;
    EXPECT_EQ(std::count(r.milestones.begin(), r.milestones.end(), "playing"), 1) << r.out;
}

TEST_F(DemoRun, ReportsNothingButTheExpectedAndNoSanitizerFinding)
{
    std::vector<std::string> unexpected;
    for (const std::string& line : s_result->errors)
        if (!Expected(line))
            unexpected.push_back(line);
    EXPECT_TRUE(unexpected.empty()) << Joined(unexpected);
    for (const std::string& line : s_result->errors) {
        EXPECT_EQ(line.find("Sanitizer"), std::string::npos) << line;
        EXPECT_EQ(line.find("runtime error:"), std::string::npos) << line;
    }
}

TEST_F(DemoRun, WavIsNotSilent)
{
    // sox's "RMS amplitude" over the whole file, full scale 1. The music alone measures about
    // 0.04; 0.005 (about -46 dBFS) is well above the dither of a silent mix, which writes zeros.
    const testshell::SHELLRESULT stat = testshell::Run("sox '" + s_wav + "' -n stat 2>&1");
    ASSERT_EQ(stat.code, 0) << stat.out;
    const size_t at = stat.out.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << stat.out;
    double rms = -1.0;
    ASSERT_EQ(std::sscanf(stat.out.c_str() + at, "RMS amplitude: %lf", &rms), 1) << stat.out;
    EXPECT_GT(rms, 0.005) << stat.out;
    const testshell::SHELLRESULT info = testshell::Run("soxi -c '" + s_wav + "' 2>&1");
    EXPECT_EQ(info.out, "2\n"); // the mix is stereo
}

// No sample of the recording reaches full scale. Hits of one effect landing in one frame at one
// spot (several beams on one spirit, a bolt's end and the hit it dealt) started their sounds in
// step and clipped the mix in runs of up to a hundred frames; the loudest runs since peak near
// half of full scale.
TEST_F(DemoRun, TheRecordingNeverReachesFullScale)
{
    std::ifstream in(s_wav, std::ios::binary);
    const std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), 68u);
    const size_t samples = (wav.size() - 68) / 2;
    std::vector<int16_t> pcm(samples);
    std::memcpy(pcm.data(), wav.data() + 68, samples * 2);
    size_t full = 0, first = 0;
    int peak = 0;
    for (size_t i = 0; i < samples; ++i) {
        const int v = pcm[i];
        peak = std::max(peak, v < 0 ? -v : v);
        if (v >= 32767 || v <= -32768)
            first = full++ ? first : i;
    }
    EXPECT_EQ(full, 0u) << "the first at " << double(first / 2) / 48000 << " s";
    std::printf("recording peak %d of 32767\n", peak);
}

// The times the run logged for a line "NAME at SECONDS" (the kernel's real clock), in order.
std::vector<double> LoggedTimes(const std::string& out, const std::string& name)
{
    std::vector<double> times;
    for (const std::string& line : Lines(out)) {
        double t = 0;
        if (line.rfind(name + " at ", 0) == 0 && std::sscanf(line.c_str() + name.size() + 4, "%lf", &t) == 1)
            times.push_back(t);
    }
    return times;
}

// Mono, at a quarter of the rate: each four frames of the 16-bit interleaved samples summed.
std::vector<float> Quartered(const int16_t* samples, size_t frames, int channels)
{
    std::vector<float> out(frames / 4);
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t k = 0; k < 4 * size_t(channels); ++k)
            out[i] += float(samples[4 * i * size_t(channels) + k]);
    return out;
}

// The recording is the game's sound on the game's timeline: the chime the demo logs at a time of
// its clock plays at that time in the file, and the file ends where the run logs its quit. The
// chime starts on its logged time's sample; the search below may settle on a period of its tone
// (7.5 ms) later, as the theme starts with it, so it is held to 12 ms, under a block of mix. The
// chime played from where the writer had got to (a frame and a block early at most) and a music
// start wrote a block more, putting every later sound a block late: 24 to 29 ms early in all.
// Before that the writer made one block of 21.3 ms a frame, whatever the frame's time: 24.3 s of
// play gave 56.1 s and 72.4 s of audio on two runs.
TEST_F(DemoRun, TheRecordingRunsOnTheGamesClock)
{
    const std::vector<double> chimes = LoggedTimes(s_result->out, "chime"), quits = LoggedTimes(s_result->out, "quit");
    ASSERT_FALSE(chimes.empty()) << s_result->out;
    ASSERT_EQ(quits.size(), 1u) << s_result->out;
    // The recording: 16-bit stereo at 48 kHz behind the writer's 68-byte header.
    std::ifstream in(s_wav, std::ios::binary);
    const std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), 68u);
    const int rate = 48000, channels = 2;
    const size_t frames = (wav.size() - 68) / 4;
    EXPECT_NEAR(double(frames) / rate, quits[0], 0.25);
    const std::vector<float> heard = Quartered(reinterpret_cast<const int16_t*>(wav.data() + 68), frames, channels);

    // The chime as the game plays it (at the mix rate, mono), from the sample content.
    const std::string chimeRaw = s_scratch->path + "/chime.raw";
    const testshell::SHELLRESULT decode = testshell::Run("sox '" + std::string(VOSSIK_SOURCE_DIR) +
                                                         "/content/data/sound/fx/chime.wav' -r 48000 -c 1 -b 16 -e signed '" +
                                                         chimeRaw + "' 2>&1");
    ASSERT_EQ(decode.code, 0) << decode.out;
    std::ifstream rawIn(chimeRaw, std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(rawIn)), std::istreambuf_iterator<char>());
    const std::vector<float> chime = Quartered(reinterpret_cast<const int16_t*>(raw.data()), raw.size() / 2, 1);
    ASSERT_GT(chime.size(), 10000u);

    // Where the chime fits the recording best (normalised correlation), within half a second of the
    // first time logged: the 2D chime the demo plays when its level starts.
    const double t = chimes[0];
    const size_t from = size_t(std::max(0.0, t - 0.5) * rate / 4), to = size_t((t + 0.5) * rate / 4);
    ASSERT_LT(to + chime.size(), heard.size());
    double best = -1.0;
    size_t at = 0;
    for (size_t lag = from; lag < to; ++lag) {
        double dot = 0, energy = 0;
        for (size_t i = 0; i < chime.size(); ++i) {
            dot += double(heard[lag + i]) * chime[i];
            energy += double(heard[lag + i]) * heard[lag + i];
        }
        const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
        if (score > best)
            best = score, at = lag;
    }
    EXPECT_NEAR(double(at) * 4 / rate, t, 0.012) << "the chime logged at " << t << " s plays at " << double(at) * 4 / rate << " s";
}

// The AI players weaken the room's spirits with their beams and blasters, trap its boss, clear the room,
// and the room's script ends the level into the score screen, back to the main menu before the
// run's time limit.
TEST_F(DemoRun, PlaysTheShortLevelToItsEnd)
{
    const std::vector<std::string> road = {"main menu",   "loading", "playing", "spirit captured", "room 1 cleared",
                                           "level end",   "score",   "main menu"};
    EXPECT_TRUE(InOrder(s_result->milestones, road)) << s_result->out;
    EXPECT_EQ(std::count(s_result->milestones.begin(), s_result->milestones.end(), "leaving"), 0) << s_result->out;
}

// The spirits print "spirit snared" when a beam takes hold of them. The wisps take most damage
// from the default kind, so the AI players turn their beams on them, and a held wisp burns.
TEST_F(DemoRun, TheFightersBeamsTakeHoldOfSpiritsInPlay)
{
    const std::string& out = s_result->out;
    const size_t playing = out.find("playing\n");
    const size_t snared = out.find("spirit snared\n");
    const size_t cleared = out.find("room 1 cleared\n");
    ASSERT_NE(snared, std::string::npos) << out;
    EXPECT_LT(playing, snared) << out;
    EXPECT_LT(snared, cleared) << out;
}

} // namespace
