// Rich text: arbitrary UTF-16 text with tags through the parse, the layout formats, the visible
// range and the placement, on a ".fnt" font of a few glyphs. Script values answer with
// tagged text, localised parts refer to each other. The first byte chooses the format and
// switches (its top two bits a second format), the second the page; the rest is the text
// (UTF-16LE). Every node's index must equal its position and the pool's recorded count stay
// within its bound; otherwise the target traps.
#include "GuiFuzzKit.h"

#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/ScriptsManager.h"
#include "Resources/kinds/ScriptsMaster.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiRichText.h"
#include "gui/text/TextManager.h"
#include "gui/text/TextMaster.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// No loader threads: nothing here loads in the background, and a loader thread still starting
// when the process exits can deadlock the leak checker.
const bool g_noLoaderThreads = (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

using namespace vossik;
using guifuzz::QUIETRENDERER;

constexpr int32_t kScriptType = 2;

// Expressions answer tagged text (that names scripts and further values), numbers or nothing.
class STUBINTERPRETER : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(SCRIPTVALUE&, const SAFEID&, uint32_t*) override { return true; }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE& script, const SAFEID&) override
    {
        const std::string e = script.source.CStr() ? script.source.CStr() : "";
        result = SRESULT();
        if (e == "t")
            result.SetUnicodeString(u"<:color,1 2 3>x<:str,a><:eval,t><:run,s><:font,1>y");
        else if (e == "n")
            result.SetInt(-7);
        else if (e == "f")
            result.SetFloat(1e30f);
        else if (e == "b")
            result.SetBool(true);
        return result;
    }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "stub"; }
    const char* GetSelfName() const override { return "self"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }
};

std::string Fnt()
{
    std::string s = "info face=\"f\" size=10 padding=0,0,0,0\ncommon lineHeight=10 base=8 scaleW=100 scaleH=100\n"
                    "chars count=100\n";
    auto glyph = [&](uint32_t id, int page) {
        s += "char id=" + std::to_string(id) + " x=1 y=1 width=8 height=8 xoffset=1 yoffset=2 xadvance=" +
             std::to_string(5 + id % 7) + " page=" + std::to_string(page) + "\n";
    };
    for (uint32_t c = 32; c < 127; ++c)
        glyph(c, c % 3 == 0 ? 1 : 0);
    glyph(0x4E00, 0);
    glyph(0x3002, 0);
    glyph(0x3000, 0);
    glyph(0xFF01, 12); // a page without a list of its own
    glyph(9, 0);
    return s;
}

struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        SCRIPTSMANAGER::Install();
        InstallRenderKinds();
        BindGuiControlTables();
        LoadRunnersInformation();
        g_Kernel = &kernel;
        kernel.realStep = kernel.gameStep = 0.05f;
        SetDefaultScriptType(kScriptType);
        manager = std::make_unique<CMDMGR>();
        g_CmdMgr = manager.get();
        manager->RegisterInterpreter(kScriptType, new STUBINTERPRETER());
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        auto* shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        registry->AddManager(new CURSORMANAGER(), "CURSOR", 0x10);
        auto* fonts = new TEXTMANAGER();
        registry->AddManager(fonts, "TEXT", 0x02);
        auto* strings = new UNISTRINGSMANAGER();
        registry->AddManager(strings, "UNISTRINGS", 0x02);
        auto* scripts = new SCRIPTSMANAGER();
        registry->AddManager(scripts, "SCRIPTS", 0x10);
        auto* rich = new GUIRICHTEXTMANAGER();
        registry->AddManager(rich, "GUIRICHTEXT", 0x19);
        groups->EnsureBaseScreen();
        shaders->CreateAndAddMaster("black_screen");
        decals->CreateAndAddMaster("black_screen");
        shaders->CreateAndAddMaster("pic");
        decals->CreateAndAddMaster("pic");
        for (const char* name : {"f0", "f1"}) {
            auto* f = static_cast<TEXTMASTER*>(fonts->CreateAndAddMaster(name));
            f->ParseFntText(Fnt().c_str());
            f->SetShaderNames(0, LITESTRING((std::string("page_") + name).c_str()));
            f->SetShaderNames(1, LITESTRING((std::string("page1_") + name).c_str()));
        }
        static_cast<UNISTRINGSMASTER*>(strings->CreateAndAddMaster("a"))->SetText(LITESTRINGW(u"<:str,b>A"));
        static_cast<UNISTRINGSMASTER*>(strings->CreateAndAddMaster("b"))
            ->SetText(LITESTRINGW(u"<:str,a>B<:eval,t><:decal,pic 0 1 0.1 0.2>"));
        static_cast<SCRIPTSMASTER*>(scripts->CreateAndAddMaster("s"))->SetScript(MakeScriptValue("s", kScriptType));
        t = static_cast<GUIRICHTEXTMASTER*>(rich->CreateAndAddMaster("rt"));
        t->SetFont(0, LITESTRING("f0"));
        t->SetFont(1, LITESTRING("f1"));
        t->SetScale(VECTOR2(0.05f, 0.05f));
        t->SetCtrlSize(VECTOR2(0.5f, 0.2f));
        auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
        screen->SetControl(0, LITESTRING("GRTX:rt"));
        screen->SetControlName(0, LITESTRING("rt"));
        renderer.Init();
        g_Renderer = &renderer;
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
        gui->SetScreen("screen");
        control = dynamic_cast<GUIRICHTEXT*>(static_cast<GUIGROUP*>(gui->GetCurrentScreen())->FindControl("rt"));
    }

    KERNEL kernel;
    std::unique_ptr<CMDMGR> manager;
    std::unique_ptr<RESOURCES> registry;
    DECALMANAGER* decals = nullptr;
    GUIGROUPMANAGER* groups = nullptr;
    GUIRICHTEXTMASTER* t = nullptr;
    QUIETRENDERER renderer;
    std::unique_ptr<GUI> gui;
    GUIRICHTEXT* control = nullptr;
};

void Check(const GUIRICHTEXT& c)
{
    for (size_t i = 0; i < c.Nodes().size(); ++i)
        if (c.Nodes()[i].index != int32_t(i))
            __builtin_trap();
    if (c.RecordedCount() > GUIRICHTEXT::kPoolBound || c.VisibleEnd() > int32_t(c.Nodes().size()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never torn down: the interface, registry and renderer refer to each other until exit.
    static WORLD& world = *new WORLD();
    GUIRICHTEXT* c = world.control;
    if (!c || size < 2)
        return 0;
    world.t->SetTextFormat(data[0] & 3);
    world.t->SetIgnoreBreakLine((data[0] & 4) != 0);
    world.t->SetIgnoreEndBlankSpace((data[0] & 8) != 0);
    world.t->SetAlignmentV(((data[0] >> 4) & 3) % 3);
    std::u16string text;
    for (size_t i = 2; i + 1 < size; i += 2)
        text += char16_t(data[i] | (data[i + 1] << 8));
    c->SetText(LITESTRINGW(text.c_str()));
    Check(*c);
    // The text is laid out in its format (page 0), then in a second one over the nodes and
    // decals the first left (both from the first byte, so the two may be equal). The page and the
    // percentage reach the visible range, the placement and the reveal of the second through the
    // update, as a script's setters do. Paging the first format as well cost a third more per
    // input for no more coverage: every format is paged as the second one (replay of 2,364
    // campaign inputs: 0.92 -> 0.69 processor-seconds; three 30 s campaigns side by side, their
    // corpora measured by one binary: coverage 4,210 -> 4,214 on average).
    world.t->SetTextFormat(data[0] >> 6);
    c->BuildLines();
    c->SetPage(int8_t(data[1]));
    c->SetPercentage(float(data[1]) / 255.0f);
    c->Update();
    c->NextPage();
    c->Update();
    Check(*c);
    // An empty text gives the lines and character decals back before the input returns (else
    // libFuzzer, seeing more allocations than frees, runs it again and scans the heap for a leak).
    // An input still leaves some when it grows the control's decal pool or one of its lists past
    // the longest so far: a second pass over a corpus in the same process leaves none.
    c->SetText(LITESTRINGW(u""));
    c->BuildLines();
    c->PlaceCharacters();
    c->Update();
    return 0;
}
