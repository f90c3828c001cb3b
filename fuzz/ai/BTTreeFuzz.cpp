// Bytes as a behaviour-tree entity file: every tree it defines is instantiated for a fake
// character and stepped for 200 frames. Every pass must end and nothing may leak or overrun.
#include "BTFixture.h"
#include "Resources/BgLoaders.h"

#include <cstddef>
#include <cstdint>

using namespace vossik_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each input makes its own registry: without loader threads that costs microseconds, not a
    // start and join of sixteen threads. Trees load on the reading thread either way.
    static const bool s_noLoaderThreads = [] {
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        return true;
    }();
    (void)s_noLoaderThreads;
    BTWORLD world;
    ENTITYFILE::LoadEntitiesFromXMLBuffer(data, size, "fuzz.qxr");
    auto* manager = dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager("BEHAVIORTREE"));
    if (!manager)
        return 0;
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
    return 0;
}
