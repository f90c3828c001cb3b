// A text resource in the default font over any UTF-16 text: the tag kinds, mutually referring
// localised strings, a script that answers tagged text, wrapping, alignment and literal text.
// The first byte chooses the switches; the rest is the text.
#include "GuiFuzzKit.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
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
#include "gui/system/GuiKinds.h"
#include "gui/text/TextManager.h"
#include "gui/text/TextMaster.h"
#include "gui/text/TextResource.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"
#include "render/textures/TextureManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// No loader threads: nothing here loads in the background, and a loader thread still starting
// when the process exits can deadlock the leak checker.
const bool g_noLoaderThreads = (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

using namespace vossik;
using guifuzz::QUIETRENDERER;

// Every expression answers tagged text; "n" answers a number.
class STUBINTERPRETER : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(SCRIPTVALUE&, const SAFEID&, uint32_t*) override { return true; }
    // Writes into the caller's result and returns that same object. Only the first character
    // decides the kind, so "now" gives the number 1.5 just as "n" does; the text answer carries
    // tags of its own, among them a reference to the localised string A.
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE& script, const SAFEID&) override
    {
        if (script.source.CStr()[0] == 'n')
            result.SetFloat(1.5f);
        else
            result.SetUnicodeString(u"@:x;[:A]&:9 9 9;{:pic 0 1 1 0}%:3;");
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

// Everything a text resource needs, wired in order: kinds, globals, interpreter, managers,
// strings, renderer, font. The globals point at members, so the object has to stay in place while
// the text is used.
struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        InstallRenderKinds();
        InstallGuiKinds();
        LoadRunnersInformation();
        g_Kernel = &kernel;
        g_CmdMgr = &commands;
        // The stub is registered under the number that the next line makes the default script
        // type; the two must stay equal for expressions to reach it.
        commands.RegisterInterpreter(2, new STUBINTERPRETER());
        SetDefaultScriptType(2);
        g_Resources = &registry;
        registry.AddManager(new SHADERMANAGER(), "SHADER", 0x10);
        registry.AddManager(new MESHMANAGER(), "MESH", 0x00);
        registry.AddManager(decals = new DECALMANAGER(), "DECAL", 0x22);
        registry.AddManager(new TEXTUREMANAGER(), "TEXTURE", 0x10);
        registry.AddManager(fonts = new TEXTMANAGER(), "TEXT", 0x02);
        registry.AddManager(strings = new UNISTRINGSMANAGER(), "UNISTRINGS", 0x10);
        // A names B and B names A, so expanding either leads back to itself and has to be stopped
        // by a limit.
        Localised("A", u"x[:B]y&:1 2 3;a");
        Localised("B", u"[:A]%:2;b!:0.5;");
        Localised("L", u"{:pic 2 1 0.5 0.25 0}&;!;%;");
        // The name used by the picture tags in L and in the stub's answer.
        decals->CreateAndAddMaster("pic");
        renderer.Init();
        g_Renderer = &renderer;
        fonts->BuildDefaultFont();
        // Both lookups depend on the font just built: the master is found by name, then the
        // resource by the master's id.
        font = static_cast<TEXTMASTER*>(fonts->FindMaster(TEXTMANAGER::kDefaultFont));
        text = dynamic_cast<TEXTRESOURCE*>(registry.GetResourceById(font->id));
        text->SetActive(true);
        text->SetScale(0.05f, 0.05f, 1.0f);
    }
    void Localised(const char* name, const char16_t* value)
    {
        static_cast<UNISTRINGSMASTER*>(strings->CreateAndAddMaster(name))->SetText(LITESTRINGW(value));
    }

    KERNEL kernel;
    CMDMGR commands;
    QUIETRENDERER renderer; // outlives the registry, which reaches it while closing
    RESOURCES registry;
    // Plain pointers into what the registry was given; nothing here deletes them.
    DECALMANAGER* decals = nullptr;
    TEXTMANAGER* fonts = nullptr;
    UNISTRINGSMANAGER* strings = nullptr;
    TEXTMASTER* font = nullptr;
    TEXTRESOURCE* text = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call, even for an empty input, and kept with its one text resource for
    // later calls.
    static WORLD world;
    if (size < 1)
        return 0;
    // The switches share bits. With 0x57, tags are parsed, the box is 0.5 wide, the alignments are
    // 21 % 3 = 0 and 5 % 3 = 2, and bit 7 is clear, so SetText is used.
    const uint8_t flags = data[0];
    // Zero-filled, so the text is terminated wherever the loop stops, as long as the capacity
    // exceeds kMaxChars.
    char16_t buffer[TEXTRESOURCE::kTextCapacity] = {};
    size_t n = 0;
    // Low byte first: 41 00 becomes 'A'. An odd last byte is dropped, and lone surrogates and zero
    // units go in unchanged.
    for (size_t i = 1; i + 1 < size && n < TEXTRESOURCE::kMaxChars; i += 2)
        buffer[n++] = char16_t(data[i] | (data[i + 1] << 8));
    TEXTRESOURCE& t = *world.text;
    t.SetParseTags((flags & 1) != 0);
    // The width runs from 0 to 1.5 in steps of 0.1, so a box with no width is tried too.
    if (flags & 2)
        t.SetTextBox(float(flags >> 4) * 0.1f, 1.0f);
    t.SetAlignment((flags >> 2) % 3, (flags >> 4) % 3);
    if (flags & 0x80)
        t.SetLiteralText(buffer);
    else
        t.SetText(buffer);
    // A step follows each group of changes, so the new text, the colour and the position are each
    // taken up separately.
    t.Step();
    // Recolour, then a move.
    t.SetBaseColor(RGB(flags, 1, 2));
    t.Step();
    t.SetScreenPosition(0.25f, float(flags) / 255.0f);
    t.Step();
    // Holds after tags and localised strings are expanded as well, not just for the characters
    // read above.
    if (t.CharacterCount() > uint32_t(TEXTRESOURCE::kMaxChars))
        __builtin_trap();
    return 0;
}
