// Spectrum and wave-data queries from other threads while the mixer writes the history, on
// two systems that share the one FFT: every answer is a whole run of the sine. The mixer
// writes just past the frames a query copies, so a copy outside the mixer lock rarely shows
// in the values; ThreadSanitizer reports it.
#include "SonoScene.h"

#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace SONO;
using namespace sonotest;

namespace {

constexpr double kHz = 1000.0;

struct Player {
    Scene scene;
    ChannelSoftware* voice = nullptr;
    void start()
    {
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr), RESULT_OK);
        ChannelI* c = scene.play(scene.sound(sineWav(1, 48000, 48000, kHz), 0x40 | 0x2));
        ASSERT_NE(c, nullptr);
        c->setFrequency(48000.0f);
        voice = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        ASSERT_NE(voice, nullptr);
        std::vector<float> v(16);
        ASSERT_EQ(voice->getWaveData(v.data(), 16, 0), RESULT_OK); // the history starts
        std::vector<float> block(1024 * 2);
        for (int b = 0; b < 3; ++b) // more than the 2048 frames a query reads
            ASSERT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
    }
};

// Largest gap to the sine recurrence x[n+1] = 2 cos(w) x[n] - x[n-1]; a copy taken while the
// mixer wrote part of it breaks the run where old and new frames meet.
float worstRecurrence(const std::vector<float>& x)
{
    const float k = float(2.0 * std::cos(2.0 * M_PI * kHz / 48000.0));
    float worst = 0.0f;
    for (size_t n = 1; n + 1 < x.size(); ++n)
        worst = std::max(worst, std::fabs(x[n + 1] - (k * x[n] - x[n - 1])));
    return worst;
}

TEST(SonoSpectrumThreads, QueriesBesideTheMixerOnTwoSystems)
{
    Player players[2];
    for (Player& p : players)
        ASSERT_NO_FATAL_FAILURE(p.start());
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, badSpectra{0}, answers{0};
    std::vector<std::thread> threads;
    for (Player& p : players) {
        threads.emplace_back([&p, &stop] {
            std::vector<float> block(1024 * 2);
            while (!stop.load())
                p.scene.si->output()->mix(block.data(), 1024); // sound ends at 48000 frames: loops (0x2)
        });
        threads.emplace_back([&p, &stop, &torn, &badSpectra, &answers] {
            std::vector<float> wave(2048), values(1024);
            while (!stop.load()) {
                if (p.voice->getWaveData(wave.data(), 2048, 0) != RESULT_OK ||
                    p.voice->getSpectrum(values.data(), 1024, 0, 3) != RESULT_OK) {
                    ++badSpectra;
                    continue;
                }
                ++answers;
                if (worstRecurrence(wave) > 1e-3f)
                    ++torn;
                for (float v : values)
                    if (!(v >= 0.0f && v <= 1.0f))
                        ++badSpectra;
            }
        });
    }
    // A while of queries beside the mixers, and on a loaded machine as long as it takes the
    // starved threads to answer a few (bounded in real time).
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answers.load() <= 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(answers.load(), 10);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(badSpectra.load(), 0);
}

} // namespace
