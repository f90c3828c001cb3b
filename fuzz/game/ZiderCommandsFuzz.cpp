// Bytes drive the game's user interface: its commands with any player, slot, device, team,
// difficulty and names as arguments, attribute writes at any element index, the global
// commands, the loss signals, in-game messages, a game object coming and going, and frames.
// Afterwards the keyboard owner and every per-player value must still be in range; ASan guards
// the four-entry arrays.
#include "../../tests/game/GameTemplateTestUtil.h"
#include "../FuzzBytes.h"
#include "Resources/system/BgLoaders.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/play/GameLeastClasses.h"
#include "game/front/KernelCommandsXA.h"
#include "game/front/KernelXA.h"
#include "game/front/Zider.h"
#include "gui/input/Input.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

// No loader threads: nothing loads in the background here, and their idle polling took a tenth
// of the target's processor time.
const bool g_noLoaderThreads = (BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

// The input with this target's readers beside the shared ones.
class BYTES : public FUZZBYTES {
public:
    using FUZZBYTES::FUZZBYTES;
    // Mostly small numbers around the valid ranges, sometimes any 32-bit value.
    int32_t Index()
    {
        const uint8_t b = U8();
        return b < 0xF0 ? int32_t(b % 12) - 2 : I32();
    }
    // At most 23 bytes as text, the count first.
    std::string Text() { return FUZZBYTES::Text(U8() % 24); }
};

int RowCount(const CMDINFO* table)
{
    int n = 0;
    while (table[n].name)
        ++n;
    return n;
}

SRESULT Arg(BYTES& in, std::vector<std::string>& keep)
{
    SRESULT r;
    switch (in.U8() % 4) {
    case 0:
        r.SetInt(in.Index());
        break;
    case 1: {
        const int32_t bits = in.I32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        r.SetFloat(f);
        break;
    }
    case 2:
        keep.push_back(in.Text());
        r.SetString(keep.back().c_str());
        break;
    default:
        r.SetBool(in.U8() & 1);
        break;
    }
    return r;
}

void RunRow(CMDBASE& object, const CMDINFO& row, BYTES& in)
{
    std::vector<std::string> keep;
    keep.reserve(8);
    std::vector<SRESULT> args(1);
    args[0].SetString(row.name);
    const int count = in.U8() % 4;
    for (int i = 0; i < count; ++i)
        args.push_back(Arg(in, keep));
    CMDARGS list(args.data(), uint32_t(args.size()), kScriptTypeLua, SAFEID());
    SRESULT result;
    row.handler(&object, result, list);
}

void WriteAttribute(ZIDER& gui, BYTES& in)
{
    int rows = 0;
    while (ZIDER::s_attributes[rows].type != ATT_END)
        ++rows;
    const ATTINFO& row = ZIDER::s_attributes[in.U8() % rows];
    const int32_t index = in.Index();
    const std::string text = in.Text();
    const std::u16string wide(text.begin(), text.end());
    switch (row.type) {
    case ATT_INT:
    case ATT_ENUM:
        row.setter.i(&gui, index, in.Index());
        break;
    case ATT_BOOL:
        row.setter.b(&gui, index, in.U8() & 1);
        break;
    case ATT_FLOAT:
        row.setter.f(&gui, index, float(in.Index()));
        break;
    case ATT_WBUFFER:
        row.setter.wbuf(&gui, index, wide.c_str());
        break;
    case ATT_STRING:
        row.setter.s(&gui, index, LITESTRING(text.c_str()));
        break;
    case ATT_V3:
        row.setter.v3(&gui, index, VECTOR3(1.0f, 2.0f, 3.0f));
        break;
    default:
        break;
    }
}

struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        g_Kernel = &kernel;
        g_Input = &input;
    }
    ~WORLD()
    {
        if (g_Game == game)
            g_Game = nullptr;
        delete game;
        g_Gui = nullptr;
        g_KernelCommands = nullptr;
        g_Input = nullptr;
        g_Kernel = nullptr;
    }
    KERNELXA kernel;
    INPUT input;
    VERURE* game = nullptr;
    int gamesMade = 0;
};

// Game objects made per input: an input toggling one on and off made dozens, each some kilobytes
// of fresh memory to fill, and after the first few a new one meets the interface as the last did.
constexpr int kGamesPerInput = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BYTES in(data, size);
    // One registry for the process: its templates are only read.
    static GAMETEMPLATES templates;
    (void)templates;
    WORLD world;
    // A whole interface per input, so each input starts as the game does. Its local leaderboards
    // take no storage until an entry is written, which kept this affordable.
    ZIDER gui;
    g_Gui = &gui;
    gui.Init();
    KERNELCOMMANDSXA commands;
    g_KernelCommands = &commands;
    const int guiRows = RowCount(ZIDER::s_commands);
    const int globalRows = RowCount(KERNELCOMMANDSXA::s_commands);
    for (int steps = 0; in.More() && steps < 256; ++steps) {
        switch (in.U8() % 8) {
        case 0:
        case 1:
            RunRow(gui, ZIDER::s_commands[in.U8() % guiRows], in);
            break;
        case 2: {
            const CMDINFO& row = KERNELCOMMANDSXA::s_commands[in.U8() % globalRows];
            if (std::string(row.name) != "StartLocalGame") // the factory table is not the game's here
                RunRow(commands, row, in);
            break;
        }
        case 3:
            WriteAttribute(gui, in);
            break;
        case 4:
            world.kernel.gameStep = float(in.U8()) / 64.0f;
            gui.Update();
            break;
        case 5:
            if (world.game) {
                if (g_Game == world.game)
                    g_Game = nullptr;
                delete world.game;
                world.game = nullptr;
            } else if (world.gamesMade < kGamesPerInput) {
                ++world.gamesMade;
                world.game = new VERURE();
                world.game->loading = in.U8() & 1;
                world.game->networkGame = in.U8() & 1;
                g_Game = world.game;
            }
            break;
        case 6: {
            const uint8_t what = in.U8();
            if (what & 1)
                gui.SignalProfileLoss(in.Index());
            else
                gui.SignalSessionLoss();
            break;
        }
        default: {
            const std::string text = in.Text();
            gui.AddIngameMessage(std::u16string(text.begin(), text.end()).c_str());
            break;
        }
        }
    }
    if (gui.keyboardOwner < -1 || gui.keyboardOwner > 3)
        std::abort();
    if (gui.padTestPlayer < 0 || gui.padTestPlayer > 3)
        std::abort();
    if (gui.keyboardOwner >= 0 && gui.GetPlayerController(gui.keyboardOwner) != 7)
        std::abort();
    // The game object's tear-down reaches the interface: it goes while the interface is there.
    if (g_Game == world.game)
        g_Game = nullptr;
    delete world.game;
    world.game = nullptr;
    gui.Shutdown();
    return 0;
}
