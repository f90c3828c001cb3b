// Text resources: a full rebuild (parse, breaks, decals, layout) of a 511-character tagged
// text, a layout-only step, and the line breaker against a plain loop summing the same widths.
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "gui/system/GuiKinds.h"
#include "gui/text/TextLineBreak.h"
#include "gui/text/TextManager.h"
#include "gui/text/TextMaster.h"
#include "gui/text/TextResource.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"
#include "render/textures/TextureManager.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace vossik;

// Times the text resource of the default font, and the line breaker that such text depends on. All
// four cases share one WORLD, built on the first call of World, so text and position carry over
// from one case to the next and a case sets what it needs before its loop. The rebuild case sets
// the text and steps; the layout case only moves the text and steps. The last two run over the
// same 511 plain characters with the same width callback, so the gap between them is the cost of
// finding the breaks.
class QUIETRENDERER : public RENDERER {
public:
    int OnInit() override { return 0; }
    int CreateDevice() override { return 0; }
    int DetectDeviceCapabilities() override { return 0; }
};

struct WORLD {
    WORLD()
    {
        // The hook's body is empty, so messages handed to it are dropped.
        ERRORLOG::SetTestHook([](const char*) {});
        InstallRenderKinds();
        InstallGuiKinds();
        LoadRunnersInformation();
        g_Kernel = &kernel;
        g_Resources = &registry;
        registry.AddManager(new SHADERMANAGER(), "SHADER", 0x10);
        registry.AddManager(new MESHMANAGER(), "MESH", 0x00);
        registry.AddManager(new DECALMANAGER(), "DECAL", 0x22);
        registry.AddManager(new TEXTUREMANAGER(), "TEXTURE", 0x10);
        registry.AddManager(fonts = new TEXTMANAGER(), "TEXT", 0x02);
        renderer.Init();
        g_Renderer = &renderer;
        // The font must be built before FindMaster can return it; its id then leads to the text
        // resource that the cases drive.
        fonts->BuildDefaultFont();
        font = static_cast<TEXTMASTER*>(fonts->FindMaster(TEXTMANAGER::kDefaultFont));
        text = dynamic_cast<TEXTRESOURCE*>(registry.GetResourceById(font->id));
        text->SetActive(true);
        text->SetScale(0.02f, 0.02f, 1.0f);
        text->SetScreenPosition(0.5f, 0.5f);
        text->SetTextBox(0.9f, 0.9f);
    }

    // Members are destroyed in reverse order, so the registry goes while the renderer and kernel
    // that the globals point at still exist.
    KERNEL kernel;
    QUIETRENDERER renderer;
    RESOURCES registry;
    TEXTMANAGER* fonts = nullptr;
    TEXTMASTER* font = nullptr;
    TEXTRESOURCE* text = nullptr;
};

WORLD& World()
{
    static WORLD world;
    return world;
}

// 511 characters once parsed: words with colour, opacity and size runs.
std::u16string TaggedText()
{
    std::u16string s;
    const std::u16string piece = u"&:255 128 0;word !:0.5;more%:1.5; text%;!;&; and ";
    // A piece is 49 units, of which 19 are left without its tags. The loop stops at 29 pieces,
    // 1421 units, which leave 551 characters, enough to pass 511. Each piece closes the three runs
    // it opens, innermost first, so nothing carries into the next.
    while (s.size() < 1400)
        s += piece;
    return s;
}

void BM_TextRebuild(benchmark::State& state)
{
    WORLD& w = World();
    const std::u16string tagged = TaggedText();
    // Tags removed, the text fills the 511 characters.
    w.text->SetText(tagged.c_str());
    // One rebuild before timing, so work that only a first rebuild needs stays out of the result.
    w.text->Step();
    for (auto _ : state) {
        w.text->SetText(tagged.c_str());
        w.text->Step();
    }
    state.counters["chars"] = double(w.text->CharacterCount());
}
BENCHMARK(BM_TextRebuild)->Unit(benchmark::kMicrosecond);

void BM_TextLayoutOnly(benchmark::State& state)
{
    WORLD& w = World();
    w.text->SetText(TaggedText().c_str());
    w.text->Step();
    float x = 0.5f;
    for (auto _ : state) {
        // Both values are exact in binary, so the equality test is reliable. Each iteration hands
        // over a position other than the one before it, while the text stays the same.
        x = x == 0.5f ? 0.25f : 0.5f;
        w.text->SetScreenPosition(x, 0.5f);
        w.text->Step();
    }
}
BENCHMARK(BM_TextLayoutOnly)->Unit(benchmark::kMicrosecond);

// The context is a void pointer that must have started as a TEXTRESOURCE pointer, as w.text does.
// The const is cast away to call GetBreakWidth through a plain pointer.
int32_t Width(const void* context, char16_t c)
{
    return static_cast<TEXTRESOURCE*>(const_cast<void*>(context))->GetBreakWidth(c);
}

std::u16string PlainText()
{
    std::u16string s;
    // The phrase is 22 units long, so 24 copies give 528 and the resize cuts them to 511.
    while (s.size() < 511)
        s += u"plain words of a line ";
    s.resize(511);
    return s;
}

void BM_FindNextLine(benchmark::State& state)
{
    WORLD& w = World();
    const std::u16string s = PlainText();
    for (auto _ : state) {
        const char16_t* end = nullptr;
        int lines = 0;
        // The returned pointer is where the next call starts, and null ends the loop.
        for (const char16_t* p = s.c_str(); (p = FindNextLine(p, 40000, &end, &Width, w.text, nullptr));)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_FindNextLine)->Unit(benchmark::kMicrosecond);

void BM_PlainWidthSum(benchmark::State& state)
{
    WORLD& w = World();
    const std::u16string s = PlainText();
    for (auto _ : state) {
        // The widths are 32-bit; a 64-bit sum leaves room for adding them up.
        int64_t sum = 0;
        for (char16_t c : s)
            sum += Width(w.text, c);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainWidthSum)->Unit(benchmark::kMicrosecond);

} // namespace
