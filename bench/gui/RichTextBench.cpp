// The rich text control beside a 60 fps frame (16.7 ms): the lines, visible range and placement
// of 10,000 characters in WORDWRAP (target 3 ms), and a page change on 500-character PAGEWRAP
// pages once each page was shown (target 0.3 ms, no decal copy made: counter new_decals).
#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/kernel/Kernel.h"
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

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace vossik;

// Times one rich text control inside a real GUI, with a renderer whose device hooks do nothing.
// Each benchmark builds its own WORLD, which makes the managers, a font from Fnt, a text master
// and a screen, then finds the control on that screen. Words supplies the same text on every run.
// The first case calls BuildLines, SelectVisible and PlaceCharacters itself, in that order; the
// second turns pages and leaves the work to Update. WORLD publishes its members through the g_
// pointers and clears them at the end, so two must not be alive at once.
class QUIETRENDERER : public RENDERER {
public:
    int OnInit() override { return 0; }
    int CreateDevice() override { return 0; }
    int DetectDeviceCapabilities() override { return 0; }
};

// Printable ASCII, a tenth of a 10-pixel line wide each.
std::string Fnt()
{
    std::string s = "info face=\"f\" size=10 padding=0,0,0,0\ncommon lineHeight=10 base=8 scaleW=100 scaleH=100\n"
                    "chars count=95\n";
    // Codes 32 to 126 make 127 - 32 = 95 glyphs, the number the chars line above announces; change
    // both together.
    for (int c = 32; c < 127; ++c)
        s += "char id=" + std::to_string(c) + " x=1 y=1 width=8 height=8 xoffset=1 yoffset=2 xadvance=10 page=0\n";
    return s;
}

// Words of five letters; a line feed after every 40 words.
std::u16string Words(int characters)
{
    std::u16string s;
    // i counts words, not characters. The loop ends with the first word that reaches the length
    // and the resize cuts the surplus: for 10,000 characters, 1667 words of six units give 10,002,
    // and two are cut.
    for (int i = 0; int(s.size()) < characters; ++i) {
        s += u"abcde";
        // True for words 39, 79 and so on, so one run between line feeds is 40 * 6 = 240 units
        // with its line feed.
        s += i % 40 == 39 ? u'\n' : u' ';
    }
    s.resize(size_t(characters));
    return s;
}

struct WORLD {
    explicit WORLD(int32_t format, VECTOR2 box)
    {
        // The benchmark library may call a benchmark function several times, and each call builds
        // a WORLD. The static runs the registrations on the first one only; the closing true gives
        // the comma expression a value to store.
        static const bool registered = (InstallRenderKinds(), BindGuiControlTables(), LoadRunnersInformation(), true);
        (void)registered;
        g_Kernel = &kernel;
        kernel.gameStep = kernel.realStep = 1.0f / 60.0f;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        registry->AddManager(new SHADERMANAGER(), "SHADER", 0x10);
        registry->AddManager(new MESHMANAGER(), "MESH", 0x00);
        registry->AddManager(new DECALMANAGER(), "DECAL", 0x22);
        auto* groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        registry->AddManager(new CURSORMANAGER(), "CURSOR", 0x10);
        auto* fonts = new TEXTMANAGER();
        registry->AddManager(fonts, "TEXT", 0x02);
        auto* rich = new GUIRICHTEXTMANAGER();
        registry->AddManager(rich, "GUIRICHTEXT", 0x19);
        groups->EnsureBaseScreen();
        auto* font = static_cast<TEXTMASTER*>(fonts->CreateAndAddMaster("f0"));
        font->ParseFntText(Fnt().c_str());
        font->SetShaderNames(0, LITESTRING("page"));
        // Masters refer to each other by name: f0 is the font made above, and rt is named again in
        // the screen's control entry below.
        auto* t = static_cast<GUIRICHTEXTMASTER*>(rich->CreateAndAddMaster("rt"));
        t->SetFont(0, LITESTRING("f0"));
        t->SetScale(VECTOR2(0.01f, 0.01f));
        t->SetTextFormat(format);
        t->SetCtrlSize(box);
        auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
        screen->SetControl(0, LITESTRING("GRTX:rt"));
        // The name FindControl looks up at the end of this constructor.
        screen->SetControlName(0, LITESTRING("rt"));
        renderer.Init();
        g_Renderer = &renderer;
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
        gui->SetScreen("screen");
        control = dynamic_cast<GUIRICHTEXT*>(static_cast<GUIGROUP*>(gui->GetCurrentScreen())->FindControl("rt"));
    }
    // The GUI goes first, then the registry, while the renderer and kernel still stand behind
    // their globals. Left to the members' own destruction, the renderer would go before the
    // registry, since it is declared after it.
    ~WORLD()
    {
        gui->Shutdown();
        gui.reset();
        g_Gui = nullptr;
        registry.reset();
        g_Resources = nullptr;
        g_Renderer = nullptr;
        renderer.Shutdown();
        g_Kernel = nullptr;
    }

    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    QUIETRENDERER renderer;
    std::unique_ptr<GUI> gui;
    GUIRICHTEXT* control = nullptr;
};

// The text is set once, outside the loop, so an iteration holds the three layout steps alone. The
// counters are read after the loop and describe the last layout.
void BM_WordWrapLayout10000(benchmark::State& state)
{
    // A box 100 glyph units wide: about 16 words a line, 600 lines.
    WORLD w(GUIRICHTEXTMASTER::FORMAT_WORDWRAP, VECTOR2(1.0f, 1.0f));
    GUIRICHTEXT* c = w.control;
    c->SetText(LITESTRINGW(Words(10000).c_str()));
    for (auto _ : state) {
        c->BuildLines();
        c->SelectVisible();
        c->PlaceCharacters();
    }
    state.counters["lines"] = double(c->NumLines());
    state.counters["nodes"] = double(c->Nodes().size());
}
BENCHMARK(BM_WordWrapLayout10000)->Unit(benchmark::kMillisecond);

// The box height works out as 10 * 0.01 / 0.75 = 0.1333, and the added 0.001 keeps rounding from
// costing the tenth line.
void BM_PageChange500(benchmark::State& state)
{
    // 50 glyph units wide, 10 lines a page: about 500 characters a page.
    WORLD w(GUIRICHTEXTMASTER::FORMAT_PAGEWRAP, VECTOR2(0.5f, 10.0f * 0.01f / 0.75f + 0.001f));
    GUIRICHTEXT* c = w.control;
    c->SetText(LITESTRINGW(Words(5000).c_str()));
    // Showing each page once puts the cost of a first view before the timed loop. The count in
    // made is taken after this, so new_decals holds only what the loop itself creates.
    for (int p = 0; p < c->NumPages(); ++p) {
        c->SetPage(p);
        c->Update();
    }
    const int64_t made = c->DecalsCreated();
    bool forward = true;
    for (auto _ : state) {
        // The flag flips on each iteration, so NextPage and PrevPage are called in turn, however
        // many iterations the library asks for.
        forward ? c->NextPage() : c->PrevPage();
        c->Update();
        forward = !forward;
    }
    state.counters["new_decals"] = double(c->DecalsCreated() - made);
    state.counters["page_chars"] = double(c->VisibleEnd() - c->VisibleFirst());
    state.counters["pages"] = double(c->NumPages());
}
BENCHMARK(BM_PageChange500)->Unit(benchmark::kMicrosecond);

} // namespace
