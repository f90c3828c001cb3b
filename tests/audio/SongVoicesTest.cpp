// A tracker song's voices beside the system's: the song runs its own channels on its own pool of
// software voices, from whichever thread reads the song (the stream thread for a streamed song),
// while the system's update sorts its channels into real and virtual voices and steals real ones
// for the more important. A song's channel that joined the system's lists was sorted and stolen by
// update on the main thread while the stream thread played on it, and stayed in the list after
// the song was freed: update then read a freed voice.
#include "ModuleWriter.h"
#include "SonoScene.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace SONO;

constexpr int kModSoundType = 12;

// Four channels that strike an unlooped sine on every row: each note ends some 60% into its row
// (600 frames at 8287 Hz of a row's 5292 frames at 44.1 kHz), so the song ends four voices and
// starts four in every row.
std::vector<uint8_t> strikingSong()
{
    modtest::Mod m;
    modtest::ModSample s;
    s.data = modtest::sine8(600, 20);
    m.samples.push_back(s);
    for (auto& row : m.pattern(0))
        for (auto& cell : row)
            cell = modtest::ModCell{428, 1, 0, 0};
    return m.bytes();
}

class SonoSongVoices : public ::testing::Test {
protected:
    // Three software voices: one for the song's stream, two for the three channels that loop
    // beside it, so one of them is always virtual and update looks for voices to steal.
    void start(int output, uint32_t flags)
    {
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        ASSERT_EQ(si->setOutput(output), RESULT_OK);
        ASSERT_EQ(si->setSoftwareChannels(3), RESULT_OK);
        ASSERT_EQ(sys->init(16, flags, nullptr), RESULT_OK);
        bytes = strikingSong();
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        info.suggestedSoundType = kModSoundType;
        ASSERT_EQ(si->createSound(bytes.data(), 0x800 | 0x40 | 0x80, &info, &song), RESULT_OK);
        ASSERT_TRUE(song->isStream());
        ASSERT_EQ(si->playSound(-1, song, false, &songChannel), RESULT_OK);
        ASSERT_FALSE(sonotest::isVirtual(songChannel));
        loop = sonotest::userSound(si, 44100, 0x2);
        ASSERT_NE(loop, nullptr);
        for (int i = 0; i < 3; ++i) {
            ChannelI* c = nullptr;
            ASSERT_EQ(si->playSound(-1, loop, false, &c), RESULT_OK);
            beside.push_back(c);
        }
        ASSERT_EQ(sys->update(), RESULT_OK);
    }

    void TearDown() override
    {
        if (song)
            song->release();
        if (loop)
            loop->release();
        if (sys) {
            EXPECT_EQ(sys->release(), RESULT_OK);
        }
    }

    MusicSong* songPlayer() const { return static_cast<MusicSong*>(song->codec->state.pluginData); }

    // Channels in the update's audibility list or the master sound group's list that are none of
    // the system's own.
    int strangers() const
    {
        auto own = [&](const void* c) {
            for (int i = 0; i < si->numChannels(); ++i)
                if (si->channel(i) == c)
                    return true;
            return false;
        };
        int n = 0;
        const LinkedListNode& sorted = si->audibilityList();
        for (const LinkedListNode* p = sorted.next; p != &sorted; p = p->next)
            n += own(p->data) ? 0 : 1;
        CriticalSectionLock lock(gGlobal->soundGroupLock);
        const LinkedListNode& grouped = si->masterSoundGroup()->channels;
        for (const LinkedListNode* p = grouped.next; p != &grouped; p = p->next)
            n += own(p->data) ? 0 : 1;
        return n;
    }

    int virtualBeside() const
    {
        int n = 0;
        for (ChannelI* c : beside)
            n += sonotest::isVirtual(c) ? 1 : 0;
        return n;
    }

    System* sys = nullptr;
    SystemI* si = nullptr;
    std::vector<uint8_t> bytes;
    SoundI* song = nullptr;
    SoundI* loop = nullptr;
    ChannelI* songChannel = nullptr;
    std::vector<ChannelI*> beside;
};

// Without a stream thread update reads the song itself, so the two meet in one thread: each
// update's sort finds only the system's channels, and every voice the song plays on is its own.
TEST_F(SonoSongVoices, UpdateSortsAndStealsOnlyTheSystemsChannels)
{
    start(OUTPUT_NOSOUND_NRT, INIT_NO_STREAM_THREAD);
    MusicSong* player = songPlayer();
    ASSERT_NE(player, nullptr);
    std::vector<float> block(1024 * 2);
    double energy = 0.0;
    int held = 0; // song channels seen holding a voice
    for (int b = 0; b < 200; ++b) {
        ASSERT_EQ(si->mixFloat(block.data(), 1024), RESULT_OK);
        for (float v : block)
            energy += double(v) * v;
        ASSERT_EQ(sys->update(), RESULT_OK);
        ASSERT_EQ(strangers(), 0) << "after update " << b;
        ASSERT_EQ(virtualBeside(), 1) << "after update " << b;
        for (int i = 0; i < player->numVoices; ++i) {
            const ChannelI& c = player->voices[i].channel;
            ASSERT_TRUE(!c.voices[0] || c.voices[0]->pool == &player->pool) << "voice " << i << " after update " << b;
            held += c.voices[0] ? 1 : 0;
        }
    }
    EXPECT_GT(held, 0);
    EXPECT_GT(energy, 1.0);
    EXPECT_GT(player->rendered, 150u * 1024u); // the stream kept reading the song
    bool playing = false;
    ASSERT_EQ(songChannel->isPlaying(&playing), RESULT_OK);
    EXPECT_TRUE(playing);
    EXPECT_FALSE(sonotest::isVirtual(songChannel));
}

// A real-time output: the stream thread reads the song (and so starts and ends its voices) while
// the main thread's update sorts; neither meets the other's channels (ThreadSanitizer watches).
TEST_F(SonoSongVoices, ASongOnTheStreamThreadMeetsNoSortOfTheUpdate)
{
    start(OUTPUT_NOSOUND, 0);
    // A second and a half of the song: some forty rows of four notes each.
    const uint32_t until = 44100 * 3 / 2;
    uint32_t position = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (position < until && std::chrono::steady_clock::now() < limit) {
        ASSERT_EQ(sys->update(), RESULT_OK);
        ASSERT_EQ(strangers(), 0) << "at " << position;
        ASSERT_EQ(songChannel->getPosition(&position, TIMEUNIT_PCM), RESULT_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(position, until) << "the song did not play on within 30 s";
    EXPECT_EQ(virtualBeside(), 1);
}

} // namespace
