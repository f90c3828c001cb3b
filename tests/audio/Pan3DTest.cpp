// Speaker matrices, the distance/cone/doppler factors and 3D panning of software voices.
// Expected values follow the OpenAL 1.1 distance, cone and doppler formulas.
#include "SonoScene.h"

#include "audio/core/system/PluginFactory.h"
#include "audio/core/channels/SpeakerLevels.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPI.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace SONO;
using namespace sonotest;

namespace {

TEST(SonoSpeakerLevels, StereoMatricesAndRefusals)
{
    float m[8 * 16];
    int count = -1;
    const float frontOnly[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(calculateSpeakerLevels(frontOnly, 2, 2, LAYOUT_NORMAL, m, &count), RESULT_OK);
    ASSERT_EQ(count, 2);
    EXPECT_FLOAT_EQ(m[0], 1.0f); // row 0: L <- (L, R)
    EXPECT_FLOAT_EQ(m[1], 0.0f);
    EXPECT_FLOAT_EQ(m[2], 0.0f); // row 1: R <- (L, R)
    EXPECT_FLOAT_EQ(m[3], 1.0f);

    const float all[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(calculateSpeakerLevels(all, 2, 2, LAYOUT_NORMAL, m, &count), RESULT_OK);
    EXPECT_FLOAT_EQ(m[0], std::sqrt(1.75f));
    EXPECT_FLOAT_EQ(m[3], std::sqrt(1.75f));
    EXPECT_FLOAT_EQ(m[1], 0.0f);

    // Mode 1000 takes the levels as they are: a mono source at (0.5, 0.5) stays 0.5.
    const float half[8] = {0.5f, 0.5f, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(calculateSpeakerLevels(half, 1000, 1, LAYOUT_NORMAL, m, &count), RESULT_OK);
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[1], 0.5f);

    for (int layout : {LAYOUT_NORMAL, LAYOUT_ALT_SIX}) {
        count = -1;
        m[0] = 42.0f;
        ASSERT_EQ(calculateSpeakerLevels(all, 2, 3, layout, m, &count), RESULT_OK);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(m[0], 42.0f); // nothing written
    }
    for (int mode : {0, 8, 9}) {
        calculateSpeakerLevels(all, mode, 2, LAYOUT_NORMAL, m, &count);
        EXPECT_EQ(count, 0) << mode;
    }
    calculateSpeakerLevels(all, 1, 9, LAYOUT_NORMAL, m, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(calculateSpeakerLevels(all, 2, 2, LAYOUT_NORMAL, nullptr, &count), ERR_INVALID_PARAM);
}

TEST(SonoSpeakerLevels, LayoutsMoveCells)
{
    const float s[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    float normal[8 * 16], alt[8 * 16];
    int n1 = 0, n2 = 0;
    ASSERT_EQ(calculateSpeakerLevels(s, 5, 6, LAYOUT_NORMAL, normal, &n1), RESULT_OK);
    ASSERT_EQ(calculateSpeakerLevels(s, 5, 6, LAYOUT_ALT_SIX, alt, &n2), RESULT_OK);
    ASSERT_EQ(n1, 6);
    ASSERT_EQ(n2, 6);
    // Inputs FL, C, FR, BL, BR, LFE: input 1 (C) carries what input 2 carries in the normal order.
    const int moved[6] = {0, 2, 1, 5, 3, 4};
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(alt[r * 6 + moved[i]], normal[r * 6 + i]) << r << " " << i;
    EXPECT_FLOAT_EQ(normal[2 * 6 + 2], 0.3f); // C <- C

    // All stereo: even inputs on the left at FL, odd ones on the right at FR.
    float st[8 * 16];
    ASSERT_EQ(calculateSpeakerLevels(s, 5, 4, LAYOUT_ALL_STEREO, st, &n1), RESULT_OK);
    EXPECT_FLOAT_EQ(st[0 * 4 + 2], 0.1f);
    EXPECT_FLOAT_EQ(st[1 * 4 + 3], 0.2f);
    EXPECT_FLOAT_EQ(st[1 * 4 + 2], 0.0f);
    // All mono in 5.1: the centre level on the centre row.
    ASSERT_EQ(calculateSpeakerLevels(s, 5, 2, LAYOUT_ALL_MONO, st, &n1), RESULT_OK);
    EXPECT_FLOAT_EQ(st[2 * 2 + 1], 0.3f);
    EXPECT_FLOAT_EQ(st[0], 0.0f);
}

class Sono3D : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr, flags), RESULT_OK); }
    // A playing 3D mono sound at a position, listener at the origin facing +z.
    ChannelI* play3D(const float pos[3], uint32_t extraMode = 0, int channels = 1)
    {
        SoundI* s = scene.sound(sineWav(channels, 48000, 4800, 440.0), 0x40 | 0x10 | extraMode);
        ChannelI* c = scene.play(s);
        EXPECT_NE(c, nullptr);
        if (c) {
            c->set3DAttributes(pos, nullptr);
            voice(c)->mode |= extraMode;
        }
        return c;
    }
    ChannelSoftware* voice(ChannelI* c) { return dynamic_cast<ChannelSoftware*>(c->voices[0]); }
    void listener(const Vector3& pos, const Vector3& vel, const Vector3& forward = {0, 0, 1})
    {
        Vector3 up{0, 1, 0};
        ASSERT_EQ(scene.si->set3DListenerAttributes(0, &pos, &vel, &forward, &up), RESULT_OK);
    }
    float distanceVolume(ChannelI* c, float dist)
    {
        const float p[3] = {0, 0, dist};
        c->set3DAttributes(p, nullptr);
        EXPECT_EQ(c->calculate3D(), RESULT_OK);
        return c->distanceVolume;
    }
    uint32_t flags = 0;
    Scene scene;
};

TEST_F(Sono3D, InverseAndLinearRolloff)
{
    const float origin[3] = {0, 0, 1};
    ChannelI* c = play3D(origin);
    ASSERT_NE(c, nullptr);
    c->minDistance = 1;
    c->maxDistance = 100;
    struct Case {
        float rolloff, dist, expected;
    } cases[] = {
        {1, 10, 0.1f}, {1, 0.5f, 1.0f}, {1, 1000, 0.01f}, {2, 10, 1.0f / 19.0f}, {0.5f, 10, 1.0f / 5.5f}, {1, 0, 1.0f},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(scene.si->set3DSettings(1, 1, k.rolloff), RESULT_OK);
        EXPECT_NEAR(distanceVolume(c, k.dist), k.expected, 1e-6) << k.rolloff << " at " << k.dist;
    }

    ASSERT_EQ(scene.si->set3DSettings(1, 1, 1), RESULT_OK);
    c->voices[0]->mode |= Channel3D::MODE_LINEAR_ROLLOFF;
    c->minDistance = 10;
    c->maxDistance = 110;
    EXPECT_NEAR(distanceVolume(c, 35), 0.75f, 1e-6);
    EXPECT_NEAR(distanceVolume(c, 5), 1.0f, 1e-6);
    EXPECT_NEAR(distanceVolume(c, 500), 0.0f, 1e-6);
    c->maxDistance = 10; // an empty range
    EXPECT_EQ(distanceVolume(c, 3), 1.0f);
    EXPECT_EQ(distanceVolume(c, 300), 1.0f);

    c->voices[0]->mode &= ~Channel3D::MODE_LINEAR_ROLLOFF;
    c->voices[0]->mode |= Channel3D::MODE_CUSTOM_ROLLOFF;
    const Vector3 points[] = {{2, 0.8f, 0}, {4, 0.4f, 0}, {8, 0.2f, 0}};
    ASSERT_EQ(c->set3DCustomRolloff(points, 3), RESULT_OK);
    EXPECT_NEAR(distanceVolume(c, 1), 1.0f, 1e-6);
    EXPECT_NEAR(distanceVolume(c, 3), 0.6f, 1e-6);
    EXPECT_NEAR(distanceVolume(c, 9), 0.2f, 1e-6);
}

TEST_F(Sono3D, ConeAndDoppler)
{
    const float ahead[3] = {0, 0, 10};
    ChannelI* c = play3D(ahead);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->set3DConeSettings(90, 180, 0), RESULT_OK);
    const double rad = 67.5 * M_PI / 180.0;
    struct Cone {
        float o[3];
        float expected;
    } cones[] = {
        {{0, 0, -1}, 1.0f},                                        // facing the listener
        {{float(std::sin(rad)), 0, float(-std::cos(rad))}, 0.5f}, // 67.5 degrees off its axis
        {{0, 0, 1}, 0.0f},                                         // facing away
    };
    for (const Cone& k : cones) {
        ASSERT_EQ(c->set3DConeOrientation(k.o), RESULT_OK);
        ASSERT_EQ(c->calculate3D(), RESULT_OK);
        EXPECT_NEAR(c->coneVolume, k.expected, 1e-5);
    }

    struct Doppler {
        Vector3 listenerVelocity;
        float sourceVelocity[3];
        float expected;
    } doppler[] = {
        {{0, 0, 34}, {0, 0, 0}, 1.1f},  // listener towards a still source
        {{0, 0, -34}, {0, 0, 0}, 0.9f}, // and away
        {{0, 0, 0}, {0, 0, -34}, 1.1f}, // the source approaching: first order, not 340 / 306
    };
    for (const Doppler& k : doppler) {
        listener({0, 0, 0}, k.listenerVelocity);
        c->set3DAttributes(nullptr, k.sourceVelocity);
        ASSERT_EQ(c->calculate3D(), RESULT_OK);
        EXPECT_NEAR(c->dopplerFactor, k.expected, 1e-6);
    }
}

TEST_F(Sono3D, StereoPanningIsEqualPowerAtEveryAzimuth)
{
    const float ahead[3] = {0, 0, 5};
    ChannelI* c = play3D(ahead);
    ASSERT_NE(c, nullptr);
    ChannelSoftware* v = voice(c);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->connection, nullptr);
    for (int deg = -180; deg <= 180; deg += 15) {
        const double a = deg * M_PI / 180.0;
        const float p[3] = {float(5 * std::sin(a)), 0.0f, float(5 * std::cos(a))};
        ASSERT_EQ(c->set3DAttributes(p, nullptr), RESULT_OK);
        ASSERT_EQ(c->update(0), RESULT_OK);
        const float fl = v->connection->target[0][0], fr = v->connection->target[1][0];
        EXPECT_NEAR(fl * fl + fr * fr, 1.0f, 1e-5) << deg;
        EXPECT_NEAR(fr - fl, std::sin(a), 1e-5) << deg;
        EXPECT_NEAR(v->angle, std::fabs(deg), 1e-3) << deg;
    }
}

TEST_F(Sono3D, PanLevelBlendsWithThe2DPan)
{
    const float right[3] = {5, 0, 0};
    ChannelI* c = play3D(right);
    ASSERT_NE(c, nullptr);
    ChannelSoftware* v = voice(c);
    ASSERT_EQ(c->set3DLevels(1, 0, 0.0f), RESULT_OK); // all 2D: the centre pan
    ASSERT_EQ(c->update(0), RESULT_OK);
    EXPECT_NEAR(v->connection->target[0][0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(v->connection->target[1][0], std::sqrt(0.5f), 1e-6);
    ASSERT_EQ(c->set3DLevels(1, 0, 1.0f), RESULT_OK); // all 3D: hard right
    ASSERT_EQ(c->update(0), RESULT_OK);
    EXPECT_NEAR(v->connection->target[0][0], 0.0f, 1e-6);
    EXPECT_NEAR(v->connection->target[1][0], 1.0f, 1e-6);
}

TEST_F(Sono3D, HalfPanLevelBlendsTheChannelsOwnLevels)
{
    const float right[3] = {5, 0, 0};
    ChannelI* c = play3D(right, 0, 2);
    ASSERT_NE(c, nullptr);
    ChannelSoftware* v = voice(c);
    const float leftRow[2] = {1, 0}, rightRow[2] = {0, 1};
    ASSERT_EQ(c->setSpeakerLevels(0, leftRow, 2), RESULT_OK);
    ASSERT_EQ(c->setSpeakerLevels(1, rightRow, 2), RESULT_OK);
    ASSERT_EQ(c->set3DLevels(1, 0, 0.5f), RESULT_OK);
    ASSERT_EQ(c->update(0), RESULT_OK);
    // Half the 3D matrix (both inputs hard right) and half the identity the channel asked for.
    EXPECT_NEAR(v->connection->target[0][0], 0.5f, 1e-6);
    EXPECT_NEAR(v->connection->target[0][1], 0.0f, 1e-6);
    EXPECT_NEAR(v->connection->target[1][0], 0.5f, 1e-6);
    EXPECT_NEAR(v->connection->target[1][1], 1.0f, 1e-6);
}

TEST_F(Sono3D, ListenerAxesOfWrongLengthAreRefused)
{
    const float ahead[3] = {0, 0, 5};
    ChannelI* c = play3D(ahead);
    ASSERT_NE(c, nullptr);
    ChannelSoftware* v = voice(c);
    const float before = v->connection->target[0][0];
    listener({0, 0, 0}, {0, 0, 0}, {0, 0, 2});
    EXPECT_EQ(v->update3DLevels(), ERR_INVALID_VECTOR);
    EXPECT_EQ(v->connection->target[0][0], before);
}

TEST_F(Sono3D, MultichannelSourceGetsARowPerSpeaker)
{
    const float left[3] = {-5, 0, 0};
    ChannelI* c = play3D(left, 0, 2);
    ASSERT_NE(c, nullptr);
    ChannelSoftware* v = voice(c);
    ASSERT_EQ(c->update(0), RESULT_OK);
    // Both inputs come from the left: full on the left row, nothing on the right.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(v->connection->target[0][i], 1.0f, 1e-6);
        EXPECT_NEAR(v->connection->target[1][i], 0.0f, 1e-6);
    }
}

// Quad output has four rows: front left, front right, back left, back right.
// A 3D sound heard from any finite distance gets its rolloff and its side, rendered through the WAV
// writer: far beyond a first nearest distance to beat (1e9), and where the distance's square or
// the offset itself (listener and sound 3e38 apart) overflows a float. A NaN or infinite position
// of the sound or the listener is refused where it is set, and the last one stays.
TEST(Sono3DFar, EveryFiniteDistanceRollsOffAndNaNIsRefused)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float sound[3], listener[3];
        float volume; // the distance volume: 1 / distance, from 10 000 on 1e-4 (the sound's maximum)
        int side;     // +1 heard on the right, 0 on both alike
    } cases[] = {
        {"10 ahead", {0, 0, 10}, {0, 0, 0}, 0.1f, 0},
        {"1e9 ahead", {0, 0, 1e9f}, {0, 0, 0}, 1e-4f, 0},
        {"1e20 right", {1e20f, 0, 0}, {0, 0, 0}, 1e-4f, 1},
        {"1e30 right", {1e30f, 0, 0}, {0, 0, 0}, 1e-4f, 1},
        {"3e38 apart", {3e38f, 0, 0}, {-3e38f, 0, 0}, 1e-4f, 1},
    };
    const std::string path = tempPath("far3d.wav");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            Scene scene;
            ASSERT_EQ(scene.start(OUTPUT_WAVWRITER_NRT, 5, const_cast<char*>(path.c_str())), RESULT_OK); // float
            SoundI* s = scene.sound(sineWav(1, 48000, 48000, 440.0), 0x40 | 0x10 | 0x2);
            ChannelI* c = nullptr;
            ASSERT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
            Channel channel(c->handle);
            const float near[3] = {0, 0, 10}, forward[3] = {0, 0, 1}, up[3] = {0, 1, 0};
            const float invalid[][3] = {{kNaN, 0, 0}, {0, kInf, 0}, {0, 0, -kInf}};
            ASSERT_EQ(scene.sys->set3DListenerAttributes(0, k.listener, nullptr, forward, up), RESULT_OK);
            ASSERT_EQ(channel.set3DAttributes(k.sound, nullptr), RESULT_OK);
            for (const float* bad : invalid) {
                EXPECT_EQ(channel.set3DAttributes(bad, nullptr), ERR_INVALID_PARAM);
                EXPECT_EQ(channel.set3DAttributes(near, bad), ERR_INVALID_PARAM);
                EXPECT_EQ(scene.sys->set3DListenerAttributes(0, bad, nullptr, nullptr, nullptr), ERR_INVALID_PARAM);
                EXPECT_EQ(scene.sys->set3DListenerAttributes(0, nullptr, bad, nullptr, nullptr), ERR_INVALID_PARAM);
            }
            ASSERT_EQ(channel.setPaused(false), RESULT_OK);
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(scene.sys->update(), RESULT_OK);
        }
        // The peak of each side over the last four blocks (the levels have settled): the sine's 0.5
        // by the distance volume, by sqrt(0.5) each when centred, on the right alone when right.
        const std::vector<uint8_t> w = readAll(path);
        const std::string riff(w.begin(), w.end());
        const size_t data = riff.find("data");
        ASSERT_NE(data, std::string::npos);
        const size_t frames = (w.size() - data - 8) / 8;
        ASSERT_GE(frames, size_t(8 * 1024));
        float peak[2] = {0, 0};
        for (size_t f = frames - 4 * 1024; f < frames; ++f)
            for (int side = 0; side < 2; ++side) {
                float v;
                std::memcpy(&v, &w[data + 8 + f * 8 + size_t(side) * 4], 4);
                peak[side] = std::max(peak[side], std::fabs(v));
            }
        const float expected = 0.5f * k.volume * (k.side ? 1.0f : std::sqrt(0.5f));
        EXPECT_NEAR(peak[1], expected, expected * 0.02f);
        EXPECT_NEAR(peak[0], k.side ? 0.0f : expected, expected * 0.02f);
    }
}

TEST(Sono3DQuad, SoundsBehindTheListenerReachTheBackRows)
{
    Scene scene;
    ASSERT_EQ(System_Create(&scene.sys), RESULT_OK);
    SystemI::validate(scene.sys, &scene.si);
    ASSERT_EQ(scene.sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ(scene.sys->setSoftwareFormat(48000, 2, 4, 0, 1), RESULT_OK);
    ASSERT_EQ(scene.sys->setSpeakerMode(3), RESULT_OK);
    ASSERT_EQ(scene.sys->init(16, 0, nullptr), RESULT_OK);
    struct Case {
        float x, z;
        int loudRow;
    } cases[] = {{-5, -5, 2}, {5, -5, 3}, {-5, 5, 0}, {5, 5, 1}};
    for (const Case& k : cases) {
        SoundI* s = scene.sound(sineWav(1, 48000, 4800, 440.0), 0x40 | 0x10);
        ChannelI* c = scene.play(s);
        ASSERT_NE(c, nullptr);
        const float pos[3] = {k.x, 0, k.z};
        c->set3DAttributes(pos, nullptr);
        ASSERT_EQ(c->update(0), RESULT_OK);
        auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        ASSERT_NE(v, nullptr);
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(v->connection->target[row][0], row == k.loudRow ? 1.0f : 0.0f, 1e-5)
                << "source (" << k.x << ", " << k.z << ") row " << row;
        c->stop();
    }
}

// A stereo source in every speaker mode: each input reaches the output channels of the
// speakers around its direction. Speakers sit at the four diagonals in quad, 5.0, 5.1
// and the matrix-encoded mode, so a source there is on one speaker alone; the stereo
// pair panned by an equal-power pair law gives (sqrt(1.5) +- sqrt(0.5)) / 2.
TEST(Sono3DSpeakerModes, StereoSourcesReachTheSpeakersAroundThem)
{
    const float near = 0.9659258f, far = 0.2588190f;
    constexpr float kAny = -9.0f; // no fixed figure: checked against a mono source only
    struct Case {
        int mode, outputs;
        float x, z;
        float expected[8]; // per output channel
    } cases[] = {
        {2, 2, -5, 5, {near, far}},
        {2, 2, 5, 5, {far, near}},
        {2, 2, -5, -5, {near, far}},
        {2, 2, 5, -5, {far, near}},
        {3, 4, -5, 5, {1, 0, 0, 0}},
        {3, 4, 5, 5, {0, 1, 0, 0}},
        {3, 4, -5, -5, {0, 0, 1, 0}},
        {3, 4, 5, -5, {0, 0, 0, 1}},
        {4, 5, -5, 5, {1, 0, 0, 0, 0}},
        {4, 5, 5, 5, {0, 1, 0, 0, 0}},
        {4, 5, -5, -5, {0, 0, 0, 1, 0}},
        {4, 5, 5, -5, {0, 0, 0, 0, 1}},
        {5, 6, -5, 5, {1, 0, 0, 0, 0, 0}},
        {5, 6, 5, 5, {0, 1, 0, 0, 0, 0}},
        {5, 6, -5, -5, {0, 0, 0, 0, 1, 0}},
        {5, 6, 5, -5, {0, 0, 0, 0, 0, 1}},
        {6, 8, -5, 5, {kAny}},
        {6, 8, 5, 5, {kAny}},
        {6, 8, -5, -5, {0, 0, 0, 0, 1, 0, 0, 0}},
        {6, 8, 5, -5, {0, 0, 0, 0, 0, 1, 0, 0}},
        // Matrix-encoded: the back speakers fold into both outputs, the far side in antiphase.
        {7, 2, -5, 5, {1, 0}},
        {7, 2, 5, 5, {0, 1}},
        {7, 2, -5, -5, {-0.872f, 0.49f}},
        {7, 2, 5, -5, {-0.49f, 0.872f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << k.mode << " source (" << k.x << ", " << k.z << ")");
        Scene scene;
        ASSERT_EQ(System_Create(&scene.sys), RESULT_OK);
        SystemI::validate(scene.sys, &scene.si);
        ASSERT_EQ(scene.sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
        ASSERT_EQ(scene.sys->setSoftwareFormat(48000, 2, k.outputs, 0, 1), RESULT_OK);
        ASSERT_EQ(scene.sys->setSpeakerMode(k.mode), RESULT_OK);
        ASSERT_EQ(scene.sys->init(16, 0, nullptr), RESULT_OK);
        const float pos[3] = {k.x, 0, k.z};
        ChannelSoftware* v[3] = {};
        for (int channels : {1, 2}) {
            ChannelI* c = scene.play(scene.sound(sineWav(channels, 48000, 4800, 440.0), 0x40 | 0x10));
            ASSERT_NE(c, nullptr);
            c->set3DAttributes(pos, nullptr);
            ASSERT_EQ(c->update(0), RESULT_OK);
            v[channels] = dynamic_cast<ChannelSoftware*>(c->voices[0]);
            ASSERT_NE(v[channels], nullptr);
            ASSERT_NE(v[channels]->connection, nullptr);
        }
        const int rows = k.mode == 7 ? 2 : k.outputs;
        for (int row = 0; row < rows; ++row)
            for (int j = 0; j < 2; ++j) {
                const float got = v[2]->connection->target[row][j];
                // Both inputs come from the one direction: each lands where a mono source
                // does, except in the matrix-encoded mode, where a mono 3D voice takes the
                // plain stereo down-mix instead of the encoding.
                if (k.mode != 7) {
                    EXPECT_NEAR(got, v[1]->connection->target[row][0], 1e-5) << "output " << row << " input " << j;
                }
                if (k.expected[0] != kAny) {
                    EXPECT_NEAR(got, k.expected[row], 1e-5) << "output " << row << " input " << j;
                }
            }
    }
}

// A channel with the system's occlusion filter: the recorded cutoff of the type-19 unit.
float gCutoff = -1.0f;
Result recordCutoff(DSPState*, int index, float value)
{
    if (index == 0)
        gCutoff = value;
    return RESULT_OK;
}

class SonoOcclusionFilter : public Sono3D {
protected:
    void SetUp() override
    {
        // The low-pass of type 19 records its cutoff; it is registered before init.
        ASSERT_EQ(System_Create(&scene.sys), RESULT_OK);
        SystemI::validate(scene.sys, &scene.si);
        ASSERT_EQ(scene.sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
        DSPDescription* lp = scene.si->pluginFactory()->findDSPByType(19);
        ASSERT_NE(lp, nullptr);
        lp->setParameter = recordCutoff;
        lp->numParameters = 1;
        ASSERT_EQ(scene.sys->setSpeakerMode(2), RESULT_OK);
        ASSERT_EQ(scene.sys->init(16, 0x8, nullptr), RESULT_OK);
    }
};

TEST_F(SonoOcclusionFilter, DirectOcclusionLowersTheCutoffNotTheVolume)
{
    const float ahead[3] = {0, 0, 1};
    ChannelI* c = play3D(ahead);
    ASSERT_NE(c, nullptr);
    ChannelSoftware* v = voice(c);
    ASSERT_NE(v->lowPass, nullptr);
    ASSERT_EQ(c->update(0), RESULT_OK);
    const float volume = v->connection->volume;
    EXPECT_TRUE(v->lowPass->flags.load() & DSPI::FLAG_BYPASS);
    gCutoff = -1.0f;
    ASSERT_EQ(c->set3DOcclusion(0.5f, 0.0f), RESULT_OK);
    EXPECT_FLOAT_EQ(gCutoff, 5512.5f); // 0.5 x 0.5 x 22050
    EXPECT_FALSE(v->lowPass->flags.load() & DSPI::FLAG_BYPASS);
    EXPECT_EQ(v->connection->volume, volume);
    ASSERT_EQ(c->set3DOcclusion(0.0f, 0.0f), RESULT_OK);
    EXPECT_TRUE(v->lowPass->flags.load() & DSPI::FLAG_BYPASS);
}

// Under init flag 0x10 the cutoff follows the voice's angle from the listener's forward
// direction (half the 180/360 degree settings: full up to 90, 4,000 Hz from 180), blended by
// the 3D pan level and lowered further by occlusion; flag 0x8 alone ignores the angle.
TEST(SonoHeadFilter, CutoffFollowsTheAngleBehindTheListener)
{
    struct Case {
        uint32_t initFlags;
        float angle, panLevel, occlusion;
        float cutoff; // 0: bypassed
    };
    const Case cases[] = {
        {0x10, 0, 1, 0, 0},           {0x10, 90, 1, 0, 0},         {0x10, 100, 1, 0, 20044.444f},
        {0x10, 135, 1, 0, 13025},     {0x10, 225, 1, 0, 13025},    {0x10, 180, 1, 0, 4000},
        {0x10, 180, 0.5f, 0, 13025},  {0x10, 180, 1, 0.5f, 4000},  {0x8, 180, 1, 0, 0},
        {0x8 | 0x10, 270, 1, 0, 0},
    };
    for (const Case& k : cases) {
        Scene scene;
        ASSERT_EQ(System_Create(&scene.sys), RESULT_OK);
        SystemI::validate(scene.sys, &scene.si);
        ASSERT_EQ(scene.sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
        DSPDescription* lp = scene.si->pluginFactory()->findDSPByType(19);
        ASSERT_NE(lp, nullptr);
        lp->setParameter = recordCutoff;
        lp->numParameters = 1;
        ASSERT_EQ(scene.sys->setSpeakerMode(2), RESULT_OK);
        ASSERT_EQ(scene.sys->init(16, k.initFlags, nullptr), RESULT_OK);
        ChannelI* c = scene.play(scene.sound(sineWav(1, 48000, 4800, 440.0), 0x40 | 0x10));
        ASSERT_NE(c, nullptr);
        auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(v->lowPass, nullptr);
        ASSERT_EQ(c->set3DOcclusion(k.occlusion, 0.0f), RESULT_OK);
        c->attributes3D.panLevel = k.panLevel;
        v->angle = k.angle;
        gCutoff = -1.0f;
        ASSERT_EQ(c->setVolume(1.0f), RESULT_OK);
        const std::string what = std::to_string(k.initFlags) + " at " + std::to_string(k.angle) + " L " +
                                 std::to_string(k.panLevel) + " occlusion " + std::to_string(k.occlusion);
        if (k.cutoff == 0) {
            EXPECT_TRUE(v->lowPass->flags.load() & DSPI::FLAG_BYPASS) << what;
        } else {
            EXPECT_FALSE(v->lowPass->flags.load() & DSPI::FLAG_BYPASS) << what;
            EXPECT_NEAR(gCutoff, k.cutoff, 0.05f) << what;
        }
    }
}

class SonoSoftwareVoice : public ::testing::Test {
protected:
    Scene scene;
};

// A stereo sound at pan 0 with the input mix (1, 0.5): the speaker mix's input 1 column is
// halved only under flag 0x80; speaker levels are scaled whatever the flag.
TEST_F(SonoSoftwareVoice, InputMixScalesTheMatrix)
{
    ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK);
    for (bool flag : {false, true}) {
        ChannelI* c = scene.play(scene.sound(sineWav(2, 48000, 4800, 440.0), 0x40 | 0x2));
        ASSERT_NE(c, nullptr);
        auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(c->inputMix[0], 1.0f);
        EXPECT_EQ(c->inputMix[15], 1.0f);
        c->inputMix[1] = 0.5f;
        if (flag)
            c->flags |= ChannelI::FLAG_INPUT_MIX;
        ASSERT_EQ(c->setPan(0.0f), RESULT_OK);
        EXPECT_FLOAT_EQ(v->connection->target[0][0], 1.0f) << flag;
        EXPECT_FLOAT_EQ(v->connection->target[0][1], 0.0f) << flag;
        EXPECT_FLOAT_EQ(v->connection->target[1][1], flag ? 0.5f : 1.0f) << flag;
        const float row[2] = {0.8f, 0.8f};
        ASSERT_EQ(v->setSpeakerLevels(1, row, 2), RESULT_OK);
        EXPECT_FLOAT_EQ(v->connection->target[1][0], 0.8f) << flag;
        EXPECT_FLOAT_EQ(v->connection->target[1][1], 0.4f) << flag;
        ASSERT_EQ(c->stop(), RESULT_OK);
        EXPECT_FALSE(c->flags & ChannelI::FLAG_INPUT_MIX);
    }
}

TEST_F(SonoSoftwareVoice, PanLawsPositionsAndSpectrumChecks)
{
    ASSERT_EQ(System_Create(&scene.sys), RESULT_OK);
    SystemI::validate(scene.sys, &scene.si);
    ASSERT_EQ(scene.sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ(scene.sys->setSpeakerMode(1000), RESULT_OK);
    ASSERT_EQ(scene.sys->init(16, 0, nullptr), RESULT_OK);
    ChannelI* c = scene.play(scene.sound(sineWav(1, 48000, 4800, 440.0), 0x40 | 0x2), 0.0f);
    ASSERT_NE(c, nullptr);
    auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->connection->target[0][0], 0.5f); // linear law
    EXPECT_FLOAT_EQ(v->connection->target[1][0], 0.5f);

    // A loop over frames 100..199: positions past it are refused, the voice keeps its own.
    ASSERT_EQ(c->setLoopPoints(100, 2, 199, 2), RESULT_OK);
    EXPECT_EQ(v->setPosition(150, 2), RESULT_OK);
    EXPECT_EQ(v->setPosition(200, 2), ERR_INVALID_POSITION);
    EXPECT_EQ(v->setPosition(4800, 2), ERR_INVALID_POSITION);
    uint32_t pos = 0;
    ASSERT_EQ(c->getPosition(&pos, 2), RESULT_OK);
    EXPECT_EQ(pos, 150u);

    float values[16384];
    EXPECT_EQ(v->getSpectrum(values, 100, 0, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(v->getSpectrum(values, 64, 1, 0), ERR_INVALID_PARAM); // a mono source has channel 0 only
    EXPECT_EQ(v->getSpectrum(values, 8192, 0, 0), RESULT_OK);
    EXPECT_EQ(v->getSpectrum(values, 64, 0, 0), RESULT_OK);
}

TEST(Sono3DVirtual, ChannelsOnVirtualVoicesFollowTheirDistance)
{
    Scene scene;
    ASSERT_EQ(System_Create(&scene.sys), RESULT_OK);
    SystemI::validate(scene.sys, &scene.si);
    ASSERT_EQ(scene.sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ(scene.si->setSoftwareChannels(1), RESULT_OK); // the second play goes virtual
    ASSERT_EQ(scene.sys->init(8, 0, nullptr), RESULT_OK);
    SoundI* s = scene.sound(sineWav(1, 48000, 4800, 440.0), 0x40 | 0x10);
    ChannelI* real = scene.play(s);
    ChannelI* virt = scene.play(s);
    ASSERT_NE(real, nullptr);
    ASSERT_NE(virt, nullptr);
    bool isVirtual = false;
    ASSERT_EQ(virt->isVirtual(&isVirtual), RESULT_OK);
    ASSERT_TRUE(isVirtual);
    virt->minDistance = 1;
    virt->maxDistance = 1000;
    const float far[3] = {0, 0, 50};
    ASSERT_EQ(virt->set3DAttributes(far, nullptr), RESULT_OK);
    ASSERT_EQ(virt->update(0), RESULT_OK);
    EXPECT_NEAR(virt->distanceVolume, 0.02f, 1e-6);
}

} // namespace

namespace {

TEST(SonoSpeakerLevels, SpeakerWordsNameLayoutsAndInputs)
{
    struct Case {
        uint32_t word;
        int channels, layout, inputs;
    };
    const Case cases[] = {
        {0, 2, LAYOUT_NORMAL, 2},
        {0x3, 2, LAYOUT_NORMAL, 2},
        {SPEAKERWORD_ALL_MONO, 2, LAYOUT_ALL_MONO, 2},
        {SPEAKERWORD_ALL_STEREO, 4, LAYOUT_ALL_STEREO, 4},
        {SPEAKERWORD_ALT_SIX, 6, LAYOUT_ALT_SIX, 6},
        {SPEAKERWORD_ALL_MONO | SPEAKERWORD_ALL_STEREO, 2, LAYOUT_NORMAL, 2}, // not one mark
        {SPEAKERWORD_QUAD, 6, LAYOUT_NORMAL, 4},
        {0x3F, 6, LAYOUT_NORMAL, 6},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(layoutOfSpeakerWord(k.word), k.layout) << std::hex << k.word;
        EXPECT_EQ(inputsOfSpeakerWord(k.channels, k.word), k.inputs) << std::hex << k.word;
    }
}

// A system mixing to the speaker mode's own channel count on the non-real-time output.
void startSpeakers(Scene& scene, int speakerMode, int channels)
{
    ASSERT_EQ(System_Create(&scene.sys), RESULT_OK);
    SystemI::validate(scene.sys, &scene.si);
    ASSERT_EQ(scene.sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ(scene.sys->setSoftwareFormat(48000, 2, channels, 0, 1), RESULT_OK);
    ASSERT_EQ(scene.sys->setSpeakerMode(speakerMode), RESULT_OK);
    ASSERT_EQ(scene.sys->init(16, 0, nullptr), RESULT_OK);
}

ChannelSoftware* voiceOf(ChannelI* c) { return c ? dynamic_cast<ChannelSoftware*>(c->voices[0]) : nullptr; }

// Rows of the voice's connection into the group against a matrix of `inputs` columns.
void expectMatrix(const ChannelSoftware* v, int outputs, int inputs, const float* m, const char* what)
{
    for (int r = 0; r < outputs; ++r)
        for (int i = 0; i < inputs; ++i)
            EXPECT_FLOAT_EQ(v->connection->target[r][i], m[r * inputs + i]) << what << " row " << r << " input " << i;
}

// The create record's speaker map gives the layout that the voice's speaker matrix is built
// with; pan -0.5 gives (left 1, right 0.5), spread over all eight levels except for a plain
// stereo sound.
TEST(SonoSpeakerLayouts, SpeakerMapsShapeTheMatrix)
{
    struct Case {
        int channels, speakerMap, speakerMode, outputs, layout;
        float mix[8];
    };
    const float all[8] = {1, 0.5f, 1, 1, 1, 0.5f, 1, 0.5f};
    const Case cases[] = {
        {2, 0, SPEAKERMODE_STEREO, 2, LAYOUT_NORMAL, {1, 0.5f, 0, 0, 0, 0, 0, 0}},
        {2, 1, SPEAKERMODE_STEREO, 2, LAYOUT_ALL_MONO, {}},
        {4, 2, SPEAKERMODE_5POINT1, 6, LAYOUT_ALL_STEREO, {}},
        {6, 3, SPEAKERMODE_5POINT1, 6, LAYOUT_ALT_SIX, {}},
        {6, 0, SPEAKERMODE_5POINT1, 6, LAYOUT_NORMAL, {}},
    };
    for (const Case& k : cases) {
        Scene scene;
        startSpeakers(scene, k.speakerMode, k.outputs);
        CreateSoundInfo info;
        info.length = 4800u * uint32_t(k.channels) * 2u;
        info.numChannels = k.channels;
        info.format = 2;
        info.defaultFrequency = 48000;
        info.speakerMap = k.speakerMap;
        SoundI* s = nullptr;
        ASSERT_EQ(scene.si->createSound(nullptr, 0x400 | 0x40 | 0x2, &info, &s), RESULT_OK);
        ChannelI* c = nullptr;
        ASSERT_EQ(scene.si->playSound(-1, s, false, &c), RESULT_OK);
        ChannelSoftware* v = voiceOf(c);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(c->setPan(-0.5f), RESULT_OK);

        const float* mix = k.layout == LAYOUT_NORMAL && k.channels == 2 ? k.mix : all;
        float expected[8 * 16] = {}, plain[8 * 16] = {};
        int count = 0, plainCount = 0;
        ASSERT_EQ(calculateSpeakerLevels(mix, k.speakerMode, k.channels, k.layout, expected, &count), RESULT_OK);
        ASSERT_EQ(count, k.channels);
        expectMatrix(v, k.outputs, k.channels, expected, "map");
        if (k.layout != LAYOUT_NORMAL) { // the case shows something: the plain layout differs
            calculateSpeakerLevels(mix, k.speakerMode, k.channels, LAYOUT_NORMAL, plain, &plainCount);
            EXPECT_NE(std::memcmp(expected, plain, sizeof expected), 0) << k.speakerMap;
        }
    }
}

// A 16-bit extensible WAV image of silence with the given speaker bits.
std::vector<uint8_t> maskedWav(int channels, uint32_t frames, uint32_t mask)
{
    static const uint8_t kPcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    const uint32_t dataBytes = frames * uint32_t(channels) * 2u;
    std::vector<uint8_t> d(68 + dataBytes);
    std::memcpy(&d[0], "RIFF", 4);
    vossik::StoreLE32(&d[4], uint32_t(d.size() - 8));
    std::memcpy(&d[8], "WAVEfmt ", 8);
    vossik::StoreLE32(&d[16], 40);
    vossik::StoreLE16(&d[20], 0xFFFE);
    vossik::StoreLE16(&d[22], uint16_t(channels));
    vossik::StoreLE32(&d[24], 48000);
    vossik::StoreLE32(&d[28], 48000u * uint32_t(channels) * 2u);
    vossik::StoreLE16(&d[32], uint16_t(channels * 2));
    vossik::StoreLE16(&d[34], 16);
    vossik::StoreLE16(&d[36], 22);
    vossik::StoreLE16(&d[38], 16);
    vossik::StoreLE32(&d[40], mask);
    std::memcpy(&d[44], kPcmGuid, 16);
    std::memcpy(&d[60], "data", 4);
    vossik::StoreLE32(&d[64], dataBytes);
    return d;
}

// A stereo sound whose speaker bits are FR and C (0x6), on 5.1: it starts on those two
// speakers as a speaker mix, and back in 2D after 3D its input 0 goes to speaker 1 alone and
// input 1 to speaker 2 alone.
TEST(SonoSpeakerLayouts, ChannelMaskPlacesTheInputs)
{
    Scene scene;
    startSpeakers(scene, SPEAKERMODE_5POINT1, 6);
    const std::vector<uint8_t> image = maskedWav(2, 4800, 0x6);
    CreateSoundInfo info;
    info.length = uint32_t(image.size());
    SoundI* s = nullptr;
    ASSERT_EQ(scene.si->createSound(image.data(), 0x40 | 0x2 | 0x800, &info, &s), RESULT_OK);
    EXPECT_EQ(s->channelLayout, 0x6u);
    ChannelI* c = nullptr;
    ASSERT_EQ(scene.si->playSound(-1, s, false, &c), RESULT_OK);
    ChannelSoftware* v = voiceOf(c);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(c->panMode, ChannelI::PAN_BY_SPEAKER_MIX);
    const float mix[8] = {0, 1, 1, 0, 0, 0, 0, 0};
    float expected[8 * 16] = {};
    int count = 0;
    ASSERT_EQ(calculateSpeakerLevels(mix, SPEAKERMODE_5POINT1, 2, LAYOUT_NORMAL, expected, &count), RESULT_OK);
    expectMatrix(v, 6, 2, expected, "defaults");

    ASSERT_EQ(c->setMode(0x10), RESULT_OK);
    ASSERT_EQ(c->setMode(0x8), RESULT_OK);
    EXPECT_FLOAT_EQ(v->connection->target[1][0], 1.0f);
    EXPECT_FLOAT_EQ(v->connection->target[1][1], 0.0f);
    EXPECT_FLOAT_EQ(v->connection->target[2][0], 0.0f);
    EXPECT_FLOAT_EQ(v->connection->target[2][1], 1.0f);
}

// Voices that have only a volume and a pan: one playing a channel of a multichannel sound
// stands for that channel's speaker (by layout), one playing a whole sound sums the levels.
TEST(SonoSpeakerLayouts, PlainVoicesTurnAMixIntoVolumeAndPan)
{
    Scene scene;
    startSpeakers(scene, SPEAKERMODE_STEREO, 2);
    SoundI* stereo = userSound(scene.si, 100);
    ASSERT_NE(stereo, nullptr);
    stereo->channels = 2;
    ChannelI* c = nullptr;
    ASSERT_EQ(scene.si->playSound(-1, stereo, true, &c), RESULT_OK);
    ASSERT_EQ(c->setVolume(0.5f), RESULT_OK);
    struct Case {
        uint32_t word;
        int subchannel;
        float volume, lr, fb;
    };
    const float mix[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const Case cases[] = {
        {0, 0, 0.05f, -1, 1},   {0, 1, 0.1f, 1, 1},   {0, 3, 0.2f, 0, 0},   {0, 6, 0.35f, -1, 0},
        {SPEAKERWORD_ALL_MONO, 5, 0.15f, 0, 1},     {SPEAKERWORD_ALL_STEREO, 4, 0.05f, -1, 1},
        {SPEAKERWORD_ALL_STEREO, 3, 0.1f, 1, 1},
    };
    for (const Case& k : cases) {
        ChannelReal voice;
        voice.parent = c;
        voice.sound = stereo;
        voice.subchannel = k.subchannel;
        stereo->channelLayout = k.word;
        ASSERT_EQ(voice.setSpeakerMix(mix), RESULT_OK);
        EXPECT_FLOAT_EQ(voice.sentVolume, k.volume) << k.word << " " << k.subchannel;
        EXPECT_EQ(voice.sentPanLR, k.lr) << k.word << " " << k.subchannel;
        EXPECT_EQ(voice.sentPanFB, k.fb) << k.word << " " << k.subchannel;
    }
    // The whole sound on one voice: total 3.6 limited to 1; front-back 0.6 - 1.1, left-right
    // -0.1 + 0.2 - 0.5 + 0.6 - 0.7 + 0.8 = 0.3.
    stereo->channels = 1;
    ChannelReal whole;
    whole.parent = c;
    whole.sound = stereo;
    ASSERT_EQ(whole.setSpeakerMix(mix), RESULT_OK);
    EXPECT_FLOAT_EQ(whole.sentVolume, 0.5f);
    EXPECT_FLOAT_EQ(whole.sentPanFB, -0.5f);
    EXPECT_FLOAT_EQ(whole.sentPanLR, 0.3f);
    stereo->channels = 2;
    stereo->channelLayout = 0;
}

} // namespace
