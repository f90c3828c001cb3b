/*
 * Exercises the connection pool and the level matrix that each connection applies when it mixes
 * one unit's samples into another's buffer. A shared fixture builds a system and an 8 by 8 pool,
 * and take() hands out reset connections tied to a bare input unit. The tests then set levels
 * through setLevels, setPan, setMix or direct writes to target and current, run mix() on
 * interleaved buffers and check the sums, the ramp state and the error codes. The last two tests
 * switch the SIMD paths on and off through a global setting and compare the results byte for byte.
 */
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace SONO;

namespace {

// Connections that a test still holds need no separate free: closing the pool gives their memory
// back, which the byte count in TearDown confirms.
class SonoConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before System_Create, so that the system's and the pool's own allocations count
        // towards the balance checked at the end.
        bytes = gGlobal->memory->currentBytes;
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        // The request for 65 connections becomes 128 per block; the two eights are the rows and
        // the width of each level matrix.
        ASSERT_EQ(pool.init(si, 65, 8, 8), RESULT_OK);
        // setPan reaches the system through the connection's input unit and returns ERR_INTERNAL
        // without one, so the bare unit needs this pointer.
        source.system = si;
    }
    void TearDown() override
    {
        // The pool was set up on this system, so it closes while the system still exists; both
        // must be gone before the bytes are compared.
        pool.close();
        sys->release();
        EXPECT_EQ(gGlobal->memory->currentBytes, bytes);
    }
    DSPConnectionI* take()
    {
        DSPConnectionI* c = nullptr;
        EXPECT_EQ(pool.alloc(&c), RESULT_OK);
        // A pooled connection may carry levels from an earlier use, and the tests count on
        // starting from a zero matrix.
        c->reset();
        c->inputUnit = &source;
        return c;
    }
    System* sys = nullptr;
    SystemI* si = nullptr;
    DSPConnectionPool pool;
    DSPI source{0};
    uint32_t bytes = 0;
};

TEST_F(SonoConnections, PoolGrowsInBlocks)
{
    EXPECT_EQ(pool.perBlock, 128);
    std::vector<DSPConnectionI*> taken;
    for (int i = 0; i < 128; ++i)
        taken.push_back(take());
    EXPECT_EQ(pool.blocksInUse(), 1);
    taken.push_back(take()); // connection 129
    EXPECT_EQ(pool.blocksInUse(), 2);
    EXPECT_EQ(taken.back()->rows, 8);
    EXPECT_EQ(taken.back()->width, 8);
    pool.free(taken.back());
    // The count in use is back at 129 after this, the number that the total below relies on.
    DSPConnectionI* again = take();
    EXPECT_EQ(again, taken.back()); // the free list's front
    DSPConnectionI* c = nullptr;
    Result r = RESULT_OK;
    int n = 0;
    // Drains the pool to its limit: 128 blocks of 128 are 16384 connections, and with 129 already
    // out the loop succeeds 16255 times before alloc fails.
    while ((r = pool.alloc(&c)) == RESULT_OK)
        ++n;
    EXPECT_EQ(r, ERR_INTERNAL); // 128 full blocks
    EXPECT_EQ(pool.blocksInUse(), 128);
    EXPECT_EQ(n + 129, 128 * 128);
    EXPECT_EQ(pool.alloc(nullptr), ERR_INVALID_PARAM);
}

// The pool's lists check: a grown pool with connections on both lists passes; each break made by
// hand is named, and the lists mended pass again.
TEST_F(SonoConnections, CheckListsNamesABrokenPoolList)
{
    std::vector<DSPConnectionI*> taken;
    for (int i = 0; i < 130; ++i) // into the second block
        taken.push_back(take());
    pool.free(taken[5]);
    const char* why = nullptr;
    ASSERT_TRUE(pool.checkLists(&why)) << why;

    DSPConnectionI* c = taken[7];
    LinkedListNode* before = c->poolNode.prev;
    // A node whose prev points to itself no longer agrees with its neighbour's next, which the
    // link check must notice before it looks at ownership.
    c->poolNode.prev = &c->poolNode;
    EXPECT_FALSE(pool.checkLists(&why));
    EXPECT_STREQ(why, "a connection pool list's links disagree or run past the pool's size");
    c->poolNode.prev = before;
    ASSERT_TRUE(pool.checkLists(&why)) << why;

    c->poolNode.data = taken[8]; // another connection's node
    EXPECT_FALSE(pool.checkLists(&why));
    EXPECT_STREQ(why, "a connection pool list holds a node that is not one of its connections'");
    c->poolNode.data = c;

    // Its data points to itself and its links are sound, so nothing but its absence from the
    // pool's blocks gives it away. It lives on the stack and has to be unlinked before the test
    // ends, or the pool's list would keep a dangling node.
    DSPConnectionI outsider;
    outsider.poolNode.data = &outsider;
    outsider.poolNode.addAfter(&c->poolNode);
    EXPECT_FALSE(pool.checkLists(&why));
    EXPECT_STREQ(why, "a connection pool list holds a node that is not one of its connections'");
    outsider.poolNode.removeNode();

    // The predecessor is saved first because removeNode drops the node's links; adding it after
    // the same node puts it back on the list it came from.
    before = c->poolNode.prev;
    c->poolNode.removeNode(); // on neither list
    EXPECT_FALSE(pool.checkLists(&why));
    EXPECT_STREQ(why, "a connection is on neither the free nor the used list");
    c->poolNode.addAfter(before);
    c->poolNode.data = c; // the unlink cleared it
    EXPECT_TRUE(pool.checkLists(&why)) << why;
}

TEST_F(SonoConnections, VolumeRampReachesExactlyZero)
{
    DSPConnectionI* c = take();
    c->setUnity();
    // Stereo interleaved, 96 frames. The output starts at zero because mix() adds to what is
    // there.
    std::vector<float> in(96 * 2, 1.0f), out(96 * 2, 0.0f);
    c->setMix(0.0f);
    EXPECT_EQ(c->rampLeft, 64);
    // Two blocks of 48 frames split the 64-frame ramp: the first leaves 16 frames of it, the
    // second finishes those and runs 32 more at zero. The ramp must carry over between calls
    // without a jump.
    c->mix(out.data(), in.data(), 2, 2, 48);
    c->mix(out.data() + 96, in.data() + 96, 2, 2, 48);
    // The gain steps down by 1/64 a frame, starting from the old level: frame 0 is 1.0, frame 32
    // is 0.5 and frame 63 is 0.015625.
    for (int f = 0; f < 64; ++f)
        EXPECT_NEAR(out[f * 2], 1.0f - float(f) / 64.0f, 1e-5) << f;
    for (int f = 64; f < 96; ++f)
        EXPECT_EQ(out[f * 2], 0.0f) << f;
    // Compared exactly, since a rounding residue left by the repeated steps would keep the
    // connection from being silent.
    EXPECT_EQ(c->current[0][0], 0.0f);
    EXPECT_EQ(c->rampLeft, 0);
    std::vector<float> more(16, 0.0f);
    c->mix(more.data(), in.data(), 2, 2, 8);
    for (float v : more)
        EXPECT_EQ(v, 0.0f); // a silent connection adds nothing
}

TEST_F(SonoConnections, SetLevelsGuards)
{
    DSPConnectionI* c = take();
    const float v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Rows run from 0 to 7 and a row takes at most 8 values, so row 8, row -1 and a count of 9 are
    // each refused.
    EXPECT_EQ(c->setLevels(8, v, 2), ERR_INVALID_SPEAKER);
    EXPECT_EQ(c->setLevels(-1, v, 2), ERR_INVALID_SPEAKER);
    EXPECT_EQ(c->setLevels(0, v, 9), ERR_TOOMANYCHANNELS);
    EXPECT_EQ(c->setLevels(0, nullptr, 2), ERR_INVALID_PARAM);
    // A count of 0 succeeds but changes nothing, so levelsSet stays 0 until the first real write.
    EXPECT_EQ(c->setLevels(0, v, 0), RESULT_OK);
    EXPECT_EQ(c->levelsSet, 0);
    EXPECT_EQ(c->setLevels(3, v, 2), RESULT_OK);
    // Levels above 1 are stored as given, and the columns past the count read zero.
    EXPECT_EQ(c->target[3][1], 2.0f);
    EXPECT_EQ(c->target[3][2], 0.0f);
    EXPECT_EQ(c->levelsSet, 1);
}

TEST_F(SonoConnections, PanLawsAndDownMixRows)
{
    DSPConnectionI* c = take();
    // One input at the centre: mode 2 gives each side sqrt(0.5), about 0.707, so the squares add
    // up to 1. Mode 1000 below splits linearly, so the gains themselves add up to 1.
    ASSERT_EQ(c->setPan(0, 2, 1, 2), RESULT_OK);
    EXPECT_FLOAT_EQ(c->target[0][0], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(c->target[1][0], std::sqrt(0.5f));
    c->setPan(0, 2, 1, 1000);
    EXPECT_FLOAT_EQ(c->target[0][0], 0.5f);
    EXPECT_FLOAT_EQ(c->target[1][0], 0.5f);

    // Balance: pan -0.5 keeps the left at 1 and halves the right.
    c->setPan(-0.5f, 2, 2, 2);
    EXPECT_FLOAT_EQ(c->target[0][0], 1.0f);
    EXPECT_FLOAT_EQ(c->target[1][1], 0.5f);
    EXPECT_FLOAT_EQ(c->target[0][1], 0.0f);
    c->setPan(0.5f, 2, 2, 7);
    EXPECT_FLOAT_EQ(c->target[0][0], 0.5f);
    EXPECT_FLOAT_EQ(c->target[1][1], 1.0f);

    struct Row {
        int inputs;
        std::vector<float> left, right;
    };
    // Expected gains into the left and right outputs, one per input channel. With 6 inputs, input
    // 2 goes to both sides at 0.707, input 3 to neither, and inputs 4 and 5 with opposite signs on
    // the two sides.
    const Row rows[] = {
        {4, {1, 0, 0.707f, -0.707f}, {0, 1, 0.707f, -0.707f}},
        {6, {1, 0, 0.707f, 0, -0.872f, -0.49f}, {0, 1, 0.707f, 0, 0.49f, 0.872f}},
        {8, {1, 0, 0.707f, 0, -0.872f, -0.49f, 1, 0}, {0, 1, 0.707f, 0, 0.49f, 0.872f, 0, 1}},
    };
    for (const Row& r : rows) {
        c->setPan(0.0f, 2, r.inputs, 2);
        for (int k = 0; k < r.inputs; ++k) {
            EXPECT_FLOAT_EQ(c->target[0][k], r.left[size_t(k)]) << r.inputs << " " << k;
            EXPECT_FLOAT_EQ(c->target[1][k], r.right[size_t(k)]) << r.inputs << " " << k;
        }
    }
    c->setPan(0, 8, 8, 0);
    // Unity levels alone are not enough: no mix has run since setPan, so the levels are still on
    // their way to the target.
    EXPECT_EQ(c->checkUnity(8, 8), Result(65)); // the ramp still runs
    // Allocated directly rather than through take(), which would have set the input unit.
    DSPConnectionI* lone = nullptr;
    pool.alloc(&lone);
    EXPECT_EQ(lone->setPan(0, 2, 1, 2), ERR_INTERNAL); // no input unit with a system
}

// A stereo input keeps one side at full level and scales the other by the distance
// to the centre, in every speaker mode that balances two inputs.
TEST_F(SonoConnections, StereoBalanceIsTheSameInEveryBalancingMode)
{
    DSPConnectionI* c = take();
    struct Case {
        float pan, left, right;
    } cases[] = {
        {-1.0f, 1.0f, 0.0f}, {-0.5f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 1.0f}, {1.0f, 0.0f, 1.0f},
    };
    // Mode 1000 pans a mono input by another law than mode 2, yet balances a stereo input the same
    // way. The connection is reused, so each setPan must also overwrite what the previous case
    // left.
    for (int mode : {2, 3, 4, 5, 6, 7, 1000})
        for (const Case& k : cases) {
            ASSERT_EQ(c->setPan(k.pan, 2, 2, mode), RESULT_OK);
            EXPECT_FLOAT_EQ(c->target[0][0], k.left) << "mode " << mode << " pan " << k.pan;
            EXPECT_FLOAT_EQ(c->target[1][1], k.right) << "mode " << mode << " pan " << k.pan;
            EXPECT_EQ(c->target[0][1], 0.0f) << "mode " << mode << " pan " << k.pan;
            EXPECT_EQ(c->target[1][0], 0.0f) << "mode " << mode << " pan " << k.pan;
        }
}

TEST_F(SonoConnections, FirstColumnCarriesOneGainPerSpeaker)
{
    DSPConnectionI* c = take();
    // Only column 0 is filled in an 8 from 8 mix, and mix() then reads it as one gain per speaker
    // on that speaker's own input. With inputs 10, 20 up to 80, output 1 is 0.5 x 20 = 10; as an
    // ordinary matrix it would be 0.5 x 10 = 5.
    const float column[8] = {1, 0.5f, 0, 0, 0, 0, 0, 0.25f};
    for (int r = 0; r < 8; ++r)
        c->setLevels(r, &column[r], 1);
    // With a single frame mixed, a running ramp would still be near its old levels, so the ramp is
    // ended and current is filled by hand.
    c->rampLeft = 0; // take the targets as they stand
    for (int r = 0; r < 8; ++r)
        c->current[r][0] = column[r];
    std::vector<float> in(8), out(8, 0.0f);
    for (int k = 0; k < 8; ++k)
        in[size_t(k)] = float(k + 1) * 10.0f;
    c->mix(out.data(), in.data(), 8, 8, 1);
    EXPECT_FLOAT_EQ(out[1], 0.5f * in[1]);
    EXPECT_FLOAT_EQ(out[7], 0.25f * in[7]);
    EXPECT_FLOAT_EQ(out[0], in[0]);
    EXPECT_FLOAT_EQ(out[2], 0.0f);

    DSPConnectionI* mono = take(); // all-zero matrix: nothing added
    std::vector<float> monoIn(4, 1.0f), monoOut(32, 0.0f);
    mono->mix(monoOut.data(), monoIn.data(), 8, 1, 4);
    for (float v : monoOut)
        EXPECT_EQ(v, 0.0f);
}

} // namespace

#include <cstring>
#include <random>

namespace {

// The SSE mix paths give the plain paths' sums bit for bit, at any alignment and length.
TEST_F(SonoConnections, SimdPathsEqualPlainPaths)
{
    if (!cpuHasSSE())
        GTEST_SKIP() << "no SSE";
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    struct Shape {
        int outputs, inputs;
        bool firstColumn;
    };
    // Mono spreads, diagonals and the one-gain-per-speaker form; firstColumn tells the last apart
    // from a diagonal of the same size.
    const Shape shapes[] = {{2, 1, false}, {2, 2, false}, {6, 1, false}, {6, 6, false}, {6, 6, true},
                            {8, 1, false}, {8, 8, false}, {8, 8, true}};
    for (const Shape& sh : shapes) {
        // None of these lengths is a multiple of four, so a four-lane loop is left with a
        // remainder each time.
        for (uint32_t frames : {1u, 7u, 33u, 250u}) {
            for (int offset : {0, 1, 3}) {
                DSPConnectionI* c = take();
                if (sh.inputs == sh.outputs && !sh.firstColumn) {
                    c->setUnity();
                    // Target and current get the same value, so both mix calls work with the same
                    // settled levels.
                    for (int j = 0; j < sh.outputs; ++j) // a diagonal, not unity, for 2-from-2
                        c->target[j][j] = c->current[j][j] = sh.outputs == 2 ? dist(rng) : 1.0f;
                } else {
                    for (int j = 0; j < sh.outputs; ++j)
                        c->target[j][0] = c->current[j][0] = dist(rng);
                }
                // The 8 spare floats leave room for the offset of up to 3. They are also part of
                // the memcmp, so a write past the end by one path alone shows up as a difference.
                std::vector<float> in(size_t(frames) * size_t(sh.inputs) + 8), base(size_t(frames) * size_t(sh.outputs) + 8);
                for (float& v : in)
                    v = dist(rng);
                for (float& v : base)
                    v = dist(rng);
                std::vector<float> simd = base, plain = base;
                setSimdEnabled(true);
                c->mix(simd.data() + offset, in.data() + offset, sh.outputs, sh.inputs, frames);
                setSimdEnabled(false);
                c->mix(plain.data() + offset, in.data() + offset, sh.outputs, sh.inputs, frames);
                // Switched back on before the assertion, which leaves the test on failure and
                // would otherwise keep the global setting off for later tests.
                setSimdEnabled(true);
                ASSERT_EQ(0, std::memcmp(simd.data(), plain.data(), simd.size() * sizeof(float)))
                    << sh.outputs << " from " << sh.inputs << ", " << frames << " frames at +" << offset;
                for (uint32_t f = 0; f < frames; ++f) // and the sums they stand for
                    for (int j = 0; j < sh.outputs; ++j) {
                        // Equal paths could still be equally wrong, so the sum is worked out again
                        // in double from the starting output and the levels.
                        double ref = base[size_t(offset) + f * uint32_t(sh.outputs) + uint32_t(j)];
                        const float* x = in.data() + size_t(offset) + f * uint32_t(sh.inputs);
                        if (sh.firstColumn) // one gain per speaker, each on its own input
                            ref += double(c->current[j][0]) * x[j];
                        else
                            for (int k = 0; k < sh.inputs; ++k)
                                ref += double(c->current[j][k]) * x[k];
                        ASSERT_NEAR(simd[size_t(offset) + f * uint32_t(sh.outputs) + uint32_t(j)], ref, 1e-6);
                    }
                pool.free(c);
            }
        }
    }
}

// A ramping mix of one or two inputs into stereo, in lanes, gives the plain loop's sums and
// leaves its levels, whether the block ends within the ramp, with it or after it; signed zeros
// in the input and the output included.
TEST_F(SonoConnections, RampedStereoMixesEqualPlainPaths)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    // Against the 64-frame ramp, a block of 63 frames leaves one frame to go, 64 ends it exactly,
    // and 200 runs 136 frames at the final levels.
    for (int inputs : {1, 2})
        for (uint32_t frames : {1u, 2u, 7u, 33u, 63u, 64u, 200u})
            for (int offset : {0, 1}) {
                DSPConnectionI* lanes = take();
                DSPConnectionI* plain = take();
                for (int j = 0; j < 2; ++j)
                    for (int k = 0; k < inputs; ++k)
                        lanes->current[j][k] = dist(rng);
                // The matrix covers all 8 rows of the connection, although only the first two are
                // mixed into stereo here.
                std::vector<float> values(size_t(lanes->rows) * size_t(inputs));
                for (float& v : values)
                    v = dist(rng);
                ASSERT_EQ(lanes->setLevelsMatrix(values.data(), inputs), RESULT_OK);
                // Copied after the new matrix is set and before either mix, so both connections
                // begin the same ramp from the same random levels.
                ASSERT_EQ(plain->copyLevels(*lanes), RESULT_OK);
                ASSERT_EQ(lanes->rampLeft, DSPConnectionI::kRampFrames);
                std::vector<float> in(size_t(frames) * size_t(inputs) + 2), base(size_t(frames) * 2 + 2);
                for (float& v : in)
                    v = dist(rng);
                for (float& v : base)
                    v = dist(rng);
                // The first sample mixed. Adding +0.0 to -0.0 gives +0.0, so a path that adds an
                // extra zero term changes the sign bit; memcmp sees that where a float comparison
                // would not.
                in[size_t(offset)] = -0.0f;
                base[size_t(offset)] = -0.0f;
                std::vector<float> a = base, b = base;
                setSimdEnabled(true);
                lanes->mix(a.data() + offset, in.data() + offset, 2, inputs, frames);
                setSimdEnabled(false);
                plain->mix(b.data() + offset, in.data() + offset, 2, inputs, frames);
                setSimdEnabled(true);
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float))) << inputs << " inputs, " << frames << " frames";
                EXPECT_EQ(lanes->rampLeft, plain->rampLeft);
                // A block that ends inside the ramp hands its levels on to the next one, so a
                // difference here would be heard later even if this block's sums agree.
                for (int j = 0; j < 2; ++j)
                    EXPECT_EQ(0, std::memcmp(lanes->current[j], plain->current[j], sizeof(float) * size_t(inputs)))
                        << "levels of row " << j << " after " << frames << " frames";
                pool.free(lanes);
                pool.free(plain);
            }
}

} // namespace
