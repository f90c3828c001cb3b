/*
 * Plays the part of the mixer by hand: the test thread pulls blocks from a root unit with two
 * constant-level inputs while a second thread keeps changing the inputs' flags and one
 * connection's levels and mix. Each pull happens between lockDSP and unlockDSP; the changes are
 * made without the test taking that lock. The samples pulled are held to the sum of both inputs at
 * full gain.
 */
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace SONO;

namespace {

// Writes 0.5 to each sample, so two inputs at gain 1 sum to 1.0, the bound checked below.
Result tone(DSPState*, float*, float* out, uint32_t length, int, int channels)
{
    for (uint32_t i = 0; i < length * uint32_t(channels); ++i)
        out[i] = 0.5f;
    return RESULT_OK;
}

// A caller flips a unit's flags and changes its levels while the mixer pulls: no race,
// and every block stays within the gains the caller could have set.
TEST(SonoNetworkThreads, CallersChangeUnitsWhileTheMixerPulls)
{
    System* sys;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    SystemI* si;
    SystemI::validate(sys, &si);
    ASSERT_EQ(sys->setOutput(4), RESULT_OK); // non-real-time: no mixer thread pulls beside the test
    ASSERT_EQ(sys->init(4, 0, nullptr), RESULT_OK);
    DSPDescription gen;
    gen.read = tone;
    gen.channels = 2;
    DSPDescription plain;
    DSPI *source = nullptr, *other = nullptr, *root = nullptr;
    ASSERT_EQ(si->createDSP(&gen, &source), RESULT_OK);
    ASSERT_EQ(si->createDSP(&gen, &other), RESULT_OK);
    ASSERT_EQ(si->createDSP(&plain, &root), RESULT_OK);
    source->setFlag(DSPI::FLAG_ACTIVE, true);
    other->setFlag(DSPI::FLAG_ACTIVE, true);
    DSPConnectionI* c = nullptr;
    root->addInput(source, &c);
    root->addInput(other, nullptr);
    si->flushDSPConnectionRequests(true);

    std::atomic<bool> stop{false};
    std::thread caller([&] {
        const float levels[2][2] = {{1.0f, 0.0f}, {0.5f, 0.0f}};
        for (int i = 0; !stop.load(); ++i) {
            // Bit 0 of i picks the active flag and the levels, bit 1 the bypass and bit 2 the mix,
            // so the pattern repeats after eight turns.
            source->setFlag(DSPI::FLAG_ACTIVE, i & 1);
            other->setFlag(DSPI::FLAG_BYPASS, i & 2);
            c->setLevels(0, levels[i & 1], 2);
            c->setMix((i & 4) ? 0.5f : 1.0f);
        }
    });
    for (uint32_t tick = 1; tick <= 2000; ++tick) {
        float* block = nullptr;
        int count = 0;
        uint32_t length = 256;
        si->lockDSP();
        ASSERT_EQ(root->readInternal(&block, &count, &length, 2, 2, tick), RESULT_OK);
        si->unlockDSP();
        for (uint32_t i = 0; block && i < length * uint32_t(count); ++i)
            ASSERT_LE(std::fabs(block[i]), 1.0f + 1e-6f);
    }
    stop = true;
    // Join before the releases: the lambda still reaches the units and the connection through
    // captured pointers.
    caller.join();
    root->release();
    source->release();
    other->release();
    sys->release();
}

} // namespace
