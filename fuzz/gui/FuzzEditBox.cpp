// Key downs and ups, characters, clipboard contents (any bytes, read as UTF-8), clipboard
// failures, template changes and frames on one captioned edit box. After every record the value
// must be Left + Selected + Right and no part may pass 511 units.
#include "GuiFuzzKit.h"

#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/ScriptInterpreter.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiEditBox.h"
#include "gui/controls/GuiGroup.h"
#include "gui/input/Input.h"
#include "gui/text/TextManager.h"
#include "platform/Clipboard.h"
#include "platform/Utf.h"
#include "render/meshes/DecalManager.h"
#include "render/formats/ImageLoader.h"
#include "render/RenderKinds.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"
#include "render/textures/TextureBase.h"
#include "render/textures/TextureManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// No loader threads: nothing loads in the background here.
const bool g_noLoaderThreads = (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

using namespace vossik;
using guifuzz::QUIETRENDERER;
using guifuzz::Text;

class QUIETINPUT : public INPUT {
public:
    void SetSystemCursorPos(int, int) override {}
};

// The font page's texture: only its size is kept.
class SIZEDTEXTURE : public TEXTUREBASE {
public:
    bool LoadFromImage(IMAGELOADER* image, int32_t, bool) override { return image != nullptr; }
};

struct WORLD {
    WORLD()
    {
        InstallRenderKinds();
        BindGuiControlTables();
        LoadRunnersInformation();
        g_Kernel = &kernel;
        manager = std::make_unique<CMDMGR>();
        g_CmdMgr = manager.get();
        g_Input = &input;
        TEXTUREBASEFACTORY = []() -> TEXTUREBASE* { return new SIZEDTEXTURE(); };
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        registry->AddManager(new TEXTUREMANAGER(), "TEXTURE", 0x10);
        auto* shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        auto* decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        auto* fonts = new TEXTMANAGER();
        registry->AddManager(fonts, "TEXT", 0x02);
        auto* groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        registry->AddManager(new CURSORMANAGER(), "CURSOR", 0x10);
        edits = new GUIEDITBOXMANAGER();
        registry->AddManager(edits, "GUIEDITBOX", 0x19);
        groups->EnsureBaseScreen();
        fonts->BuildDefaultFont();
        for (const char* name : {"black_screen", "bg"}) {
            shaders->CreateAndAddMaster(name);
            decals->CreateAndAddMaster(name);
        }
        box = static_cast<GUIEDITBOXMASTER*>(edits->CreateAndAddMaster("box"));
        defaultMaxLen = box->GetMaxLen();
        box->SetFont(Text(TEXTMANAGER::kDefaultFont));
        TEXTUREVALUE bg;
        bg.name.Assign("bg");
        box->SetTexture(bg);
        auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
        screen->SetControl(0, Text("GEBX:box"));
        screen->SetControlName(0, Text("box"));
        renderer.Init();
        g_Renderer = &renderer;
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
        SetClipboard(&clipboard);
    }

    KERNEL kernel;
    QUIETINPUT input;
    std::unique_ptr<CMDMGR> manager;
    std::unique_ptr<RESOURCES> registry;
    GUIEDITBOXMANAGER* edits = nullptr; // owned by the registry
    GUIEDITBOXMASTER* box = nullptr;
    int32_t defaultMaxLen = 0;
    QUIETRENDERER renderer;
    std::unique_ptr<GUI> gui;
    MEMORYCLIPBOARD clipboard;
    int32_t frames = 0; // frames the current input has run
};

// Frames an input runs. A frame lays the caption out anew when its text changed (a decal per
// character made and placed), and frames were nearly half of this target's time, most of it in
// inputs of dozens of frames (up to 182 in a campaign's corpus, whose median input has 2; a
// 120 s campaign's corpus averages 3.3). Past eight, 33 % of the first corpus's frames ran (two
// 30 s campaigns side by side, corpora measured by one binary: coverage 4,324/4,309 ->
// 4,311/4,310); past four, 72 % of those eight remain in the 120 s corpus (side by side with
// eight: 2,587/2,580 -> 2,973/2,694 inputs per processor-second, coverage 4,352/4,329 ->
// 4,333/4,337).
constexpr int32_t kMaxFrames = 4;

struct READER {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
};

// Mostly the keys the box handles, sometimes any code.
int32_t KeyCode(READER& in)
{
    static const int32_t kKeys[] = {8, 9, 13, 16, 17, 37, 39, 46, 'C', 'V', 'X', 'c', 'v', 'x', 3, 22, 24};
    const uint8_t b = in.Byte();
    return b < 200 ? kKeys[b % (sizeof(kKeys) / sizeof(kKeys[0]))] : int32_t(in.Word());
}

void Apply(WORLD& w, GUIEDITBOX* b, READER& in)
{
    switch (in.Byte() % 12) {
    case 0: case 1: b->OnKeyDown(KeyCode(in)); break;
    case 2: b->OnKeyUp(KeyCode(in)); break;
    case 3: case 4: b->OnChar(in.Byte() < 224 ? int32_t(in.Byte()) : int32_t(in.Word())); break;
    case 5: {
        std::string bytes;
        const size_t n = in.Word() % 4001;
        for (size_t i = 0; i < n && in.at < in.size; ++i)
            bytes.push_back(char(in.Byte()));
        w.clipboard.text = FromUtf8(bytes);
        break;
    }
    case 6: {
        const uint8_t f = in.Byte();
        w.clipboard.failReads = f & 1;
        w.clipboard.failWrites = f & 2;
        w.input.keyDown[GUIEDITBOX::KEY_CONTROL] = f & 4;
        break;
    }
    case 7:
        // The clock always moves (key repeats and the caret's blink follow it); the frame itself
        // runs at most kMaxFrames times an input.
        w.kernel.realStep = float(in.Byte()) / 256.0f;
        w.kernel.realTime += w.kernel.realStep;
        if (++w.frames > kMaxFrames)
            break;
        w.gui->FrameUpdate();
        w.registry->Update();
        break;
    case 8: in.Byte() & 1 ? b->RunOnClick() : b->RunOnMouseOut(); break;
    case 9: {
        std::u16string v(in.Byte() * 3u, u'v');
        for (char16_t& c : v)
            c = char16_t(in.Word());
        b->SetValue(v.c_str());
        break;
    }
    case 10: {
        const uint8_t f = in.Byte();
        w.box->SetIsPassword(f & 1);
        w.box->SetDontAllowStartSpaces(f & 2);
        w.box->SetCaretBlink(f & 4);
        w.box->SetLimitChars(LITESTRINGW(f & 8 ? u"0123456789 " : u""));
        w.box->SetMaxLen(int32_t(int8_t(in.Byte())) * 5);
        break;
    }
    default:
        b->SetEnabled(in.Byte() & 1);
        b->SetVisible(in.Byte() & 1);
        break;
    }
}

// Whether Left + Selected + Right spell the value, compared in place: joining the three into a
// new string after every record took a tenth of this target's time in allocations. Compared as
// bytes: the library's unit-by-unit compare ran every unit through the comparison hooks.
bool PartsSpellTheValue(const GUIEDITBOX& b)
{
    const char16_t* v = b.GetValue();
    const std::u16string_view value(v ? v : u"");
    const size_t left = b.leftText.size(), selected = b.selectedText.size();
    const auto same = [&](size_t at, const std::u16string& part) {
        return std::memcmp(value.data() + at, part.data(), part.size() * sizeof(char16_t)) == 0;
    };
    return value.size() == left + selected + b.rightText.size() && same(0, b.leftText) &&
           same(left, b.selectedText) && same(left + selected, b.rightText);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    // What an input changes outside the box is set back, so each runs as on a fresh start: the
    // template's switches and limits (records of kind 10) and the clock the caret blinks by.
    world->box->SetIsPassword(false);
    world->box->SetDontAllowStartSpaces(false);
    world->box->SetCaretBlink(true);
    world->box->SetLimitChars(LITESTRINGW(u""));
    world->box->SetMaxLen(world->defaultMaxLen);
    world->kernel.realTime = 0.0f;
    world->frames = 0;
    world->gui->SetScreen("screen");
    auto* box = dynamic_cast<GUIEDITBOX*>(static_cast<GUIGROUP*>(world->gui->GetCurrentScreen())->FindControl("box"));
    if (!box)
        __builtin_trap();
    box->RunOnClick();
    READER in{data, size};
    while (in.at < size) {
        Apply(*world, box, in);
        box->Update();
        if (box->leftText.size() > 511 || box->selectedText.size() > 511 || box->rightText.size() > 511 ||
            !PartsSpellTheValue(*box))
            __builtin_trap();
    }
    // A fresh box for the next input: the screen goes and a still frame deletes it.
    world->gui->SetScreen("");
    world->kernel.realStep = 0.0f;
    world->gui->FrameUpdate();
    world->registry->Update();
    world->clipboard = MEMORYCLIPBOARD();
    world->input.keyDown[GUIEDITBOX::KEY_CONTROL] = false;
    return 0;
}
