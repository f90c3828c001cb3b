/*
 * Sets up a world for behaviour-tree tests and records what its trees do. A BTWORLD swaps in its
 * own resource registry and a kernel, registers the tree and test classes, and reads trees from
 * XML text that the string helpers at the end put together. Frame then steps a runner, and the
 * test action and the probe append rows to one shared trace, stamped with the kernel's frame
 * counter. TraceRows turns that trace into text to compare, and the destructor puts the former
 * globals back.
 */
#include "BTFixture.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IResources.h"
#include "core/kernel/Kernel.h"
#include "core/objects/SResult.h"

#include <algorithm>

namespace vossik_test {

// One list for the whole process, so the BTWORLD constructor and StartOver clear it; otherwise
// rows of an earlier test would show up in the next.
std::vector<BTCALL>& BTTrace()
{
    static std::vector<BTCALL> trace;
    return trace;
}

namespace {
// Tables holding just the empty closing entry, for classes with nothing of their own to list.
CMDINFO s_noCommands[] = {CMDINFO{}};
ATTINFO s_noAttributes[] = {ATTINFO{}};

int32_t Frame() { return KernelClock().gameFrameCount; }

// Any other letter, 'R' included, counts as running, so a mistyped script keeps its leaf running.
BTSTATUS StatusOf(char c)
{
    switch (c) {
    case 'C': return BT_COMPLETED;
    case 'F': return BT_FAILED;
    case 'N': return BT_NONE;
    default: return BT_RUNNING;
    }
}
} // namespace

// Action writes its script under this attribute name; the two must match.
ATTINFO BTACTION_TESTMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_TESTMASTER, "Script", ATT_STRING, GetScript, SetScript),
    ATTINFO{},
};
RUNNERCLASS BTACTION_TESTMASTER::s_runner{"BTACTION_TESTMASTER", "Action: Test", &BTNODEMASTER::s_runner, s_noCommands,
                                          BTACTION_TESTMASTER::s_attributes};
ATTINFO BTCONDITION_TESTMASTER::s_attributes[] = {
    VSK_ATT(BTCONDITION_TESTMASTER, "Answer", ATT_BOOL, GetAnswer, SetAnswer),
    ATTINFO{},
};
RUNNERCLASS BTCONDITION_TESTMASTER::s_runner{"BTCONDITION_TESTMASTER", "Condition: Test",
                                             &BTCONDITIONNODEMASTER::s_runner, s_noCommands,
                                             BTCONDITION_TESTMASTER::s_attributes};
RUNNERCLASS BTCONDITION_PLAINMASTER::s_runner{"BTCONDITION_PLAINMASTER", "Condition: Plain",
                                              &BTCONDITIONNODEMASTER::s_runner, s_noCommands, s_noAttributes};

RUNNERCLASS BTPROBENODEMASTER::s_runner{"BTPROBENODEMASTER", "Probe", &BTDECORATORNODEMASTER::s_runner, s_noCommands,
                                         s_noAttributes};

// Takes the child's status over unchanged, replacing the handling inherited from BTNEGATENODE.
void BTPROBENODE::OnChildFinished(BTNODE*, BTSTATUS childStatus)
{
    status = childStatus;
    BTTrace().push_back({Frame(), master->GetName(), "result", childStatus});
}

std::vector<std::string> TraceRows()
{
    std::vector<std::string> rows;
    for (const BTCALL& c : BTTrace()) {
        std::string row = std::to_string(c.frame) + " " + c.node + " " + c.call;
        if (c.call != "end")
            row += std::string(" ") + BTStatusName(c.status);
        rows.push_back(row);
    }
    return rows;
}

BTSTATUS BTACTION_TEST::OnStart()
{
    BTACTIONMIXIN::OnStart();
    // A leaf started again replays its script from the first letter.
    call = 0;
    const LITESTRING& s = master->script;
    const BTSTATUS status = StatusOf(s.Empty() ? 'R' : s.CStr()[0]);
    BTTrace().push_back({Frame(), master->GetName(), "start", status});
    return status;
}

BTSTATUS BTACTION_TEST::OnStep(BTRUNNER&, float)
{
    const LITESTRING& s = master->script;
    // Counted before the read, because OnStart has already used letter 0.
    ++call;
    const size_t n = s.Length();
    // The last letter repeats: "RC" answers R on start, then C on every step. The empty script is
    // tested first, since n - 1 would wrap round to a huge index.
    const BTSTATUS status = StatusOf(n == 0 ? 'R' : s.CStr()[std::min(call, n - 1)]);
    BTTrace().push_back({Frame(), master->GetName(), "step", status});
    return status;
}

void BTACTION_TEST::OnEnd() { BTTrace().push_back({Frame(), master->GetName(), "end", 0}); }

bool BTCONDITION_TEST::Evaluate() { return master->answer; }

BTWORLD::BTWORLD()
    : ownKernel(g_Kernel ? nullptr : std::make_unique<KERNEL>()), kernel(ownKernel ? *ownKernel : *g_Kernel)
{
    LoadRunnersInformation();
    RegisterBehaviorTreeClasses();
    RegisterLeafClass(BTACTION_TESTMASTER::s_runner, &Make<BTACTION_TESTMASTER>);
    RegisterLeafClass(BTCONDITION_TESTMASTER::s_runner, &Make<BTCONDITION_TESTMASTER>);
    RegisterLeafClass(BTCONDITION_PLAINMASTER::s_runner, &Make<BTCONDITION_PLAINMASTER>);
    RegisterLeafClass(BTPROBENODEMASTER::s_runner, &Make<BTPROBENODEMASTER>);
    RegisterBlackboardClass();
    savedResources = g_Resources;
    registry = std::make_unique<RESOURCES>();
    g_Resources = registry.get();
    registry->AddManager(new BEHAVIORTREEMANAGER(), "BEHAVIORTREE", 0x10);
    savedKernel = g_Kernel;
    g_Kernel = &kernel;
    // A borrowed kernel may already have counted frames, so StartOver returns to this value, not
    // to zero.
    startFrame = kernel.gameFrameCount;
    BTTrace().clear();
    errors.Take(); // the bare registry misses plugins the tests do not use

}

BTWORLD::~BTWORLD()
{
    // The registry goes while both globals still point at this world's objects; only then are the
    // old pointers restored.
    registry.reset();
    g_Resources = savedResources;
    g_Kernel = savedKernel;
}

// True does not mean that every object was kept: a node at the top is refused with a report, yet
// the load succeeds. Check errors as well.
bool BTWORLD::Load(const std::string& objects)
{
    const std::string xml = "<Vossik>" + objects + "</Vossik>";
    return ENTITYFILE::LoadEntitiesFromXMLBuffer(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), "bt.qxr");
}

void BTWORLD::Reset()
{
    if (auto* manager = dynamic_cast<RESOURCEMANAGER*>(registry->FindManager("BEHAVIORTREE")))
        while (manager->firstMaster)
            manager->UnloadMaster(manager->firstMaster);
    StartOver();
}

void BTWORLD::StartOver()
{
    kernel.gameFrameCount = startFrame;
    BTTrace().clear();
    errors.Take();
}

void BTWORLD::Frame(BTRUNNER& runner, float dt)
{
    // Moves on before the pass, so the first frame's rows carry startFrame + 1.
    ++kernel.gameFrameCount;
    kernel.gameStep = dt;
    while (runner.Step(dt)) {
    }
}

// Nothing is escaped, which lets props hold nested objects; a name with a quote or '<' would break
// the XML.
std::string Obj(const std::string& type, const std::string& name, const std::string& props)
{
    return "<object type=\"" + type + "\" name=\"" + name + "\"><properties>" + props + "</properties></object>";
}

std::string Prop(const std::string& name, const std::string& value, int index)
{
    // A negative index leaves the attribute out, so a test that needs i="-1" in the file has to
    // write the row by hand.
    const std::string i = index >= 0 ? " i=\"" + std::to_string(index) + "\"" : "";
    return "<p n=\"" + name + "\"" + i + ">" + value + "</p>";
}

std::string Action(const std::string& name, const std::string& script)
{
    return Obj("BTACTION_TESTMASTER", name, Prop("Script", script));
}

std::string Tree(const std::string& name, const std::string& root)
{
    return Obj("BEHAVIORTREEMASTER", name, root.empty() ? "" : Prop("Root", root));
}

} // namespace vossik_test
