// Bytes as a behaviour-tree entity file: every tree it defines is instantiated for a fake
// character and stepped for 200 frames. Every pass must end and nothing may leak or overrun.
// One registry with its class registrations serves the whole process, reset after each input:
// building it costs far more than most inputs.
#include "BTFixture.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vossik_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static BTWORLD* shared = [] {
        // Without loader threads: trees load on the reading thread either way.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        return new BTWORLD();
    }();
    BTWORLD& world = *shared;
    ENTITYFILE::LoadEntitiesFromXMLBuffer(data, size, "fuzz.qxr");
    auto* manager = dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager("BEHAVIORTREE"));
    if (!manager)
        abort(); // the world always has one
    for (RESOURCEMASTER* m = manager->firstMaster; m; m = m->nextMaster) {
        auto* tree = dynamic_cast<BEHAVIORTREEMASTER*>(m);
        if (!tree)
            continue;
        FAKECHARACTER owner;
        std::unique_ptr<BTRUNNER> runner(tree->Instantiate(&owner));
        if (!runner)
            continue;
        for (int frame = 0; frame < 200; ++frame)
            world.Frame(*runner, 0.25f);
        runner->Restart();
        world.Frame(*runner, 0.25f);
    }
    world.Reset();
    if (manager->firstMaster)
        abort(); // a template left behind would change the next input's run
    return 0;
}
