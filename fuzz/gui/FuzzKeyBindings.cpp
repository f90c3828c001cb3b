// Key-binding texts. The first byte picks the button layout, the rest is the text of both
// binding sets of a template. Every bound code must be one a key name can give; afterwards every
// name of one to three bytes cut from the input (with and without a leading "-") is looked up.
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/RunnerRegistry.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiGroup.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// No loader threads: nothing here loads in the background, and a loader thread still starting
// when the process exits can deadlock the leak checker.
const bool g_noLoaderThreads = (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

using namespace vossik;

struct WORLD {
    WORLD()
    {
        BindGuiControlTables();
        LoadRunnersInformation();
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        keys = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("keys"));
    }
    std::unique_ptr<RESOURCES> registry;
    GUIGROUPMANAGER* groups = nullptr;
    GUIGROUPMASTER* keys = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    if (size == 0)
        return 0;
    const bool standard = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    LITESTRING value;
    value.Assign(text.c_str());
    world->keys->SetKeyBindingsActive(value);
    world->keys->SetKeyBindingsOnFocus(value);
    for (int i = 0; i < 2; ++i)
        for (const auto& [code, script] : world->keys->keyBindings[i])
            if (code == 0 || (code & ~(0x7ffff)) != 0)
                __builtin_trap();
    for (size_t at = 1; at < size; ++at)
        for (size_t length = 1; length <= 3 && at + length <= size; ++length) {
            const char* name = reinterpret_cast<const char*>(data + at);
            const int32_t code = KeyBindingCode(name, length, standard);
            char marked[4] = {'-'};
            std::memcpy(marked + 1, name, length);
            const int32_t release = KeyBindingCode(marked, length + 1, standard);
            // A name already marked cannot be marked twice.
            if (name[0] != '-' && code != 0 && release != code + kKeyRelease)
                __builtin_trap();
        }
    world->keys->CopyFrom(world->keys);
    // Everything this input allocated is freed before it returns: a balance left over makes
    // libFuzzer run the input again under a full leak check.
    world->keys->SetKeyBindingsActive(LITESTRING());
    world->keys->SetKeyBindingsOnFocus(LITESTRING());
    return 0;
}
