// Sound templates open their sounds on the registry's loader threads while the sound manager
// runs its frame (and so the audio engine's update) on the main thread.
#include "../Resources/FileTestUtil.h"
#include "SonoScene.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "audio/sound/SoundSonoManager.h"
#include "audio/sound/SoundSonoMaster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace vossik;

namespace {

class SoundLoaderThreads : public GAMEFOLDERTEST {
protected:
    // The base fixture comes first, since the test later writes its WAV files through it. The
    // sound system must be up before a registry gets a sound manager, so a failed start ends the
    // set-up here.
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem());
        savedCount = BGLOADERS::DefaultEnvironment().processorCount;
        // A fixed answer of three processors replaces the machine's own, and it must be in place
        // before the test builds its registry, whose loader thread count is asserted to be above
        // zero.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 3; };
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. The registry is a local of the test body, so it is
        // already destroyed when the sound system shuts down here.
        BGLOADERS::DefaultEnvironment().processorCount = savedCount;
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        GAMEFOLDERTEST::TearDown();
    }
    std::function<int()> savedCount;
};

TEST_F(SoundLoaderThreads, FirstCopiesOpenOnLoaderThreadsAndTheLastGivenBackReleases)
{
    constexpr int kSounds = 12;
    for (int i = 0; i < kSounds; ++i) {
        // 2205 frames at 22050 Hz last 100 ms, so sound i lasts 100 * (i + 1) ms: s0 is 100 ms
        // long and s11 is 1200 ms. The different lengths show later that a template got its own
        // file and not a neighbour's.
        const std::vector<uint8_t> wav = sonotest::pcm16Wav(1, 22050, 2205u * uint32_t(i + 1),
                                                             [](uint32_t f, int) { return int16_t(f * 7); });
        Write("data/sound/s" + std::to_string(i) + ".wav", std::string(wav.begin(), wav.end()));
    }
    RESOURCES registry;
    ASSERT_GT(registry.Loaders().ThreadCount(), 0);
    auto* manager = new SOUNDSONOMANAGER();
    ASSERT_TRUE(registry.AddManager(manager, "SOUND", 0x02));
    std::vector<SOUNDSONOMASTER*> templates;
    for (int i = 0; i < kSounds; ++i) {
        auto* t = static_cast<SOUNDSONOMASTER*>(manager->CreateAndAddMaster(("s" + std::to_string(i)).c_str()));
        t->SetFileName(LITESTRING(("s" + std::to_string(i) + ".wav").c_str()));
        t->Precache(); // the first copy queues the opening without waiting for it
        templates.push_back(t);
    }
    // Bounded so that a stuck loader can't hang the test: 20000 rounds of at least 200
    // microseconds give it four seconds or more. Running out is no failure here; the null check on
    // the sound below catches it.
    for (int frame = 0; frame < 20000; ++frame) {
        bool all = true;
        // Both conditions are needed: the state must say loaded, and the queued loading item must
        // be gone from the template too.
        for (SOUNDSONOMASTER* t : templates)
            all = all && t->loadState.load() == kMasterLoaded && !t->LoadingItem();
        if (all)
            break;
        registry.Update(); // the sound manager's frame runs the engine's update meanwhile
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int i = 0; i < kSounds; ++i) {
        SCOPED_TRACE(i);
        SOUNDSONOMASTER* t = templates[size_t(i)];
        ASSERT_NE(t->GetSound(), nullptr);
        EXPECT_EQ(t->GetLength(), uint32_t(100 * (i + 1)));
    }
    for (SOUNDSONOMASTER* t : templates) {
        // Precache made the one copy of this template, so giving it back leaves no user and the
        // sound must be released at once.
        t->DestroyCopies(false);
        EXPECT_EQ(t->GetSound(), nullptr);
    }
}

} // namespace
