// The system's reverbs end to end: an instance's unit fed by a software channel's send,
// rendered through the non-real-time WAV writer, and zones blended into the ambient reverb.
#include "SonoScene.h"

#include "audio/api/Sono.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/ReverbI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/geometry/GeometryObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace SONO;

namespace {

constexpr int kFloatFormat = 5;
constexpr int kRate = 48000;
constexpr uint32_t kClickFrames = 240; // 5 ms

// Channel 0 of the float WAV the writer left.
std::vector<float> leftChannel(const std::string& path)
{
    std::vector<uint8_t> d = sonotest::readAll(path);
    std::vector<float> out;
    for (size_t at = 12; at + 8 <= d.size();) {
        uint32_t size = uint32_t(d[at + 4]) | uint32_t(d[at + 5]) << 8 | uint32_t(d[at + 6]) << 16 | uint32_t(d[at + 7]) << 24;
        if (std::memcmp(&d[at], "data", 4) == 0) {
            for (size_t i = at + 8; i + 8 <= at + 8 + size && i + 8 <= d.size(); i += 8) {
                float v;
                std::memcpy(&v, &d[i], 4);
                out.push_back(v);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// Decay time from the backward-integrated energy, a line fitted from -5 to -35 dB.
double decayTime(const std::vector<float>& h, size_t from)
{
    std::vector<double> energy(h.size() - from);
    double sum = 0;
    for (size_t i = h.size(); i-- > from;) {
        sum += double(h[i]) * h[i];
        energy[i - from] = sum;
    }
    double n = 0, st = 0, sd = 0, stt = 0, std_ = 0;
    for (size_t i = 0; i < energy.size(); ++i) {
        double level = 10 * std::log10(energy[i] / energy[0] + 1e-300);
        if (level > -5 || level < -35)
            continue;
        double t = double(i) / kRate;
        n += 1;
        st += t;
        sd += level;
        stt += t * t;
        std_ += t * level;
    }
    double slope = (n * std_ - st * sd) / (n * stt - st * st);
    return -60.0 / slope;
}

double energy(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to && i < v.size(); ++i)
        sum += double(v[i]) * v[i];
    return sum;
}

ReverbProperties room(int instance, int environment, float decay)
{
    ReverbProperties p = ReverbProperties::off();
    p.instance = instance;
    p.environment = environment;
    p.room = 0;
    p.roomHF = 0;
    p.reverb = 0;
    p.reflections = -10000;
    p.decayTime = decay;
    p.decayHFRatio = 1.0f;
    p.diffusion = 100;
    p.density = 100;
    return p;
}

struct Render {
    std::vector<float> left;
    int inputsWhilePlaying = 0, inputsAfterStop = 0;
};

// Plays the click on a 2D channel into instance 0 for `seconds`, then stops the channel.
Render renderClick(const char* name, float seconds, int channelRoom, bool withUnitChecks)
{
    std::string path = sonotest::tempPath(name);
    sonotest::Scene scene;
    EXPECT_EQ(scene.start(OUTPUT_WAVWRITER_NRT, kFloatFormat, const_cast<char*>(path.c_str())), RESULT_OK);
    Render out;
    if (!scene.si)
        return out;
    SystemI* si = scene.si;
    ReverbProperties quiet = room(1, -1, 1.0f);
    EXPECT_EQ(si->setReverbProperties(&quiet), RESULT_OK);
    EXPECT_EQ(si->globalReverb().unit(1), nullptr) << "environment -1, not forced: no unit";
    ReverbProperties hall = room(0, 0, 1.0f);
    EXPECT_EQ(si->setReverbProperties(&hall), RESULT_OK);
    DSPI* unit = si->globalReverb().unit(0);
    EXPECT_NE(unit, nullptr);
    if (!unit)
        return out;
    si->flushDSPConnectionRequests(true);
    if (withUnitChecks) {
        EXPECT_TRUE(si->channelGroupTarget()->hasInput(unit));
    }
    SoundI* click = scene.sound(sonotest::pcm16Wav(1, kRate, kClickFrames, [](uint32_t, int) { return int16_t(16384); }));
    ChannelI* channel = scene.play(click);
    EXPECT_NE(channel, nullptr);
    if (!channel)
        return out;
    ReverbChannelRecord record = ReverbChannelRecord::defaults(0);
    record.room = channelRoom;
    EXPECT_EQ(channel->setReverbProperties(&record), RESULT_OK);
    const int blocks = int(seconds * kRate / 1024);
    for (int b = 0; b < blocks; ++b)
        EXPECT_EQ(scene.sys->update(), RESULT_OK);
    if (withUnitChecks) { // a looping channel's send, then its stop
        const int before = unit->numInputs();
        ChannelI* loop = scene.play(scene.sound(sonotest::sineWav(1, kRate, 4800, 300.0), 0x40 | MODE_LOOP_NORMAL));
        EXPECT_NE(loop, nullptr);
        si->flushDSPConnectionRequests(true);
        out.inputsWhilePlaying = unit->numInputs();
        EXPECT_EQ(out.inputsWhilePlaying, before + 1);
        if (loop) {
            EXPECT_EQ(loop->stop(), RESULT_OK);
        }
        si->flushDSPConnectionRequests(true);
        out.inputsAfterStop = unit->numInputs();
    }
    scene.release();
    out.left = leftChannel(path);
    std::remove(path.c_str());
    return out;
}

} // namespace

TEST(ReverbSystem, ChannelSendFeedsTheInstance)
{
    Render full = renderClick("reverb_send.wav", 2.5f, 0, true);
    ASSERT_GT(full.left.size(), size_t(2 * kRate));
    size_t onset = 0; // the output starts a few blocks after the first update
    while (onset < full.left.size() && std::fabs(full.left[onset]) < 0.01f)
        ++onset;
    ASSERT_LT(onset, size_t(kRate / 4));
    float peak = 0;
    for (size_t f = onset; f < onset + kClickFrames; ++f)
        peak = std::max(peak, std::fabs(full.left[f]));
    // Half scale at the centre pan, but the channel's level ramps in over the first block.
    EXPECT_GT(peak, 0.02f) << "the click itself";
    const double late = std::sqrt(energy(full.left, onset + kRate * 3 / 2, onset + kRate * 2) / (kRate / 2));
    EXPECT_GT(20 * std::log10(peak / late), 40.0) << "the tail has died away by 1.5 s";
    const double measured = decayTime(full.left, onset + kClickFrames);
    EXPECT_NEAR(measured, 1.0, 0.15) << "decay time of the tail";
    EXPECT_EQ(full.inputsAfterStop, full.inputsWhilePlaying - 1) << "stopping removes the send";

    Render muted = renderClick("reverb_send_muted.wav", 1.0f, -10000, false);
    ASSERT_GT(muted.left.size(), size_t(kRate / 2));
    const size_t tail = onset + kClickFrames + kRate / 20;
    double ratio = energy(muted.left, tail, kRate) / energy(full.left, tail, kRate);
    EXPECT_LT(10 * std::log10(ratio), -90.0) << "the channel's room -10000 leaves next to no tail";
}

TEST(ReverbSystem, ZonesBlendIntoTheAmbientReverb)
{
    sonotest::Scene scene;
    ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, kFloatFormat, nullptr), RESULT_OK);
    SystemI* si = scene.si;
    ReverbProperties ambient = room(0, 0, 1.5f);
    ASSERT_EQ(si->setReverbAmbientProperties(&ambient), RESULT_OK);
    ReverbI zones[2];
    const int rooms[2] = {-1000, -3000};
    const float at[2][3] = {{1, 0, 0}, {0, 0, -2}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(zones[i].init(si, true, 2), RESULT_OK);
        zones[i].set3DAttributes(at[i], 10, 20); // the listener, at the origin, inside both
        ReverbProperties p = room(0, 0, 1.0f);
        p.room = rooms[i];
        ASSERT_EQ(zones[i].setProperties(p), RESULT_OK);
    }
    ASSERT_EQ(scene.sys->update(), RESULT_OK);
    ReverbProperties blended{};
    ASSERT_EQ(si->ambientReverb().getProperties(&blended), RESULT_OK);
    EXPECT_EQ(blended.room, -1336);
    EXPECT_NE(si->ambientReverb().unit(0), nullptr);

    const float far[3] = {100, 0, 0}; // out of both: the ambient record alone
    zones[0].set3DAttributes(far, 10, 20);
    zones[1].set3DAttributes(far, 10, 20);
    ASSERT_EQ(scene.sys->update(), RESULT_OK);
    ASSERT_EQ(si->ambientReverb().getProperties(&blended), RESULT_OK);
    EXPECT_EQ(blended.room, 0);
    EXPECT_NEAR(blended.decayTime, 1.5f, 1e-5f);
    scene.release();
}

// A 3D channel feeds a reverb zone as far as it is inside it (full within the zone's minimum
// distance, fading to nothing at its maximum) and as far as walls between it and the zone let
// its sound through; a 2D channel feeds no zone.
TEST(ReverbSystem, ZoneSendFollowsTheChannelsPresenceAndWalls)
{
    sonotest::Scene scene;
    ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, kFloatFormat, nullptr), RESULT_OK);
    SystemI* si = scene.si;
    ReverbI zone; // a zone with a unit of its own
    ASSERT_EQ(zone.init(si, true, 1), RESULT_OK);
    const float centre[3] = {0, 0, 20};
    zone.set3DAttributes(centre, 10, 20);
    ASSERT_EQ(si->makeReverbUnit(zone, 0, true), RESULT_OK);
    SoundI* sound = sonotest::userSound(si, 48000, MODE_3D | MODE_LOOP_NORMAL);
    ChannelI* c = scene.play(sound);
    ASSERT_NE(c, nullptr);
    auto sent = [&](ChannelI* ch, float* presence) {
        ReverbChannelRecord record{};
        EXPECT_EQ(zone.getChanProperties(0, ch->index, &record), RESULT_OK);
        EXPECT_NE(record.connection, nullptr);
        *presence = record.level;
        return record.connection ? record.connection->volume : -1.0f;
    };
    struct Case {
        const char* where;
        float at[3];
        float presence;
    };
    const Case cases[] = {
        {"inside", {0, 0, 25}, 1.0f},
        {"half way out", {0, 0, 35}, std::pow(10.0f, -1.5f)},
        {"outside", {0, 0, 45}, 0.0f},
        {"inside again", {3, 0, 18}, 1.0f},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(c->set3DAttributes(k.at, nullptr), RESULT_OK);
        ASSERT_EQ(scene.sys->update(), RESULT_OK);
        float presence = -1;
        const float volume = sent(c, &presence);
        EXPECT_NEAR(presence, k.presence, 1e-5f) << k.where;
        // The send: the room (0 mB: 1) times the presence and the channel's distance volume.
        EXPECT_NEAR(volume, k.presence * c->distanceVolume, 1e-5f) << k.where;
    }

    // A wall between the channel and the zone that lets half its reverb through.
    GeometryObject* wall = nullptr;
    ASSERT_EQ(si->createGeometry(1, 4, &wall), RESULT_OK);
    const float square[12] = {-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0};
    ASSERT_EQ(wall->addPolygon(0.0f, 0.5f, true, 4, square, nullptr), RESULT_OK);
    const float plane[3] = {0, 0, 22};
    ASSERT_EQ(wall->setPosition(plane), RESULT_OK);
    const float behind[3] = {0, 0, 25};
    ASSERT_EQ(c->set3DAttributes(behind, nullptr), RESULT_OK);
    ASSERT_EQ(scene.sys->update(), RESULT_OK);
    float presence = -1;
    // The wall also stands between the channel and the listener: the channel's own reverb
    // occlusion (which moves toward 0.5 with the time mixed) scales every send besides.
    EXPECT_NEAR(sent(c, &presence), 0.5f * (1.0f - c->reverbOcclusion) * c->distanceVolume, 1e-5f);
    EXPECT_NEAR(presence, 0.5f, 1e-5f) << "behind the wall";
    ASSERT_EQ(c->setMode(MODE_IGNORE_GEOMETRY), RESULT_OK);
    ASSERT_EQ(scene.sys->update(), RESULT_OK);
    sent(c, &presence);
    EXPECT_NEAR(presence, 1.0f, 1e-5f) << "a channel that ignores geometry";

    // With the listener in the zone, a channel outside it feeds it all the same: what the listener
    // hears of the zone is its floor.
    const float outside[3] = {0, 0, 45};
    ASSERT_EQ(c->set3DAttributes(outside, nullptr), RESULT_OK);
    const Vector3 inZone{0, 0, 18};
    ASSERT_EQ(si->set3DListenerAttributes(0, &inZone, nullptr, nullptr, nullptr), RESULT_OK);
    ASSERT_EQ(scene.sys->update(), RESULT_OK);
    EXPECT_NEAR(zone.baseLevel(), 1.0f, 1e-6f);
    EXPECT_NEAR(sent(c, &presence), (1.0f - c->reverbOcclusion) * c->distanceVolume, 1e-5f);
    EXPECT_EQ(presence, 0.0f) << "the channel itself is outside";

    // A 2D channel sends nothing to the zone.
    SoundI* flat = sonotest::userSound(si, 48000, MODE_2D | MODE_LOOP_NORMAL);
    ChannelI* c2 = scene.play(flat);
    ASSERT_NE(c2, nullptr);
    ASSERT_EQ(scene.sys->update(), RESULT_OK);
    EXPECT_EQ(sent(c2, &presence), 0.0f);
    scene.release();
}
