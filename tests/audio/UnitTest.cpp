/*
 * Builds small networks of DSP units on a real system and checks how they are made, linked,
 * queried, metered and read. The fixture creates the system, keeps the units made for a test and
 * checks at the end that the memory count is back where it began. Connection changes are queued,
 * so most tests go through the same steps: make units, request links, flush the queue, then look
 * at the lists or read a block. Free functions serve as unit callbacks and write to globals, which
 * the tests clear before they count or compare. A second fixture, derived from the first, adds
 * units with read callbacks and reads blocks by hand, with a new tick for each read.
 */
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/api/Sono.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPI.h"
#include "audio/core/base/OsMisc.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace SONO;

namespace {

// Kind and first pointer of each system callback, in order of arrival. SetUp empties it, because a
// global outlives the single test.
std::vector<std::pair<int, void*>> gCallbacks;
Result recordCallback(System*, int kind, void* a, void*)
{
    gCallbacks.push_back({kind, a});
    return RESULT_OK;
}

// The value that reached setParam, which lets a test see what setParameter made of the number it
// was given.
float gLastValue = 0;
Result setParam(DSPState*, int, float v)
{
    gLastValue = v;
    return RESULT_OK;
}

// Gives each test its own system and a list of units to release. A unit added to the list belongs
// to TearDown, so a test must not release it as well.
class SonoUnits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the system is created, so the comparison in TearDown covers the system, its
        // units and their connections. A block left behind by one of them fails the test.
        bytes = gGlobal->memory->currentBytes;
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        ASSERT_EQ(sys->setOutput(4), RESULT_OK); // non-real-time: no mixer thread pulls beside the test
        ASSERT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
        si->setCallback(recordCallback);
        gCallbacks.clear();
    }
    void TearDown() override
    {
        // The units go before the system they were created on, and the memory count is compared
        // once both are gone.
        for (DSPI* u : units)
            u->release();
        sys->release();
        EXPECT_EQ(gGlobal->memory->currentBytes, bytes);
    }
    // Makes a unit without a read callback and puts it on the release list. The seek callback is
    // optional: without it the unit has nothing of its own to run in setPosition.
    DSPI* unit(const char* name = "u", Result (*seek)(DSPState*, uint32_t) = nullptr)
    {
        DSPDescription d;
        SONO_strncpy(d.name, name, 31);
        d.setPosition = seek;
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
    // One row is a unit kind, a channel count and the result alloc must give. Kind 0 takes 6
    // channels but neither 7 nor -1, kinds 1 and 5 refuse 0 channels, and kind 8 is the other way
    // round: it takes 0 and refuses 2.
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
        // Built on the stack rather than by createDSP, so the test sets the system by hand before
        // alloc and leaves the unit off the release list.
        DSPI u(c.kind);
        u.system = si;
        DSPDescription d;
        d.kind = c.kind;
        d.channels = c.channels;
        EXPECT_EQ(u.alloc(&d), c.expected) << c.kind << " " << c.channels;
        if (c.expected == RESULT_OK) {
            // A tick of 0 marks a unit that has not been read yet; the pull helper further down
            // counts from 1, so its first read differs from this.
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
    // With two rows the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(u->setParameter(2, 1.0f), ERR_INVALID_PARAM);
    EXPECT_EQ(u->setParameter(-1, 1.0f), ERR_INVALID_PARAM);
    EXPECT_EQ(u->setParameter(0, 0.1f), RESULT_OK);
    EXPECT_EQ(gLastValue, 0.5f); // below the minimum: the minimum
    // The description has a set callback but no get callback, so writing a parameter works while
    // reading it back is unsupported.
    EXPECT_EQ(u->getParameter(0, nullptr, nullptr, 0), ERR_UNSUPPORTED);
    DSPI* plain = unit();
    EXPECT_EQ(plain->setParameter(0, 1.0f), ERR_UNSUPPORTED);
    // The last three values lie outside their ranges and are brought to the nearest limit: 2.0
    // becomes 1.0, -3.0 becomes -1.0 and 999 becomes 256. The 22050 is kept as given.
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

// What a unit tells of itself: its system, its description's fields, a parameter row, the
// target frequency its owner keeps, and the dialog it does not have.
std::vector<std::pair<void*, int>> gDialogs;
// Keeps the window and the show flag it is called with, so the test can compare them with what it
// passed to showConfigDialog.
Result dialog(DSPState*, void* window, int show)
{
    gDialogs.push_back({window, show});
    return ERR_FILE_BAD; // a result of its own, handed back as it is
}

TEST_F(SonoUnits, QueriesAnswerFromTheDescription)
{
    // The second row's name and label have 15 characters each, which with the terminator exactly
    // fill the 16-byte buffers used below.
    DSPParameterDesc rows[2] = {{-1.0f, 3.0f, 0.0f, "gain", "dB", "how loud it plays"},
                                {0, 1, 0, "fifteen chars..", "label, fifteen.", nullptr}};
    DSPDescription d;
    SONO_strncpy(d.name, "a name of thirty-one characters", 31);
    d.version = 0x10203;
    d.channels = 2;
    d.numParameters = 2;
    d.paramDesc = rows;
    d.configWidth = 320;
    d.configHeight = 200;
    DSPI* u = nullptr;
    ASSERT_EQ(si->createDSP(&d, &u), RESULT_OK);
    units.push_back(u);

    SystemI* owner = nullptr;
    EXPECT_EQ(u->getSystemObject(&owner), RESULT_OK);
    EXPECT_EQ(owner, si);

    char name[32];
    // Filled with a visible character, so that a name copied without its terminator would not
    // compare equal by luck. The name has 31 characters, leaving one byte for the terminator.
    std::memset(name, 'x', sizeof name);
    uint32_t version = 0;
    int channels = 0, width = 0, height = 0;
    EXPECT_EQ(u->getInfo(name, &version, &channels, &width, &height), RESULT_OK);
    EXPECT_STREQ(name, "a name of thirty-one characters");
    EXPECT_EQ(version, 0x10203u);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    // Out pointers may be null one by one; getInfo still succeeds and the caller gets just the
    // values it asked for.
    EXPECT_EQ(u->getInfo(nullptr, nullptr, &channels, nullptr, nullptr), RESULT_OK);

    char rowName[16], label[16], text[32];
    float lo = 0, hi = 0;
    EXPECT_EQ(u->getParameterInfo(0, rowName, label, text, sizeof text, &lo, &hi), RESULT_OK);
    EXPECT_STREQ(rowName, "gain");
    EXPECT_STREQ(label, "dB");
    EXPECT_STREQ(text, "how loud it plays");
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 3.0f);
    EXPECT_EQ(u->getParameterInfo(0, nullptr, nullptr, text, 8, nullptr, nullptr), RESULT_OK);
    EXPECT_STREQ(text, "how lou"); // cut to the length given, terminator included
    EXPECT_EQ(u->getParameterInfo(1, rowName, label, text, sizeof text, &lo, &hi), RESULT_OK);
    EXPECT_STREQ(rowName, "fifteen chars..");
    EXPECT_STREQ(label, "label, fifteen.");
    EXPECT_STREQ(text, "");                  // a row without a description
    EXPECT_EQ(hi, 1.0f);

    // Starts at -1, so the 0 expected next must have been written by the call.
    int frequency = -1;
    EXPECT_EQ(u->getTargetFrequency(&frequency), RESULT_OK);
    EXPECT_EQ(frequency, 0);
    EXPECT_EQ(u->setTargetFrequency(22050), RESULT_OK);
    EXPECT_EQ(u->getTargetFrequency(&frequency), RESULT_OK);
    EXPECT_EQ(frequency, 22050);

    // No dialogs here: a unit without a configuration callback says so; one with it is asked.
    int window = 0;
    EXPECT_EQ(u->showConfigDialog(&window, true), ERR_UNSUPPORTED);
    DSPI* builtin = nullptr;
    ASSERT_EQ(si->createDSPByType(DSP_TYPE_ECHO, &builtin), RESULT_OK);
    units.push_back(builtin);
    EXPECT_EQ(builtin->showConfigDialog(&window, true), ERR_UNSUPPORTED);
    // The same description is used again with a callback added, so the configuration callback is
    // what sets this unit apart from the first.
    d.config = dialog;
    DSPI* withDialog = nullptr;
    ASSERT_EQ(si->createDSP(&d, &withDialog), RESULT_OK);
    units.push_back(withDialog);
    gDialogs.clear();
    EXPECT_EQ(withDialog->showConfigDialog(&window, true), ERR_FILE_BAD);
    EXPECT_EQ(withDialog->showConfigDialog(nullptr, false), ERR_FILE_BAD);
    // Asserted rather than expected, because the next two lines index the vector. The bool arrives
    // at the callback as 1 or 0, and a null window is passed on rather than refused.
    ASSERT_EQ(gDialogs.size(), 2u);
    EXPECT_EQ(gDialogs[0], std::make_pair(static_cast<void*>(&window), 1));
    EXPECT_EQ(gDialogs[1], std::make_pair(static_cast<void*>(nullptr), 0));

    // The refusals, alike: a null out pointer, a row outside the table.
    struct Refusal {
        // The calls run while this table is being filled in; the loop below merely compares the
        // stored results, with the text telling which call a failure belongs to.
        const char* what;
        Result got;
    } refusals[] = {
        {"getSystemObject(null)", u->getSystemObject(nullptr)},
        {"getTargetFrequency(null)", u->getTargetFrequency(nullptr)},
        {"getParameterInfo(-1)", u->getParameterInfo(-1, rowName, label, text, sizeof text, &lo, &hi)},
        {"getParameterInfo(count)", u->getParameterInfo(2, rowName, label, text, sizeof text, &lo, &hi)},
        {"getParameterInfo on a unit without rows", builtin->getParameterInfo(99, nullptr, nullptr, nullptr, 0, nullptr, nullptr)},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.got, ERR_INVALID_PARAM) << r.what;
}

// A seek with recurse reaches every input before the unit itself, depth first in connection
// order; without it only the unit's own callback runs.
std::vector<std::pair<std::string, uint32_t>> gSeeks;
// Takes the name from the unit behind the state, so one callback can serve several units and the
// log still tells them apart.
Result recordSeek(DSPState* s, uint32_t position)
{
    gSeeks.push_back({s->instance->description.name, position});
    return RESULT_OK;
}

TEST_F(SonoUnits, SetPositionRecursesIntoTheInputs)
{
    // top <- (left <- leaf, plain <- deep), plain has no callback of its own.
    DSPI* top = unit("top", recordSeek);
    DSPI* left = unit("left", recordSeek);
    DSPI* leaf = unit("leaf", recordSeek);
    DSPI* plain = unit("plain");
    DSPI* deep = unit("deep", recordSeek);
    ASSERT_EQ(top->addInput(left, nullptr), RESULT_OK);
    ASSERT_EQ(top->addInput(plain, nullptr), RESULT_OK);
    ASSERT_EQ(left->addInput(leaf, nullptr), RESULT_OK);
    ASSERT_EQ(plain->addInput(deep, nullptr), RESULT_OK);
    // addInput queues its request, so the tree is built here, before the first seek walks it.
    si->flushDSPConnectionRequests(true);

    gSeeks.clear();
    EXPECT_EQ(top->setPosition(4410, true), RESULT_OK);
    // The walk goes down to leaf, back up to left, then through plain to deep, and reaches top
    // last. Plain has no callback and so leaves no entry, but the walk passes through it.
    const std::vector<std::pair<std::string, uint32_t>> all = {{"leaf", 4410}, {"left", 4410}, {"deep", 4410}, {"top", 4410}};
    EXPECT_EQ(gSeeks, all);
    gSeeks.clear();
    EXPECT_EQ(top->setPosition(7, false), RESULT_OK);
    const std::vector<std::pair<std::string, uint32_t>> own = {{"top", 7}};
    EXPECT_EQ(gSeeks, own);
    gSeeks.clear();
    EXPECT_EQ(plain->setPosition(9, true), RESULT_OK); // no callback: 0, its input still sought
    const std::vector<std::pair<std::string, uint32_t>> below = {{"deep", 9}};
    EXPECT_EQ(gSeeks, below);
}

// Checks the packed peak codes: five bits for a channel, taken from the largest absolute sample of
// that channel over the block.
TEST_F(SonoUnits, PeakMeterCodes)
{
    // Two frames of four channels: the length counts frames, so the second frame counts too.
    const float block[8] = {0.00001f, 0.5f, 1.0f, 1.5f, -0.00002f, -0.25f, 0.5f, -2.0f};
    uint8_t codes[10];
    DSPI::peakMeter(block, 4, 2, codes);
    // Channel peaks: 0.00002 -> 0, 0.5 -> 3, 1.0 -> 1, 2.0 -> 31.
    uint64_t low = 0;
    // Joins bytes 2 to 9 into one number with byte 9 lowest, so channel k is found in bits 5k to
    // 5k + 4. Channel 1, for example, is (low >> 5) & 31.
    for (int i = 2; i < 10; ++i)
        low = (low << 8) | codes[i];
    EXPECT_EQ(low & 31, 0u);
    EXPECT_EQ((low >> 5) & 31, 3u);
    EXPECT_EQ((low >> 10) & 31, 1u);
    EXPECT_EQ((low >> 15) & 31, 31u);
    // A stereo block loud only in its last frame: the peak is found there, on both channels.
    std::vector<float> stereo(2 * 64, 0.0f);
    // Frame 63 is the last of 64, so its two samples are at indexes 126 and 127. A meter that took
    // the length for a sample count would stop before them.
    stereo[2 * 63] = 0.5f;
    stereo[2 * 63 + 1] = -1.5f;
    DSPI::peakMeter(stereo.data(), 2, 64, codes);
    // The two codes together are 3 + 31 x 32 = 995. Its low byte, 227, is in codes[9] and the
    // remaining 3 is in codes[8], as channel 1's five bits lie across both bytes.
    EXPECT_EQ(codes[9], uint8_t(3 | (31 << 5))) << "channel 0 at -6 dB, channel 1 above full scale";
    EXPECT_EQ(codes[8], uint8_t(31 >> 3));
    // The codes still hold the stereo result here, so the zeros below show that a null block
    // clears the whole array instead of leaving it as it was.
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
    // getNumInputs applies the waiting requests before it counts, whereas numInputs above reads
    // the list as it stands. That is why one gives 1 and the other gave 0 with no explicit flush
    // between them.
    ASSERT_EQ(a->getNumInputs(&n), RESULT_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(a->input(0), b);
    EXPECT_EQ(c->inputUnit, b);

    // 600 requests at once: more than the 512 records, all applied.
    std::vector<DSPI*> many;
    // Each turn queues a connect and then its disconnect, 300 x 2 = 600 requests. b ends without
    // inputs only if the order is kept: a disconnect applied before its connect would find nothing
    // to cut and leave the link in place.
    for (int i = 0; i < 300; ++i) {
        many.push_back(unit());
        ASSERT_EQ(b->addInput(many.back(), nullptr, false), RESULT_OK);
        ASSERT_EQ(many.back()->disconnectAll(false, true), RESULT_OK);
    }
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(b->numInputs(), 0);
    EXPECT_FALSE(many[0]->hasFlag(DSPI::FLAG_DISCONNECT_PENDING));
}

// The queue's check finds a request the flush could not apply (a pending request of no known
// kind), and passes again once the flush has put every record back on the free list.
TEST_F(SonoUnits, RequestQueueCheckFindsAPendingRequestOfNoKnownKind)
{
    DSPI* a = unit("a");
    const char* reason = nullptr;
    si->flushDSPConnectionRequests(true);
    ASSERT_TRUE(si->checkRequests(&reason)) << reason;
    ASSERT_EQ(a->requestUpdate(), RESULT_OK);
    EXPECT_TRUE(si->checkRequests(&reason)) << reason;
    // Queueing does not look at the kind and accepts the request; the check afterwards is what
    // reports it.
    ASSERT_EQ(si->queueDSPConnectionRequest(DSPRequestKind(DSP_REQUEST_UPDATE + 1), a, nullptr), RESULT_OK);
    EXPECT_FALSE(si->checkRequests(&reason));
    EXPECT_STREQ(reason, "a pending request has no unit or an unknown kind");
    si->flushDSPConnectionRequests(true); // applies nothing for it and frees its record
    EXPECT_TRUE(si->checkRequests(&reason)) << reason;
}

// The stated lock order (connection lock, DSP lock, mixer lock): queueing a request while
// holding the mixer lock alone stops the test build.
TEST_F(SonoUnits, QueueingUnderTheMixerLockBreaksTheLockOrder)
{
    // The death test below waits for an assertion to stop the process, which cannot happen in a
    // build where asserts are off.
    if (!VSK_ASSERTS_ON)
        GTEST_SKIP() << "asserts are off in this build";
    // In this style GoogleTest starts the test program anew for the child instead of going on from
    // a bare fork, which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DSPI* a = unit("a");
    // The block runs in the child process, so the mixer lock is not held here afterwards and needs
    // no leave.
    EXPECT_DEATH(
        {
            osCriticalSectionEnter(si->mixerLock());
            a->requestUpdate();
        },
        "assertion failed: connectionLockInOrder\\(\\) \\(the connection lock is taken after the DSP or mixer lock\\)");
    // In order it passes: connection lock first, then the mixer lock inside the flush.
    osCriticalSectionEnter(si->connectionLock());
    osCriticalSectionEnter(si->mixerLock());
    EXPECT_EQ(a->requestUpdate(), RESULT_OK);
    osCriticalSectionLeave(si->mixerLock());
    osCriticalSectionLeave(si->connectionLock());
    si->flushDSPConnectionRequests(true);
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
    // The link that would close the cycle is dropped at the flush although addInput returned OK
    // and handed out a connection. The callback is how the caller learns of it, and it names b,
    // the unit that was to get the input.
    EXPECT_EQ(b->numInputs(), 0);
    ASSERT_EQ(gCallbacks.size(), 1u);
    EXPECT_EQ(gCallbacks[0].first, SYSTEM_CALLBACK_BADDSPCONNECTION);
    EXPECT_EQ(gCallbacks[0].second, b);
    a->addInput(a, nullptr); // its own input
    si->flushDSPConnectionRequests(true);
    // The unit taken as its own input is reported by a second callback, on top of the one for the
    // two-unit cycle.
    EXPECT_EQ(gCallbacks.size(), 2u);
    EXPECT_FALSE(a->hasInput(a));

    // A chain under the channel-group target: 128 levels deep gives kind 5, the connection stays.
    DSPI* top = si->channelGroupTarget();
    DSPI* prev = top;
    gCallbacks.clear();
    // Each new unit becomes the input of the one before it, so prev ends as the deepest unit of
    // the chain.
    for (int i = 0; i < 128; ++i) {
        DSPI* u = unit();
        prev->addInput(u, nullptr, false);
        prev = u;
    }
    si->flushDSPConnectionRequests(true);
    // The last unit still has its output: too great a depth is reported but, unlike a cycle, does
    // not undo the connection.
    EXPECT_EQ(prev->numOutputs(), 1);
    ASSERT_FALSE(gCallbacks.empty());
    EXPECT_EQ(gCallbacks.back().first, SYSTEM_CALLBACK_BADDSPLEVEL);
    // top is the system's own unit and not on the release list. The one chain unit linked to it is
    // cut off here, before TearDown releases the chain.
    for (DSPI* u : units)
        if (u->numOutputs() && u->output(0) == top)
            top->disconnectFromInternal(u);
}

// The connection lists' check: a made network passes; each link broken by hand is named on the
// unit whose list holds it, and the network mended passes again.
TEST_F(SonoUnits, CheckLinksNamesABrokenConnectionList)
{
    DSPI* source = unit("source");
    DSPI* x = unit("x");
    DSPI* y = unit("y");
    DSPI* stray = unit("stray");
    x->addInput(source, nullptr);
    y->addInput(source, nullptr);
    si->flushDSPConnectionRequests(true);
    DSPConnectionI* c = nullptr;
    // c is the link from source to x, and all the breaks below are made on it. It sits in two
    // lists at once: x's inputs through inputNode and source's outputs through outputNode.
    ASSERT_EQ(x->getInput(0, nullptr, &c), RESULT_OK);
    const char* why = nullptr;
    for (DSPI* u : {source, x, y, stray})
        ASSERT_TRUE(u->checkLinks(&why)) << why;

    // apply damages one field of the connection and saves the old value in kept where mend will
    // need it. checked is the unit whose list must notice, and reason is the exact text expected
    // from it.
    struct Break {
        const char* name;
        DSPI* checked;
        const char* reason;
        void (*apply)(DSPConnectionI*, DSPI* stray, void** kept);
        void (*mend)(DSPConnectionI*, DSPI* stray, void** kept);
    };
    // The damaged field decides who notices: x checks that its input connections lead into it, so
    // it finds a wrong outputUnit, while source checks that its output connections come from it
    // and finds a wrong inputUnit.
    const Break breaks[] = {
        {"input node's back link", x, "a unit's input list's links disagree or its count is off",
         [](DSPConnectionI* c, DSPI*, void** kept) { *kept = c->inputNode.prev; c->inputNode.prev = &c->inputNode; },
         [](DSPConnectionI* c, DSPI*, void** kept) { c->inputNode.prev = static_cast<LinkedListNode*>(*kept); }},
        {"input node off its list", x, "a unit's input list's links disagree or its count is off",
         [](DSPConnectionI* c, DSPI*, void** kept) { *kept = c->inputNode.prev; c->inputNode.removeNode(); },
         [](DSPConnectionI* c, DSPI*, void** kept) {
             // Put back behind its former neighbour, which restores the node's old place in the
             // list.
             c->inputNode.addAfter(static_cast<LinkedListNode*>(*kept));
             c->inputNode.data = c; // the unlink cleared it
         }},
        {"output unit", x, "a unit's input list holds a connection that does not lead into it",
         [](DSPConnectionI* c, DSPI* s, void** kept) { *kept = c->outputUnit; c->outputUnit = s; },
         [](DSPConnectionI* c, DSPI*, void** kept) { c->outputUnit = static_cast<DSPI*>(*kept); }},
        {"input unit", source, "a unit's output list holds a connection that does not come from it",
         [](DSPConnectionI* c, DSPI* s, void** kept) { *kept = c->inputUnit; c->inputUnit = s; },
         [](DSPConnectionI* c, DSPI*, void** kept) { c->inputUnit = static_cast<DSPI*>(*kept); }},
        {"output node's data", source, "a unit's output list holds a connection that does not come from it",
         [](DSPConnectionI* c, DSPI*, void**) { c->outputNode.data = nullptr; },
         [](DSPConnectionI* c, DSPI*, void**) { c->outputNode.data = c; }},
    };
    for (const Break& b : breaks) {
        SCOPED_TRACE(b.name);
        void* kept = nullptr;
        b.apply(c, stray, &kept);
        // Cleared so that a reason left by an earlier row cannot pass for this one.
        why = nullptr;
        EXPECT_FALSE(b.checked->checkLinks(&why));
        EXPECT_STREQ(why, b.reason);
        // Must run before the next row, as the breaks share one connection, and before TearDown,
        // which releases units that are still linked.
        b.mend(c, stray, &kept);
        EXPECT_TRUE(b.checked->checkLinks(&why)) << why;
    }
    for (DSPI* u : {source, x, y, stray})
        EXPECT_TRUE(u->checkLinks(&why)) << why;
}

TEST_F(SonoUnits, SecondOutputOwnBufferAndRemoval)
{
    DSPI* source = unit("source");
    DSPI* x = unit("x");
    DSPI* y = unit("y");
    x->addInput(source, nullptr);
    si->flushDSPConnectionRequests(true);
    // With a single reader the source needs no buffer of its own; it gets one for the second
    // output and gives it up when that output goes.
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
    // Places fx between x and its input 0, giving x <- fx <- source after the flush.
    x->insertInputBetweenQueued(fx, 0, false, nullptr);
    si->flushDSPConnectionRequests(true);
    EXPECT_EQ(x->input(0), fx);
    EXPECT_EQ(fx->input(0), source);
    EXPECT_TRUE(fx->hasFlag(DSPI::FLAG_ACTIVE));
    // Takes effect without a flush, as the next lines show, and links fx's one output to its one
    // input, so the signal path is not left open.
    EXPECT_EQ(fx->removeInternal(), RESULT_OK);
    EXPECT_EQ(x->input(0), source);
    EXPECT_EQ(fx->numInputs() + fx->numOutputs(), 0);
}

// An inserted unit (or chain) moved to another place leaves its old source behind.
TEST_F(SonoUnits, MovingAnInsertedUnitCutsItsOldInput)
{
    // Length 1 gives headA <- fx1 <- sourceA, where first and last are the same unit. Length 2
    // gives headA <- fx2 <- fx1 <- sourceA, where first is next to the head and last next to the
    // source.
    for (int chainLength : {1, 2}) {
        DSPI* sourceA = unit("sourceA");
        DSPI* sourceB = unit("sourceB");
        DSPI* headA = unit("headA");
        DSPI* headB = unit("headB");
        headA->addInput(sourceA, nullptr);
        headB->addInput(sourceB, nullptr);
        DSPI* last = unit("fx1");
        headA->insertInputBetweenQueued(last, 0, false, nullptr);
        DSPI* first = last;
        if (chainLength == 2) {
            first = unit("fx2");
            // Queued behind the insertion of fx1, which is applied first, so fx2 finds fx1 at
            // input 0 and ends up between it and headA.
            headA->insertInputBetweenQueued(first, 0, false, nullptr);
        }
        si->flushDSPConnectionRequests(true);
        ASSERT_EQ(headA->input(0), first);
        ASSERT_EQ(last->input(0), sourceA);

        // The flag is set for the chain of two, so that fx1 moves along with fx2 and it is fx1
        // that gets sourceB as its input: headB <- fx2 <- fx1 <- sourceB.
        headB->insertInputBetweenQueued(first, 0, chainLength == 2, nullptr);
        si->flushDSPConnectionRequests(true);
        EXPECT_EQ(headB->numInputs(), 1) << chainLength;
        EXPECT_EQ(headB->input(0), first) << chainLength;
        EXPECT_EQ(first->numOutputs(), 1) << chainLength;
        EXPECT_EQ(last->numInputs(), 1) << chainLength;
        EXPECT_EQ(last->input(0), sourceB) << chainLength;
        if (chainLength == 2) {
            EXPECT_EQ(first->input(0), last);
        }
        // Moving does not join the old neighbours, unlike removeInternal: sourceA has no output
        // left and headA no input.
        EXPECT_EQ(sourceA->numOutputs(), 0) << chainLength;
        EXPECT_EQ(headA->numInputs(), 0) << chainLength;
    }
}

} // namespace

namespace {

int gRuns = 0;
// Writes a rising run in which sample i is 0.25 + 0.001 x i, so a value tells its index; block[3],
// for example, is 0.253. The counter tells how often the unit was really run.
Result generate(DSPState*, float*, float* out, uint32_t length, int, int outChannels)
{
    ++gRuns;
    for (uint32_t i = 0; i < length * uint32_t(outChannels); ++i)
        out[i] = 0.25f + 0.001f * float(i);
    return RESULT_OK;
}

// Makes a processed block easy to tell from one passed on unchanged.
Result doubler(DSPState*, float* in, float* out, uint32_t length, int, int outChannels)
{
    for (uint32_t i = 0; i < length * uint32_t(outChannels); ++i)
        out[i] = 2.0f * in[i];
    return RESULT_OK;
}

std::vector<float> gSeen;
// Keeps a copy of the input it was handed, since the block itself belongs to the caller, and
// passes the samples on.
Result recordInput(DSPState*, float* in, float* out, uint32_t length, int, int outChannels)
{
    gSeen.assign(in, in + length * uint32_t(outChannels));
    for (uint32_t i = 0; i < length * uint32_t(outChannels); ++i)
        out[i] = in[i];
    return RESULT_OK;
}

Result failingRead(DSPState*, float*, float*, uint32_t, int, int) { return ERR_FILE_BAD; }

// Adds units that produce or change sound and reads a root unit directly, in place of the mixer.
class SonoPull : public SonoUnits {
protected:
    // With a null read callback the unit just passes on or mixes its inputs, and with 0 channels
    // its output follows what it is fed. The active flag is set either way, so a test can also ask
    // for an inactive unit.
    DSPI* make(Result (*read)(DSPState*, float*, float*, uint32_t, int, int), int channels, bool active = true)
    {
        DSPDescription d;
        d.read = read;
        d.channels = channels;
        DSPI* u = nullptr;
        EXPECT_EQ(si->createDSP(&d, &u), RESULT_OK);
        u->setFlag(DSPI::FLAG_ACTIVE, active);
        units.push_back(u);
        return u;
    }
    Result pull(DSPI* root, float** block, int* count, uint32_t length = 64, int channels = 2)
    {
        si->flushDSPConnectionRequests(true);
        // The tick is raised for each pull, because a unit asked again within one tick hands back
        // the block it already has. Without this the second pull of an effect would show the old
        // samples.
        return root->readInternal(block, count, &length, 2, channels, ++tick);
    }
    uint32_t tick = 0;
};

TEST_F(SonoPull, TwoOutputsRunOncePerTick)
{
    DSPI* source = make(generate, 2);
    DSPI* left = make(nullptr, 0);
    DSPI* right = make(nullptr, 0);
    DSPI* root = make(nullptr, 0);
    left->addInput(source, nullptr);
    right->addInput(source, nullptr);
    root->addInput(left, nullptr);
    root->addInput(right, nullptr);
    // The source is reached by two paths, through left and through right, but must run once for
    // this tick; a second run would make the count 2.
    gRuns = 0;
    float* block;
    int count;
    ASSERT_EQ(pull(root, &block, &count), RESULT_OK);
    EXPECT_EQ(gRuns, 1);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < 128; ++i)
        ASSERT_FLOAT_EQ(block[i], 2.0f * (0.25f + 0.001f * float(i))); // both outputs added the same samples
}

TEST_F(SonoPull, IdleBypassAndPassThrough)
{
    DSPI* silent = make(generate, 2, false);
    DSPI* root = make(nullptr, 0);
    root->addInput(silent, nullptr);
    float* block;
    int count;
    ASSERT_EQ(pull(root, &block, &count), RESULT_OK);
    EXPECT_EQ(block, nullptr); // only input inactive: idle, no block
    EXPECT_TRUE(root->hasFlag(DSPI::FLAG_IDLE));

    DSPI* withCallback = make(recordInput, 0);
    DSPI* silent2 = make(generate, 2, false);
    withCallback->addInput(silent2, nullptr);
    // Emptied first, so that the 128 samples checked below, 64 frames of 2 channels, must come
    // from this pull.
    gSeen.clear();
    ASSERT_EQ(pull(withCallback, &block, &count), RESULT_OK);
    ASSERT_EQ(gSeen.size(), 128u);
    for (float v : gSeen)
        EXPECT_EQ(v, 0.0f); // runs on silence

    DSPI* source = make(generate, 2);
    DSPI* effect = make(doubler, 0);
    effect->addInput(source, nullptr);
    effect->setFlag(DSPI::FLAG_BYPASS, true);
    ASSERT_EQ(pull(effect, &block, &count), RESULT_OK);
    EXPECT_FLOAT_EQ(block[3], 0.25f + 0.003f); // the input unchanged
    effect->setFlag(DSPI::FLAG_BYPASS, false);
    ASSERT_EQ(pull(effect, &block, &count), RESULT_OK);
    EXPECT_FLOAT_EQ(block[3], 2.0f * (0.25f + 0.003f));

    DSPI* plain = make(nullptr, 0);
    DSPI* src = make(generate, 2);
    plain->addInput(src, nullptr);
    ASSERT_EQ(pull(plain, &block, &count), RESULT_OK);
    EXPECT_EQ(block, src->outputBuffer); // one unity input: no copy
}

TEST_F(SonoPull, MonoIntoStereoAndErrors)
{
    DSPI* mono = make(generate, 1);
    DSPI* root = make(nullptr, 0);
    DSPConnectionI* c = nullptr;
    root->addInput(mono, &c);
    root->addInput(make(generate, 2, false), nullptr); // a second input makes the unit mix
    float* block;
    int count;
    ASSERT_EQ(pull(root, &block, &count, 64, 2), RESULT_OK);
    ASSERT_EQ(count, 2);
    // The one input channel goes to both outputs at the square root of 0.5, about 0.7071, so the
    // two gains squared add up to 1.
    EXPECT_FLOAT_EQ(c->target[0][0], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(c->target[1][0], std::sqrt(0.5f));
    // The first mix ramps from silence over 64 frames: frame 32 carries half the gain.
    EXPECT_NEAR(block[64], 0.5f * std::sqrt(0.5f) * (0.25f + 0.001f * 32), 1e-6);
    // Samples 64 and 65 are the left and right of frame 32. The mono source holds 0.282 there, so
    // both come to about 0.5 x 0.7071 x 0.282 = 0.0997.
    EXPECT_NEAR(block[65], block[64], 1e-7);

    DSPI* broken = make(failingRead, 2);
    DSPI* never = make(generate, 2);
    DSPI* top = make(nullptr, 0);
    top->addInput(broken, nullptr);
    top->addInput(never, nullptr);
    gRuns = 0;
    // Inputs are read in the order they were added, and the first error ends the read and is
    // returned unchanged.
    EXPECT_EQ(pull(top, &block, &count), ERR_FILE_BAD);
    EXPECT_EQ(gRuns, 0); // the remaining inputs were not read
}

TEST_F(SonoPull, HistoryRingWraps)
{
    DSPI* u = make(nullptr, 0);
    ASSERT_EQ(u->startBuffering(1), RESULT_OK);
    // Set close to the end of the 16384-sample ring, so one write has to run over it.
    u->historyPosition = 16000;
    std::vector<float> block(1000);
    for (int i = 0; i < 1000; ++i)
        block[size_t(i)] = float(i + 1);
    // Samples 1 to 384 fill places 16000 to 16383, and the other 616 go on from place 0 to 615.
    // The position ends at 16000 + 1000 - 16384 = 616, where the next write begins.
    u->writeHistory(block.data(), 1, 1000);
    EXPECT_EQ(u->historyPosition, 616u);
    EXPECT_EQ(u->history[16383], 384.0f);
    EXPECT_EQ(u->history[0], 385.0f);
    EXPECT_EQ(u->history[615], 1000.0f);
}

} // namespace
