#include "audio/core/Globals.h"
#include "audio/core/MemoryManager.h"
#include "audio/core/Sono.h"
#include "audio/core/SonoString.h"
#include "audio/core/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPI.h"

#include <gtest/gtest.h>

#include <vector>

using namespace SONO;

namespace {

std::vector<std::pair<int, void*>> gCallbacks;
Result recordCallback(System*, int kind, void* a, void*)
{
    gCallbacks.push_back({kind, a});
    return RESULT_OK;
}

float gLastValue = 0;
Result setParam(DSPState*, int, float v)
{
    gLastValue = v;
    return RESULT_OK;
}

class SonoUnits : public ::testing::Test {
protected:
    void SetUp() override
    {
        bytes = gGlobal->memory->currentBytes;
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        ASSERT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
        si->setCallback(recordCallback);
        gCallbacks.clear();
    }
    void TearDown() override
    {
        for (DSPI* u : units)
            u->release();
        sys->release();
        EXPECT_EQ(gGlobal->memory->currentBytes, bytes);
    }
    DSPI* unit(const char* name = "u")
    {
        DSPDescription d;
        SONO_strncpy(d.name, name, 31);
        DSPI* u = nullptr;
        EXPECT_EQ(si->createDSP(&d, &u), RESULT_OK);
        units.push_back(u);
        return u;
    }
    System* sys = nullptr;
    SystemI* si = nullptr;
    std::vector<DSPI*> units;
    uint32_t bytes = 0;
};

TEST_F(SonoUnits, AllocRefusals)
{
    struct Case {
        int kind, channels;
        Result expected;
    };
    const Case cases[] = {
        {0, -1, ERR_INVALID_PARAM}, {0, 7, ERR_TOOMANYCHANNELS}, {0, 6, RESULT_OK}, {1, 0, ERR_INVALID_PARAM},
        {5, 0, ERR_INVALID_PARAM},  {2, 2, RESULT_OK},            {8, 2, ERR_INVALID_PARAM}, {8, 0, RESULT_OK},
        {6, 8, RESULT_OK},          {12, 0, ERR_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        DSPI u(c.kind);
        u.system = si;
        DSPDescription d;
        d.kind = c.kind;
        d.channels = c.channels;
        EXPECT_EQ(u.alloc(&d), c.expected) << c.kind << " " << c.channels;
        if (c.expected == RESULT_OK) {
            EXPECT_EQ(u.lastTick.load(), 0u);
            EXPECT_EQ(u.speakerMask, 0xFFFFu);
        }
    }
    DSPI u(0);
    EXPECT_EQ(u.alloc(nullptr), ERR_INVALID_PARAM);
}

TEST_F(SonoUnits, ParametersAndDefaults)
{
    DSPParameterDesc rows[2] = {{0.5f, 2.0f, 1.0f, "gain", "x", nullptr}, {0, 1, 0, "mix", "", nullptr}};
    DSPDescription d;
    d.numParameters = 2;
    d.paramDesc = rows;
    d.setParameter = setParam;
    DSPI* u = nullptr;
    ASSERT_EQ(si->createDSP(&d, &u), RESULT_OK);
    units.push_back(u);
    EXPECT_EQ(u->setParameter(2, 1.0f), ERR_INVALID_PARAM);
    EXPECT_EQ(u->setParameter(-1, 1.0f), ERR_INVALID_PARAM);
    EXPECT_EQ(u->setParameter(0, 0.1f), RESULT_OK);
    EXPECT_EQ(gLastValue, 0.5f); // below the minimum: the minimum
    EXPECT_EQ(u->getParameter(0, nullptr, nullptr, 0), ERR_UNSUPPORTED);
    DSPI* plain = unit();
    EXPECT_EQ(plain->setParameter(0, 1.0f), ERR_UNSUPPORTED);
    plain->setDefaults(22050, 2.0f, -3.0f, 999);
    float f, v, p;
    int pr;
    plain->getDefaults(&f, &v, &p, &pr);
    EXPECT_EQ(f, 22050.0f);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(p, -1.0f);
    EXPECT_EQ(pr, 256);
    EXPECT_EQ(plain->getInput(0, nullptr, nullptr), ERR_INVALID_PARAM); // index = count
}

TEST_F(SonoUnits, PeakMeterCodes)
{
    const float block[8] = {0.00001f, 0.5f, 1.0f, 1.5f, -0.00002f, -0.25f, 0.5f, -2.0f};
    uint8_t codes[10];
    DSPI::peakMeter(block, 4, 8, codes);
    // Channel peaks: 0.00002 -> 0, 0.5 -> 3, 1.0 -> 1, 2.0 -> 31.
    uint64_t low = 0;
    for (int i = 2; i < 10; ++i)
        low = (low << 8) | codes[i];
    EXPECT_EQ(low & 31, 0u);
    EXPECT_EQ((low >> 5) & 31, 3u);
    EXPECT_EQ((low >> 10) & 31, 1u);
    EXPECT_EQ((low >> 15) & 31, 31u);
    DSPI::peakMeter(nullptr, 2, 8, codes);
    for (uint8_t b : codes)
        EXPECT_EQ(b, 0);
}

TEST_F(SonoUnits, RequestsApplyInOrderAtTheFlush)
{
    DSPI* a = unit("a");
    DSPI* b = unit("b");
    DSPConnectionI* c = nullptr;
    ASSERT_EQ(a->addInput(b, &c), RESULT_OK);
    EXPECT_NE(c, nullptr); // handed out at once
    EXPECT_EQ(a->numInputs(), 0); // applied only at the flush
    int n;
    ASSERT_EQ(a->getNumInputs(&n), RESULT_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(a->input(0), b);
    EXPECT_EQ(c->inputUnit, b);

    // 600 requests at once: more than the 512 records, all applied.
    std::vector<DSPI*> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(unit());
        ASSERT_EQ(b->addInput(many.back(), nullptr, false), RESULT_OK);
        ASSERT_EQ(many.back()->disconnectAll(false, true), RESULT_OK);
    }
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(b->numInputs(), 0);
    EXPECT_FALSE(many[0]->hasFlag(DSPI::FLAG_DISCONNECT_PENDING));
}

TEST_F(SonoUnits, CyclesAndDeepChains)
{
    DSPI* a = unit("a");
    DSPI* b = unit("b");
    si->flushDSPConnectionRequests(true);
    a->addInput(b, nullptr);
    si->flushDSPConnectionRequests(true);
    DSPConnectionI* c = nullptr;
    EXPECT_EQ(b->addInput(a, &c), RESULT_OK); // queued: the cycle shows at the flush
    EXPECT_NE(c, nullptr);
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(b->numInputs(), 0);
    ASSERT_EQ(gCallbacks.size(), 1u);
    EXPECT_EQ(gCallbacks[0].first, 4);
    EXPECT_EQ(gCallbacks[0].second, b);
    a->addInput(a, nullptr); // its own input
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(gCallbacks.size(), 2u);
    EXPECT_FALSE(a->hasInput(a));

    // A chain under the channel-group target: 128 levels deep gives kind 5, the connection stays.
    DSPI* top = si->channelGroupTarget();
    DSPI* prev = top;
    gCallbacks.clear();
    for (int i = 0; i < 128; ++i) {
        DSPI* u = unit();
        prev->addInput(u, nullptr, false);
        prev = u;
    }
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(prev->numOutputs(), 1);
    ASSERT_FALSE(gCallbacks.empty());
    EXPECT_EQ(gCallbacks.back().first, 5);
    for (DSPI* u : units)
        if (u->numOutputs() && u->output(0) == top)
            top->disconnectFromInternal(u);
}

TEST_F(SonoUnits, SecondOutputOwnBufferAndRemoval)
{
    DSPI* source = unit("source");
    DSPI* x = unit("x");
    DSPI* y = unit("y");
    x->addInput(source, nullptr);
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(source->ownBuffer, nullptr);
    y->addInput(source, nullptr);
    si->flushDSPConnectionRequests(true);
    EXPECT_NE(source->ownBuffer, nullptr); // read by two outputs
    y->disconnectFrom(source);
    EXPECT_TRUE(source->hasFlag(DSPI::FLAG_DISCONNECT_PENDING)); // readers skip it until the flush
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(source->ownBuffer, nullptr);
    EXPECT_FALSE(source->hasFlag(DSPI::FLAG_DISCONNECT_PENDING));

    // An inserted unit with one input and one output joins them when removed.
    DSPI* fx = unit("fx");
    x->insertInputBetweenQueued(fx, 0, false, nullptr);
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(x->input(0), fx);
    EXPECT_EQ(fx->input(0), source);
    EXPECT_TRUE(fx->hasFlag(DSPI::FLAG_ACTIVE));
    EXPECT_EQ(fx->removeInternal(), RESULT_OK);
    EXPECT_EQ(x->input(0), source);
    EXPECT_EQ(fx->numInputs() + fx->numOutputs(), 0);
}

} // namespace
