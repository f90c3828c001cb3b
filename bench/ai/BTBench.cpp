// 200 characters each running a 30-node tree (composites, timers and loops over leaves that
// finish every 2 to 5 frames) for 600 frames: the runner against a plain recursive walk that
// makes the same leaf calls on the same nodes. The counter "allocs" is the heap allocations
// made after the first frame (operator new is counted). Then chains of sequences of two depths.
#include "../HeapCounter.h"

#include "ai/bt/AICharacter.h"
#include "ai/bt/BTLeaf.h"
#include "ai/bt/BTNode.h"
#include "ai/bt/BTRunner.h"
#include "ai/bt/BTTemplates.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

using namespace vossik;

namespace {

class CHARACTER : public CMDBASE, public IAICHARACTER {
public:
    CMDBASE* AsObject() override { return this; }
    uint8_t GetOwnerPeer() const override { return 0; }
    const char* FindBehaviorTreeValue(const char*) override { return nullptr; }
    BLACKBOARD* GetBlackboard() override { return nullptr; }
    BTRUNNER* GetRunner() override { return nullptr; }
};

// Runs for 2 to 5 frames, by its creation order.
class BTACTION_WORKMASTER;
class BTACTION_WORK : public BTACTIONMIXIN<BTACTION_WORK, BTACTION_WORKMASTER> {
public:
    void Init()
    {
        static int s_made = 0;
        length = 2 + (s_made++ % 4);
    }
    BTSTATUS OnStart() override
    {
        started = 1;
        left = length;
        return BT_RUNNING;
    }
    BTSTATUS OnStep(BTRUNNER&, float) override { return --left <= 0 ? BT_COMPLETED : BT_RUNNING; }
    void OnEnd() override { ++ends; }
    int length = 2, left = 0, ends = 0;
};
class BTACTION_WORKMASTER : public BTLEAFMASTER<BTACTION_WORK, BTACTION_WORKMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};
CMDINFO s_noCommands[] = {CMDINFO{}};
ATTINFO s_noAttributes[] = {ATTINFO{}};
RUNNERCLASS BTACTION_WORKMASTER::s_runner{"BTACTION_WORKMASTER", "Action: Work", &BTNODEMASTER::s_runner,
                                          s_noCommands, s_noAttributes};

BTNODEMASTER* Work() { return new BTACTION_WORKMASTER(); }
template <class T>
T* Composite(std::vector<BTNODEMASTER*> children)
{
    auto* c = new T();
    for (size_t i = 0; i < children.size(); ++i)
        c->SetChild(int32_t(i), children[i]);
    return c;
}
BTNODEMASTER* Timer(BTNODEMASTER* child)
{
    auto* t = new BTTIMERNODEMASTER();
    t->SetTimeRange(VECTOR2(0.02f, 0.06f));
    t->SetChild(child);
    return t;
}
BTNODEMASTER* Loop(int32_t n, BTNODEMASTER* child)
{
    auto* l = new BTLOOPNODEMASTER();
    l->SetMaxIterations(n);
    l->SetEndPolicy(kBTMaxIterations);
    l->SetChild(child);
    return l;
}

// 30 nodes: 11 composites and decorators over 19 leaves.
BEHAVIORTREEMASTER* MakeTree()
{
    using SEQ = BTSEQUENCENODEMASTER;
    using SEL = BTSELECTORNODEMASTER;
    using PAR = BTPARALLELNODEMASTER;
    auto* tree = new BEHAVIORTREEMASTER("bench", nullptr);
    tree->SetRoot(Composite<SEQ>({
        Composite<SEL>({Work(), Work()}),
        Timer(Composite<SEQ>({Work(), Work(), Work()})),
        Loop(3, Composite<SEQ>({Work(), Work()})),
        Composite<PAR>({Work(), Work(), Work()}),
        Composite<SEQ>({Work(), Composite<SEL>({Work(), Work()}), Work()}),
        Timer(Loop(2, Work())),
        Composite<SEQ>({Work(), Work(), Work()}),
    }));
    return tree;
}

// The baseline: a recursive walk over the same node objects, one call chain per frame from the
// root, making the leaves' OnStart, OnStep and OnEnd calls where the runner makes them.
BTSTATUS Walk(BTNODE* node, BTRUNNER& runner, float dt)
{
    if (auto* seq = dynamic_cast<BTSEQUENCENODE*>(node)) {
        // A selector moves on at a failure, a sequence at a success.
        const bool selector = dynamic_cast<BTSELECTORNODE*>(node) != nullptr;
        while (seq->cursor < seq->children.size()) {
            const BTSTATUS s = Walk(seq->children[seq->cursor], runner, dt);
            if (s == BT_RUNNING)
                return BT_RUNNING;
            if ((s == BT_COMPLETED) == selector) {
                seq->cursor = 0;
                return s;
            }
            ++seq->cursor;
        }
        seq->cursor = 0;
        return selector ? BT_FAILED : BT_COMPLETED;
    }
    if (auto* par = dynamic_cast<BTPARALLELNODE*>(node)) {
        // Require One: the first child to finish ends the others.
        BTSTATUS result = BT_RUNNING;
        for (BTNODE* c : par->children)
            if (result == BT_RUNNING)
                result = Walk(c, runner, dt);
        if (result != BT_RUNNING)
            for (BTNODE* c : par->children)
                if (auto* a = static_cast<BTACTION_WORK*>(c); a->started) {
                    a->OnEnd();
                    a->started = 0;
                }
        return result;
    }
    if (auto* timer = dynamic_cast<BTTIMERNODE*>(node)) {
        if (timer->status == BT_NONE) {
            timer->OnStart();
            timer->status = BT_RUNNING;
        }
        if ((timer->remaining -= dt) > 0.0f)
            return BT_RUNNING;
        const BTSTATUS s = Walk(timer->child, runner, dt);
        if (s != BT_RUNNING)
            timer->status = BT_NONE;
        return s;
    }
    if (auto* loop = dynamic_cast<BTLOOPNODE*>(node)) {
        if (loop->status == BT_NONE) {
            loop->remaining = loop->master->GetMaxIterations();
            loop->status = BT_RUNNING;
        }
        if (Walk(loop->child, runner, dt) == BT_RUNNING || --loop->remaining > 0)
            return BT_RUNNING;
        loop->status = BT_NONE;
        return BT_COMPLETED;
    }
    auto* leaf = static_cast<BTACTION_WORK*>(node);
    if (!leaf->started)
        leaf->OnStart();
    const BTSTATUS s = leaf->OnStep(runner, dt);
    if (s != BT_RUNNING) {
        leaf->OnEnd();
        leaf->started = 0;
    }
    return s;
}

struct WORLD {
    WORLD()
    {
        LoadRunnersInformation();
        RegisterBehaviorTreeClasses();
        RegisterLeafClass(BTACTION_WORKMASTER::s_runner, [] { return static_cast<CMDBASE*>(new BTACTION_WORKMASTER()); });
        g_Kernel = &kernel;
        tree.reset(MakeTree());
        for (int i = 0; i < 200; ++i)
            runners.emplace_back(tree->Instantiate(&characters[i]));
    }
    KERNEL kernel;
    std::unique_ptr<BEHAVIORTREEMASTER> tree;
    std::unique_ptr<CHARACTER[]> characters{new CHARACTER[200]};
    std::vector<std::unique_ptr<BTRUNNER>> runners;
};

void BM_RunnerFrame(benchmark::State& state)
{
    WORLD world;
    size_t allocs = 0;
    for (auto _ : state) {
        for (int frame = 0; frame < 600; ++frame) {
            if (frame == 1)
                allocs = g_heapAllocations;
            ++world.kernel.gameFrameCount;
            for (auto& r : world.runners)
                while (r->Step(1.0f / 60.0f)) {
                }
        }
        allocs = g_heapAllocations - allocs;
    }
    state.counters["us_per_frame"] =
        benchmark::Counter(double(state.iterations()) * 600, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    state.counters["allocs"] = double(allocs);
}
BENCHMARK(BM_RunnerFrame)->Unit(benchmark::kMillisecond);

void BM_RecursiveWalkFrame(benchmark::State& state)
{
    WORLD world;
    for (auto _ : state) {
        for (int frame = 0; frame < 600; ++frame) {
            ++world.kernel.gameFrameCount;
            for (auto& r : world.runners)
                benchmark::DoNotOptimize(Walk(r->Root(), *r, 1.0f / 60.0f));
        }
    }
    state.counters["us_per_frame"] =
        benchmark::Counter(double(state.iterations()) * 600, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_RecursiveWalkFrame)->Unit(benchmark::kMillisecond);

// A chain of n sequences over one leaf, stepped for 600 frames: the chain unwinds each time the
// leaf finishes (every 2 to 5 frames) and starts again. A frame costs in proportion to the chain.
void BM_ChainFrame(benchmark::State& state)
{
    LoadRunnersInformation();
    RegisterBehaviorTreeClasses();
    RegisterLeafClass(BTACTION_WORKMASTER::s_runner, [] { return static_cast<CMDBASE*>(new BTACTION_WORKMASTER()); });
    KERNEL kernel;
    g_Kernel = &kernel;
    BTNODEMASTER* chain = Work();
    for (int64_t i = 0; i < state.range(0); ++i)
        chain = Composite<BTSEQUENCENODEMASTER>({chain});
    auto tree = std::make_unique<BEHAVIORTREEMASTER>("chain", nullptr);
    tree->SetRoot(chain);
    CHARACTER character;
    std::unique_ptr<BTRUNNER> runner(tree->Instantiate(&character));
    for (auto _ : state)
        for (int frame = 0; frame < 600; ++frame) {
            ++kernel.gameFrameCount;
            while (runner->Step(1.0f / 60.0f)) {
            }
        }
    runner.reset();
    g_Kernel = nullptr;
}
BENCHMARK(BM_ChainFrame)->Arg(45)->Arg(90)->Unit(benchmark::kMicrosecond);

} // namespace
