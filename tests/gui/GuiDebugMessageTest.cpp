// The on-screen debug console: inert with the log switch off; with it on, its templates, the
// banner's layout and life (fade in, stay, fade out, close) and the first-in first-out queue.
#include "WidgetWorld.h"

#include "core/objects/CmdMgr.h"
#include "core/interfaces/IDebugConsole.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/RootNamespace.h"
#include "core/script/ScriptInterpreterVossik.h"
#include "gui/system/GuiDebugMessage.h"
#include "gui/controls/GuiLabel.h"
#include "gui/controls/GuiPicture.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace guitest;

namespace {

// The widget world with the one-line language and its kernel commands (the banner's script is
// written in it), the log switch as asked and the console made after loading.
struct CONSOLEWORLD : WIDGETWORLD {
    // The log switch is set before the console is made, because the console decides at
    // construction whether to build its layer and templates. A test that must prepare templates or
    // globals first passes false for makeConsole and calls MakeConsole itself.
    explicit CONSOLEWORLD(bool logSwitch, bool makeConsole = true)
    {
        savedSwitch = ERRORLOG::LogSwitch();
        ERRORLOG::SetLogSwitch(logSwitch);
        manager->RegisterInterpreter(kScriptTypeVossik, new SCRIPTINTERPRETERVOSSIK());
        commands = std::make_unique<KERNELCOMMANDS>();
        g_KernelCommands = commands.get();
        if (makeConsole)
            MakeConsole();
    }
    // Both global pointers are cleared before the objects behind them go. The console is destroyed
    // here rather than with the members' turn, while the kernel commands and the interface of the
    // base world still exist, and the switch goes back to its earlier value for the next test.
    ~CONSOLEWORLD()
    {
        g_DebugConsole = nullptr;
        console.reset();
        g_KernelCommands = nullptr;
        ERRORLOG::SetLogSwitch(savedSwitch);
    }
    void MakeConsole()
    {
        console = std::make_unique<GUIDEBUGMESSAGE>();
        g_DebugConsole = console.get();
    }
    // One kernel frame of dt seconds: delayed scripts, the interface, then the console.
    void Step(float dt)
    {
        kernel.realTime += dt;
        kernel.gameTime += dt;
        kernel.realStep = dt;
        kernel.gameStep = dt;
        // The order matters: a delayed close that falls due runs first, so the console's update at
        // the end of the same frame already finds the banner gone and can show the next text.
        g_CmdMgr->UpdateDelayedScripts();
        gui->FrameUpdate();
        console->Update();
    }
    // Goes through the command table as a script call would, so the argument handling is tested
    // along with the queue.
    SRESULT Post(const char* text)
    {
        return Command(*console, GUIDEBUGMESSAGE::s_commands, "DisplayMessage", {Str(text)});
    }
    // Looks the control up by id each time instead of keeping a pointer. Once a banner has closed,
    // its id finds nothing and the result is null.
    GUICONTROL* Live(const SAFEID& id) const { return static_cast<GUICONTROL*>(gui->GetControlById(id)); }
    std::u16string Shown() const
    {
        auto* label = dynamic_cast<GUILABEL*>(Live(console->Label()));
        // The marker keeps a missing label apart from a label whose text is empty, which is a
        // valid banner.
        return label ? std::u16string(label->GetText()) : u"<none>";
    }

    // The log switch is global state shared by all tests in the process, so its earlier value is
    // kept for the destructor.
    bool savedSwitch = false;
    std::unique_ptr<KERNELCOMMANDS> commands;
    std::unique_ptr<GUIDEBUGMESSAGE> console;
};

constexpr float kDt = 1.0f / 16.0f; // exact in binary: times add up without drift

TEST(GuiDebugConsole, SwitchOffStaysInert)
{
    CONSOLEWORLD w(false);
    // Counted after the console was made, so this comparison covers only the posting and the
    // frame. That construction added no layer is shown by the FindLayer check below.
    const int32_t layers = w.gui->LayerCount();
    // The command still reports success with the switch off; the text is simply dropped, as the
    // empty queue shows.
    EXPECT_TRUE(w.Post("hello").GetBool());
    w.console->ShowOrQueue("direct", false);
    w.Step(kDt);
    EXPECT_EQ(w.gui->LayerCount(), layers);
    EXPECT_EQ(w.gui->FindLayer("debugmsg"), nullptr);
    EXPECT_EQ(w.console->QueueSize(), 0u);
    EXPECT_FALSE(w.console->Group().IsSet());
    EXPECT_EQ(w.groups->FindMaster(GUIDEBUGMESSAGE::kGroupTemplate), nullptr);
    EXPECT_EQ(FindRootNamespaceObject("guidebugmsg"), w.console.get());
    EXPECT_STREQ(w.console->GetName(), "guidebugmsg");
}

// Reads a template attribute through its reflection row, the way scripts and files address it. An
// unknown name fails the test and returns an unset result instead of stopping, and index picks the
// entry of an array attribute.
SRESULT Read(CMDBASE* object, const char* attribute, int32_t index = 0)
{
    SRESULT r;
    const ATTINFO* row = object->FindAttribute(attribute, object->GetTypeId());
    EXPECT_NE(row, nullptr) << attribute;
    if (row)
        object->GetPropValue(r, *row, index);
    return r;
}

// An enumeration attribute reads back as its name.
std::string EnumText(CMDBASE* object, const char* attribute, int32_t index = 0)
{
    return Read(object, attribute, index).GetString();
}

TEST(GuiDebugConsole, SwitchOnMakesLayerAndTemplates)
{
    for (bool withRenderer : {true, false}) {
        SCOPED_TRACE(withRenderer ? "renderer" : "no renderer");
        CONSOLEWORLD w(true, false);
        // The renderer is missing only while the console is made and is put back right after.
        // Every check below is the same for both passes, so making the templates must not depend
        // on a renderer.
        if (!withRenderer)
            g_Renderer = nullptr;
        w.MakeConsole();
        g_Renderer = &w.renderer;
        GUILAYER* layer = w.gui->FindLayer("debugmsg");
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer, w.console->Layer());
        EXPECT_EQ(layer->zSort, 240);
        EXPECT_FALSE(layer->scriptable);

        RESOURCEMASTER* group = w.groups->FindMaster("_debugmsg/guigrp");
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->id, w.console->GroupTemplate());
        const SCRIPTVALUE activate = Read(group, "OnActivateCommand").GetScript();
        EXPECT_EQ(activate.scriptType, kScriptTypeVossik);
        // Both delays count from activation. The banner fades in from 0 to 1 during the first
        // second, starts fading out at 4, reaches 0 at 5 and closes at 5.5, half a second after it
        // has become invisible.
        EXPECT_STREQ(activate.source.CStr(), "my.QueueBh2 B2FadeTo (0,1,1); delay 4, 'my.QueueBh2 B2FadeTo (1,0,1)'; "
                                             "delay 5.5, 'my.close';");
        EXPECT_TRUE(Read(group, "OnStepCommand").GetScript().IsEmpty());

        RESOURCEMASTER* material = w.shaders->FindMaster("_debugmsg/bg");
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(EnumText(material, "Type"), "Composite");
        for (const char* off : {"AllowCompress", "AllowResize", "ZWrite", "ZTest", "Fog", "Lighting"})
            EXPECT_FALSE(Read(material, off).GetBool()) << off;
        // The fallback is white, so an attribute that holds no colour could not pass for the
        // expected black. The zero fallback for the line spacing below works the same way.
        const RGB diffuse = Read(material, "DiffuseColor").GetRGB(RGB(1, 1, 1));
        EXPECT_EQ((std::vector<int>{diffuse.r, diffuse.g, diffuse.b}), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(EnumText(material, "LayersSource", 0), "diffuse");
        EXPECT_EQ(Read(material, "RenderPassesFlags").GetInt(), 1); // a material's default is 1 too

        RESOURCEMASTER* picture = w.pictures->FindMaster("_debugmsg/background");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->id, w.console->BackgroundTemplate());
        // The picture refers to its material by name, so this must stay equal to the name under
        // which the material was found above.
        EXPECT_STREQ(Read(picture, "Texture").GetTexture().name.CStr(), "_debugmsg/bg");
        EXPECT_EQ(Read(picture, "Texture").GetTexture().frame, 0);
        EXPECT_EQ(Read(picture, "CtrlSize").GetV2(), VECTOR2(1.5f, 0.15f));

        RESOURCEMASTER* label = w.labels->FindMaster("_debugmsg/text");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->id, w.console->LabelTemplate());
        EXPECT_STREQ(Read(label, "Font").GetString(), "_default");
        EXPECT_EQ(EnumText(label, "TextAlignment"), "CENTER");
        EXPECT_EQ(EnumText(label, "TextAlignmentV"), "CENTER");
        EXPECT_FLOAT_EQ(Read(label, "LineSpacingFactor").GetFloat(0.0f), 0.7f);
        EXPECT_EQ(Read(label, "CtrlSize").GetV2(), VECTOR2(0.9f, 1.0f));
        EXPECT_EQ(Read(label, "TextSize").GetV2(), VECTOR2(0.012f, 0.024f));
        EXPECT_TRUE(w.errors.Take().empty());
    }
}

TEST(GuiDebugConsole, ExistingTemplatesAreKept)
{
    CONSOLEWORLD w(true, false);
    GUILABELMASTER* mine = w.LabelTemplate("_debugmsg/text");
    // A font unlike the \"_default\" that the console gives its own label template, so an
    // overwritten template would show.
    mine->SetFont(WIDGETWORLD::Text("mine"));
    w.MakeConsole();
    EXPECT_STREQ(mine->GetFont().CStr(), "mine");
    EXPECT_EQ(w.console->LabelTemplate(), mine->id);
    EXPECT_EQ(w.labels->FindMaster("_debugmsg/text"), mine);
}

TEST(GuiDebugConsole, BannerLayout)
{
    CONSOLEWORLD w(true);
    w.Post("X");
    GUICONTROL* group = w.Live(w.console->Group());
    GUICONTROL* picture = w.Live(w.console->Background());
    auto* label = dynamic_cast<GUILABEL*>(w.Live(w.console->Label()));
    ASSERT_NE(group, nullptr);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(label, nullptr);
    // The banner group is a direct child of the layer's own group, which is made from the base
    // screen template.
    EXPECT_EQ(group->Parent(), static_cast<GUICONTROL*>(w.console->Layer()->group));
    EXPECT_STREQ(w.console->Layer()->group->Template()->ShortName(), kBaseScreen);
    struct ROW {
        GUICONTROL* control;
        const char* name;
        GUICONTROL* parent;
        VECTOR2 position;
        float opacity;
        int32_t zSort;
    };
    // Picture and label share one position, so the z-sort, 1 and 2, is what orders them. The
    // picture alone is partly transparent, and its 0.8 does not affect the text because the two
    // are siblings.
    const ROW rows[] = {
        {group, "debugMsgGuigroup", group->Parent(), VECTOR2(0.0f, 0.0f), 1.0f, 0},
        {picture, "debugMsg_background", group, VECTOR2(0.0f, 0.3f), 0.8f, 1},
        {label, "debugMsg_label", group, VECTOR2(0.0f, 0.3f), 1.0f, 2},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(r.control->GetName(), r.name);
        EXPECT_EQ(r.control->Parent(), r.parent);
        EXPECT_EQ(r.control->relScreenPos, r.position);
        EXPECT_FLOAT_EQ(r.control->relOpacity, r.opacity);
        EXPECT_EQ(r.control->relZSort, r.zSort);
    }
    EXPECT_TRUE(dynamic_cast<GUIPICTURE*>(picture));
    EXPECT_EQ(label->Template()->id, w.console->LabelTemplate());
    EXPECT_EQ(w.Shown(), u"X");
    const RGB white = label->GetTextColor();
    EXPECT_EQ((std::vector<int>{white.r, white.g, white.b}), (std::vector<int>{255, 255, 255}));
}

TEST(GuiDebugConsole, BannerFadesInStaysFadesOutAndCloses)
{
    CONSOLEWORLD w(true);
    w.Post("first");
    w.Post("second");
    EXPECT_EQ(w.Shown(), u"first");
    EXPECT_EQ(w.console->QueueSize(), 1u);
    const SAFEID first = w.console->Group();
    // Activation happens on the first update and not when the banner is made. The start time is
    // therefore read after this step, and all times in the table count from it.
    w.Step(kDt); // the group's first update: its activate script runs now
    const float t0 = w.kernel.realTime;
    struct CHECK {
        float at;      // seconds after activation
        float opacity; // of the banner group; < 0: the banner is closed
    };
    // The times must rise, since the loop only steps forward. Each is a whole number of frames,
    // for example 5.5 s is 88 steps of 1/16 s, so every check lands exactly on its time.
    const CHECK checks[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {4.0f, 1.0f},
                            {4.5f, 0.5f}, {5.0f, 0.0f}, {5.5f, -1.0f}};
    for (const CHECK& c : checks) {
        while (w.kernel.realTime < t0 + c.at)
            w.Step(kDt);
        SCOPED_TRACE(c.at);
        GUICONTROL* group = w.Live(first);
        // The lookup uses the first banner's id, so the second banner, which is already up by now,
        // is not mistaken for it. The text check is skipped for the same reason.
        if (c.opacity < 0.0f) {
            EXPECT_EQ(group, nullptr);
            continue;
        }
        ASSERT_NE(group, nullptr);
        // A one second fade moves by 1/16 = 0.0625 per frame, so the tolerance of 0.07 allows
        // being one frame off but not two.
        EXPECT_NEAR(group->relOpacity, c.opacity, 0.07f);
        EXPECT_EQ(w.Shown(), u"first");
    }
    // The frame the first banner closed in, the second one took its place.
    EXPECT_EQ(w.Shown(), u"second");
    EXPECT_NE(w.console->Group(), first);
    EXPECT_EQ(w.console->QueueSize(), 0u);
}

TEST(GuiDebugConsole, TextPostedBeforeTheQueueDrainsWaitsBehindIt)
{
    CONSOLEWORLD w(true);
    w.Post("A");
    w.Post("B");
    w.gui->CloseControlById(w.console->Group()); // closed, UpdateQueue not yet run
    // No banner is up at this moment, yet B is still queued. Showing C at once would let it
    // overtake B, so it must join the queue, which then holds two texts.
    w.Post("C");
    EXPECT_EQ(w.console->QueueSize(), 2u);
    w.Step(kDt);
    EXPECT_EQ(w.Shown(), u"B");
    w.gui->CloseControlById(w.console->Group());
    w.Step(kDt);
    EXPECT_EQ(w.Shown(), u"C");
}

TEST(GuiDebugConsole, OneLineScriptPostsThroughTheRootName)
{
    CONSOLEWORLD w(true);
    EXPECT_TRUE(RunCommandScript("guidebugmsg.DisplayMessage hello", SAFEID()));
    EXPECT_EQ(w.Shown(), u"hello");
}

TEST(GuiDebugConsole, TextsAreWidenedByteByByteAndCut)
{
    struct CASE {
        const char* what;
        std::string text;
        std::u16string shown;
    };
    // The limit is 511 characters, whatever the length of the input. Each byte becomes the code
    // unit of the same value: 0xE9 gives U+00E9 with no UTF-8 decoding, and 0xFF must give U+00FF,
    // where a sign-extended char would give U+FFFF.
    const CASE cases[] = {
        {"600 characters", std::string(600, 'a'), std::u16string(511, u'a')},
        {"100000 characters", std::string(100000, 'b'), std::u16string(511, u'b')},
        {"byte above 127", "caf\xe9", u"caf\u00e9"},
        {"high bytes in a long text", std::string(700, '\xff'), std::u16string(511, u'\u00ff')},
        {"empty", "", u""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each row, because a second text in the same world would wait in the
        // queue behind the first banner and not be shown.
        CONSOLEWORLD w(true);
        EXPECT_TRUE(w.Post(c.text.c_str()).GetBool());
        EXPECT_EQ(w.Shown(), c.shown);
    }
}

TEST(GuiDebugConsole, EmptyTextKeepsItsBannerTheFullTime)
{
    CONSOLEWORLD w(true);
    w.Post("");
    const SAFEID banner = w.console->Group();
    w.Step(kDt);
    const float t0 = w.kernel.realTime;
    // Stops one frame short of the closing time, after 87 of the 88 steps, so that the next single
    // step separates a banner that is still up from one that has closed.
    while (w.kernel.realTime + kDt < t0 + 5.5f)
        w.Step(kDt);
    EXPECT_NE(w.Live(banner), nullptr);
    w.Step(kDt);
    EXPECT_EQ(w.Live(banner), nullptr);
}

TEST(GuiDebugConsole, GroupThatCannotBeMadeIsReportedAndTheNextTextTriedNextFrame)
{
    CONSOLEWORLD w(true);
    w.Post("A");
    w.Post("B");
    w.Post("C");
    // Without its group template no further banner can be built. A is closed next, so that the
    // coming frame has to try B from the queue.
    w.groups->UnloadMaster(w.groups->FindMaster(GUIDEBUGMESSAGE::kGroupTemplate));
    w.gui->CloseControlById(w.console->Group());
    // Empties the log, so that the comparison after the step sees only the messages of that one
    // attempt.
    w.errors.Take();
    // The messages run from the innermost call outwards, and the full list is compared, so their
    // order and number count too.
    const std::vector<std::string> failure = {"GUIGROUP::AddControl - Tried to create invalid control",
                                              "GUIGROUP::AddNewControl - Could not add control debugMsgGuigroup to debugmsg",
                                              "Could not create console gui group!"};
    w.Step(kDt);
    EXPECT_EQ(w.errors.Take(), failure);
    // B was taken off the queue before the attempt and is not put back when it fails. Only C is
    // left, which the next frame tries and loses in the same way, so a lasting failure drains the
    // queue one text per frame.
    EXPECT_EQ(w.console->QueueSize(), 1u);
    EXPECT_FALSE(w.console->Group().IsSet());
    w.Step(kDt);
    EXPECT_EQ(w.errors.Take(), failure);
    EXPECT_EQ(w.console->QueueSize(), 0u);
}

} // namespace
