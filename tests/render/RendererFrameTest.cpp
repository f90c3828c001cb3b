// The renderer base on its own: queue, frame, pass loop, drawing, set-up, display and options.
// A recording renderer answers the device and target slots from scripts and logs each call.
#include "../core/ErrorCapture.h"
#include "core/interfaces/IResources.h"
#include "Scene/SceneTypes.h"
#include "core/kernel/App.h"
#include "core/interfaces/ICollision.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IVideo.h"
#include "core/kernel/Kernel.h"
#include "core/base/ProgramClock.h"
#include "platform/Sleep.h"
#include "Resources/system/Resources.h"
#include "render/device/RenderTarget.h"
#include "render/device/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vossik;

// The test renderer, objects and pass callbacks append short strings to one shared log, and the
// tests compare that log, whole or filtered by prefix, with the sequence they expect. The fixture
// swaps the clock and the sleep call for scripted ones and installs a kernel, a desktop size and a
// resource registry. Render() goes through the gates of a whole frame, while
// ProcessRendering(time) enters behind them with a time the test picks. The queue links objects by
// raw pointer, so objects on a test's stack have to leave it before the test returns.
std::vector<std::string> g_calls;
int64_t g_ticks = 0;
std::vector<int> g_sleeps;

void Note(const std::string& s) { g_calls.push_back(s); }

// The answers are public fields whose defaults let a frame run to its end, so a test changes just
// the one it is about. Hooks that belong to a frame's visible work write to g_calls. OnInit,
// CreateDevice, DetectDeviceCapabilities, IsDeviceLost and IsDisplayModeAvailable stay silent, so
// they never show up in a compared sequence.
class RECORDINGRENDERER : public RENDERER {
public:
    int OnInit() override { return onInit; }
    int CreateDevice() override { return createDevice; }
    int DetectDeviceCapabilities() override
    {
        caps[CAP_SHADERVERSION] = 3;
        caps[CAP_RENDERTARGETS] = 4;
        return detect;
    }
    bool IsDeviceLost() override { return lost; }
    bool ResetDevice() override
    {
        Note("ResetDevice");
        return true;
    }
    void PresentBackBuffer() override { Note("Present"); }
    void UpdateVideo() override { Note("Video"); }
    bool IsDisplayModeAvailable(int w, int h) override
    {
        // The list is of exceptions: with unlisted empty, each size counts as a mode of the
        // display.
        return std::find(unlisted.begin(), unlisted.end(), std::make_pair(w, h)) == unlisted.end();
    }
    bool StartBackBufferRendering(RENDERPASS*) override { Note("StartBack"); return startBack; }
    void EndBackBufferRendering() override { Note("EndBack"); }
    bool StartTextureRendering(int32_t) override { Note("StartTexture"); return startTexture; }
    void EndTextureRendering(int32_t) override { Note("EndTexture"); }
    bool StartCubeFaceRendering(int32_t, int face) override { Note("StartFace" + std::to_string(face)); return true; }
    void EndCubeFaceRendering(int32_t, int face) override { Note("EndFace" + std::to_string(face)); }
    bool StartMultipleTargetRendering(int32_t, int32_t) override { Note("StartMRT"); return startMrt; }
    void EndMultipleTargetRendering() override { Note("EndMRT"); }
    void UpdateDecals(int32_t mask) override { Note("Decals" + std::to_string(mask)); }
    void UpdateMeshes(int32_t mask) override { Note("Meshes" + std::to_string(mask)); }
    void CollectUnusedBuffers() override { Note("EndOfFrame"); }
    void ApplyPassOptions(RENDERPASS* p) override
    {
        Note(std::string("Options:") + p->GetName());
        // Writes straight into the option values, so what is set here is what the renderer finds
        // when it tests the next pass.
        for (auto& [index, value] : nextOptions)
            values[index] = value;
    }

    int onInit = 0, createDevice = 0, detect = 0;
    bool lost = false, startBack = true, startTexture = true, startMrt = true;
    std::vector<std::pair<int, int>> nextOptions;
    std::vector<std::pair<int, int>> unlisted; // sizes the display has no full-screen mode of
};

// A drawable that logs its name when drawn. It starts without bounds; tests about distance or
// visibility set kHasBounds and a box themselves.
class OBJECT : public RENDEROBJECT {
public:
    explicit OBJECT(std::string n, bool opaque = true) : name(std::move(n)), opaque(opaque) {}
    void Render() override { Note("Draw:" + name); }
    void RenderGeometry() override {}
    void SetZSort(int key) override { zsort = key; }
    int GetZSort() override { return zsort; }
    bool IsOpaque() override { return opaque; }
    bool CollectLights() override
    {
        // This runs while the renderer is walking a bucket, so onCollect lets a test change the
        // queue in the middle of the walk. The false below leaves the choice of lights to the
        // renderer.
        if (onCollect)
            onCollect(this);
        return false;
    }
    // Queues the object as a render object does when it becomes drawable.
    void Queue(RENDERER& r, int key)
    {
        // AddToRenderQueue returns the clamped key, and that is the one to keep: Release needs the
        // bucket the object really went into. Queueing with 400 stores 256, for example.
        zsort = r.AddToRenderQueue(key, this);
        flags |= kQueued;
    }

    std::string name;
    bool opaque;
    int zsort = 0;
    std::function<void(OBJECT*)> onCollect;
};

// Logs both ends of a pass. With pre set to false the pass stops after PrePass, and PostPass is
// not called either.
class CALLBACK : public RENDERPASSCALLBACK {
public:
    bool PrePass(RENDERPASS* p) override { Note(std::string("Pre:") + p->GetName()); return pre; }
    void PostPass(RENDERPASS* p) override { Note(std::string("Post:") + p->GetName()); }
    bool pre = true;
};

class FRAMETEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_sleeps.clear();
        g_ticks = 0;
        // The scripted source has to be in place before Init, so that the clock starts from
        // g_ticks = 0 and not from real time.
        PROGRAMCLOCK::SetTickSource([] { return g_ticks; });
        PROGRAMCLOCK::Init();
        // Records the requested milliseconds and returns at once, so the limiter and sleep tests
        // take no real time.
        SetSleepHookForTests([](int ms) { g_sleeps.push_back(ms); });
        kernel = std::make_unique<KERNEL>();
        g_Kernel = kernel.get();
        g_Shell.screenWidth = 1920;
        g_Shell.screenHeight = 1080;
        // One render target "rtt" for texture passes.
        registry = std::make_unique<RESOURCES>();
        targets = new RENDERTOTEXTUREMANAGER();
        registry->AddManager(targets, "RENDERTOTEXTURE", 0x10);
        targets->CreateAndAddMaster("rtt");
        // Kept so that TearDown can put the global back before the registry it points to is
        // destroyed.
        previousResources = g_Resources;
        g_Resources = registry.get();
    }
    void TearDown() override
    {
        // The renderer is a fixture member and outlives this function, and a renderer destroyed
        // while still initialised reports an error, so it is shut down here. The passes go next,
        // while the registry that holds the "rtt" target still exists.
        renderer.Shutdown();
        renderer.ClearPasses();
        g_Resources = previousResources;
        registry.reset();
        g_Renderer = nullptr;
        g_Kernel = nullptr;
        kernel.reset();
        SetSleepHookForTests(nullptr);
        PROGRAMCLOCK::SetTickSource(nullptr);
    }
    // One tick is a nanosecond: SetTime(1.5) sets g_ticks to 1500000000. Rounding keeps a value
    // such as 1/60 from losing a tick to truncation.
    void SetTime(double seconds) { g_ticks = int64_t(std::llround(seconds * 1e9)); }
    // Adds a pass that can run as it is: flag 1 passes the flag test, and decals are off to keep
    // the log short. The renderer owns the pass, so the returned pointer is good until
    // ClearPasses.
    RENDERPASS* Pass(const std::string& name)
    {
        auto p = std::make_unique<RENDERPASS>();
        p->SetName(name.c_str());
        p->renderFlag = 1;
        p->updateDecals = false;
        return renderer.AddPass(std::move(p));
    }
    // rfind with position 0 can match only at the start of the string, so this is a prefix test:
    // "Draw:" keeps "Draw:a" and drops "Decals1".
    std::vector<std::string> Only(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& c : g_calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> Draws() { return Only("Draw:"); }

    std::unique_ptr<KERNEL> kernel;
    std::unique_ptr<RESOURCES> registry;
    RENDERTOTEXTUREMANAGER* targets = nullptr; // owned by the registry
    IRESOURCES* previousResources = nullptr;
    RECORDINGRENDERER renderer;
};

// ---- queue ----

TEST_F(FRAMETEST, KeysClampAndGatherInBucketOrderNewestFirst)
{
    OBJECT low("-300"), a("a"), b("b"), high("400");
    low.Queue(renderer, -300);
    a.Queue(renderer, 0);
    b.Queue(renderer, 0);
    high.Queue(renderer, 400);
    EXPECT_EQ(low.zsort, -255);
    EXPECT_EQ(a.zsort, 0);
    EXPECT_EQ(b.zsort, 0);
    EXPECT_EQ(high.zsort, 256);
    EXPECT_EQ(renderer.GetQueuedCount(), 4);
    const char* why = nullptr;
    EXPECT_TRUE(renderer.ValidateQueue(&why)) << why;
    renderer.GatherRenderList();
    ASSERT_EQ(renderer.GetRenderListCount(), 4u);
    const RENDEROBJECT* expected[] = {&low, &b, &a, &high};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(renderer.GetRenderList()[i], expected[i]) << i;
    // These objects live on the test's stack and the renderer does not, so leaving them queued
    // would leave dangling pointers in the buckets for TearDown to meet.
    for (OBJECT* o : {&low, &a, &b, &high})
        renderer.Release(o->zsort, o);
}

// Moving a to 1000 must take it out of bucket 0 and put it at the head of 256, with b left alone.
// Releasing it with 700, a key outside the range, reports the key and then finds the object by
// looking through the buckets, so a wrong key does not leave a link behind.
TEST_F(FRAMETEST, ChangeZSortMovesAndBadKeyReleaseSearches)
{
    g_Renderer = &renderer;
    OBJECT a("a"), b("b");
    a.Queue(renderer, 0);
    b.Queue(renderer, 0);
    a.ChangeZSort(1000);
    EXPECT_EQ(a.zsort, 256);
    EXPECT_EQ(renderer.GetBucketCount(0), 1);
    EXPECT_EQ(renderer.GetBucketFirst(256), &a);
    EXPECT_EQ(renderer.GetBucketFirst(0), &b);
    ERRORCAPTURE errors;
    renderer.Release(700, &a);
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"Error - RENDERER::Release> Invalid z sorting:700, forced to look all tables"});
    EXPECT_EQ(renderer.GetBucketFirst(256), nullptr);
    EXPECT_EQ(renderer.GetQueuedCount(), 1);
    renderer.Release(b.zsort, &b);
    EXPECT_EQ(renderer.GetQueuedCount(), 0);
    EXPECT_TRUE(renderer.ValidateQueue());
}

// A link broken behind the queue's back (an object freed or reused while queued) is named.
TEST_F(FRAMETEST, ValidateQueueFindsBrokenLinks)
{
    OBJECT a("a"), b("b"), c("c");
    // Queued in reverse because a new object goes to the head of its bucket.
    for (OBJECT* o : {&c, &b, &a})
        o->Queue(renderer, 3); // a, b, c in the bucket
    const char* why = nullptr;
    ASSERT_TRUE(renderer.ValidateQueue(&why)) << why;

    // The neighbours now disagree: a.next is b, but b.prev is c. Each break below is undone before
    // the next one, so each message has a single cause.
    b.prev = &c;
    EXPECT_FALSE(renderer.ValidateQueue(&why));
    EXPECT_STREQ(why, "a queued object's links disagree");
    b.prev = &a;

    OBJECT d("d"); // linked in by hand, not counted
    // The links agree with each other here, so only the count can give it away: the walk reaches a
    // fourth object in a bucket that counts three. The same limit stops a walk through a circular
    // list.
    c.next = &d;
    d.prev = &c;
    EXPECT_FALSE(renderer.ValidateQueue(&why));
    EXPECT_STREQ(why, "a bucket holds more objects than its count, or runs in a circle");
    c.next = d.prev = nullptr;

    // The walk ends after a and b, two objects against a count of three.
    b.next = nullptr; // c lost
    EXPECT_FALSE(renderer.ValidateQueue(&why));
    EXPECT_STREQ(why, "a bucket holds fewer objects than its count");
    b.next = &c;

    // The head of a bucket must have no predecessor; Release relies on such links when it takes an
    // object out, so a stale one would damage another object.
    a.prev = &c;
    EXPECT_FALSE(renderer.ValidateQueue(&why));
    EXPECT_STREQ(why, "a bucket's first object has an object before it");
    a.prev = nullptr;

    EXPECT_TRUE(renderer.ValidateQueue(&why)) << why;
    for (OBJECT* o : {&a, &b, &c})
        renderer.Release(o->zsort, o);
    EXPECT_TRUE(renderer.ValidateQueue(&why)) << why;
}

// The head of the bucket unlinks itself while it is being visited. The walk must have its
// successor in hand before it calls CollectLights; read afterwards, the link would be gone and b
// and c would be missed. The list still counts three because a had its place in it, and a is not
// released again below.
TEST_F(FRAMETEST, ObjectLeavingInItsOwnCollectLightsKeepsTheWalk)
{
    OBJECT a("a"), b("b"), c("c");
    c.Queue(renderer, 5);
    b.Queue(renderer, 5);
    a.Queue(renderer, 5); // bucket order a, b, c
    a.onCollect = [&](OBJECT* self) { renderer.Release(self->zsort, self); };
    renderer.GatherRenderList();
    ASSERT_EQ(renderer.GetRenderListCount(), 3u);
    EXPECT_EQ(renderer.GetRenderList()[1], &b);
    EXPECT_EQ(renderer.GetRenderList()[2], &c);
    renderer.Release(b.zsort, &b);
    renderer.Release(c.zsort, &c);
}

// Both objects return false from CollectLights, so the renderer selects for them and its counter
// rises by two. The fixture adds no lights, so the stale 5 and 7 must be overwritten with 0; a
// selection that only added bits would leave them standing.
TEST_F(FRAMETEST, GatheringSelectsLightsForObjectsThatDoNotChooseTheirOwn)
{
    OBJECT stale("stale"), clean("clean");
    stale.lightBits = 5;
    stale.ambientSum = 7;
    stale.Queue(renderer, 1);
    clean.Queue(renderer, 2);
    const int32_t before = renderer.lights.objectSelections;
    renderer.GatherRenderList();
    EXPECT_EQ(renderer.lights.objectSelections, before + 2);
    EXPECT_EQ(stale.lightBits, 0u);
    EXPECT_EQ(stale.ambientSum, 0u);
    EXPECT_EQ(clean.lightBits, 0u);
    EXPECT_EQ(clean.ambientSum, 0u);
    for (OBJECT* o : {&stale, &clean})
        renderer.Release(o->zsort, o);
}

// Three objects too many are spread over seven buckets. The list must stop exactly at its size,
// and the overflow is reported once for the whole gathering, not once for each object left out.
TEST_F(FRAMETEST, GatheringStopsAtTheListSizeWithOneReport)
{
    std::vector<std::unique_ptr<OBJECT>> objects;
    for (uint32_t i = 0; i < RENDERER::kRenderListSize + 3; ++i) {
        objects.push_back(std::make_unique<OBJECT>("o"));
        objects.back()->Queue(renderer, int(i % 7));
    }
    ERRORCAPTURE errors;
    renderer.GatherRenderList();
    EXPECT_EQ(renderer.GetRenderListCount(), RENDERER::kRenderListSize);
    EXPECT_EQ(errors.Take().size(), 1u);
    for (auto& o : objects)
        renderer.Release(o->zsort, o.get());
}

TEST_F(FRAMETEST, DestructionUnlinksQueuedObjectsWithoutDeletingThem)
{
    OBJECT kept("kept");
    {
        RECORDINGRENDERER temporary;
        kept.Queue(temporary, 3);
        ERRORCAPTURE errors;
    }
    // The queue does not own its objects, but it must clear their flag and links when it goes;
    // otherwise a surviving object would still believe it is queued and would follow pointers into
    // a dead list.
    EXPECT_EQ(kept.flags & RENDEROBJECT::kQueued, 0u);
    EXPECT_EQ(kept.next, nullptr);
    EXPECT_EQ(kept.name, "kept"); // still alive: ASan would catch a delete
}

// ---- frame ----

TEST_F(FRAMETEST, FrameGates)
{
    struct ROW {
        const char* name;
        bool kernel;
        int suspend;
        int onInit;
        bool lost;
        int presents;
        const char* message;
    } rows[] = {
        {"drawn", true, 0, 0, false, 1, nullptr},
        {"no kernel", false, 0, 0, false, 0, nullptr},
        {"suspended", true, 1, 0, false, 0, nullptr},
        {"init fails", true, 0, 7, false, 0, "RENDERER::Render - Initialization failed"},
        {"device lost", true, 0, 0, true, 0, nullptr},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        RECORDINGRENDERER r;
        r.onInit = row.onInit;
        r.lost = row.lost;
        r.renderingSuspended = row.suspend;
        g_Kernel = row.kernel ? kernel.get() : nullptr;
        g_calls.clear();
        ERRORCAPTURE errors;
        r.Render();
        EXPECT_EQ(int(std::count(g_calls.begin(), g_calls.end(), "Present")), row.presents);
        const std::vector<std::string> messages = errors.Take();
        if (row.message) {
            ASSERT_FALSE(messages.empty());
            // Init reports its own failed step first, so the message of Render is the last one and
            // not the only one.
            EXPECT_EQ(messages.back(), row.message);
            EXPECT_FALSE(r.IsInitialised());
            // A failed Init is not final: the next Render tries again, and with the cause removed
            // the renderer comes up.
            r.onInit = 0; // retried next frame
            r.Render();
            EXPECT_TRUE(r.IsInitialised());
        }
        if (row.lost) {
            // With a lost device the videos are still updated, but no pass, present or
            // end-of-frame step follows.
            EXPECT_EQ(g_calls, std::vector<std::string>{"Video"});
        }
        // Needed in each turn of the loop, since destroying an initialised renderer reports an
        // error.
        r.Shutdown();
    }
    g_Kernel = kernel.get();
}

// The live media draw into their targets at the start of every frame, before the device test.
TEST_F(FRAMETEST, FrameStepsTheVideoPlayerFirst)
{
    struct NOTEDPLAYER : IVIDEOPLAYER {
        void Update() override { Note("Player"); }
    };
    auto* player = new NOTEDPLAYER();
    g_VideoPlayer = player;
    RECORDINGRENDERER r;
    // The lost device ends the frame right after the video step, so the log holds just the two
    // entries whose order matters.
    r.lost = true;
    g_calls.clear();
    r.Render();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Player", "Video"}));
    r.Shutdown();
    g_VideoPlayer = nullptr;
    delete player;
}

// The clock moves on by 1/60 s per kernel frame, with 1 ms added so that no time sits on a
// boundary. Frames 0, 10 and 20 are drawn and the nine between them are dropped, which gives the
// pattern below.
TEST_F(FRAMETEST, FixedRateLimiterSkipsNineThenDraws)
{
    kernel->fixedRate = 60;
    std::string drawn;
    for (int n = 0; n < 22; ++n) {
        kernel->realFrameCount = n;
        SetTime((n + 1) / 60.0 + 0.001);
        g_calls.clear();
        renderer.Render();
        drawn += std::count(g_calls.begin(), g_calls.end(), "Present") ? 'D' : '.';
    }
    EXPECT_EQ(drawn, "D.........D.........D.");
    g_calls.clear();
    // The clock has not moved and the kernel has not stepped since the last turn, so this call
    // must not present again.
    renderer.Render(); // frame number unchanged
    EXPECT_TRUE(Only("Present").empty());
}

// The kernel's drawing half around this renderer: the collision worker runs beside the passes
// only while the game steps, and not at all in a frame the limiter drops.
TEST_F(FRAMETEST, KernelRunsTheCollisionWorkerBesideTheFrameWhileTheGameSteps)
{
    struct NOTEDCOLLISION : ICOLLISION {
        bool WakeWorker(float) override { Note("Wake"); return true; }
        bool AwaitWorker(bool woke) override { Note("Wait"); return woke; }
        void DeliverPairs() override { Note("Deliver"); }
    } collision;
    g_Collision = &collision;
    g_Renderer = &renderer;
    const struct {
        float dt;
        std::vector<std::string> calls;
    } rows[] = {
        {0.0f, {"Video", "Present", "EndOfFrame"}},
        {0.02f, {"Video", "Wake", "Present", "EndOfFrame", "Wait", "Deliver"}},
    };
    for (const auto& row : rows) {
        // A step of 0 is a standing game: no Wake, and so no Wait or Deliver. With 0.02 the worker
        // is woken after the video step and awaited after EndOfFrame, and its pairs are delivered
        // last, when the passes no longer run beside it.
        kernel->gameStep = row.dt;
        g_calls.clear();
        kernel->RenderFrame();
        EXPECT_EQ(g_calls, row.calls) << row.dt;
        // The renderer's own frame never reaches the worker.
        g_calls.clear();
        renderer.Render();
        EXPECT_EQ(g_calls, (std::vector<std::string>{"Video", "Present", "EndOfFrame"})) << row.dt;
    }
    // At a fixed rate a frame whose kernel step was drawn already is dropped, worker and all.
    kernel->fixedRate = 60;
    kernel->realFrameCount = 7;
    // The first call uses up kernel frame 7, so the second finds the frame number unchanged. The
    // step is still 0.02 from the last row, so the missing Wake comes from the dropped frame and
    // not from a standing game.
    kernel->RenderFrame();
    g_calls.clear();
    kernel->RenderFrame();
    EXPECT_EQ(g_calls, std::vector<std::string>{"Video"});
    // The object is on this function's stack, so the global must not keep its address.
    g_Collision = nullptr;
}

// Two frames 3 ms apart lead to one sleep of 5 ms; the first has no earlier frame to be too close
// to. The kernel's step and time go into x and y of the constant, with z and w left at zero.
TEST_F(FRAMETEST, SleepFrameRateAndTimeConstant)
{
    kernel->gameStep = 0.25f;
    kernel->gameTime = 7.5f;
    renderer.ProcessRendering(1.0);
    renderer.ProcessRendering(1.003);
    EXPECT_EQ(g_sleeps, std::vector<int>{5});
    EXPECT_EQ(renderer.kernelValues.x, 0.25f);
    EXPECT_EQ(renderer.kernelValues.y, 7.5f);
    EXPECT_EQ(renderer.kernelValues.z, 0.0f);
    EXPECT_EQ(renderer.kernelValues.w, 0.0f);

    RECORDINGRENDERER r;
    // Times in steps of 1/64 are exact in binary. From 1/64 to 65/64 is exactly one second and 64
    // intervals, so the rate can be compared without a tolerance.
    for (int i = 1; i <= 65; ++i)
        r.ProcessRendering(i / 64.0);
    EXPECT_DOUBLE_EQ(r.frameRate, 64.0);
}

// ---- pass loop ----

TEST_F(FRAMETEST, RunnableTable)
{
    CALLBACK cb;
    const struct {
        const char* name;
        bool callback, enabled;
        int flag, required;
        RENDERPASS::MODE mode;
        std::vector<std::pair<int, int>> options;
        bool runnable;
    } rows[] = {
        {"callback, disabled", true, false, 0, 0, RENDERPASS::MODE_NORMAL, {}, true},
        {"disabled", false, false, 1, 0, RENDERPASS::MODE_NORMAL, {}, false},
        {"flag 0", false, true, 0, 0, RENDERPASS::MODE_NORMAL, {}, false},
        {"requires off", false, true, 1, OPT_FOG, RENDERPASS::MODE_NORMAL, {{OPT_FOG, 0}}, false},
        {"requires on", false, true, 1, OPT_FOG, RENDERPASS::MODE_NORMAL, {{OPT_FOG, 1}}, true},
        {"shadow map off", false, true, 1, 0, RENDERPASS::MODE_SHADOWMAP, {{OPT_SHADOWMAP, 0}}, false},
        {"shadow map on", false, true, 1, 0, RENDERPASS::MODE_SHADOWMAP, {{OPT_SHADOWMAP, 1}}, true},
        {"blooming off", false, true, 1, 0, RENDERPASS::MODE_BLOOMING, {{OPT_BLOOM, 0}, {OPT_FOCUSBLUR, 1}}, false},
        {"bloom or focus", false, true, 1, 0, RENDERPASS::MODE_BLOOMANDFOCUSBLUR, {{OPT_BLOOM, 0}, {OPT_FOCUSBLUR, 1}}, true},
        {"neither", false, true, 1, 0, RENDERPASS::MODE_BLOOMANDFOCUSBLUR, {{OPT_BLOOM, 0}, {OPT_FOCUSBLUR, 0}}, false},
    };
    for (const auto& row : rows) {
        RENDERPASS p;
        p.callback = row.callback ? &cb : nullptr;
        p.enabled = row.enabled;
        p.renderFlag = row.flag;
        p.requiredOption = row.required;
        p.mode = row.mode;
        for (auto [i, v] : row.options)
            renderer.SetOptionValue(i, v);
        EXPECT_EQ(renderer.IsPassRunnable(p), row.runnable) << row.name;
    }
}

// The test for whether a pass runs is made when its turn comes, not for the whole list at frame
// start. In the first frame bloom starts at 1, the first pass sets it to 0, and the bloom pass is
// skipped. In the second it starts at 0, is switched on by the first pass, and both run.
TEST_F(FRAMETEST, PassReadsTheOptionsThePreviousPassLeft)
{
    Pass("first");
    RENDERPASS* bloom = Pass("bloom");
    bloom->mode = RENDERPASS::MODE_BLOOMING;
    // Bloom on when the frame starts; the first pass's options turn it off before bloom is tested.
    renderer.SetOptionValue(OPT_BLOOM, 1);
    renderer.nextOptions = {{OPT_BLOOM, 0}};
    renderer.ProcessRendering(1.0);
    EXPECT_EQ(Only("Options:"), std::vector<std::string>{"Options:first"});
    renderer.nextOptions = {{OPT_BLOOM, 1}};
    g_calls.clear();
    renderer.ProcessRendering(2.0);
    EXPECT_EQ(Only("Options:"), (std::vector<std::string>{"Options:first", "Options:bloom"}));
}

// The ways a pass can end early differ in whether PostPass still runs. It does with no target,
// with flag 0 and when multiple targets fail to start; it does not when PrePass refuses or when
// the back buffer or texture fails. A target that failed to start is never ended, as the missing
// End entries show.
TEST_F(FRAMETEST, CallbacksAndTargetFailures)
{
    OBJECT o("o");
    o.Queue(renderer, 0);
    CALLBACK cb;
    const struct {
        const char* name;
        bool pre;
        RENDERPASS::TARGET target;
        int flag;
        RENDERPASS::MODE mode;
        bool startBack, startTexture, startMrt;
        std::vector<std::string> calls;
    } rows[] = {
        {"PrePass false", false, RENDERPASS::TARGET_BACKBUFFER, 1, RENDERPASS::MODE_NORMAL, true, true, true, {"Pre:p"}},
        {"no target", true, RENDERPASS::TARGET_NONE, 1, RENDERPASS::MODE_NORMAL, true, true, true, {"Pre:p", "Post:p"}},
        {"flag 0", true, RENDERPASS::TARGET_BACKBUFFER, 0, RENDERPASS::MODE_NORMAL, true, true, true, {"Pre:p", "Post:p"}},
        {"back buffer fails", true, RENDERPASS::TARGET_BACKBUFFER, 1, RENDERPASS::MODE_NORMAL, false, true, true,
         {"Pre:p", "StartBack"}},
        {"texture fails", true, RENDERPASS::TARGET_TEXTURE, 1, RENDERPASS::MODE_NORMAL, true, false, true,
         {"Pre:p", "StartTexture"}},
        {"texture drawn", true, RENDERPASS::TARGET_TEXTURE, 1, RENDERPASS::MODE_NORMAL, true, true, true,
         {"Pre:p", "StartTexture", "Draw:o", "EndTexture", "Post:p"}},
        {"MRT fails", true, RENDERPASS::TARGET_TEXTURE, 1, RENDERPASS::MODE_MULTIPLERENDERTARGETS, true, true, false,
         {"Pre:p", "StartMRT", "Post:p"}},
        {"drawn", true, RENDERPASS::TARGET_BACKBUFFER, 1, RENDERPASS::MODE_NORMAL, true, true, true,
         {"Pre:p", "StartBack", "Draw:o", "EndBack", "Post:p"}},
    };
    for (const auto& row : rows) {
        renderer.ClearPasses();
        RENDERPASS* p = Pass("p");
        p->callback = &cb;
        cb.pre = row.pre;
        if (row.target == RENDERPASS::TARGET_TEXTURE)
            p->SetRenderToTextureName("rtt");
        p->target = row.target;
        p->renderFlag = row.flag;
        p->mode = row.mode;
        renderer.startBack = row.startBack;
        renderer.startTexture = row.startTexture;
        renderer.startMrt = row.startMrt;
        g_calls.clear();
        renderer.ProcessRendering(1.0);
        std::vector<std::string> seen;
        // Entries that belong to the frame or to option handling are taken out, leaving the
        // callbacks, target calls and draws of the pass itself.
        for (const std::string& c : g_calls)
            if (c != "Present" && c != "EndOfFrame" && c.rfind("Options:", 0) != 0)
                seen.push_back(c);
        EXPECT_EQ(seen, row.calls) << row.name;
    }
    renderer.Release(o.zsort, &o);
}

// The callback brackets the whole cube, so Pre and Post come once although the object is drawn six
// times, once per face. Afterwards the current camera must be the main one again; a face's view
// left in place would affect the passes that follow.
TEST_F(FRAMETEST, CubeReflectionDrawsSixFacesOnce)
{
    g_Renderer = &renderer;
    ASSERT_EQ(renderer.Init(), 0);
    OBJECT o("o");
    o.Queue(renderer, 0);
    ACTOR actor;
    actor.active = true;
    CALLBACK cb;
    RENDERPASS* p = Pass("cube");
    p->callback = &cb;
    p->mode = RENDERPASS::MODE_CUBEREFLECTION;
    p->target = RENDERPASS::TARGET_TEXTURE;
    p->reflectionActor = &actor;
    renderer.ProcessRendering(1.0);
    EXPECT_EQ(Only("Pre:").size(), 1u);
    EXPECT_EQ(Only("Post:").size(), 1u);
    EXPECT_EQ(Only("StartFace").size(), 6u);
    EXPECT_EQ(Only("EndFace5").size(), 1u);
    EXPECT_EQ(Draws().size(), 6u);
    EXPECT_EQ(renderer.GetCurrentRenderCamera(), renderer.GetMainCamera());

    const struct {
        const char* name;
        RENDERPASS::TARGET target;
        bool hasActor, active;
    } skipped[] = {
        {"back buffer", RENDERPASS::TARGET_BACKBUFFER, true, true},
        {"no actor", RENDERPASS::TARGET_TEXTURE, false, true},
        {"inactive", RENDERPASS::TARGET_TEXTURE, true, false},
    };
    // A cube pass needs a texture target and an active actor to look from. Each row takes one of
    // these away, and the pass must then neither draw nor call PostPass.
    for (const auto& row : skipped) {
        p->target = row.target;
        p->reflectionActor = row.hasActor ? &actor : nullptr;
        actor.active = row.active;
        g_calls.clear();
        renderer.ProcessRendering(2.0);
        EXPECT_TRUE(Only("Post:").empty()) << row.name;
        EXPECT_TRUE(Draws().empty()) << row.name;
    }
    actor.active = false;
    renderer.Release(o.zsort, &o);
}

// Two passes run so that the values read after the frame can be traced to the last one, "back".
// The pass, mode and camera must be reset when the frame ends, while the erase flag and the pixel
// fog colour keep what that last pass set.
TEST_F(FRAMETEST, FogColourRenderAreaEraseAndEndOfFrame)
{
    g_Renderer = &renderer;
    renderer.width = 960;
    renderer.height = 720;
    ASSERT_EQ(renderer.Init(), 0);
    renderer.fogColor = VECTOR4(0.25f, 0.5f, 0.75f, 1.0f);
    CAMERA camera;
    RENDERPASS* texture = Pass("texture");
    texture->target = RENDERPASS::TARGET_TEXTURE;
    texture->eraseOnStart = true;
    RENDERPASS* back = Pass("back");
    back->eraseOnStart = true;
    back->camera = &camera;
    back->renderArea = VECTOR4(0.0f, 0.0f, 0.5f, 0.25f);
    renderer.SetUseRenderArea(true);
    renderer.ProcessRendering(1.0);
    EXPECT_TRUE(renderer.GetEraseFlag());
    // The area covers half the width and a quarter of the height: 480 by 180 of 960 by 720. The
    // ratio is height over width, 180 / 480 = 0.375.
    EXPECT_FLOAT_EQ(camera.screenRatioOverride, 0.375f);
    EXPECT_EQ(renderer.pixelFogColor.w, 1.0f);
    EXPECT_EQ(renderer.pixelFogColor.x, 0.25f);
    EXPECT_EQ(renderer.passMode, 0);
    EXPECT_EQ(renderer.GetCurrentPass(), nullptr);
    EXPECT_EQ(renderer.GetCurrentRenderCamera(), renderer.GetMainCamera());
    EXPECT_EQ(Only("Present").size(), 1u);
    EXPECT_EQ(g_calls.back(), "EndOfFrame");

    // In the bloom pass the fog colour handed to the pixel programs is zero, even though fogColor
    // itself is unchanged. Bloom has to be on as an option too, or the pass would be skipped and
    // the first frame's values would still stand.
    back->mode = RENDERPASS::MODE_BLOOMING;
    renderer.SetOptionValue(OPT_BLOOM, 1);
    back->eraseOnStart = false;
    renderer.ProcessRendering(2.0);
    EXPECT_FALSE(renderer.GetEraseFlag());
    EXPECT_EQ(renderer.pixelFogColor.w, 0.0f);
    EXPECT_EQ(renderer.pixelFogColor.x, 0.0f);
    // The camera is a local and dies at the end of this test, while the pass lives until TearDown
    // clears the list.
    back->camera = nullptr;
}

// ---- drawing a pass ----

TEST_F(FRAMETEST, ObjectTestAndTargetSize)
{
    g_Renderer = &renderer;
    renderer.width = 960;
    renderer.height = 720;
    ASSERT_EQ(renderer.Init(), 0);
    OBJECT plain("plain"), excluded("excluded"), atMin("min"), atMax("max"), outside("outside"), below("below");
    excluded.excludeMask = 2;
    plain.Queue(renderer, 0);
    excluded.Queue(renderer, 0);
    atMin.Queue(renderer, -10);
    atMax.Queue(renderer, 10);
    below.Queue(renderer, -11);
    outside.Queue(renderer, 0);
    outside.flags |= RENDEROBJECT::kHasBounds;
    outside.bounds.SetFromMinMax(VECTOR3(-1, -1, -500), VECTOR3(1, 1, -400)); // behind the camera
    RENDERPASS* p = Pass("p");
    p->renderFlag = 3;
    p->size = VECTOR2(0.5f, 0.5f);
    p->zsortMin = -10;
    p->zsortMax = 10;
    p->updateDecals = p->updateMeshes = true;
    renderer.ProcessRendering(1.0);
    EXPECT_EQ(renderer.targetWidth, 480);
    EXPECT_EQ(renderer.targetHeight, 360);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw:min", "Draw:plain", "Draw:max"}));
    EXPECT_EQ(Only("Decals").size(), 1u);
    std::vector<std::string> hooks;
    for (const std::string& c : g_calls)
        if (c == "Decals3" || c == "Meshes3")
            hooks.push_back(c);
    // The pass's flag, 3, is handed on as the mask, and decals are updated before meshes.
    EXPECT_EQ(hooks, (std::vector<std::string>{"Decals3", "Meshes3"}));

    g_calls.clear();
    // The three objects drawn a frame ago have no bounds, and under ZPOS none of them is drawn.
    p->zOrder = RENDERPASS::ZPOS;
    renderer.ProcessRendering(2.0);
    EXPECT_TRUE(Draws().empty());
    for (OBJECT* o : {&plain, &excluded, &atMin, &atMax, &outside, &below})
        renderer.Release(o->zsort, o);
}

// The target size is share times display size, held to 0..16384. A share of 2 is allowed (2 * 720
// = 1440), but 2.0e8 * 960 is far beyond 32 bits. Converting a float that does not fit an integer
// is undefined in C++, so the limit and the NaN case must be dealt with before the conversion.
TEST_F(FRAMETEST, TargetSizeOfAnyShareStaysWithinTheLargestTarget)
{
    g_Renderer = &renderer;
    renderer.width = 960;
    renderer.height = 720;
    ASSERT_EQ(renderer.Init(), 0);
    RENDERPASS* p = Pass("p");
    p->renderFlag = 1;
    struct CASE {
        float shareX, shareY;
        int32_t width, height;
    };
    const float nan = std::nanf("");
    const CASE cases[] = {
        {0.5f, 0.5f, 480, 360},      {1.0f, 2.0f, 960, 1440},  {0.0f, 0.0f, 0, 0},
        {-1.0f, -0.5f, 0, 0},        {nan, nan, 0, 0},         {2.0e8f, 1.0f, 16384, 720},
        {1.0f, 1.0e30f, 960, 16384}, {INFINITY, -INFINITY, 16384, 0},
    };
    double time = 0.0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shareX << " x " << c.shareY);
        p->size = VECTOR2(c.shareX, c.shareY);
        // The time moves on by a second per case, so each is a frame of its own.
        renderer.ProcessRendering(time += 1.0);
        EXPECT_EQ(renderer.targetWidth, c.width);
        EXPECT_EQ(renderer.targetHeight, c.height);
    }
}

// The keys alone would give near, far, opaque. This order turns that round: the opaque object goes
// first whatever its key or distance, then the transparent ones from far (100) to near (10), so
// that each blends over what lies behind it.
TEST_F(FRAMETEST, DistanceOrderOpaqueFirstThenFarthest)
{
    g_Renderer = &renderer;
    ASSERT_EQ(renderer.Init(), 0);
    OBJECT near("near", false), far("far", false), opaque("opaque", true);
    for (auto [o, z0, key] : {std::tuple{&near, 10.0f, -5}, std::tuple{&far, 100.0f, -4}, std::tuple{&opaque, 50.0f, 3}}) {
        o->flags |= RENDEROBJECT::kHasBounds;
        o->bounds.SetFromMinMax(VECTOR3(-1, -1, z0), VECTOR3(1, 1, z0 + 1));
        o->Queue(renderer, key);
    }
    RENDERPASS* p = Pass("p");
    p->zOrder = RENDERPASS::ZPOSTRANSPARENTS;
    renderer.ProcessRendering(1.0);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw:opaque", "Draw:far", "Draw:near"}));
    for (OBJECT* o : {&near, &far, &opaque})
        renderer.Release(o->zsort, o);
}

// The key as the pass defines it: the farthest of the eight corners along forward, never below 0.
float EightCornerDepth(const BOUNDSBOX& box, const VECTOR3& eye, const VECTOR3& forward)
{
    float key = 0.0f;
    for (const VECTOR3& c : box.corners)
        key = std::max(key, VECTOR3::Dot(c - eye, forward));
    return key;
}

// FarthestDepth has to give the same float as the plain loop, since a last-bit difference could
// turn a tie into an order. For the first box, seen from the origin along +z, both give 11; along
// -z all corners lie behind the eye and both give 0. In the infinite boxes, infinity times a zero
// component of forward is NaN, and the result must still agree.
TEST(DISTANCEKEY, FarthestDepthEqualsTheEightCornerLoopBitForBit)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const struct {
        VECTOR3 min, max;
        bool rotate; // turned about y: no longer axis-aligned
    } boxes[] = {
        {{-1, -1, 10}, {1, 1, 11}, false},
        {{-3.3f, 0.1f, -7.7f}, {0.7f, 2.9f, 1e-3f}, false}, // around and behind the eye
        {{5, 5, 5}, {5, 5, 5}, false},                        // a point
        {{-1e30f, -1, -1}, {1e30f, 1, 1}, false},             // products near the top of the range
        {{0.1f, 0.2f, 0.3f}, {1e-7f, 0.2f, 1e7f}, false},     // min above max on x
        {{nan, 0, 0}, {1, 1, 1}, false},                      // NaN on the near side of x
        {{0, 0, 0}, {nan, 1, 1}, false},
        {{-inf, 0, 0}, {1, 1, 1}, false},
        {{0, 0, 0}, {inf, 1, 1}, false},
        {{-2, -1, 20}, {2, 1, 24}, true},
        {{-100, -3, 0.5f}, {-90, 3, 70}, true},
    };
    const struct {
        VECTOR3 eye, forward;
    } views[] = {
        {{0, 0, 0}, {0, 0, 1}},
        {{0, 0, 0}, {0, 0, -1}},
        {{0, 0, 0}, {-0.0f, 0.0f, 1}},
        {{1.5f, -2, 3}, {0.6f, 0, -0.8f}},
        {{-4, 9, -1}, {-0.267261f, 0.534522f, -0.801784f}},
        {{1e-3f, 1e3f, -1e3f}, {0.577350f, -0.577350f, 0.577350f}},
        {{0, 0, 12}, {1, 0, 0}},
        {{0, 0, 0}, {0, -1, 0}},
    };
    for (size_t b = 0; b < std::size(boxes); ++b) {
        BOUNDSBOX box;
        box.SetFromMinMax(boxes[b].min, boxes[b].max);
        if (boxes[b].rotate) {
            MATRIX4 turn;
            turn.SetRotationY(30.0f);
            box.Transform(turn);
        }
        for (size_t v = 0; v < std::size(views); ++v) {
            const float expected = EightCornerDepth(box, views[v].eye, views[v].forward);
            const float got = RENDERER::FarthestDepth(box, views[v].eye, views[v].forward);
            // Comparing bits is stricter than comparing floats: it tells -0.0 from +0.0, and it
            // would accept two NaNs of the same pattern.
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected))
                << "box " << b << " view " << v << ": " << got << " vs " << expected;
        }
    }
    // A sweep of boxes and directions on a grid, where rounding differs from corner to corner.
    BOUNDSBOX box;
    for (int i = 0; i < 24; ++i) {
        const float t = float(i) * 0.37f;
        box.SetFromMinMax(VECTOR3(-t, 0.3f * t - 1.1f, 3.0f + t), VECTOR3(0.1f + t * 1.7f, 0.9f * t, 3.3f + 2.9f * t));
        for (int j = 0; j < 32; ++j) {
            // 0.19634954 is 2 * pi / 32, so j goes once round the circle. With 24 boxes and three
            // unit directions this makes 24 * 32 * 3 = 2304 comparisons.
            const float a = float(j) * 0.19634954f, c = std::cos(a), s = std::sin(a);
            const VECTOR3 eye(0.7f * c, -0.31f * t, 1.3f * s);
            for (const VECTOR3& forward : {VECTOR3(c, 0, s), VECTOR3(c * 0.6f, 0.8f, s * 0.6f), VECTOR3(-s * 0.8f, -0.6f, c * 0.8f)}) {
                const float expected = EightCornerDepth(box, eye, forward);
                const float got = RENDERER::FarthestDepth(box, eye, forward);
                EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << i << " " << j;
            }
        }
    }
}

// The objects are queued as c, a, far, d, b, but their keys put them in the list as a, b, c, d,
// far. The four at distance 10 must follow the list and not the queueing, so the sort has to keep
// equal keys in place; an unstable one could make overlapping objects flicker.
TEST_F(FRAMETEST, EqualDistancesDrawInRenderListOrder)
{
    g_Renderer = &renderer;
    ASSERT_EQ(renderer.Init(), 0);
    OBJECT a("a", false), b("b", false), c("c", false), d("d", false), far("far", false);
    for (auto [o, key] : {std::tuple{&c, 7}, std::tuple{&a, -2}, std::tuple{&far, 9}, std::tuple{&d, 8}, std::tuple{&b, 0}}) {
        o->flags |= RENDEROBJECT::kHasBounds;
        const float z0 = o == &far ? 40.0f : 10.0f;
        o->bounds.SetFromMinMax(VECTOR3(-1, -1, z0), VECTOR3(1, 1, z0 + 1));
        o->Queue(renderer, key);
    }
    RENDERPASS* p = Pass("p");
    p->zOrder = RENDERPASS::ZPOSTRANSPARENTS;
    renderer.ProcessRendering(1.0);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw:far", "Draw:a", "Draw:b", "Draw:c", "Draw:d"}));
    for (OBJECT* o : {&a, &b, &c, &d, &far})
        renderer.Release(o->zsort, o);
}

// Enough objects for the pass's large-list sort, with many equal and many near distances:
// farthest first, equal ones in render-list order, opaque ones first and apart.
TEST_F(FRAMETEST, ManyTransparentObjectsDrawFarthestFirstInListOrderOnTies)
{
    g_Renderer = &renderer;
    ASSERT_EQ(renderer.Init(), 0);
    std::vector<std::unique_ptr<OBJECT>> objects;
    for (int i = 0; i < 700; ++i) {
        objects.push_back(std::make_unique<OBJECT>(std::to_string(i), i % 9 == 0));
        OBJECT& o = *objects.back();
        o.flags |= RENDEROBJECT::kHasBounds;
        // The whole part takes one of 53 values, so equal distances are common. For i not
        // divisible by 3 a few hundred-thousandths are added, at most 0.0001, which makes pairs
        // that differ only slightly and must still be ordered.
        const float z0 = 5.0f + float((i * 37) % 53) + (i % 3 == 0 ? 0.0f : float(i % 11) * 1e-5f);
        const float x = float(i % 5) - 2.0f;
        o.bounds.SetFromMinMax(VECTOR3(x - 0.5f, -0.5f, z0), VECTOR3(x + 0.5f, 0.5f, z0 + float(i % 4)));
        o.Queue(renderer, (i * 131) % 400 - 200);
    }
    RENDERPASS* p = Pass("p");
    p->zOrder = RENDERPASS::ZPOSTRANSPARENTS;
    // The keys run from -200 to 199, so the pass is opened to the full range and no object is lost
    // to the key test.
    p->zsortMin = RENDERER::kMinZSort;
    p->zsortMax = RENDERER::kMaxZSort;
    renderer.ProcessRendering(1.0);

    const CAMERA* camera = renderer.GetMainCamera();
    std::vector<std::string> opaque;
    std::vector<std::pair<float, std::string>> transparent;
    for (uint32_t i = 0; i < renderer.GetRenderListCount(); ++i) {
        OBJECT* o = static_cast<OBJECT*>(renderer.GetRenderList()[i]);
        if (o->opaque)
            opaque.push_back("Draw:" + o->name);
        else
            transparent.push_back({EightCornerDepth(o->bounds, camera->position, camera->forward), "Draw:" + o->name});
    }
    // The expected order is built apart from the renderer: depths from the plain corner loop, and
    // a stable sort with a strict comparison, so ties stay in render-list order.
    std::stable_sort(transparent.begin(), transparent.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> expected = opaque;
    for (const auto& t : transparent)
        expected.push_back(t.second);
    ASSERT_EQ(expected.size(), objects.size());
    EXPECT_EQ(Draws(), expected);
    for (auto& o : objects)
        renderer.Release(o->zsort, o.get());
}

// ---- set-up ----

TEST_F(FRAMETEST, InitStepsReportAndStayUninitialised)
{
    const struct {
        int onInit, create, detect;
        const char* message;
        int code;
    } rows[] = {
        {3, 0, 0, "RENDERER::Init> Could not do specific initialization", 3},
        {0, 4, 0, "RENDERER::Init> Could not create graphics device", 4},
        {0, 0, 5, "RENDERER::Init> Could not detect graphics capabilities", 5},
    };
    for (const auto& row : rows) {
        RECORDINGRENDERER r;
        r.onInit = row.onInit;
        r.createDevice = row.create;
        r.detect = row.detect;
        ERRORCAPTURE errors;
        EXPECT_EQ(r.Init(), row.code);
        EXPECT_EQ(errors.Take(), std::vector<std::string>{row.message});
        EXPECT_FALSE(r.IsInitialised());
        EXPECT_EQ(r.GetMainCamera(), nullptr);
    }
}

TEST_F(FRAMETEST, InitSuccessShutdownAndDestructorReport)
{
    g_Renderer = &renderer;
    ASSERT_EQ(renderer.Init(), 0);
    for (int i = 0; i < USR_COUNT; ++i)
        EXPECT_EQ(renderer.GetOptionValue(RENDERER::kUsrOptionBase + i), 1) << i;
    // DetectDeviceCapabilities of the test renderer reports four render targets, which is the
    // number of output names expected here.
    ASSERT_EQ(renderer.mrtOutputNames.size(), 4u);
    EXPECT_EQ(renderer.mrtOutputNames[3], "pso_MRT_blackBoolAlpha_output");
    ASSERT_NE(renderer.GetMainCamera(), nullptr);
    ASSERT_NE(renderer.GetGuiCamera(), nullptr);
    // Cameras join the list at its tail: the main camera heads it.
    EXPECT_EQ(renderer.GetCameraList(), renderer.GetMainCamera());
    EXPECT_EQ(renderer.GetMainCamera()->nextCamera, renderer.GetGuiCamera());
    // Deleting the camera directly must clear the renderer's GUI pointer and take the camera out
    // of the list, or the later Shutdown would work on freed memory. g_Renderer is set above so
    // that the destructor has a renderer to tell.
    CAMERA* gui = renderer.GetGuiCamera();
    delete gui; // a camera's destructor tells the renderer
    EXPECT_EQ(renderer.GetGuiCamera(), nullptr);
    EXPECT_EQ(renderer.GetCameraList(), renderer.GetMainCamera());
    EXPECT_EQ(renderer.GetMainCamera()->nextCamera, nullptr);
    renderer.Shutdown();
    EXPECT_EQ(renderer.GetMainCamera(), nullptr);
    EXPECT_FALSE(renderer.IsInitialised());

    ERRORCAPTURE errors;
    {
        // Goes out of scope without Shutdown. The capture is declared outside the block, so it is
        // still listening when the destructor reports.
        RECORDINGRENDERER leaked;
        ASSERT_EQ(leaked.Init(), 0);
    }
    const std::vector<std::string> messages = errors.Take();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "RENDERER DESTRUCTOR - Did not call to destroy previously!"),
              messages.end());
}

// ---- display ----

TEST_F(FRAMETEST, DisplayAreaTable)
{
    const struct {
        int w, h, policy;
        float ax, ay;
        int dw, dh;
        float offX, offY, scaleX, ratio;
        bool wide;
    } rows[] = {
        {1280, 720, 1, 4, 3, 960, 720, 0.125f, 0.0f, 0.75f, 0.75f, false},
        {1280, 1024, 1, 4, 3, 1280, 960, 0.0f, 0.03125f, 1.0f, 0.75f, false},
        {1920, 1080, 0, 4, 3, 1920, 1080, 0.0f, 0.0f, 1.0f, 0.5625f, true},
        {1280, 720, 1, 0.5f, 3, 1280, 720, 0.0f, 0.0f, 1.0f, 0.5625f, true}, // unusable aspect: whole screen
        {1280, 720, 1, NAN, 3, 1280, 720, 0.0f, 0.0f, 1.0f, 0.5625f, true},
        {1280, 720, 1, 1e9f, 3, 1280, 720, 0.0f, 0.0f, 1.0f, 0.5625f, true},
    };
    for (const auto& row : rows) {
        RECORDINGRENDERER r;
        r.width = uint16_t(row.w);
        r.height = uint16_t(row.h);
        r.aspectX = row.ax;
        r.aspectY = row.ay;
        ERRORCAPTURE errors;
        r.SetAspectPolicy(row.policy);
        SCOPED_TRACE(row.w * 10000 + row.h);
        EXPECT_EQ(r.displayWidth, row.dw);
        EXPECT_EQ(r.displayHeight, row.dh);
        EXPECT_FLOAT_EQ(r.displayOffsetX, row.offX);
        EXPECT_FLOAT_EQ(r.displayOffsetY, row.offY);
        EXPECT_FLOAT_EQ(r.displayScaleX, row.scaleX);
        EXPECT_FLOAT_EQ(r.GetScreenAspectRatioFactor(), row.ratio);
        EXPECT_EQ(r.IsWideScreen(), row.wide);
        if (row.policy == 0) {
            EXPECT_FLOAT_EQ(r.aspectFactor, 4.0f / 3.0f);
        }
        // NaN fails both comparisons, so its row expects one report like the other two unusable
        // aspects, 0.5 and 1e9.
        EXPECT_EQ(errors.Take().size(), row.ax >= 1.0f && row.ax < 1e6f ? 0u : 1u);
    }
}

// A width of 100 is the least accepted here for full screen; 99 is refused. In a window 1920 by
// 1080 is refused, being as large as the desktop the fixture sets, and 1600 by 900 is taken. Only
// the accepted size resets the device.
TEST_F(FRAMETEST, ModeChecks)
{
    EXPECT_FALSE(renderer.CheckMode(99, 600, true));
    EXPECT_TRUE(renderer.CheckMode(100, 600, true));
    EXPECT_FALSE(renderer.CheckMode(0, 0, false));
    EXPECT_FALSE(renderer.CheckMode(65535, 65535, false));
    // Before Init the resolution and full screen are only stored.
    EXPECT_FALSE(renderer.SetFullscreenAndResolution(uint16_t(1024), uint16_t(768)));
    EXPECT_EQ(renderer.width, 1024);
    EXPECT_EQ(renderer.displayWidth, 1024);
    EXPECT_TRUE(renderer.fullscreen);
    renderer.fullscreen = false;
    g_calls.clear();
    EXPECT_FALSE(renderer.SetScreenDisplaySize(uint16_t(1920), uint16_t(1080)));
    EXPECT_TRUE(renderer.SetScreenDisplaySize(uint16_t(1600), uint16_t(900)));
    EXPECT_EQ(Only("ResetDevice").size(), 1u);
    EXPECT_EQ(renderer.width, 1600);
}

// The options' Apply: full screen stays full screen at a size the display lists and becomes a window
// of a size it does not; a window takes the size, or goes full screen when the size is too large
// for a window (the desktop is 1920 x 1080). A size neither takes changes nothing.
TEST_F(FRAMETEST, ApplyResolutionKeepsFullScreenOrTheWindowWhereTheSizeFits)
{
    g_Renderer = &renderer;
    renderer.SetFullscreenAndResolution(uint16_t(1920), uint16_t(1080));
    ASSERT_EQ(renderer.Init(), 0);
    ASSERT_TRUE(renderer.fullscreen);
    renderer.unlisted = {{1366, 768}};
    // The rows are steps of one sequence: each starts from the mode the row before left, so their
    // order matters. 1024 by 576 stays a window because the unlisted size before it made one, and
    // 1920 by 1080 goes back to full screen. Asking for the size in use succeeds without a reset,
    // and the refused 800 by 99 leaves width, mode and client size as they were.
    const struct {
        const char* why;
        uint16_t width, height;
        bool applied, fullscreen;
        size_t resets;
        int shownWidth;
    } rows[] = {
        {"a listed mode, from full screen", 1280, 720, true, true, 1, 1280},
        {"a size the display does not list", 1366, 768, true, false, 1, 1366},
        {"a listed size, in a window", 1024, 576, true, false, 1, 1024},
        {"too large for a window", 1920, 1080, true, true, 1, 1920},
        {"the size in use", 1920, 1080, true, true, 0, 1920},
        {"too small for either", 800, 99, false, true, 0, 1920},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        g_calls.clear();
        EXPECT_EQ(renderer.ApplyResolution(row.width, row.height), row.applied);
        EXPECT_EQ(renderer.fullscreen, row.fullscreen);
        EXPECT_EQ(Only("ResetDevice").size(), row.resets);
        EXPECT_EQ(renderer.width, row.shownWidth);
        EXPECT_EQ(g_Shell.clientWidth, row.shownWidth);
    }
}

// ---- options ----

TEST_F(FRAMETEST, OptionsByName)
{
    g_Renderer = &renderer;
    ASSERT_EQ(renderer.Init(), 0);
    EXPECT_EQ(renderer.SetUsrOption("Shadows", 0), 0);
    EXPECT_EQ(renderer.GetUsrOption("Shadows"), 0);
    EXPECT_EQ(renderer.GetUsrOption("Bloom"), 1);
    ERRORCAPTURE errors;
    EXPECT_EQ(renderer.GetUsrOption("shadows"), 0);
    EXPECT_EQ(renderer.SetUsrOption("shadows", 5), 0);
    EXPECT_EQ(renderer.GetOption("fog"), 0);
    EXPECT_EQ(renderer.GetCap("shaderversion"), 0);
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"Option not found", "Option not found", "Option fog not found",
                                                       "Option shaderversion not found"}));
    EXPECT_EQ(renderer.GetCap("ShaderVersion"), 3);
    // Index 6 reaches the same shader version by number, both directly and through the common
    // option index, where capabilities start at kCapBase.
    EXPECT_EQ(renderer.GetCapValue(6), 3);
    EXPECT_EQ(renderer.GetOptionValue(RENDERER::kCapBase + 6), 3);
}

// The suspend state is a counter and only values above 0 stop drawing. A stray Resume takes it to
// -1, so the next Suspend just brings it back to 0 and frames go on; it takes a second Suspend to
// stop them.
TEST_F(FRAMETEST, ResumeWithoutSuspendLeavesMinusOne)
{
    renderer.Resume();
    EXPECT_EQ(renderer.renderingSuspended, -1);
    renderer.Render();
    EXPECT_EQ(Only("Present").size(), 1u);
    renderer.Suspend();
    EXPECT_EQ(renderer.renderingSuspended, 0);
    renderer.Suspend();
    g_calls.clear();
    renderer.Render();
    EXPECT_TRUE(Only("Present").empty());
}

// Unbinding programs is the graphics layer's: the base says so and goes on.
TEST_F(FRAMETEST, UnSetShadersIsTheGraphicsLayers)
{
    ERRORCAPTURE errors;
    renderer.UnSetShaders();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"RENDERER::UnSetShaders> Not implemented"});
}

// One entry of each array is set at a different index, so a copy that took only the single values
// or the first entries would fail. A source that is not a renderer is refused with false.
TEST_F(FRAMETEST, CopyFromCopiesArraysToo)
{
    RECORDINGRENDERER source;
    source.SetBloomThreshold(0.25f);
    source.SetBlurMode(0);
    source.SetRenderingScript("renderer/other");
    source.SetAuxiliary(3, VECTOR4(1, 2, 3, 4));
    source.SetLightmapGroupColor(7, VECTOR4(5, 6, 7, 8));
    source.SetGpuAux(5, VECTOR4(9, 9, 9, 9));
    ASSERT_TRUE(renderer.CopyFrom(&source));
    EXPECT_EQ(renderer.GetBloomThreshold(), 0.25f);
    EXPECT_EQ(renderer.GetBlurMode(), 0);
    EXPECT_STREQ(renderer.GetRenderingScript(), "renderer/other");
    EXPECT_EQ(renderer.GetAuxiliary(3).w, 4.0f);
    EXPECT_EQ(renderer.GetLightmapGroupColor(7).x, 5.0f);
    EXPECT_EQ(renderer.GetGpuAux(5).y, 9.0f);
    CAMERA notRenderer;
    EXPECT_FALSE(renderer.CopyFrom(&notRenderer));
}

} // namespace
