// The application thread drives channels, streams and sounds while the output mixes on a
// thread of its own (SDL's dummy driver, set by CTest) and the stream thread refills. A lock
// taken out of order shows as a hang; run under ThreadSanitizer, a missing lock shows as a race.
#include "SonoScene.h"

#include "audio/core/channels/ChannelStream.h"
#include "audio/core/sounds/Stream.h"
#include "audio/output/Output.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace SONO;
using namespace sonotest;

namespace {

// The project's 15-bit generator, one per test so runs repeat.
struct Draw {
    // Every call advances this, so one seed gives one fixed sequence of draws.
    uint32_t seed;
    uint32_t operator()(uint32_t n)
    {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. From seed 7 the
        // first step gives 4029102, whose upper half is 61, so draw(3) returns 1.
        seed = seed * 214013u + 2531011u;
        // The result lies in 0 to n - 1 and n must not be 0. Only 15 bits are kept, so no draw
        // exceeds 32767 however large n is.
        return ((seed >> 16) & 0x7FFF) % n;
    }
};

// Runs each body on a thread of its own; one that has not returned after `limit` is taken for
// a deadlock, reported, and ends the process (a hung thread cannot be joined).
void runOrReportHang(const char* what, std::vector<std::function<void()>> bodies,
                     std::chrono::seconds limit = std::chrono::seconds(180))
{
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    // Each thread refers to its body and the counter by reference. Both outlive the threads,
    // because this function returns only after joining them.
    for (auto& body : bodies)
        threads.emplace_back([&body, &done] {
            // A failed ASSERT inside a body returns from that body alone, so the counter still
            // rises and the failure is not mistaken for a hang.
            body();
            ++done;
        });
    // The steady clock keeps the deadline in place when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (done.load() != int(bodies.size()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The counter is read again here, so a body that ended just as the time ran out still counts
    // as finished.
    if (done.load() != int(bodies.size())) {
        std::fprintf(stderr, "%s: no progress after %lld s, the engine hangs\n", what, (long long)limit.count());
        std::fflush(stderr);
        // Returning instead would destroy joinable threads, which terminates the program. _Exit
        // also runs no static destructors, and these could wait for a lock that a hung thread
        // holds. It need not flush streams, hence the fflush before it.
        std::_Exit(1);
    }
    for (std::thread& t : threads)
        t.join();
}

// A system on SDL's output with small blocks, so its thread mixes often.
struct MixedScene : Scene {
    // Every setting is made before init, and the first failure is returned unchanged.
    Result startMixed(uint32_t flags, int channels = 32)
    {
        Result r = System_Create(&sys);
        if (r != RESULT_OK)
            return r;
        SystemI::validate(sys, &si);
        // The chain stops at the first call that fails and leaves its code in r. A block of 256
        // samples at 48000 Hz lasts about 5.3 ms.
        if ((r = sys->setOutput(OUTPUT_SDL2)) != RESULT_OK || (r = sys->setSoftwareFormat(48000, 2, 2, 0, 1)) != RESULT_OK ||
            (r = sys->setDSPBufferSize(256, 4)) != RESULT_OK || (r = si->setSoftwareChannels(32)) != RESULT_OK)
            return r;
        return sys->init(channels, flags, nullptr);
    }
    uint32_t mixes() const { return si->output()->mixTick.load(); }
    // Waits (bounded) until the output's thread has mixed at least one more block.
    bool mixerMoves()
    {
        const uint32_t before = mixes();
        // At 1 ms or more a try this waits at least 5 s, roughly a thousand blocks' time, before
        // it gives up. The test is for a different count, not a greater one, so a wrapped counter
        // still shows movement.
        for (int i = 0; i < 5000; ++i) {
            if (mixes() != before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// Random operations on four held channels and three sounds race with the output's thread. The
// mixing is checked during the runs as well as after them, so a stalled mixer is reported near the
// run that caused it.
TEST(SonoMixerThreads, PlayStopAndRetargetWhileTheOutputMixes)
{
    MixedScene s;
    ASSERT_EQ(s.startMixed(0), RESULT_OK);
    ASSERT_TRUE(s.mixerMoves()) << "the output's thread does not mix";
    SoundI* sounds[] = {s.sound(sineWav(1, 48000, 4800, 440.0)), s.sound(sineWav(2, 44100, 9000, 220.0)),
                        s.sound(sineWav(1, 22050, 30000, 330.0), 0x40 | 0x2)};
    for (SoundI* snd : sounds)
        ASSERT_NE(snd, nullptr);

    constexpr int kRuns = 20000;
    int reused = 0;
    const uint32_t mixesBefore = s.mixes();
    runOrReportHang("play, stop and re-target", {[&] {
                        Draw draw{7};
                        // The handles are kept from run to run, so many operations meet one whose
                        // voice has ended or been taken over.
                        Channel held[4];
                        for (int i = 0; i < kRuns; ++i) {
                            SoundI* snd = sounds[draw(3)];
                            Channel& ch = held[draw(4)];
                            switch (draw(6)) {
                            case 0: // a free (or the least important) channel
                                ASSERT_EQ(s.sys->playSound(-1, snd->handle(), false, &ch), RESULT_OK);
                                break;
                            case 1: { // a channel by index: whatever played there stops
                                // Indexes 0 to 31 match the 32 channels that startMixed opens by
                                // default.
                                ASSERT_EQ(s.sys->playSound(int(draw(32)), snd->handle(), false, &ch), RESULT_OK);
                                break;
                            }
                            case 2: { // the held channel again, in place
                                // playSound writes to ch, so the old handle has to be saved first
                                // to tell whether it was kept.
                                const uint32_t before = ch.handle;
                                ASSERT_EQ(s.sys->playSound(-2, snd->handle(), false, &ch), RESULT_OK);
                                bool playing = false;
                                if (before && ch.handle == before && ch.isPlaying(&playing) == RESULT_OK)
                                    ++reused;
                                break;
                            }
                            case 3: {
                                Result r = ch.stop();
                                // A held handle may be stale by now, so both errors for a lost
                                // voice are accepted here. The setters in the cases below ignore
                                // their results for the same reason.
                                ASSERT_TRUE(r == RESULT_OK || r == ERR_INVALID_HANDLE || r == ERR_CHANNEL_STOLEN) << r;
                                break;
                            }
                            case 4:
                                ch.setPaused(draw(2) != 0);
                                ch.setFrequency(float(11025 + draw(40000)));
                                break;
                            default:
                                ch.setVolume(float(draw(100)) / 100.0f);
                                // The loop end is at least 100 and at most 4099, which keeps it
                                // after the start and inside the shortest sound of 4800.
                                ch.setLoopPoints(0, 2, 100 + draw(4000), 2);
                                break;
                            }
                            if (i % 16 == 15) {
                                ASSERT_EQ(s.sys->update(), RESULT_OK);
                            }
                            if (i % 200 == 199) {
                                // Runs go by faster than blocks are mixed, so this wait also holds
                                // the loop back until the output has caught up by at least one
                                // block.
                                ASSERT_TRUE(s.mixerMoves()) << "the output stopped mixing at run " << i;
                            }
                        }
                        for (Channel& ch : held)
                            ch.stop();
                    }});
    // The 100 waits in the loop each saw a new block, so a full run brings at least 20000 / 200 =
    // 100 mixes. The unsigned difference stays right if the counter wraps.
    EXPECT_GE(s.mixes() - mixesBefore, uint32_t(kRuns / 200)) << "the runs did not overlap the mixing";
    // Without this the test could pass although no re-target ever kept its handle.
    EXPECT_GT(reused, 0) << "no run reused a held channel in place";
    for (SoundI* snd : sounds)
        EXPECT_EQ(snd->release(), RESULT_OK);
}

// Three streams over the same WAV data are driven through raw channel pointers while the mixer
// reads them and the stream thread refills them.
TEST(SonoMixerThreads, StreamsSeekLoopAndPauseWhileTheyPlay)
{
    MixedScene s;
    ASSERT_EQ(s.startMixed(0), RESULT_OK); // flags 0: the stream thread runs
    ASSERT_TRUE(s.si->streamThreadRunning());
    std::vector<uint8_t> wav = sineWav(1, 48000, 30000, 500.0);
    Stream* streams[3] = {};
    for (int i = 0; i < 3; ++i) {
        CreateSoundInfo info;
        // The stream is opened from memory, so the size in bytes must be given. The buffer
        // outlives the streams, which are released at the end of the test.
        info.length = uint32_t(wav.size());
        info.decodeBufferSize = 1024; // small: the stream thread refills all the time
        SoundI* snd = nullptr;
        ASSERT_EQ(s.si->createStream(wav.data(), 0x800 | (i == 1 ? 0x2 : 0), &info, &snd), RESULT_OK);
        streams[i] = static_cast<Stream*>(snd);
    }

    runOrReportHang("stream seeks, loops and pauses", {[&] {
                        Draw draw{11};
                        ChannelI* playing[3] = {};
                        for (int i = 0; i < 1500; ++i) {
                            const int k = int(draw(3));
                            Stream* st = streams[k];
                            ChannelI*& c = playing[k];
                            // A stream is started when it has no channel, and otherwise anew in
                            // one run of twenty. The pointer is cleared first so that the check
                            // below sees only what playSound wrote.
                            if (!c || draw(20) == 0) {
                                c = nullptr;
                                ASSERT_EQ(s.si->playSound(-1, st, false, &c), RESULT_OK);
                                ASSERT_NE(c, nullptr);
                            }
                            uint32_t at = 0;
                            switch (draw(6)) {
                            case 0:
                                c->setPosition(draw(29000), 2);
                                break;
                            case 1: {
                                const uint32_t start = draw(20000);
                                // The end is at least 1000 past the start and at most 19999 + 1000
                                // + 7999 = 28998, inside the 30000 of the stream.
                                c->setLoopPoints(start, 2, start + 1000 + draw(8000), 2);
                                break;
                            }
                            case 2:
                                c->setPaused(draw(2) != 0);
                                break;
                            case 3:
                                // The draw is converted to int before the subtraction, so the
                                // counts run from -1 to 2 and do not wrap.
                                c->setLoopCount(int(draw(4)) - 1);
                                c->setMode(draw(2) ? 2 : 1);
                                break;
                            case 4:
                                // This changes the loop of the stream itself, while case 1 changes
                                // that of its channel.
                                st->setLoopPoints(draw(1000), 2, 20000 + draw(9000), 2);
                                break;
                            default:
                                if (c->getPosition(&at, 2) == RESULT_OK) {
                                    EXPECT_LE(at, 30000u) << "a stream's position past its length";
                                }
                                break;
                            }
                            bool on = false;
                            // A pointer to a finished channel is dropped at once, so the next run
                            // that draws this stream plays it again.
                            if (c->isPlaying(&on) != RESULT_OK || !on)
                                c = nullptr; // ended or taken over
                            if (i % 8 == 7) {
                                ASSERT_EQ(s.sys->update(), RESULT_OK);
                                // The pauses stretch the 1500 runs over at least 187 ms, leaving
                                // the other two threads time to work between them.
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            }
                        }
                        for (ChannelI* c : playing)
                            if (c)
                                c->stop();
                    }});
    for (Stream* st : streams)
        EXPECT_EQ(st->release(), RESULT_OK);
}

// Each system's thread makes, plays and releases its own sounds through the call surface,
// whose handle check walks every system's list of sounds.
TEST(SonoMixerThreads, TwoSystemsOnTwoThreadsCheckSoundHandles)
{
    Scene a, b;
    ASSERT_EQ(a.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK);
    ASSERT_EQ(b.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK);
    // Builds one thread's body. The scene is captured by reference and must outlive the thread,
    // while the seed and the other system's handle are copied.
    auto body = [](Scene& s, uint32_t seed, Sound* other) {
        return [&s, seed, other] {
            Draw draw{seed};
            for (int i = 0; i < 600; ++i) {
                SoundI* snd = userSound(s.si, 1000 + draw(4000));
                ASSERT_NE(snd, nullptr);
                Channel ch;
                ASSERT_EQ(s.sys->playSound(-1, snd->handle(), false, &ch), RESULT_OK);
                uint32_t length = 0;
                ASSERT_EQ(snd->handle()->getLength(&length, 2), RESULT_OK);
                EXPECT_GE(length, 1000u);
                // The other system's long-lived sound is found in its list, never freed under us.
                ASSERT_EQ(other->getLength(&length, 2), RESULT_OK);
                EXPECT_EQ(length, 500u);
                if (i % 8 == 7) {
                    ASSERT_EQ(s.sys->update(), RESULT_OK);
                }
                ASSERT_EQ(snd->handle()->release(), RESULT_OK);
                EXPECT_EQ(ch.stop(), ERR_INVALID_HANDLE); // released with its sound
            }
        };
    };
    // Both sounds are made before either thread starts and released after both have been joined,
    // so their handles stay valid throughout.
    SoundI* keptA = userSound(a.si, 500);
    SoundI* keptB = userSound(b.si, 500);
    ASSERT_TRUE(keptA && keptB);
    // Each body gets the sound of the other system, so every run looks up a handle that is not in
    // its own list.
    runOrReportHang("two systems", {body(a, 3, keptB->handle()), body(b, 5, keptA->handle())});
    EXPECT_EQ(keptA->release(), RESULT_OK);
    EXPECT_EQ(keptB->release(), RESULT_OK);
}

} // namespace
