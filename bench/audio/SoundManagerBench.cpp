// The sound binding's frame: SOUNDSONOMANAGER::Update over 200 playing instances (100 looping
// positional, 100 looping 2D) on the no-sound output, beside System::update alone on the same
// channels. The difference is the binding's own share of a frame.
#include "SonoScene.h"
#include "audio/api/Sono.h"
#include "audio/sound/SoundEnvironment.h"
#include "audio/sound/SoundResource.h"
#include "audio/sound/SoundSonoManager.h"
#include "audio/sound/SoundSonoMaster.h"
#include "core/kernel/App.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;

namespace {

// Builds a small running game audio setup and times one frame of it, either through the sound
// manager or through the engine's own update. SOUNDFRAME writes a sound to a temporary folder,
// points the global shell at it, starts the engine and activates the instances; its destructor
// undoes this in a fixed order. FRAMEENVIRONMENT supplies constant time steps and a constant
// listener, so the frames do not differ in these. Each benchmark makes its own SOUNDFRAME outside
// the timed loop.
struct FRAMEENVIRONMENT : SOUNDENVIRONMENT {
    float RealStep() const override { return 1.0f / 60.0f; }
    float GameStep() const override { return 1.0f / 60.0f; }
    bool GamePaused() const override { return false; }
    bool GetListener(VECTOR3& position, VECTOR3& forward, VECTOR3& up) const override
    {
        position = VECTOR3(0, 0, 0);
        forward = VECTOR3(0, 0, 1);
        up = VECTOR3(0, 1, 0);
        return true;
    }
};

void ChooseNoSound(SONO::System* system) { system->setOutput(SONO::OUTPUT_NOSOUND); }

// A game folder with one looping sound, the audio engine started, 200 instances playing.
class SOUNDFRAME {
public:
    SOUNDFRAME()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        root = std::filesystem::temp_directory_path() / ("vossik_sound_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "game/data/sound");
        // A ramp of 100 samples from -15000 to 14700. The 44,100 samples hold exactly 441 ramps,
        // so the pattern carries on unbroken when the sound loops.
        const std::vector<uint8_t> wav =
            sonotest::pcm16Wav(1, 44100, 44100, [](uint32_t i, int) { return int16_t((i % 100) * 300 - 15000); });
        // The stream is a temporary, so the file is closed at the end of this statement, before
        // the engine starts.
        std::ofstream(root / "game/data/sound/hum.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        previousFolder = g_Shell.gameFolder;
        g_Shell.gameFolder = (root / "game").string() + "/";
        // Set before InitSONOSystem, so that the choice of output is in place when the engine
        // starts.
        SOUNDSONOMANAGER::s_startupHookForTest = &ChooseNoSound;
        started = SOUNDSONOMANAGER::InitSONOSystem();
        SOUNDENVIRONMENT::Set(&environment);
        manager = std::make_unique<SOUNDSONOMANAGER>();
        for (int positional = 0; positional < 2; ++positional) {
            auto t = std::make_unique<SOUNDSONOMASTER>(positional ? "near" : "flat", manager.get());
            t->SetFileName(LITESTRING("hum.wav"));
            t->SetLoop(true);
            t->SetPlayerDistVolume(positional != 0);
            t->SetMinPlayerDist(2.0f);
            t->SetMaxPlayerDist(50.0f);
            for (int i = 0; i < 100; ++i)
                if (auto* s = dynamic_cast<SOUNDSONORESOURCE*>(t->AcquireCopy())) {
                    // A 10 by 10 grid with the listener at one corner: i = 57 lands at (28, 0,
                    // 20), about 34 units away. The last instance, at (36, 0, 36), is about 51
                    // away, just past the maximum distance of 50.
                    s->SetPosition(VECTOR3(float(i % 10) * 4.0f, 0.0f, float(i / 10) * 4.0f));
                    s->SetActive(true);
                }
            templates.push_back(std::move(t));
        }
    }
    ~SOUNDFRAME()
    {
        // The masters were given a raw pointer to the manager, so they go first. Both are
        // destroyed by hand because members would otherwise outlive the engine's shutdown, which
        // is part of this body.
        templates.clear();
        manager.reset();
        SOUNDENVIRONMENT::Set(nullptr);
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        SOUNDSONOMANAGER::s_startupHookForTest = nullptr;
        g_Shell.gameFolder = previousFolder;
        std::error_code ec;
        // The error_code form reports a failure without throwing, as this runs in a destructor.
        std::filesystem::remove_all(root, ec);
    }

    std::filesystem::path root;
    std::string previousFolder;
    bool started = false;
    FRAMEENVIRONMENT environment;
    std::unique_ptr<SOUNDSONOMANAGER> manager;
    std::vector<std::unique_ptr<SOUNDSONOMASTER>> templates;
};

void BM_SoundManagerUpdate(benchmark::State& state)
{
    SOUNDFRAME frame;
    if (!frame.started) {
        state.SkipWithError("the audio engine did not start");
        return;
    }
    for (auto _ : state)
        frame.manager->Update();
    state.counters["active"] = double(frame.manager->activeCount);
}

void BM_SystemUpdateAlone(benchmark::State& state)
{
    SOUNDFRAME frame;
    SONO::System* system = SOUNDSONOMANAGER::GetSystem();
    if (!frame.started || !system) {
        state.SkipWithError("the audio engine did not start");
        return;
    }
    for (auto _ : state)
        system->update();
}

} // namespace

// At 1/60 s a step, 600 frames stand for ten seconds of play. Each repetition builds a fresh
// SOUNDFRAME.
BENCHMARK(BM_SoundManagerUpdate)->Iterations(600)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SystemUpdateAlone)->Iterations(600)->Repetitions(5)->Unit(benchmark::kMicrosecond);
