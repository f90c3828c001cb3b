// Arbitrary text run as a one-line script or evaluated as one command, against recording
// commands, attributes and named objects.
#include "ScriptFixture.h"

#include "core/script/ScriptInterpreterVossik.h"

#include <cstdint>
#include <string>

using namespace vossik;
using namespace vossik_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SCRIPTWORLD* world = [] {
        auto* w = new SCRIPTWORLD();
        w->AddTarget("t");
        w->AddTarget("u");
        return w;
    }();
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const SAFEID context = (data[0] & 2) ? FindTargetId("t") : SAFEID();
    if (data[0] & 1)
        RunCommandScript(text.c_str(), context);
    else
        EvaluateCommand(text.c_str(), context);
    // Queued scripts run and go; nothing accumulates across inputs.
    SCRIPTCLOCKS clocks;
    clocks.gameTime = clocks.realTime = clocks.gameFrames = clocks.realFrames = 1e9f;
    world->manager->UpdateDelayedScripts(clocks);
    g_calls.clear();
    return 0;
}
