// System::update with N looping channels on 32 real voices, 10 % of the volumes changed
// per frame.
#include "audio/core/channels/ChannelI.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/OsMisc.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Measures the cost of one System::update under a clock the benchmark drives itself. nowMs hands
// gNow to the audio system, and each iteration changes some volumes, moves gNow on by 16 ms and
// updates, so the work doesn't depend on real time. gNow isn't reset, so a later run goes on from
// where the last one stopped.
uint32_t gNow = 0;
uint32_t nowMs() { return gNow; }

void BM_SystemUpdate(benchmark::State& state)
{
    int channels = int(state.range(0));
    SONO::osSetTimeSourceMs(nowMs);
    SONO::System* sys;
    SONO::System_Create(&sys);
    SONO::SystemI* si;
    SONO::SystemI::validate(sys, &si);
    si->setSoftwareChannels(32);
    sys->setOutput(2); // NoSound, paced by the test clock
    sys->init(channels, 0, nullptr);
    SONO::CreateSoundInfo info;
    info.length = 44100 * 2;
    info.numChannels = 1;
    info.format = 2;
    info.defaultFrequency = 44100;
    SONO::SoundI* sound;
    si->createSound(nullptr, 0x400 | 0x40 | 0x2, &info, &sound);
    std::vector<SONO::ChannelI*> playing;
    for (int i = 0; i < channels; ++i) {
        SONO::ChannelI* c;
        si->playSound(-1, sound, false, &c);
        playing.push_back(c);
    }
    std::mt19937 rng(3);
    for (auto _ : state) {
        // Integer division gives 6, 12 and 25 changes for 64, 128 and 256 channels; one channel
        // may be drawn twice in a frame.
        for (int i = 0; i < channels / 10; ++i)
            playing[rng() % playing.size()]->setVolume(float(rng() % 1000) / 1000.0f);
        gNow += 16;
        sys->update();
    }
    sys->release();
    SONO::osSetTimeSourceMs(nullptr);
}

} // namespace

BENCHMARK(BM_SystemUpdate)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);
