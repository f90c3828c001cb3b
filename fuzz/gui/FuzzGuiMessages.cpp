// Message commands over fixture templates of positive, equal and negative priorities. Each input
// is a list of records: one byte choosing the operation, then its operands (template names from a
// small list, device masks as bytes). After every record the shown template must be live (or none
// shown) and the message layer must show a group exactly while a message is shown; after
// CloseMessage the message shown before it must be gone. A broken rule traps.
#include "GuiFuzzKit.h"

#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/kernel/Kernel.h"
#include "core/objects/SResult.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiMessageSystem.h"
#include "render/meshes/DecalManager.h"
#include "render/RenderKinds.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

const bool g_noLoaderThreads = (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

using namespace vossik;
using guifuzz::QUIETRENDERER;
using guifuzz::READER;
using guifuzz::Str;
using guifuzz::Text;

struct FIXTURE {
    const char* name;
    int32_t priority;
    bool inGame;
};
const FIXTURE kFixtures[] = {{"low", 0, false},  {"one", 1, false},  {"oneToo", 1, false}, {"five", 5, true},
                             {"fiveToo", 5, false}, {"neg", -1, false}, {"negToo", -3, true}};
const char* const kNames[] = {"low", "one", "oneToo", "five", "fiveToo", "neg", "negToo", "nowhere"};
const char* const kButtons[] = {"OK", "back", "AUX1", "aux2", "NOPE", ""};
const char* const kTextCommands[] = {"GetMessageTitle", "GetMessageTitleRes", "GetMessageMainText",
                                     "GetMessageMainTextRes", "ExcecuteActivateScript", "ExcecuteStepScript"};
const char* const kButtonCommands[] = {"GetButtonText", "GetButtonTextRes", "DoButtonAction", "ExistAction"};

struct WORLD {
    WORLD()
    {
        InstallRenderKinds();
        BindGuiControlTables();
        LoadRunnersInformation();
        g_Kernel = &kernel;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        auto* shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        auto* decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        registry->AddManager(new CURSORMANAGER(), "CURSOR", 0x10);
        registry->AddManager(new UNISTRINGSMANAGER(), "UNISTRINGS", 0x02);
        messages = new GUIMESSAGEMANAGER();
        registry->AddManager(messages, "GUIMESSAGE", 0x18);
        groups->EnsureBaseScreen();
        shaders->CreateAndAddMaster("black_screen");
        decals->CreateAndAddMaster("black_screen");
        auto* box = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("box"));
        box->SetControl(0, Text("GGRP:cell"));
        groups->CreateAndAddMaster("cell");
        Restock();
        renderer.Init();
        g_Renderer = &renderer;
        GUI::s_createMessageSystem = &GUIMESSAGESYSTEM::Create;
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
        system = dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem());
    }
    // Makes every fixture template that is missing (unloaded by an earlier record).
    void Restock()
    {
        for (const FIXTURE& f : kFixtures) {
            if (messages->FindMaster(f.name))
                continue;
            auto* m = static_cast<GUIMESSAGEMASTER*>(messages->CreateAndAddMaster(f.name));
            m->SetBase(Text("box"));
            m->SetPriority(f.priority);
            m->SetInGame(f.inGame);
            m->SetButtonType(0, GUIMESSAGEMASTER::BUTTON_OK);
            m->SetButtonType(2, GUIMESSAGEMASTER::BUTTON_AUX1);
        }
    }
    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    GUIGROUPMANAGER* groups = nullptr;
    GUIMESSAGEMANAGER* messages = nullptr;
    QUIETRENDERER renderer;
    std::unique_ptr<GUI> gui;
    GUIMESSAGESYSTEM* system = nullptr;
};

void Run(GUIMESSAGESYSTEM& system, const char* command, std::vector<SRESULT> args)
{
    args.insert(args.begin(), Str(command));
    for (CMDINFO* row = GUIMESSAGESYSTEM::s_commands; row->name; ++row)
        if (std::string(row->name) == command) {
            SRESULT result;
            CMDARGS list(args.data(), uint32_t(args.size()), 1, SAFEID());
            row->handler(&system, result, list);
            return;
        }
}

void Check(WORLD& w)
{
    GUIMESSAGESYSTEM& s = *w.system;
    if (s.IsAnyMessageDisplayed() && !s.CurrentTemplate())
        __builtin_trap();
    GUIGROUP* group = s.Layer() ? s.Layer()->group : nullptr;
    const bool groupShown = group && !static_cast<GUICONTROL*>(group)->Closed();
    if (groupShown != s.IsAnyMessageDisplayed())
        __builtin_trap();
}

void Apply(WORLD& w, READER& in)
{
    GUIMESSAGESYSTEM& s = *w.system;
    switch (in.Byte() % 11) {
    case 0: s.DisplayMessage(in.Pick(kNames), int32_t(in.Byte() & 0x0f)); break;
    case 1: {
        const SAFEID before = s.CurrentId();
        const bool shown = s.IsAnyMessageDisplayed();
        Run(s, "CloseMessage", {});
        if (shown && s.IsAnyMessageDisplayed() && s.CurrentId() == before)
            __builtin_trap();
        break;
    }
    case 2: s.RemoveMessage(in.Pick(kNames)); break;
    case 3: s.RemoveMessagesWithLowPrio(); break;
    case 4: s.RemoveAllMessages(); break;
    case 5: s.RemoveInGameMessages(); break;
    case 6:
        if (RESOURCEMASTER* m = w.messages->FindMaster(in.Pick(kNames)))
            w.messages->UnloadMaster(m);
        break;
    case 7: w.Restock(); break;
    case 8: Run(s, in.Pick(kTextCommands), {}); break;
    case 9: Run(s, in.Pick(kButtonCommands), {Str(in.Pick(kButtons))}); break;
    default:
        w.kernel.realStep = float(in.Byte()) / 64.0f;
        w.gui->FrameUpdate();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    READER in{data, size};
    while (in.at < size) {
        Apply(*world, in);
        Check(*world);
    }
    // The next input starts as this one did, and what this one made goes before it returns (else
    // libFuzzer, seeing more allocations than frees, runs it again and scans the heap for a leak).
    world->system->RemoveAllMessages();
    world->Restock();
    world->kernel.realStep = 0.0f;
    world->gui->FrameUpdate();
    return 0;
}
